// What the grids show is whole and true. Columns fit what they show: rows that arrive
// after a view was built (funds over a million and their bold sums, order states,
// account numbers and server names, a link's direction and sides) are shown whole once
// the fit ran, and a column the user sized by hand keeps its width. The API's "no value"
// mark (the largest double) reads "-" in every grid and footer that shows a field
// without a value, and is an empty cell in an export of the grid.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTableView>
#include <QTest>
#include <cfloat>
#include <functional>
#include <memory>
#include <string>

#include "terminal/accounts/account_list_view.h"
#include "terminal/copytrading/copy_trading_view.h"
#include "terminal/data/data_module.h"
#include "terminal/data/dataset_table_model.h"
#include "terminal/settings/instrument_list_view.h"
#include "terminal/trading/funds_grid_view.h"
#include "terminal/trading/order_grid_controller.h"
#include "terminal/trading/order_grid_view.h"
#include "terminal/trading/position_grid_controller.h"
#include "terminal/trading/position_grid_view.h"
#include "terminal/widgets/column_fit.h"
#include "terminal/widgets/grid_footer.h"
#include "tests/support/program_folder.h"
#include "tests/terminal/support/recording_link.h"
#include "tests/terminal/support/recording_prompts.h"
#include "tests/terminal/support/terminal_test_support.h"

namespace {

using terminal::Dataset;
using terminal::Value;

// Holds the data module the views are built on, with a recording link in place of the libraries.
// The rows a test adds go straight into the module's datasets, and the views must show them. data_
// is declared last and so destroyed first, while the folder, link and options it was built from
// still exist; a view made on *data_ must be gone before data_ is replaced or destroyed.
class GridTextsTest : public ::testing::Test {
 protected:
  // Also called by hand between the cases of one test, so it has to work on a fixture already in
  // use: it clears the recorder and replaces the data module.
  void SetUp() override {
    terminal_test::link_recorder().reset();
    link_ = terminal_test::recording_link();
    data_ = std::make_unique<TdmData>(folder_.path(), link_, options_);
  }

  // Appends one row of fields and values to the dataset.
  void Add(const char* dataset, std::initializer_list<std::pair<const char*, Value>> values) {
    Dataset& rows = data_->ds(dataset);
    // A failed ASSERT leaves this helper but not the test that called it. The values have to be
    // set between append and post, which complete the row together.
    ASSERT_TRUE(rows.append());
    for (const auto& [field, value] : values) rows.set_value(field, value);
    ASSERT_TRUE(rows.post());
  }

  // The cut cells of a grid as "column: text" lines, for the failure's message.
  static std::string Described(const QTableView& grid) {
    std::string out;
    for (const terminal::CutCell& cell : terminal::cut_cells(grid)) {
      // A cell that needs 90 in a column 60 wide ends in "(90 > 60)", so the message tells how
      // much is missing.
      out += grid.model()->headerData(cell.column, Qt::Horizontal).toString().toStdString() + ": " +
             cell.text.toStdString() + " (" + std::to_string(cell.needed) + " > " +
             std::to_string(cell.width) + ")\n";
    }
    return out;
  }

  corvane::test::ProgramFolder folder_;
  LibraryLink link_;
  TIniOptions options_;
  terminal_test::RecordingPrompts prompts_;
  std::unique_ptr<TdmData> data_;
};

TEST_F(GridTextsTest, RowsArrivingAfterTheViewWasBuiltShowWhole) {
  // Filled by each case's make. The footer stays null for the views whose footer is not checked,
  // and the loop then skips that part.
  struct Grids {
    QTableView* grid = nullptr;
    QTableView* footer = nullptr;
  };
  struct Case {
    const char* name;
    // Returns a view made with new, which the loop takes over in a unique_ptr. fill is separate
    // because the rows have to arrive after the view is on screen.
    std::function<QWidget*(Grids*)> make;
    std::function<void()> fill;
  };
  // The lambdas reach data_ through the captured this when they are called, not when the table is
  // built, so each case works on the module that SetUp made just before it.
  const Case cases[] = {
      {"funds over a million and their bold sums",
       [&](Grids* g) {
         auto* view = new terminal::FundsGridView(*data_, prompts_, 0);
         g->grid = view->grid();
         g->footer = view->footer();
         return view;
       },
       [&] {
         // Two accounts make the sum wider than any single row: 9876543.21 twice is 19753086.42,
         // one digit more before the point. A footer fitted to the row texts alone would cut it.
         for (const char* account : {"000201", "000202"}) {
           Add("mdTradingAccount", {{"AccountID", Value(account)},
                                    {"Available", Value(8765432.19)},
                                    {"Balance", Value(9876543.21)},
                                    {"EquityDynamic", Value(9876543.21)},
                                    {"CloseProfit", Value(1234567.89)},
                                    {"PositionProfit", Value(-1234567.89)}});
         }
       }},
      {"order states",
       [&](Grids* g) {
         auto* view = new terminal::OrderGridView(*data_, prompts_, 0);
         g->grid = view->grid();
         return view;
       },
       [&] {
         // Two different states, so the fit has to allow for the longer of their texts.
         for (const char* state : {"0", "5"}) {
           Add("mdOrder", {{"InvestorID", Value("000201")},
                           {"InstrumentID", Value("rb2701")},
                           {"OrderStatus", Value(state)},
                           {"StatusMsg", Value("全部成交报单已提交")},
                           {"InsertDate", Value("20261217")},
                           {"InsertTime", Value("09:00:01")}});
         }
       }},
      {"account numbers and server names",
       [&](Grids* g) {
         auto* view = new terminal::AccountListView(*data_, link_, prompts_, 0, nullptr);
         g->grid = view->grid();
         return view;
       },
       [&] {
         Add("mdAccountInfo", {{"accno", Value("000201000201")},
                               {"server", Value("模拟期货公司一号服务器")},
                               {"str2", Value("张三丰")}});
       }},
      {"a link's direction and sides",
       [&](Grids* g) {
         auto* view = new terminal::CopyTradingView(*data_, link_, prompts_, false);
         g->grid = view->links_grid();
         return view;
       },
       [&] {
         Add("mdAccountInfo", {{"accno", Value("000201")}});
         // The account is located before the link is added, since the link row names its
         // follow_accountid alone and says nothing of account 000201.
         ASSERT_TRUE(data_->ds("mdAccountInfo").locate("accno", Value("000201")));
         Add("mdGD", {{"follow_accountid", Value("000101000101")}});
       }},
      {"position sums",
       [&](Grids* g) {
         auto* view = new terminal::PositionGridView(*data_, prompts_, 0);
         g->grid = view->grid();
         g->footer = view->footer();
         return view;
       },
       [&] {
         // With a single row each sum equals its row's value, so the large amounts have to fit
         // both in the grid and in the footer.
         Add("mdPosition", {{"InvestorID", Value("000201")},
                            {"InstrumentID", Value("rb2701")},
                            {"PosiDirection", Value("2")},
                            {"Position", Value(int64_t{12345})},
                            {"PositionProfit", Value(123456789.5)},
                            {"Commission", Value(1234567.25)},
                            {"key", Value("a")}});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives the case an empty data module, so rows of earlier cases cannot widen its columns. The
    // previous view was destroyed at the end of its pass, before the module it used is replaced
    // here.
    SetUp();
    Grids grids;
    std::unique_ptr<QWidget> view(c.make(&grids));
    view->resize(1400, 500);
    view->show();
    // Waits until the window is really shown. Filling earlier would test columns sized with the
    // rows already there, not rows that arrive later.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    c.fill();
    // Polls while events are processed, because the fit need not have run when fill returns. If
    // cells are still cut at the end, the message lists them.
    EXPECT_TRUE(terminal_test::process_events_until(
        [&] { return terminal::cut_cells(*grids.grid).empty(); }, 10))
        << Described(*grids.grid);
    if (grids.footer != nullptr) {
      EXPECT_TRUE(terminal_test::process_events_until(
          [&] { return terminal::cut_cells(*grids.footer).empty(); }, 10))
          << Described(*grids.footer);
    }
  }
}

// A column the user widened or narrowed by dragging its edge keeps that width when rows
// arrive; the other columns still follow their texts.
TEST_F(GridTextsTest, ColumnsTheUserSizedKeepTheirWidth) {
  // On the stack, so it is destroyed when the test body ends, before the fixture's data module.
  terminal::FundsGridView view(*data_, prompts_, 0);
  view.resize(1400, 500);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  QTableView* grid = view.grid();
  QHeaderView* header = grid->horizontalHeader();
  const int account = view.model().column_of("AccountID");
  const int available = view.model().column_of("Available");
  const int balance = view.model().column_of("Balance");
  // Stops the test before a column that was not found is used as an index below.
  ASSERT_GE(account, 0);
  ASSERT_GE(available, 0);
  ASSERT_GE(balance, 0);
  // The user drags two edges: the account narrower, the available funds much wider.
  auto drag = [&](int column, int width) {
    // The width changes between press and release, so the header is resized with the button held,
    // as in a real drag. A bare resizeSection would look like a change made by the program. Both
    // clicks land 2 pixels inside the section's left edge, which the resize does not move.
    QTest::mousePress(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 2, 4));
    header->resizeSection(column, width);
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {},
                        QPoint(header->sectionViewportPosition(column) + 2, 4));
  };
  // Just above the header's minimum: a smaller width would be raised to the minimum by Qt and the
  // comparison below would fail.
  const int narrow = header->minimumSectionSize() + 2;
  drag(account, narrow);
  drag(available, 400);
  Add("mdTradingAccount", {{"AccountID", Value("000201000201")},
                           {"Available", Value(8765432.19)},
                           {"Balance", Value(9876543.21)}});
  terminal::ColumnFitter& fitter = terminal::ColumnFitter::of(*grid);
  // Runs the fit at once, so the widths can be checked without waiting for events.
  fitter.fit_now();
  EXPECT_EQ(grid->columnWidth(account), narrow);
  EXPECT_EQ(grid->columnWidth(available), 400);
  EXPECT_TRUE(fitter.user_sized(account));
  // Nobody dragged this column, so it must still follow its texts; the check shows that the mark
  // is kept per column and not for the whole grid.
  EXPECT_FALSE(fitter.user_sized(balance));
  // The twelve digits of the account may be cut, as the user chose that width. A cut cell in any
  // other column means that the fit left it too narrow.
  for (const terminal::CutCell& cell : terminal::cut_cells(*grid)) {
    EXPECT_EQ(cell.column, account) << cell.text.toStdString();
  }
}

// The text a grid's model shows for a field of its first row.
QString grid_text_of_field(terminal::DatasetTableModel& model, const char* field) {
  return model.index(0, model.column_of(field)).data().toString();
}

TEST_F(GridTextsTest, EachGridAndFooterShowsADash) {
  // The rows go in before the views are built here, since this test is about the texts and not the
  // widths. Each dataset mixes this mark with ordinary values, so a dash has to come from its own
  // field and not from the whole row.
  const Value none(DBL_MAX);
  Add("mdInstrument",
      {{"InstrumentID", Value("rb2701")}, {"PriceTick", Value(1.0)}, {"LongMarginRatio", none}});
  Add("mdTradingAccount", {{"AccountID", Value("000201")},
                           {"Available", none},
                           {"EquityDynamic", none},
                           {"CloseProfit", Value(1000.0)}});
  Add("mdOrder", {{"InvestorID", Value("000201")},
                  {"InstrumentID", Value("rb2701")},
                  {"OrderStatus", Value("3")},
                  {"LimitPrice", none}});
  Add("mdPosition", {{"InvestorID", Value("000201")},
                     {"InstrumentID", Value("rb2701")},
                     {"PosiDirection", Value("2")},
                     {"Position", Value(int64_t{2})},
                     {"PositionProfit", none},
                     {"CashIn", none},
                     {"key", Value("k")}});
  terminal::InstrumentListView instruments(*data_, link_, prompts_);
  terminal::FundsGridView funds(*data_, prompts_, 0);
  terminal::OrderGridView orders(*data_, prompts_, 0);
  terminal::PositionGridView positions(*data_, prompts_, 0);
  // data_source() gives a more general type, so the cast is needed to look a column up by its
  // field; the check below stops the test if the list uses another model.
  auto* instrument_model = dynamic_cast<terminal::DatasetTableModel*>(instruments.data_source());
  ASSERT_NE(instrument_model, nullptr);
  // Uses the grid's column number in the footer's model, so it holds as long as both have the same
  // columns in the same order.
  auto funds_footer = [&](const char* field) {
    return funds.footer()->model()->index(0, funds.model().column_of(field)).data().toString();
  };
  // This footer is asked for its text by column directly, again with the column number of the
  // grid's model.
  auto positions_footer = [&](const char* field) {
    return positions.footer()->text(positions.controller().model().column_of(field));
  };

  struct Case {
    const char* place;
    // Called in the loop below, after all the views exist; place names the failing case there.
    std::function<QString()> shown;
  };
  const Case cases[] = {
      {"instrument list", [&] { return grid_text_of_field(*instrument_model, "LongMarginRatio"); }},
      {"funds grid", [&] { return grid_text_of_field(funds.model(), "Available"); }},
      {"funds footer", [&] { return funds_footer("EquityDynamic"); }},
      {"order grid", [&] { return grid_text_of_field(orders.controller().model(), "LimitPrice"); }},
      {"position grid",
       [&] { return grid_text_of_field(positions.controller().model(), "CashIn"); }},
      {"position footer", [&] { return positions_footer("PositionProfit"); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.shown(), QStringLiteral("-")) << c.place;
  }
  // The other sums still add up.
  EXPECT_EQ(funds_footer("CloseProfit"), QStringLiteral("1,000"));
  // The same footer shows a dash for PositionProfit, so a sum without a value must not spoil the
  // sums beside it.
  EXPECT_EQ(positions_footer("Position"), QStringLiteral("2"));

  // An export of the grid leaves the cell empty.
  const terminal::ExportTable table = funds.export_table();
  bool found = false;
  for (size_t c = 0; c < table.columns.size(); ++c) {
    // Finds the export's column by its caption, so the test does not depend on the export keeping
    // the grid's column order.
    if (table.columns[c].caption !=
        funds.model().headerData(funds.model().column_of("Available"), Qt::Horizontal).toString())
      continue;
    found = true;
    ASSERT_EQ(table.rows.size(), 1u);
    // Text and number are both checked: a dash in the text, or the huge mark passed on as a
    // number, would each be wrong in an export.
    EXPECT_EQ(table.rows[0][c].text, QString());
    EXPECT_FALSE(table.rows[0][c].number.has_value());
  }
  // Without this the test would pass with nothing checked if no caption matched.
  EXPECT_TRUE(found);
}

}  // namespace
