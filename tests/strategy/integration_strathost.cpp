// The strategy host end to end: Tradehub.so with BA_CTP.so, Stratkit.so and Strathost.so
// in a temporary program folder, the simulated broker in this process on a loopback
// port, and the sample plug-in copied into Expert/ as a user installs it. The host
// starts the instance; when a quote crosses its threshold the plug-in's order reaches
// the broker, and the order's returns reach the plug-in.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/ctp/ctp_fields.h"
#include "common/gbk.h"
#include "common/text_helpers.h"
#include "copytrade/demo/copytrade_rig.h"
#include "gateway/type_codes.h"
#include "sim/broker/sim_broker.h"
#include "strategy/arb_param.h"
#include "strategy/strathost_api.h"
#include "tests/support/program_folder.h"

namespace {

using copytrade_rig::Terminal;

constexpr const char* kAccount = "000201";
constexpr int kTimeoutMs = 30000;

class StrathostEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("CORVANE_TIME_DIVISOR", "10", 1);
    simbroker::SimBrokerConfig config = simbroker::SimBrokerConfig::Defaults();
    config.quote_interval_ms = 0;  // quotes move only when the test sets them
    for (const simbroker::InstrumentSpec& spec : config.instruments) {
      if (spec.product != "m") continue;
      if (traded_.empty()) {
        traded_ = spec.id;
        tick_ = spec.tick;
        mid_ = spec.round_to_tick(spec.pre_settlement);
      } else if (other_.empty()) {
        other_ = spec.id;
        // Below traded_, so that the spread traded_ - other_ is above 0.
        other_mid_ = spec.round_to_tick(spec.pre_settlement) - 50 * spec.tick;
      }
    }
    ASSERT_FALSE(traded_.empty());
    broker_ = std::make_unique<simbroker::SimBroker>(config);
    ASSERT_TRUE(broker_->Start(0));
    ASSERT_TRUE(broker_->SetQuote(traded_, Book(mid_)));
    ASSERT_TRUE(broker_->SetQuote(other_, Book(other_mid_)));

    for (const char* lib : {"Tradehub.so", "BA_CTP.so", "thosttraderapi.so", "thostmduserapi.so",
                            "Followcore.so", "Stratkit.so", "Strathost.so"})
      folder_.link(lib);
    folder_.write_file("config.ini", "[APP]\r\n");
    // As a user installs the sample: its library and its description, edited.
    std::filesystem::create_directories(folder_.file("Expert"));
    std::filesystem::copy_file(std::string(CORVANE_EXAMPLES_DIR) + "/sample_threshold.so",
                               folder_.file("Expert/sample_threshold.so"));
    threshold_ = mid_ + 3 * tick_;
    folder_.write_file("Expert/sample.ini",
                       "[STRATEGY]\r\nstrategy=sample_threshold\r\n"
                       "instrument=" +
                           traded_ +
                           "\r\ncomment=e2e\r\n"
                           "threshold=" +
                           std::to_string(threshold_) + "\r\nvolume=2\r\n");
    folder_.enter();

    std::string error;
    ASSERT_TRUE(terminal_.Load(folder_.path(), &error)) << error;
    void* host = dlopen(folder_.file("Strathost.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(host, nullptr) << dlerror();
    stg_request_ = reinterpret_cast<STGRequestFn>(dlsym(host, "STG_Request"));
    stg_start_ = reinterpret_cast<STGStartStopFn>(dlsym(host, "STG_Start"));
    stg_stop_ = reinterpret_cast<STGStartStopFn>(dlsym(host, "STG_Stop"));
    auto reg = reinterpret_cast<STGRegOnResponseFn>(dlsym(host, "STGRegOnResponse"));
    ASSERT_TRUE(stg_request_ && stg_start_ && stg_stop_ && reg);
    reg(&CollectStatus);

    ASSERT_EQ(terminal_.Start(), "CTP|CTP;");
    ASSERT_EQ(stg_start_(), 1);  // registers with the gateway before the logins
    const std::string front = "127.0.0.1:" + std::to_string(broker_->port());
    ASSERT_TRUE(terminal_.LogIn({kAccount, "sim201"}, front, kTimeoutMs, &error)) << error;
    ASSERT_TRUE(terminal_.LogInMarketData({kAccount, "sim201"}, front, kTimeoutMs, &error))
        << error;
  }
  void TearDown() override {
    if (stg_stop_) stg_stop_();
    terminal_.Stop();
    if (broker_) broker_->Stop();
  }

  simbroker::Quote Book(double last) const {
    simbroker::Quote q;
    q.last = last;
    for (int i = 0; i < simbroker::kLevels; ++i) {
      q.bid[i] = last - (1 + i) * tick_;
      q.ask[i] = last + (1 + i) * tick_;
      q.bid_volume[i] = q.ask_volume[i] = 100;
    }
    return q;
  }
  bool Logged(const std::string& part) const {
    for (const st_cpack& r : terminal_.Received(TID_WriteLog))
      if (gbk_to_utf8(r.body.vsvarstr0, sizeof r.body.vsvarstr0).find(part) != std::string::npos)
        return true;
    return false;
  }
  // A pushed quote of the traded instrument with this last price has passed the gateway.
  bool WaitForQuote(double last) {
    return Terminal::WaitFor(
        [&] {
          for (const st_cpack& r : terminal_.Received(TID_OnRtnDepthMarketData)) {
            CThostFtdcDepthMarketDataField q;
            get_body(r, &q);
            if (traded_ == q.InstrumentID && q.LastPrice == last) return true;
          }
          return false;
        },
        kTimeoutMs);
  }
  bool WaitForLog(const std::string& part) {
    return Terminal::WaitFor([&] { return Logged(part); }, kTimeoutMs);
  }

  std::unique_ptr<simbroker::SimBroker> broker_;
  corvane::test::ProgramFolder folder_;
  Terminal terminal_;
  STGRequestFn stg_request_ = nullptr;
  STGStartStopFn stg_start_ = nullptr;
  STGStartStopFn stg_stop_ = nullptr;
  // A buy-the-spread strategy: leg 0 buys traded_, leg 1 sells other_, combined price
  // traded_ - other_; opens below open_below, closes above close_above.
  ArbParam Spread(double open_below, double close_above, int slip_a, int slip_b) const {
    ArbParam b{};
    copy_field(b.name, "spread");
    b.type = 1;
    b.max_groups = 1;
    const std::string* ids[2] = {&traded_, &other_};
    const int slips[2] = {slip_a, slip_b};
    for (int i = 0; i < 2; ++i) {
      ArbLeg& leg = b.legs[i];
      copy_field(leg.instrument, ids[i]->c_str());
      leg.direction = i == 0 ? '0' : '1';
      leg.offset = '0';
      leg.weight = 1;
      leg.volume = 1;
      leg.slip_ticks = slips[i];
    }
    b.legs[0].op = '-';
    b.levels[0].open_cond = '1';
    b.levels[0].open_price = open_below;
    b.levels[0].close_cond = '2';
    b.levels[0].close_price = close_above;
    b.levels[0].open_volume = b.levels[0].close_volume = 1;
    return b;
  }
  int StartBuiltin(const ArbParam& block) {
    st_cpack start;
    clear_cpack(start);
    start.rt = TID_StgStart;
    put_body(start, block);
    return stg_request_(&start);
  }
  std::vector<simbroker::Order> OrdersOf(const std::string& id) const {
    std::vector<simbroker::Order> out;
    for (const simbroker::Order& o : broker_->GetOrders(kAccount))
      if (o.req.instrument_id == id) out.push_back(o);
    return out;
  }
  static void CV_STDCALL CollectStatus(st_cpack* record) {
    if (record->rt != TID_StgStatus) return;
    ArbParam block;
    get_body(*record, &block);
    std::lock_guard<std::mutex> lock(StatusLock());
    StatusPrices().push_back(block.combined_price);
  }
  static std::mutex& StatusLock() {
    static std::mutex* m = new std::mutex;
    return *m;
  }
  static std::vector<double>& StatusPrices() {
    static std::vector<double>* v = new std::vector<double>;
    return *v;
  }
  bool WaitForStatus(double combined) {
    return Terminal::WaitFor(
        [&] {
          std::lock_guard<std::mutex> lock(StatusLock());
          for (double p : StatusPrices())
            if (std::fabs(p - combined) < 1e-6) return true;
          return false;
        },
        kTimeoutMs);
  }

  std::string traded_, other_;
  double tick_ = 1, mid_ = 0, other_mid_ = 0, threshold_ = 0;
};

TEST_F(StrathostEndToEnd, SamplePluginOrdersWhenTheQuoteCrossesItsThreshold) {
  st_cpack start;
  clear_cpack(start);
  start.rt = TID_StgStart;
  start.plugin_flag = 1;
  copy_field(start.body.sall_name, "sample");
  ASSERT_EQ(stg_request_(&start), 0);
  ASSERT_TRUE(WaitForLog("sample: threshold"));

  // The subscription's first quote tells the side; nothing is ordered below the
  // threshold.
  ASSERT_TRUE(WaitForQuote(mid_));
  ASSERT_TRUE(broker_->SetQuote(traded_, Book(mid_ + tick_)));
  ASSERT_TRUE(WaitForQuote(mid_ + tick_));
  ASSERT_TRUE(broker_->SetQuote(traded_, Book(threshold_ + 2 * tick_)));
  ASSERT_TRUE(WaitForLog("sample: buy 2 " + traded_));
  ASSERT_TRUE(Terminal::WaitFor(
      [&] {
        for (const simbroker::Order& o : broker_->GetOrders(kAccount))
          if (o.req.instrument_id == traded_ && o.req.direction == '0' && o.req.volume == 2)
            return true;
        return false;
      },
      kTimeoutMs));
  // The order fills at the ask; both returns reach the plug-in.
  ASSERT_TRUE(WaitForLog("sample: order return " + traded_));
  ASSERT_TRUE(WaitForLog("sample: trade return " + traded_ + " 2"));
  size_t orders = 0;
  for (const simbroker::Order& o : broker_->GetOrders(kAccount))
    orders += o.req.instrument_id == traded_;
  EXPECT_EQ(orders, 1u);  // one order only
}

TEST_F(StrathostEndToEnd, SpreadOpensAndClosesAcrossItsLevel) {
  const double start = mid_ - other_mid_;
  // Slips of two ticks price each opening leg at the opposite side of the book.
  ASSERT_EQ(StartBuiltin(Spread(start - 5 * tick_, start + 5 * tick_, 2, 2)), 0);
  ASSERT_TRUE(WaitForStatus(start));  // the subscriptions' first quotes
  ASSERT_TRUE(broker_->SetQuote(traded_, Book(mid_ - 10 * tick_)));
  ASSERT_TRUE(WaitForStatus(start - 10 * tick_));
  ASSERT_TRUE(Terminal::WaitFor(
      [&] {
        return OrdersOf(traded_).size() == 1 && OrdersOf(other_).size() == 1 &&
               OrdersOf(traded_)[0].status == '0' && OrdersOf(other_)[0].status == '0';
      },
      kTimeoutMs));
  EXPECT_EQ(OrdersOf(traded_)[0].req.direction, '0');
  EXPECT_EQ(OrdersOf(other_)[0].req.direction, '1');

  // Back across the close: both legs close and fill. The quote may overtake the opening
  // returns on their way to the strategy, so it repeats as a live market's quotes do.
  bool closed = false;
  for (int round = 0; round < 150 && !closed; ++round) {
    ASSERT_TRUE(broker_->SetQuote(traded_, Book(mid_ + 10 * tick_ + (round % 2) * tick_)));
    closed = Terminal::WaitFor(
        [&] {
          std::vector<simbroker::Order> a = OrdersOf(traded_), b = OrdersOf(other_);
          return a.size() == 2 && b.size() == 2 && a[1].status == '0' && b[1].status == '0';
        },
        200);
  }
  ASSERT_TRUE(closed);
  EXPECT_EQ(OrdersOf(traded_)[1].req.direction, '1');
  EXPECT_EQ(OrdersOf(traded_)[1].req.offset, '1');
  EXPECT_EQ(OrdersOf(other_)[1].req.direction, '0');
}

TEST_F(StrathostEndToEnd, ARefusedLegDropsItsGroupAndCancelsTheOther) {
  const double start = mid_ - other_mid_;
  // Leg 1 rests at the ask (no slip); the broker refuses leg 0's order.
  ASSERT_EQ(StartBuiltin(Spread(start - 5 * tick_, start + 50 * tick_, 2, 0)), 0);
  ASSERT_TRUE(WaitForStatus(start));
  broker_->RefuseNext(600009, 31, kAccount);
  ASSERT_TRUE(broker_->SetQuote(traded_, Book(mid_ - 10 * tick_)));
  ASSERT_TRUE(Terminal::WaitFor(
      [&] { return OrdersOf(other_).size() == 1 && OrdersOf(other_)[0].status == '5'; },
      kTimeoutMs));
  for (const simbroker::Order& o : OrdersOf(traded_)) EXPECT_NE(o.status, '0');  // refused
}

TEST_F(StrathostEndToEnd, DailyGridLaysOutItsLevelsAndTheirOrdersReachTheBroker) {
  ArbParam grid{};
  copy_field(grid.name, "grid");
  grid.type = 9000;
  copy_field(grid.legs[0].instrument, traded_.c_str());
  grid.legs[0].direction = '0';
  grid.legs[0].offset = '0';
  grid.legs[0].weight = 1;
  grid.legs[0].volume = 1;
  grid.timed.breakout_ticks = 2;                               // step
  grid.timed.take_profit_ticks = 2;                            // width
  grid.timed.open_until = static_cast<int>(mid_ - 4 * tick_);  // lowest level
  grid.timed.open_from = static_cast<int>(mid_ + 4 * tick_);   // highest level
  ASSERT_EQ(StartBuiltin(grid), 0);
  // Five levels within four steps of the previous close: each places its order at once,
  // on the first quote after it started.
  bool placed = false;
  for (int round = 0; round < 150 && !placed; ++round) {
    ASSERT_TRUE(broker_->SetQuote(traded_, Book(mid_)));
    placed = Terminal::WaitFor([&] { return OrdersOf(traded_).size() >= 5; }, 200);
  }
  ASSERT_TRUE(placed);
  std::vector<double> prices;
  for (const simbroker::Order& o : OrdersOf(traded_)) prices.push_back(o.req.limit_price);
  for (int k = -2; k <= 2; ++k)
    EXPECT_NE(std::find(prices.begin(), prices.end(), mid_ + 2 * k * tick_), prices.end()) << k;
}

}  // namespace
