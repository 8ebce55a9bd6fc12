// PackQueue: order, the bound, taking the first ready record and putting one back.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "adapters/skeleton/pack_queue.h"
#include "tests/adapters/adapter_test_support.h"

using adapter_test::make_request;

namespace {

std::vector<uint32_t> rids_of(const PackQueue& queue) {
  std::vector<uint32_t> rids;
  for (const st_cpack& p : queue.Snapshot()) rids.push_back(+p.rid);
  return rids;
}

TEST(PackQueueTest, KeepsOrderAcrossGrowthAndWrapping) {
  PackQueue queue;
  st_cpack out;
  uint32_t next_in = 1, next_out = 1;
  // Interleave pushes and pops so the ring wraps while it grows.
  for (int round = 0; round < 40; ++round) {
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(queue.Push(make_request(600017, "8001", next_in++)));
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE(queue.Pop(&out));
      EXPECT_EQ(+out.rid, next_out++);
    }
  }
  while (queue.Pop(&out)) EXPECT_EQ(+out.rid, next_out++);
  EXPECT_EQ(next_out, next_in);
}

TEST(PackQueueTest, RefusesTheRecordAfterTheBound) {
  PackQueue queue;
  for (size_t i = 0; i < PackQueue::kMaxRecords - 1; ++i)
    ASSERT_TRUE(queue.Push(make_request(600017, "8001", 1)));
  EXPECT_TRUE(queue.Push(make_request(600017, "8001", 2)));  // the 6000th
  EXPECT_FALSE(queue.Push(make_request(600017, "8001", 3)));
  EXPECT_FALSE(queue.PushFront(make_request(600017, "8001", 4)));
  EXPECT_EQ(queue.Size(), PackQueue::kMaxRecords);
}

TEST(PackQueueTest, PopFirstTakesTheFirstReadyAndKeepsTheRestInOrder) {
  PackQueue queue;
  const char* accounts[] = {"A", "B", "A", "C", "B"};
  for (uint32_t i = 0; i < 5; ++i) queue.Push(make_request(600017, accounts[i], i + 1));
  st_cpack out;
  auto account_is = [](const char* a) {
    return [a](const st_cpack& p) { return std::string(p.account) == a; };
  };
  ASSERT_TRUE(queue.PopFirst(account_is("B"), &out));
  EXPECT_EQ(+out.rid, 2u);
  EXPECT_EQ(rids_of(queue), (std::vector<uint32_t>{1, 3, 4, 5}));
  ASSERT_TRUE(queue.PopFirst(account_is("C"), &out));
  EXPECT_EQ(+out.rid, 4u);
  EXPECT_FALSE(queue.PopFirst(account_is("D"), &out));
  EXPECT_EQ(rids_of(queue), (std::vector<uint32_t>{1, 3, 5}));

  // A record taken and not executed goes back to the front.
  ASSERT_TRUE(queue.PushFront(out));
  EXPECT_EQ(rids_of(queue), (std::vector<uint32_t>{4, 1, 3, 5}));
}

// A worker waits on its queue's event without a time limit here: every way a record
// enters the queue must end the wait, or the case never ends.
TEST(PackQueueTest, EveryRecordThatEntersWakesTheQueuesWaiter) {
  struct Case {
    const char* name;
    bool (*enter)(PackQueue&, const st_cpack&);
  } cases[] = {
      {"Push", [](PackQueue& q, const st_cpack& p) { return q.Push(p); }},
      {"PushFront", [](PackQueue& q, const st_cpack& p) { return q.PushFront(p); }},
  };
  for (const Case& c : cases) {
    CMutexEvent event;
    PackQueue queue(&event);
    st_cpack taken{};
    std::thread worker([&] {
      event.Lock();
      while (!queue.Pop(&taken)) event.Wait();
      event.Unlock();
    });
    ASSERT_TRUE(c.enter(queue, make_request(600009, "8001", 7))) << c.name;
    worker.join();
    EXPECT_EQ(+taken.rid, 7u) << c.name;
  }
}

// A queue pointed at another event (one worker taking two queues) wakes that one.
TEST(PackQueueTest, ARecordWakesTheEventTheQueueWasPointedAt) {
  CMutexEvent own;
  CMutexEvent shared;
  PackQueue queue(&own);
  queue.SetPushEvent(&shared);
  st_cpack taken{};
  std::thread worker([&] {
    shared.Lock();
    while (!queue.Pop(&taken)) shared.Wait();
    shared.Unlock();
  });
  ASSERT_TRUE(queue.Push(make_request(600017, "8001", 9)));
  worker.join();
  EXPECT_EQ(+taken.rid, 9u);
}

}  // namespace
