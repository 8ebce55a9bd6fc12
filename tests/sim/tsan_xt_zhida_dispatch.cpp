// The stand-ins' dispatch thread under ThreadSanitizer: events delivered from several
// link-like threads while requests and posted events run. Jobs touch plain (unguarded)
// state, so two jobs at once show as a race, and each checks that it runs alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "sim/bridge/dispatch_thread.h"

namespace {

TEST(DispatchThreadThreads, JobsRunOneAtATimeWhicheverThreadRunsThem) {
  simbridge::DispatchThread d;
  d.Start();
  std::atomic<bool> active{false};
  std::atomic<int> overlaps{0};
  std::atomic<int> done{0};
  long plain = 0;  // written by every job without a lock
  auto job = [&] {
    if (active.exchange(true)) overlaps.fetch_add(1);
    ++plain;
    active.store(false);
    done.fetch_add(1);
  };
  constexpr int kThreads = 3, kJobs = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kJobs; ++i) {
        if (t == 0 && i % 3 == 0) {
          d.PostRequest(job);
        } else if (t == 0) {
          d.PostEvent(job);
        } else {
          d.DeliverEvent(job);
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (done.load() < kThreads * kJobs && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  d.Stop();
  EXPECT_EQ(done.load(), kThreads * kJobs);
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(plain, kThreads * kJobs);
}

}  // namespace
