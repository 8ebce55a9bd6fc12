/*
 * Queues stamped records under one mutex and signals each push in two ways: a condition variable
 * for wait_pop and an eventfd for consumers that poll. Taking a record leaves the eventfd
 * readable, so a polling consumer calls clear_wake first and then pops until empty; the other
 * order could erase the signal of a record pushed in between. If the eventfd could not be created,
 * wake and clear_wake do nothing and wait_pop still works.
 */
#include "gateway/service_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "common/clock.h"

ServiceQueue::ServiceQueue(size_t limit)
    : limit_(limit), wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

ServiceQueue::~ServiceQueue() {
  if (wake_fd_ >= 0) close(wake_fd_);
}

bool ServiceQueue::push(const st_cpack& pack) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (records_.size() >= limit_) return false;
    // Stamped under the lock, so stamps follow queue order as long as the clock does not step
    // back.
    records_.push_back(Entry{pack, clock_now_ms()});
  }
  arrived_.notify_one();
  wake();
  return true;
}

bool ServiceQueue::pop(st_cpack* out, uint64_t* queued_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (records_.empty()) return false;
  *out = records_.front().pack;
  if (queued_ms != nullptr) *queued_ms = records_.front().queued_ms;
  records_.pop_front();
  return true;
}

bool ServiceQueue::wait_pop(st_cpack* out, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A negative timeout becomes 0, which checks the queue once. The predicate also covers spurious
  // wakeups and a record another consumer took first.
  if (!arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms),
                         [this] { return !records_.empty(); }))
    return false;
  *out = records_.front().pack;
  records_.pop_front();
  return true;
}

bool ServiceQueue::take_stale(uint32_t rt, uint64_t pushed_by_ms, st_cpack* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = records_.begin(); it != records_.end(); ++it) {
    // The limit is inclusive: with pushed_by_ms 1100, a matching record stamped 1100 is taken and
    // one stamped 1101 stays. The others keep their order.
    if (it->pack.rt != rt || it->queued_ms > pushed_by_ms) continue;
    *out = it->pack;
    records_.erase(it);
    return true;
  }
  return false;
}

bool ServiceQueue::first_queued_at(uint32_t rt, uint64_t* queued_ms) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Entry& entry : records_) {
    if (entry.pack.rt != rt) continue;
    *queued_ms = entry.queued_ms;
    return true;
  }
  return false;
}

void ServiceQueue::wake() {
  if (wake_fd_ < 0) return;
  const uint64_t one = 1;
  // A full counter (never reached in practice) is readable anyway: nothing to retry.
  while (write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void ServiceQueue::clear_wake() {
  if (wake_fd_ < 0) return;
  uint64_t count = 0;
  // One read resets the whole count, however many pushes were signalled; on a zero count it fails
  // with EAGAIN, which ends the loop.
  while (read(wake_fd_, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

size_t ServiceQueue::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_.size();
}
