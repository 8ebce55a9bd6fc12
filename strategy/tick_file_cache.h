// The open tick files of the bar builder: at most a fixed number stay open, the least
// recently used is closed first. A file gets its header only when it is new or empty,
// so reopening one adds no second header. Not thread-safe: the builder calls it under
// series_lock().
#pragma once

#include <cstdio>
#include <list>
#include <string>
#include <unordered_map>

class TickFileCache {
 public:
  explicit TickFileCache(size_t max_open);
  ~TickFileCache();
  TickFileCache(const TickFileCache&) = delete;
  TickFileCache& operator=(const TickFileCache&) = delete;

  // The open file of path for appending, opened (creating its folder) when needed; null
  // when it cannot be opened.
  FILE* Open(const std::string& path, const char* header);
  void CloseAll();
  // Hands every open file's buffered lines to the system.
  void FlushAll();
  size_t OpenCount() const { return files_.size(); }

 private:
  using Entry = std::pair<std::string, FILE*>;
  size_t max_open_;
  std::list<Entry> files_;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> by_path_;
};
