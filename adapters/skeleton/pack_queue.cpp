/*
 * Keeps records in a ring: head_ is the front slot, count_ the length, and record i sits at (head_
 * + i) modulo the ring's size. Pushes check the bound, make room and store under one lock, and
 * signal once it is released. Pop and Clear only move the indices and leave the storage for reuse.
 */
#include "adapters/skeleton/pack_queue.h"

#include <algorithm>

namespace {
constexpr size_t kFirstCapacity = 64;
}  // namespace

// An empty ring counts as full, so the first push allocates it. With the default bound the sizes
// run 64, 128 and so on to 4096, then 6000.
void PackQueue::GrowIfFull() {
  if (count_ < ring_.size()) return;
  // Move the records into a larger ring, front first.
  size_t capacity = std::min(bound_, std::max(kFirstCapacity, ring_.size() * 2));
  std::vector<st_cpack> grown(capacity);
  for (size_t i = 0; i < count_; ++i) grown[i] = ring_[(head_ + i) % ring_.size()];
  ring_.swap(grown);
  head_ = 0;
}

void PackQueue::RemoveAt(size_t i) {
  // The records before it move one place back; the front advances.
  const size_t size = ring_.size();
  // Goes from i down so no record is overwritten before it is copied: with i = 2, offset 1 moves
  // to 2, then 0 to 1.
  for (size_t k = i; k > 0; --k) ring_[(head_ + k) % size] = ring_[(head_ + k - 1) % size];
  head_ = (head_ + 1) % size;
  --count_;
}

size_t PackQueue::Bound() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bound_;
}

void PackQueue::SetBound(size_t bound) {
  std::lock_guard<std::mutex> lock(mutex_);
  bound_ = bound > 0 ? bound : 1;
}

void PackQueue::SignalPush() {
  if (CMutexEvent* event = push_event_.load()) event->Signal();
}

bool PackQueue::Push(const st_cpack& pack) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ >= bound_) return false;
    GrowIfFull();
    ring_[(head_ + count_) % ring_.size()] = pack;
    ++count_;
  }
  SignalPush();
  return true;
}

bool PackQueue::PushFront(const st_cpack& pack) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ >= bound_) return false;
    GrowIfFull();
    // Adding the size before subtracting keeps the unsigned value from wrapping: head 0 in a ring
    // of 64 becomes 63.
    head_ = (head_ + ring_.size() - 1) % ring_.size();
    ring_[head_] = pack;
    ++count_;
  }
  SignalPush();
  return true;
}

bool PackQueue::Pop(st_cpack* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (count_ == 0) return false;
  *out = ring_[head_];
  head_ = (head_ + 1) % ring_.size();
  --count_;
  return true;
}

size_t PackQueue::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

std::vector<st_cpack> PackQueue::Snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<st_cpack> copy;
  copy.reserve(count_);
  for (size_t i = 0; i < count_; ++i) copy.push_back(ring_[(head_ + i) % ring_.size()]);
  return copy;
}

void PackQueue::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  head_ = 0;
  count_ = 0;
}
