// The small portability layer: shared libraries, file search, the program's folder,
// the tick count and sleeping. Platform calls live here and nowhere else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// A loaded shared library (dlopen RTLD_NOW|RTLD_LOCAL). Unloads when destroyed.
class SharedLibrary {
 public:
  SharedLibrary() = default;
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  SharedLibrary(SharedLibrary&& other) noexcept;
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;

  // stay_until_exit: the library stays mapped until the process ends (RTLD_NODELETE);
  // Close then only gives up this handle and the library's destructors run at exit, so
  // no thread the library left behind can find its code unmapped.
  bool Open(const std::string& path, bool stay_until_exit = false);
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }
  // The address of an exported symbol, null when missing.
  void* Symbol(const char* name) const;
  template <class Fn>
  Fn Bind(const char* name) const {
    return reinterpret_cast<Fn>(Symbol(name));
  }
  // The loader's text for the last failure of Open.
  const std::string& Error() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

struct FoundFile {
  std::string name;       // file name without folder
  int64_t mtime_seconds;  // last write, seconds since the epoch
  bool is_dir;
};
// Entries of a folder whose names match a pattern of '*' and '?' (glob rules),
// sorted by name. folder may be empty (the working folder) and ends with '/' or not.
std::vector<FoundFile> find_files(const std::string& folder, const std::string& pattern);

// The program's folder with a trailing '/': CORVANE_PROGRAM_DIR when set (tests),
// otherwise the folder of the running executable. Cached after the first call.
const std::string& module_dir();
// Forgets the cached value (tests that change CORVANE_PROGRAM_DIR).
void reset_module_dir();

// Monotonic milliseconds (GetTickCount), wrapping at 2^32.
uint32_t tick_count();
// Monotonic milliseconds, 64-bit.
uint64_t monotonic_ms();
void sleep_ms(int ms);
// The calling thread's id (gettid()).
uint32_t current_thread_id();

// Creates a folder and its parents; true when it exists afterwards.
bool make_dirs(const std::string& path);

}  // namespace platform

// The program's folder, as the rest of the system names it.
inline const std::string& module_dir() { return platform::module_dir(); }
