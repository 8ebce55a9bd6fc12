// The price ladder over the real Tradehub.so and BA_CTP.so, against simbrokerd (a child
// process on a loopback port, quotes set through its control connection) and accountsvcd on the
// run's rabbitmq-server. The ladder follows the broker's quotes of an instrument only it watches; a
// click on "卖开" at the bid's row fills; on SHFE a bought lot of today is closed by the right
// "平今" column. The account is logged in with the records the account list sends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/platform.h"
#include "common/text_helpers.h"
#include "terminal/app/terminal_units.h"
#include "terminal/data/data_module.h"
#include "terminal/data/data_monitor.h"
#include "terminal/trading/quick_order_controller.h"
#include "tests/support/program_folder.h"
#include "tests/terminal/support/one_account_scene.h"
#include "tests/terminal/support/recording_prompts.h"
#include "tests/terminal/support/terminal_logins.h"
#include "tests/terminal/support/terminal_test_support.h"

namespace {

using terminal::Dataset;
using terminal::QuickOrderController;
using terminal::Value;

using terminal_test::kAccount;
using terminal_test::kBroker;
using terminal_test::kDce;
using terminal_test::kPassword;
using terminal_test::kShfe;

using LadderAgainstTheBroker = terminal_test::OneAccountAgainstTheBroker;

TEST_F(LadderAgainstTheBroker, ClicksFillAndTheLadderFollowsQuotes) {
  terminal_test::RecordingPrompts prompts;
  TerminalUnits units(folder_.path());
  ASSERT_TRUE(units.Initialise(prompts));
  {
    TdmData dm(folder_.path(), units.link(), units.options());
    TFrmDataMonitor monitor(dm);
    terminal_test::TerminalLogins logins(units.link());

    // The service login, then the order account's trading and market-data logins.
    dm.StartApis();
    ASSERT_TRUE(logins.ServiceLogin(dm));
    Dataset& accounts = dm.ds("mdAccountInfo");
    accounts.append();
    accounts.set_value("accno", Value(kAccount));
    accounts.set_value("int0", Value(int64_t{1}));
    accounts.set_value("status", Value(int64_t{0}));
    ASSERT_TRUE(accounts.post());
    dm.OrderAccounts = {kAccount};
    const std::string front = scene_.front();
    ASSERT_TRUE(logins.TradeLogin(kAccount, kBroker, kPassword, front));
    ASSERT_TRUE(accounts.locate("accno", Value(kAccount)));
    accounts.edit();
    accounts.set_value("status", Value(int64_t{3}));
    ASSERT_TRUE(accounts.post());
    ASSERT_TRUE(logins.MarketDataLogin(dm, kAccount, kBroker, kPassword, front));
    ASSERT_TRUE(terminal_test::process_events_until(
        [&] { return dm.PriceTicks.count(kDce) && dm.PriceTicks.count(kShfe); }));

    // A ladder picked for an instrument nothing else watches subscribes it and follows
    // the broker's quotes.
    QuickOrderController ladder(dm, units.options());
    ladder.SetVisibleCount(11);
    ladder.SetSingleClick(true);
    ladder.Activate();
    dm.SelectInstrument(kDce);
    ASSERT_TRUE(terminal_test::process_events_until([&] { return ladder.instrument() == kDce; }));
    EXPECT_EQ(dm.HolderCount(kDce), 1);
    auto shows = [&](double last, double bid) {
      return terminal_test::process_events_until([&] {
        return ladder.quote().LastPrice == last && ladder.quote().BidPrice1 == bid &&
               ladder.row(5).price == last;
      });
    };
    set_quote(kDce, 2810, 2809, 2811);
    ASSERT_TRUE(shows(2810, 2809));
    EXPECT_EQ(ladder.row(6).price, 2809);
    EXPECT_EQ(ladder.row(6).bid_volume, 100);
    EXPECT_EQ(ladder.row(4).ask_volume, 100);
    set_quote(kDce, 2830, 2829, 2831);  // out of the range: rebuilt around it
    ASSERT_TRUE(shows(2830, 2829));
    EXPECT_EQ(ladder.row(0).price, 2835);

    // "卖开" at the bid's row fills.
    Dataset& orders = dm.ds("mdOrder");
    auto filled = [&](const char* instrument, const char* offset, double price) {
      return terminal_test::process_events_until([&] {
        for (int r = 0; r < orders.record_count(); ++r) {
          orders.move_to(r);
          if (orders.as_string("InstrumentID") == instrument &&
              orders.as_string("OrderStatus") == "0" &&
              orders.as_string("CombOffsetFlag") == offset &&
              orders.as_double("LimitPrice") == price)
            return true;
        }
        return false;
      });
    };
    ASSERT_EQ(ladder.Click(6, terminal::kAskSize), 1);
    EXPECT_TRUE(filled(kDce, "0", 2829));
    EXPECT_EQ(orders.as_string("InvestorID"), kAccount);
    EXPECT_EQ(orders.as_string("Direction"), "1");

    // SHFE: a lot bought today is closed by the right "平今" column at the bid.
    dm.SelectInstrument(kShfe);
    ASSERT_TRUE(terminal_test::process_events_until([&] { return ladder.instrument() == kShfe; }));
    EXPECT_EQ(dm.HolderCount(kDce), 0);
    ASSERT_TRUE(ladder.close_today_shown());
    set_quote(kShfe, 3510, 3509, 3511);
    ASSERT_TRUE(shows(3510, 3509));
    ASSERT_EQ(ladder.Click(4, terminal::kBidSize), 1);  // buy open at the ask
    ASSERT_TRUE(filled(kShfe, "0", 3511));
    ASSERT_EQ(ladder.Click(6, terminal::kSellCloseToday), 1);
    EXPECT_TRUE(filled(kShfe, "3", 3509));
    EXPECT_EQ(orders.as_string("Direction"), "1");
    EXPECT_TRUE(ladder.message().isEmpty());
    EXPECT_TRUE(prompts.shown.empty());
    ladder.Close();
    dm.StopApis();
  }
  units.Finalise();
}

}  // namespace
