// The funds grid: its timer on a fake clock (query passes per group, the interval
// minimums, the forced-close check only while on), the rule columns locked while on, the
// sums of the rows shown, the cell colours, and both views' captions and controls.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <string>
#include <vector>

#include "common/clock.h"
#include "gateway/type_codes.h"
#include "terminal/data/data_module.h"
#include "terminal/data/dataset_table_model.h"
#include "terminal/trading/funds_grid_controller.h"
#include "terminal/trading/funds_grid_view.h"
#include "terminal/widgets/banded_header.h"
#include "tests/support/program_folder.h"
#include "tests/terminal/support/recording_link.h"
#include "tests/terminal/support/recording_prompts.h"

namespace {

using corvane::test::ProgramFolder;
using terminal::CellStyle;
using terminal::Dataset;
using terminal::FundsGridController;
using terminal::FundsGridView;
using terminal::Value;
using terminal_test::link_recorder;

// Drives the funds grid's controller and view over a real data module whose requests land in a
// recorder instead of a broker. A test fills the datasets, moves this clock by hand, calls Tick,
// and reads what was sent from the recorder's log. The clock is shared by all tests here and is
// not set back between them, so timed tests read it into a local start before they build a
// controller and count from there. The view tests look at the same datasets through the grids, the
// footer and the rules tab.
uint64_t g_now = 1000000;
uint64_t fake_now() { return g_now; }

class FundsGridTest : public ::testing::Test {
 protected:
  // The fake clock goes in before the data module is built, so time read during construction
  // already comes from g_now. The recorder is not owned by the fixture, so it is emptied here;
  // otherwise requests left by an earlier test would be counted.
  void SetUp() override {
    set_clock_source(&fake_now);
    link_recorder().reset();
    link_ = terminal_test::recording_link();
    data_ = std::make_unique<TdmData>(folder_.path(), link_, options_);
  }
  void TearDown() override { set_clock_source(nullptr); }

  // The dataset name picks the group: mdTradingAccount feeds group 0 and mdTradingAccount2 group
  // 1. Each row carries an EquityDynamic of 1000, so a sum of that column tells how many rows were
  // counted. A failed ASSERT here leaves only this helper, and the calling test goes on.
  void AddFunds(const char* dataset, const std::string& account, double close_profit,
                double position_profit) {
    Dataset& funds = data_->ds(dataset);
    ASSERT_TRUE(funds.append());
    funds.set_value("BrokerID", Value("9999"));
    funds.set_value("AccountID", Value(account));
    funds.set_value("CloseProfit", Value(close_profit));
    funds.set_value("PositionProfit", Value(position_profit));
    funds.set_value("EquityDynamic", Value(1000.0));
    ASSERT_TRUE(funds.post());
  }

  // The funds queries sent since the last call, as their accounts.
  static std::vector<std::string> Queries() {
    std::vector<std::string> out;
    for (const st_cpack& p : link_recorder().requests)
      if (p.rt == TID_ReqQryTradingAccount) out.push_back(p.account);
    // Emptying the log is what makes the next call report only new queries. It also drops requests
    // of other kinds, so a test that counts those must read them first.
    link_recorder().requests.clear();
    return out;
  }

  // Members are destroyed in reverse order, so data_ goes first, while the folder, link and
  // options it was built from still exist. Keep it last.
  ProgramFolder folder_;
  LibraryLink link_;
  TIniOptions options_;
  terminal_test::RecordingPrompts prompts_;
  std::unique_ptr<TdmData> data_;
};

// The first interval counts from construction, and a pass needs strictly more than the interval:
// nothing at 5000 ms, a pass at 5001, the next at 10002, which is 5001 ms later.
TEST_F(FundsGridTest, EachGroupQueriesItsOwnAccountsOncePerInterval) {
  AddFunds("mdTradingAccount", "A1", 0, 0);
  AddFunds("mdTradingAccount", "A2", 0, 0);
  AddFunds("mdTradingAccount2", "S1", 0, 0);
  const uint64_t start = g_now;
  FundsGridController orders(*data_, 0);
  FundsGridController samples(*data_, 1);
  // The clock moves before either controller ticks, so both see the same time. Group 0 ticks
  // first, which is why its accounts precede S1 in the expected lists.
  auto tick_at = [&](uint64_t ms) {
    g_now = start + ms;
    orders.Tick();
    samples.Tick();
    return Queries();
  };
  EXPECT_EQ(tick_at(1000), std::vector<std::string>{});
  EXPECT_EQ(tick_at(5000), std::vector<std::string>{});  // not yet more than 5 s
  EXPECT_EQ(tick_at(5001), (std::vector<std::string>{"A1", "A2", "S1"}));
  EXPECT_EQ(tick_at(9000), std::vector<std::string>{});
  EXPECT_EQ(tick_at(10002), (std::vector<std::string>{"A1", "A2", "S1"}));

  // The new interval is measured from the last pass at 10002, not from this call: 25000 is 14998
  // ms later and sends nothing, 30003 is 20001 ms later and does. Only the order group is ticked,
  // so S1 is absent.
  orders.SetQuerySeconds(20);
  EXPECT_EQ(orders.query_seconds(), 20);
  g_now = start + 25000;
  orders.Tick();
  EXPECT_EQ(Queries(), std::vector<std::string>{});
  g_now = start + 30003;
  orders.Tick();
  EXPECT_EQ(Queries(), (std::vector<std::string>{"A1", "A2"}));
}

// Values below a minimum are raised to it, not refused: 1 becomes 5 for queries and 0 becomes 1
// for the risk check. The risk default of 3 lies above its minimum, while the query default equals
// its own.
TEST_F(FundsGridTest, IntervalsKeepTheirMinimums) {
  FundsGridController controller(*data_, 0);
  EXPECT_EQ(controller.query_seconds(), 5);
  EXPECT_EQ(controller.risk_seconds(), 3);
  controller.SetQuerySeconds(1);
  controller.SetRiskSeconds(0);
  EXPECT_EQ(controller.query_seconds(), 5);
  EXPECT_EQ(controller.risk_seconds(), 1);
  EXPECT_FALSE(controller.risk_enabled());
}

TEST_F(FundsGridTest, ForcedCloseRunsOnlyWhileOnAndOncePerRiskInterval) {
  Dataset& accounts = data_->ds("mdAccountInfo");
  ASSERT_TRUE(accounts.append());
  accounts.set_value("accno", Value("A1"));
  // The rule compares the sum of both profits with the threshold: -50 + -80 = -130 is below -100.
  // Neither profit alone would pass it, so a close proves that the two are added.
  accounts.set_value("str0", Value("平仓+持仓盈亏"));
  accounts.set_value("str1", Value("<"));
  accounts.set_value("dbl0", Value(-100.0));
  ASSERT_TRUE(accounts.post());
  AddFunds("mdTradingAccount", "A1", -50, -80);
  Dataset& positions = data_->ds("mdPosition");
  ASSERT_TRUE(positions.append());
  positions.set_value("InvestorID", Value("A1"));
  positions.set_value("InstrumentID", Value("m2609"));
  positions.set_value("PosiDirection", Value("2"));
  positions.set_value("HedgeFlag", Value("1"));
  positions.set_value("Position", Value(int64_t{2}));
  ASSERT_TRUE(positions.post());

  const uint64_t start = g_now;
  FundsGridController controller(*data_, 0);
  // An hour between funds queries keeps them out of this test, whose last tick is at 200 s.
  controller.SetQuerySeconds(3600);
  // Counts order inserts only; each comparison adds 0 or 1. The log is emptied after each tick, so
  // a result belongs to that tick alone.
  auto closes_at = [&](uint64_t ms) {
    g_now = start + ms;
    controller.Tick();
    int closes = 0;
    for (const st_cpack& p : link_recorder().requests) closes += p.rt == TID_ReqOrderInsert;
    link_recorder().requests.clear();
    return closes;
  };
  for (uint64_t ms : {1000, 4000, 60000}) EXPECT_EQ(closes_at(ms), 0) << ms;  // off

  // Ticks made while the check was off do not restart its interval: the close comes at 61000, just
  // one second after the last of them. After that the gap counts from the last check, so 63000 is
  // too early and 64001 is 3001 ms on. The rule still holds and the position is still there, so a
  // close is sent again.
  controller.SetRiskEnabled(true);
  EXPECT_FALSE(controller.rule_columns_editable());
  EXPECT_EQ(closes_at(61000), 1);  // more than 3 s since the last check
  EXPECT_EQ(closes_at(63000), 0);
  EXPECT_EQ(closes_at(64001), 1);
  // Counted from the check at 64001: 70000 is 5999 ms later, 74002 is 10001 ms later.
  controller.SetRiskSeconds(10);
  EXPECT_EQ(closes_at(70000), 0);
  EXPECT_EQ(closes_at(74002), 1);

  controller.SetRiskEnabled(false);
  EXPECT_TRUE(controller.rule_columns_editable());
  EXPECT_EQ(closes_at(200000), 0);
}

struct StyleCase {
  const char* field;
  Value value;
  bool zero_as_positive;
  CellStyle style;
};

TEST(FundsCellStyle, ColoursByFieldAndSign) {
  // The red part sits in the low byte, as kRed = 255 shows. So 14540287, hex DDDDFF, is red FF
  // with green and blue DD.
  constexpr uint32_t kRed = 255, kGreen = 32768, kLightRed = 14540287, kLightGreen = 14548957;
  // The text colour and the light colour treat zero differently. A zero profit gets the light red
  // but no text colour, unless zero_as_positive asks for red text. An empty value is styled like a
  // zero, and EquityDynamic gets no style even when negative.
  const StyleCase cases[] = {
      {"Available", Value(5.0), false, {4707838, std::nullopt, true}},
      {"RiskDegree", Value(0.2), false, {16711680, std::nullopt, true}},
      {"CloseProfit", Value(12.5), false, {kRed, kLightRed, false}},
      {"CloseProfit", Value(-0.5), false, {kGreen, kLightGreen, false}},
      {"CloseProfit", Value(0.0), false, {std::nullopt, kLightRed, false}},
      {"PositionProfit", Value(0.0), false, {std::nullopt, kLightRed, false}},
      {"PositionProfit", Value(0.0), true, {kRed, kLightRed, false}},
      {"PositionProfit", Value(-3.0), true, {kGreen, kLightGreen, false}},
      {"PositionProfit", Value(), false, {std::nullopt, kLightRed, false}},
      {"EquityDynamic", Value(-3.0), false, {}},
  };
  for (const StyleCase& c : cases) {
    EXPECT_EQ(terminal::funds_cell_style(c.field, c.value, c.zero_as_positive), c.style) << c.field;
  }
  EXPECT_EQ(terminal::login_status_style(3).text, 16711680u);
  EXPECT_EQ(terminal::login_status_style(2).text, 255u);
}

TEST_F(FundsGridTest, FooterSumsTheRowsShown) {
  AddFunds("mdTradingAccount2", "S1", 10, -1);
  AddFunds("mdTradingAccount2", "S2", 20, -2);
  AddFunds("mdTradingAccount2", "T3", 40, -4);
  FundsGridView view(*data_, prompts_, 1);
  // Reads the number behind the footer cell through Qt::UserRole, so the check does not depend on
  // how the sum is formatted.
  auto sum_of = [&](const char* field) {
    const int column = view.model().column_of(field);
    return view.footer()->model()->index(0, column).data(Qt::UserRole).toDouble();
  };
  EXPECT_DOUBLE_EQ(sum_of("CloseProfit"), 70);
  EXPECT_DOUBLE_EQ(sum_of("EquityDynamic"), 3000);

  // The filter keeps S1 and S2 and drops T3: 10 + 20 = 30 and 2 x 1000 = 2000. S4 matches it too,
  // so its 5 raises the sum to 35.
  view.proxy()->setFilterKeyColumn(view.model().column_of("AccountID"));
  view.proxy()->setFilterRegularExpression(QStringLiteral("^S"));
  EXPECT_DOUBLE_EQ(sum_of("CloseProfit"), 30);
  EXPECT_DOUBLE_EQ(sum_of("PositionProfit"), -3);
  EXPECT_DOUBLE_EQ(sum_of("EquityDynamic"), 2000);

  // A row that arrives or changes is counted at once.
  AddFunds("mdTradingAccount2", "S4", 5, 0);
  EXPECT_DOUBLE_EQ(sum_of("CloseProfit"), 35);
}

TEST_F(FundsGridTest, ViewsShowTheirColumnsAndTheOrderViewItsRules) {
  FundsGridView samples(*data_, prompts_, 1);
  EXPECT_EQ(samples.tabs(), nullptr);
  EXPECT_EQ(samples.risk_box(), nullptr);
  EXPECT_TRUE(samples.grid()->isColumnHidden(samples.model().column_of("Commission")));

  FundsGridView orders(*data_, prompts_, 0);
  std::vector<std::string> captions;
  for (int c = 0; c < orders.model().columnCount(); ++c) {
    if (orders.grid()->isColumnHidden(c)) continue;
    captions.push_back(orders.model().headerData(c, Qt::Horizontal).toString().toStdString());
  }
  EXPECT_EQ(captions,
            (std::vector<std::string>{"资金账号", "客户名称", "币种", "动态权益", "可用资金",
                                      "风险度", "平仓盈亏", "持仓盈亏", "下单冻结", "保证金",
                                      "手续费", "静态权益", "可取资金", "入金金额", "出金金额"}));
  ASSERT_NE(orders.tabs(), nullptr);
  EXPECT_EQ(orders.tabs()->count(), 2);
  EXPECT_EQ(orders.query_seconds_box()->minimum(), 5);
  EXPECT_EQ(orders.query_seconds_box()->value(), 5);
  EXPECT_EQ(orders.risk_seconds_box()->minimum(), 1);
  EXPECT_EQ(orders.risk_seconds_box()->value(), 3);
  EXPECT_FALSE(orders.risk_box()->isChecked());
  // isHidden tells whether a child was hidden explicitly. isVisible would be false here in any
  // case, because this view is never shown.
  EXPECT_FALSE(orders.bar()->isHidden());
  auto* bands = qobject_cast<terminal::BandedHeader*>(orders.rules_grid()->horizontalHeader());
  ASSERT_NE(bands, nullptr);
  std::vector<std::string> band_captions;
  for (const auto& band : bands->bands()) band_captions.push_back(band.caption.toStdString());
  EXPECT_EQ(band_captions, (std::vector<std::string>{"基本数据", "强平参数", "资金状况"}));

  // The funds columns of the rules follow the account's funds row.
  Dataset& accounts = data_->ds("mdAccountInfo");
  ASSERT_TRUE(accounts.append());
  accounts.set_value("accno", Value("A1"));
  ASSERT_TRUE(accounts.post());
  AddFunds("mdTradingAccount", "A1", 12, 0);
  QAbstractItemModel* rules = orders.rules_grid()->model();
  // The column is looked up by its caption, and -1 stays when no caption matches, which the
  // assertion catches before the index is used. The funds row was added after the view was built,
  // so the cell must follow later changes.
  int close_column = -1;
  for (int c = 0; c < rules->columnCount(); ++c)
    if (rules->headerData(c, Qt::Horizontal).toString() == "平仓盈亏") close_column = c;
  ASSERT_GE(close_column, 0);
  EXPECT_EQ(rules->index(0, close_column).data().toString(), "12");
}

TEST_F(FundsGridTest, RuleColumnsAreLockedWhileRiskControlIsOn) {
  Dataset& accounts = data_->ds("mdAccountInfo");
  ASSERT_TRUE(accounts.append());
  accounts.set_value("accno", Value("A1"));
  ASSERT_TRUE(accounts.post());
  FundsGridView view(*data_, prompts_, 0);
  view.resize(900, 400);
  view.show();
  view.tabs()->setCurrentIndex(1);
  QTableView* rules = view.rules_grid();
  // The cast is unchecked and relies on the rules grid showing a DatasetTableModel directly,
  // without a proxy between them.
  auto* model = static_cast<terminal::DatasetTableModel*>(rules->model());
  const QModelIndex condition = model->index(0, model->column_of("str0"));
  const QModelIndex accno = model->index(0, model->column_of("accno"));

  // Editors are children of the viewport while open.
  auto editor_opens = [&](const QModelIndex& index) {
    rules->setCurrentIndex(index);
    rules->edit(index);
    const bool open =
        !rules->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty();
    // Resetting the view closes the editor but only schedules its deletion, so the deferred
    // deletes are run here. Without that the old editor would still be a child of the viewport and
    // the next call would report an open one. The reset also clears the current cell, so each call
    // sets it again.
    rules->reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return open;
  };
  EXPECT_FALSE(editor_opens(accno));
  EXPECT_TRUE(editor_opens(condition));
  // Setting the box goes through the view to the controller, and the same cell that just opened an
  // editor now refuses one. The accno cell refused even with risk control off, so its lock does
  // not depend on the box.
  view.risk_box()->setChecked(true);
  EXPECT_TRUE(view.controller().risk_enabled());
  EXPECT_FALSE(editor_opens(condition));
  view.risk_box()->setChecked(false);
  EXPECT_TRUE(editor_opens(condition));
}

}  // namespace

namespace {

TEST_F(FundsGridTest, ARefusedThresholdIsToldAndTheRuleKeepsItsValue) {
  Dataset& accounts = data_->ds("mdAccountInfo");
  ASSERT_TRUE(accounts.append());
  accounts.set_value("accno", Value("A1"));
  accounts.set_value("dbl0", Value(5000.0));
  ASSERT_TRUE(accounts.post());
  FundsGridView view(*data_, prompts_, 0);
  view.show();
  auto* model = static_cast<terminal::DatasetTableModel*>(view.rules_grid()->model());
  struct Case {
    const char* typed;
    bool taken;
  };
  // Text that is only partly a number is refused as a whole: "1e" is not read as 1. Negative
  // thresholds are accepted.
  const Case cases[] = {{"abc", false}, {"1e", false}, {"8000", true}, {"-300", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Prompts of the case before are dropped, so a refusal must add exactly one and an accepted
    // value none.
    prompts_.shown.clear();
    const QModelIndex threshold = model->index(0, model->column_of("dbl0"));
    EXPECT_EQ(model->setData(threshold, QString::fromLatin1(c.typed)), c.taken);
    if (c.taken) {
      EXPECT_TRUE(prompts_.shown.empty());
      EXPECT_EQ(accounts.as_double("dbl0"), std::stod(c.typed));
    } else {
      ASSERT_EQ(prompts_.shown.size(), 1u);
      // The prompt belongs to the view that holds the grid, and its text repeats what was typed.
      EXPECT_EQ(prompts_.shown[0].parent, &view);
      EXPECT_TRUE(prompts_.shown[0].text.contains(QString::fromLatin1(c.typed)))
          << prompts_.shown[0].text.toStdString();
    }
  }
}

}  // namespace
