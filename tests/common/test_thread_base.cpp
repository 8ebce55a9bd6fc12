/*
 * Drives ThreadBase through its life with small subclasses: start, stop, waiting for the end, a
 * second start, and calls a thread makes on its own object. Run and OnStop execute on the started
 * thread while the test reads the outcome from its own, so the shared results are atomics. Stop or
 * WaitFinished usually comes before the counters are checked, since it brings the test back in
 * step with the thread. Time limits are in seconds, and a negative one means no limit.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "common/thread_base.h"

namespace {

using Clock = std::chrono::steady_clock;

long long elapsed_ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// Runs until the stop is requested, recording what it saw on its own thread.
class Worker : public ThreadBase {
 public:
  explicit Worker(bool start_ok = true, const char* name = "ThreadBase")
      : ThreadBase(name), start_ok_(start_ok) {}
  // Stops the thread while the Worker part still exists; by the time the base destructor runs, the
  // counters and the overrides Run relies on are gone.
  ~Worker() override { Stop(); }

  bool OnStart() override { return start_ok_; }
  void Run() override {
    ++runs;
    seen_tid = static_cast<uint32_t>(gettid());
    stack_t ss;
    // A null first argument only queries the current setting, and SS_DISABLE in the answer means
    // the thread has no alternate stack.
    has_alt_stack = sigaltstack(nullptr, &ss) == 0 && !(ss.ss_flags & SS_DISABLE);
    while (!IsStopRequested()) WaitStop(1);
  }
  void OnStop() override { ++stops; }

  std::atomic<int> runs{0};
  std::atomic<int> stops{0};
  std::atomic<uint32_t> seen_tid{0};
  std::atomic<bool> has_alt_stack{false};

 private:
  bool start_ok_;
};

// The second Start is refused while the thread runs, so Run and OnStop are each counted once. The
// counts are read after Stop has waited for the thread to end.
TEST(ThreadBase, StartTwiceRunsOneThread) {
  Worker w;
  EXPECT_TRUE(w.Start());
  EXPECT_FALSE(w.Start());
  EXPECT_TRUE(w.IsRunning());
  EXPECT_EQ(w.Stop(), 0);
  EXPECT_EQ(w.runs.load(), 1);
  EXPECT_EQ(w.stops.load(), 1);
  EXPECT_TRUE(w.IsFinished());
  EXPECT_FALSE(w.IsRunning());
}

TEST(ThreadBase, StartPublishesTheThreadIdAndGivesAnAlternateSignalStack) {
  Worker w;
  ASSERT_TRUE(w.Start());
  uint32_t id = w.GetThreadId();
  EXPECT_NE(id, 0u) << "known as soon as Start returns";
  EXPECT_NE(id, static_cast<uint32_t>(gettid()));
  // Start publishes the id itself, but Run may not have stored seen_tid yet, so the thread must
  // end before the two are compared.
  w.Stop();
  EXPECT_EQ(w.seen_tid.load(), id);
  EXPECT_TRUE(w.has_alt_stack.load());
}

// OnStart is asked on the new thread, so Start still returns true. A refusal skips Run, but OnStop
// is called and the thread counts as finished.
TEST(ThreadBase, OnStartFalseSkipsRunButStillStopsAndFinishes) {
  Worker w(false);
  ASSERT_TRUE(w.Start());
  EXPECT_TRUE(w.WaitFinished(-1));
  EXPECT_EQ(w.runs.load(), 0);
  EXPECT_EQ(w.stops.load(), 1);
  EXPECT_TRUE(w.IsFinished());
  EXPECT_FALSE(w.IsRunning());
}

TEST(ThreadBase, NeverStartedObjectStopsAtOnce) {
  Worker w;
  EXPECT_EQ(w.Stop(), 0);
  EXPECT_TRUE(w.WaitFinished(5)) << "not running: true at once";
  EXPECT_EQ(w.GetThreadId(), 0u);
  // Without a thread there is nothing to end, so Stop returns 0 without calling OnStop.
  EXPECT_EQ(w.stops.load(), 0);
}

TEST(ThreadBase, NameIsCutTo31Characters) {
  const std::string long_name(40, 'n');
  Worker w(true, long_name.c_str());
  EXPECT_EQ(std::string(w.Name()), std::string(31, 'n'));
}

// Start does not clear the earlier stop request. The second Run still raises the counter, then
// leaves its loop at the first test.
TEST(ThreadBase, FinishedObjectCanBeStartedAgain) {
  Worker w;
  ASSERT_TRUE(w.Start());
  w.Stop();
  ASSERT_TRUE(w.Start());
  EXPECT_TRUE(w.WaitFinished(10)) << "the stop flag stays set, so Run ends at once";
  EXPECT_EQ(w.runs.load(), 2);
  EXPECT_EQ(w.stops.load(), 2);
}

// WaitFinished on a running thread, with and without a stop request first.
struct WaitFinishedCase {
  const char* name;
  int seconds;
  bool stop_first;
  bool expected;
  long long min_ms;  // it must have waited at least this long
};

class ThreadBaseWaitFinished : public ::testing::TestWithParam<WaitFinishedCase> {};

TEST_P(ThreadBaseWaitFinished, ReturnsTheFinishedFlag) {
  const WaitFinishedCase& c = GetParam();
  Worker w;
  ASSERT_TRUE(w.Start());
  // SetStop only asks and does not wait, so the wait measured below still has to see the thread
  // end. In the other cases Run goes on, and the Worker destructor stops it.
  if (c.stop_first) w.SetStop();
  auto start = Clock::now();
  EXPECT_EQ(w.WaitFinished(c.seconds), c.expected);
  EXPECT_GE(elapsed_ms(start), c.min_ms);
}

// A limit of 0 reports the state at once, 1 must last the full 1000 ms because nothing asks for a
// stop, and 10 and -1 return as soon as the thread has ended.
INSTANTIATE_TEST_SUITE_P(
    Cases, ThreadBaseWaitFinished,
    ::testing::Values(WaitFinishedCase{"ZeroDoesNotWait", 0, false, false, 0},
                      WaitFinishedCase{"LimitRunsOut", 1, false, false, 1000},
                      WaitFinishedCase{"LimitSeesTheEnd", 10, true, true, 0},
                      WaitFinishedCase{"NoLimitSeesTheEnd", -1, true, true, 0}),
    [](const ::testing::TestParamInfo<WaitFinishedCase>& info) { return info.param.name; });

// WaitStop is called here on the test's own thread; it needs no running thread.
class Idle : public ThreadBase {
 public:
  Idle() : ThreadBase("ThreadBase") {}
  void Run() override {}
};

TEST(ThreadBaseWaitStop, ReturnsOnSetStopFromAnotherThreadLongBeforeItsLimit) {
  Idle idle;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    idle.SetStop();
  });
  auto start = Clock::now();
  idle.WaitStop(30);
  long long waited = elapsed_ms(start);
  // The thread holds a reference to idle, so it must end before idle leaves the scope.
  stopper.join();
  EXPECT_TRUE(idle.IsStopRequested());
  // The stop comes after about 150 ms; 20 s leaves ample room for a slow machine and still lies
  // below the limit.
  EXPECT_LT(waited, 20000) << "returned because of the stop, not the 30 s limit";
}

TEST(ThreadBaseWaitStop, WithoutStopWaitsTheWholeSeconds) {
  Idle idle;
  auto start = Clock::now();
  idle.WaitStop(1);
  EXPECT_GE(elapsed_ms(start), 1000);
  // Running out of time must not look like a stop request to the caller.
  EXPECT_FALSE(idle.IsStopRequested());
}

// Stop and the destructor called on the thread itself must neither wait for their own
// thread (a deadlock, or std::terminate from joining oneself) nor touch a deleted object.
class StopsItself : public ThreadBase {
 public:
  StopsItself() : ThreadBase("ThreadBase") {}
  void Run() override { stop_result = Stop(); }
  // Starts at -1, so a 0 proves that Stop really returned on the thread.
  std::atomic<int> stop_result{-1};
};

TEST(ThreadBaseOwnThread, StopOnTheThreadItselfOnlyRequestsTheStop) {
  StopsItself t;
  ASSERT_TRUE(t.Start());
  EXPECT_TRUE(t.WaitFinished(30));
  EXPECT_EQ(t.stop_result.load(), 0);
  EXPECT_TRUE(t.IsStopRequested());
}

// Lives outside the object, because the test reads it after the object is gone.
std::atomic<bool> g_deleted{false};

class DeletesItself : public ThreadBase {
 public:
  DeletesItself() : ThreadBase("ThreadBase") {}
  ~DeletesItself() override { g_deleted = true; }
  void Run() override {}
  // Deleting here requires an object made with new that nobody else deletes, which is why the test
  // below has no delete of its own.
  void OnStop() override { delete this; }
};

TEST(ThreadBaseOwnThread, DeletingTheObjectFromItsThreadEndsCleanly) {
  auto* t = new DeletesItself;
  ASSERT_TRUE(t->Start());
  while (!g_deleted) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The routine must not touch the object after the delete; AddressSanitizer reports it
  // if it does. Give the detached thread time to finish before the process ends.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  SUCCEED();
}

}  // namespace
