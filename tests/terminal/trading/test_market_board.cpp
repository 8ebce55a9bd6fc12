// The market board: price texts by tick, rows and their texts, colours and marks, the
// frame that sends changes, mdMD written per quote, subscribe and unsubscribe with their
// failures and holders, row removal, and the view's double-click, pop-up and bar.
#include <gtest/gtest.h>

#include <QAction>
#include <QFont>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "terminal/data/data_module.h"
#include "terminal/data/price_text.h"
#include "terminal/trading/market_board_controller.h"
#include "terminal/trading/market_board_model.h"
#include "terminal/trading/market_board_view.h"
#include "terminal/widgets/frozen_column_table.h"
#include "tests/support/program_folder.h"
#include "tests/terminal/support/recording_link.h"
#include "tests/terminal/support/recording_prompts.h"

namespace {

using corvane::test::ProgramFolder;
using terminal::BoardColumn;
using terminal::MarketBoardController;
using terminal::MarketBoardModel;
using terminal_test::link_recorder;

// Feeds hand-built quotes to the board at three levels: the model alone, the controller over a
// real data module with a recording link, and the view under simulated mouse input. A quote given
// to the controller writes the mdMD dataset and then shows in the model, which gathers changed
// rows and tells its views later. Subscriptions go through the data module, which knows who else
// holds an instrument, so requests sent and rows removed depend on the other holders too. Each
// fixture test starts with an empty recorder.
CThostFtdcDepthMarketDataField quote(const char* id, double last, double pre_settlement,
                                     int volume = 0) {
  // Zeroed first, so the fields not set below are 0 and the texts stay terminated.
  CThostFtdcDepthMarketDataField q{};
  std::strcpy(q.InstrumentID, id);
  std::strcpy(q.ExchangeID, "SHFE");
  std::strcpy(q.UpdateTime, "09:30:01");
  q.LastPrice = last;
  q.PreSettlementPrice = pre_settlement;
  // With DBL_MAX as the last price, adding or subtracting 1 or 5 is lost in rounding, so the bid,
  // ask, high and low become DBL_MAX as well.
  q.BidPrice1 = last - 1;
  q.AskPrice1 = last + 1;
  q.BidVolume1 = 5;
  q.AskVolume1 = 7;
  q.Volume = volume;
  q.OpenInterest = 123456;
  q.UpperLimitPrice = pre_settlement * 1.1;
  q.LowerLimitPrice = pre_settlement * 0.9;
  q.OpenPrice = pre_settlement;
  q.HighestPrice = last + 5;
  q.LowestPrice = last - 5;
  // DBL_MAX is how CTP marks a price that does not exist yet; the board shows it as "-".
  q.SettlementPrice = DBL_MAX;
  q.PreClosePrice = pre_settlement;
  q.Turnover = 1.5e9;
  return q;
}

QString text(const MarketBoardModel& m, int row, BoardColumn column, int role = Qt::DisplayRole) {
  return m.data(m.index(row, static_cast<int>(column)), role).toString();
}
QColor colour(const MarketBoardModel& m, int row, BoardColumn column) {
  return m.data(m.index(row, static_cast<int>(column)), Qt::ForegroundRole).value<QColor>();
}
bool bold(const MarketBoardModel& m, int row, BoardColumn column) {
  return m.data(m.index(row, static_cast<int>(column)), Qt::FontRole).value<QFont>().bold();
}

// The tick alone decides the decimals: 0.25 gives two and 0.005 three, while whole ticks such as 1
// and 10 give none. A tick of 0 falls back to six decimals, and DBL_MAX or NaN gives "-" whatever
// the tick.
TEST(PriceText, DecimalsFollowTheTicksOwnDecimals) {
  struct Case {
    double tick;
    double value;
    const char* text;
  } cases[] = {
      {1, 3500, "3500"},        {0.5, 3500.5, "3500.5"}, {0.2, 412.4, "412.4"},
      {0.05, 16.35, "16.35"},   {0.005, 3.125, "3.125"}, {0.25, 98.75, "98.75"},
      {0, 3500, "3500.000000"}, {1, DBL_MAX, "-"},       {1, std::nan(""), "-"},
      {10, 71230, "71230"},     {0.02, 3.14, "3.14"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terminal::PriceText(c.value, terminal::PriceDecimals(c.tick)).toStdString(), c.text)
        << "tick " << c.tick;
  }
  // The data module keeps ticks x 10000, truncated: 0.25 is 2500, 0.005 is 50.
  const std::unordered_map<std::string, int> ticks = {
      {"ru2701", 50000}, {"T2703", 50}, {"IF2701", 2000}};
  // Worked back from the stored integers: 50000 is a tick of 5, 50 is 0.005 and 2000 is 0.2. An
  // instrument missing from the map gives -1 decimals.
  EXPECT_EQ(terminal::PriceDecimals(terminal::TickOf(ticks, "ru2701")), 0);
  EXPECT_EQ(terminal::PriceDecimals(terminal::TickOf(ticks, "T2703")), 3);
  EXPECT_EQ(terminal::PriceDecimals(terminal::TickOf(ticks, "IF2701")), 1);
  EXPECT_EQ(terminal::PriceDecimals(terminal::TickOf(ticks, "none")), -1);
}

TEST(MarketBoardModel, RowsFollowQuotesWithTheirTextsAndCurrentVolume) {
  MarketBoardModel m;
  // Each step: a quote of rb2701, then what its row shows.
  struct Step {
    double last;
    double pre;
    int volume;
    const char* last_text;
    const char* change;
    const char* change_per;
    const char* curr_vol;
  } steps[] = {
      {3510, 3500, 100, "3510", "10", "0.29%", ""},       // first: no current volume
      {3512, 3500, 130, "3512", "12", "0.34%", "30"},     // 30 more traded
      {3490, 3500, 130, "3490", "-10", "-0.29%", "30"},   // volume not above: cell kept
      {3495, 0.001, 140, "3495", "-10", "-0.29%", "10"},  // no previous settlement: kept
      {DBL_MAX, 3500, 150, "-", "", "", "10"},            // no last price: empty change
  };
  // The steps share one row, so their order matters: a cell that is "kept" shows what an earlier
  // step left. In the fourth step 3495 would be -5 against 3500, but its previous settlement of
  // 0.001 counts as missing and the -10 of the step before stays. Current volume is the rise in
  // total volume, 130 - 100 = 30.
  for (const Step& s : steps) {
    // The return value is the row's index, so 0 each time shows that the row is reused and not
    // added again.
    EXPECT_EQ(m.UpdateRow(quote("rb2701", s.last, s.pre, s.volume), 1), 0);
    EXPECT_EQ(text(m, 0, BoardColumn::kLastPrice), s.last_text);
    EXPECT_EQ(text(m, 0, BoardColumn::kChange), s.change) << s.last;
    EXPECT_EQ(text(m, 0, BoardColumn::kChangePer), s.change_per) << s.last;
    EXPECT_EQ(text(m, 0, BoardColumn::kCurrVol), s.curr_vol) << s.last;
  }
  EXPECT_EQ(m.rowCount(), 1);
  EXPECT_EQ(text(m, 0, BoardColumn::kInstrumentID), "rb2701");
  EXPECT_EQ(text(m, 0, BoardColumn::kVolume), "150");
  EXPECT_EQ(text(m, 0, BoardColumn::kOpenInterest), "123456");
  EXPECT_EQ(text(m, 0, BoardColumn::kSettlementPrice), "-");
  // A large turnover is written out in full digits, without an exponent.
  EXPECT_EQ(text(m, 0, BoardColumn::kTurnover), "1500000000");
  EXPECT_EQ(text(m, 0, BoardColumn::kExchangeID), "SHFE");
  EXPECT_EQ(text(m, 0, BoardColumn::kUpdateTime), "09:30:01");
  EXPECT_EQ(text(m, 0, BoardColumn::kInstrumentID, MarketBoardModel::kInstrumentRole), "rb2701");

  // A second instrument gets its own row; the first is untouched.
  EXPECT_EQ(m.UpdateRow(quote("cu2701", 70000, 70100, 5), 10), 1);
  EXPECT_EQ(text(m, 0, BoardColumn::kVolume), "150");
  EXPECT_EQ(m.RowOf("cu2701"), 1);
  EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString(), "最新价");
  EXPECT_EQ(m.headerData(21, Qt::Horizontal).toString(), "更新时间");
}

// Prices are compared with the previous settlement of 3500, above it red and below it green. The
// bid volume takes the colour of its price, and the change cells that of the last price.
TEST(MarketBoardModel, ColoursAgainstThePreviousSettlementAndBackgrounds) {
  MarketBoardModel m;
  CThostFtdcDepthMarketDataField q = quote("rb2701", 3510, 3500);
  q.BidPrice1 = 3490;         // below
  q.AskPrice1 = 3500;         // equal
  q.OpenPrice = 3500.000001;  // equal within the tolerance
  m.UpdateRow(q, 1);
  const QColor red(255, 0, 0), green(0, 128, 0);
  EXPECT_EQ(colour(m, 0, BoardColumn::kLastPrice), red);
  EXPECT_EQ(colour(m, 0, BoardColumn::kChange), red);
  EXPECT_EQ(colour(m, 0, BoardColumn::kChangePer), red);
  EXPECT_EQ(colour(m, 0, BoardColumn::kBidPrice1), green);
  EXPECT_EQ(colour(m, 0, BoardColumn::kBidVolume1), green);
  // An equal price returns no colour at all, not black, which leaves the choice to the view's own
  // palette. The open price differs by 0.000001 and still counts as equal.
  EXPECT_FALSE(m.data(m.index(0, int(BoardColumn::kAskPrice1)), Qt::ForegroundRole).isValid());
  EXPECT_FALSE(m.data(m.index(0, int(BoardColumn::kOpenPrice)), Qt::ForegroundRole).isValid());
  EXPECT_FALSE(m.data(m.index(0, int(BoardColumn::kVolume)), Qt::ForegroundRole).isValid());
  EXPECT_EQ(colour(m, 0, BoardColumn::kInstrumentID), QColor(0x80, 0x80, 0x00));
  EXPECT_TRUE(bold(m, 0, BoardColumn::kInstrumentID));
  auto back = [&](BoardColumn c) {
    return m.data(m.index(0, int(c)), Qt::BackgroundRole).value<QColor>().name();
  };
  EXPECT_EQ(back(BoardColumn::kInstrumentID), "#fffbf0");
  // Backgrounds go by side, not by price: this bid is below the settlement and has green text, yet
  // its background is the reddish one.
  EXPECT_EQ(back(BoardColumn::kBidPrice1), "#ffdddd");
  EXPECT_EQ(back(BoardColumn::kAskVolume1), "#ddffdd");
  EXPECT_EQ(m.data(m.index(0, 0), Qt::TextAlignmentRole).toInt() & Qt::AlignLeft, Qt::AlignLeft);
  EXPECT_EQ(m.data(m.index(0, 1), Qt::TextAlignmentRole).toInt() & Qt::AlignRight, Qt::AlignRight);
}

// Each quote is compared with the one before it, cell by cell, so repeating the same quote clears
// the marks.
TEST(MarketBoardModel, BoldMarksAChangeUntilTheNextQuote) {
  MarketBoardModel m;
  m.UpdateRow(quote("rb2701", 3510, 3500), 1);  // first: everything new
  EXPECT_TRUE(bold(m, 0, BoardColumn::kLastPrice));
  EXPECT_TRUE(bold(m, 0, BoardColumn::kChange));
  m.UpdateRow(quote("rb2701", 3510, 3500), 1);  // the same again
  EXPECT_FALSE(bold(m, 0, BoardColumn::kLastPrice));
  EXPECT_FALSE(bold(m, 0, BoardColumn::kBidPrice1));
  EXPECT_FALSE(bold(m, 0, BoardColumn::kChange));
  CThostFtdcDepthMarketDataField q = quote("rb2701", 3510, 3500);
  // The helper gives an ask of 3511 for a last price of 3510, so 3515 changes this cell and no
  // other.
  q.AskPrice1 = 3515;  // only the ask moved
  m.UpdateRow(q, 1);
  EXPECT_FALSE(bold(m, 0, BoardColumn::kLastPrice));
  EXPECT_TRUE(bold(m, 0, BoardColumn::kAskPrice1));
  m.UpdateRow(quote("rb2701", 3520, 3500), 1);
  EXPECT_TRUE(bold(m, 0, BoardColumn::kLastPrice));
  EXPECT_TRUE(bold(m, 0, BoardColumn::kChange));
  EXPECT_TRUE(bold(m, 0, BoardColumn::kAskPrice1));  // back from 3515
  // The volume is 0 in each of these quotes, so a moved price does not mark it.
  EXPECT_FALSE(bold(m, 0, BoardColumn::kVolume));
}

TEST(MarketBoardModel, ChangesReachViewsOncePerFrameWithoutAReset) {
  MarketBoardModel m;
  m.UpdateRow(quote("a2701", 10, 10), 1);
  m.UpdateRow(quote("b2701", 10, 10), 1);
  m.UpdateRow(quote("c2701", 10, 10), 1);
  // The spies start after the three rows exist, so signals sent while adding them are not counted.
  QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
  QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
  // Rows 1, 2 and 1 again are touched, and the views get one signal for the range 1 to 2. Row 0 is
  // outside it, so adding the rows left nothing waiting.
  m.UpdateRow(quote("b2701", 11, 10), 1);
  m.UpdateRow(quote("c2701", 12, 10), 1);
  m.UpdateRow(quote("b2701", 13, 10), 1);
  EXPECT_EQ(changed.count(), 0);
  EXPECT_TRUE(m.ChangesPending());
  // Waiting runs the event loop, without which the timer cannot fire; 5000 ms is only the upper
  // limit.
  ASSERT_TRUE(changed.wait(5000));  // the frame timer
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
  EXPECT_EQ(changed[0][1].toModelIndex().row(), 2);
  // A reset would make attached views drop their selection and current cell, so updates must not
  // cause one.
  EXPECT_EQ(reset.count(), 0);
  // A removal keeps the waiting range inside the rows that remain.
  m.UpdateRow(quote("c2701", 14, 10), 1);
  // Row 2 is waiting to be sent when it is removed. Only rows 0 and 1 remain, so the range has to
  // shrink before the flush, or it would name a row that is gone.
  EXPECT_TRUE(m.RemoveRow("c2701"));
  EXPECT_FALSE(m.RemoveRow("c2701"));
  m.FlushChanges();
  EXPECT_EQ(m.RowOf("b2701"), 1);
  EXPECT_EQ(reset.count(), 0);
}

class MarketBoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link_recorder().reset();
    link_ = terminal_test::recording_link();
    dm_ = std::make_unique<TdmData>(folder_.path(), link_, options_);
    // Subscription requests carry this user as their account, so it is set before a test
    // subscribes anything.
    std::strcpy(dm_->MdLoginReq.UserID, "md01");
    board_ = std::make_unique<MarketBoardController>(*dm_, nullptr, prompts_);
  }
  // The subscription requests sent, as "rt account instrument lserial0".
  std::vector<std::string> requests() const {
    // Unlike a reader that empties the log, this one leaves it as it is, so tests clear it
    // themselves where they want only later requests.
    std::vector<std::string> out;
    for (const st_cpack& p : link_recorder().requests) {
      out.push_back(std::to_string(p.rt) + " " + p.account + " " + p.body.vsvarstr0 + " " +
                    std::to_string(p.body.lserial0));
    }
    return out;
  }
  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    for (const auto& shown : prompts_.shown)
      out.push_back(shown.title.toStdString() + ":" + shown.text.toStdString());
    return out;
  }

  ProgramFolder folder_;
  LibraryLink link_;
  TIniOptions options_;
  terminal_test::RecordingPrompts prompts_;
  // The controller is built over *dm_, so it is declared after it and destroyed before it.
  std::unique_ptr<TdmData> dm_;
  std::unique_ptr<MarketBoardController> board_;
};

TEST_F(MarketBoardTest, AQuoteWritesItsMdMDRowAndItsBoardRow) {
  // Ticks are stored times 10000, so this is a tick of 1 and rb2701 shows no decimals. cu2701 gets
  // no tick on purpose and shows six.
  dm_->PriceTicks["rb2701"] = 10000;
  board_->UpdateRow(quote("rb2701", 3510, 3500, 10));
  board_->UpdateRow(quote("cu2701", 70000, 70100, 10));
  board_->UpdateRow(quote("rb2701", 3512, 3500, 12));
  terminal::Dataset& md = dm_->ds("mdMD");
  // Three quotes leave two records: the second rb2701 quote overwrites the first, and the lookup
  // finds 3512.
  EXPECT_EQ(md.record_count(), 2);
  EXPECT_EQ(md.lookup("InstrumentID", terminal::Value("rb2701"), "LastPrice"),
            terminal::Value(3512.0));
  EXPECT_EQ(md.lookup("InstrumentID", terminal::Value("cu2701"), "LastPrice"),
            terminal::Value(70000.0));
  EXPECT_EQ(text(board_->model(), 0, BoardColumn::kLastPrice), "3512");
  EXPECT_EQ(text(board_->model(), 1, BoardColumn::kLastPrice), "70000.000000");  // no tick
}

TEST_F(MarketBoardTest, SubscribeSplitsTheListAndReportsEachRefusal) {
  // Spaces around a name are trimmed and empty entries dropped, so this text gives two requests,
  // in the order typed.
  board_->Subscribe(QStringLiteral(" rb2701, cu2701,,"));
  EXPECT_EQ(requests(), (std::vector<std::string>{"500003 md01 rb2701 1", "500003 md01 cu2701 1"}));
  EXPECT_EQ(dm_->BoardInstruments, (std::vector<std::string>{"rb2701", "cu2701"}));
  link_recorder().requests.clear();
  board_->Subscribe(QStringLiteral(" , "));  // nothing to subscribe
  board_->Subscribe(QString());
  EXPECT_TRUE(requests().empty());
  // A result other than 0 counts as a refusal. The error text carries the instrument and this
  // number.
  link_recorder().request_result = -3;
  board_->Subscribe(QStringLiteral("ag2706"));
  EXPECT_EQ(errors(), (std::vector<std::string>{"错误:订阅行情[ag2706]失败！ ErrID=-3"}));
  EXPECT_EQ(dm_->BoardInstruments.back(), "ag2706");  // stays listed
}

// An instrument is given up at the link only when its last holder lets go; until then the board
// merely drops its own hold and its list entry.
TEST_F(MarketBoardTest, UnsubscribeReleasesOnlyTheBoardsHold) {
  board_->Subscribe(QStringLiteral("rb2701,cu2701"));
  board_->UpdateRow(quote("rb2701", 3510, 3500));
  board_->UpdateRow(quote("cu2701", 70000, 70100));
  // Done before the log is cleared, so that whatever this second hold sends is not counted below.
  dm_->SwitchSubscription("ticket1", "cu2701");  // a ticket watches cu2701 too
  link_recorder().requests.clear();

  // Nobody else holds rb2701: 500004, the row and the list entry go.
  ASSERT_TRUE(board_->Unsubscribe(board_->model().RowOf("rb2701")));
  EXPECT_EQ(requests(), (std::vector<std::string>{"500004 md01 rb2701 1"}));
  EXPECT_EQ(board_->model().RowOf("rb2701"), -1);
  // The ticket still holds cu2701: the board lets go, nothing is sent until the ticket does.
  ASSERT_TRUE(board_->Unsubscribe(board_->model().RowOf("cu2701")));
  EXPECT_EQ(requests().size(), 1u);
  EXPECT_TRUE(dm_->BoardInstruments.empty());
  // An empty name releases what the ticket held. It is now the last holder of cu2701, so the
  // request held back above goes out here.
  dm_->SwitchSubscription("ticket1", "");
  EXPECT_EQ(requests().back(), "500004 md01 cu2701 1");

  // A refused unsubscribe keeps the row and the list entry.
  board_->Subscribe(QStringLiteral("ag2706"));
  board_->UpdateRow(quote("ag2706", 8000, 8000));
  link_recorder().request_result = 7;
  // Row 0 is ag2706, since both earlier rows are gone. The row and the list entry must outlast the
  // refusal, because the subscription is still running.
  EXPECT_FALSE(board_->Unsubscribe(0));
  EXPECT_EQ(errors(), (std::vector<std::string>{"错误:取消订阅行情[ag2706]失败！ ErrID=7"}));
  EXPECT_EQ(board_->model().RowOf("ag2706"), 0);
  EXPECT_EQ(dm_->BoardInstruments, (std::vector<std::string>{"ag2706"}));
  EXPECT_FALSE(board_->Unsubscribe(-1));  // no row: nothing
}

TEST_F(MarketBoardTest, AGivenUpInstrumentLeavesTheBoardUnlessTheBoardHoldsIt) {
  board_->Subscribe(QStringLiteral("rb2701"));
  board_->UpdateRow(quote("rb2701", 3510, 3500));
  dm_->SwitchSubscription("ladder", "cu2701");
  // The board did not subscribe cu2701 itself, yet a quote for it still adds a row. Such a row has
  // to go when the ladder, its only holder, lets go.
  board_->UpdateRow(quote("cu2701", 70000, 70100));
  ASSERT_EQ(board_->model().rowCount(), 2);
  dm_->SwitchSubscription("ladder", "");  // the data module's removal hook
  EXPECT_EQ(board_->model().RowOf("cu2701"), -1);
  // Calling the removal directly has no effect on rb2701, because the board still holds it.
  board_->RemoveRow("rb2701");
  EXPECT_EQ(board_->model().RowOf("rb2701"), 0);
}

TEST_F(MarketBoardTest, TheViewSelectsOnDoubleClickAndOffersItsPopUp) {
  std::string ladder;
  // The controller reaches the ladder only through these two callbacks, so the test can supply its
  // own and note which instrument was asked for.
  board_->can_open_ladder = [] { return true; };
  board_->open_ladder = [&](const std::string& id) { ladder = id; };
  terminal::MarketBoardView view(*board_);
  view.resize(900, 300);
  view.show();
  board_->UpdateRow(quote("rb2701", 3510, 3500));
  board_->UpdateRow(quote("cu2701", 70000, 70100));
  FrozenColumnTable* table = view.table();
  EXPECT_EQ(table->objectName(), "tlMD");
  EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_TRUE(table->frozen_view()->isColumnHidden(1));
  EXPECT_FALSE(table->frozen_view()->isColumnHidden(0));

  // The cell's rectangle and the mouse events need a window that is laid out and on screen, so the
  // test waits for that and lets pending events run first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  QCoreApplication::processEvents();
  const QRect cell = table->visualRect(table->model()->index(1, 3));
  // Qt's item views accept a double-click only on the cell that was pressed before it, so a single
  // click on the same spot comes first.
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_EQ(dm_->CurrentInstrument, "cu2701");

  const QList<QAction*> actions = view.popup()->actions();
  ASSERT_EQ(actions.size(), 3);
  EXPECT_EQ(actions[0]->text(), "锦帆(&Q)");
  EXPECT_TRUE(actions[1]->isSeparator());
  EXPECT_EQ(actions[2]->text(), "取消订阅(&U)");
  // The pop-up's actions work on the current row, so it is moved from cu2701 to rb2701 first.
  // Opening the ladder must also make that instrument the current one.
  table->setCurrentIndex(table->model()->index(0, 1));
  actions[0]->trigger();
  EXPECT_EQ(ladder, "rb2701");
  EXPECT_EQ(dm_->CurrentInstrument, "rb2701");
  actions[2]->trigger();  // the board did not subscribe rb2701 here; 500004 still goes
  EXPECT_EQ(board_->model().RowOf("rb2701"), -1);

  // Hiding alone is not enough to check: the buttons must also be disabled and have no shortcut,
  // so that a key press cannot set them off.
  for (const char* name : {"dbBuy", "dbQuick"}) {
    auto* hidden = view.findChild<QPushButton*>(name);
    ASSERT_NE(hidden, nullptr);
    EXPECT_TRUE(hidden->isHidden());
    EXPECT_FALSE(hidden->isEnabled());
    EXPECT_TRUE(hidden->shortcut().isEmpty());
  }
}

}  // namespace
