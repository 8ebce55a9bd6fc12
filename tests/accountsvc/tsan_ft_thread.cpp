// The account-service thread running for real: producers on several threads fill the
// gateway's service queue while the thread drains it, receives replies and delivers them;
// and a stop while it waits to reconnect.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/text_helpers.h"
#include "gateway/account_service/ft_thread.h"
#include "gateway/service_queue.h"
#include "gateway/type_codes.h"
#include "tests/accountsvc/fake_transport.h"

namespace {

using corvane::test::FakeBroker;
using corvane::test::FakeTransport;
using corvane::test::PublishedMessage;

// Runs a real FTThread against an in-memory FakeBroker, so that queue, transport and reply
// callback are used from several threads at once. Requests go from queue_ through the thread to
// the broker's sent list, and broker replies come back through the callback into reply_rids_. Each
// test holds the FTThread in a local variable, so it is destroyed before the queue, broker and
// mutex it points to.
class RunningServiceThread : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/accountsvc_tsan_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = std::string(pattern) + "/";
    std::ofstream(dir_ + "config.ini") << "[MQ]\nHOST=broker.test\nUSER=u\nPASSWORD=p\n";
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::unique_ptr<FTThread> make_thread() {
    {
      // The inner block releases the lock before the transport is built on the same broker.
      std::lock_guard<std::mutex> lock(broker_.mutex);
      broker_.real_waits = true;
    }
    return std::make_unique<FTThread>(
        &queue_,
        [this](st_cpack* reply) {
          std::lock_guard<std::mutex> lock(replies_mutex_);
          const uint32_t rid = reply->rid;  // packed: copy first
          reply_rids_.push_back(rid);
        },
        std::make_unique<FakeTransport>(&broker_), dir_ + "config.ini");
  }
  size_t reply_count() {
    std::lock_guard<std::mutex> lock(replies_mutex_);
    return reply_rids_.size();
  }
  template <class Done>
  static bool wait_until(Done done) {
    // The condition is tested before the deadline, so one that already holds succeeds at once. It
    // runs without any lock held here and must take the locks it needs itself.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  std::string dir_;
  ServiceQueue queue_;
  FakeBroker broker_;
  std::mutex replies_mutex_;
  std::vector<uint32_t> reply_rids_;
};

TEST_F(RunningServiceThread, SendsEveryProducersRequestsInTheirOrderAndDeliversReplies) {
  constexpr int kProducers = 4;
  constexpr int kEach = 150;
  constexpr int kReplies = 100;
  std::unique_ptr<FTThread> thread = make_thread();
  ASSERT_TRUE(thread->Start());

  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    // A push that returns false is retried after a yield, so no request is dropped and the exact
    // total below can be reached.
    producers.emplace_back([this, p] {
      for (int i = 0; i < kEach; ++i) {
        st_cpack pack{};
        pack.rt = TID_SvcQryServer;
        // Ids of different producers cannot overlap while kEach stays at or below 1000: producer 2
        // uses 2000 to 2149.
        pack.rid = static_cast<uint32_t>(p * 1000 + i);
        copy_field(pack.body.sname, std::string("p").append(std::to_string(p)).c_str());
        while (!queue_.push(pack)) std::this_thread::yield();
      }
    });
  }
  std::thread replier([this] {
    for (int i = 0; i < kReplies; ++i)
      broker_.add_reply("R|1002|0|1|ok", std::to_string(i).c_str());
  });
  for (std::thread& producer : producers) producer.join();
  replier.join();

  ASSERT_TRUE(wait_until([&] { return broker_.sent().size() == kProducers * kEach; }));
  ASSERT_TRUE(wait_until([&] { return reply_count() == static_cast<size_t>(kReplies); }));
  thread->Stop();

  // A user seen for the first time starts at 0 through operator[].
  std::map<std::string, int> next_of;  // producer's user -> its next expected rid
  for (const PublishedMessage& message : broker_.sent()) {
    // The user is the text after the last bar; for "p2" the number parsed from its second
    // character on is 2.
    const std::string user = message.text.substr(message.text.rfind('|') + 1);
    const int p = std::atoi(user.c_str() + 1);
    // Only the order within one producer is checked, since the producers may interleave freely:
    // the first message of p2 must carry 2000, the next 2001.
    EXPECT_EQ(std::atoi(message.correlation_id.c_str()), p * 1000 + next_of[user]) << user;
    ++next_of[user];
  }
  // Indexing up to kReplies is in range because the wait above saw exactly that many replies.
  std::lock_guard<std::mutex> lock(replies_mutex_);
  for (int i = 0; i < kReplies; ++i)
    EXPECT_EQ(reply_rids_[static_cast<size_t>(i)], static_cast<uint32_t>(i));
}

TEST_F(RunningServiceThread, IdleThreadSleepsAndWakesForAQueuedRequestAndForStop) {
  std::unique_ptr<FTThread> thread = make_thread();
  ASSERT_TRUE(thread->Start());
  ASSERT_TRUE(wait_until([&] { return thread->connected(); }));
  // Counted only once connected, so the passes spent connecting do not use up the idle allowance.
  const uint64_t before = thread->passes();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // At most one pass per second while idle (a busy loop makes thousands).
  EXPECT_LE(thread->passes() - before, 6u);

  st_cpack pack{};
  pack.rt = TID_SvcQryServer;
  pack.rid = 41;
  copy_field(pack.body.sname, "idle");
  ASSERT_TRUE(queue_.push(pack));
  ASSERT_TRUE(wait_until([&] { return broker_.sent().size() == 1; }));
  EXPECT_EQ(broker_.sent()[0].correlation_id, "41");
  thread->Stop();
  EXPECT_TRUE(thread->IsFinished());
}

TEST_F(RunningServiceThread, StopEndsTheThreadWhileItWaitsToReconnect) {
  {
    // The lock must end with this block, because make_thread locks the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(broker_.mutex);
    broker_.open_succeeds = false;
  }
  std::unique_ptr<FTThread> thread = make_thread();
  ASSERT_TRUE(thread->Start());
  // Waiting for an open attempt makes sure Stop meets a thread that has already tried to connect,
  // not one that has yet to begin.
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard<std::mutex> lock(broker_.mutex);
    return broker_.opens >= 1;
  }));
  thread->Stop();
  EXPECT_TRUE(thread->IsFinished());
  EXPECT_FALSE(thread->connected());
}

}  // namespace
