#include "common/log.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
#include "common/stage_times.h"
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

// The local time of day of one second of the realtime clock.
struct LocalSecond {
  time_t seconds = -1;
  int hour = 0, minute = 0, second = 0;
};

// The library's log state. It lives in the library's static storage and is never
// destroyed: threads still running while static destructors run at exit keep logging,
// and it holds no heap memory, so unloading a library leaks nothing.
struct LogState {
  CCritSec g_log_lock;  // guards everything below
  int g_log_file = -1;  // descriptor of the open log, -1 when none
  char g_log_path[kPathSize] = {};
  dev_t log_dev = 0;  // identity of the open log file
  ino_t log_ino = 0;
  // The echo's own non-blocking descriptor for a standard output that is a pipe or a
  // terminal, and the identity of the standard output it was opened for.
  int echo_fd = -1;
  dev_t echo_dev = 0;
  ino_t echo_ino = 0;
  dev_t echo_rdev = 0;
  // The last check found nothing to echo to (the null device, no standard output, the log
  // file itself): lines skip the echo without a check until this CLOCK_MONOTONIC time.
  bool echo_resting = false;
  int64_t echo_rest_until_ns = 0;
  LocalSecond line_second;  // the time of day of the last line's second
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

// One write(2) to fd with SIGPIPE blocked on the calling thread: a pipe whose reader is
// gone then fails with EPIPE instead of killing the process. A SIGPIPE the write raised
// is taken off the thread's pending set; one that was pending before stays. The
// process's signal dispositions are never touched.
ssize_t write_without_sigpipe(int fd, const char* data, size_t n) {
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t old_mask;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask);
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  ssize_t r;
  do {
    r = write(fd, data, n);
  } while (r < 0 && errno == EINTR);
  const int saved_errno = errno;
  if (r < 0 && saved_errno == EPIPE && !was_pending) {
    const timespec no_wait{0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  errno = saved_errno;
  return r;
}

// Points the echo at the current standard output. A pipe, FIFO or terminal gets a
// descriptor of its own opened with O_NONBLOCK (a new open file description, so the flags
// of the description the process shares with its parent stay as they are); nothing
// else needs one. Reopened whenever standard output has been replaced. REQUIRES:
// g_log_lock held.
void refresh_echo_fd(LogState& s, const struct stat& out) {
  const bool same = s.echo_fd >= 0 && s.echo_dev == out.st_dev && s.echo_ino == out.st_ino &&
                    s.echo_rdev == out.st_rdev;
  if (same) return;
  if (s.echo_fd >= 0) close(s.echo_fd);
  s.echo_fd = -1;
  if (!S_ISFIFO(out.st_mode) && !S_ISCHR(out.st_mode)) return;
  int fd = open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // Keep 0..2 free for the host program.
  if (fd >= 0 && fd <= STDERR_FILENO) {
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    fd = moved;
  }
  if (fd < 0) return;
  s.echo_fd = fd;
  s.echo_dev = out.st_dev;
  s.echo_ino = out.st_ino;
  s.echo_rdev = out.st_rdev;
}

int64_t monotonic_ns() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// How long the echo rests once it found nothing to echo to.
constexpr int64_t kEchoRestNs = 100 * 1000000LL;

// Nothing to echo to: the next lines skip the check for kEchoRestNs. REQUIRES:
// g_log_lock held.
void rest_echo(LogState& s) {
  s.echo_resting = true;
  s.echo_rest_until_ns = monotonic_ns() + kEchoRestNs;
}

// Writes the line to standard output without ever blocking the calling thread or
// killing the process: a pipe or terminal that cannot take it now, a pipe nobody reads
// any more, a closed standard output all lose the echo. A socket is written with
// MSG_DONTWAIT | MSG_NOSIGNAL; a regular file directly.
//
// Standard output is looked at (fstat) before every line that may be written, so a
// replaced standard output never gets a write meant for the one before. When the look
// finds nothing to echo to (closed, the null device, the log file itself) the echo rests:
// lines skip it without a system call for the next 100 ms, then look again (open_log
// looks at once). A program without a console so pays one fstat per 100 ms instead of one
// per line; the price is that lines of the first 100 ms after a host pointed standard
// output away from the null device may miss their echo (never their file line).
// REQUIRES: g_log_lock held.
void echo_line(LogState& s, const char* line, size_t length) {
  if (s.echo_resting && monotonic_ns() < s.echo_rest_until_ns) return;
  s.echo_resting = false;
  struct stat out;
  if (fstat(STDOUT_FILENO, &out) != 0) {  // closed
    rest_echo(s);
    return;
  }
  // Standard output is the log file itself (a host that pointed it there): once is enough.
  // The null device (a program started without a console) takes nothing: no write, and
  // none of the signal-mask calls around it, on the logging thread's path.
  if ((s.g_log_file >= 0 && s.log_dev == out.st_dev && s.log_ino == out.st_ino) ||
      (S_ISCHR(out.st_mode) && out.st_rdev == makedev(1, 3))) {
    rest_echo(s);
    return;
  }
  if (S_ISSOCK(out.st_mode)) {
    while (send(STDOUT_FILENO, line, length, MSG_DONTWAIT | MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
    return;
  }
  if (S_ISFIFO(out.st_mode) || S_ISCHR(out.st_mode)) {
    refresh_echo_fd(s, out);
    // No descriptor of its own (a pipe without reader cannot be opened): fd 1 only when
    // it can take the line now, and then a line of at most PIPE_BUF bytes goes whole.
    int fd = s.echo_fd;
    if (fd < 0) {
      pollfd ready{STDOUT_FILENO, POLLOUT, 0};
      if (poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) return;
      fd = STDOUT_FILENO;
    }
    // Whatever does not fit now is dropped: a stuck reader never holds the log lock.
    write_without_sigpipe(fd, line, length);
    return;
  }
  write_all(STDOUT_FILENO, line, length);
}

// Writes the decimal digits of value at out; returns the end.
char* put_unsigned(char* out, uint64_t value) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) *out++ = digits[--n];
  return out;
}

char* put_signed(char* out, int value) {
  if (value < 0) {
    *out++ = '-';
    return put_unsigned(out, static_cast<uint64_t>(-static_cast<int64_t>(value)));
  }
  return put_unsigned(out, static_cast<uint64_t>(value));
}

// Writes value (0..999) with exactly width digits (2 or 3).
char* put_fixed(char* out, int value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + width;
}

// The local time of day of `seconds`. localtime_r takes the C library's zone lock and
// works through the zone's rules on every call; every line of the same second shares
// one result instead (a zone's offsets change on whole seconds, so the result is the
// same). REQUIRES: g_log_lock held.
const LocalSecond& local_second(LogState& s, time_t seconds) {
  LocalSecond& cached = s.line_second;
  if (cached.seconds != seconds) {
    tm local;
    localtime_r(&seconds, &local);
    cached.seconds = seconds;
    cached.hour = local.tm_hour;
    cached.minute = local.tm_min;
    cached.second = local.tm_sec;
  }
  return cached;
}

// Builds the whole line "[HH:MM:SS.mmm][T:<thread>]: <number>,<text>\n" and writes it to
// the open log file and to standard output, each with one write. The text (length
// bytes, at most kTextLimit) is copied, not formatted again. REQUIRES: g_log_lock held.
void emit_line(LogState& s, int number, const char* text, size_t length) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const LocalSecond& local = local_second(s, now.tv_sec);
  char line[kTextLimit + 96];
  char* out = line;
  *out++ = '[';
  out = put_fixed(out, local.hour, 2);
  *out++ = ':';
  out = put_fixed(out, local.minute, 2);
  *out++ = ':';
  out = put_fixed(out, local.second, 2);
  *out++ = '.';
  out = put_fixed(out, static_cast<int>(now.tv_nsec / 1000000), 3);
  memcpy(out, "][T:", 4);
  out += 4;
  out = put_unsigned(out, platform::current_thread_id());
  memcpy(out, "]: ", 3);
  out += 3;
  out = put_signed(out, number);
  *out++ = ',';
  // The header takes at most 42 bytes: the text and the line end always fit.
  const size_t room = sizeof line - 1 - static_cast<size_t>(out - line);
  // A text ends at its first NUL (a "%c" of a zero byte), as it always has.
  length = strnlen(text, length < room ? length : room);
  memcpy(out, text, length);
  out += length;
  *out++ = '\n';
  const size_t total = static_cast<size_t>(out - line);
  // The file first: the echo may be lost, the file line never.
  if (s.g_log_file >= 0) write_all(s.g_log_file, line, total);
  echo_line(s, line, total);
}

void write_line(int number, const char* text, size_t length) {
  LogState& s = state();
#ifdef CORVANE_STAGE_TIMES
  // The benchmark's log stage: the line's wait for the lock and its writes.
  timespec start;
  if (corvane::stage::logs_timed()) clock_gettime(CLOCK_MONOTONIC, &start);
#endif
  {
    CPCritSec guard(&s.g_log_lock);
    emit_line(s, number, text, length);
  }
#ifdef CORVANE_STAGE_TIMES
  if (corvane::stage::logs_timed()) {
    timespec end;
    clock_gettime(CLOCK_MONOTONIC, &end);
    corvane::stage::log_time((end.tv_sec - start.tv_sec) * 1000000000LL +
                             (end.tv_nsec - start.tv_nsec));
  }
#endif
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
  const size_t length = format_text(text, format, args);
  va_end(args);
  write_line(0, text, length);
  return 0;
}

int write_log(int level, int number, const char* format, ...) {
  if (level < kMinLevel) return number;
  char text[kFormatBuffer];
  va_list args;
  va_start(args, format);
  const size_t length = format_text(text, format, args);
  va_end(args);
  write_line(number, text, length);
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
  // A host that closed its standard output would otherwise get the log file as fd 1 (or
  // 0, 2): keep 0..2 free for it, so the echo never doubles the file's lines.
  if (fd >= 0 && fd <= STDERR_FILENO) {
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    fd = moved;
  }
  if (fd < 0) return;
  struct stat file;
  if (fstat(fd, &file) == 0) {
    s.log_dev = file.st_dev;
    s.log_ino = file.st_ino;
  }
  s.g_log_file = fd;
  memcpy(s.g_log_path, path, strlen(path) + 1);
  s.echo_resting = false;  // standard output may have been the file opened before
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
