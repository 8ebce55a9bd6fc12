#include "common/platform.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fnmatch.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

namespace platform {

// ---------------------------------------------------------------------------------------
// SharedLibrary

SharedLibrary::~SharedLibrary() { Close(); }

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(other.handle_), error_(std::move(other.error_)) {
  other.handle_ = nullptr;
}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    error_ = std::move(other.error_);
    other.handle_ = nullptr;
  }
  return *this;
}

// RTLD_LOCAL: several libraries export the same names (Fut_Request, the trader API
// factory); each must stay private to whoever loaded it.
bool SharedLibrary::Open(const std::string& path, bool stay_until_exit) {
  Close();
  error_.clear();
  // dlerror() keeps one pending text per thread; clear a stale one first.
  dlerror();
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | (stay_until_exit ? RTLD_NODELETE : 0));
  if (!handle_) {
    const char* text = dlerror();
    error_ = text ? text : ("cannot load " + path);
    return false;
  }
  return true;
}

void SharedLibrary::Close() {
  if (handle_) {
    dlclose(handle_);
    handle_ = nullptr;
  }
}

void* SharedLibrary::Symbol(const char* name) const {
  if (!handle_ || !name) return nullptr;
  return dlsym(handle_, name);
}

// ---------------------------------------------------------------------------------------
// File search

std::vector<FoundFile> find_files(const std::string& folder, const std::string& pattern) {
  std::vector<FoundFile> found;
  std::string dir = folder.empty() ? std::string("./") : folder;
  if (dir.back() != '/') dir += '/';
  DIR* d = opendir(dir.c_str());
  if (!d) return found;
  while (dirent* entry = readdir(d)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // No escapes: a backslash in a pattern is an ordinary character, as in the
    // original file patterns.
    if (fnmatch(pattern.c_str(), name, FNM_NOESCAPE) != 0) continue;
    FoundFile file{name, 0, false};
    struct stat st;
    // stat follows links: a program folder built of links to the libraries lists them
    // as the files they point to.
    if (stat((dir + name).c_str(), &st) == 0) {
      file.mtime_seconds = static_cast<int64_t>(st.st_mtime);
      file.is_dir = S_ISDIR(st.st_mode);
    }
    found.push_back(std::move(file));
  }
  closedir(d);
  std::sort(found.begin(), found.end(),
            [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
  return found;
}

// ---------------------------------------------------------------------------------------
// The program's folder

namespace {

std::string with_trailing_slash(std::string dir) {
  if (dir.back() != '/') dir.push_back('/');
  return dir;
}

// Built from fresh strings only: g++ 12 at -O3 reports a false -Wrestrict on assigning a
// literal to a string that held text before.
std::string compute_module_dir() {
  const char* env = std::getenv("CORVANE_PROGRAM_DIR");
  if (env && *env) return with_trailing_slash(std::string(env));
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n > 0) {
    // The folder is everything before the last '/'.
    const std::string_view exe(buffer, static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    if (slash != std::string_view::npos && slash > 0)
      return with_trailing_slash(std::string(exe.substr(0, slash)));
  }
  return std::string("./");
}

// The cached value is never freed: callers keep the reference module_dir() returns.
// reset_module_dir (tests only) installs a new string and leaves the old one alive.
std::atomic<const std::string*> g_module_dir{nullptr};
std::mutex g_module_dir_mutex;

}  // namespace

const std::string& module_dir() {
  const std::string* dir = g_module_dir.load(std::memory_order_acquire);
  if (dir) return *dir;
  std::lock_guard<std::mutex> lock(g_module_dir_mutex);
  dir = g_module_dir.load(std::memory_order_acquire);
  if (!dir) {
    dir = new std::string(compute_module_dir());
    g_module_dir.store(dir, std::memory_order_release);
  }
  return *dir;
}

void reset_module_dir() {
  std::lock_guard<std::mutex> lock(g_module_dir_mutex);
  const std::string* old = g_module_dir.exchange(nullptr, std::memory_order_acq_rel);
  if (old) {
    // Kept (and reachable) for the life of the process: a caller may still hold it.
    static auto* retired = new std::vector<const std::string*>();
    retired->push_back(old);
  }
}

// ---------------------------------------------------------------------------------------
// Time and threads

uint64_t monotonic_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint32_t tick_count() { return static_cast<uint32_t>(monotonic_ms()); }

void sleep_ms(int ms) {
  if (ms <= 0) return;
  timespec request{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  timespec remaining;
  // A signal (the crash handler's, a profiler's) must not shorten the sleep.
  while (nanosleep(&request, &remaining) != 0 && errno == EINTR) request = remaining;
}

namespace {
// The id is asked of the kernel once per thread: every log line needs it. A forked child
// starts with the parent's cached value, so the child side of fork clears it.
thread_local uint32_t t_thread_id = 0;
void forget_thread_id_in_child() { t_thread_id = 0; }
[[maybe_unused]] const int g_atfork_registered =
    pthread_atfork(nullptr, nullptr, forget_thread_id_in_child);
}  // namespace

uint32_t current_thread_id() {
  if (t_thread_id == 0) t_thread_id = static_cast<uint32_t>(gettid());
  return t_thread_id;
}

// ---------------------------------------------------------------------------------------
// Folders

bool make_dirs(const std::string& path) {
  if (path.empty()) return false;
  struct stat st;
  std::string partial;
  partial.reserve(path.size());
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (!partial.empty() && partial != "/" && partial.back() != '/') {
        if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
      }
    }
    if (i < path.size()) partial += path[i];
  }
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace platform
