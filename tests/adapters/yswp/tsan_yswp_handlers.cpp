// Concurrency of the Esunny adapter: stop_mdapi while the quote API's thread delivers, and
// a reporter's retry thread, connects and callbacks racing until the reporter ends.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/adapters/yswp/yswp_test_support.h"

namespace {

using namespace yswp_test;

using YswpConcurrency = YswpReporterTest;

TEST_F(YswpConcurrency, StopMdapiWhileQuotesAreDelivered) {
  g_quotes->deliver_quotes = true;
  ASSERT_TRUE(skeleton::start_mdapi());
  st_cpack connect = request(TID_MdConnect, "8001", 1);
  copy_field(connect.body.vsvarstr0, "127.0.0.1:7001");
  ASSERT_TRUE(skeleton::md_queue().Push(connect));
  ASSERT_TRUE(skeleton::run_one_md_request());
  ASSERT_TRUE(adapter_test::wait_until(
      [] { return ResponseLog::instance().OfType(TID_OnRtnDepthMarketData).size() > 20; }));
  ASSERT_TRUE(skeleton::stop_mdapi());  // the API object is freed with the handler
  EXPECT_EQ(g_quotes->alive, 0);
  const size_t after = ResponseLog::instance().OfType(TID_OnRtnDepthMarketData).size();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ResponseLog::instance().OfType(TID_OnRtnDepthMarketData).size(), after);
}

TEST_F(YswpConcurrency, RetriesConnectsAndCallbacksUntilTheReporterEnds) {
  setenv("CORVANE_TIME_DIVISOR", "1000", 1);  // retries every 5 ms
  auto* reporter = new CYSReporter(YswpFunctions{fake_create}, "8001");
  connect(*reporter);
  std::atomic<bool> stop{false};
  // ReporterThread: the connects the retry thread queues.
  std::thread worker([&] {
    while (!stop) {
      st_cpack pack;
      if (skeleton::order_queue().Pop(&pack)) reporter->DoRequest(&pack);
    }
  });
  // The API's thread: losses and reconnections.
  std::thread api([&] {
    for (int i = 0; i < 200; ++i) {
      reporter->OnDisconnect(i);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      if (i % 3 == 0) reporter->OnConnect();
    }
  });
  api.join();
  stop = true;
  worker.join();
  delete reporter;  // ends the retry thread and releases the object
  EXPECT_EQ(g_fake->alive, 0);
  EXPECT_EQ(g_fake->most_alive, 1);
}

}  // namespace
