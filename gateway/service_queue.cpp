#include "gateway/service_queue.h"

#include <chrono>

bool ServiceQueue::push(const st_cpack& pack) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (records_.size() >= limit_) return false;
    records_.push_back(pack);
  }
  arrived_.notify_one();
  return true;
}

bool ServiceQueue::pop(st_cpack* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (records_.empty()) return false;
  *out = records_.front();
  records_.pop_front();
  return true;
}

bool ServiceQueue::wait_pop(st_cpack* out, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms),
                         [this] { return !records_.empty(); }))
    return false;
  *out = records_.front();
  records_.pop_front();
  return true;
}

size_t ServiceQueue::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_.size();
}
