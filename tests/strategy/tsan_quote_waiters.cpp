// Two strategy threads wait in GetMarketData for different instruments; the answers come
// in reverse order from a third thread. Each waiter returns its own quote and is woken
// only by its own answer.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/copytrade/wait_until.h"
#include "tests/strategy/api_fixture.h"

namespace {

using strategy_test::FakeGateway;

class QuoteWaiters : public strategy_test::ApiTest {
 protected:
  // The request id of the quote query sent for an instrument, 0 while none was sent.
  static uint32_t QueryFor(const char* id) {
    for (const st_cpack& r : FakeGateway::SentOfType(TID_ReqQryDepthMarketData)) {
      CThostFtdcQryDepthMarketDataField q;
      get_body(r, &q);
      if (std::string(q.InstrumentID) == id) return r.rid;
    }
    return 0;
  }
  void Answer(const char* id, double price) {
    Deliver(TID_ReqQryDepthMarketData, "000201",
            strategy_test::Quote(id, "20250103", "10:00:00", price), 0, QueryFor(id));
  }
};

TEST_F(QuoteWaiters, EachWaiterWakesForItsOwnAnswer) {
  LogIn("000201", 7);
  std::atomic<int> first_result{1}, second_result{1};
  CThostFtdcDepthMarketDataField first{}, second{};
  std::atomic<bool> first_done{false}, second_done{false};
  std::thread a([&] {
    first_result = api_.GetMarketData(&first, "ag2506");
    first_done = true;
  });
  std::thread b([&] {
    second_result = api_.GetMarketData(&second, "au2506");
    second_done = true;
  });
  ASSERT_TRUE(copytrade_test::WaitUntil([] { return QueryFor("ag2506") && QueryFor("au2506"); }));

  Answer("au2506", 600);  // the later request first
  ASSERT_TRUE(copytrade_test::WaitUntil([&] { return second_done.load(); }));
  EXPECT_FALSE(first_done.load());
  EXPECT_LE(api_.QuoteWaitWakeups(), 1);  // the other waiter slept on

  Answer("ag2506", 7000);
  a.join();
  b.join();
  EXPECT_EQ(first_result.load(), 0);
  EXPECT_EQ(second_result.load(), 0);
  EXPECT_EQ(first.LastPrice, 7000);
  EXPECT_EQ(second.LastPrice, 600);
  EXPECT_LE(api_.QuoteWaitWakeups(), 2);
}

}  // namespace
