// The queue between Fut_Request and the account-service thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "gateway/account_service/service_request_source.h"
#include "gateway/st_cpack.h"

// A FIFO of whole records, each stamped with the clock_now_ms() of its push. Producers
// are the callers of Fut_Request (any thread); the consumers are the account-service
// threads. Its lock is a leaf: nothing else is taken or called while it is held. A push
// also makes wake_fd() (an eventfd) readable, so a consumer can wait for requests and
// its socket together.
class ServiceQueue : public ServiceRequestSource {
 public:
  static constexpr size_t kDefaultLimit = 6000;
  explicit ServiceQueue(size_t limit = kDefaultLimit);
  ~ServiceQueue() override;
  ServiceQueue(const ServiceQueue&) = delete;
  ServiceQueue& operator=(const ServiceQueue&) = delete;

  // Appends a copy while fewer than the limit are queued; false (nothing queued) when
  // the queue is full.
  bool push(const st_cpack& pack);
  // Copies the front record into *out and removes it; false when empty.
  bool pop(st_cpack* out) { return pop(out, nullptr); }
  bool pop(st_cpack* out, uint64_t* queued_ms) override;
  // As pop, but waits at most timeout_ms for a record to arrive.
  bool wait_pop(st_cpack* out, int timeout_ms);
  bool take_stale(uint32_t rt, uint64_t pushed_by_ms, st_cpack* out) override;
  bool first_queued_at(uint32_t rt, uint64_t* queued_ms) const override;
  int wake_fd() const override { return wake_fd_; }
  void wake() override;
  void clear_wake() override;
  size_t size() const;
  size_t limit() const { return limit_; }

 private:
  struct Entry {
    st_cpack pack;
    uint64_t queued_ms;
  };

  const size_t limit_;
  const int wake_fd_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Entry> records_;
};
