// Locks, events and semaphores shared by every library.
//
// The mutexes and critical sections are re-entrant (a thread may take one it already
// holds), like the kernel objects they stand for. None of the objects may be copied.
// Every object is private to the process; all operations may be called from any thread.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

// A re-entrant mutex with Lock/TryLock/Unlock.
class CMUTEX {
 public:
  CMUTEX();
  virtual ~CMUTEX();
  CMUTEX(const CMUTEX&) = delete;
  CMUTEX& operator=(const CMUTEX&) = delete;

  // Waits without time limit; returns 0 (the wait result of an acquired mutex).
  int Lock();
  // Returns 1 when acquired at once, 0 when another thread holds it, -1 when the wait failed.
  // The holder itself acquires it again (the mutex is re-entrant).
  int TryLock();
  // REQUIRES: the calling thread holds the mutex.
  void Unlock();

 protected:
  std::recursive_mutex mutex_;
  friend class CMutexEvent;
};

// A mutex and an auto-reset event used as a condition: the caller holds the mutex
// around a check of shared state and waits with Wait/TimedWait, which release the mutex
// while waiting and return with it held again. A Signal that finds no waiter is kept
// until the next wait takes it; Signals do not add up (one kept signal at most).
class CMutexEvent : public CMUTEX {
 public:
  CMutexEvent();
  ~CMutexEvent() override;

  // Sets the event: one waiting thread is released; the event resets itself.
  // Needs no lock held.
  void Signal();
  // REQUIRES: the mutex is held (once) by the calling thread.
  void Wait();
  // Waits at most ms milliseconds (a negative ms waits without limit, as the kernel's
  // INFINITE does). The caller cannot tell a timeout from a signal; it re-checks its
  // state. REQUIRES: the mutex is held (once) by the calling thread.
  void TimedWait(int ms);

 private:
  std::mutex event_mutex_;
  std::condition_variable event_cv_;
  bool signalled_ = false;
};

// Scoped lock of a CMUTEX: waits in the constructor, releases in the destructor.
class CPMUTEX {
 public:
  explicit CPMUTEX(CMUTEX* m);
  virtual ~CPMUTEX();
  CPMUTEX(const CPMUTEX&) = delete;
  CPMUTEX& operator=(const CPMUTEX&) = delete;

 private:
  CMUTEX* held_;
};

// A re-entrant critical section.
class CCritSec {
 public:
  CCritSec() = default;
  CCritSec(const CCritSec&) = delete;
  CCritSec& operator=(const CCritSec&) = delete;
  void Enter() { mutex_.lock(); }
  int Leave() {
    mutex_.unlock();
    return 0;
  }

 private:
  std::recursive_mutex mutex_;
};

// Scoped guard of a CCritSec; released on every exit path, exceptions included.
class CPCritSec {
 public:
  explicit CPCritSec(CCritSec* cs) : held_(cs) { held_->Enter(); }
  ~CPCritSec() { held_->Leave(); }
  CPCritSec(const CPCritSec&) = delete;
  CPCritSec& operator=(const CPCritSec&) = delete;

 private:
  CCritSec* held_;
};

// A plain re-entrant mutex handle.
class MutexHandle {
 public:
  MutexHandle() = default;
  MutexHandle(const MutexHandle&) = delete;
  MutexHandle& operator=(const MutexHandle&) = delete;
  int Lock();     // no time limit; returns 0
  int TryLock();  // 1 when acquired at once (or already held by the caller), else 0
  void Unlock();  // REQUIRES: the calling thread holds the mutex

 private:
  std::recursive_mutex mutex_;
};

// A counting semaphore with numeric result codes (see each operation).
//
// The count lives in the object: a name is kept for display only and never makes two
// objects share a count. An initial count outside 0..max count leaves the semaphore
// without a handle (IsValid false), as the kernel refuses such a semaphore.
class SyncSemaphore {
 public:
  // A max count below 1 or above 32767 becomes 32767. name may be null.
  SyncSemaphore(const char* name, int initial_count, int max_count);
  // Closes the semaphore (waking every waiter with 3) and returns once no thread is
  // inside a wait any more.
  virtual ~SyncSemaphore();
  SyncSemaphore(const SyncSemaphore&) = delete;
  SyncSemaphore& operator=(const SyncSemaphore&) = delete;

  // Drops the handle: waits in progress return 3, every later call reports no handle.
  void Close();
  bool IsValid() const;
  int MaxCount() const { return max_count_; }
  const std::string& Name() const { return name_; }

  // 0 released; 1 already at its maximum; 2 no handle (or any other failure: closes it).
  int Post();
  // Takes counts until none is left.
  void Drain();
  // 0 a count was taken; 2 none available; 3 no handle.
  int TryWait();
  // 3 at once without a handle or when ms < 0; 0 a count was taken; 1 timed out;
  // 3 closed while waiting.
  int TimedWait(int ms);
  // 0 a count was taken; 3 no handle (or closed while waiting).
  int Wait();

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool valid_ = false;
  int count_ = 0;
  int waiters_ = 0;  // threads inside Wait/TimedWait, guarded by mutex_
  std::string name_;
  int max_count_ = 32767;
};
