// The broker's controls called from test threads while its loop serves clients: quotes
// set, walks stepped and state read concurrently must leave a consistent account.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/sim/broker_test_fixture.h"

namespace simbroker::test {
namespace {

TEST_F(BrokerTest, ControlsRaceTheLoopWithoutLosingTrades) {
  auto c = Trader();
  std::atomic<bool> done{false};
  std::thread quoter([&] {
    for (int i = 0; !done.load(); ++i) {
      Quote q;
      q.bid[0] = 3000 - (i % 3);
      q.bid_volume[0] = 5;
      q.ask[0] = 3001 + (i % 3);
      q.ask_volume[0] = 5;
      broker_->SetQuote("m2505", q);
      broker_->StepWalk();
    }
  });
  std::thread reader([&] {
    while (!done.load()) {
      broker_->GetFunds(kTrader);
      broker_->GetPositions(kTrader);
      broker_->Sessions();
    }
  });
  const int kOrders = 40;
  for (int i = 1; i <= kOrders; ++i) {
    c->Send(kind::kReqOrderInsert, i, MakeOrder("m2505", '0', '0', 3003, 1, std::to_string(i)));
  }
  // Every order ends filled: its price meets every ask the quoter sets.
  int filled = 0;
  while (filled < kOrders) {
    auto f = c->Take([](const Frame& f) {
      return f.kind() == kind::kRtnOrder && f.As<CThostFtdcOrderField>().OrderStatus == '0';
    });
    if (!f) break;
    ++filled;
  }
  done = true;
  quoter.join();
  reader.join();
  EXPECT_EQ(filled, kOrders);
  int traded = 0;
  for (const PositionRow& r : broker_->GetPositions(kTrader)) {
    if (r.instrument == "m2505") traded = r.today_position;
  }
  EXPECT_EQ(traded, kOrders);
}

TEST_F(BrokerTest, StopWhileClientsAreConnected) {
  auto a = Trader();
  auto b = Connect(kClientMd);
  std::thread stepper([&] {
    for (int i = 0; i < 50; ++i) broker_->StepWalk();
  });
  broker_->Stop();
  stepper.join();
  EXPECT_TRUE(a->WaitClosed());
  EXPECT_EQ(broker_->port(), 0);
}

}  // namespace
}  // namespace simbroker::test
