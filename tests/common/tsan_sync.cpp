// Concurrent use of the event and the semaphore (run under ThreadSanitizer in CI).
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>
#include <vector>

#include "common/sync.h"

namespace {

// The adapters' pattern: producers push under the mutex and Signal; one consumer checks
// the queue under the mutex and waits. No item may be stranded by a lost wake-up.
TEST(MutexEventConcurrency, ConsumerSeesEveryItemOfSeveralProducers) {
  constexpr int kProducers = 4;
  constexpr int kItems = 2000;
  CMutexEvent ev;
  std::deque<int> queue;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&] {
      for (int i = 0; i < kItems; ++i) {
        {
          CPMUTEX guard(&ev);
          queue.push_back(i);
        }
        ev.Signal();
      }
    });
  }
  long long taken = 0;
  ev.Lock();
  while (taken < kProducers * kItems) {
    // Wait without time limit: a lost signal would hang the test (and fail by time-out).
    while (queue.empty()) ev.Wait();
    taken += static_cast<long long>(queue.size());
    queue.clear();
  }
  ev.Unlock();
  for (auto& t : producers) t.join();
  EXPECT_EQ(taken, kProducers * kItems);
}

TEST(SemaphoreConcurrency, EveryPostIsTakenExactlyOnce) {
  constexpr int kThreads = 4;
  constexpr int kPosts = 3000;
  SyncSemaphore sem(nullptr, 0, 50);
  std::atomic<int> taken{0};
  std::atomic<int> posted{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kPosts; ++i) {
        while (sem.Post() == 1) std::this_thread::yield();  // full: try again
        ++posted;
      }
    });
    threads.emplace_back([&] {
      for (int i = 0; i < kPosts; ++i) {
        int r;
        while ((r = sem.TimedWait(500)) == 1) {
        }
        ASSERT_EQ(r, 0);
        ++taken;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(posted.load(), kThreads * kPosts);
  EXPECT_EQ(taken.load(), kThreads * kPosts);
  EXPECT_EQ(sem.TryWait(), 2);
}

struct WaitKind {
  const char* name;
  int (*wait)(SyncSemaphore&);
};

class SemaphoreCloseWakes : public ::testing::TestWithParam<WaitKind> {};

TEST_P(SemaphoreCloseWakes, WaiterReturnsThree) {
  SyncSemaphore sem(nullptr, 0, 10);
  std::atomic<bool> entered{false};
  std::atomic<int> result{-1};
  std::thread waiter([&] {
    entered = true;
    result = GetParam().wait(sem);
  });
  while (!entered) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let it block
  sem.Close();
  waiter.join();  // hangs (test time-out) when Close does not wake it
  EXPECT_EQ(result.load(), 3);
}

INSTANTIATE_TEST_SUITE_P(
    BothWaits, SemaphoreCloseWakes,
    ::testing::Values(WaitKind{"Wait", [](SyncSemaphore& s) { return s.Wait(); }},
                      WaitKind{"TimedWait", [](SyncSemaphore& s) { return s.TimedWait(60000); }}),
    [](const ::testing::TestParamInfo<WaitKind>& info) { return info.param.name; });

}  // namespace
