// PackQueue: a first-in first-out queue of whole st_cpack records, bounded (6000 unless
// the adapter's settings say otherwise).
//
// Records are stored by copy in a ring that grows (by doubling) up to the bound and never
// shrinks, so a queue that has once been busy pushes and pops without allocating. Every
// operation takes the queue's own lock and holds it only while copying a record in or
// out: nothing is ever called while it is held.
//
// A queue may name an event that it signals, after its lock is released, whenever a
// record enters it (Push, PushFront): the worker that takes the records waits on that
// event instead of polling.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

#include "common/sync.h"
#include "gateway/st_cpack.h"

class PackQueue {
 public:
  // The default bound.
  static constexpr size_t kMaxRecords = 6000;

  // push_event: signalled after every record that entered; null for none. It must
  // outlive the queue.
  explicit PackQueue(CMutexEvent* push_event = nullptr) : push_event_(push_event) {}

  // Names another event to signal (an adapter whose one worker takes two queues points
  // both at its event). For the adapter's start, before records flow; any thread.
  void SetPushEvent(CMutexEvent* push_event) { push_event_.store(push_event); }
  PackQueue(const PackQueue&) = delete;
  PackQueue& operator=(const PackQueue&) = delete;

  // The number of records the queue holds at most. SetBound is for the adapter's start
  // (install_traits), before records flow; a bound below the records queued refuses
  // pushes until enough are taken.
  size_t Bound() const;
  void SetBound(size_t bound);

  // Appends a copy of pack when fewer than Bound() are queued; false when refused.
  // Any thread.
  bool Push(const st_cpack& pack);
  // Copies the front record into *out and removes it; false when the queue is empty.
  bool Pop(st_cpack* out);
  // Copies the first record (front to back) for which ready(record) is true into *out and
  // removes it; the others keep their order. ready runs under the queue's lock, so it may
  // take only leaf locks. false when no record is ready.
  template <class Ready>
  bool PopFirst(Ready&& ready, st_cpack* out);
  // Puts a record back in front of all others (a record taken and not executed keeps its
  // place). false when the queue is full.
  bool PushFront(const st_cpack& pack);
  // Whether some queued record satisfies match(record). match runs under the queue's
  // lock, so it may take only leaf locks. Any thread.
  template <class Match>
  bool Any(Match&& match) const;
  size_t Size() const;
  // Copies of every queued record, front first (tests and diagnostics).
  std::vector<st_cpack> Snapshot() const;
  // Drops every queued record.
  void Clear();

 private:
  // Makes room for one more record. REQUIRES: mutex_ held, count_ < bound_.
  void GrowIfFull();
  // Removes the record at offset i from the front. REQUIRES: mutex_ held, i < count_.
  void RemoveAt(size_t i);

  // Signals push_event_, when there is one. REQUIRES: mutex_ not held.
  void SignalPush();

  std::atomic<CMutexEvent*> push_event_;
  mutable std::mutex mutex_;
  size_t bound_ = kMaxRecords;
  std::vector<st_cpack> ring_;  // capacity grows by doubling up to bound_
  size_t head_ = 0;             // index of the front record in ring_
  size_t count_ = 0;
};

template <class Ready>
bool PackQueue::PopFirst(Ready&& ready, st_cpack* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < count_; ++i) {
    const st_cpack& candidate = ring_[(head_ + i) % ring_.size()];
    if (!ready(candidate)) continue;
    *out = candidate;
    RemoveAt(i);
    return true;
  }
  return false;
}

template <class Match>
bool PackQueue::Any(Match&& match) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < count_; ++i)
    if (match(ring_[(head_ + i) % ring_.size()])) return true;
  return false;
}
