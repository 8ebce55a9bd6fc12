// Single-thread behaviour of the locks, the event and the semaphore, plus the cases
// that need exactly one helper thread (a lock held elsewhere). The heavier concurrent
// cases live in tsan_sync.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "common/sync.h"

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds, rounded down, on a clock that changes to the system time do not move.
long long elapsed_ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// TryLock on another thread, as the other threads of the process see the lock.
template <class Lock>
int try_lock_elsewhere(Lock& lock) {
  // The probe needs its own thread: these mutexes are re-entrant, so TryLock on the holder's
  // thread would succeed. get() waits for the helper, so a lock it took is free again before the
  // caller goes on.
  return std::async(std::launch::async,
                    [&lock] {
                      int result = lock.TryLock();
                      if (result == 1) lock.Unlock();
                      return result;
                    })
      .get();
}

// ---------------------------------------------------------------------------------------
// Mutexes: CMUTEX and MutexHandle share one contract.

template <class T>
class MutexContract : public ::testing::Test {};
using MutexTypes = ::testing::Types<CMUTEX, MutexHandle, CMutexEvent>;
// CMutexEvent runs the same cases, so its mutex side must keep the same codes: Lock gives 0,
// TryLock gives 1 when it took the lock and 0 when another thread has it.
TYPED_TEST_SUITE(MutexContract, MutexTypes);

TYPED_TEST(MutexContract, TryLockFromAnotherThreadFailsWhileHeld) {
  TypeParam m;
  EXPECT_EQ(m.Lock(), 0);
  EXPECT_EQ(try_lock_elsewhere(m), 0);
  m.Unlock();
  EXPECT_EQ(try_lock_elsewhere(m), 1);
}

// Holds are counted, and a successful TryLock counts like a Lock. Three takes need three unlocks;
// after two, the other thread is still refused.
TYPED_TEST(MutexContract, HolderTakesItAgain) {
  TypeParam m;
  EXPECT_EQ(m.Lock(), 0);
  EXPECT_EQ(m.Lock(), 0);
  EXPECT_EQ(m.TryLock(), 1);
  m.Unlock();
  m.Unlock();
  EXPECT_EQ(try_lock_elsewhere(m), 0) << "still held once";
  m.Unlock();
  EXPECT_EQ(try_lock_elsewhere(m), 1);
}

// ---------------------------------------------------------------------------------------
// Scoped guards release on every exit path.

TEST(ScopedGuards, CpmutexReleasesWhenAnExceptionLeavesTheScope) {
  CMUTEX m;
  // The guard's destructor runs while the exception unwinds the block, before EXPECT_THROW catches
  // it, so the probe afterwards sees the final state.
  EXPECT_THROW(
      {
        CPMUTEX guard(&m);
        EXPECT_EQ(try_lock_elsewhere(m), 0);
        throw std::runtime_error("leave");
      },
      std::runtime_error);
  EXPECT_EQ(try_lock_elsewhere(m), 1);
}

TEST(ScopedGuards, CritSecGuardReleasesWhenAnExceptionLeavesTheScope) {
  CCritSec cs;
  // The temporary future waits for its helper when it is destroyed at the end of the return
  // expression, so the helper cannot outlive cs.
  auto held_elsewhere = [&cs] {
    return std::async(std::launch::async, [&cs] {
             // CCritSec has no TryLock: a helper that can enter proves it is free.
             cs.Enter();
             cs.Leave();
             return true;
           }).wait_for(std::chrono::milliseconds(200)) != std::future_status::ready;
  };
  try {
    // Both guards sit on the same section, so both destructors must run before another thread can
    // enter.
    CPCritSec outer(&cs);
    CPCritSec inner(&cs);  // re-entrant
    throw std::runtime_error("leave");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(held_elsewhere());
}

// ---------------------------------------------------------------------------------------
// CMutexEvent

TEST(MutexEvent, SignalWithoutWaiterIsKeptForTheNextWait) {
  CMutexEvent ev;
  ev.Signal();
  ev.Lock();
  ev.Wait();  // returns at once: the kept signal; hangs (test time-out) if it was lost
  EXPECT_EQ(try_lock_elsewhere(ev), 0) << "Wait returns with the mutex held";
  ev.Unlock();
}

TEST(MutexEvent, TimedWaitWithoutSignalTimesOutHoldingTheMutex) {
  CMutexEvent ev;
  ev.Lock();
  auto start = Clock::now();
  ev.TimedWait(100);
  // The bound is 5 ms below the 100 asked for, as elapsed_ms rounds down.
  EXPECT_GE(elapsed_ms(start), 95);
  EXPECT_EQ(try_lock_elsewhere(ev), 0);
  ev.Unlock();
}

TEST(MutexEvent, EventResetsItselfAndSignalsDoNotAddUp) {
  CMutexEvent ev;
  ev.Signal();
  ev.Signal();
  ev.Lock();
  ev.TimedWait(5000);  // takes the one kept signal
  // The clock starts after the first wait has used up the signal, so the measured time belongs to
  // the second wait alone.
  auto start = Clock::now();
  ev.TimedWait(60);  // nothing left: waits the time out
  EXPECT_GE(elapsed_ms(start), 55);
  ev.Unlock();
}

// The main thread holds the mutex while it starts the helper, so the helper can set the flag only
// during TimedWait. The plain bool is enough: both threads touch it under the mutex, and the last
// read follows join. The loop rechecks the flag because TimedWait also returns when its time runs
// out.
TEST(MutexEvent, WaitLetsOtherThreadsTakeTheMutex) {
  CMutexEvent ev;
  bool changed = false;
  ev.Lock();
  std::thread other([&] {
    CPMUTEX guard(&ev);  // blocks unless Wait released the mutex
    changed = true;
    ev.Signal();
  });
  while (!changed) ev.TimedWait(1000);
  ev.Unlock();
  other.join();
  EXPECT_TRUE(changed);
}

// ---------------------------------------------------------------------------------------
// SyncSemaphore

struct MaxCountCase {
  int requested;
  int expected;
};

class SemaphoreMaxCount : public ::testing::TestWithParam<MaxCountCase> {};

TEST_P(SemaphoreMaxCount, OutOfRangeMaxBecomesTheLimit) {
  SyncSemaphore sem(nullptr, 0, GetParam().requested);
  EXPECT_EQ(sem.MaxCount(), GetParam().expected);
  EXPECT_TRUE(sem.IsValid());
}

// Zero, negative values and values above 32767 turn into 32767; 1 and 32767 are the ends of the
// range that is kept as given.
INSTANTIATE_TEST_SUITE_P(Clamp, SemaphoreMaxCount,
                         ::testing::Values(MaxCountCase{0, 32767}, MaxCountCase{-5, 32767},
                                           MaxCountCase{40000, 32767}, MaxCountCase{10, 10},
                                           MaxCountCase{1, 1}, MaxCountCase{32767, 32767}));

// Post gives 0 when it added a count and 1 when the semaphore is full. TryWait gives 0 when it
// took a count and 2 when none is left, so the refused third Post must not show up as a third
// success.
TEST(Semaphore, PostCountsUpToTheMaximumAndReportsTheRest) {
  SyncSemaphore sem("ksb2c", 0, 2);
  EXPECT_EQ(sem.Name(), "ksb2c");
  EXPECT_EQ(sem.Post(), 0);
  EXPECT_EQ(sem.Post(), 0);
  EXPECT_EQ(sem.Post(), 1) << "at its maximum";
  EXPECT_TRUE(sem.IsValid()) << "a post past the maximum keeps the handle";
  EXPECT_EQ(sem.TryWait(), 0);
  EXPECT_EQ(sem.TryWait(), 0);
  EXPECT_EQ(sem.TryWait(), 2) << "exactly two counts were kept";
}

TEST(Semaphore, InitialCountIsAvailable) {
  SyncSemaphore sem(nullptr, 3, 5);
  EXPECT_EQ(sem.TimedWait(0), 0);
  // Two counts remain here, so this wait without a limit cannot block. The three kinds of wait
  // draw on the same count, and the fourth attempt finds nothing.
  EXPECT_EQ(sem.Wait(), 0);
  EXPECT_EQ(sem.TryWait(), 0);
  EXPECT_EQ(sem.TryWait(), 2);
}

// Construction does not throw when 6 exceeds the maximum of 5. The object exists without a handle,
// and the operations report that: Post with 2, TryWait with 3.
TEST(Semaphore, InitialCountAboveMaximumLeavesNoHandle) {
  SyncSemaphore sem(nullptr, 6, 5);
  EXPECT_FALSE(sem.IsValid());
  EXPECT_EQ(sem.Post(), 2);
  EXPECT_EQ(sem.TryWait(), 3);
}

TEST(Semaphore, DrainLeavesNothing) {
  SyncSemaphore sem(nullptr, 5, 10);
  sem.Drain();
  EXPECT_EQ(sem.TryWait(), 2);
  // Drain takes the counts but keeps the handle, unlike Close.
  EXPECT_TRUE(sem.IsValid());
}

TEST(Semaphore, EmptyWaitsReportNothingAvailable) {
  SyncSemaphore sem(nullptr, 0, 10);
  EXPECT_EQ(sem.TryWait(), 2);
  // The same empty state has two codes: TryWait says 2, while TimedWait says 1 for time run out,
  // even with a limit of 0.
  EXPECT_EQ(sem.TimedWait(0), 1);
  auto start = Clock::now();
  EXPECT_EQ(sem.TimedWait(50), 1);
  EXPECT_GE(elapsed_ms(start), 45);
  EXPECT_EQ(sem.TimedWait(-1), 3) << "a negative time is refused at once";
}

// Every operation after Close reports the missing handle.
struct ClosedCase {
  // Also used as the suffix of the generated test name, so it must be unique and hold only letters
  // and digits.
  const char* operation;
  int (*call)(SyncSemaphore&);
  int expected;
};

class ClosedSemaphore : public ::testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedSemaphore, ReportsNoHandle) {
  // Two counts are available before Close, so an operation that still reached the semaphore would
  // give 0 instead of the expected code.
  SyncSemaphore sem(nullptr, 2, 10);
  sem.Close();
  EXPECT_FALSE(sem.IsValid());
  EXPECT_EQ(GetParam().call(sem), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    AllOperations, ClosedSemaphore,
    ::testing::Values(ClosedCase{"Post", [](SyncSemaphore& s) { return s.Post(); }, 2},
                      ClosedCase{"TryWait", [](SyncSemaphore& s) { return s.TryWait(); }, 3},
                      ClosedCase{"TimedWait", [](SyncSemaphore& s) { return s.TimedWait(10); }, 3},
                      ClosedCase{"Wait", [](SyncSemaphore& s) { return s.Wait(); }, 3}),
    [](const ::testing::TestParamInfo<ClosedCase>& info) { return info.param.operation; });

}  // namespace
