// The lock of a plug-in instance: re-entrant, and a waiter may give up after a time.
//
// Built on a mutex and a condition variable rather than std::recursive_timed_mutex,
// whose timed wait ThreadSanitizer does not follow. A timed waiter (the controller's
// start or stop) goes before untimed ones (the instance's thread taking the lock again
// for its next record), so a busy instance cannot keep a stop waiting until it gives up.
// Meets BasicLockable (lock_guard) and the timed part of unique_lock (try_lock_for).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class InstanceLock {
 public:
  InstanceLock() = default;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  void lock() {
    std::unique_lock<std::mutex> guard(mutex_);
    free_.wait(guard, [this] { return Owned() || (depth_ == 0 && timed_waiters_ == 0); });
    Take();
  }
  // false when another thread still holds it after wait.
  bool try_lock_for(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> guard(mutex_);
    ++timed_waiters_;
    const bool free = free_.wait_for(guard, wait, [this] { return Owned() || depth_ == 0; });
    --timed_waiters_;
    if (!free) {
      free_.notify_all();  // untimed waiters no longer wait behind this one
      return false;
    }
    Take();
    return true;
  }
  // REQUIRES: the calling thread holds it.
  void unlock() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (--depth_ > 0) return;
      owner_ = std::thread::id();
    }
    free_.notify_all();
  }

 private:
  // REQUIRES: mutex_ held.
  bool Owned() const { return depth_ > 0 && owner_ == std::this_thread::get_id(); }
  void Take() {
    owner_ = std::this_thread::get_id();
    ++depth_;
  }

  std::mutex mutex_;
  std::condition_variable free_;
  std::thread::id owner_;
  int depth_ = 0;
  int timed_waiters_ = 0;
};
