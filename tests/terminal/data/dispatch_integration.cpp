// The dispatcher and the request builders over the real Tradehub.so, BA_CTP.so and
// Followcore.so, bound by the terminal's binding, against the simulated broker in this
// process on a loopback port: a login fills the tables, orders go through their states, a
// fill brings its trade and position, a close takes part of it, and a loss rule cancels, then
// closes. The order
// account is logged in through the copy-trading rig's login chain (the account list does that in
// the program); the records reach the data module through the bridge.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "common/platform.h"
#include "copytrade/demo/copytrade_rig.h"
#include "sim/broker/sim_broker.h"
#include "terminal/app/terminal_units.h"
#include "terminal/data/data_module.h"
#include "terminal/data/data_monitor.h"
#include "terminal/data/server_status.h"
#include "tests/support/program_folder.h"
#include "tests/terminal/support/recording_prompts.h"
#include "tests/terminal/support/terminal_test_support.h"

namespace {

using corvane::test::ProgramFolder;
using terminal::Dataset;
using terminal::Value;

constexpr const char* kOrder = "000201";
constexpr const char* kSample = "000101";
constexpr int kTimeoutMs = 30000;

TEST(DispatchAgainstTheBroker, LoginFillsTheTablesAndOrdersGoThroughTheirStates) {
  simbroker::SimBrokerConfig config = simbroker::SimBrokerConfig::Defaults();
  config.quote_interval_ms = 0;
  std::string instrument;
  double tick = 0;
  double mid = 0;
  for (const simbroker::InstrumentSpec& spec : config.instruments) {
    if (spec.product == "m" && instrument.empty()) {
      instrument = spec.id;
      tick = spec.tick;
      mid = spec.round_to_tick(spec.pre_settlement);
    }
  }
  ASSERT_FALSE(instrument.empty());
  simbroker::SimBroker broker(config);
  ASSERT_TRUE(broker.Start(0));
  simbroker::Quote quote;
  quote.last = mid;
  for (int i = 0; i < simbroker::kLevels; ++i) {
    quote.bid[i] = mid - (1 + i) * tick;
    quote.ask[i] = mid + (1 + i) * tick;
    quote.bid_volume[i] = quote.ask_volume[i] = 100;
  }
  ASSERT_TRUE(broker.SetQuote(instrument, quote));

  ProgramFolder folder;
  for (const char* lib :
       {"Tradehub.so", "BA_CTP.so", "thosttraderapi.so", "thostmduserapi.so", "Followcore.so"})
    folder.link(lib);
  folder.write_file("config.ini", "[MQ]\nHOST=127.0.0.1\nPORT=1\n");
  folder.enter();
  platform::reset_module_dir();

  terminal_test::RecordingPrompts prompts;
  TerminalUnits units(folder.path());
  ASSERT_TRUE(units.Initialise(prompts));
  {
    TdmData dm(folder.path(), units.link(), units.options());
    TFrmDataMonitor monitor(dm);
    terminal_test::mark_service_logged_in();
    ASSERT_TRUE(terminal_test::process_events_until([&] { return dm.ServiceLoggedIn; }));
    dm.OrderAccounts = {kOrder};
    dm.StartApis();
    EXPECT_EQ(dm.ds("mdInterfaceType").lookup("name", Value("CTP"), "name"), Value("CTP"));

    copytrade_rig::Terminal rig;
    std::string error;
    ASSERT_TRUE(rig.Load(folder.path(), &error)) << error;
    const std::string front = "127.0.0.1:" + std::to_string(broker.port());
    ASSERT_TRUE(rig.LogIn({kOrder, "sim201"}, front, kTimeoutMs, &error)) << error;
    ASSERT_TRUE(rig.LogIn({kSample, "sim101"}, front, kTimeoutMs, &error)) << error;

    ASSERT_TRUE(terminal_test::process_events_until([&] {
      monitor.FundsTimer();
      return !dm.ds("mdInstrument").is_empty() && !dm.ds("mdTradingAccount").is_empty();
    }));
    EXPECT_EQ(dm.ds("mdTradingAccount").as_string("AccountID"), kOrder);
    EXPECT_GT(dm.VolumeMultiples[instrument], 0);
    EXPECT_EQ(ServerStatus().TradeStatus, "交易接口已登录");

    // A resting order shows in mdOrder and is cancelled.
    auto order = [&](double price) {
      CThostFtdcInputOrderField o{};
      std::strcpy(o.InvestorID, kOrder);
      std::strcpy(o.InstrumentID, instrument.c_str());
      o.Direction = '0';
      o.CombOffsetFlag[0] = '0';
      o.CombHedgeFlag[0] = '1';
      o.LimitPrice = price;
      o.VolumeTotalOriginal = 1;
      return o;
    };
    Dataset& orders = dm.ds("mdOrder");
    CThostFtdcInputOrderField resting = order(mid - 5 * tick);
    ASSERT_TRUE(dm.Requests().InsertOrder(resting));
    ASSERT_TRUE(terminal_test::process_events_until([&] {
      return orders.record_count() == 1 && orders.as_string("OrderStatus") == "3";
    })) << orders.as_string("OrderStatus");
    ASSERT_TRUE(dm.Requests().CancelOrder(orders));
    ASSERT_TRUE(terminal_test::process_events_until([&] {
      orders.first();
      return orders.as_string("OrderStatus") == "5";
    }));

    // One that crosses the book fills: its trade reaches mdTrade.
    CThostFtdcInputOrderField crossing = order(mid + tick);
    ASSERT_TRUE(dm.Requests().InsertOrder(crossing));
    ASSERT_TRUE(terminal_test::process_events_until(
        [&] { return orders.record_count() == 2 && !dm.ds("mdTrade").is_empty(); }));
    EXPECT_EQ(dm.ds("mdTrade").as_string("InvestorID"), kOrder);
    EXPECT_TRUE(orders.locate("OrderStatus", Value("0")));
    // The adapter's follow-up position query brings the long position.
    Dataset& positions = dm.ds("mdPosition");
    ASSERT_TRUE(terminal_test::process_events_until([&] {
      return positions.locate("InvestorID", Value(kOrder)) && positions.as_int("Position") == 1;
    }));

    // A resting order filled by the broker's controls (as simctl fills it) brings its trade
    // and adds to the position; CloseOrReverse with a volume below the position closes
    // that part only.
    CThostFtdcInputOrderField to_fill = order(mid - 5 * tick);
    ASSERT_TRUE(dm.Requests().InsertOrder(to_fill));
    ASSERT_TRUE(terminal_test::process_events_until(
        [&] { return orders.record_count() == 3 && orders.locate("OrderStatus", Value("3")); }));
    const int trades_before = dm.ds("mdTrade").record_count();
    ASSERT_EQ(
        broker.FillOrder(static_cast<int>(orders.as_int("BrokerOrderSeq")), mid - 5 * tick, 1), 0);
    ASSERT_TRUE(terminal_test::process_events_until([&] {
      return dm.ds("mdTrade").record_count() == trades_before + 1 &&
             positions.locate("InvestorID", Value(kOrder)) && positions.as_int("Position") == 2;
    }));
    ASSERT_TRUE(dm.Requests().CloseOrReverse(positions, 1, false, 0));
    ASSERT_TRUE(terminal_test::process_events_until([&] {
      return orders.record_count() == 4 && positions.locate("InvestorID", Value(kOrder)) &&
             positions.as_int("Position") == 1;
    }));

    // A loss rule: the quote falls, the funds show the loss; the guard cancels the
    // working order first, then closes the position.
    CThostFtdcInputOrderField waiting = order(mid - 40 * tick);  // below the fallen book too
    ASSERT_TRUE(dm.Requests().InsertOrder(waiting));
    ASSERT_TRUE(terminal_test::process_events_until(
        [&] { return orders.record_count() == 5 && orders.locate("OrderStatus", Value("3")); }));
    Dataset& accounts = dm.ds("mdAccountInfo");
    accounts.append();
    accounts.set_value("accno", Value(kOrder));
    accounts.set_value("str0", Value("持仓盈亏"));
    accounts.set_value("str1", Value("<"));
    accounts.set_value("dbl0", Value(-1.0));
    ASSERT_TRUE(accounts.post());
    simbroker::Quote fallen = quote;
    for (int i = 0; i < simbroker::kLevels; ++i) {
      fallen.bid[i] -= 20 * tick;
      fallen.ask[i] -= 20 * tick;
    }
    fallen.last = mid - 20 * tick;
    ASSERT_TRUE(broker.SetQuote(instrument, fallen));
    Dataset& funds = dm.ds("mdTradingAccount");
    // One funds query a second, as the adapter paces them: a query per poll would queue
    // hundreds ahead of the position answers the guard's steps wait for.
    auto last_query = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    ASSERT_TRUE(terminal_test::process_events_until([&] {
      if (std::chrono::steady_clock::now() - last_query >= std::chrono::seconds(1)) {
        dm.Requests().QueryTradingAccount("", kOrder);
        last_query = std::chrono::steady_clock::now();
      }
      terminal_test::process_events_until([] { return false; }, 0);
      monitor.FundsTimer();
      return funds.locate("AccountID", Value(kOrder)) && funds.as_double("PositionProfit") < -1;
    }));
    dm.CheckForcedClose();
    ASSERT_TRUE(terminal_test::process_events_until(
        [&] { return !orders.locate("OrderStatus", Value("3")); }));
    EXPECT_TRUE(positions.locate("InvestorID", Value(kOrder)));  // not closed in that pass
    EXPECT_EQ(orders.record_count(), 5);
    dm.CheckForcedClose();  // nothing left to cancel: the close
    ASSERT_TRUE(terminal_test::process_events_until(
        [&] { return !positions.locate("InvestorID", Value(kOrder)); }));

    // Another terminal's order on the sample account lands in mdOrder2.
    simbroker::TerminalOrder other;
    other.investor_id = kSample;
    other.instrument_id = instrument;
    other.price = mid - 3 * tick;
    ASSERT_EQ(broker.InsertOrderAs(other), 0);
    ASSERT_TRUE(terminal_test::process_events_until(
        [&] { return dm.ds("mdOrder2").locate("InvestorID", Value(kSample)); }));
    EXPECT_EQ(orders.record_count(), 6);  // the sample account's is not among them

    dm.StopApis();
  }
  units.Finalise();
  broker.Stop();
}

}  // namespace
