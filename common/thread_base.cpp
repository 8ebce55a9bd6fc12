/*
 * Runs an object's OnStart, Run and OnStop in turn on a thread of its own. Start claims running_,
 * creates the thread and waits until ThreadRoutine has published its id; MarkFinished ends the
 * run. Stopping is cooperative: SetStop only raises a flag and wakes waiters, and Stop then joins.
 * state_mutex_ and state_cv_ serve the state changes, join_mutex_ the thread handle.
 */
#include "common/thread_base.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <system_error>

#include "common/clock.h"
#include "common/crash_handler.h"

namespace {
constexpr auto kPollPeriod = std::chrono::milliseconds(100);
}

ThreadBase::ThreadBase(const char* name) {
  std::memset(name_, 0, sizeof name_);
  if (name) std::strncat(name_, name, sizeof name_ - 1);
}

ThreadBase::~ThreadBase() {
  SetStop();
  std::lock_guard<std::mutex> lock(join_mutex_);
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    // The routine is still below us on this stack: tell it the object is gone and let
    // the thread end by itself.
    if (destroyed_flag_) *destroyed_flag_ = true;
    // A thread cannot join itself, and destroying a joinable std::thread terminates the process.
    thread_.detach();
    return;
  }
  thread_.join();
}

bool ThreadBase::OnOwnThread() const {
  // running_ is tested too because thread_id_ outlives the run and the system may reuse the id.
  return running_ && thread_id_ == static_cast<uint32_t>(gettid());
}

void ThreadBase::Join() {
  std::lock_guard<std::mutex> lock(join_mutex_);
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

int ThreadBase::Stop() {
  SetStop();
  Join();  // never on the thread itself
  return 0;
}

void ThreadBase::SetStop() {
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    // Set under the lock so that a waiter between its test and its sleep cannot miss the wake-up.
    stop_requested_ = true;
  }
  state_cv_.notify_all();
  OnStopRequested();
}

void ThreadBase::MarkFinished() {
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    finished_ = true;
    running_ = false;
  }
  state_cv_.notify_all();
}

bool ThreadBase::Start() {
  // Claim the object before the thread exists: the new thread may end (and clear
  // running) before this call returns, so running must not be set after creation.
  bool expected = false;
  if (!running_.compare_exchange_strong(expected, true)) return false;

  std::lock_guard<std::mutex> lock(join_mutex_);
  if (thread_.joinable()) {
    // The previous run has ended (running was clear); collect its thread.
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }
  finished_ = false;
  thread_id_ = 0;
  try {
    thread_ = std::thread(&ThreadBase::ThreadRoutine, this);
  } catch (const std::system_error&) {
    running_ = false;
    return false;
  }
  std::unique_lock<std::mutex> state_lock(state_mutex_);
  // The id stays set after the run, so this wait ends even if the thread has already finished.
  state_cv_.wait(state_lock, [this] { return thread_id_ != 0; });
  return true;
}

void ThreadBase::ThreadRoutine(ThreadBase* self) {
  ensure_alternate_signal_stack();
  // Lives on this stack, so it can still be read after a hook has deleted the object; test it
  // before touching self again.
  bool destroyed = false;
  {
    std::lock_guard<std::mutex> lock(self->state_mutex_);
    self->destroyed_flag_ = &destroyed;
    self->thread_id_ = static_cast<uint32_t>(gettid());
  }
  self->state_cv_.notify_all();

  bool go_on = self->OnStart();
  if (destroyed) return;
  if (go_on) {
    self->Run();
    if (destroyed) return;
  }
  // Runs even when OnStart refused and Run was skipped.
  self->OnStop();
  if (destroyed) return;
  self->destroyed_flag_ = nullptr;
  self->MarkFinished();
}

void ThreadBase::Sleep(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void ThreadBase::WaitStop(int seconds) {
  const uint64_t start = clock_now_ms();
  const uint64_t limit = seconds > 0 ? static_cast<uint64_t>(seconds) * 1000u : 0u;
  std::unique_lock<std::mutex> lock(state_mutex_);
  while (!stop_requested_) {
    state_cv_.wait_for(lock, kPollPeriod, [this] { return stop_requested_.load(); });
    // The limit is checked after a wait, so 0 seconds can still take one poll period.
    if (clock_now_ms() - start >= limit) return;
  }
}

bool ThreadBase::WaitFinished(int seconds) {
  if (!running_) return true;
  // The thread cannot wait for its own end, so it gets the current state at once.
  if (seconds == 0 || OnOwnThread()) return finished_;
  const uint64_t start = clock_now_ms();
  const uint64_t limit = static_cast<uint64_t>(seconds > 0 ? seconds : 0) * 1000u;
  std::unique_lock<std::mutex> lock(state_mutex_);
  while (!finished_) {
    state_cv_.wait_for(lock, kPollPeriod, [this] { return finished_.load(); });
    // A negative seconds never times out.
    if (seconds > 0 && clock_now_ms() - start >= limit) break;
  }
  return finished_;
}
