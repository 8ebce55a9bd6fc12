#include "common/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/platform.h"
#include "common/sync.h"

namespace {

// The text of a line: at most kTextLimit bytes. Formatting goes into a slightly larger
// buffer so that the first byte past the limit is known and a cut never splits a UTF-8
// character.
constexpr size_t kTextLimit = 1023;
constexpr size_t kFormatBuffer = kTextLimit + 5;
constexpr int kMinLevel = 1000;

constexpr size_t kPathSize = 4096;  // PATH_MAX: a longer path cannot be opened anyway

// The last error of the library (the table of the original kept only this one entry).
struct st_error {
  int code;
  char text[kTextLimit + 1];
};

// The library's log state. It lives in the library's static storage and is never
// destroyed: threads still running while static destructors run at exit keep logging,
// and it holds no heap memory, so unloading a library leaks nothing.
struct LogState {
  CCritSec g_log_lock;  // guards everything below
  int g_log_file = -1;  // descriptor of the open log, -1 when none
  char g_log_path[kPathSize] = {};
  bool has_error = false;
  st_error g_error_table = {};
};

alignas(LogState) unsigned char g_state_storage[sizeof(LogState)];

LogState& state() {
  static LogState* const log_state = new (g_state_storage) LogState;
  return *log_state;
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Cuts text (whose byte at index limit and up to three after it are valid or the
// terminator) to at most limit bytes without splitting a UTF-8 character. Returns the
// length kept.
size_t cut_utf8(char* text, size_t length, size_t limit) {
  if (length <= limit) return length;
  size_t end = limit;
  // Step back over at most three continuation bytes to the character's lead byte.
  for (int i = 0; i < 3 && end > 0 && is_continuation(text[end]); ++i) --end;
  if (is_continuation(text[end])) end = limit;  // not UTF-8: cut where the limit says
  text[end] = '\0';
  return end;
}

// Formats into out (kFormatBuffer bytes) and cuts to kTextLimit. Returns the length.
size_t format_text(char* out, const char* format, va_list args) {
  if (!format) {
    out[0] = '\0';
    return 0;
  }
  int n = vsnprintf(out, kFormatBuffer, format, args);
  if (n < 0) {
    out[0] = '\0';
    return 0;
  }
  size_t length =
      static_cast<size_t>(n) < kFormatBuffer ? static_cast<size_t>(n) : kFormatBuffer - 1;
  return cut_utf8(out, length, kTextLimit);
}

// Writes all bytes with as few write(2) calls as the kernel allows (one, normally).
void write_all(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t r = write(fd, data, n);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += r;
    n -= static_cast<size_t>(r);
  }
}

// Builds the whole line and writes it to standard output and the open log file, each
// with one write. REQUIRES: g_log_lock held.
void emit_line(LogState& s, int number, const char* text) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  tm local;
  time_t seconds = now.tv_sec;
  localtime_r(&seconds, &local);
  char line[kTextLimit + 96];
  int n = snprintf(line, sizeof line, "[%02d:%02d:%02d.%03d][T:%u]: %d,%s\n", local.tm_hour,
                   local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 1000000),
                   platform::current_thread_id(), number, text);
  if (n < 0) return;
  size_t length = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
  write_all(STDOUT_FILENO, line, length);
  if (s.g_log_file >= 0) write_all(s.g_log_file, line, length);
}

void write_line(int number, const char* text) {
  LogState& s = state();
  CPCritSec guard(&s.g_log_lock);
  emit_line(s, number, text);
}

std::string parent_folder(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return std::string();
  return path.substr(0, slash);
}

}  // namespace

std::string make_log_path(const char* prefix) {
  time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  char date[16];
  strftime(date, sizeof date, "%Y%m%d", &local);
  char name[512];
  snprintf(name, sizeof name, "%s%s%s-%ld.log", "log/", prefix ? prefix : "", date,
           static_cast<long>(platform::current_thread_id()));
  return name;
}

int print_log(const char* format, ...) {
  char text[kFormatBuffer];
  va_list args;
  va_start(args, format);
  format_text(text, format, args);
  va_end(args);
  write_line(0, text);
  return 0;
}

int write_log(int level, int number, const char* format, ...) {
  if (level < kMinLevel) return number;
  char text[kFormatBuffer];
  va_list args;
  va_start(args, format);
  format_text(text, format, args);
  va_end(args);
  write_line(number, text);
  return number;
}

void open_log(const char* path) {
  if (!path) return;
  LogState& s = state();
  CPCritSec guard(&s.g_log_lock);
  if (s.g_log_file >= 0 && strcmp(s.g_log_path, path) == 0) return;
  if (s.g_log_file >= 0) {
    close(s.g_log_file);
    s.g_log_file = -1;
    s.g_log_path[0] = '\0';
  }
  if (strlen(path) >= kPathSize) return;
  std::string folder = parent_folder(path);
  if (!folder.empty()) platform::make_dirs(folder);
  // O_APPEND: every write lands at the end of the file as one piece, so libraries (or
  // processes) that share a file name never split each other's lines.
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  s.g_log_file = fd;
  memcpy(s.g_log_path, path, strlen(path) + 1);
  write_log(kLogLevelInfo, 0, "启动日志.");
}

void close_log() {
  LogState& s = state();
  CPCritSec guard(&s.g_log_lock);
  if (s.g_log_file < 0) return;
  write_log(kLogLevelInfo, 0, "关闭日志.");
  // Lines go out with write(2) unbuffered: nothing is left to flush.
  close(s.g_log_file);
  s.g_log_file = -1;
  s.g_log_path[0] = '\0';
}

std::string current_log_path() {
  LogState& s = state();
  CPCritSec guard(&s.g_log_lock);
  return s.g_log_path;
}

int set_last_error(int code, const char* format, ...) {
  char text[kFormatBuffer];
  va_list args;
  va_start(args, format);
  format_text(text, format, args);
  va_end(args);
  LogState& s = state();
  CPCritSec guard(&s.g_log_lock);
  s.g_error_table.code = code;
  memcpy(s.g_error_table.text, text, strlen(text) + 1);
  s.has_error = true;
  if (code != 0) write_log(kLogLevelError, code, "%s", text);
  return code;
}

int get_last_error(int* code, char* text, int size) {
  LogState& s = state();
  CPCritSec guard(&s.g_log_lock);
  if (!s.has_error) return -1;
  if (code) *code = s.g_error_table.code;
  if (text && size > 0) {
    const char* stored = s.g_error_table.text;
    size_t limit = static_cast<size_t>(size) - 1;
    size_t length = strlen(stored);
    if (length > limit) {
      length = limit;
      // Step back to the start of a UTF-8 character.
      for (int i = 0; i < 3 && length > 0 && is_continuation(stored[length]); ++i) --length;
      if (is_continuation(stored[length])) length = limit;
    }
    memcpy(text, stored, length);
    text[length] = '\0';
  }
  return 0;
}

int purge_old_files(const char* directory, const char* extension, int days) {
  const int64_t limit = static_cast<int64_t>(days) * 86400;
  if (limit <= 0 || !extension || extension[0] == '\0' || strncmp(extension, ".*", 2) == 0)
    return 0;
  const int64_t threshold = static_cast<int64_t>(time(nullptr)) - limit;
  std::string folder = directory ? directory : "";
  // A folder given without its '/' still names the folder (never a name prefix).
  if (!folder.empty() && folder.back() != '/') folder += '/';
  int count = 0;
  for (const platform::FoundFile& f : platform::find_files(folder, std::string("*") + extension)) {
    if (f.is_dir || f.mtime_seconds >= threshold) continue;
    if (f.name.find(extension) == std::string::npos) continue;
    if (unlink((folder + f.name).c_str()) == 0) ++count;
  }
  return count;
}
