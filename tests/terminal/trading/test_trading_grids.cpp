// The order, trade and position grids: the state filter, the cancels (double-click by
// status and grid, the floating window's cancel of every row, refusals), the close at the
// quote, the footer sums, the colours, the columns each grid shows, the position
// details' query and answer, and the floating windows the main window's keys open.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QRadioButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <cfloat>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gateway/type_codes.h"
#include "terminal/app/main_window.h"
#include "terminal/app/view_factories.h"
#include "terminal/data/data_module.h"
#include "terminal/data/data_monitor.h"
#include "terminal/data/dataset_table_model.h"
#include "terminal/data/server_status.h"
#include "terminal/trading/order_grid_controller.h"
#include "terminal/trading/order_grid_view.h"
#include "terminal/trading/position_grid_controller.h"
#include "terminal/trading/position_grid_view.h"
#include "terminal/trading/trade_grid_controller.h"
#include "terminal/trading/trade_grid_view.h"
#include "terminal/widgets/grid_footer.h"
#include "terminal/widgets/grid_header_menu.h"
#include "tests/support/program_folder.h"
#include "tests/terminal/support/recording_link.h"
#include "tests/terminal/support/recording_prompts.h"
#include "tests/terminal/support/terminal_test_support.h"

namespace {

using corvane::test::ProgramFolder;
using terminal::CellStyle;
using terminal::Dataset;
using terminal::OrderGridController;
using terminal::OrderGridView;
using terminal::OrderStateFilter;
using terminal::PositionGridController;
using terminal::PositionGridView;
using terminal::TradeGridView;
using terminal::Value;
using terminal_test::link_recorder;

// The position of a character here fixes the rest of its order: '0' becomes BrokerOrderSeq 100,
// '5' becomes 105, 'a' 106, 'b' 107, 'c' 108 and 'x' 109. Tests expect these numbers and the buy
// or sell side that follows from them, so add a status at the end or recheck every expected list.
constexpr char kStatuses[] = "012345abcx";

// Tests fill the datasets directly, build a real view or controller over them, and then read what
// went to the recording link and to the recording prompts. Views are locals of the tests, so they
// are gone before the data they show.
class TradingGridsTest : public ::testing::Test {
 protected:
  // The recorder is shared by all tests, so it is reset first: a refusal set with request_result =
  // -1 or requests left by one test would otherwise show up in the next. The link must exist
  // before the data module is built on it.
  void SetUp() override {
    link_recorder().reset();
    link_ = terminal_test::recording_link();
    data_ = std::make_unique<TdmData>(folder_.path(), link_, options_);
  }

  // One order per status of kStatuses; BrokerOrderSeq is 100 + its index there.
  void AddOrders(const char* dataset, const std::string& investor) {
    Dataset& orders = data_->ds(dataset);
    // An ASSERT in a helper leaves only the helper, not the test that called it; a failed append
    // is reported, but the test goes on with fewer rows.
    for (int i = 0; kStatuses[i]; ++i) {
      ASSERT_TRUE(orders.append());
      orders.set_value("BrokerID", Value("9999"));
      orders.set_value("InvestorID", Value(investor));
      orders.set_value("UserID", Value(investor));
      orders.set_value("InstrumentID", Value("rb2601"));
      orders.set_value("BrokerOrderSeq", Value(int64_t{100 + i}));
      orders.set_value("FrontID", Value(int64_t{7}));
      orders.set_value("SessionID", Value(int64_t{-12345}));
      // The leading blanks are part of the value. The cancel tests compare OrderRef and OrderSysID
      // with their padding, so a trimmed reference would fail there.
      orders.set_value("OrderRef", Value("        " + std::to_string(i + 1)));
      orders.set_value("ExchangeID", Value("SHFE"));
      orders.set_value("OrderSysID", Value("      55" + std::to_string(i)));
      // Odd positions sell and even ones buy: '1', '3', '5', 'b' and 'x' are sells, '0', '2', '4',
      // 'a' and 'c' are buys. That gives five of each, which the column filter counts rely on.
      orders.set_value("Direction", Value(i % 2 ? "1" : "0"));
      orders.set_value("CombOffsetFlag", Value("1"));
      orders.set_value("CombHedgeFlag", Value("1"));
      orders.set_value("LimitPrice", Value(3500.0 + i));
      orders.set_value("VolumeTotal", Value(int64_t{2}));
      orders.set_value("OrderStatus", Value(std::string(1, kStatuses[i])));
      orders.set_value("InsertDate", Value("20261217"));
      orders.set_value("InsertTime", Value("09:00:0" + std::to_string(i)));
      ASSERT_TRUE(orders.post());
    }
  }
  // A successful locate also moves the dataset's current row to the match. Callers use that: one
  // edits the found order right after this call, another checks that the current row is later
  // unchanged. The result is -1 when no order has the number.
  static int row_of(Dataset& rows, int64_t seq) {
    return rows.locate("BrokerOrderSeq", Value(seq)) ? rows.row() : -1;
  }
  // YdPosition is derived as volume less today, so 5 with 2 of today gives 3. The key joins
  // investor, instrument, side and date, as in "8001rb260121", and tells apart rows that share an
  // instrument; the detail pane test finds its rows by it.
  void AddPosition(const char* dataset, const std::string& investor, const std::string& instrument,
                   const char* direction, const char* date, int volume, int today, double profit,
                   double commission) {
    Dataset& positions = data_->ds(dataset);
    ASSERT_TRUE(positions.append());
    positions.set_value("BrokerID", Value("9999"));
    positions.set_value("InvestorID", Value(investor));
    positions.set_value("InstrumentID", Value(instrument));
    positions.set_value("PosiDirection", Value(direction));
    positions.set_value("PositionDate", Value(date));
    positions.set_value("HedgeFlag", Value("1"));
    positions.set_value("Position", Value(int64_t{volume}));
    positions.set_value("TodayPosition", Value(int64_t{today}));
    positions.set_value("YdPosition", Value(int64_t{volume - today}));
    positions.set_value("PositionProfit", Value(profit));
    positions.set_value("Commission", Value(commission));
    positions.set_value("key", Value(investor + instrument + direction + date));
    ASSERT_TRUE(positions.post());
  }
  // Returns copies of the recorded requests of one type, in the order sent. Filtering is needed
  // because a view may send other requests too, such as the detail query of a focused position;
  // copies stay valid when the recorder is cleared afterwards.
  static std::vector<st_cpack> Requests(uint32_t rt) {
    std::vector<st_cpack> out;
    for (const st_cpack& p : link_recorder().requests)
      if (p.rt == rt) out.push_back(p);
    return out;
  }
  // Walks the header in visual order and maps each place to its logical column, so moved columns
  // come out as the user sees them and hidden ones are left out.
  static QStringList Captions(const QTableView& grid) {
    QStringList out;
    const QHeaderView* header = grid.horizontalHeader();
    for (int v = 0; v < header->count(); ++v) {
      const int logical = header->logicalIndex(v);
      if (!grid.isColumnHidden(logical))
        out << grid.model()->headerData(logical, Qt::Horizontal).toString();
    }
    return out;
  }

  // Members are destroyed in reverse order. The data module comes last here so that it goes first,
  // while the folder, link and options it was built from still exist.
  ProgramFolder folder_;
  LibraryLink link_;
  TIniOptions options_;
  terminal_test::RecordingPrompts prompts_;
  std::unique_ptr<TdmData> data_;
};

TEST_F(TradingGridsTest, StateFilterShowsItsStatusesAndNamesItsCriterion) {
  AddOrders("mdOrder", "8001");
  OrderGridView view(*data_, prompts_, 0);
  struct Case {
    int value;
    std::string shown;
    const char* tooltip;
  };
  const Case cases[] = {
      {1, "134bc", "部分成交,已经报入,正在申报,未触发,已经触发"},
      {2, "012", "全部成交,部分成交,部成部撤"},
      {3, "5x", "已经撤单,错单"},
      {0, kStatuses, ""},
  };
  EXPECT_TRUE(view.filter_button(0)->isChecked());
  EXPECT_EQ(view.proxy()->rowCount(), 10);
  Dataset& orders = data_->ds("mdOrder");
  // Each click replaces the filter before it, and the last case returns to button 0, which shows
  // all ten orders and has an empty tooltip.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    view.filter_button(c.value)->click();
    EXPECT_EQ(view.filter_button(c.value)->toolTip(), QString::fromUtf8(c.tooltip));
    std::string shown;
    for (int r = 0; r < view.proxy()->rowCount(); ++r) {
      // Rows of the proxy are numbered after filtering, while the dataset knows only its own rows,
      // so each row is mapped back before its status is read. Both strings are then sorted,
      // because the test is about which orders are shown, not their order.
      const int source = view.proxy()->mapToSource(view.proxy()->index(r, 0)).row();
      shown += std::get<std::string>(orders.value_at(source, orders.field_index("OrderStatus")));
    }
    std::sort(shown.begin(), shown.end());
    std::string want = c.shown;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(shown, want);
  }
  // A status change moves the row into or out of the filter.
  view.filter_button(3)->click();
  // Filter 3 shows '5' and 'x', two rows. Order 101 starts as '1' and is hidden; posting it as '5'
  // must bring it in without another click, which makes three.
  ASSERT_GE(row_of(orders, 101), 0);  // '1'
  orders.edit();
  orders.set_value("OrderStatus", Value("5"));
  orders.post();
  EXPECT_EQ(view.proxy()->rowCount(), 3);
}

// Three grids times ten statuses give thirty double-clicks, of which ten may send a cancel: five
// statuses in the docked kind 0 grid and the same five in the floating one. The kind 1 grid must
// send nothing whatever the status.
TEST_F(TradingGridsTest, DoubleClickCancelsWorkingOrdersOfTheOrderAccountsOnly) {
  AddOrders("mdOrder", "8001");
  AddOrders("mdOrder2", "9001");
  data_->InvestorAccounts["8001"] = "login8001";
  struct Grid {
    const char* name;
    int kind;
    bool floating;
  };
  for (const Grid g :
       {Grid{"kind 0", 0, false}, Grid{"kind 1", 1, false}, Grid{"floating", 0, true}}) {
    SCOPED_TRACE(g.name);
    OrderGridView view(*data_, prompts_, g.kind, g.floating);
    Dataset& orders = view.controller().orders();
    for (int i = 0; kStatuses[i]; ++i) {
      SCOPED_TRACE(kStatuses[i]);
      // Clearing before every double-click makes the count below belong to this one order.
      link_recorder().requests.clear();
      const int row = row_of(orders, 100 + i);
      ASSERT_GE(row, 0);
      // The grid's signal carries an index of the proxy, so the dataset row is mapped forward
      // first. The signal is emitted directly, which avoids depending on pixel positions of a
      // mouse event.
      const QModelIndex shown =
          view.proxy()->mapFromSource(view.controller().model().index(row, 3));
      emit view.grid()->doubleClicked(shown);
      const bool cancels = g.kind == 0 && std::strchr("134bc", kStatuses[i]) != nullptr;
      const auto sent = Requests(TID_ReqOrderAction);
      ASSERT_EQ(sent.size(), cancels ? 1u : 0u);
      if (!cancels) continue;
      CThostFtdcInputOrderActionField action{};
      get_body(sent[0], &action);
      // The request travels under the login found in InvestorAccounts for the order's investor,
      // not under the investor number itself: 8001 is sent as "login8001".
      EXPECT_STREQ(sent[0].account, "login8001");
      // OrderActionRef repeats the order's BrokerOrderSeq. The cancel of all rows uses this to
      // tell which orders were reached.
      EXPECT_EQ(action.OrderActionRef, 100 + i);
      EXPECT_EQ(action.FrontID, 7);
      EXPECT_EQ(action.SessionID, -12345);
      EXPECT_EQ(std::string(action.OrderRef), "        " + std::to_string(i + 1));
      EXPECT_STREQ(action.ExchangeID, "SHFE");
      EXPECT_EQ(std::string(action.OrderSysID), "      55" + std::to_string(i));
      EXPECT_STREQ(action.InvestorID, "8001");
      EXPECT_EQ(action.ActionFlag, '0');
    }
  }
  EXPECT_TRUE(prompts_.shown.empty());
}

TEST_F(TradingGridsTest, RefusedCancelShowsTheRowDescription) {
  AddOrders("mdOrder", "8001");
  link_recorder().request_result = -1;
  OrderGridController grid(*data_, prompts_, 0);
  const int row = row_of(grid.orders(), 103);  // '3', a sell
  grid.DoubleClick(row);
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].kind, "error");
  EXPECT_EQ(prompts_.shown[0].title, QStringLiteral("错误"));
  // The text is built from the row: system number 553 with its padding, side, offset, price 3500 +
  // 3, remaining volume 2 and hedge. A sell and a close carry four blanks of their own in front,
  // besides the separator; a buy, as in the next message, has none.
  EXPECT_EQ(prompts_.shown[0].text.toStdString(), "撤单失败：      553     卖     平 3503 2 投机");
  // The button's cancel asks the builder whatever the status: a traded order is refused.
  prompts_.shown.clear();
  grid.Cancel(row_of(grid.orders(), 100));
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_TRUE(prompts_.shown[0].text.startsWith(QStringLiteral("撤单失败：      550 买")));
}

TEST_F(TradingGridsTest, FloatingCancelAllReachesEveryRowAlsoFilteredOnes) {
  AddOrders("mdOrder", "8001");
  OrderGridView docked(*data_, prompts_, 0);
  EXPECT_FALSE(docked.cancel_action()->isVisible());
  EXPECT_FALSE(docked.cancel_all_action()->isEnabled());
  EXPECT_FALSE(docked.top_action()->isVisible());

  OrderGridView floating(*data_, prompts_, 1, true);  // shows the order accounts whatever
  EXPECT_TRUE(floating.isWindow());
  EXPECT_TRUE(floating.windowFlags() & Qt::WindowStaysOnTopHint);
  // Window types share bits in Qt, and Qt::Tool contains the bit of a plain window. The whole
  // masked type is therefore compared; a simple bit test would also pass for an ordinary window.
  EXPECT_EQ(floating.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
  EXPECT_TRUE(floating.cancel_all_action()->isEnabled());
  // This filter leaves only '5' and 'x' visible, neither of which can be cancelled. Any cancel
  // sent below must therefore come from a row the filter hides.
  floating.filter_button(3)->click();
  ASSERT_EQ(floating.proxy()->rowCount(), 2);
  Dataset& orders = data_->ds("mdOrder");
  // Puts the dataset on order 105 and remembers its row. Cancelling all orders must leave the
  // current row there, or the user's selection would jump.
  const int focused = row_of(orders, 105);
  floating.cancel_all_action()->trigger();
  std::vector<int> refs;
  for (const st_cpack& p : Requests(TID_ReqOrderAction)) {
    CThostFtdcInputOrderActionField action{};
    get_body(p, &action);
    refs.push_back(action.OrderActionRef);
  }
  std::sort(refs.begin(), refs.end());
  // These are the orders with status '1', '3', '4', 'b' and 'c'. They are sorted first, so the
  // order of sending is free.
  EXPECT_EQ(refs, (std::vector<int>{101, 103, 104, 107, 108}));
  EXPECT_EQ(orders.row(), focused);
  EXPECT_TRUE(prompts_.shown.empty());  // no question, no report
}

TEST_F(TradingGridsTest, HeaderMenuFiltersByAColumnsValuesAndShowsHiddenColumns) {
  AddOrders("mdOrder", "8001");
  OrderGridView view(*data_, prompts_, 0);
  OrderGridController& grid = view.controller();
  const int direction = grid.model().column_of("Direction");
  // The values offered are the distinct display texts, not the stored codes "0" and "1": ten rows
  // give two entries. The sell comes first because its text starts with blanks, and a filter must
  // be given the text exactly as listed.
  EXPECT_EQ(grid.ColumnValues(direction), (QStringList{"    卖", "买"}));
  QMenu menu;
  terminal::fill_header_menu(menu, *view.grid(), direction, [&](QMenu& m, int column) {
    m.addAction(QStringLiteral("x"))->setData(column);
  });
  grid.SetColumnFilter(direction, QStringLiteral("买"));
  EXPECT_EQ(view.proxy()->rowCount(), 5);
  view.filter_button(1)->click();  // with '1' '3' '4' 'b' 'c': the buys among them are '4' 'c'
  EXPECT_EQ(view.proxy()->rowCount(), 2);
  // Removing the column filter leaves the state filter on, so the five orders with '1', '3', '4',
  // 'b' and 'c' are back, not all ten.
  grid.SetColumnFilter(direction, std::nullopt);
  EXPECT_EQ(view.proxy()->rowCount(), 5);

  const int update_time = grid.model().column_of("UpdateTime");
  ASSERT_TRUE(view.grid()->isColumnHidden(update_time));
  // The menu names each column's entry after its logical index, so it can be found without relying
  // on the caption. A hidden column has an unchecked entry, and triggering it shows the column.
  auto* entry = menu.findChild<QAction*>(QStringLiteral("column_%1").arg(update_time));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->text(), QStringLiteral("最后成交时间"));
  EXPECT_FALSE(entry->isChecked());
  entry->trigger();
  EXPECT_FALSE(view.grid()->isColumnHidden(update_time));
}

TEST_F(TradingGridsTest, CloseSendsTheWholePositionAtTheQuotesSide) {
  std::strcpy(data_->TradeLoginReq.BrokerID, "9999");
  AddPosition("mdPosition", "8001", "rb2601", "2", "1", 3, 3, 10, 1);
  AddPosition("mdPosition", "8001", "rb2605", "3", "2", 4, 0, -5, 1);
  AddPosition("mdPosition", "8001", "ag2602", "2", "1", 1, 1, 0, 0);  // no quote
  CThostFtdcDepthMarketDataField quote{};
  quote.BidPrice1 = 3501;
  quote.AskPrice1 = 3502;
  data_->LatestQuotes["rb2601"] = quote;
  quote.BidPrice1 = 3601;
  quote.AskPrice1 = DBL_MAX;  // no value: the close goes at 0
  data_->LatestQuotes["rb2605"] = quote;
  PositionGridView view(*data_, prompts_, 0);
  PositionGridController& grid = view.controller();
  EXPECT_TRUE(view.close_action()->isVisible());
  EXPECT_FALSE(view.reverse_action()->isVisible());
  struct Case {
    const char* instrument;
    char direction;
    int volume;
    double price;
  };
  // A long is closed by a sell at the bid and a short by a buy at the ask. Hence rb2601 sells 3 at
  // 3501, not at 3502, and rb2605 buys 4 at 0 because its ask is DBL_MAX, although its bid is set.
  // Without a quote, ag2602 still sends its order, at 0.
  for (const Case c :
       {Case{"rb2601", '1', 3, 3501}, Case{"rb2605", '0', 4, 0}, Case{"ag2602", '1', 1, 0}}) {
    SCOPED_TRACE(c.instrument);
    link_recorder().requests.clear();
    Dataset& rows = grid.positions();
    ASSERT_TRUE(rows.locate("InstrumentID", Value(c.instrument)));
    grid.Close(rows.row());
    const auto sent = Requests(TID_ReqOrderInsert);
    ASSERT_EQ(sent.size(), 1u);
    CThostFtdcInputOrderField order{};
    get_body(sent[0], &order);
    EXPECT_STREQ(order.InstrumentID, c.instrument);
    EXPECT_EQ(order.Direction, c.direction);
    EXPECT_STREQ(order.CombOffsetFlag, "1");
    EXPECT_EQ(order.VolumeTotalOriginal, c.volume);
    EXPECT_DOUBLE_EQ(order.LimitPrice, c.price);
    EXPECT_STREQ(order.BusinessUnit, "Q");
  }
  EXPECT_TRUE(prompts_.shown.empty());

  // A refused order is reported with the side of the position, not of the order: closing the long
  // rb2601 sends a sell, yet the text says 买. The reversal uses the same description after its own
  // heading.
  link_recorder().request_result = -1;
  ASSERT_TRUE(grid.positions().locate("InstrumentID", Value("rb2601")));
  grid.Close(grid.positions().row());
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].title, QStringLiteral("错误"));
  EXPECT_EQ(prompts_.shown[0].text, QStringLiteral("平仓失败：买 rb2601 3 投机"));
  grid.Reverse(grid.positions().row());
  EXPECT_EQ(prompts_.shown.back().text, QStringLiteral("反手开仓失败：买 rb2601 3 投机"));
}

// A sample grid neither shows nor enables the close, and has no commission column. A floating grid
// made with kind 1 still reads mdPosition, as the address comparison shows, but offers no close
// either.
TEST_F(TradingGridsTest, SampleAndFloatingPositionGridsHaveNoClose) {
  AddPosition("mdPosition2", "9001", "rb2601", "2", "1", 3, 3, 10, 1);
  PositionGridView sample(*data_, prompts_, 1);
  EXPECT_FALSE(sample.controller().has_close());
  EXPECT_FALSE(sample.close_action()->isVisible());
  EXPECT_FALSE(sample.close_action()->isEnabled());
  EXPECT_FALSE(sample.refresh_action()->isVisible());
  EXPECT_FALSE(Captions(*sample.grid()).contains(QStringLiteral("手续费")));
  PositionGridView floating(*data_, prompts_, 1, true);
  EXPECT_EQ(&floating.controller().positions(), &data_->ds("mdPosition"));
  EXPECT_FALSE(floating.close_action()->isVisible());
  EXPECT_TRUE(floating.windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(TradingGridsTest, FooterSumsFollowTheRowsShown) {
  AddPosition("mdPosition", "8001", "rb2601", "2", "1", 3, 3, 10.5, 1.25);
  AddPosition("mdPosition", "8001", "rb2605", "3", "2", 4, 0, -25, 2);
  AddPosition("mdPosition", "8002", "ag2602", "2", "1", 5, 2, 4, 0.5);
  PositionGridView view(*data_, prompts_, 0);
  terminal::DatasetTableModel& model = view.controller().model();
  auto sums = [&] {
    QStringList out;
    for (const char* field : terminal::kPositionFooterFields)
      out << view.footer()->text(model.column_of(field));
    return out;
  };
  EXPECT_EQ(view.footer()->text(0), QStringLiteral("合计"));
  // The fields are total, earlier, today, profit and commission. Total is 3 + 4 + 5 = 12, earlier
  // 0 + 4 + 3 = 7, today 3 + 0 + 2 = 5, profit 10.5 - 25 + 4 = -10.5 and commission 1.25 + 2 + 0.5
  // = 3.75.
  EXPECT_EQ(sums(), (QStringList{"12", "7", "5", "-10.5", "3.75"}));
  Dataset& rows = data_->ds("mdPosition");
  // The test receives a row of the dataset, not of the filtered view, so it can read the dataset
  // directly. It drops the row of 8002, and the sums must follow at once: profit becomes 10.5 - 25
  // = -14.5.
  view.set_row_test([&](int row) {
    return std::get<std::string>(rows.value_at(row, rows.field_index("InvestorID"))) == "8001";
  });
  EXPECT_EQ(sums(), (QStringList{"7", "4", "3", "-14.5", "3.25"}));
  ASSERT_TRUE(rows.locate("InstrumentID", Value("rb2601")));
  rows.edit();
  rows.set_value("PositionProfit", Value(20.0));
  rows.post();
  // Posting a changed profit is enough to renew the footer: 20 - 25 = -5, with the other sums as
  // before.
  EXPECT_EQ(sums(), (QStringList{"7", "4", "3", "-5", "3.25"}));
}

TEST(TradingGridColours, CellStylesByColumnAndValue) {
  // The colour numbers hold blue in the high byte and red in the low one: 16711680 is 0xFF0000 and
  // means blue, while 255 means red. Reading them as the usual red-green-blue order would swap the
  // two.
  const CellStyle blue_on_green{16711680u, 14548957u, false};
  const CellStyle red_on_red{255u, 14540287u, false};
  const CellStyle green_on_green{32768u, 14548957u, false};
  struct Case {
    const char* field;
    Value value;
    CellStyle style;
  };
  // Only side "3" gets the blue style; "1" and "2" share the red one. For profit the border lies
  // just below zero: -0.01 is green, while exactly 0 is red like a gain. A column without a rule
  // gets the default style.
  const Case cases[] = {
      {"PosiDirection", Value("3"), blue_on_green},
      {"PosiDirection", Value("2"), red_on_red},
      {"PosiDirection", Value("1"), red_on_red},
      {"PositionProfit", Value(-0.01), green_on_green},
      {"PositionProfit", Value(0.0), red_on_red},
      {"PositionProfit", Value(12.0), red_on_red},
      {"Position", Value(int64_t{3}), CellStyle{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(terminal::position_cell_style(c.field, c.value), c.style);
  }
  // The order side colours only the text and leaves the background unset. An empty side falls to
  // the same red as "0".
  EXPECT_EQ(terminal::direction_cell_style(Value("1")),
            (CellStyle{16711680u, std::nullopt, false}));
  EXPECT_EQ(terminal::direction_cell_style(Value("0")), (CellStyle{255u, std::nullopt, false}));
  EXPECT_EQ(terminal::direction_cell_style(Value("")), (CellStyle{255u, std::nullopt, false}));
}

TEST_F(TradingGridsTest, EachGridShowsItsColumnsInOrder) {
  OrderGridView orders(*data_, prompts_, 1);
  TradeGridView trades(*data_, prompts_, 0);
  PositionGridView positions(*data_, prompts_, 0);
  PositionGridView sample_positions(*data_, prompts_, 1);
  struct Case {
    const char* grid;
    const QTableView* view;
    const char* captions;
  };
  const Case cases[] = {
      {"orders", orders.grid(),
       "资金账号,客户名称,委托时间,委托号,合约代码,买卖,开平,价格,数量,状态,成交,剩余,请求编号,"
       "用户代码,投保,系统号,状态信息,交易所代码,报单来源,交易日,报单日期,撤销时间"},
      {"trades", trades.grid(),
       "资金账号,客户名称,成交时间,委托号,合约代码,买卖,开平,价格,数量,成交编号,用户代码,投保,"
       "系统号,成交日期,交易所代码,交易日"},
      {"positions", positions.grid(),
       "资金账号,客户名称,合约代码,买卖, 属性,总持仓,昨仓,今仓,持仓均价,持仓盈亏,手续费,上次结算价,"
       "本次结算价,保证金,投保,交易日"},
      {"sample positions", sample_positions.grid(),
       "资金账号,客户名称,合约代码,买卖,持仓日期类型,总持仓,昨仓,今仓,持仓均价,持仓盈亏,上次结算价,"
       "本次结算价,保证金,投保,交易日"},
      {"position details", positions.details(),
       "成交编号,合约代码,数量,开仓价,买卖,占用保证金,投保,开仓日期,逐日盯市平仓盈亏,"
       "逐笔对冲平仓盈亏,"
       "逐日盯市持仓盈亏,逐笔对冲持仓盈亏,交易所代码,组合合约代码"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grid);
    // One joined string checks captions, visibility and order together. Blanks count as well: the
    // docked position grid has a caption with a leading blank where the sample grid has 持仓日期类型,
    // and only the former shows 手续费.
    EXPECT_EQ(Captions(*c.view).join(',').toStdString(), c.captions);
  }
}

TEST_F(TradingGridsTest, FocusedPositionAsksForItsDetailsAndShowsTheAnswer) {
  TFrmDataMonitor monitor(*data_);
  terminal_test::mark_service_logged_in();
  // The logged-in flag reaches the data module only while events run, so the test waits for it
  // before building the view, whose first query is counted below.
  ASSERT_TRUE(terminal_test::process_events_until([&] { return data_->ServiceLoggedIn; }));
  data_->InvestorAccounts["8001"] = "login8001";
  AddPosition("mdPosition", "8001", "rb2601", "2", "1", 3, 3, 10, 1);
  AddPosition("mdPosition", "8001", "rb2605", "3", "2", 4, 0, -5, 1);
  PositionGridView view(*data_, prompts_, 0);
  ASSERT_EQ(Requests(TID_ReqQryInvestorPositionDetail).size(), 1u);  // the row focused at the start
  link_recorder().requests.clear();
  Dataset& rows = data_->ds("mdPosition");
  // Finds the dataset row, maps it to the grid's row and makes it current, as a user's click
  // would. Moving the dataset alone would not go through the grid's selection.
  auto focus = [&](const char* instrument) {
    ASSERT_TRUE(rows.locate("InstrumentID", Value(instrument)));
    const int row =
        view.proxy()->mapFromSource(view.controller().model().index(rows.row(), 0)).row();
    view.grid()->setCurrentIndex(view.proxy()->index(row, 2));
  };
  focus("rb2601");
  focus("rb2601");
  focus("rb2605");
  auto sent = Requests(TID_ReqQryInvestorPositionDetail);
  ASSERT_EQ(sent.size(), 2u);  // once per newly focused position
  // Drops the first of the two queries so that the checks below look at the one for rb2605.
  sent.erase(sent.begin());
  CThostFtdcQryInvestorPositionDetailField query{};
  get_body(sent[0], &query);
  EXPECT_STREQ(sent[0].account, "login8001");
  EXPECT_STREQ(query.BrokerID, "9999");
  EXPECT_STREQ(query.InvestorID, "8001");
  EXPECT_STREQ(query.InstrumentID, "rb2605");

  auto detail = [](const char* trade, const char* instrument, int volume, int more) {
    CThostFtdcInvestorPositionDetailField d{};
    std::strcpy(d.InvestorID, "8001");
    std::strcpy(d.InstrumentID, instrument);
    std::strcpy(d.TradeID, trade);
    d.Direction = '1';
    d.HedgeFlag = '1';
    d.Volume = volume;
    d.OpenPrice = 3600;
    st_cpack record = terminal_test::make_record(TID_ReqQryInvestorPositionDetail, 0, "8001");
    record.rec_count = 1;
    record.success = 1;
    record.more = more;
    put_body(record, d);
    return record;
  };
  // The first three records form one answer, with more at 0 on its last; the fourth is an answer
  // for another instrument. Trade 11 comes twice, and the later volume 2 replaces 3 instead of
  // adding a row, so four records leave three rows.
  for (st_cpack r : {detail("  11", "rb2605", 3, 1), detail("  12", "rb2605", 1, 1),
                     detail("  11", "rb2605", 2, 0), detail("  13", "rb2601", 5, 0)})
    FutRspCallback(&r);
  Dataset& details = data_->ds("mdPositionDetail");
  ASSERT_TRUE(terminal_test::process_events_until([&] { return details.record_count() == 3; }));
  QAbstractItemModel* shown = view.details()->model();
  ASSERT_EQ(shown->rowCount(), 2);  // the focused position's: rb2605, trades 11 (now 2) and 12
  ASSERT_TRUE(details.locate({"TradeID", "InvestorID"}, {Value("  11"), Value("8001")}));
  EXPECT_EQ(details.as_int("Volume"), 2);
  EXPECT_EQ(details.as_string("Direction"), "1");
  ClearServerStatus();
}

// The detail pane lists the selected position's lots only (its side, and its days where
// a row holds only today's or only earlier lots), in the docked grid and in the
// floating window alike, whichever row is selected.
TEST_F(TradingGridsTest, DetailPaneShowsTheSelectedPositionsLots) {
  TFrmDataMonitor monitor(*data_);
  terminal_test::mark_service_logged_in();
  ASSERT_TRUE(terminal_test::process_events_until([&] { return data_->ServiceLoggedIn; }));
  data_->InvestorAccounts["8001"] = "login8001";
  AddPosition("mdPosition", "8001", "rb2601", "2", "1", 2, 2, 10, 1);  // long, today's
  AddPosition("mdPosition", "8001", "rb2601", "2", "2", 1, 0, 10, 1);  // long, earlier
  AddPosition("mdPosition", "8001", "rb2601", "3", "1", 1, 1, 10, 1);  // short, today's
  AddPosition("mdPosition", "8001", "m2601", "2", "1", 1, 1, 0, 1);
  struct Lot {
    const char* trade;
    const char* instrument;
    char direction;
    const char* opened;
  };
  const Lot lots[] = {{"L1", "rb2601", '0', "20261217"},
                      {"L2", "rb2601", '0', "20261217"},
                      {"E1", "rb2601", '0', "20261215"},
                      {"S1", "rb2601", '1', "20261217"},
                      {"M1", "m2601", '0', "20261217"}};
  // The broker's answer to a pair's query: every lot of the pair.
  auto answer = [&](const std::string& instrument) {
    // The answer is wider than any one rb2601 position: it holds both sides and both opening days,
    // four lots in all. Picking the right ones is thus left to the pane.
    std::vector<const Lot*> of_pair;
    for (const Lot& lot : lots)
      if (instrument == lot.instrument) of_pair.push_back(&lot);
    for (size_t i = 0; i < of_pair.size(); ++i) {
      CThostFtdcInvestorPositionDetailField d{};
      std::strcpy(d.InvestorID, "8001");
      std::strcpy(d.InstrumentID, of_pair[i]->instrument);
      std::strcpy(d.TradeID, of_pair[i]->trade);
      std::strcpy(d.OpenDate, of_pair[i]->opened);
      std::strcpy(d.TradingDay, "20261217");
      // A lot's side uses other codes than a position's: '0' here belongs to PosiDirection "2" and
      // '1' to "3". The opening day is set against the trading day 20261217, so E1, opened on the
      // 15th, counts as earlier.
      d.Direction = of_pair[i]->direction;
      d.HedgeFlag = '1';
      d.Volume = 1;
      st_cpack record = terminal_test::make_record(TID_ReqQryInvestorPositionDetail, 0, "8001");
      record.rec_count = 1;
      record.success = 1;
      // The flag is 1 while lots remain and 0 on the last: rb2601 sends 1, 1, 1, 0 and m2601 a
      // single 0.
      record.more = i + 1 < of_pair.size() ? 1 : 0;
      put_body(record, d);
      FutRspCallback(&record);
    }
  };
  struct Selection {
    const char* key;  // the position row's key: investor, instrument, side, date
    const char* instrument;
    const char* trades;
  };
  // The last selection repeats the first, so the pane must also come back correctly after other
  // positions were shown, with lots of every position already stored.
  const Selection selections[] = {
      {"8001rb260121", "rb2601", "L1,L2"}, {"8001rb260122", "rb2601", "E1"},
      {"8001rb260131", "rb2601", "S1"},    {"8001m260121", "m2601", "M1"},
      {"8001rb260121", "rb2601", "L1,L2"},
  };
  for (const bool floating : {false, true}) {
    SCOPED_TRACE(floating ? "floating" : "docked");
    PositionGridView view(*data_, prompts_, 0, floating);
    view.resize(900, 600);
    view.show();
    Dataset& rows = data_->ds("mdPosition");
    QAbstractItemModel* shown = view.details()->model();
    const int trade_column = view.controller().details_model().column_of("TradeID");
    auto shown_trades = [&] {
      QStringList trades;
      for (int r = 0; r < shown->rowCount(); ++r)
        trades << shown->index(r, trade_column).data().toString();
      trades.sort();
      return trades.join(QLatin1Char(','));
    };
    for (const Selection& s : selections) {
      SCOPED_TRACE(s.key);
      ASSERT_TRUE(rows.locate("key", Value(s.key)));
      const int row =
          view.proxy()->mapFromSource(view.controller().model().index(rows.row(), 0)).row();
      view.grid()->setCurrentIndex(view.proxy()->index(row, 2));
      answer(s.instrument);
      // Answers are stored while events run, so the pane is polled until it lists the expected
      // trades. The names are sorted in the helper, which leaves the row order free; on failure
      // the trades last seen are printed.
      ASSERT_TRUE(terminal_test::process_events_until([&] {
        return shown_trades() == QString::fromLatin1(s.trades);
      })) << shown_trades().toStdString();
    }
  }
  ClearServerStatus();
}

TEST_F(TradingGridsTest, MenuKeysOpenANewStayOnTopWindowEachTime) {
  QTemporaryDir skins;
  terminal::MainWindowHost host;
  host.service_logged_in = [] { return true; };
  host.empty_accounts_for_run = [] {};
  host.save_all = [] { return std::vector<std::string>(); };
  host.take_status_text = []() -> std::optional<QString> { return std::nullopt; };
  host.skin_folder = skins.path();
  // A QPointer turns null when its widget is destroyed, so the checks below can tell a living
  // window from a deleted one without touching freed memory.
  std::vector<QPointer<QWidget>> made;
  terminal::ViewFactories views;
  // The parent passed in is ignored, so the window stands alone and the main window does not
  // delete it. The test keeps the pointer and has to delete it itself.
  views.Register("TFrmOrder2", [&](int, QWidget*) -> QWidget* {
    made.emplace_back(new OrderGridView(*data_, prompts_, 0, true));
    return made.back();
  });
  views.Register("TFrmTrade2", [&](int, QWidget*) -> QWidget* {
    made.emplace_back(new TradeGridView(*data_, prompts_, 0, true));
    return made.back();
  });
  views.Register("TFrmPosition2", [&](int, QWidget*) -> QWidget* {
    made.emplace_back(new PositionGridView(*data_, prompts_, 0, true));
    return made.back();
  });
  {
    terminal::TFrmMain window(host, views, options_, prompts_);
    window.show();
    // F5 comes twice on purpose: four key presses must give four windows, the first and last being
    // different ones, not one window raised again.
    for (const char* key : {"F5", "F6", "F7", "F5"}) {
      SCOPED_TRACE(key);
      QAction* entry = nullptr;
      for (QAction* a : window.findChildren<QAction*>())
        if (a->shortcut() == QKeySequence(QString::fromLatin1(key))) entry = a;
      ASSERT_NE(entry, nullptr);
      ASSERT_TRUE(entry->isEnabled());
      entry->trigger();
    }
    ASSERT_EQ(made.size(), 4u);
    const QStringList titles{"委托", "成交", "持仓", "委托"};
    for (size_t i = 0; i < made.size(); ++i) {
      ASSERT_FALSE(made[i].isNull());
      EXPECT_EQ(made[i]->windowTitle(), titles[static_cast<int>(i)]);
      EXPECT_TRUE(made[i]->isVisible());
      EXPECT_EQ(made[i]->parentWidget(), nullptr);
      EXPECT_TRUE(made[i]->windowFlags() & Qt::WindowStaysOnTopHint);
      EXPECT_TRUE(made[i]->testAttribute(Qt::WA_DeleteOnClose));
    }
    EXPECT_NE(made[0], made[3]);
  }
  // The main window is already gone at the end of the block above, and these windows have no
  // parent to delete them. They must go before the fixture's data module does; a pointer that is
  // already null is harmless to delete.
  for (QPointer<QWidget>& w : made) delete w.data();
  ClearServerStatus();
}

}  // namespace
