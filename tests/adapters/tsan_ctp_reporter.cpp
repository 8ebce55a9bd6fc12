// Concurrency of the CTP reporter: queries on QueryThread while ReporterThread connects
// again (the old API object is released), and callbacks while requests run.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/adapters/ctp_test_support.h"

using namespace adapter_test;

namespace {

TEST_F(CtpReporterTest, ReconnectNeverReleasesAnApiInUse) {
  setenv("CORVANE_TIME_DIVISOR", "1000", 1);
  // Logs every login in at once, on the requesting thread.
  FakeTraderApi::SetHook([](FakeTraderApi& api, const ApiCall& call) {
    // A query stays inside the API for a while, so a release during it would show.
    if (call.method == "ReqQryInvestor") std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (call.method != "ReqUserLogin") return;
    auto login = call.As<CThostFtdcReqUserLoginField>();
    CThostFtdcRspUserLoginField answer{};
    copy_field(answer.BrokerID, login.BrokerID);
    copy_field(answer.UserID, login.UserID);
    api.spi()->OnRspUserLogin(&answer, nullptr, call.rid, true);
  });
  skeleton::start_tradeapi();

  std::atomic<bool> stop{false};
  std::thread queries([&] {
    while (!stop) {
      st_cpack pack = make_request(TID_ReqQryInvestor, "8001");
      skeleton::Fut_Request(&pack);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  for (int i = 0; i < 40; ++i) {
    st_cpack connect = Connect("8001", "127.0.0.1:41205");
    skeleton::Fut_Request(&connect);
    st_cpack login = Login("8001");
    skeleton::Fut_Request(&login);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  stop = true;
  queries.join();
  ASSERT_TRUE(wait_until([] { return skeleton::order_queue().Size() == 0; }));
  skeleton::stop_tradeapi();

  EXPECT_GT(FakeTraderApi::All().size(), 10u);
  EXPECT_EQ(FakeTraderApi::calls_after_release().load(), 0);
  size_t queries_sent = 0;
  for (FakeTraderApi* api : FakeTraderApi::All())
    queries_sent += api->CallsOf("ReqQryInvestor").size();
  EXPECT_GT(queries_sent, 0u);
}

TEST_F(CtpReporterTest, CallbacksRunWhileRequestsAreSent) {
  auto reporter = LoggedIn();
  CThostFtdcTraderSpi* spi = FakeTraderApi::Last()->spi();
  std::thread api_thread([&] {
    for (int i = 0; i < 200; ++i) {
      spi->OnFrontDisconnected(1);
      spi->OnFrontConnected();  // queues an automatic login
      CThostFtdcRspUserLoginField answer = GoodAnswer("8001", "3");
      spi->OnRspUserLogin(&answer, nullptr, 1, true);
    }
  });
  for (int i = 0; i < 200; ++i) {
    st_cpack pack = make_request(TID_ReqQryOrder, "8001", 5);
    reporter->DoRequest(&pack);
    reporter->NextOrderRef();
    (void)reporter->FrontID();
  }
  api_thread.join();
  EXPECT_TRUE(reporter->IsLoggedIn());
}

}  // namespace
