#include "common/sync.h"

#include <chrono>

// ---------------------------------------------------------------------------------------
// CMUTEX

CMUTEX::CMUTEX() = default;
CMUTEX::~CMUTEX() = default;

int CMUTEX::Lock() {
  mutex_.lock();
  return 0;
}

// std::recursive_mutex::try_lock cannot fail otherwise than by finding the mutex
// held, so -1 is never returned here.
int CMUTEX::TryLock() { return mutex_.try_lock() ? 1 : 0; }

void CMUTEX::Unlock() { mutex_.unlock(); }

// ---------------------------------------------------------------------------------------
// CMutexEvent
//
// The event is a flag under its own small mutex. A waiter gives up the outer mutex
// before it looks at the flag; a Signal arriving in between is kept in the flag, so no
// wake-up is lost. The waiter that finds the flag set clears it (auto-reset).

CMutexEvent::CMutexEvent() = default;
CMutexEvent::~CMutexEvent() = default;

void CMutexEvent::Signal() {
  {
    std::lock_guard<std::mutex> lock(event_mutex_);
    signalled_ = true;
  }
  event_cv_.notify_one();
}

void CMutexEvent::Wait() {
  mutex_.unlock();
  {
    std::unique_lock<std::mutex> lock(event_mutex_);
    event_cv_.wait(lock, [this] { return signalled_; });
    signalled_ = false;
  }
  mutex_.lock();
}

void CMutexEvent::TimedWait(int ms) {
  if (ms < 0) {
    Wait();
    return;
  }
  mutex_.unlock();
  {
    std::unique_lock<std::mutex> lock(event_mutex_);
    if (event_cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return signalled_; }))
      signalled_ = false;
  }
  mutex_.lock();
}

// ---------------------------------------------------------------------------------------
// CPMUTEX

CPMUTEX::CPMUTEX(CMUTEX* m) : held_(m) { held_->Lock(); }
CPMUTEX::~CPMUTEX() { held_->Unlock(); }

// ---------------------------------------------------------------------------------------
// MutexHandle

int MutexHandle::Lock() {
  mutex_.lock();
  return 0;
}

int MutexHandle::TryLock() { return mutex_.try_lock() ? 1 : 0; }

void MutexHandle::Unlock() { mutex_.unlock(); }

// ---------------------------------------------------------------------------------------
// SyncSemaphore

namespace {
constexpr int kSemaphoreLimit = 32767;
}

SyncSemaphore::SyncSemaphore(const char* name, int initial_count, int max_count) {
  if (name) name_ = name;
  max_count_ = (max_count < 1 || max_count > kSemaphoreLimit) ? kSemaphoreLimit : max_count;
  if (initial_count >= 0 && initial_count <= max_count_) {
    count_ = initial_count;
    valid_ = true;
  }
}

SyncSemaphore::~SyncSemaphore() {
  std::unique_lock<std::mutex> lock(mutex_);
  valid_ = false;
  count_ = 0;
  cv_.notify_all();
  // A waiter still uses mutex_ and cv_ on its way out; they must outlive it.
  cv_.wait(lock, [this] { return waiters_ == 0; });
}

void SyncSemaphore::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    valid_ = false;
    count_ = 0;
  }
  cv_.notify_all();
}

bool SyncSemaphore::IsValid() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return valid_;
}

int SyncSemaphore::Post() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!valid_) return 2;
    if (count_ >= max_count_) return 1;
    ++count_;
  }
  // notify_all: waiters and the destructor share cv_, so a single wake-up could go to
  // the wrong one.
  cv_.notify_all();
  return 0;
}

void SyncSemaphore::Drain() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (valid_) count_ = 0;
}

int SyncSemaphore::TryWait() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!valid_) return 3;
  if (count_ == 0) return 2;
  --count_;
  return 0;
}

int SyncSemaphore::TimedWait(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!valid_ || ms < 0) return 3;
  ++waiters_;
  cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !valid_ || count_ > 0; });
  --waiters_;
  int result;
  if (!valid_) {
    result = 3;
    cv_.notify_all();  // the destructor may wait for the last waiter
  } else if (count_ > 0) {
    --count_;
    result = 0;
  } else {
    result = 1;
  }
  return result;
}

int SyncSemaphore::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!valid_) return 3;
  ++waiters_;
  cv_.wait(lock, [this] { return !valid_ || count_ > 0; });
  --waiters_;
  if (!valid_) {
    cv_.notify_all();
    return 3;
  }
  --count_;
  return 0;
}
