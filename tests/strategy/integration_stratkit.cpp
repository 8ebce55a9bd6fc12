// The strategy SDK end to end: Tradehub.so with BA_CTP.so and Stratkit.so in a temporary
// program folder, the simulated broker in this process on a loopback port. The account
// 000201 logs in to trading and market data as the terminal does; a strategy then reads
// quotes, places, fills and cancels orders, transfers money and reads bars through the
// STAPI_ exports.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/gbk.h"
#include "common/text_helpers.h"
#include "copytrade/demo/copytrade_rig.h"
#include "sim/broker/sim_broker.h"
#include "strategy/stapi.h"
#include "tests/support/program_folder.h"

namespace {

using copytrade_rig::Terminal;

// Also selects the account in the broker's configuration that receives the bank, so the account
// used at login and the one the broker reports orders and banks for stay the same.
constexpr const char* kAccount = "000201";
// An upper bound for each login and each polled wait, not a delay: a wait ends as soon as its
// condition holds.
constexpr int kTimeoutMs = 30000;
constexpr double kBankBalance = 50000;

// The exports a strategy host binds by name.
struct Stapi {
  decltype(&STAPI_Init) init = nullptr;
  decltype(&STAPI_SendOrder) send_order = nullptr;
  decltype(&STAPI_CancelOrder) cancel_order = nullptr;
  decltype(&STAPI_CashInOut) cash_in_out = nullptr;
  decltype(&STAPI_WriteLog) write_log = nullptr;
  decltype(&STAPI_GetOrder) get_order = nullptr;
  decltype(&STAPI_GetPosition) get_position = nullptr;
  decltype(&STAPI_GetAccount) get_account = nullptr;
  decltype(&STAPI_GetInstrument) get_instrument = nullptr;
  decltype(&STAPI_GetMarketData) get_market_data = nullptr;
  decltype(&STAPI_GetKData) get_kdata = nullptr;

  // Resolves the exports in a fixed order and stops at the first one missing. The error then names
  // that export, and the pointers after it stay null, so the table may be used only after Bind has
  // returned true. RTLD_NOW makes an unresolved symbol fail here rather than at a later call.
  bool Bind(const std::string& path, std::string* error) {
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);  // never closed
    if (!lib) {
      *error = dlerror();
      return false;
    }
    // out points to one of the members above, so removing one pointer level gives that member's
    // own function type. The cast therefore follows the declaration in stapi.h and needs no
    // signature written out here.
    auto bind = [&](const char* name, auto* out) {
      *out = reinterpret_cast<std::remove_pointer_t<decltype(out)>>(dlsym(lib, name));
      if (!*out) *error = std::string("missing ") + name;
      return *out != nullptr;
    };
    return bind("STAPI_Init", &init) && bind("STAPI_SendOrder", &send_order) &&
           bind("STAPI_CancelOrder", &cancel_order) && bind("STAPI_CashInOut", &cash_in_out) &&
           bind("STAPI_WriteLog", &write_log) && bind("STAPI_GetOrder", &get_order) &&
           bind("STAPI_GetPosition", &get_position) && bind("STAPI_GetAccount", &get_account) &&
           bind("STAPI_GetInstrument", &get_instrument) &&
           bind("STAPI_GetMarketData", &get_market_data) && bind("STAPI_GetKData", &get_kdata);
  }
};

// Builds a complete environment for each case: a broker with a bank and two quoted contracts, a
// folder of linked libraries, then the terminal and the strategy exports, and last the two logins.
// Terminal and exports work in the same process on the same gateway, so what the terminal queries
// becomes readable through stapi_. Results arrive asynchronously, which is why the cases poll
// through WaitFor instead of reading once. A failed ASSERT in SetUp skips the test body, but
// TearDown still runs.
class StratkitEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the broker starts and the libraries are loaded, so that their code finds it in
    // the environment. The final 1 replaces a value inherited from the shell.
    setenv("CORVANE_TIME_DIVISOR", "10", 1);
    simbroker::SimBrokerConfig config = simbroker::SimBrokerConfig::Defaults();
    config.quote_interval_ms = 0;  // quotes move only when the test sets them
    // The broker is constructed from this configuration further down, so the bank has to be added
    // first. The transfer in the first case must give the same bank password.
    for (simbroker::AccountSpec& a : config.accounts) {
      if (a.investor_id != kAccount) continue;
      simbroker::BankAccountSpec bank;
      bank.bank_id = std::string("1");
      bank.account = std::string("6222020000000201");
      bank.password = std::string("bank201");
      bank.balance = kBankBalance;
      a.banks.push_back(bank);
    }
    // The first "m" contract becomes traded_ and the second barred_; later ones are ignored.
    // Separate contracts keep the untimed quotes of the trading case away from the bar case.
    // Rounding the previous settlement to a tick puts every price derived from mid_ on the tick
    // grid.
    for (const simbroker::InstrumentSpec& spec : config.instruments) {
      if (spec.product != "m") continue;
      if (traded_.empty()) {
        traded_ = spec.id;
        tick_ = spec.tick;
        multiplier_ = spec.multiplier;
        mid_ = spec.round_to_tick(spec.pre_settlement);
      } else if (barred_.empty()) {
        barred_ = spec.id;
      }
    }
    // barred_ is filled only after traded_, so this one check covers both.
    ASSERT_FALSE(barred_.empty());
    broker_ = std::make_unique<simbroker::SimBroker>(config);
    ASSERT_TRUE(broker_->Start(0));
    ASSERT_TRUE(broker_->SetQuote(traded_, Book(mid_, "")));
    // Outside the sessions: the subscription's first push builds no bar.
    ASSERT_TRUE(broker_->SetQuote(barred_, Book(mid_, "08:00:00")));

    for (const char* lib : {"Tradehub.so", "BA_CTP.so", "thosttraderapi.so", "thostmduserapi.so",
                            "Followcore.so", "Stratkit.so"})
      folder_.link(lib);
    folder_.write_file("config.ini", "[APP]\r\n");
    folder_.enter();

    std::string error;
    ASSERT_TRUE(terminal_.Load(folder_.path(), &error)) << error;
    ASSERT_TRUE(stapi_.Bind(folder_.file("Stratkit.so"), &error)) << error;
    ASSERT_EQ(terminal_.Start(), "CTP|CTP;");
    stapi_.init();
    const std::string front = "127.0.0.1:" + std::to_string(broker_->port());
    ASSERT_TRUE(terminal_.LogIn({kAccount, "sim201"}, front, kTimeoutMs, &error)) << error;
    ASSERT_TRUE(terminal_.LogInMarketData({kAccount, "sim201"}, front, kTimeoutMs, &error))
        << error;
  }
  void TearDown() override {
    terminal_.Stop();
    // broker_ is still null when SetUp stopped before creating it. The terminal is stopped first,
    // while the broker it is connected to still runs.
    if (broker_) broker_->Stop();
  }

  // Leaves a wide gap around the last price, so that an order a few ticks away rests. With last
  // 3000 and a tick of 1, the bids run 2990, 2989 and so on, and the asks 3010, 3011 and so on.
  simbroker::Quote Book(double last, const std::string& update_time) const {
    simbroker::Quote q;
    q.last = last;
    for (int i = 0; i < simbroker::kLevels; ++i) {
      q.bid[i] = last - (10 + i) * tick_;
      q.ask[i] = last + (10 + i) * tick_;
      q.bid_volume[i] = q.ask_volume[i] = 100;
    }
    q.update_time = update_time;
    return q;
  }
  bool WaitFor(const std::function<bool()>& done) { return Terminal::WaitFor(done, kTimeoutMs); }
  // The strategy's view of an order; OrderStatus 0 while it has none.
  CThostFtdcOrderField Order(int local_id) {
    CThostFtdcOrderField o{};
    // The number 0 is not the character '0' that means fully traded, so a wait for a fill can't
    // succeed on an order that isn't there.
    if (stapi_.get_order(&o, local_id, 1) != 1) o.OrderStatus = 0;
    return o;
  }
  // The price is compared exactly, so it must come through the gateway unrounded. Callers pass a
  // value that differs from the previous quote; otherwise the old one would satisfy the wait.
  bool WaitForPushedLast(const std::string& id, double last) {
    return WaitFor([&] {
      CThostFtdcDepthMarketDataField q{};
      return stapi_.get_market_data(&q, id.c_str()) == 0 && q.LastPrice == last;
    });
  }

  std::unique_ptr<simbroker::SimBroker> broker_;
  corvane::test::ProgramFolder folder_;
  Terminal terminal_;
  Stapi stapi_;
  std::string traded_, barred_;
  double tick_ = 1, mid_ = 0;
  int multiplier_ = 1;
};

TEST_F(StratkitEndToEnd, StrategyTradesReadsAndTransfersThroughTheGateway) {
  // A quote nobody subscribed: queried from the broker; then pushed after the subscription.
  CThostFtdcDepthMarketDataField quote{};
  ASSERT_EQ(stapi_.get_market_data(&quote, traded_.c_str()), 0);
  EXPECT_EQ(quote.LastPrice, mid_);
  EXPECT_EQ(std::string(quote.InstrumentID), traded_);
  ASSERT_TRUE(broker_->SetQuote(traded_, Book(mid_ + tick_, "")));
  ASSERT_TRUE(WaitForPushedLast(traded_, mid_ + tick_));

  // A resting order, then a quote that crosses it.
  const double price = mid_ - 5 * tick_;
  // The three characters are the CTP codes for buy, open and speculation. The result is the local
  // id by which Order looks the order up.
  const int id = stapi_.send_order(traded_.c_str(), price, 1, '0', '0', '1');
  ASSERT_GT(id, 0);
  ASSERT_TRUE(WaitFor([&] { return Order(id).OrderStatus == '3'; }));
  EXPECT_EQ(Order(id).VolumeTotalOriginal, 1);
  simbroker::Quote crossing = Book(price, "");
  // Book alone would put the best ask ten ticks above the limit and leave the order resting. Here
  // the first ask equals the limit and the further ones lie below it.
  for (int i = 0; i < simbroker::kLevels; ++i) crossing.ask[i] = price - i * tick_;
  ASSERT_TRUE(broker_->SetQuote(traded_, crossing));
  ASSERT_TRUE(WaitFor([&] { return Order(id).OrderStatus == '0'; }));

  // Positions and funds as the terminal's queries bring them; the profit follows quotes.
  CThostFtdcInstrumentField instrument{};
  ASSERT_EQ(stapi_.get_instrument(&instrument, traded_.c_str()), 0);
  EXPECT_EQ(instrument.VolumeMultiple, multiplier_);
  // A result of 0 covers only the sending; the answers come later, so the wait below polls until
  // both position and funds can be read.
  for (uint32_t rt : {TID_ReqQryInvestorPosition, TID_ReqQryTradingAccount}) {
    st_cpack query;
    clear_cpack(query);
    query.rt = rt;
    copy_field(query.account, kAccount);
    copy_field(query.intf_id, "CTP");
    ASSERT_EQ(terminal_.Request(&query), 0);
  }
  ASSERT_TRUE(WaitFor([&] {
    CThostFtdcInvestorPositionField p{};
    CThostFtdcTradingAccountField a{};
    // Success codes differ between the exports: get_position returns 1 when it has found a
    // position, get_account returns 0.
    return stapi_.get_position(&p, traded_.c_str(), '2', '1', 1) == 1 && p.Position == 1 &&
           stapi_.get_account(&a) == 0;
  }));
  // One lot bought at price gains 7 ticks. With a tick of 1 and a multiplier of 10 that is 70, for
  // the position and, as it is the only one, for the account. No new query is sent, so the profit
  // has to come from the pushed quote.
  const double later = price + 7 * tick_;
  ASSERT_TRUE(broker_->SetQuote(traded_, Book(later, "")));
  ASSERT_TRUE(WaitForPushedLast(traded_, later));
  CThostFtdcInvestorPositionField position{};
  ASSERT_EQ(stapi_.get_position(&position, traded_.c_str(), '2', '1', 1), 1);
  EXPECT_NEAR(position.PositionProfit, 7 * tick_ * multiplier_, 1e-6);
  CThostFtdcTradingAccountField funds{};
  ASSERT_EQ(stapi_.get_account(&funds), 0);
  EXPECT_NEAR(funds.PositionProfit, 7 * tick_ * multiplier_, 1e-6);

  // Another resting order, cancelled by the strategy.
  const int other = stapi_.send_order(traded_.c_str(), later - 20 * tick_, 2, '0', '0', '1');
  ASSERT_GT(other, 0);
  ASSERT_TRUE(WaitFor([&] { return Order(other).OrderStatus == '3'; }));
  // This copy serves twice: the cancel takes it as the order to withdraw, and its BrokerOrderSeq
  // finds the same order in the broker's own list.
  CThostFtdcOrderField resting = Order(other);
  ASSERT_EQ(stapi_.cancel_order(&resting), 0);
  ASSERT_TRUE(WaitFor([&] { return Order(other).OrderStatus == '5'; }));
  bool cancelled_at_broker = false;
  for (const simbroker::Order& o : broker_->GetOrders(kAccount))
    if (o.broker_order_seq == resting.BrokerOrderSeq) cancelled_at_broker = o.status == '5';
  EXPECT_TRUE(cancelled_at_broker);

  // Bank to futures: the broker's bank balance follows.
  ASSERT_EQ(stapi_.cash_in_out("sim201", "bank201", 1000, 1), 0);
  // The call's 0 does not show that the money has moved, so the broker's balance is polled until
  // it reaches 50000 - 1000 = 49000.
  ASSERT_TRUE(WaitFor([&] {
    std::vector<simbroker::BankState> banks = broker_->GetBanks(kAccount);
    return !banks.empty() && std::fabs(banks[0].balance - (kBankBalance - 1000)) < 1e-6;
  }));

  // A log line reaches every callback of the gateway (the adapter answers the echo with
  // -1, which the export hands on).
  stapi_.write_log("策略日志 100%");
  // There is no wait here: the record must have reached the callbacks by the time write_log
  // returns. The text travels as GBK and is converted back before the comparison; one matching
  // record is enough.
  bool logged = false;
  for (const st_cpack& r : terminal_.Received(TID_WriteLog))
    logged |= gbk_to_utf8(r.body.vsvarstr0, sizeof r.body.vsvarstr0) == "策略日志 100%";
  EXPECT_TRUE(logged);
}

TEST_F(StratkitEndToEnd, QuotesWithSetTimesMakeOneMinuteBars) {
  CThostFtdcDepthMarketDataField quote{};
  ASSERT_EQ(stapi_.get_market_data(&quote, barred_.c_str()), 0);  // subscribes
  struct Tick {
    const char* time;
    double last;
  };
  // Two ticks fall in the minute from 09:30 and one in the next. The second is the high and the
  // close of its bar, and the third opens a new bar.
  const Tick ticks[] = {
      {"09:30:05", mid_}, {"09:30:40", mid_ + 2 * tick_}, {"09:31:10", mid_ - tick_}};
  for (const Tick& t : ticks) {
    ASSERT_TRUE(broker_->SetQuote(barred_, Book(t.last, t.time)));
    // Each tick must be seen before the next is set, or a later quote could replace it and the bar
    // would miss its price. The times are all different, so UpdateTime identifies the tick.
    ASSERT_TRUE(WaitFor([&] {
      CThostFtdcDepthMarketDataField q{};
      return stapi_.get_market_data(&q, barred_.c_str()) == 0 &&
             std::string(q.UpdateTime) == t.time;
    }));
  }
  st_kdata bars[3] = {};
  // A request for more bars than exist yields 0 instead of the two available.
  EXPECT_EQ(stapi_.get_kdata(barred_.c_str(), 1, bars, 3), 0);  // only two bars
  ASSERT_EQ(stapi_.get_kdata(barred_.c_str(), 1, bars, 2), 2);
  // Bars are labelled with the end of their minute and returned oldest first: 09:30:05 and
  // 09:30:40 belong to 931, 09:31:10 to 932.
  EXPECT_EQ(bars[0].time, 931);
  EXPECT_FLOAT_EQ(bars[0].open, static_cast<float>(mid_));
  EXPECT_FLOAT_EQ(bars[0].high, static_cast<float>(mid_ + 2 * tick_));
  EXPECT_FLOAT_EQ(bars[0].close, static_cast<float>(mid_ + 2 * tick_));
  EXPECT_EQ(bars[1].time, 932);
  EXPECT_FLOAT_EQ(bars[1].close, static_cast<float>(mid_ - tick_));
  // The bar's date is the trading day written as one number, so its decimal text equals the
  // broker's string.
  EXPECT_EQ(std::to_string(bars[1].date), broker_->trading_day());
}

}  // namespace
