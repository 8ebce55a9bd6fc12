// simbridge::DispatchThread's delivered events: run at once on the delivering thread when
// nothing else runs, else queued behind what runs, in order, never two jobs at once.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/bridge/dispatch_thread.h"

namespace {

// What the jobs did, in order, and on which thread.
class Log {
 public:
  void Add(const std::string& what) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      entries_.push_back(what);
      threads_.push_back(std::this_thread::get_id());
    }
    cv_.notify_all();
  }
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return entries_.size() >= count; });
  }
  std::vector<std::string> entries() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }
  std::thread::id thread(size_t i) {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_.at(i);
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> entries_;
  std::vector<std::thread::id> threads_;
};

TEST(DispatchThread, DeliveredEventRunsOnTheDeliveringThreadWhenIdle) {
  simbridge::DispatchThread d;
  d.Start();
  bool in_job = false, on_thread = true;
  Log log;
  d.DeliverEvent([&] {
    in_job = d.InJob();
    on_thread = d.OnThread();
    log.Add("event");
  });
  ASSERT_EQ(log.entries().size(), 1u);  // ran before DeliverEvent returned
  EXPECT_EQ(log.thread(0), std::this_thread::get_id());
  EXPECT_TRUE(in_job);
  EXPECT_FALSE(on_thread);
  EXPECT_FALSE(d.InJob());  // over once the event is done
}

TEST(DispatchThread, DeliveredEventsQueueBehindARunningJobInOrder) {
  simbridge::DispatchThread d;
  d.Start();
  Log log;
  std::promise<void> started, release;
  std::shared_future<void> released = release.get_future().share();
  d.PostRequest([&, released] {
    started.set_value();
    released.wait();
    log.Add("request");
  });
  started.get_future().wait();
  // A request runs: events wait for it, and run on the dispatch thread in order.
  d.DeliverEvent([&] { log.Add("first"); });
  d.DeliverEvent([&] { log.Add("second"); });
  EXPECT_TRUE(log.entries().empty());
  // A request posted now runs after the events.
  d.PostRequest([&] { log.Add("later request"); });
  release.set_value();
  ASSERT_TRUE(log.WaitFor(4));
  EXPECT_EQ(log.entries(),
            (std::vector<std::string>{"request", "first", "second", "later request"}));
  EXPECT_NE(log.thread(1), std::this_thread::get_id());
}

TEST(DispatchThread, NothingRunsOnceStopped) {
  simbridge::DispatchThread d;
  d.Start();
  d.Stop();
  Log log;
  d.DeliverEvent([&] { log.Add("delivered"); });
  d.PostEvent([&] { log.Add("posted"); });
  EXPECT_TRUE(log.entries().empty());
}

}  // namespace
