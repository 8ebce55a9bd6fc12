// The queue between Fut_Request and the account-service thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include "gateway/st_cpack.h"

// A FIFO of whole records. Producers are the callers of Fut_Request (any thread); the
// consumer is the account-service thread. Its lock is a leaf: nothing else is taken or
// called while it is held.
class ServiceQueue {
 public:
  static constexpr size_t kDefaultLimit = 6000;
  explicit ServiceQueue(size_t limit = kDefaultLimit) : limit_(limit) {}
  ServiceQueue(const ServiceQueue&) = delete;
  ServiceQueue& operator=(const ServiceQueue&) = delete;

  // Appends a copy while fewer than the limit are queued; false (nothing queued) when
  // the queue is full.
  bool push(const st_cpack& pack);
  // Copies the front record into *out and removes it; false when empty.
  bool pop(st_cpack* out);
  // As pop, but waits at most timeout_ms for a record to arrive.
  bool wait_pop(st_cpack* out, int timeout_ms);
  size_t size() const;
  size_t limit() const { return limit_; }

 private:
  const size_t limit_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<st_cpack> records_;
};
