// The journal the terminal's test libraries write: one line per call, appended to
// "journal.txt" of the working folder at the time the library was loaded (the test's
// program folder), with one write each. A line written after that folder was removed
// (the unloading at the test process's exit) goes nowhere.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace terminal_test {

// Called by the library's load-time constructor first.
inline const std::string& journal_path() {
  static const std::string* path = [] {
    char folder[4096];
    return new std::string(getcwd(folder, sizeof folder) ? std::string(folder) + "/journal.txt"
                                                         : std::string("journal.txt"));
  }();
  return *path;
}

inline void journal(const std::string& line) {
  const int fd = open(journal_path().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string text = line + "\n";
  ssize_t written = write(fd, text.data(), text.size());
  (void)written;
  close(fd);
}

}  // namespace terminal_test
