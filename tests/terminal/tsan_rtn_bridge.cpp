// The bridge while four library threads deliver: listeners are created, drained and
// destroyed on the test's thread meanwhile. No data race, records of a listener come out
// in delivery order, and nothing is posted for a listener once its destructor returned.
// Posting goes through the listener's seam into a plain mutex-guarded table
// (ThreadSanitizer cannot see Qt's futex-based locks).
#include <gtest/gtest.h>

#include <QObject>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "terminal/rtn_data_command.h"
#include "tests/terminal/support/terminal_test_support.h"

namespace {

struct Posts {
  std::mutex lock;
  std::map<const QObject*, int> count;

  void Post(QObject* owner, uint32_t, uint32_t) {
    std::lock_guard<std::mutex> guard(lock);
    ++count[owner];
  }
  int Of(const QObject* owner) {
    std::lock_guard<std::mutex> guard(lock);
    return count[owner];
  }
};

TEST(BridgeConcurrencyTest, ListenersComeAndGoWhileFourThreadsDeliver) {
  constexpr int kThreads = 4;
  constexpr int kListeners = 100;
  TFutRspManager bridge;
  Posts posts;
  const auto poster = [&posts](QObject* owner, uint32_t rt, uint32_t rid) {
    posts.Post(owner, rt, rid);
  };
  // A listener that stays for the whole run, filtered to one thread's records.
  QObject steady_owner;
  TRtnDataCommand steady(&steady_owner, {TID_OnRtnOrder}, &bridge, poster);

  std::atomic<bool> stop{false};
  std::atomic<int> delivered{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      st_cpack record = terminal_test::make_record(t == 0 ? TID_OnRtnOrder : TID_OnRtnTrade);
      for (uint32_t n = 1; !stop.load(std::memory_order_relaxed); ++n) {
        record.rid = n;
        bridge.Deliver(&record);
        delivered.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }

  std::unique_ptr<QObject[]> owners(new QObject[kListeners]);
  uint32_t last_steady_rid = 0;
  int taken = 0;
  for (int i = 0; i < kListeners; ++i) {
    QObject& owner = owners[i];
    auto listener =
        std::make_unique<TRtnDataCommand>(&owner, std::vector<uint32_t>{}, &bridge, poster);
    const int start = delivered.load();
    while (delivered.load() < start + 4) std::this_thread::yield();
    st_cpack record;
    while (listener->Take(&record)) ++taken;
    while (steady.Take(&record)) {
      EXPECT_EQ(record.rt, TID_OnRtnOrder);
      EXPECT_GT(uint32_t{record.rid}, last_steady_rid);  // delivery order kept
      last_steady_rid = record.rid;
    }
    listener.reset();
    const int posted = posts.Of(&owner);
    const int later = delivered.load();
    while (delivered.load() < later + 4) std::this_thread::yield();
    EXPECT_EQ(posts.Of(&owner), posted) << "posted after removal";
  }
  stop = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_GT(taken, 0);
  EXPECT_EQ(bridge.listener_count(), 1u);
}

}  // namespace
