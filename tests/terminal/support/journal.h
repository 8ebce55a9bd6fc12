// The journal the terminal's test libraries write: one line per call, appended to
// "journal.txt" of the working folder (the test's program folder) with one write each.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace terminal_test {

inline void journal(const std::string& line) {
  const int fd = open("journal.txt", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string text = line + "\n";
  ssize_t written = write(fd, text.data(), text.size());
  (void)written;
  close(fd);
}

}  // namespace terminal_test
