// Base class of every worker thread: a named thread with a cooperative stop flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

class ThreadBase {
 public:
  explicit ThreadBase(const char* name);
  // Requests the stop and waits for the thread (unless called on the thread itself).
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

  // Starts the thread; false when it is already running or could not be created.
  bool Start();
  void SetStop() { stop_requested_ = true; }
  void MarkFinished() {
    finished_ = true;
    running_ = false;
  }
  // The thread's id (gettid()), 0 before it started.
  uint32_t GetThreadId() const { return thread_id_; }
  bool IsStopRequested() const { return stop_requested_; }
  bool IsRunning() const { return running_; }
  bool IsFinished() const { return finished_; }
  const char* Name() const { return name_; }

  static void Sleep(int ms);
  // Returns once the stop is requested, or after at least `seconds` whole seconds
  // (checked every 100 ms). Sleeps at least once unless the stop was already requested.
  void WaitStop(int seconds);
  // true at once when not running. seconds > 0: wait at most that long for the end;
  // seconds < 0: wait for the end; 0: no wait. Returns the finished flag.
  bool WaitFinished(int seconds);

  int user = 0;

 private:
  static void ThreadRoutine(ThreadBase* self);
  void Join();

  std::atomic<bool> stop_requested_{false};
  std::atomic<bool> finished_{false};
  std::thread thread_;
  std::atomic<uint32_t> thread_id_{0};
  std::atomic<bool> running_{false};
  char name_[32];
};
