// The order, trade and position grids over the real Tradehub.so and BA_CTP.so, against
// simbrokerd (a child process on a loopback port, driven through its control connection
// as simctl drives it) and accountsvcd on
// the run's rabbitmq-server. The order account 000201 starts with yesterday's long SHFE
// position; the sample account 000101 is logged in too. A ticket order shows in the
// order accounts' grid and a double-click cancels it; a fill shows in the trade and
// position grids; another terminal's order on 000101 shows in the sample grid only; the
// focused position's details match the broker's open lots; the close of both rows of an
// SHFE position (today's and yesterday's) leaves none at the broker.
#include <gtest/gtest.h>

#include <QSortFilterProxyModel>
#include <QTableView>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/platform.h"
#include "common/text_helpers.h"
#include "terminal/app/terminal_units.h"
#include "terminal/data/data_module.h"
#include "terminal/data/data_monitor.h"
#include "terminal/data/dataset_table_model.h"
#include "terminal/trading/grid_columns.h"
#include "terminal/trading/order_grid_controller.h"
#include "terminal/trading/order_grid_view.h"
#include "terminal/trading/order_ticket_controller.h"
#include "terminal/trading/position_grid_controller.h"
#include "terminal/trading/position_grid_view.h"
#include "terminal/trading/trade_grid_controller.h"
#include "terminal/trading/trade_grid_view.h"
#include "tests/support/program_folder.h"
#include "tests/terminal/support/recording_prompts.h"
#include "tests/terminal/support/terminal_logins.h"
#include "tests/terminal/support/terminal_test_support.h"

namespace {

using terminal::Dataset;
using terminal::OrderTicketController;
using terminal::Value;

constexpr const char* kBroker = "9999";
constexpr const char* kOrderAccount = "000201";
constexpr const char* kSampleAccount = "000101";
constexpr const char* kShfe = "rb2701";
constexpr const char* kDce = "m2701";

std::string password_of(const char* account) { return std::string("sim") + (account + 3); }

// The broker's accounts and instruments (after the [broker] section the scene writes).
std::string broker_sections() {
  std::string ini;
  for (const char* account : {kOrderAccount, kSampleAccount}) {
    ini += std::string("[account ") + account + "]\nbroker_id = " + kBroker +
           "\npassword = " + password_of(account) + "\nbalance = 10000000\n";
    if (account == kOrderAccount) ini += std::string("positions = ") + kShfe + ":long:2:3500\n";
    ini += "\n";
  }
  ini += std::string("[instrument ") + kShfe +
         "]\nproduct = rb\nexchange = SHFE\ntick = 1\nmultiplier = 10\nprice = 3500\n"
         "limit = 0.07\nmargin = 0.1\nfee_open_lot = 1\n\n";
  ini += std::string("[instrument ") + kDce +
         "]\nproduct = m\nexchange = DCE\ntick = 1\nmultiplier = 10\nprice = 2800\n"
         "limit = 0.07\nmargin = 0.1\nfee_open_lot = 1\n";
  return ini;
}

// The source row a grid shows, found by a field's value; -1 when not shown.
int shown_row(const terminal::TFrmBaseGrid& grid, terminal::DatasetTableModel& model,
              const char* field, const Value& value) {
  Dataset& rows = model.dataset();
  for (int r = 0; r < grid.proxy()->rowCount(); ++r) {
    const int source = grid.proxy()->mapToSource(grid.proxy()->index(r, 0)).row();
    if (rows.value_at(source, rows.field_index(field)) == value) return source;
  }
  return -1;
}

class GridsAgainstTheBroker : public ::testing::Test {
 protected:
  void SetUp() override {
    scene_.Start(broker_sections());
    ASSERT_FALSE(HasFatalFailure());
  }
  void TearDown() override { scene_.Stop(); }

  // A simctl command, run as the broker's control connection runs it; its output.
  std::string simctl(const std::vector<std::string>& args) { return scene_.Control(args); }
  void set_quote(const char* instrument, int last, int bid, int ask) {
    simctl({"quote", instrument, "--last", std::to_string(last), "--bid",
            std::to_string(bid) + ":100", "--ask", std::to_string(ask) + ":100"});
  }
  // The broker's open lots of an instrument: "trade volume price" items, sorted.
  std::vector<std::string> broker_lots(const char* account, const char* instrument) {
    std::istringstream in(simctl({"positions", account}));
    std::string line;
    bool lots = false;
    std::vector<std::string> out;
    while (std::getline(in, line)) {
      if (line == "open lots:") {
        lots = true;
        continue;
      }
      std::istringstream row(line);
      std::string id, dir, opened, trade, volume;
      double price = 0;
      if (!lots || !(row >> id >> dir >> opened >> trade >> volume >> price) || id != instrument)
        continue;
      out.push_back((trade == "-" ? "" : trade) + " " + volume + " " +
                    std::to_string(static_cast<int>(price)));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // The broker's position rows of an account that still hold lots.
  int broker_positions(const char* account, const char* instrument) {
    std::istringstream in(simctl({"positions", account}));
    std::string line;
    int held = 0;
    while (std::getline(in, line) && line != "open lots:") {
      std::istringstream row(line);
      std::string id, exchange, dir, date;
      int position = 0;
      if (row >> id >> exchange >> dir >> date >> position && id == instrument) held += position;
    }
    return held;
  }

  terminal_test::BrokerScene scene_;
  corvane::test::ProgramFolder& folder_ = scene_.folder();
};

TEST_F(GridsAgainstTheBroker, GridsShowTheBrokersOrdersTradesAndPositionsAndActOnThem) {
  terminal_test::RecordingPrompts prompts;
  TerminalUnits units(folder_.path());
  ASSERT_TRUE(units.Initialise(prompts));
  {
    TdmData dm(folder_.path(), units.link(), units.options());
    TFrmDataMonitor monitor(dm);
    terminal_test::TerminalLogins logins(units.link());

    dm.StartApis();
    ASSERT_TRUE(logins.ServiceLogin(dm));

    // Both accounts log in as the account lists do; the order account also to market data.
    const std::string front = scene_.front();
    for (const char* account : {kOrderAccount, kSampleAccount}) {
      const bool order_account = account == kOrderAccount;
      Dataset& list = dm.ds(order_account ? "mdAccountInfo" : "mdAccountInfo2");
      list.append();
      list.set_value("accno", Value(account));
      list.set_value("int0", Value(int64_t{1}));
      list.set_value("status", Value(int64_t{3}));
      ASSERT_TRUE(list.post());
      if (order_account) dm.OrderAccounts = {account};
      ASSERT_TRUE(logins.TradeLogin(account, kBroker, password_of(account).c_str(), front));
    }
    ASSERT_TRUE(logins.MarketDataLogin(dm, kOrderAccount, kBroker,
                                       password_of(kOrderAccount).c_str(), front));
    ASSERT_TRUE(terminal_test::process_events_until([&] { return dm.PriceTicks.count(kDce); }));

    terminal::OrderGridView orders(dm, prompts, 0);
    terminal::OrderGridView sample_orders(dm, prompts, 1);
    terminal::TradeGridView trades(dm, prompts, 0);
    terminal::PositionGridView positions(dm, prompts, 0);
    terminal::DatasetTableModel& order_rows = orders.controller().model();

    // A ticket order below the market rests, shows in the order accounts' grid, and a
    // double-click cancels it.
    set_quote(kDce, 2800, 2799, 2801);
    OrderTicketController ticket(dm, prompts);
    ticket.SetInstrument(QString::fromLatin1(kDce));
    ticket.SetTypedPrice(2700);
    ASSERT_EQ(ticket.PlaceOrder('0'), 1);
    int row = -1;
    ASSERT_TRUE(terminal_test::process_events_until([&] {
      row = shown_row(orders, order_rows, "OrderStatus", Value("3"));
      return row >= 0;
    }));
    const Value seq =
        order_rows.dataset().value_at(row, order_rows.dataset().field_index("BrokerOrderSeq"));
    emit orders.grid()->doubleClicked(orders.proxy()->mapFromSource(order_rows.index(row, 0)));
    ASSERT_TRUE(terminal_test::process_events_until([&] {
      const int r = shown_row(orders, order_rows, "BrokerOrderSeq", seq);
      return r >= 0 &&
             terminal::shown_text(order_rows, r, "OrderStatus") == QStringLiteral("全部撤单");
    }));
    EXPECT_TRUE(prompts.shown.empty());

    // A resting order filled by the broker shows in the trade and position grids.
    ASSERT_EQ(ticket.PlaceOrder('0'), 1);
    ASSERT_TRUE(terminal_test::process_events_until([&] {
      row = shown_row(orders, order_rows, "OrderStatus", Value("3"));
      return row >= 0;
    }));
    const int64_t resting = std::get<int64_t>(
        order_rows.dataset().value_at(row, order_rows.dataset().field_index("BrokerOrderSeq")));
    simctl({"fill", std::to_string(resting), "2700"});
    terminal::DatasetTableModel& trade_rows = trades.controller().model();
    terminal::DatasetTableModel& position_rows = positions.controller().model();
    ASSERT_TRUE(terminal_test::process_events_until([&] {
      return shown_row(trades, trade_rows, "BrokerOrderSeq", Value(resting)) >= 0 &&
             shown_row(positions, position_rows, "InstrumentID", Value(kDce)) >= 0;
    }));
    const int trade = shown_row(trades, trade_rows, "BrokerOrderSeq", Value(resting));
    EXPECT_EQ(terminal::shown_text(trade_rows, trade, "Direction"), QStringLiteral("买"));
    EXPECT_EQ(terminal::shown_text(trade_rows, trade, "OffsetFlag"), QStringLiteral("开"));

    // Another terminal's order on the sample account: the sample grid only.
    simctl({"insert", kSampleAccount, kDce, "buy", "open", "2700", "1"});
    terminal::DatasetTableModel& sample_rows = sample_orders.controller().model();
    ASSERT_TRUE(terminal_test::process_events_until([&] {
      return shown_row(sample_orders, sample_rows, "InvestorID", Value(kSampleAccount)) >= 0;
    }));
    EXPECT_LT(shown_row(orders, order_rows, "InvestorID", Value(kSampleAccount)), 0);

    // Today's buy beside yesterday's lots: two SHFE rows.
    set_quote(kShfe, 3500, 3499, 3501);
    OrderTicketController shfe(dm, prompts);
    shfe.SetInstrument(QString::fromLatin1(kShfe));
    shfe.SetPriceType(OrderTicketController::kCounterparty);
    ASSERT_TRUE(terminal_test::process_events_until([&] {
      set_quote(kShfe, 3500, 3499, 3501);
      return terminal_test::process_events_until([&] { return shfe.buy_price() == 3501; }, 2);
    }));
    ASSERT_EQ(shfe.PlaceOrder('0'), 1);
    Dataset& held = dm.ds("mdPosition");
    auto shfe_rows = [&] {
      std::vector<int> out;
      for (int r = 0; r < held.record_count(); ++r)
        if (held.value_at(r, held.field_index("InstrumentID")) == Value(kShfe) &&
            std::get<int64_t>(held.value_at(r, held.field_index("Position"))) > 0)
          out.push_back(r);
      return out;
    };
    ASSERT_TRUE(terminal_test::process_events_until([&] { return shfe_rows().size() == 2; }));

    // The focused position's details are its own lots among the broker's open lots of the
    // instrument: the row of earlier days and the row of today's each show theirs.
    const std::vector<std::string> lots = broker_lots(kOrderAccount, kShfe);
    ASSERT_EQ(lots.size(), 2u);
    auto shown_lots = [&] {
      QAbstractItemModel* shown = positions.details()->model();
      terminal::DatasetTableModel& details = positions.controller().details_model();
      std::vector<std::string> out;
      for (int r = 0; r < shown->rowCount(); ++r) {
        const int source =
            static_cast<QSortFilterProxyModel*>(shown)->mapToSource(shown->index(r, 0)).row();
        Dataset& d = details.dataset();
        std::string trade_id = std::get<std::string>(d.value_at(source, d.field_index("TradeID")));
        trade_id.erase(0, trade_id.find_first_not_of(' '));
        out.push_back(
            trade_id + " " +
            std::to_string(std::get<int64_t>(d.value_at(source, d.field_index("Volume")))) + " " +
            std::to_string(static_cast<int>(
                std::get<double>(d.value_at(source, d.field_index("OpenPrice"))))));
      }
      std::sort(out.begin(), out.end());
      return out;
    };
    std::vector<std::string> seen;
    for (const int focus : shfe_rows()) {
      positions.grid()->setCurrentIndex(
          positions.proxy()->mapFromSource(position_rows.index(focus, 2)));
      ASSERT_EQ(positions.controller().focused_instrument(), kShfe);
      const int64_t held_lots =
          std::get<int64_t>(held.value_at(focus, held.field_index("Position")));
      auto shown_volume = [&] {
        int64_t sum = 0;
        for (const std::string& lot : shown_lots())
          sum += std::stoll(lot.substr(lot.find(' ') + 1));
        return sum;
      };
      ASSERT_TRUE(terminal_test::process_events_until([&] { return shown_volume() == held_lots; }))
          << ::testing::PrintToString(shown_lots()) << " for " << held_lots << " lots";
      for (const std::string& lot : shown_lots()) seen.push_back(lot);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, lots);

    // "市价平仓" on both rows: nothing is left at the broker. (A close takes today's lots
    // first on SHFE, so a row may still hold lots after its own close.)
    auto lots_held = [&] {
      int sum = 0;
      for (int r : shfe_rows())
        sum += static_cast<int>(std::get<int64_t>(held.value_at(r, held.field_index("Position"))));
      return sum;
    };
    for (int round = 0; round < 3 && !shfe_rows().empty(); ++round) {
      const int before = lots_held();
      set_quote(kShfe, 3500, 3499, 3501);
      positions.controller().Close(shfe_rows()[0]);
      ASSERT_TRUE(prompts.shown.empty()) << prompts.shown[0].text.toStdString();
      ASSERT_TRUE(terminal_test::process_events_until([&] { return lots_held() < before; }))
          << simctl({"orders", kOrderAccount});
    }
    ASSERT_TRUE(terminal_test::process_events_until([&] {
      return broker_positions(kOrderAccount, kShfe) == 0;
    })) << simctl({"positions", kOrderAccount})
        << simctl({"orders", kOrderAccount});
    EXPECT_TRUE(terminal_test::process_events_until([&] { return shfe_rows().empty(); }));
    dm.StopApis();
  }
  units.Finalise();
}

}  // namespace
