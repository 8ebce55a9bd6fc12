/*
 * Replaces a file by writing a hidden sibling and renaming it over the target. Write leaves a
 * synced temporary and records its name in temp_, which Commit renames or Discard unlinks; an
 * empty temp_ means nothing is pending. Commit therefore needs a successful Write first, and a
 * second Write drops the uncommitted temporary of the first.
 */
#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The temporary must share the target's folder because rename cannot cross file systems: "a/b"
// gives "a", "/b" gives "/" and "b" gives ".".
std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// write may take only part of the data: if 4 of 10 bytes go out, the next call sends the remaining
// 6 from offset 4.
bool write_all(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

void set_error(std::string* error, const std::string& what, const std::string& path) {
  if (error) *error = what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

PendingFile::~PendingFile() { Discard(); }

void PendingFile::Discard() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  target_.clear();
}

bool PendingFile::Write(const std::string& path, std::string_view content, mode_t mode,
                        std::string* error) {
  Discard();
  const size_t slash = path.rfind('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // A leading dot keeps folder scans that look for the final names from seeing it.
  std::string temp = folder_of(path) + "/." + base + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    set_error(error, "cannot create a temporary file beside", path);
    return false;
  }
  // fchmod first: a file that will hold secrets is never readable by others, not even
  // while it is being written.
  bool ok = fchmod(fd, mode) == 0 && write_all(fd, content) && fsync(fd) == 0;
  // Reported before close, which could overwrite the errno that set_error reads.
  if (!ok) set_error(error, "cannot write", temp);
  if (::close(fd) != 0 && ok) {
    set_error(error, "cannot write", temp);
    ok = false;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  temp_ = std::move(temp);
  target_ = path;
  return true;
}

bool PendingFile::Commit(std::string* error) {
  if (temp_.empty()) {
    if (error) *error = "nothing written to commit";
    return false;
  }
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
    set_error(error, "cannot replace", target_);
    Discard();
    return false;
  }
  // The temporary's name is gone after the rename; clearing it stops the destructor from unlinking
  // that path.
  temp_.clear();
  const int folder = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);  // makes the rename itself durable
    ::close(folder);
  }
  target_.clear();
  return true;
}

bool write_file_atomically(const std::string& path, std::string_view content, mode_t mode,
                           std::string* error) {
  PendingFile file;
  return file.Write(path, content, mode, error) && file.Commit(error);
}
