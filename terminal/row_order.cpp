/*
 * Keeps a sequence of ids in chunks and turns a row number into a chunk and an offset by adding up
 * chunk sizes. Lookups remember the chunk they ended in, even in const methods, so they need one
 * thread at a time. Insert and erase reset that memory, because the starts of later chunks shift.
 * No chunk is left empty, which lower_bound needs to read a chunk's last id.
 */
#include "terminal/row_order.h"

namespace terminal {

size_t RowOrder::start_of(size_t chunk) const {
  if (cached_chunk_ < chunks_.size() && chunk >= cached_chunk_) {
    size_t start = cached_start_;
    for (size_t i = cached_chunk_; i < chunk; ++i) start += chunks_[i].size();
    return start;
  }
  size_t start = 0;
  for (size_t i = 0; i < chunk; ++i) start += chunks_[i].size();
  return start;
}

// Needs row < size(), or the walk runs past the last chunk. With chunks of 512, 512 and 300, row
// 1100 ends in chunk 2 at offset 76; a row before cached_start_ starts again from chunk 0.
size_t RowOrder::locate(size_t row, size_t* offset) const {
  size_t chunk = 0, start = 0;
  if (cached_chunk_ < chunks_.size() && row >= cached_start_) {
    chunk = cached_chunk_;
    start = cached_start_;
  }
  while (row >= start + chunks_[chunk].size()) {
    start += chunks_[chunk].size();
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
  return chunks_[chunk][offset];
}

void RowOrder::insert(size_t row, uint64_t id) {
  if (chunks_.empty()) chunks_.emplace_back();
  size_t chunk = 0, offset = 0;
  // Appending is handled apart, as locate has no chunk for a row equal to size_.
  if (row == size_) {
    chunk = chunks_.size() - 1;
    offset = chunks_[chunk].size();
  } else {
    chunk = locate(row, &offset);
  }
  std::vector<uint64_t>& ids = chunks_[chunk];
  ids.insert(ids.begin() + static_cast<ptrdiff_t>(offset), id);
  ++size_;
  // A chunk may hold up to 1024 ids; at 1025 it splits into 512 and 513. The reference ids must
  // not be used after the insert below, which may move the chunks.
  if (ids.size() > 2 * kChunk) {
    std::vector<uint64_t> tail(ids.begin() + kChunk, ids.end());
    ids.resize(kChunk);
    chunks_.insert(chunks_.begin() + static_cast<ptrdiff_t>(chunk) + 1, std::move(tail));
  }
  cached_chunk_ = 0;
  cached_start_ = 0;
}

void RowOrder::erase(size_t row) {
  size_t offset = 0;
  size_t chunk = locate(row, &offset);
  std::vector<uint64_t>& ids = chunks_[chunk];
  ids.erase(ids.begin() + static_cast<ptrdiff_t>(offset));
  --size_;
  if (ids.empty()) chunks_.erase(chunks_.begin() + static_cast<ptrdiff_t>(chunk));
  cached_chunk_ = 0;
  cached_start_ = 0;
}

void RowOrder::clear() {
  chunks_.clear();
  size_ = 0;
  cached_chunk_ = 0;
  cached_start_ = 0;
}

void RowOrder::assign(const std::vector<uint64_t>& ids) {
  clear();
  // 1100 ids give chunks of 512, 512 and 76.
  for (size_t i = 0; i < ids.size(); i += kChunk) {
    size_t end = i + kChunk < ids.size() ? i + kChunk : ids.size();
    chunks_.emplace_back(ids.begin() + static_cast<ptrdiff_t>(i),
                         ids.begin() + static_cast<ptrdiff_t>(end));
  }
  size_ = ids.size();
}

std::vector<uint64_t> RowOrder::to_vector() const {
  std::vector<uint64_t> ids;
  ids.reserve(size_);
  for (const auto& chunk : chunks_) ids.insert(ids.end(), chunk.begin(), chunk.end());
  return ids;
}

}  // namespace terminal
