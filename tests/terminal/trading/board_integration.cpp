// The market board and the order ticket over the real Tradehub.so and BA_CTP.so, against
// simbrokerd (a child process on a loopback port, quotes set through its control
// connection, as simctl sets them) and accountsvcd
// on the run's rabbitmq-server. The board a previous session saved is subscribed again at
// the market-data login and its rows follow the broker's quotes; a ticket order at the
// counterparty price fills and reaches mdOrder; a market order on SHFE is refused by the
// broker and the refusal reaches the system log. The account is logged in with the
// records the account list sends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/platform.h"
#include "common/text_helpers.h"
#include "terminal/app/terminal_units.h"
#include "terminal/data/data_module.h"
#include "terminal/data/data_monitor.h"
#include "terminal/trading/market_board_controller.h"
#include "terminal/trading/order_ticket_controller.h"
#include "tests/support/program_folder.h"
#include "tests/terminal/support/one_account_scene.h"
#include "tests/terminal/support/recording_link.h"
#include "tests/terminal/support/recording_prompts.h"
#include "tests/terminal/support/terminal_logins.h"
#include "tests/terminal/support/terminal_test_support.h"

namespace {

using terminal::BoardColumn;
using terminal::Dataset;
using terminal::OrderTicketController;
using terminal::Value;

using terminal_test::kAccount;
using terminal_test::kBroker;
using terminal_test::kDce;  // on the saved board too; the ticket trades it
using terminal_test::kPassword;
using terminal_test::kShfe;  // on the saved board

using BoardAgainstTheBroker = terminal_test::OneAccountAgainstTheBroker;

TEST_F(BoardAgainstTheBroker, BoardFollowsQuotesAndTicketOrdersReachTheBroker) {
  terminal_test::RecordingPrompts prompts;
  TerminalUnits units(folder_.path());
  ASSERT_TRUE(units.Initialise(prompts));

  // The previous session: its board held both instruments and was saved at its end.
  {
    terminal_test::link_recorder().reset();
    const LibraryLink recording = terminal_test::recording_link();
    TdmData previous(folder_.path(), recording, units.options());
    terminal::MarketBoardController board(previous, nullptr, prompts);
    board.Subscribe(QStringLiteral("%1,%2").arg(kShfe, kDce));
  }

  {
    TdmData dm(folder_.path(), units.link(), units.options());
    TFrmDataMonitor monitor(dm);
    terminal::MarketBoardController board(dm, &monitor, prompts);
    EXPECT_EQ(dm.BoardInstruments, (std::vector<std::string>{kShfe, kDce}));
    terminal_test::TerminalLogins logins(units.link());

    // The service login through accountsvcd, as the login dialog sends it.
    dm.StartApis();
    ASSERT_TRUE(logins.ServiceLogin(dm));

    // The order account logs in to trading and market data, as the account list does.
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
    ASSERT_TRUE(terminal_test::process_events_until([&] { return dm.PriceTicks.count(kDce); }));

    // The saved board was subscribed again at the login: its rows follow the quotes.
    terminal::MarketBoardModel& rows = board.model();
    auto shows = [&](const char* instrument, BoardColumn column, const char* text) {
      return terminal_test::process_events_until([&] {
        const int row = rows.RowOf(instrument);
        return row >= 0 && rows.data(rows.index(row, static_cast<int>(column))).toString() == text;
      });
    };
    set_quote(kShfe, 3510, 3509, 3511);
    ASSERT_TRUE(shows(kShfe, BoardColumn::kLastPrice, "3510"));
    EXPECT_TRUE(shows(kShfe, BoardColumn::kBidPrice1, "3509"));
    set_quote(kShfe, 3520, 3519, 3521);
    ASSERT_TRUE(shows(kShfe, BoardColumn::kAskPrice1, "3521"));
    EXPECT_TRUE(shows(kShfe, BoardColumn::kChange, "20"));
    EXPECT_EQ(dm.ds("mdMD").lookup("InstrumentID", Value(kShfe), "LastPrice"), Value(3520.0));
    set_quote(kDce, 2810, 2809, 2811);
    ASSERT_TRUE(shows(kDce, BoardColumn::kLastPrice, "2810"));

    // A ticket at the counterparty price: the buy goes at the ask, fills, reaches mdOrder.
    OrderTicketController ticket(dm, prompts);
    ticket.SetInstrument(QString::fromLatin1(kDce));
    ticket.SetPriceType(OrderTicketController::kCounterparty);
    ASSERT_TRUE(terminal_test::process_events_until([&] {
      set_quote(kDce, 2812, 2811, 2813);
      return terminal_test::process_events_until([&] { return ticket.buy_price() == 2813; }, 2);
    }));
    ASSERT_EQ(ticket.PlaceOrder('0'), 1);
    Dataset& orders = dm.ds("mdOrder");
    ASSERT_TRUE(terminal_test::process_events_until([&] {
      return orders.locate("OrderStatus", Value("0")) && orders.as_string("InstrumentID") == kDce;
    }));
    EXPECT_EQ(orders.as_double("LimitPrice"), 2813);
    EXPECT_EQ(orders.as_string("InvestorID"), kAccount);

    // A market order on SHFE: sent, refused by the broker, logged.
    OrderTicketController market(dm, prompts);
    market.SetInstrument(QString::fromLatin1(kShfe));
    market.SetPriceType(OrderTicketController::kMarket);
    ASSERT_EQ(market.PlaceOrder('1'), 1);
    Dataset& log = dm.ds("mdApplog");
    ASSERT_TRUE(terminal_test::process_events_until([&] {
      return log.locate("logstr", Value(std::string(kAccount) + " [600009|"), {false, true});
    }));
    EXPECT_NE(log.as_string("logstr").find(":95-"), std::string::npos) << log.as_string("logstr");
    EXPECT_TRUE(prompts.shown.empty());
    dm.StopApis();
  }
  units.Finalise();
}

}  // namespace
