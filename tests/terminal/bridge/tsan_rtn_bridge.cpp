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

#include "terminal/bridge/rtn_data_command.h"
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
  constexpr uint32_t kRecordsPerThread = 5000;
  TFutRspManager bridge;
  Posts posts;
  const auto poster = [&posts](QObject* owner, uint32_t rt, uint32_t rid) {
    posts.Post(owner, rt, rid);
  };
  // A listener that stays for the whole run, filtered to one thread's records.
  QObject steady_owner;
  TRtnDataCommand steady(&steady_owner, {TID_OnRtnOrder}, &bridge, poster);

  // Listeners come and go on this thread until every delivering thread is done.
  std::vector<std::unique_ptr<QObject>> owners;
  auto listener = [&] {
    owners.push_back(std::make_unique<QObject>());
    return std::make_unique<TRtnDataCommand>(owners.back().get(), std::vector<uint32_t>{}, &bridge,
                                             poster);
  }();

  std::atomic<bool> go{false};
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      st_cpack record = terminal_test::make_record(t == 0 ? TID_OnRtnOrder : TID_OnRtnTrade);
      for (uint32_t n = 1; n <= kRecordsPerThread; ++n) {
        record.rid = n;
        bridge.Deliver(&record);
      }
      finished.fetch_add(1);
    });
  }
  go = true;
  while (listener->Pending() == 0) std::this_thread::yield();  // the first one takes some

  std::vector<std::pair<const QObject*, int>> posted_at_removal;
  uint32_t last_steady_rid = 0;
  int taken = 0;
  while (true) {
    st_cpack record;
    while (listener->Take(&record)) ++taken;
    while (steady.Take(&record)) {
      EXPECT_EQ(record.rt, TID_OnRtnOrder);
      EXPECT_GT(uint32_t{record.rid}, last_steady_rid);  // delivery order kept
      last_steady_rid = record.rid;
    }
    const QObject* owner = listener->Owner();
    listener.reset();
    posted_at_removal.emplace_back(owner, posts.Of(owner));
    if (finished.load() == kThreads) break;
    owners.push_back(std::make_unique<QObject>());
    listener = std::make_unique<TRtnDataCommand>(owners.back().get(), std::vector<uint32_t>{},
                                                 &bridge, poster);
  }
  for (std::thread& thread : threads) thread.join();
  st_cpack record;
  while (steady.Take(&record)) last_steady_rid = record.rid;

  EXPECT_GT(taken, 0);
  EXPECT_EQ(last_steady_rid, kRecordsPerThread);
  EXPECT_EQ(posts.Of(&steady_owner), static_cast<int>(kRecordsPerThread));
  for (const auto& [owner, count] : posted_at_removal)
    EXPECT_EQ(posts.Of(owner), count) << "posted after removal";
  EXPECT_EQ(bridge.listener_count(), 1u);
}

}  // namespace
