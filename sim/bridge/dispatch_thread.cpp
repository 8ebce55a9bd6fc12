/*
 * Runs queued jobs one after another, with running_ as the token: whoever starts a job sets it
 * under mutex_, lets go of the lock while the job runs and clears it afterwards. Run takes a
 * request only when no event is left, and DeliverEvent claims the same token from another thread.
 * Stop sets stop_ for good, so a later Start has no effect.
 */
#include "sim/bridge/dispatch_thread.h"

#include <utility>

namespace simbridge {

DispatchThread::~DispatchThread() { Stop(); }

void DispatchThread::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (thread_.joinable() || stop_) return;
  thread_ = std::thread([this] { Run(); });
}

void DispatchThread::PostEvent(Job job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) return;
    events_.push_back(std::move(job));
  }
  cv_.notify_all();
}

void DispatchThread::PostRequest(Job job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) return;
    requests_.push_back(std::move(job));
  }
  cv_.notify_all();
}

void DispatchThread::DeliverEvent(Job job) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (stop_) return;
  // A waiting event forces queueing even when nothing runs, or this job would overtake it.
  if (running_ || !events_.empty()) {
    events_.push_back(std::move(job));
    lock.unlock();
    cv_.notify_all();
    return;
  }
  running_ = true;
  delivering_.store(std::this_thread::get_id());
  lock.unlock();
  job();
  lock.lock();
  delivering_.store(std::thread::id());
  running_ = false;
  bool waiting = !events_.empty() || !requests_.empty();
  lock.unlock();
  // The worker's wait condition is false while running_ is set, so jobs queued during the delivery
  // need this second wake-up.
  if (waiting) cv_.notify_all();
}

bool DispatchThread::TakeEvent(Job* job) {
  if (stop_ || events_.empty()) return false;
  *job = std::move(events_.front());
  events_.pop_front();
  return true;
}

// Leaves running_ alone: the calling request already holds it, so DeliverEvent keeps queueing
// while these events run.
void DispatchThread::RunEvents() {
  for (;;) {
    Job job;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!TakeEvent(&job)) return;
    }
    job();
  }
}

void DispatchThread::Run() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock,
               [this] { return stop_ || (!running_ && (!events_.empty() || !requests_.empty())); });
      if (stop_) return;
      if (!TakeEvent(&job)) {
        job = std::move(requests_.front());
        requests_.pop_front();
      }
      running_ = true;
    }
    job();
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
  }
}

void DispatchThread::Stop() {
  std::deque<Job> dropped_events, dropped_requests;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    dropped_events.swap(events_);
    dropped_requests.swap(requests_);
  }
  // Freed outside the lock: a dropped job may own what waits for a thread that is about
  // to deliver (a session ending its link).
  dropped_events.clear();
  dropped_requests.clear();
  cv_.notify_all();
  if (!thread_.joinable()) return;
  if (OnThread()) {
    thread_.detach();  // misuse: the job's owner is going away under it; at least no abort
  } else {
    thread_.join();
  }
}

}  // namespace simbridge
