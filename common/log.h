// The library's log, its last-error table and the purge of old files.
//
// Each shared library carries its own copy of this unit (the common library is linked
// statically and kept private), so each has its own log file, lock and error table.
// Every line goes to the log file, when one is open, with one append-mode write so that
// two libraries sharing a file never interleave inside a line; then it is echoed to
// standard output. The echo never blocks and never raises SIGPIPE: when standard output
// is closed, a pipe nobody reads any more, or a pipe or terminal that cannot take the
// line at once, the echo is dropped and the file line stays. While standard output is
// the null device, closed or the log file itself, it is looked at again at most once per
// 100 ms (and on open_log), so a line logged right after a host replaced it may miss
// its echo, never its file line. Texts are cut to 1023 bytes on a UTF-8
// character boundary. The log state is never destroyed: threads may log while static destructors
// run. Every function may be called from any thread; each takes the library's log lock.
#pragma once

#include <string>

#include "common/gcc_attributes.h"

// Builds "log/<prefix><YYYYMMDD>-<thread id>.log" for the calling thread.
std::string make_log_path(const char* prefix);

// Writes a line with number 0. Returns 0.
int print_log(const char* format, ...) CV_PRINTF(1, 2);
// Writes a line with the given number when level >= 1000; returns number.
int write_log(int level, int number, const char* format, ...) CV_PRINTF(3, 4);
// Opens (appends to) path, creating its folder; nothing when path is already open.
// Writes "启动日志." once opened. A failed open leaves standard output only (an open
// log of another path is closed first). After close_log the same path opens again.
void open_log(const char* path);
// Writes "关闭日志.", flushes and closes the log file.
void close_log();
// The path of the open log, empty when none is open.
std::string current_log_path();

// Stores the library's last error; a non-zero code is also logged at level 30000.
int set_last_error(int code, const char* format, ...) CV_PRINTF(2, 3);
// 0 and the last error (text cut to size-1 and terminated); -1 when none was set.
int get_last_error(int* code, char* text, int size);

// Deletes files of directory matching "*<extension>" older than days. Returns the count.
// Nothing (0) when days < 1 or the extension is empty or starts with ".*". directory
// names a folder with or without its trailing '/'.
int purge_old_files(const char* directory, const char* extension, int days);

// Log levels in use.
constexpr int kLogLevelInfo = 10000;
constexpr int kLogLevelError = 30000;
