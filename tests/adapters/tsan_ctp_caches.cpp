// The reporter's caches under concurrency: the API's thread keeps the order book and the
// position snapshot up to date while ReporterThread reads them for the open limit and the
// quick close, and the deliveries reach a receiver that reads the caches itself.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/adapters/ctp_order_support.h"
#include "tests/adapters/ctp_test_support.h"

using namespace adapter_test;

namespace {

TEST_F(CtpReporterTest, CachesAreReadWhileTheApiThreadUpdatesThem) {
  cache_instrument("cu1105", "SHFE", 5);
  skeleton::set_open_limits(skeleton::parse_open_limits("cu|1000000"));
  auto reporter = LoggedIn();
  CThostFtdcTraderSpi* spi = FakeTraderApi::Last()->spi();

  // A receiver that reads the caches inside a delivery, as a monitoring callback might.
  std::atomic<int> reads_in_delivery{0};
  CCTPReporter* raw = reporter.get();
  ResponseLog::instance().SetHook([&](char, st_cpack* pack) {
    if (+pack->rt == TID_OnRtnOrder) {
      raw->OpenRemaining("cu1105", '0', '1');
      ++reads_in_delivery;
    }
  });

  constexpr int kRounds = 300;
  std::thread api_thread([&] {
    for (int i = 1; i <= kRounds; ++i) {
      if (i % 50 == 0) {
        CThostFtdcRspUserLoginField answer = GoodAnswer("8001", "100");
        // Each login opens another trading day, which empties the order book.
        copy_field(answer.TradingDay, i % 100 == 0 ? "20250103" : "20250104");
        spi->OnRspUserLogin(&answer, nullptr, 1, true);
      }
      CThostFtdcOrderField order = make_order({i, "cu1105", '0', '0', 1});
      spi->OnRtnOrder(&order);
      answer_positions(*reporter, {{"cu1105", '2', '1', i % 7, i % 7, 100.0 * i},
                                   {"cu1105", '2', '2', 3, 0, 300}});
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    st_cpack open = order_request("cu1105", '0', '0', 1);
    reporter->DoRequest(&open);
    st_cpack quick = order_request("cu1105", '1', '1', 4, 3000, "Q");
    reporter->DoRequest(&quick);
    (void)reporter->PositionSnapshot();
    (void)reporter->OrderBook();
  }
  api_thread.join();
  ResponseLog::instance().SetHook(nullptr);

  EXPECT_EQ(reads_in_delivery.load(), kRounds);
  // The last round began with a login on a new trading day (300 % 50 == 0): one working
  // lot in the book, and the last position answer.
  EXPECT_EQ(reporter->OrderBook().size(), 1u);
  EXPECT_EQ(reporter->OpenRemaining("cu1105", '0', '1'), 1000000 - (300 % 7) - 3 - 1);
}

}  // namespace
