// The XT and ZhiDa stand-ins' threads under ThreadSanitizer: calls from several client
// threads while the flow, quotes and answers arrive, and a release while work is queued.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "api/xt/xt_trader_api.h"
#include "api/zhida/shzd_trade_lib.h"
#include "sim/broker/protocol.h"
#include "sim/broker/sim_broker.h"
#include "tests/sim/broker_test_fixture.h"

namespace {

using simbroker::test::kDay;
using simbroker::test::kTrader;
using simbroker::test::kTraderPassword;
using Clock = std::chrono::steady_clock;

// Waits (polling, bounded) until done() holds.
template <class F>
bool WaitFor(F done) {
  // The condition is tested before the deadline, so done() runs at least once and a condition that
  // already holds returns without sleeping.
  auto deadline = Clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Counts callbacks; cancels each order from inside its answer (a call from a callback).
class XtCounter : public xti::XtTraderApiCallback {
 public:
  void onConnected(bool success, const char*) override { connected += success ? 1 : 0; }
  void onRtnLoginStatus(const char*, int status, const char*) override {
    ready += status == xti::kLoginReady ? 1 : 0;
  }
  void onRtnOrderDetail(const xti::COrderDetail*) override { ++pushes; }
  void onRtnAccountDetail(const char*, const xti::CAccountDetail*) override { ++accounts; }
  // The cancel reuses the order's request id. An answer without a positive order id is counted but
  // not cancelled, so a refused order would leave the test's wait for cancels unmet.
  void onOrder(int request_id, int order_id, const xti::XtError&) override {
    ++answers;
    if (order_id > 0) api->cancel(order_id, request_id);
  }
  void onCancel(int, const xti::XtError&) override { ++cancels; }
  void onReqPositionStatics(const char*, int, const xti::CPositionStatics*, bool is_last,
                            const xti::XtError&) override {
    // One query may be answered by several rows; counting only the last makes this the number of
    // finished queries, not of positions.
    queries += is_last ? 1 : 0;
  }

  // A plain pointer read from callbacks, so it has to be set before the callback object is
  // registered and init() is called, and not changed afterwards.
  xti::XtTraderApi* api = nullptr;
  // Atomic because callbacks raise them while the test thread polls them.
  std::atomic<int> connected{0}, ready{0}, pushes{0}, accounts{0}, answers{0}, cancels{0},
      queries{0};
};

TEST(XtAndZhiDaThreads, XtCallsFromClientThreadsAndCallbacks) {
  simbroker::SimBroker broker(simbroker::test::TestConfig());
  ASSERT_TRUE(broker.Start(0));
  XtCounter spi;
  spi.api =
      xti::XtTraderApi::createXtTraderApi(("127.0.0.1:" + std::to_string(broker.port())).c_str());
  spi.api->setCallback(&spi);
  ASSERT_TRUE(spi.api->init());
  // Each stage waits for the one before: login is requested only once connected, and orders are
  // sent only once the account reports ready.
  ASSERT_TRUE(WaitFor([&] { return spi.connected > 0; }));
  spi.api->reqUserLogin(kTrader, kTraderPassword, 1);
  ASSERT_TRUE(WaitFor([&] { return spi.ready > 0; }));

  constexpr int kThreads = 2, kOrders = 10;
  std::vector<std::thread> clients;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value, since the loop goes on changing it while the thread runs; the other
    // names outlive the threads, which are joined below.
    clients.emplace_back([&, t] {
      for (int i = 0; i < kOrders; ++i) {
        xti::COrdinaryOrder o;
        simbroker::SetText(o.account_id, kTrader);
        simbroker::SetText(o.instrument, "m2505");
        simbroker::SetText(o.market, "DCE");
        o.price = 2900;
        o.volume = 1;
        // Order ids are 100 to 109 in the first thread and 200 to 209 in the second, so no two
        // orders share one.
        spi.api->order(&o, 100 * (t + 1) + i);
        spi.api->reqPositionStatics(kTrader, 1000 + i);
      }
    });
  }
  for (auto& c : clients) c.join();
  // Exact equality with 2 * 10 = 20: a missing cancel answer and one arriving too many before the
  // check both let the wait run out.
  EXPECT_TRUE(WaitFor([&] { return spi.cancels == kThreads * kOrders; }));
  EXPECT_TRUE(WaitFor([&] { return spi.queries == kThreads * kOrders; }));
  // A drop while orders are queued, then a release with work still queued.
  broker.DropConnections(kTrader);
  xti::COrdinaryOrder o;
  simbroker::SetText(o.account_id, kTrader);
  simbroker::SetText(o.instrument, "m2505");
  o.price = 2900;
  o.volume = 1;
  for (int i = 0; i < 5; ++i) spi.api->order(&o, 5000 + i);
  // Called while spi and the broker still exist, as callbacks may still be using spi when the
  // release begins.
  spi.api->release();
  broker.Stop();
}

// Sorts incoming trade messages by type and counts them. An A1 counts as a login only if its tag
// 404 reads "00000", so a refused login leaves the test waiting until its time limit.
class ZdCounter : public IShZdTradeOutLib {
 public:
  int OnReceiveTradeInfo(const CShZdMessage* m) override {
    std::string type = m->GetMesgType();
    if (type == "A1") logged_in += std::string(m->GetString(404)) == "00000" ? 1 : 0;
    if (type == "O1") ++orders;
    if (type == "AC1") ++accounts;
    return 0;
  }
  int OnReceiveMarketInfo(const CShZdMessage*) override {
    ++quotes;
    return 0;
  }
  int OnReceiveErrorInfo(int, const char*) override { return 0; }
  void SetOption(int) override {}
  std::atomic<int> logged_in{0}, orders{0}, accounts{0}, quotes{0};
};

TEST(XtAndZhiDaThreads, ZhiDaMessagesFromClientThreadsWithQuotes) {
  simbroker::SimBrokerConfig c = simbroker::test::TestConfig();
  for (const auto& s : simbroker::ForeignInstruments(kDay)) c.instruments.push_back(s);
  // Every account gets a HKD balance, as the orders below are for a Hong Kong contract.
  for (auto& a : c.accounts) a.currencies = {{"HKD", 500000}};
  // The contract id is looked up, not written out, because the instrument list is built from kDay.
  // The first HSI entry is taken.
  std::string hsi;
  for (const auto& s : simbroker::ForeignInstruments(kDay)) {
    if (hsi.empty() && s.product == "HSI") hsi = s.id;
  }
  simbroker::SimBroker broker(c);
  ASSERT_TRUE(broker.Start(0));
  ZdCounter out;
  IShZdTradeLib* lib = GetShZdTradeLib();
  lib->Init();
  lib->RegisterOutLib(&out);
  // Trading and market data are connected separately, though both go to the same broker port.
  ASSERT_EQ(lib->ConnectTrade("127.0.0.1", broker.port()), 0);
  ASSERT_EQ(lib->ConnectMarket("127.0.0.1", broker.port()), 0);
  CShZdMessage login;
  login.SetMsgType("A");
  login.SetTag(12, kTrader);
  login.SetTag(16, kTraderPassword);
  lib->SendTradeMessage(&login);
  // The login is answered through a callback, so the test waits here before sending anything that
  // depends on it.
  ASSERT_TRUE(WaitFor([&] { return out.logged_in > 0; }));
  CShZdMessage ma;
  ma.SetMsgType("MA");
  ma.SetTag(201, "+");
  ma.SetTag(307, ("HKEX," + hsi).c_str());
  lib->SendMarketMessage(&ma);

  constexpr int kOrders = 10;
  std::thread orders([&] {
    for (int i = 0; i < kOrders; ++i) {
      CShZdMessage o;
      o.SetMsgType("O");
      o.SetTag(12, kTrader);
      o.SetTag(307, hsi.c_str());
      o.SetTag(308, "1");
      o.SetTag(309, "1");
      o.SetTag(310, "19000");
      o.SetTag(401, "1");
      // Tag 305 runs from "1" to "10", giving every order its own value.
      o.SetTag(305, std::to_string(i + 1).c_str());
      lib->SendTradeMessage(&o);
    }
  });
  std::thread queries([&] {
    for (int i = 0; i < kOrders; ++i) {
      CShZdMessage ac;
      ac.SetMsgType("AC");
      ac.SetTag(12, kTrader);
      lib->SendTradeMessage(&ac);
    }
  });
  // The prices stay put while the bid volume cycles 1, 2, 3, 4, 5, so each quote differs from the
  // one before. The 1 ms pauses spread the 50 quotes over the time the other threads are sending.
  std::thread quotes([&] {
    simbroker::Quote q = simbroker::test::Touch(19990, 1, 20010, 1);
    for (int i = 0; i < 50; ++i) {
      q.bid_volume[0] = 1 + i % 5;
      broker.SetQuote(hsi, q);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  orders.join();
  queries.join();
  quotes.join();
  EXPECT_TRUE(WaitFor([&] { return out.orders >= kOrders; }));
  // Ten AC messages are sent but 20 AC1 are awaited, so a single AC1 for each would not be enough.
  // Both waits use >= because further messages of these types may arrive.
  EXPECT_TRUE(WaitFor([&] { return out.accounts >= 2 * kOrders; }));
  // Released with messages still queued.
  for (int i = 0; i < 5; ++i) lib->SendTradeMessage(&ma);
  // Comes before the broker stops and while out is still alive, since the library holds a pointer
  // to it.
  lib->Release();
  broker.Stop();
}

}  // namespace
