// The visible rows of a dataset in their order: a sequence of record ids kept in chunks,
// so that inserting or removing a row in a table of many thousands moves at most one
// chunk, and finding a row walks the chunk sizes, never the rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace terminal {

class RowOrder {
 public:
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint64_t at(size_t row) const;
  void insert(size_t row, uint64_t id);
  void erase(size_t row);
  void clear();
  void assign(const std::vector<uint64_t>& ids);
  std::vector<uint64_t> to_vector() const;

  // The first row whose id is not less than the searched record: less(id) is true for
  // every id before it (the rows must be sorted by the same rule).
  template <class Less>
  size_t lower_bound(Less less) const {
    // Find the first chunk whose last id is not less, then search inside it.
    size_t lo = 0, hi = chunks_.size();
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      if (less(chunks_[mid].back())) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (lo == chunks_.size()) return size_;
    const std::vector<uint64_t>& chunk = chunks_[lo];
    size_t a = 0, b = chunk.size();
    while (a < b) {
      size_t mid = (a + b) / 2;
      if (less(chunk[mid])) {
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
      for (uint64_t id : chunk) {
        if (!fn(id)) return;
      }
    }
  }

 private:
  static constexpr size_t kChunk = 512;
  // The chunk holding row and the row's offset inside it.
  size_t locate(size_t row, size_t* offset) const;
  size_t start_of(size_t chunk) const;

  std::vector<std::vector<uint64_t>> chunks_;
  size_t size_ = 0;
  // Where the last lookup ended: sequential reads (a grid painting) start there.
  mutable size_t cached_chunk_ = 0;
  mutable size_t cached_start_ = 0;
};

}  // namespace terminal
