// The broker's controls called from test threads while its loop serves clients: quotes
// set, walks stepped and state read concurrently must leave a consistent account.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "sim/broker/control_client.h"
#include "tests/sim/broker_test_fixture.h"

namespace simbroker::test {
namespace {

TEST_F(BrokerTest, ControlsRaceTheLoopWithoutLosingTrades) {
  auto c = Trader();
  std::atomic<bool> done{false};
  // The spread cycles through 3000/3001, 2999/3002 and 2998/3003, so the highest ask set here just
  // equals the orders' limit of 3003.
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
  // The results are dropped on purpose: these reads are here only to overlap with the loop's and
  // the quoter's writes.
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
    // Status '0' means fully traded. An empty result ends the loop, so a missing fill shows up as
    // a low count below instead of an endless wait.
    auto f = c->Take([](const Frame& f) {
      return f.kind() == kind::kRtnOrder && f.As<CThostFtdcOrderField>().OrderStatus == '0';
    });
    if (!f) break;
    ++filled;
  }
  // Both helper threads run until this is set, so it must come before the joins.
  done = true;
  quoter.join();
  reader.join();
  EXPECT_EQ(filled, kOrders);
  // Read once the helpers are gone. Each order is for one lot, so 40 fills must give a position of
  // 40; a trade lost or booked twice would show here.
  int traded = 0;
  for (const PositionRow& r : broker_->GetPositions(kTrader)) {
    if (r.instrument == "m2505") traded = r.today_position;
  }
  EXPECT_EQ(traded, kOrders);
}

TEST_F(BrokerTest, StopWhileClientsAreConnected) {
  auto a = Trader();
  auto b = Connect(kClientMd);
  // The fixed 50 steps need no stop flag, and they may fall before, during or after Stop, so
  // StepWalk has to cope with a stopping broker.
  std::thread stepper([&] {
    for (int i = 0; i < 50; ++i) broker_->StepWalk();
  });
  broker_->Stop();
  stepper.join();
  EXPECT_TRUE(a->WaitClosed());
  EXPECT_EQ(broker_->port(), 0);
}

TEST_F(BrokerTest, TerminalOrdersDelaysAndControlCommandsFromThreadsKeepTheFlowWhole) {
  auto sample = Connect();
  ASSERT_EQ(sample->Login(kBroker, kPlain, kPlainPassword).error_id(), 0);
  int session = welcome_.session_id;
  // The orders below are priced at 2990, under this 3000 bid, and the test counts on them resting
  // until their cancel arrives.
  SetTouch("m2505", 3000, 10, 3002, 10);
  constexpr int kOrders = 30;
  std::atomic<bool> done{false};
  std::thread placer([&] {
    for (int i = 0; i < kOrders; ++i) {
      TerminalOrder o;
      o.investor_id = kPlain;
      o.instrument_id = "m2505";
      o.price = 2990;
      o.volume = 1;
      Order placed;
      // A refused order has no sequence number to cancel. Skipping it leaves the cancelled count
      // short of kOrders, which fails the test after the loop.
      if (broker_->InsertOrderAs(o, &placed) != 0) continue;
      TerminalCancel cancel;
      cancel.investor_id = kPlain;
      cancel.broker_order_seq = placed.broker_order_seq;
      broker_->CancelOrderAs(cancel);
    }
  });
  std::atomic<int> commands{0};
  std::thread controller([&] {
    ControlClient client;
    std::string error, output;
    bool connected = client.Connect("127.0.0.1", broker_->port(), "", 5000, &error);
    // Runs at least ten passes even if done is already set. Odd passes set a delay of 3 and even
    // ones clear it, so the delay changes while records are flowing.
    for (int i = 0; !done.load() || i < 10; ++i) {
      broker_->DelaySession(session, i % 2 ? 3 : 0);
      // Preset to something other than done, so a Run that leaves it untouched is not counted as a
      // success.
      ControlStatus status = kControlUsage;
      if (connected && client.Run({"orders", kPlain}, &status, &output, &error) &&
          status == kControlDone) {
        ++commands;
      }
    }
  });
  int cancelled = 0;
  while (cancelled < kOrders) {
    auto f = sample->Take([](const Frame& f) {
      return f.kind() == kind::kRtnOrder && f.As<CThostFtdcOrderField>().OrderStatus == '5';
    });
    if (!f) break;
    ++cancelled;
  }
  // Set only after the cancels were received, or Take gave up, so the controller keeps toggling
  // the delay during the whole flow.
  done = true;
  placer.join();
  controller.join();
  EXPECT_EQ(cancelled, kOrders);
  EXPECT_GT(commands.load(), 0);
  // Delays switched on and off never reorder or lose a flow record.
  uint32_t expected = 1;
  // Only private-flow frames are checked, and they must run 1, 2, 3 and on. expected advances even
  // on a mismatch, so after one lost record the later ones fail too: 1, 2, 4, 5 fails at both 4
  // and 5.
  for (const Frame& f : sample->received()) {
    if (f.header.flow == kFlowPrivate) {
      EXPECT_EQ(f.header.sequence, expected++);
    }
  }
}

}  // namespace
}  // namespace simbroker::test
