#include "sim/esunny/callback_thread.h"

namespace esunny {

CallbackThread::CallbackThread() { thread_ = std::thread(&CallbackThread::Run, this); }

CallbackThread::~CallbackThread() {
  if (thread_.joinable()) Stop();
}

void CallbackThread::Post(Task task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) return;
    tasks_.push_back(std::move(task));
  }
  cv_.notify_one();
}

void CallbackThread::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    tasks_.clear();
  }
  cv_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void CallbackThread::StopFromTask(Task after_end) {
  std::lock_guard<std::mutex> lock(mutex_);
  stop_ = true;
  tasks_.clear();
  after_end_ = std::move(after_end);
  thread_.detach();
}

bool CallbackThread::stopping() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stop_;
}

bool CallbackThread::WaitStopping(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_; });
}

void CallbackThread::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    cv_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
    if (stop_) break;
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
  // A task that asked for the end hands over what to do last; the object may be gone
  // afterwards, so nothing of it is touched after the call.
  Task after_end = std::move(after_end_);
  lock.unlock();
  if (after_end) after_end();
}

}  // namespace esunny
