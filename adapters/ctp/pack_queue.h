// PackQueue: a first-in first-out queue of whole st_cpack records, bounded at 6000.
//
// Records are stored by copy in a ring that grows (by doubling) up to the bound and never
// shrinks, so a queue that has once been busy pushes and pops without allocating. Every
// operation takes the queue's own lock and holds it only while copying a record in or
// out: nothing is ever called while it is held.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "gateway/st_cpack.h"

class PackQueue {
 public:
  static constexpr size_t kMaxRecords = 6000;

  PackQueue() = default;
  PackQueue(const PackQueue&) = delete;
  PackQueue& operator=(const PackQueue&) = delete;

  // Appends a copy of pack when fewer than kMaxRecords are queued; false when refused.
  // Any thread.
  bool Push(const st_cpack& pack);
  // Copies the front record into *out and removes it; false when the queue is empty.
  bool Pop(st_cpack* out);
  size_t Size() const;
  // Copies of every queued record, front first (tests and diagnostics).
  std::vector<st_cpack> Snapshot() const;
  // Drops every queued record.
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<st_cpack> ring_;  // capacity grows by doubling up to kMaxRecords
  size_t head_ = 0;             // index of the front record in ring_
  size_t count_ = 0;
};
