// The visible rows of a dataset in their order: a sequence of record ids kept in chunks,
// so that inserting or removing a row in a table of many thousands moves at most one
// chunk, and finding a row walks the chunk sizes, never the rows. Each id's chunk is
// reported to the owner (a tag per chunk), so the row of a known record is found by
// scanning one chunk instead of searching the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace terminal {

class RowOrder {
 public:
  // Called with an id and the tag of the chunk that now holds it.
  using Placement = std::function<void(uint64_t id, uint32_t chunk)>;
  explicit RowOrder(Placement placement) : placement_(std::move(placement)) {}

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint64_t at(size_t row) const;
  void insert(size_t row, uint64_t id);
  void erase(size_t row);
  void clear();
  void assign(const std::vector<uint64_t>& ids);
  // The row of id, given the chunk tag last reported for it; -1 when it is not there.
  long row_of(uint64_t id, uint32_t chunk) const;

  // The first row whose id is not less than the searched record: less(id) is true for
  // every id before it (the rows must be sorted by the same rule).
  template <class Less>
  size_t lower_bound(Less less) const {
    if (size_ == 0 || !less(chunks_.front().ids.front())) return 0;
    if (less(chunks_.back().ids.back())) return size_;  // appends in order stay cheap
    size_t lo = 0, hi = chunks_.size();
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      if (less(chunks_[mid].ids.back())) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    const std::vector<uint64_t>& ids = chunks_[lo].ids;
    size_t a = 0, b = ids.size();
    while (a < b) {
      size_t mid = (a + b) / 2;
      if (less(ids[mid])) {
        a = mid + 1;
      } else {
        b = mid;
      }
    }
    return start_of(lo) + a;
  }

  // Calls fn(id) for every row in order until fn returns false.
  template <class Fn>
  void for_each(Fn fn) const {
    for (const auto& chunk : chunks_) {
      for (uint64_t id : chunk.ids) {
        if (!fn(id)) return;
      }
    }
  }

 private:
  static constexpr size_t kChunk = 512;
  struct Chunk {
    uint32_t tag;
    std::vector<uint64_t> ids;
  };
  // The chunk holding row and the row's offset inside it.
  size_t locate(size_t row, size_t* offset) const;
  size_t start_of(size_t chunk) const;
  // A new chunk at position at; renumbers the chunks' positions.
  void add_chunk(size_t at, std::vector<uint64_t> ids);
  void renumber(size_t from);

  Placement placement_;
  std::vector<Chunk> chunks_;
  std::vector<uint32_t> position_of_tag_;  // by tag: the chunk's index in chunks_
  size_t size_ = 0;
  // Where the last lookup ended: sequential reads (a grid painting) start there.
  mutable size_t cached_chunk_ = 0;
  mutable size_t cached_start_ = 0;
};

}  // namespace terminal
