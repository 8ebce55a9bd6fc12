#include "sim/esunny/callback_thread.h"

namespace esunny {

CallbackThread::CallbackThread() {
  thread_ = std::thread(&CallbackThread::Run, this);
  thread_id_.store(thread_.get_id());
}

CallbackThread::~CallbackThread() {
  if (thread_.joinable()) Stop();
}

void CallbackThread::Post(Task task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) return;
    tasks_.push_back(std::move(task));
  }
  cv_.notify_all();
}

void CallbackThread::Deliver(Task task) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (stop_) return;
  if (running_ || !tasks_.empty()) {
    tasks_.push_back(std::move(task));
    lock.unlock();
    cv_.notify_all();
    return;
  }
  running_ = true;
  delivering_.store(std::this_thread::get_id());
  lock.unlock();
  task();
  lock.lock();
  delivering_.store(std::thread::id());
  running_ = false;
  // The thread is woken only when it has something to do: a task queued meanwhile, or the
  // end a task asked for (it waits for this delivery to finish). An idle thread woken for
  // nothing would take a core from the client the task just called. Notified under the
  // lock: a task that released the owner has it freed by the thread once the lock is let
  // go, so nothing of this object is touched after that.
  if (stop_ || !tasks_.empty()) cv_.notify_all();
}

void CallbackThread::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    tasks_.clear();
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void CallbackThread::StopFromTask(Task after_end) {
  std::lock_guard<std::mutex> lock(mutex_);
  stop_ = true;
  tasks_.clear();
  after_end_ = std::move(after_end);
  thread_.detach();
  cv_.notify_all();
}

bool CallbackThread::stopping() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stop_;
}

void CallbackThread::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    cv_.wait(lock, [this] { return stop_ || (!running_ && !tasks_.empty()); });
    if (stop_) break;
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    running_ = true;
    lock.unlock();
    task();
    lock.lock();
    running_ = false;
  }
  if (!after_end_) return;
  // A task asked for the end: once no task runs anywhere, hand over what to do last. The
  // object may be gone afterwards, so nothing of it is touched after the call.
  cv_.wait(lock, [this] { return !running_; });
  Task after_end = std::move(after_end_);
  lock.unlock();
  after_end();
}

}  // namespace esunny
