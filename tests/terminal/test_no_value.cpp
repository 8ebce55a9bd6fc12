// The API's "no value" mark (the largest double) reaches the trader as "-" in every grid
// and footer that shows a field without a value, and as an empty cell in an export of
// the grid, never as its 309 digits.
#include <gtest/gtest.h>

#include <QTableView>
#include <cfloat>
#include <functional>
#include <memory>

#include "terminal/data_module.h"
#include "terminal/dataset_table_model.h"
#include "terminal/funds_grid_view.h"
#include "terminal/grid_footer.h"
#include "terminal/instrument_list_view.h"
#include "terminal/order_grid_controller.h"
#include "terminal/order_grid_view.h"
#include "terminal/position_grid_controller.h"
#include "terminal/position_grid_view.h"
#include "tests/support/program_folder.h"
#include "tests/terminal/support/recording_link.h"
#include "tests/terminal/support/recording_prompts.h"

namespace {

using terminal::Dataset;
using terminal::Value;

// Fills four datasets of a data module with one row each, some fields holding DBL_MAX, then builds
// the grid views over them and reads back the texts that the models and footers give. The fixture
// owns what the views refer to: a program folder, a link that only records calls, options,
// scripted prompts and the data module. The test posts its rows before building the views and
// compares display text, not stored numbers.
class NoValueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The recorder is shared by the whole process, so it is emptied before this test's link can
    // write to it.
    terminal_test::link_recorder().reset();
    link_ = terminal_test::recording_link();
    data_ = std::make_unique<TdmData>(folder_.path(), link_, options_);
  }
  // Appends, fills and posts one row; a failed ASSERT here ends Add alone, not the test that
  // called it.
  void Add(const char* dataset, std::initializer_list<std::pair<const char*, Value>> values) {
    Dataset& rows = data_->ds(dataset);
    ASSERT_TRUE(rows.append());
    for (const auto& [field, value] : values) rows.set_value(field, value);
    ASSERT_TRUE(rows.post());
  }

  corvane::test::ProgramFolder folder_;
  LibraryLink link_;
  TIniOptions options_;
  terminal_test::RecordingPrompts prompts_;
  // Declared last so that it is destroyed first, while the folder, link and options it was built
  // from still exist.
  std::unique_ptr<TdmData> data_;
};

// The text a grid's model shows for a field of its first row.
QString shown_in(terminal::DatasetTableModel& model, const char* field) {
  // data() without a role asks for the display role, so this is the formatted text and not the
  // stored double.
  return model.index(0, model.column_of(field)).data().toString();
}

TEST_F(NoValueTest, EachGridAndFooterShowsADash) {
  const Value none(DBL_MAX);
  Add("mdInstrument",
      {{"InstrumentID", Value("rb2701")}, {"PriceTick", Value(1.0)}, {"LongMarginRatio", none}});
  // Available is checked in a grid cell and EquityDynamic in the footer; CloseProfit holds a real
  // number, so its footer must still show a sum, 1000.0 as "1,000".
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
  auto* instrument_model = dynamic_cast<terminal::DatasetTableModel*>(instruments.data_source());
  ASSERT_NE(instrument_model, nullptr);
  // The footer's model is indexed with the grid model's column number, so both must keep the same
  // column order.
  auto funds_footer = [&](const char* field) {
    return funds.footer()->model()->index(0, funds.model().column_of(field)).data().toString();
  };
  auto positions_footer = [&](const char* field) {
    return positions.footer()->text(positions.controller().model().column_of(field));
  };

  struct Case {
    const char* place;
    std::function<QString()> shown;
  };
  // The lambdas read the views only when the loop below calls them; place names the failing case.
  const Case cases[] = {
      {"instrument list", [&] { return shown_in(*instrument_model, "LongMarginRatio"); }},
      {"funds grid", [&] { return shown_in(funds.model(), "Available"); }},
      {"funds footer", [&] { return funds_footer("EquityDynamic"); }},
      {"order grid", [&] { return shown_in(orders.controller().model(), "LimitPrice"); }},
      {"position grid", [&] { return shown_in(positions.controller().model(), "CashIn"); }},
      {"position footer", [&] { return positions_footer("PositionProfit"); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.shown(), QStringLiteral("-")) << c.place;
  }
  // The other sums still add up.
  EXPECT_EQ(funds_footer("CloseProfit"), QStringLiteral("1,000"));
  EXPECT_EQ(positions_footer("Position"), QStringLiteral("2"));

  // An export of the grid leaves the cell empty.
  const terminal::ExportTable table = funds.export_table();
  // Without this flag the test would pass unchecked if no exported caption matched the header of
  // Available.
  bool found = false;
  for (size_t c = 0; c < table.columns.size(); ++c) {
    if (table.columns[c].caption !=
        funds.model().headerData(funds.model().column_of("Available"), Qt::Horizontal).toString())
      continue;
    found = true;
    ASSERT_EQ(table.rows.size(), 1u);
    EXPECT_EQ(table.rows[0][c].text, QString());
    // The numeric value must be absent too, or DBL_MAX could still leave through it beside an
    // empty text.
    EXPECT_FALSE(table.rows[0][c].number.has_value());
  }
  EXPECT_TRUE(found);
}

}  // namespace
