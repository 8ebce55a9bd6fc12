// The price ladder: rows around the last price (odd count, rebuild rules, the ask and bid
// beyond the ladder, no tick, "重排"), the order of each cell for every logged-in order
// account, conditional rows instead of orders, the close-today columns and widths, the
// caption and status texts, the volume change marks, single and double clicks and the
// settings they write, the instrument it follows and holds; the parameter window's rows;
// and the window itself (clicks, wheel, the last activated ladder follows selections).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QWheelEvent>
#include <cfloat>
#include <cstring>
#include <set>

#include "common/clock.h"
#include "common/text_helpers.h"
#include "terminal/bridge/terminal_events.h"
#include "terminal/data/data_module.h"
#include "terminal/trading/market_board_controller.h"
#include "terminal/trading/market_board_model.h"
#include "terminal/trading/pre_order_param_controller.h"
#include "terminal/trading/pre_order_param_view.h"
#include "terminal/trading/quick_order_controller.h"
#include "terminal/trading/quick_order_view.h"
#include "tests/support/program_folder.h"
#include "tests/terminal/support/recording_link.h"
#include "tests/terminal/support/recording_prompts.h"
#include "tests/terminal/support/terminal_test_support.h"
#include "tests/terminal/support/typed_input.h"

namespace {

using corvane::test::ProgramFolder;
using terminal::LadderColumn;
using terminal::PreOrderParamController;
using terminal::PreOrderParams;
using terminal::QuickOrderController;
using terminal::TPriceRecord;
using terminal::Value;
using terminal_test::link_recorder;

// The bid volume 7 and ask volume 9 differ, so a test can tell which side a row shows. Limits,
// settlement 3500 and volume 100 stay the same for any last price, which gives large changes for
// cheap instruments: a last price of 2800 is a change of -700.
CThostFtdcDepthMarketDataField quote(const char* id, double last, double bid, double ask) {
  CThostFtdcDepthMarketDataField q{};
  std::strcpy(q.InstrumentID, id);
  q.LastPrice = last;
  q.BidPrice1 = bid;
  q.BidVolume1 = 7;
  q.AskPrice1 = ask;
  q.AskVolume1 = 9;
  q.UpperLimitPrice = 3800;
  q.LowerLimitPrice = 3200;
  q.PreSettlementPrice = 3500;
  q.Volume = 100;
  return q;
}

// Gives the conditional order test a clock that stands still. std::tm counts years from 1900 and
// months from 0; the time of day is 09:30:05, which that test expects back in milliseconds.
std::tm fixed_now() {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 17;
  t.tm_hour = 9;
  t.tm_min = 30;
  t.tm_sec = 5;
  return t;
}

// The ladder controller works on two shared things: the data module, through which selections,
// quotes, accounts and subscriptions reach it, and options_, from which it takes its size and
// click mode and into which it writes them back. Tests drive it directly through ladder(), or
// through records and window events, and then read the recorded orders, its rows and its message.
class QuickOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears what an earlier test recorded, since the recorder outlives the fixture.
    link_recorder().reset();
    link_ = terminal_test::recording_link();
    // Set before a controller is built, because the ladder takes its starting size and click mode
    // from the options.
    options_.default_size = 1;
    options_.single_click = true;
    dm_ = std::make_unique<TdmData>(folder_.path(), link_, options_);
    std::strcpy(dm_->MdLoginReq.UserID, "md01");
    instrument("rb2701", "SHFE", 1.0);
    instrument("sc2701", "INE", 0.1);
    // The exchange field matters more than the contract here: together these rows cover exchanges
    // with and without close-today columns.
    instrument("a2701x", "A", 1.0);
    instrument("f2701", "F3", 1.0);
    instrument("m2701", "DCE", 1.0);
    instrument("nt2701", "DCE", 0);  // no tick
  }
  // The clock source is global and would stay fixed for later tests. TearDown also runs after a
  // failed test, so the reset belongs here and not at the end of the test that sets it.
  void TearDown() override { set_local_time_source(nullptr); }

  // Stores the tick twice, as a number in the dataset row and scaled by 10000 in PriceTicks, so
  // 0.1 becomes 1000.
  void instrument(const char* id, const char* exchange, double tick) {
    terminal::Dataset& instruments = dm_->ds("mdInstrument");
    instruments.append();
    instruments.set_value("InstrumentID", Value(id));
    instruments.set_value("ExchangeID", Value(exchange));
    instruments.set_value("PriceTick", Value(tick));
    ASSERT_TRUE(instruments.post());
    // An instrument with tick 0 gets no map entry, so it counts as having no tick in both places.
    if (tick > 0) dm_->PriceTicks[id] = static_cast<int>(tick * 10000);
  }
  // Status 3 is a logged-in account and int0 its multiple. An account gets orders when it is
  // logged in and its multiple is above 0.
  void account(const char* accno, int64_t status, int64_t multiple) {
    terminal::Dataset& accounts = dm_->ds("mdAccountInfo");
    accounts.append();
    accounts.set_value("accno", Value(accno));
    accounts.set_value("status", Value(status));
    accounts.set_value("int0", Value(multiple));
    ASSERT_TRUE(accounts.post());
  }
  // Picks the order requests out of the recorder in sending order and skips the subscriptions that
  // the ladders cause.
  std::vector<CThostFtdcInputOrderField> orders() const {
    std::vector<CThostFtdcInputOrderField> out;
    for (const st_cpack& p : link_recorder().requests) {
      if (p.rt != TID_ReqOrderInsert) continue;
      CThostFtdcInputOrderField o;
      get_body(p, &o);
      out.push_back(o);
    }
    return out;
  }
  // A ladder of 11 rows on instrument with the quote applied.
  std::unique_ptr<QuickOrderController> ladder(const char* id, double last = 3510,
                                               double bid = 3509, double ask = 3511) {
    // The row count is set before the quote so that the rows are built once at the final size.
    // With the defaults, row 0 is 3515 and row 10 is 3505; the ask stands in row 4, the last price
    // in row 5 and the bid in row 6. Many expectations below rely on this: the price of row r is
    // 3515 - r.
    auto l = std::make_unique<QuickOrderController>(*dm_, options_);
    l->SetVisibleCount(11);
    l->SwitchInstrument(QString::fromLatin1(id));
    l->ApplyQuote(quote(id, last, bid, ask));
    return l;
  }
  // Reads the prices from the top row down, so they fall from one entry to the next.
  std::vector<double> prices(const QuickOrderController& l) const {
    std::vector<double> out;
    for (int i = 0; i < l.row_count(); ++i) out.push_back(l.row(i).price);
    return out;
  }

  ProgramFolder folder_;
  LibraryLink link_;
  TIniOptions options_;
  // Last member, so it is destroyed before the options, link and folder it was built on.
  std::unique_ptr<TdmData> dm_;
};

// Gives count prices downwards from top: from(3515, 11) runs from 3515 to 3505. With whole steps
// the values are exact, so the vectors can be compared with ==.
std::vector<double> from(double top, int count, double step = 1) {
  std::vector<double> out;
  for (int i = 0; i < count; ++i) out.push_back(top - i * step);
  return out;
}

// Checks first the layout after one quote, then what a second quote does to it. The rows stay put
// while the last price moves inside them and are rebuilt when it leaves them or when Rearrange is
// called.
TEST_F(QuickOrderTest, RowsAroundTheLastPrice) {
  // An even visible count gets one row more: both give 11 rows, the last price in row 5.
  for (int visible : {10, 11}) {
    QuickOrderController l(*dm_, options_);
    l.SetVisibleCount(visible);
    l.SwitchInstrument(QStringLiteral("rb2701"));
    l.ApplyQuote(quote("rb2701", 3510, 3509, 3511));
    EXPECT_EQ(prices(l), from(3515, 11)) << visible;
    // The mark tells what stands in a row: 0 for the last price, 1 for the ask, -1 for the bid,
    // and kNoMark for a row with none of them.
    EXPECT_EQ(l.row(5).mark, 0);
    EXPECT_EQ(l.row(4).mark, 1);
    EXPECT_EQ(l.row(4).ask_volume, 9);
    EXPECT_EQ(l.row(6).mark, -1);
    EXPECT_EQ(l.row(6).bid_volume, 7);
    EXPECT_EQ(l.row(0).mark, TPriceRecord::kNoMark);
  }

  // The cases start from rows 3515 to 3505. A last price of 3513 stays inside, so the rows are
  // kept and it moves to row 3515 - 3513 = 2. At 3520 it is outside, so the rows run from 3525 and
  // it is back in row 5. Rearrange does the same for 3513, which then has 3513 + 5 = 3518 at the
  // top.
  struct Case {
    const char* what;
    CThostFtdcDepthMarketDataField next;
    bool rearrange;
    std::vector<double> rows;
    int last_row;
  } cases[] = {
      {"the last price moves inside: rows kept", quote("rb2701", 3513, 3512, 3514), false,
       from(3515, 11), 2},
      {"the ask above the top row: the top row shows it", quote("rb2701", 3510, 3509, 3530), false,
       [] {
         auto r = from(3515, 11);
         // The end row alone takes the far price. Row 1 stays at 3514, so the step between the
         // first two rows is 16 here and not one tick.
         r[0] = 3530;
         return r;
       }(),
       5},
      {"the bid below the bottom row: the bottom row shows it", quote("rb2701", 3510, 3490, 3511),
       false,
       [] {
         auto r = from(3515, 11);
         // The same at the lower end: row 9 stays at 3506 and row 10 jumps down to the bid.
         r[10] = 3490;
         return r;
       }(),
       5},
      {"the last price leaves the range: rebuilt around it", quote("rb2701", 3520, 3519, 3521),
       false, from(3525, 11), 5},
      {"a side without a value is no price", quote("rb2701", 3510, 3509, DBL_MAX), false,
       from(3515, 11), 5},
      {"重排 after a move inside: rebuilt around it", quote("rb2701", 3513, 3512, 3514), true,
       from(3518, 11), 5},
  };
  for (const Case& c : cases) {
    // A new ladder per case, because rows that were rebuilt or stretched by one case would change
    // the start of the next.
    auto l = ladder("rb2701");
    l->ApplyQuote(c.next);
    if (c.rearrange) l->Rearrange();
    EXPECT_EQ(prices(*l), c.rows) << c.what;
    EXPECT_EQ(l->row(c.last_row).mark, 0) << c.what;
  }
  // The ask back inside: the top row is one tick above the next again.
  auto l = ladder("rb2701", 3510, 3509, 3530);
  // The last price didn't move, so there is no rebuild; the top row itself has to return from 3530
  // to 3515.
  l->ApplyQuote(quote("rb2701", 3510, 3509, 3511));
  EXPECT_EQ(prices(*l), from(3515, 11));

  // Without a tick every row is at the last price, and orders go at that price.
  account("8001", 3, 1);
  // With no tick there is no distance between rows, so the eleven rows carry the last price 2800.
  // Row 0 must then order at 2800 and not at an invented price.
  auto flat = ladder("nt2701", 2800, 2799, 2801);
  EXPECT_EQ(prices(*flat), std::vector<double>(11, 2800));
  ASSERT_EQ(flat->OrderFromCell(0, terminal::kBidSize), 1);
  EXPECT_EQ(orders()[0].LimitPrice, 2800);
}

// The columns mirror each other around the price: those on its left buy and those on its right
// sell, with close today outermost, then close, then open next to the price. Direction '0' is buy
// and '1' sell; offset '0' opens, '1' closes and '3' closes today. A click on the price column
// itself orders nothing.
TEST_F(QuickOrderTest, EachCellPlacesItsOrderOnEveryLoggedInAccount) {
  account("8001", 3, 1);
  account("8002", 3, 3);
  account("8003", 2, 1);  // not logged in
  account("8004", 3, 0);  // no multiple
  struct Case {
    int column;
    char direction;  // 0: no order
    char offset;
  } cases[] = {
      {terminal::kBuyCloseToday, '0', '3'},  {terminal::kBuyClose, '0', '1'},
      {terminal::kBidSize, '0', '0'},        {terminal::kPrice, 0, 0},
      {terminal::kAskSize, '1', '0'},        {terminal::kSellClose, '1', '1'},
      {terminal::kSellCloseToday, '1', '3'},
  };
  for (const Case& c : cases) {
    // A row with a price: one order per account, scaled by its multiple.
    link_recorder().reset();
    auto l = ladder("rb2701");
    // The lots are doubled so that the multiples show: 2 × 1 = 2 for the first account and 2 × 3 =
    // 6 for the second.
    l->SetSize(2);
    // Row 3 is 3515 - 3 = 3512, a row without bid, ask or last price: the order takes the price of
    // the clicked row and not one from the quote.
    const int placed = l->OrderFromCell(3, c.column);
    const auto sent = orders();
    if (c.direction == 0) {
      EXPECT_EQ(placed, 0);
      EXPECT_TRUE(sent.empty());
      continue;
    }
    // Stops before the loop reads sent[1], which would be out of range with fewer orders.
    ASSERT_EQ(placed, 2) << c.column;
    ASSERT_EQ(sent.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_STREQ(sent[i].InstrumentID, "rb2701");
      EXPECT_EQ(sent[i].Direction, c.direction) << c.column;
      EXPECT_EQ(sent[i].CombOffsetFlag[0], c.offset) << c.column;
      EXPECT_EQ(sent[i].CombHedgeFlag[0], '1');
      EXPECT_EQ(sent[i].LimitPrice, 3512);
    }
    EXPECT_STREQ(sent[0].InvestorID, "8001");
    EXPECT_STREQ(sent[0].UserID, "8001");
    EXPECT_EQ(sent[0].VolumeTotalOriginal, 2);
    EXPECT_STREQ(sent[1].InvestorID, "8002");
    EXPECT_EQ(sent[1].VolumeTotalOriginal, 6);
    EXPECT_TRUE(l->message().isEmpty());

    // A row without a price (no quote yet: the middle row is at 0) sends nothing.
    link_recorder().reset();
    // There is no entry for rb2701 in LatestQuotes here, so the switch brings no prices and the
    // rows stay unpriced. A click on them must not become an order at price 0.
    QuickOrderController empty(*dm_, options_);
    empty.SetVisibleCount(11);
    empty.SwitchInstrument(QStringLiteral("rb2701"));
    ASSERT_EQ(empty.row(5).price, 0);
    EXPECT_EQ(empty.OrderFromCell(5, c.column), 0);
    EXPECT_TRUE(orders().empty());
  }
  // Without an instrument, or outside the rows, nothing either.
  QuickOrderController none(*dm_, options_);
  // This ladder got neither a row count nor an instrument, and the click must still return 0.
  EXPECT_EQ(none.OrderFromCell(0, terminal::kBidSize), 0);
  // The rows run from 0 to 10, so 11 is the first one past the end.
  EXPECT_EQ(ladder("rb2701")->OrderFromCell(11, terminal::kBidSize), 0);
  EXPECT_TRUE(orders().empty());
}

// The ladder reports through message() and not through a prompt. First no account qualifies: 8001
// isn't logged in and 8002 has the multiple 0.
TEST_F(QuickOrderTest, AClickThatPlacesNothingOrIsRefusedSaysSo) {
  account("8001", 2, 1);
  account("8002", 3, 0);
  auto l = ladder("rb2701");
  EXPECT_EQ(l->OrderFromCell(3, terminal::kBidSize), 0);
  EXPECT_EQ(l->message(), "没有已登录且下单倍数大于0的下单账户，未下单！");

  // The same ladder is used on, so the new message has to replace the first. 8003 is the one
  // account that qualifies, which gives the counts 1 and 0.
  account("8003", 3, 1);
  terminal::Dataset& params = dm_->ds("mdParamInstrument");
  params.append();
  // The ban is stored for the product "rb" and applies to the contract rb2701.
  params.set_value("InstrumentID", Value("rb"));
  params.set_value("NotAllowTrade", Value(true));
  ASSERT_TRUE(params.post());
  EXPECT_EQ(l->OrderFromCell(3, terminal::kBidSize), 0);
  EXPECT_EQ(l->message(), "1个账户的委托未发出（原因见系统日志），0个已发出。");
  EXPECT_TRUE(orders().empty());
}

// With the conditional switch on, a click takes the usual path for row, column and accounts, but
// writes a row to mdPreOrder for each account that qualifies instead of sending an order. The
// parameters are given seven different values where their types allow it, so a value stored in the
// wrong field shows up.
TEST_F(QuickOrderTest, ConditionalOrdersAreRecordedAndNothingIsSent) {
  set_local_time_source(fixed_now);
  account("8001", 3, 1);
  account("8002", 3, 3);
  account("8003", 2, 1);
  auto l = ladder("rb2701");
  l->SetSize(2);
  PreOrderParams p;
  p.stop_lost = 5;
  p.take_profit = 8;
  p.trace_stop = true;
  p.wait = 3;
  p.auto_close = true;
  p.stop_time = 60;
  p.stop_day = 30;
  // The parameters are read from the ladder's own parameter controller at the click, so they are
  // set first.
  l->params().SetParams(p);
  l->SetPreOrder(true);
  // Row 6 is 3509 and the ask column sells. The return value 2 counts the recorded rows, for 8001
  // and 8003 is left out as not logged in.
  EXPECT_EQ(l->OrderFromCell(6, terminal::kAskSize), 2);
  EXPECT_TRUE(orders().empty());
  EXPECT_EQ(l->message(), "条件单已记录，未下单");

  terminal::Dataset& pre = dm_->ds("mdPreOrder");
  ASSERT_EQ(pre.record_count(), 2);
  std::set<std::string> names;
  for (int r = 0; r < 2; ++r) {
    // The as_ calls read the current record, so the dataset has to be moved before each round of
    // checks.
    pre.move_to(r);
    names.insert(pre.as_string("name"));
    // rfind with start 0 can match at the beginning alone, so a result of 0 means that the name
    // starts with the instrument.
    EXPECT_EQ(pre.as_string("name").rfind("rb2701", 0), 0u);
    EXPECT_EQ(pre.as_string("Instrument"), "rb2701");
    EXPECT_EQ(pre.as_string("Direction"), "1");
    EXPECT_EQ(pre.as_double("Price"), 3509);
    // Both rows hold the typed 2 lots, the one for 8002 included, although its multiple is 3.
    EXPECT_EQ(pre.as_int("Vol"), 2);  // not multiplied
    // The time is kept as milliseconds since midnight: 9 × 3600 + 30 × 60 + 5 = 34205 seconds, so
    // 34205000.
    EXPECT_EQ(pre.as_int("time"), (9 * 3600 + 30 * 60 + 5) * 1000);
    EXPECT_EQ(pre.as_int("StopLost"), 5);
    EXPECT_EQ(pre.as_int("TakeProfit"), 8);
    EXPECT_EQ(pre.as_int("TraceStop"), 1);
    EXPECT_EQ(pre.as_int("WaitTimeForReorder"), 3);
    EXPECT_TRUE(pre.as_bool("AutoClose"));
    EXPECT_EQ(pre.as_int("StopTime"), 60);
    EXPECT_EQ(pre.as_int("StopDay"), 30);
  }
  // A set drops duplicates, so the size 2 proves that the two row names differ.
  EXPECT_EQ(names.size(), 2u);  // a fresh request id each

  // A long instrument name keeps the row name within 20 characters.
  instrument("abcdefghijklmnopq", "DCE", 1);
  // The id has 17 characters, which leaves three for the rest of the name before the limit of 20.
  auto long_name = ladder("abcdefghijklmnopq", 100, 99, 101);
  // The switch belongs to a controller and not to the shared options, so the new ladder has to be
  // set as well.
  long_name->SetPreOrder(true);
  ASSERT_EQ(long_name->OrderFromCell(5, terminal::kBidSize), 2);
  // The new rows were appended at the end, so the last record is one with the long name.
  pre.last();
  EXPECT_EQ(QString::fromStdString(pre.as_string("name")).size(), 20);
}

// The instrument's exchange decides whether the two outer columns exist. The width 503 gives
// fifths of 100 with 3 pixels left over. When close today is shown, it shares a fifth with the
// close column on its side, 50 and 50; when it isn't, its width is 0 and the close column gets the
// full 100. zz9999 has no instrument row and is treated as having no such columns.
TEST_F(QuickOrderTest, CloseTodayColumnsAndWidths) {
  const std::array<int, 7> with = {50, 50, 100, 100, 100, 50, 50};
  const std::array<int, 7> without = {0, 100, 100, 100, 100, 100, 0};
  struct Case {
    const char* instrument;
    bool shown;
  } cases[] = {{"rb2701", true}, {"sc2701", true}, {"a2701x", true},
               {"f2701", true},  {"m2701", false}, {"zz9999", false}};
  for (const Case& c : cases) {
    auto l = ladder(c.instrument);
    EXPECT_EQ(l->close_today_shown(), c.shown) << c.instrument;
    EXPECT_EQ(l->ColumnWidths(503), c.shown ? with : without) << c.instrument;
  }
}

TEST_F(QuickOrderTest, CaptionAndStatusTexts) {
  auto l = ladder("rb2701");
  // The parts are instrument, last price, change, percentage and volume: 3510 - 3500 = 10, and 10
  // / 3500 is 0.285714%. For the first quote the volume part is its whole volume, 100.
  EXPECT_EQ(l->caption(), "rb2701|3510|10|0.285714%|100");
  CThostFtdcDepthMarketDataField next = quote("rb2701", 3520, 3519, 3521);
  // The last part is the volume since the previous quote, not the day's total, so 130 after 100
  // reads 30.
  next.Volume = 130;
  l->ApplyQuote(next);
  EXPECT_EQ(l->caption(), "rb2701|3520|20|0.571429%|30");
  EXPECT_EQ(l->limits_text(), "P3500|L3200|U3800");
  // Without positions the text is a single "0" and not two zero sides.
  EXPECT_EQ(l->position_text(), "0");

  // Both sides of the instrument, summed over the accounts a click sends to (logged in,
  // multiple above 0) and both position dates; other accounts and instruments not.
  account("8001", 3, 1);
  account("8002", 3, 2);
  account("8003", 0, 1);  // not logged in
  account("8004", 3, 0);  // sends nothing
  // One position row; direction "2" is long and "3" is short. The two equal rows for 8001 in the
  // first case are its two position dates, which have to be added up.
  struct Row {
    const char* investor;
    const char* id;
    const char* direction;
    int64_t position;
  };
  // In the first case 8001 adds 1 + 1 = 2 long and 8002 gives 4 short. The 7 of 8003, the 5 of
  // 8004 and the 9 in m2701 are left out. The last case holds nothing that counts, so it reads "0"
  // although the table has rows.
  struct Case {
    std::vector<Row> rows;
    const char* text;
  } cases[] = {
      {{{"8001", "rb2701", "2", 1},
        {"8001", "rb2701", "2", 1},
        {"8002", "rb2701", "3", 4},
        {"8003", "rb2701", "2", 7},
        {"8004", "rb2701", "3", 5},
        {"8001", "m2701", "2", 9}},
       "多2 空4"},
      {{{"8002", "rb2701", "3", 2}, {"8001", "m2701", "2", 9}}, "多0 空2"},
      {{{"8001", "rb2701", "2", 5}}, "多5 空0"},
      {{{"8003", "rb2701", "2", 7}, {"8001", "m2701", "3", 9}}, "0"},
  };
  for (const Case& c : cases) {
    terminal::Dataset& positions = dm_->ds("mdPosition");
    // The cases share one ladder and one table, so the rows of the case before are removed first.
    positions.empty();
    for (const Row& row : c.rows) {
      positions.append();
      positions.set_value("InvestorID", Value(row.investor));
      positions.set_value("InstrumentID", Value(row.id));
      positions.set_value("PosiDirection", Value(row.direction));
      positions.set_value("Position", Value(row.position));
      ASSERT_TRUE(positions.post());
    }
    EXPECT_EQ(l->position_text(), c.text);
  }

  // Decimals follow the tick; without a previous settlement the caption is the instrument.
  auto crude = ladder("sc2701", 512.3, 512.2, 512.4);
  // A tick of 0.1 gives one decimal, even for prices that happen to be whole.
  EXPECT_EQ(crude->limits_text(), "P3500.0|L3200.0|U3800.0");
  CThostFtdcDepthMarketDataField fresh = quote("m2701", 2800, 2799, 2801);
  // A settlement of 0 would be the divisor of the percentage, so the caption stops at the
  // instrument. The ladder is built by hand because ladder() would apply an ordinary quote first.
  fresh.PreSettlementPrice = 0;
  QuickOrderController m(*dm_, options_);
  m.SwitchInstrument(QStringLiteral("m2701"));
  m.ApplyQuote(fresh);
  EXPECT_EQ(m.caption(), "m2701");

  // A price without a value (the API's largest double, before the day's first trade)
  // reads "-" in the caption, and so do the change and its percentage.
  struct NoValue {
    double last;
    double settlement;
    const char* caption;
  } no_values[] = {{DBL_MAX, 2700, "m2701|-|-|-|100"},
                   {2800, DBL_MAX, "m2701"},
                   {2800, 2700, "m2701|2800|100|3.703704%|100"}};
  for (const NoValue& c : no_values) {
    QuickOrderController one(*dm_, options_);
    one.SwitchInstrument(QStringLiteral("m2701"));
    CThostFtdcDepthMarketDataField q = quote("m2701", c.last, 2799, 2801);
    q.PreSettlementPrice = c.settlement;
    one.ApplyQuote(q);
    EXPECT_EQ(one.caption(), c.caption) << c.last << " " << c.settlement;
  }
}

// Cell() gives everything the table paints: text, font, colours, fill and the small volume change
// beside a best price. The changes come from comparing a quote with the one before it.
TEST_F(QuickOrderTest, CellsAndVolumeChangeMarks) {
  struct Mark {
    int change;
    const char* text;
    uint32_t colour;
  } marks[] = {{3, "+3", QuickOrderController::kUp}, {-2, "-2", QuickOrderController::kDown}};
  for (const Mark& m : marks) {
    // The result can be empty, and is for a change of 0; it is tested before it is read. A rise
    // carries its plus sign.
    const auto mark = terminal::volume_change_mark(m.change);
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->text, m.text);
    EXPECT_EQ(mark->colour, m.colour);
  }
  EXPECT_FALSE(terminal::volume_change_mark(0));

  auto l = ladder("rb2701");
  // Best prices unchanged: the bid's change on its left half, the ask's on its right.
  CThostFtdcDepthMarketDataField next = quote("rb2701", 3510, 3509, 3511);
  // Against the first quote the bid goes from 7 to 10 and the ask from 9 to 4, at unchanged
  // prices, which gives +3 and -5.
  next.BidVolume1 = 10;
  next.AskVolume1 = 4;
  l->ApplyQuote(next);
  const terminal::LadderCell bid = l->Cell(6, terminal::kBidSize);
  EXPECT_EQ(bid.text, "10");
  EXPECT_EQ(bid.font_size, 17);
  EXPECT_TRUE(bid.bold);
  EXPECT_EQ(bid.colour, QuickOrderController::kUp);  // above the previous settlement
  // The volume is aligned towards the price column and the change away from it, so the two don't
  // cover each other. The mask removes any vertical flag before the comparison.
  EXPECT_EQ(bid.alignment & Qt::AlignHorizontal_Mask, Qt::AlignRight);
  EXPECT_EQ(bid.change, "+3");
  EXPECT_EQ(bid.change_alignment, Qt::AlignLeft);
  EXPECT_EQ(bid.fill, QuickOrderController::kBidFill);
  const terminal::LadderCell ask = l->Cell(4, terminal::kAskSize);
  EXPECT_EQ(ask.text, "4");
  EXPECT_EQ(ask.alignment & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
  EXPECT_EQ(ask.change, "-5");
  EXPECT_EQ(ask.change_colour, QuickOrderController::kDown);
  EXPECT_EQ(ask.change_alignment, Qt::AlignRight);
  // Prices: the last price in its colour, bold and underlined; bid and ask rows bold and
  // underlined; others plain, coloured against the previous settlement.
  const terminal::LadderCell last = l->Cell(5, terminal::kPrice);
  EXPECT_EQ(last.text, "3510");
  EXPECT_EQ(last.colour, QuickOrderController::kLastPriceColour);
  EXPECT_TRUE(last.bold && last.underline);
  EXPECT_TRUE(l->Cell(4, terminal::kPrice).underline);
  EXPECT_FALSE(l->Cell(0, terminal::kPrice).bold);
  // Ordinary rows use 13, smaller than the 17 of the best bid's volume.
  EXPECT_EQ(l->Cell(0, terminal::kPrice).font_size, 13);
  // The fill depends on the column and not on the row: row 0 has neither bid nor ask and is filled
  // all the same.
  EXPECT_EQ(l->Cell(0, terminal::kBuyCloseToday).fill, QuickOrderController::kCloseTodayFill);
  EXPECT_EQ(l->Cell(0, terminal::kSellClose).fill, QuickOrderController::kCloseFill);
  EXPECT_EQ(l->Cell(0, terminal::kAskSize).fill, QuickOrderController::kAskFill);
  EXPECT_TRUE(l->Cell(0, terminal::kBuyClose).text.isEmpty());

  // The best bid moved: no change is drawn.
  next.BidPrice1 = 3508;
  next.BidVolume1 = 12;
  l->ApplyQuote(next);
  EXPECT_TRUE(l->Cell(7, terminal::kBidSize).change.isEmpty());
  EXPECT_EQ(l->Cell(7, terminal::kBidSize).text, "12");
  // Below the previous settlement prices are green.
  auto low = ladder("rb2701", 3400, 3399, 3401);
  EXPECT_EQ(low->Cell(0, terminal::kPrice).colour, QuickOrderController::kDown);
  // Nothing is drawn without an instrument.
  QuickOrderController none(*dm_, options_);
  EXPECT_TRUE(none.Cell(0, terminal::kPrice).text.isEmpty());
  EXPECT_EQ(none.Cell(0, terminal::kPrice).fill, 0u);
}

// In either mode exactly one of Click and DoubleClick orders. A mouse double click brings an
// ordinary click as well, so if both acted it would order twice.
TEST_F(QuickOrderTest, SingleAndDoubleClicksAndTheSettingsTheyWrite) {
  account("8001", 3, 1);
  // Changed before the ladder is made, which copies the size when it is constructed.
  options_.default_size = 7;
  auto l = ladder("rb2701");
  EXPECT_EQ(l->size(), 7);
  EXPECT_TRUE(l->single_click());
  EXPECT_EQ(l->DoubleClick(3, terminal::kBidSize), 0);
  EXPECT_EQ(l->Click(3, terminal::kBidSize), 1);
  l->SetSingleClick(false);
  // The setting is written at once, and not just when the ladder closes.
  EXPECT_FALSE(options_.single_click);
  EXPECT_EQ(l->Click(3, terminal::kBidSize), 0);
  EXPECT_EQ(l->DoubleClick(3, terminal::kBidSize), 1);
  // Four calls, two orders: one from the click in single mode and one from the double click in the
  // other.
  EXPECT_EQ(orders().size(), 2u);
  l->SetSize(4);
  EXPECT_EQ(options_.default_size, 4);
  // The options are shared between ladders, so the value can change behind this one's back. At its
  // close the ladder writes its own setting, false, over it.
  options_.single_click = true;  // another ladder's tick
  l->Close();
  EXPECT_FALSE(options_.single_click);  // this ladder's tick is written at its close
}

// Follows one ladder through its life: activated, moved by two selections, fed by records, closed.
// HolderCount shows at each stage whether it still holds the instrument, and the request list at
// the end shows what was sent for it.
TEST_F(QuickOrderTest, ItFollowsSelectionsAndItsQuotesAndHoldsItsInstrument) {
  // The latest quote of the instrument is shown at the switch.
  dm_->LatestQuotes["m2701"] = quote("m2701", 2800, 2799, 2801);
  auto first = std::make_unique<QuickOrderController>(*dm_, options_);
  QuickOrderController second(*dm_, options_);
  first->SetVisibleCount(11);
  first->Activate();
  second.Activate();  // the last activated one follows the selections
  // The order is first, second, first, so the ladder activated last is also the one that was
  // activated first; neither the first nor the newest object may win by position.
  first->Activate();
  dm_->SelectInstrument("m2701");
  ASSERT_TRUE(terminal_test::process_events_until([&] { return first->instrument() == "m2701"; }));
  EXPECT_TRUE(second.instrument().isEmpty());
  // No record has arrived yet, so the price can come only from LatestQuotes.
  EXPECT_EQ(first->row(5).price, 2800);
  EXPECT_EQ(first->caption(), "m2701|2800|-700|-20.000000%|100");
  // An instrument nobody else watches is subscribed for the ladder.
  EXPECT_EQ(dm_->HolderCount("m2701"), 1);

  // Quotes of its instrument come through its listener; others change nothing.
  st_cpack record = terminal_test::make_record(TID_OnRtnDepthMarketData);
  // The foreign quote goes in before the own one. When 2810 is shown, the foreign one has been
  // passed over already, and previous_quote() still being 2800 proves that it wasn't kept in
  // between.
  put_body(record, quote("rb2701", 3600, 3599, 3601));
  FutRspCallback(&record);
  put_body(record, quote("m2701", 2810, 2809, 2811));
  FutRspCallback(&record);
  ASSERT_TRUE(terminal_test::process_events_until([&] { return first->row(5).price == 2810; }));
  EXPECT_EQ(first->quote().LastPrice, 2810);
  EXPECT_EQ(first->previous_quote().LastPrice, 2800);

  // A record whose request id is that of the old command is only a record.
  st_cpack imitation = terminal_test::make_record(TID_OnRtnDepthMarketData, 4);
  put_body(imitation, quote("rb2701", 1, 1, 1));
  // The current instrument is set directly, without SelectInstrument, so no selection is
  // announced. If the record were taken for a command, the ladder would now move to rb2701.
  dm_->CurrentInstrument = "rb2701";
  FutRspCallback(&imitation);
  // There is no change to wait for, so the predicate is constantly false and pending events just
  // get their turn.
  terminal_test::process_events_until([] { return false; }, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(first->instrument(), "m2701");

  // The switch moves the hold; a closed ladder follows nothing and holds nothing.
  dm_->SelectInstrument("rb2701");
  ASSERT_TRUE(terminal_test::process_events_until([&] { return first->instrument() == "rb2701"; }));
  EXPECT_EQ(dm_->HolderCount("m2701"), 0);
  EXPECT_EQ(dm_->HolderCount("rb2701"), 1);
  first->Close();
  EXPECT_EQ(dm_->HolderCount("rb2701"), 0);
  // The module must drop its pointer to the active ladder at the close, or the next selection
  // would go to a closed or destroyed object.
  EXPECT_FALSE(dm_->QuickOrderForm);
  first.reset();
  std::vector<std::string> sent;
  for (const st_cpack& p : link_recorder().requests)
    sent.push_back(std::to_string(p.rt) + " " + p.body.vsvarstr0);
  // Both requests for m2701 come before the first for rb2701, so the old instrument is given up
  // before the new one is taken. The second ladder was never given an instrument and adds nothing,
  // nor does destroying the closed first one.
  EXPECT_EQ(sent, (std::vector<std::string>{"500003 m2701", "500004 m2701", "500003 rb2701",
                                            "500004 rb2701"}));
}

// Goes through the parameter controller first and then through a window on top of it. Rows in
// mdPreParam are keyed by InstrumentID: loading reads the row when there is one, storing edits it
// or appends it.
TEST_F(QuickOrderTest, ParameterRowsPerInstrument) {
  terminal::Dataset& rows = dm_->ds("mdPreParam");
  rows.append();
  rows.set_value("InstrumentID", Value("rb2701"));
  rows.set_value("StopLost", Value(int64_t{4}));
  rows.set_value("TakeProfit", Value(int64_t{6}));
  rows.set_value("TraceStop", Value(true));
  rows.set_value("WaitTimeForReorder", Value(int64_t{2}));
  rows.set_value("AutoClose", Value(false));
  rows.set_value("StopTime", Value(int64_t{90}));
  rows.set_value("StopDay", Value(int64_t{15}));
  ASSERT_TRUE(rows.post());

  PreOrderParamController params(*dm_);
  EXPECT_EQ(params.caption(), "条件单参数");
  params.LoadInstrument(QStringLiteral("rb2701"));
  // The values are given by position, so they follow the member order of PreOrderParams;
  // reordering the members would silently mix them up.
  const PreOrderParams stored{4, 6, true, 2, false, 90, 15};
  EXPECT_EQ(params.params(), stored);
  EXPECT_EQ(params.caption(), "rb2701");

  // An instrument without a row keeps the shown values; storing appends its row.
  params.LoadInstrument(QStringLiteral("m2701"));
  // rb2701's values stay as the starting point for an instrument that has no row of its own.
  EXPECT_EQ(params.params(), stored);
  EXPECT_EQ(params.caption(), "m2701");
  PreOrderParams typed = stored;
  typed.stop_lost = 9;
  params.SetParams(typed);
  ASSERT_TRUE(params.Store());
  // Loading m2701 alone added no row; the second one comes from Store.
  ASSERT_EQ(rows.record_count(), 2);
  EXPECT_EQ(rows.lookup("InstrumentID", Value("m2701"), "StopLost"), Value(int64_t{9}));
  EXPECT_EQ(rows.lookup("InstrumentID", Value("m2701"), "TraceStop"), Value(true));
  // Storing again edits the row.
  typed.take_profit = 11;
  params.SetParams(typed);
  ASSERT_TRUE(params.Store());
  EXPECT_EQ(rows.record_count(), 2);
  EXPECT_EQ(rows.lookup("InstrumentID", Value("m2701"), "TakeProfit"), Value(int64_t{11}));
  // Storing for m2701 must leave the row of rb2701 alone.
  EXPECT_EQ(rows.lookup("InstrumentID", Value("rb2701"), "StopLost"), Value(int64_t{4}));

  // The window: typed values reach the controller; losing the focus stores them.
  terminal::PreOrderParamView view(params);
  EXPECT_TRUE(view.windowFlags() & Qt::Tool);
  EXPECT_TRUE(view.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(view.windowTitle(), "m2701");
  params.LoadInstrument(QStringLiteral("rb2701"));
  EXPECT_EQ(view.findChild<QSpinBox*>("edtStopTime")->value(), 90);
  EXPECT_EQ(view.findChild<QSpinBox*>("edtWait")->maximum(), 9999999);
  view.findChild<QSpinBox*>("edtWait")->setValue(12);
  view.findChild<QCheckBox*>("cbAutoClose")->setChecked(true);
  // The controller has the value right after the edit, while the dataset gets it with the loss of
  // focus below.
  EXPECT_EQ(params.params().wait, 12);
  // The view was never shown and so isn't the active window. An activation change sent to it by
  // hand therefore looks like losing the focus, which is what makes it store.
  QEvent deactivated(QEvent::ActivationChange);
  QCoreApplication::sendEvent(&view, &deactivated);
  EXPECT_EQ(rows.lookup("InstrumentID", Value("rb2701"), "WaitTimeForReorder"), Value(int64_t{12}));
  EXPECT_EQ(rows.lookup("InstrumentID", Value("rb2701"), "AutoClose"), Value(true));
}

// Runs the real window through selection, clicks, wheel and closing. The account's multiple is 2,
// so one click with the size 1 from the options must order 2 lots.
TEST_F(QuickOrderTest, TheWindow) {
  account("8001", 3, 2);
  dm_->LatestQuotes["rb2701"] = quote("rb2701", 3510, 3509, 3511);
  auto* view = new terminal::QuickOrderView(*dm_, options_);
  // Null once the view has been deleted, which the end of the test waits for.
  QPointer<terminal::QuickOrderView> alive(view);
  EXPECT_TRUE(view->windowFlags() & Qt::Tool);
  EXPECT_TRUE(view->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(view->parentWidget(), nullptr);
  // Compared with a tolerance, since the opacity may be stored in coarser steps than a double.
  EXPECT_NEAR(view->windowOpacity(), 220.0 / 255, 0.01);
  EXPECT_EQ(view->windowTitle(), "锦帆");
  view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
  EXPECT_EQ(dm_->QuickOrderForm, &view->controller());  // shown: it follows selections
  dm_->SelectInstrument("rb2701");
  // The selection reaches the ladder through the event loop, so the title is waited for before the
  // table is read.
  ASSERT_TRUE(terminal_test::process_events_until(
      [&] { return view->windowTitle().startsWith(QStringLiteral("rb2701|")); }));

  QTableView* table = view->table();
  EXPECT_EQ(table->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(table->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  // The count depends on the window's height here, but it must be odd so that the last price has a
  // row in the middle.
  EXPECT_EQ(table->model()->rowCount() % 2, 1);
  EXPECT_FALSE(table->isColumnHidden(terminal::kBuyCloseToday));  // SHFE
  EXPECT_EQ(table->model()->headerData(6, Qt::Horizontal).toString(), "平今");
  auto* param_button = view->findChild<QPushButton*>("btnPreorderParam");
  EXPECT_FALSE(param_button->isEnabled());
  view->findChild<QCheckBox*>("cbPreOrder")->setChecked(true);
  EXPECT_TRUE(param_button->isEnabled());
  // Switched off again, or the click below would record a conditional order instead of sending
  // one.
  view->findChild<QCheckBox*>("cbPreOrder")->setChecked(false);

  // A click on the bid cell of the middle row (the last price) orders there.
  const int middle = table->model()->rowCount() / 2;
  const QModelIndex cell = table->model()->index(middle, terminal::kBidSize);
  // visualRect gives viewport coordinates, so the click goes to the viewport and not to the table
  // around it.
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(cell).center());
  ASSERT_EQ(orders().size(), 1u);
  EXPECT_EQ(orders()[0].LimitPrice, 3510);
  EXPECT_EQ(orders()[0].VolumeTotalOriginal, 2);
  EXPECT_EQ(orders()[0].Direction, '0');

  // The wheel changes nothing.
  const std::vector<double> before = prices(view->controller());
  const QModelIndex current = table->currentIndex();
  const QPoint at = table->visualRect(cell).center();
  // An angle of -120 is one notch downwards. Prices, current cell and scroll position are compared
  // afterwards, because a plain QTableView could move by the wheel.
  QWheelEvent wheel(at, table->viewport()->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, {},
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(table->viewport(), &wheel);
  EXPECT_EQ(prices(view->controller()), before);
  EXPECT_EQ(table->currentIndex(), current);
  EXPECT_EQ(table->verticalScrollBar()->value(), 0);

  // A DCE instrument hides the close-today columns; a refused click says so.
  dm_->SelectInstrument("m2701");
  // The hidden column is the first visible sign that the switch to the DCE instrument has arrived.
  ASSERT_TRUE(terminal_test::process_events_until(
      [&] { return table->isColumnHidden(terminal::kBuyCloseToday); }));
  EXPECT_TRUE(table->isColumnHidden(terminal::kSellCloseToday));
  // With no accounts left the click has to be refused.
  dm_->ds("mdAccountInfo").empty();
  // m2701 has no latest quote in this test, so the rows get their prices here and the missing
  // account is the one reason left for the refusal.
  view->controller().ApplyQuote(quote("m2701", 2800, 2799, 2801));
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                    table->visualRect(table->model()->index(5, terminal::kAskSize)).center());
  EXPECT_EQ(view->findChild<QLabel*>("message")->text(),
            "没有已登录且下单倍数大于0的下单账户，未下单！");

  // The position panel follows every record, whichever instrument it is for.
  account("8001", 3, 1);
  terminal::Dataset& positions = dm_->ds("mdPosition");
  positions.append();
  positions.set_value("InvestorID", Value("8001"));
  positions.set_value("InstrumentID", Value("m2701"));
  positions.set_value("PosiDirection", Value("2"));
  positions.set_value("Position", Value(int64_t{2}));
  ASSERT_TRUE(positions.post());
  st_cpack record = terminal_test::make_record(TID_OnRtnDepthMarketData);
  // The record is for rb2701 while the ladder shows m2701: its price is of no interest, but its
  // arrival must still refresh the position text.
  put_body(record, quote("rb2701", 3600, 3599, 3601));
  FutRspCallback(&record);
  ASSERT_TRUE(terminal_test::process_events_until(
      [&] { return view->findChild<QLabel*>("position")->text() == QStringLiteral("多2 空0"); }));

  view->close();  // freed on close, its parameter window with it
  // The deletion comes through the event loop; after it, the hold and the pointer to the active
  // ladder must both be gone.
  ASSERT_TRUE(terminal_test::process_events_until([&] { return alive.isNull(); }));
  EXPECT_EQ(dm_->HolderCount("m2701"), 0);
  EXPECT_FALSE(dm_->QuickOrderForm);
}

// Checks the whole way from a row selected in the market board through the data module to the
// ladder that was activated last. Both windows stay open throughout, so a selection that reached
// both would show.
TEST_F(QuickOrderTest, OnlyTheLastActivatedWindowFollowsTheBoard) {
  auto* one = new terminal::QuickOrderView(*dm_, options_);
  auto* two = new terminal::QuickOrderView(*dm_, options_);
  one->show();
  two->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(one));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(two));
  terminal_test::RecordingPrompts prompts;
  terminal::MarketBoardController board(*dm_, nullptr, prompts);
  for (const char* id : {"m2701", "rb2701"}) board.UpdateRow(quote(id, 3000, 2999, 3001));
  board.model().FlushChanges();
  one->activateWindow();
  // The window system activates a window with a delay, so the test waits for it before it looks at
  // who follows the selections.
  ASSERT_TRUE(QTest::qWaitForWindowActive(one));
  ASSERT_EQ(dm_->QuickOrderForm, &one->controller());
  board.SelectRow(board.model().RowOf("m2701"));
  ASSERT_TRUE(terminal_test::process_events_until(
      [&] { return one->controller().instrument() == "m2701"; }));
  two->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(two));
  board.SelectRow(board.model().RowOf("rb2701"));
  ASSERT_TRUE(terminal_test::process_events_until(
      [&] { return two->controller().instrument() == "rb2701"; }));
  // The first window keeps its instrument although the board has moved on.
  EXPECT_EQ(one->controller().instrument(), "m2701");
  // Both are deleted without being closed, so the destructor has to give up the holds as well.
  delete one;
  delete two;
  EXPECT_EQ(dm_->HolderCount("m2701"), 0);
  EXPECT_EQ(dm_->HolderCount("rb2701"), 0);
}

}  // namespace

namespace {

// Works like the number field test of the order ticket, but on one window for all its cases, and
// with the message line in place of a prompt.
TEST_F(QuickOrderTest, ALotCountTheFieldCannotTakeOrdersNothing) {
  account("8001", 3, 1);
  dm_->LatestQuotes["rb2701"] = quote("rb2701", 3510, 3509, 3511);
  auto view = std::make_unique<terminal::QuickOrderView>(*dm_, options_);
  // The unique_ptr owns the view, so it must not delete itself on close, or it would be freed
  // twice.
  view->setAttribute(Qt::WA_DeleteOnClose, false);
  view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  dm_->SelectInstrument("rb2701");
  ASSERT_TRUE(terminal_test::process_events_until(
      [&] { return view->windowTitle().startsWith(QStringLiteral("rb2701|")); }));
  QTableView* table = view->table();
  // Taken once and used for all the clicks below, since the instrument and the number of rows
  // don't change after the selection above.
  const QModelIndex cell =
      table->model()->index(table->model()->rowCount() / 2, terminal::kBidSize);
  auto* size = view->findChild<QSpinBox*>("dbSize");
  auto* message = view->findChild<QLabel*>("message");
  struct Case {
    const char* typed;
    int sent;  // lots; 0: refused
  };
  // Accepted and refused texts alternate. After "3" has been taken, "2.5" must send nothing and
  // not fall back to the 3 lots that were valid before.
  const Case cases[] = {{"-2.5", 0}, {"3", 3}, {"2.5", 0}, {"x", 0}, {"0", 0}, {"", 0}, {"12", 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    link_recorder().requests.clear();
    terminal_test::retype_number(size, c.typed);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(cell).center());
    // The text has to survive the click, so the user sees what was refused.
    EXPECT_EQ(size->text(), QString::fromUtf8(c.typed));
    if (c.sent == 0) {
      EXPECT_TRUE(orders().empty());
      EXPECT_TRUE(message->text().startsWith(QStringLiteral("手数[%1]无效").arg(c.typed)))
          << message->text().toStdString();
    } else {
      ASSERT_EQ(orders().size(), 1u);
      // The multiple is 1, so the order has exactly the typed number of lots.
      EXPECT_EQ(orders()[0].VolumeTotalOriginal, c.sent);
      // An accepted size is also saved as the default for later ladders.
      EXPECT_EQ(options_.default_size, c.sent);
    }
  }

  // With conditional orders on, a parameter the field cannot take records nothing.
  view->findChild<QCheckBox*>("cbPreOrder")->setChecked(true);
  // The size field still holds the valid "12", so the stop-loss field is the one thing that can
  // stop the click.
  auto* stop_lost = view->param_window()->findChild<QSpinBox*>("edtStopLost");
  terminal::Dataset& conditional = dm_->ds("mdPreOrder");
  // Compared as a difference, so the checks don't depend on what the table held before.
  const int rows_before = conditional.record_count();
  terminal_test::retype_number(stop_lost, "-1");
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(cell).center());
  EXPECT_EQ(conditional.record_count(), rows_before);
  // The message names the field by its label and quotes the text, since the field itself is in
  // another window.
  EXPECT_TRUE(message->text().startsWith(QStringLiteral("止损(点)[-1]无效")))
      << message->text().toStdString();
  terminal_test::retype_number(stop_lost, "5");
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(cell).center());
  // One account takes orders, so an accepted click adds exactly one row.
  EXPECT_EQ(conditional.record_count(), rows_before + 1);
  EXPECT_EQ(message->text(), QStringLiteral("条件单已记录，未下单"));
}

}  // namespace
