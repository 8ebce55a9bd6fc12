/*
 * A bounded first-in, first-out queue under one mutex: a push at full depth is refused and
 * counted, the queued texts stay, and Pop returns false at once when there is nothing.
 */
#include "terminal/data/status_text_queue.h"

bool StatusTextQueue::Push(std::string text) {
  std::lock_guard<std::mutex> guard(lock_);
  if (texts_.size() >= depth_) {
    ++dropped_;
    return false;
  }
  texts_.push_back(std::move(text));
  return true;
}

bool StatusTextQueue::Pop(std::string* out) {
  std::lock_guard<std::mutex> guard(lock_);
  if (texts_.empty()) return false;
  *out = std::move(texts_.front());
  texts_.pop_front();
  return true;
}

size_t StatusTextQueue::Size() {
  std::lock_guard<std::mutex> guard(lock_);
  return texts_.size();
}

size_t StatusTextQueue::Dropped() {
  std::lock_guard<std::mutex> guard(lock_);
  return dropped_;
}
