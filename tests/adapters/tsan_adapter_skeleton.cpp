// Concurrency of the skeleton: stop_mdapi against MDThread, the periodic scans against
// new reporters, deliveries against registrations and waiters, and many producers.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "adapters/skeleton/adapter_skeleton.h"
#include "adapters/skeleton/response_builder.h"
#include "tests/adapters/adapter_test_support.h"
#include "tests/support/program_folder.h"

using namespace adapter_test;

namespace {

// A market-data handler whose DoRequest blocks until the test lets it go.
struct BlockingMdHandler : MdHandlerBase {
  static std::mutex mutex;
  static std::condition_variable cv;
  static bool inside;
  static bool release;
  static std::atomic<bool> destroyed;

  ~BlockingMdHandler() override { destroyed = true; }
  int DoRequest(st_cpack*) override {
    std::unique_lock<std::mutex> lock(mutex);
    inside = true;
    cv.notify_all();
    cv.wait(lock, [] { return release; });
    // Still alive while running.
    EXPECT_FALSE(destroyed.load());
    return 0;
  }
};
std::mutex BlockingMdHandler::mutex;
std::condition_variable BlockingMdHandler::cv;
bool BlockingMdHandler::inside = false;
bool BlockingMdHandler::release = false;
std::atomic<bool> BlockingMdHandler::destroyed{false};

class SkeletonConcurrencyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Scans every 10/11 ms, pacing 1 ms: the scans run all the time.
    setenv("CORVANE_TIME_DIVISOR", "1000", 1);
    traits_.identity = "CTP|CTP";
    traits_.log_word = "TST";
    traits_.create_reporter = create_fake_reporter;
    traits_.create_md_handler = [] { return static_cast<MdHandlerBase*>(new BlockingMdHandler); };
    skeleton::install_traits(&traits_);
    folder_.enter();
  }
  void TearDown() override { skeleton::stop_tradeapi(); }

  AdapterTraits traits_;
  corvane::test::ProgramFolder folder_;
};

TEST_F(SkeletonConcurrencyTest, StopMdapiWaitsUntilTheHandlerIsIdle) {
  skeleton::start_mdapi();
  skeleton::start_tradeapi();
  st_cpack pack = make_request(TID_SubscribeMarketData, "8001", 1);
  ASSERT_EQ(skeleton::Fut_Request(&pack), 0);
  {
    std::unique_lock<std::mutex> lock(BlockingMdHandler::mutex);
    ASSERT_TRUE(BlockingMdHandler::cv.wait_for(lock, std::chrono::seconds(10),
                                               [] { return BlockingMdHandler::inside; }));
  }
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    skeleton::stop_mdapi();
    stopped = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(stopped.load());
  EXPECT_FALSE(BlockingMdHandler::destroyed.load());
  {
    std::lock_guard<std::mutex> lock(BlockingMdHandler::mutex);
    BlockingMdHandler::release = true;
  }
  BlockingMdHandler::cv.notify_all();
  stopper.join();
  EXPECT_TRUE(stopped.load());
  EXPECT_TRUE(BlockingMdHandler::destroyed.load());
}

TEST_F(SkeletonConcurrencyTest, PeriodicScansRunWhileReportersAreCreated) {
  skeleton::start_tradeapi();
  std::vector<std::thread> creators;
  for (int t = 0; t < 4; ++t) {
    creators.emplace_back([t] {
      for (int i = 0; i < 50; ++i) {
        std::string account = std::to_string(9000 + t * 100 + i);
        ReporterBase* reporter = skeleton::GetTraderSpi(account.c_str());
        reporter->SetLoggedIn(true);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  }
  for (auto& c : creators) c.join();
  // The scans ran (their records are queued or already executed)...
  EXPECT_TRUE(wait_until([] {
    if (skeleton::query_queue().Size() > 0) return true;
    FakeReporter* r = fake_reporter("9000");
    return r && !r->Calls().empty();
  }));
  // ...and, with the workers stopped, one scan reaches every reporter created meanwhile.
  // How fast the paced queue drains is not this test's business: it is emptied first.
  skeleton::stop_threads();
  skeleton::query_queue().Clear();
  ScanSpec account_scan;
  account_scan.rt = TID_ReqQryTradingAccount;
  EXPECT_EQ(skeleton::submit_periodic_queries(account_scan), 200);
  std::set<std::string> accounts;
  for (const st_cpack& pack : skeleton::query_queue().Snapshot())
    accounts.insert(std::string(pack.account, strnlen(pack.account, sizeof pack.account)));
  EXPECT_EQ(accounts.size(), 200u);
  EXPECT_EQ(accounts.count("9349"), 1u);
}

TEST_F(SkeletonConcurrencyTest, DeliveriesRegistrationsAndWaitersRunTogether) {
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (uint32_t i = 1; i <= 300; ++i)
        post_response(TID_OnRtnOrder, true, 0, &i, sizeof i, nullptr, t == 0 ? "8001" : nullptr);
    });
  }
  threads.emplace_back([] {
    skeleton::RegOnResponse(ResponseLog::callback_a);
    skeleton::RegOnResponse(ResponseLog::callback_b);
  });
  threads.emplace_back([&] {
    // Waiters come and go while deliveries run; the echo answers each at once.
    for (int i = 0; i < 100; ++i) {
      QureyObject waiter;
      st_cpack request = make_request(TID_WriteLog, "8001");
      st_cpack answer;
      EXPECT_TRUE(waiter.Request(request, &answer));
    }
    done = true;
  });
  for (auto& t : threads) t.join();
  EXPECT_TRUE(done.load());
  // Both registrations hold: a record delivered now reaches each callback once.
  post_response(TID_OnRtnTrade, true, 0, nullptr, 0, nullptr, "8001");
  for (char receiver : {'a', 'b'}) {
    int trades = 0;
    for (const Delivered& d : ResponseLog::instance().Of(receiver))
      if (+d.pack.rt == TID_OnRtnTrade) ++trades;
    EXPECT_EQ(trades, 1) << receiver;
  }
}

TEST_F(SkeletonConcurrencyTest, ManyProducersLoseNoOrder) {
  skeleton::start_tradeapi();
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([t] {
      for (int i = 0; i < kPerThread; ++i) {
        st_cpack pack = make_request(TID_ReqOrderInsert, t % 2 ? "8001" : "8002");
        ASSERT_EQ(skeleton::Fut_Request(&pack), 0);
      }
    });
  }
  for (auto& p : producers) p.join();
  ASSERT_TRUE(wait_until([] {
    FakeReporter* a = fake_reporter("8001");
    FakeReporter* b = fake_reporter("8002");
    return a && b && a->Calls().size() + b->Calls().size() == kThreads * kPerThread;
  }));
  // Every request id was unique.
  std::set<uint32_t> rids;
  for (const char* account : {"8001", "8002"})
    for (const Call& c : fake_reporter(account)->Calls()) rids.insert(c.rid);
  EXPECT_EQ(rids.size(), static_cast<size_t>(kThreads * kPerThread));
}

}  // namespace
