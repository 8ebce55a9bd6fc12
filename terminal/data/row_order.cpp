/*
 * Maps between row numbers and ids by adding up chunk sizes. Chunks shift as others come and go,
 * so owners hold a tag, and position_of_tag_ leads from it to the present index. No chunk is left
 * empty, which lower_bound relies on when it reads front() and back().
 */
#include "terminal/data/row_order.h"

#include <algorithm>

namespace terminal {

size_t RowOrder::start_of(size_t chunk) const {
  size_t start = 0, i = 0;
  if (cached_chunk_ < chunks_.size() && chunk >= cached_chunk_) {
    start = cached_start_;
    i = cached_chunk_;
  }
  for (; i < chunk; ++i) start += chunks_[i].ids.size();
  return start;
}

// Needs row < size_, or the walk runs past the last chunk. The cache helps only rows at or after
// its start; earlier ones walk from chunk 0.
size_t RowOrder::locate(size_t row, size_t* offset) const {
  size_t chunk = 0, start = 0;
  if (cached_chunk_ < chunks_.size() && row >= cached_start_) {
    chunk = cached_chunk_;
    start = cached_start_;
  }
  while (row >= start + chunks_[chunk].ids.size()) {
    start += chunks_[chunk].ids.size();
    ++chunk;
  }
  cached_chunk_ = chunk;
  cached_start_ = start;
  *offset = row - start;
  return chunk;
}

uint64_t RowOrder::at(size_t row) const {
  size_t offset = 0;
  size_t chunk = locate(row, &offset);
  return chunks_[chunk].ids[offset];
}

long RowOrder::row_of(uint64_t id, uint32_t chunk) const {
  if (chunk >= position_of_tag_.size()) return -1;
  size_t index = position_of_tag_[chunk];
  // A removed chunk's tag keeps its old position, where another chunk may now stand, so the tag is
  // compared too.
  if (index >= chunks_.size() || chunks_[index].tag != chunk) return -1;
  const std::vector<uint64_t>& ids = chunks_[index].ids;
  auto it = std::find(ids.begin(), ids.end(), id);
  if (it == ids.end()) return -1;
  return static_cast<long>(start_of(index) + static_cast<size_t>(it - ids.begin()));
}

void RowOrder::renumber(size_t from) {
  for (size_t i = from; i < chunks_.size(); ++i)
    position_of_tag_[chunks_[i].tag] = static_cast<uint32_t>(i);
}

void RowOrder::add_chunk(size_t at, std::vector<uint64_t> ids) {
  uint32_t tag = static_cast<uint32_t>(position_of_tag_.size());
  position_of_tag_.push_back(0);
  for (uint64_t id : ids) placement_(id, tag);
  chunks_.insert(chunks_.begin() + static_cast<ptrdiff_t>(at), Chunk{tag, std::move(ids)});
  renumber(at);
}

void RowOrder::insert(size_t row, uint64_t id) {
  cached_chunk_ = 0;
  cached_start_ = 0;
  ++size_;
  if (chunks_.empty()) {
    add_chunk(0, {id});
    return;
  }
  size_t chunk = 0, offset = 0;
  // size_ already counts the new row, so this is an append, which locate could not find.
  if (row == size_ - 1) {
    chunk = chunks_.size() - 1;
    offset = chunks_[chunk].ids.size();
  } else {
    chunk = locate(row, &offset);
  }
  std::vector<uint64_t>& ids = chunks_[chunk].ids;
  ids.insert(ids.begin() + static_cast<ptrdiff_t>(offset), id);
  placement_(id, chunks_[chunk].tag);
  // At 1025 ids, 512 stay and 513 move to a new chunk, which reports their new tag.
  if (ids.size() > 2 * kChunk) {
    std::vector<uint64_t> tail(ids.begin() + kChunk, ids.end());
    ids.resize(kChunk);
    add_chunk(chunk + 1, std::move(tail));
  }
  cached_chunk_ = 0;
  cached_start_ = 0;
}

void RowOrder::erase(size_t row) {
  size_t offset = 0;
  size_t chunk = locate(row, &offset);
  std::vector<uint64_t>& ids = chunks_[chunk].ids;
  ids.erase(ids.begin() + static_cast<ptrdiff_t>(offset));
  --size_;
  if (ids.empty()) {
    chunks_.erase(chunks_.begin() + static_cast<ptrdiff_t>(chunk));
    renumber(chunk);
  }
  cached_chunk_ = 0;
  cached_start_ = 0;
}

void RowOrder::clear() {
  chunks_.clear();
  position_of_tag_.clear();
  size_ = 0;
  cached_chunk_ = 0;
  cached_start_ = 0;
}

void RowOrder::assign(const std::vector<uint64_t>& ids) {
  clear();
  // 1200 ids make chunks of 512, 512 and 176.
  for (size_t i = 0; i < ids.size(); i += kChunk) {
    size_t end = std::min(i + kChunk, ids.size());
    add_chunk(chunks_.size(), std::vector<uint64_t>(ids.begin() + static_cast<ptrdiff_t>(i),
                                                    ids.begin() + static_cast<ptrdiff_t>(end)));
  }
  size_ = ids.size();
}

}  // namespace terminal
