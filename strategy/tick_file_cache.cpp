/*
 * Keeps append-mode files in a recency list, with a map from path to list position so that a hit
 * needs no scan.
 */
#include "strategy/tick_file_cache.h"

#include "common/log.h"
#include "common/platform.h"

// With a limit of 0 the eviction loop in Open would run on an empty list.
TickFileCache::TickFileCache(size_t max_open) : max_open_(max_open < 1 ? 1 : max_open) {}

TickFileCache::~TickFileCache() { CloseAll(); }

FILE* TickFileCache::Open(const std::string& path, const char* header) {
  auto found = by_path_.find(path);
  if (found != by_path_.end()) {
    // splice moves the node without invalidating its iterator, so by_path_ stays correct.
    files_.splice(files_.begin(), files_, found->second);
    return found->second->second;
  }
  FILE* file = std::fopen(path.c_str(), "a");
  if (!file) {
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) platform::make_dirs(path.substr(0, slash));
    file = std::fopen(path.c_str(), "a");
  }
  if (!file) {
    print_log("打开行情文件[%s]失败", path.c_str());
    return nullptr;
  }
  // The initial position in append mode is implementation-defined, so ftell needs this seek.
  std::fseek(file, 0, SEEK_END);
  if (std::ftell(file) == 0) std::fputs(header, file);

  while (files_.size() >= max_open_) {
    std::fclose(files_.back().second);
    // The key is read from the list node, so this precedes pop_back.
    by_path_.erase(files_.back().first);
    files_.pop_back();
  }
  files_.emplace_front(path, file);
  by_path_[path] = files_.begin();
  return file;
}

void TickFileCache::CloseAll() {
  for (auto& [path, file] : files_) std::fclose(file);
  files_.clear();
  by_path_.clear();
}

void TickFileCache::FlushAll() {
  for (auto& [path, file] : files_) std::fflush(file);
}
