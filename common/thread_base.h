// Base class of every worker thread: a named thread with a cooperative stop flag.
//
// A subclass supplies Run and may hook OnStart/OnStop. Ending a thread is always
// cooperative: Run polls IsStopRequested() (or waits with WaitStop) and returns.
// A subclass whose Run uses its own members must call Stop() in its own destructor:
// the base destructor runs after the subclass's members are gone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class ThreadBase {
 public:
  explicit ThreadBase(const char* name);
  // Requests the stop and waits for the thread. Called on the thread itself (an object
  // that deletes itself from Run, OnStart or OnStop) it only requests the stop and lets
  // the thread end on its own without touching the object again.
  virtual ~ThreadBase();
  ThreadBase(const ThreadBase&) = delete;
  ThreadBase& operator=(const ThreadBase&) = delete;

  // Requests the stop and waits for the thread's end; returns 0. Called on the thread
  // itself it only requests the stop: a thread never waits for its own end.
  virtual int Stop();
  // Called first on the new thread; false skips Run (OnStop still runs).
  virtual bool OnStart() { return true; }
  // The body; loops poll IsStopRequested() at least once per pass.
  virtual void Run() = 0;
  // Called on the new thread after Run (or instead of it).
  virtual void OnStop() {}
  // Called by SetStop (so by Stop too) on the requesting thread, right after the stop
  // flag is set. A worker whose Run waits for posted work without a time limit wakes
  // that wait here, so a stop never waits for the next record. Must not block. The base
  // destructor's SetStop no longer reaches a subclass's override: a subclass that waits
  // this way stops itself in its own destructor, as every subclass using its members must.
  virtual void OnStopRequested() {}

  // Starts the thread; false when it is already running or could not be created.
  // When it returns true, GetThreadId() holds the new thread's id. A finished object
  // may be started again (the stop flag is left as it is).
  bool Start();
  // Requests the stop without waiting; wakes WaitStop at once. Any thread.
  void SetStop();
  // finished := true, running := false; wakes WaitFinished.
  void MarkFinished();
  // The thread's id (gettid()), 0 before it started.
  uint32_t GetThreadId() const { return thread_id_; }
  bool IsStopRequested() const { return stop_requested_; }
  bool IsRunning() const { return running_; }
  bool IsFinished() const { return finished_; }
  const char* Name() const { return name_; }

  static void Sleep(int ms);
  // Returns once the stop is requested, or after at least `seconds` whole seconds
  // (checked every 100 ms). Sleeps at least once unless the stop was already requested.
  // Elapsed time comes from clock_now_ms().
  void WaitStop(int seconds);
  // true at once when not running. seconds > 0: wait at most that long for the end;
  // seconds < 0: wait for the end; 0: no wait. Returns the finished flag. Called on the
  // thread itself it never waits (the thread cannot end while it waits for itself).
  bool WaitFinished(int seconds);

  int user = 0;

 private:
  static void ThreadRoutine(ThreadBase* self);
  // Joins the thread unless it is the calling thread. Takes join_mutex_.
  void Join();
  bool OnOwnThread() const;

  std::atomic<bool> stop_requested_{false};
  std::atomic<bool> finished_{false};
  std::thread thread_;
  std::atomic<uint32_t> thread_id_{0};
  std::atomic<bool> running_{false};
  char name_[32];

  // Guards thread_ against concurrent Start/Stop/destruction.
  std::mutex join_mutex_;
  // Wakes WaitStop, WaitFinished and Start's wait for the new thread's id.
  std::mutex state_mutex_;
  std::condition_variable state_cv_;
  // Set by the routine to a flag on its own stack; the destructor, when it runs on the
  // thread itself, sets that flag so the routine stops touching the object.
  bool* destroyed_flag_ = nullptr;
};
