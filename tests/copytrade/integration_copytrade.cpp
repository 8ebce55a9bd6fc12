// Copy trading end to end: Tradehub.so with BA_CTP.so and Followcore.so in a temporary
// program folder, the simulated broker in this process on a loopback port. A sample
// account (000101) and an order account (000201) are logged in; another terminal places,
// fills and cancels orders on the sample account through the broker's controls, and the
// hedge orders are checked at the broker.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "copytrade/demo/copytrade_rig.h"
#include "sim/broker/sim_broker.h"
#include "tests/support/program_folder.h"

namespace {

using copytrade_rig::CountContaining;
using copytrade_rig::LinkRow;
using copytrade_rig::Terminal;

constexpr const char* kSample = "000101";
constexpr const char* kOrder = "000201";
constexpr int kTimeoutMs = 30000;

class CopyTradeEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // Timer passes every 50 ms, a 3 s re-order interval lasts 300 ms, adapter pacing 100 ms.
    setenv("CORVANE_TIME_DIVISOR", "10", 1);
    simbroker::SimBrokerConfig config = simbroker::SimBrokerConfig::Defaults();
    config.quote_interval_ms = 0;
    for (const simbroker::InstrumentSpec& spec : config.instruments) {
      if (spec.product == "m") (m1_.empty() ? m1_ : m2_.empty() ? m2_ : m3_) = spec.id;
      if (spec.product == "sc" && sc_.empty()) sc_ = spec.id;
      if (spec.product == "m" && spec.id == m1_) {
        tick_ = spec.tick;
        mid_ = spec.round_to_tick(spec.pre_settlement);
      }
    }
    ASSERT_FALSE(m2_.empty());
    ASSERT_FALSE(sc_.empty());
    broker_ = std::make_unique<simbroker::SimBroker>(config);
    ASSERT_TRUE(broker_->Start(0));
    for (const std::string& id : {m1_, m2_}) ASSERT_TRUE(broker_->SetQuote(id, Book(mid_)));

    for (const char* lib :
         {"Tradehub.so", "BA_CTP.so", "thosttraderapi.so", "thostmduserapi.so", "Followcore.so"})
      folder_.link(lib);
    folder_.write_file("config.ini", "[APP]\r\n");
  }
  void TearDown() override {
    terminal_.Stop();
    if (broker_) broker_->Stop();
  }

  // A book 10 ticks either side of mid, deep enough for every order of a test.
  simbroker::Quote Book(double mid) const {
    simbroker::Quote q;
    q.last = mid;
    for (int i = 0; i < simbroker::kLevels; ++i) {
      q.bid[i] = mid - (10 + i) * tick_;
      q.ask[i] = mid + (10 + i) * tick_;
      q.bid_volume[i] = q.ask_volume[i] = 100;
    }
    return q;
  }

  // Loads the libraries, logs both accounts in and starts following the rows.
  void StartFollowing(const std::vector<LinkRow>& rows, const std::string& contract_map = "") {
    if (!contract_map.empty()) folder_.write_file("dat/contractpair.dat", contract_map);
    folder_.enter();
    std::string error;
    ASSERT_TRUE(terminal_.Load(folder_.path(), &error)) << error;
    ASSERT_EQ(terminal_.Start(), "CTP|CTP;");
    const std::string front = "127.0.0.1:" + std::to_string(broker_->port());
    ASSERT_TRUE(terminal_.LogIn({kSample, "sim101"}, front, kTimeoutMs, &error)) << error;
    ASSERT_TRUE(terminal_.LogIn({kOrder, "sim201"}, front, kTimeoutMs, &error)) << error;
    ASSERT_TRUE(terminal_.StartFollowing(rows));
  }
  static LinkRow Row() {
    LinkRow row;
    row.order_account = kOrder;
    row.sample_account = kSample;
    row.open_interval = 30;
    row.close_interval = 30;
    return row;
  }

  // Another terminal's order on the sample account; returns its BrokerOrderSeq.
  int SampleOrder(const std::string& instrument, char direction, double price, int volume) {
    simbroker::TerminalOrder order;
    order.investor_id = kSample;
    order.instrument_id = instrument;
    order.direction = direction;
    order.offset = '0';
    order.price = price;
    order.volume = volume;
    simbroker::Order placed;
    EXPECT_EQ(broker_->InsertOrderAs(order, &placed), 0);
    return placed.broker_order_seq;
  }
  std::vector<simbroker::Order> Hedges() const { return broker_->GetOrders(kOrder); }
  // Lots traded by all hedges: what the order account holds from following.
  int HedgedLots() const {
    int lots = 0;
    for (const simbroker::Order& o : Hedges()) lots += o.volume_traded;
    return lots;
  }
  int HedgeVolume() const {
    int lots = 0;
    for (const simbroker::Order& o : Hedges()) lots += o.req.volume;
    return lots;
  }
  // A sample order placed and filled after everything before: once its hedge (the only
  // one at its price) is at the broker, every sample event before it has been followed.
  void Barrier() {
    const double price = mid_ - 60 * tick_;
    const int seq = SampleOrder(m1_, '0', price, 1);
    ASSERT_EQ(broker_->FillOrder(seq, price, 1), 0);
    ASSERT_TRUE(Terminal::WaitFor(
        [&] {
          for (const simbroker::Order& o : Hedges())
            if (o.req.limit_price == price) return true;
          return false;
        },
        kTimeoutMs));
  }
  bool WaitForHedges(size_t n) {
    return Terminal::WaitFor([&] { return Hedges().size() >= n; }, kTimeoutMs);
  }
  bool WaitForReport(const std::string& part, size_t n = 1) {
    return Terminal::WaitFor([&] { return CountContaining(terminal_.Reports(), part) >= n; },
                             kTimeoutMs);
  }

  std::unique_ptr<simbroker::SimBroker> broker_;
  corvane::test::ProgramFolder folder_;
  Terminal terminal_;
  std::string m1_, m2_, m3_, sc_;
  double tick_ = 1;
  double mid_ = 0;
};

TEST_F(CopyTradeEndToEnd, SampleOrderIsHedgedOnTheMappedContractInReverse) {
  LinkRow row = Row();
  row.reverse = 1;
  row.ratio = 0.5;
  StartFollowing({row}, m1_ + "=" + m2_ + "\r\n");
  const double price = mid_ - 50 * tick_;
  SampleOrder(m1_, '0', price, 4);

  ASSERT_TRUE(WaitForHedges(1));
  const simbroker::Order hedge = Hedges()[0];
  EXPECT_EQ(hedge.req.instrument_id, m2_);
  EXPECT_EQ(hedge.req.direction, '1');
  EXPECT_EQ(hedge.req.offset, '0');
  EXPECT_EQ(hedge.req.volume, 2);
  EXPECT_DOUBLE_EQ(hedge.req.limit_price, price);
  EXPECT_EQ(hedge.req.price_type, '2');
  EXPECT_NE(hedge.status, '4');  // taken by the broker
  ASSERT_TRUE(WaitForReport("【对冲下单】"));
  EXPECT_EQ(CountContaining(terminal_.Reports(), "【收到委托】 账号=000101|000101|"), 1u);
  EXPECT_EQ(Hedges().size(), 1u);
}

TEST_F(CopyTradeEndToEnd, FirstTradeModeHedgesTheWholeOrderAtTheTradePrice) {
  LinkRow row = Row();
  row.open_mode = 1;
  StartFollowing({row});
  const int seq = SampleOrder(m1_, '0', mid_ - 50 * tick_, 3);
  ASSERT_EQ(broker_->FillOrder(seq, mid_ - 40 * tick_, 1), 0);
  ASSERT_TRUE(WaitForHedges(1));
  ASSERT_EQ(broker_->FillOrder(seq, mid_ - 45 * tick_, 2), 0);
  // A second sample order, filled: its hedge shows that the second trade above was seen.
  const int barrier = SampleOrder(m1_, '0', mid_ - 50 * tick_, 1);
  ASSERT_EQ(broker_->FillOrder(barrier, mid_ - 41 * tick_, 1), 0);
  ASSERT_TRUE(WaitForHedges(2));

  std::vector<simbroker::Order> hedges = Hedges();
  ASSERT_EQ(hedges.size(), 2u);
  EXPECT_EQ(hedges[0].req.volume, 3);
  EXPECT_DOUBLE_EQ(hedges[0].req.limit_price, mid_ - 40 * tick_);
  EXPECT_EQ(hedges[1].req.volume, 1);
  EXPECT_DOUBLE_EQ(hedges[1].req.limit_price, mid_ - 41 * tick_);
}

TEST_F(CopyTradeEndToEnd, TradeDetailModeHedgesEveryTrade) {
  LinkRow row = Row();
  row.open_mode = 2;
  row.ratio = 2;
  StartFollowing({row});
  const int seq = SampleOrder(m1_, '1', mid_ + 50 * tick_, 3);
  ASSERT_EQ(broker_->FillOrder(seq, mid_ + 40 * tick_, 1), 0);
  ASSERT_EQ(broker_->FillOrder(seq, mid_ + 42 * tick_, 2), 0);
  ASSERT_TRUE(WaitForHedges(2));

  std::vector<simbroker::Order> hedges = Hedges();
  ASSERT_EQ(hedges.size(), 2u);
  EXPECT_EQ(hedges[0].req.direction, '1');
  EXPECT_EQ(hedges[0].req.volume, 2);
  EXPECT_DOUBLE_EQ(hedges[0].req.limit_price, mid_ + 40 * tick_);
  EXPECT_EQ(hedges[1].req.volume, 4);
  EXPECT_DOUBLE_EQ(hedges[1].req.limit_price, mid_ + 42 * tick_);
  EXPECT_TRUE(WaitForReport("【收到成交】", 2));
}

TEST_F(CopyTradeEndToEnd, SampleCancelCancelsTheHedgeAtTheBroker) {
  StartFollowing({Row()});
  const int seq = SampleOrder(m1_, '0', mid_ - 50 * tick_, 1);
  ASSERT_TRUE(WaitForHedges(1));
  ASSERT_TRUE(Terminal::WaitFor([&] { return Hedges()[0].status == '3'; }, kTimeoutMs));

  simbroker::TerminalCancel cancel;
  cancel.investor_id = kSample;
  cancel.broker_order_seq = seq;
  ASSERT_EQ(broker_->CancelOrderAs(cancel), 0);
  ASSERT_TRUE(Terminal::WaitFor([&] { return Hedges()[0].status == '5'; }, kTimeoutMs));
  EXPECT_TRUE(WaitForReport("【收到撤单】"));
  EXPECT_TRUE(WaitForReport("status 2-->3正在撤单"));
  EXPECT_EQ(Hedges().size(), 1u);
}

TEST_F(CopyTradeEndToEnd, RestingHedgeIsReorderedThroughCancelsUntilItFillsAtMarket) {
  LinkRow row = Row();
  row.open_interval = 3;
  row.open_reorder_ticks = 20;
  row.open_reorder_limit = 2;
  StartFollowing({row});
  SampleOrder(m1_, '0', mid_ - 50 * tick_, 1);

  ASSERT_TRUE(WaitForHedges(3));
  ASSERT_TRUE(Terminal::WaitFor([&] { return Hedges()[2].status == '0'; }, kTimeoutMs));
  std::vector<simbroker::Order> hedges = Hedges();
  ASSERT_EQ(hedges.size(), 3u);
  EXPECT_DOUBLE_EQ(hedges[0].req.limit_price, mid_ - 50 * tick_);
  EXPECT_EQ(hedges[0].status, '5');
  EXPECT_DOUBLE_EQ(hedges[1].req.limit_price, mid_ - 30 * tick_);
  EXPECT_EQ(hedges[1].status, '5');
  EXPECT_EQ(hedges[2].req.price_type, '1');
  EXPECT_EQ(hedges[2].req.time_condition, '1');
  EXPECT_EQ(hedges[2].volume_traded, 1);
  // The engine reports a re-order once its insert call returned: the broker may have
  // filled the hedge before.
  EXPECT_TRUE(WaitForReport("重新下单", 2));
  std::vector<std::string> reports = terminal_.Reports();
  EXPECT_EQ(CountContaining(reports, "status 0-->1等待重下"), 2u);
  EXPECT_EQ(CountContaining(reports, "重新下单"), 2u);
  EXPECT_EQ(CountContaining(reports, "000201|" + m1_ + "|市价委托"), 1u);
  EXPECT_EQ(CountContaining(reports, "未对冲"), 0u);
}

TEST_F(CopyTradeEndToEnd, MarketModeGoesImmediateOrCancelAndAtTheLimitOnIne) {
  LinkRow row = Row();
  row.market = 1;
  StartFollowing({row});
  SampleOrder(m1_, '0', mid_ - 50 * tick_, 1);
  ASSERT_TRUE(WaitForHedges(1));
  ASSERT_TRUE(Terminal::WaitFor([&] { return Hedges()[0].status == '0'; }, kTimeoutMs));
  EXPECT_EQ(Hedges()[0].req.price_type, '1');
  EXPECT_EQ(Hedges()[0].req.time_condition, '1');

  // INE takes no any-price order: the hedge is a limit order the broker accepts.
  const simbroker::Quote sc = *broker_->GetQuote(sc_);
  SampleOrder(sc_, '0', sc.bid[0], 1);
  ASSERT_TRUE(WaitForHedges(2));
  ASSERT_TRUE(Terminal::WaitFor([&] { return Hedges()[1].status != 'a'; }, kTimeoutMs));
  EXPECT_EQ(Hedges()[1].req.instrument_id, sc_);
  EXPECT_EQ(Hedges()[1].req.price_type, '2');
  EXPECT_GT(Hedges()[1].req.limit_price, sc.bid[0]);
  EXPECT_NE(Hedges()[1].status, '5');
}

// The order account's connections drop again and again while the resting hedge's cancel
// falls due: the cancel is not frozen, and the hedge is re-ordered until it fills.
TEST_F(CopyTradeEndToEnd, DroppedOrderAccountNeitherFreezesNorLeavesAHedge) {
  LinkRow row = Row();
  row.open_interval = 3;
  row.open_reorder_ticks = 20;
  row.open_reorder_limit = 2;
  StartFollowing({row});
  SampleOrder(m1_, '0', mid_ - 50 * tick_, 1);
  ASSERT_TRUE(WaitForHedges(1));
  ASSERT_TRUE(Terminal::WaitFor([&] { return Hedges()[0].status == '3'; }, kTimeoutMs));

  // Drops for longer than the 300 ms re-order interval.
  for (int i = 0; i < 100; ++i) {
    broker_->DropConnections(kOrder);
    usleep(5000);
  }
  // Once the account is back the hedge is re-ordered until it fills. A re-order that itself
  // fell into one of the outages is refused before it leaves and ends the chain with the
  // lot reported unhedged instead (which one happens depends on the machine's timing).
  // Either way no hedge is left frozen or working.
  const auto unhedged = [&] { return CountContaining(terminal_.Reports(), "【对冲未成】") > 0; };
  ASSERT_TRUE(Terminal::WaitFor([&] { return HedgedLots() == 1 || unhedged(); }, kTimeoutMs))
      << "the hedge was re-ordered until it filled, or its end reported";
  if (HedgedLots() == 1) {
    ASSERT_TRUE(Terminal::WaitFor([&] { return Hedges().back().status == '0'; }, kTimeoutMs));
  }
  ASSERT_TRUE(Terminal::WaitFor(
      [&] {
        for (const simbroker::Order& o : Hedges())
          if (o.working()) return false;
        return true;
      },
      kTimeoutMs));
  EXPECT_LE(HedgedLots(), 1);
  EXPECT_TRUE(HedgedLots() == 1 || unhedged());
}

TEST_F(CopyTradeEndToEnd, HedgeOfASampleCancelledWhileTheOrderAccountIsDownIsCancelled) {
  StartFollowing({Row()});  // re-order interval 30 s: nothing but the sample cancel moves it
  const int seq = SampleOrder(m1_, '0', mid_ - 50 * tick_, 2);
  ASSERT_TRUE(WaitForHedges(1));
  ASSERT_TRUE(Terminal::WaitFor([&] { return Hedges()[0].status == '3'; }, kTimeoutMs));

  simbroker::TerminalCancel cancel;
  cancel.investor_id = kSample;
  cancel.broker_order_seq = seq;
  for (int i = 0; i < 100; ++i) {
    broker_->DropConnections(kOrder);
    if (i == 5) {
      ASSERT_EQ(broker_->CancelOrderAs(cancel), 0);
    }
    usleep(5000);
  }
  ASSERT_TRUE(WaitForReport("【收到撤单】"));
  ASSERT_TRUE(Terminal::WaitFor([&] { return Hedges()[0].status == '5'; }, kTimeoutMs));
  EXPECT_EQ(Hedges().size(), 1u);
  EXPECT_EQ(HedgedLots(), 0);
}

// The sample order was placed before the terminal logged in, and each fill's trade comes
// before its order return: the hedges still add up to the order's 5 lots.
TEST_F(CopyTradeEndToEnd, FirstTradeModeWithTheTradeFirstHedgesEveryLotOnce) {
  const int seq = SampleOrder(m1_, '0', mid_ - 50 * tick_, 5);
  ASSERT_TRUE(broker_->SetTradeFirst(kSample, true));
  LinkRow row = Row();
  row.open_mode = 1;
  StartFollowing({row});
  ASSERT_EQ(broker_->FillOrder(seq, mid_ - 50 * tick_, 2), 0);
  ASSERT_TRUE(WaitForHedges(1));
  ASSERT_EQ(broker_->FillOrder(seq, mid_ - 50 * tick_, 3), 0);
  ASSERT_NO_FATAL_FAILURE(Barrier());
  EXPECT_EQ(HedgeVolume(), 5 + 1);
}

// "停止跟单" then "开始跟单" again: the followed sample order is not hedged a second time
// when it trades, and its hedge is still cancelled with it.
TEST_F(CopyTradeEndToEnd, StopAllAndStartAgainDoesNotHedgeTwice) {
  StartFollowing({Row()});
  const int seq = SampleOrder(m1_, '0', mid_ - 50 * tick_, 3);
  ASSERT_TRUE(WaitForHedges(1));
  ASSERT_TRUE(Terminal::WaitFor([&] { return Hedges()[0].status == '3'; }, kTimeoutMs));

  st_cpack stop;
  clear_cpack(stop);
  stop.rt = TID_GDStop;
  ASSERT_EQ(terminal_.Control(&stop), 0);
  ASSERT_TRUE(terminal_.StartFollowing({Row()}));
  ASSERT_EQ(broker_->FillOrder(seq, mid_ - 50 * tick_, 1), 0);
  ASSERT_NO_FATAL_FAILURE(Barrier());
  EXPECT_EQ(Hedges().size(), 2u) << "no second hedge of the first sample order";

  simbroker::TerminalCancel cancel;
  cancel.investor_id = kSample;
  cancel.broker_order_seq = seq;
  ASSERT_EQ(broker_->CancelOrderAs(cancel), 0);
  EXPECT_TRUE(Terminal::WaitFor([&] { return Hedges()[0].status == '5'; }, kTimeoutMs));
}

// A second process of the program on the same folder and trading day: the engine of the
// first one hedged a sample order; when that order trades later, the second one does not
// hedge it again.
constexpr const char* kChildFolder = "CORVANE_E2E_CHILD_FOLDER";
constexpr const char* kChildFront = "CORVANE_E2E_CHILD_FRONT";

TEST(CopyTradeChildProcess, FollowsUntilTheFirstHedge) {
  const char* folder = getenv(kChildFolder);
  const char* front = getenv(kChildFront);
  if (!folder || !front) GTEST_SKIP() << "run by RestartDoesNotHedgeTwice only";
  setenv("CORVANE_TIME_DIVISOR", "10", 1);
  ASSERT_EQ(chdir(folder), 0);
  setenv("CORVANE_PROGRAM_DIR", folder, 1);
  Terminal terminal;
  std::string error;
  ASSERT_TRUE(terminal.Load(folder, &error)) << error;
  ASSERT_EQ(terminal.Start(), "CTP|CTP;");
  ASSERT_TRUE(terminal.LogIn({kSample, "sim101"}, front, kTimeoutMs, &error)) << error;
  ASSERT_TRUE(terminal.LogIn({kOrder, "sim201"}, front, kTimeoutMs, &error)) << error;
  LinkRow row;
  row.order_account = kOrder;
  row.sample_account = kSample;
  row.open_interval = 30;
  row.close_interval = 30;
  ASSERT_TRUE(terminal.StartFollowing({row}));
  std::ofstream(std::string(folder) + "child.ready") << "ready\n";
  EXPECT_TRUE(Terminal::WaitFor(
      [&] { return CountContaining(terminal.Reports(), "【对冲下单】") >= 1; }, kTimeoutMs));
  terminal.Stop();
}

TEST_F(CopyTradeEndToEnd, RestartDoesNotHedgeTwice) {
  const std::string front = "127.0.0.1:" + std::to_string(broker_->port());
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.push_back(*e);
  env_text.push_back(std::string(kChildFolder) + "=" + folder_.path());
  env_text.push_back(std::string(kChildFront) + "=" + front);
  std::vector<char*> env;
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::string exe = "/proc/self/exe";
  std::string filter = "--gtest_filter=CopyTradeChildProcess.FollowsUntilTheFirstHedge";
  char* argv[] = {exe.data(), filter.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, exe.c_str(), nullptr, nullptr, argv, env.data()), 0);

  ASSERT_TRUE(Terminal::WaitFor([&] { return folder_.exists("child.ready"); }, kTimeoutMs));
  const int seq = SampleOrder(m1_, '0', mid_ - 50 * tick_, 3);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(Hedges().size(), 1u);

  StartFollowing({Row()});
  ASSERT_EQ(broker_->FillOrder(seq, mid_ - 50 * tick_, 1), 0);
  ASSERT_NO_FATAL_FAILURE(Barrier());
  EXPECT_EQ(Hedges().size(), 2u) << "no second hedge of the first sample order";
  EXPECT_EQ(Hedges()[0].req.volume, 3);
}

}  // namespace
