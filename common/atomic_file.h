#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

// Files replaced whole or not at all: the new content goes to a temporary file in the
// target's folder, is synced, and is renamed over the target; the folder is synced too,
// so the rename itself survives a crash. A reader sees the old file or the new one,
// never half of one. Any thread; the caller serialises writers of one path.

// Writes content to path with the given mode. On failure the old file (if any) is left as
// it was, no temporary remains, and *error (when given) says what failed.
bool write_file_atomically(const std::string& path, std::string_view content, mode_t mode,
                           std::string* error = nullptr);

// One file written to its temporary and renamed only on Commit, so that several files can
// be written first and replaced only when all of them were written. The destructor removes
// a temporary that was not committed.
class PendingFile {
 public:
  PendingFile() = default;
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Writes and syncs the temporary beside path. False (and *error) when it cannot.
  bool Write(const std::string& path, std::string_view content, mode_t mode,
             std::string* error = nullptr);
  // Renames the written temporary over its target and syncs the folder.
  bool Commit(std::string* error = nullptr);
  // Removes the temporary, leaving the target alone.
  void Discard();

 private:
  std::string target_;
  std::string temp_;
};
