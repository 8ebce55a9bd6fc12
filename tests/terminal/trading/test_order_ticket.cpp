// The order ticket: the eight price types on one quote, the refusals and the press that
// places nothing, one order per logged-in order account scaled by its multiple, the
// market order, quotes of other instruments, the watched instrument's subscription, the
// listener's records, and the window's typed input.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCompleter>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <cfloat>
#include <cstring>

#include "common/gbk.h"
#include "common/text_helpers.h"
#include "terminal/data/data_module.h"
#include "terminal/trading/order_ticket_controller.h"
#include "terminal/trading/order_ticket_view.h"
#include "tests/support/program_folder.h"
#include "tests/terminal/support/recording_link.h"
#include "tests/terminal/support/recording_prompts.h"
#include "tests/terminal/support/terminal_test_support.h"
#include "tests/terminal/support/typed_input.h"

namespace {

using corvane::test::ProgramFolder;
using terminal::OrderTicketController;
using terminal::Value;
using terminal_test::link_recorder;

// Value-initialising the struct leaves each field not set below at zero. The last, bid, ask, limit
// and settlement prices all differ, so the number on a button tells which field the price type
// read. The id is copied unchecked and must fit InstrumentID.
CThostFtdcDepthMarketDataField ticket_quote(const char* id) {
  CThostFtdcDepthMarketDataField q{};
  std::strcpy(q.InstrumentID, id);
  q.LastPrice = 3510;
  q.BidPrice1 = 3509;
  q.AskPrice1 = 3511;
  q.UpperLimitPrice = 3800;
  q.LowerLimitPrice = 3200;
  q.PreSettlementPrice = 3500;
  return q;
}

// Each test builds its own data module on a recording link: what the ticket sends ends up in
// link_recorder().requests, and what it tells the user in prompts_.shown. The tests press
// PlaceOrder or the buy button and then read these two lists through orders() and shown(). Both
// lists keep growing within a test, so a test that judges a single press clears them first.
class OrderTicketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The recorder is reached through a free function and not owned by the fixture, so it is
    // emptied before the data module can send anything; otherwise requests of an earlier test
    // would show up in orders().
    link_recorder().reset();
    link_ = terminal_test::recording_link();
    dm_ = std::make_unique<TdmData>(folder_.path(), link_, options_);
    std::strcpy(dm_->MdLoginReq.UserID, "md01");
    // The map holds the tick as an integer scaled by 10000, so 10000 is the same tick of 1.0 that
    // the PriceTick field gets below. Both places have to agree.
    dm_->PriceTicks["rb2701"] = 10000;
    terminal::Dataset& instruments = dm_->ds("mdInstrument");
    instruments.append();
    instruments.set_value("InstrumentID", Value("rb2701"));
    instruments.set_value("InstrumentName", Value("螺纹钢2701"));
    instruments.set_value("PriceTick", Value(1.0));
    // A fatal failure inside SetUp keeps GoogleTest from running the test body on half-prepared
    // data.
    ASSERT_TRUE(instruments.post());
  }
  // An order account row: state and order multiple.
  void account(const char* accno, int64_t status, int64_t multiple) {
    // In these tests status 3 is an account that takes orders, while 1 and 2 get none. int0 is the
    // multiple: the ticket's volume times int0 is the account's volume, and a row with 0 is passed
    // over.
    terminal::Dataset& accounts = dm_->ds("mdAccountInfo");
    accounts.append();
    accounts.set_value("accno", Value(accno));
    accounts.set_value("status", Value(status));
    accounts.set_value("int0", Value(multiple));
    ASSERT_TRUE(accounts.post());
  }
  // Decodes the order requests in the order they were sent. Subscriptions land in the same
  // recorder list, so the record type is checked before the body is read as an order.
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
  // Returns the prompt texts in the order they appeared, as UTF-8, so that they compare directly
  // with the literals in the tests.
  std::vector<std::string> shown() const {
    std::vector<std::string> out;
    for (const auto& s : prompts_.shown) out.push_back(s.text.toStdString());
    return out;
  }

  ProgramFolder folder_;
  LibraryLink link_;
  TIniOptions options_;
  terminal_test::RecordingPrompts prompts_;
  // Declared last and therefore destroyed first, while the folder, link and options it was
  // constructed with still exist. Keep it at the end.
  std::unique_ptr<TdmData> dm_;
};

// The expected text is the price, a line break and the side; a market order has no price line.
// Counterparty takes the other side's price, so a buy shows the ask 3511 and a sell the bid 3509.
// Queue takes the own side's, so the two swap. kLimits pairs the upper limit for buying with the
// lower limit for selling.
TEST_F(OrderTicketTest, TheEightPriceTypesOnOneQuote) {
  struct Case {
    int type;
    const char* buy;
    const char* sell;
  } cases[] = {
      {OrderTicketController::kLimit, "3505\n买入", "3505\n卖出"},
      {OrderTicketController::kMarket, "买入", "卖出"},
      {OrderTicketController::kCounterparty, "3511\n买入", "3509\n卖出"},
      {OrderTicketController::kQueue, "3509\n买入", "3511\n卖出"},
      {OrderTicketController::kLast, "3510\n买入", "3510\n卖出"},
      {OrderTicketController::kUpperLimit, "3800\n买入", "3800\n卖出"},
      {OrderTicketController::kLowerLimit, "3200\n买入", "3200\n卖出"},
      {OrderTicketController::kLimits, "3800\n买入", "3200\n卖出"},
  };
  for (const Case& c : cases) {
    // A new controller per case keeps a type or price chosen in one case from reaching the next.
    OrderTicketController ticket(*dm_, prompts_);
    ticket.SetInstrument(QStringLiteral("rb2701"));
    ticket.ApplyQuote(ticket_quote("rb2701"));
    // The limit case doesn't call SetPriceType: after the typed price alone the controller must
    // report kLimit.
    if (c.type == OrderTicketController::kLimit) {
      ticket.SetTypedPrice(3505);
    } else {
      ticket.SetPriceType(c.type);
    }
    EXPECT_EQ(ticket.price_type(), c.type);
    // The price can be edited under the limit type alone, because the other types take it from the
    // quote or have none.
    EXPECT_EQ(ticket.price_enabled(), c.type == OrderTicketController::kLimit);
    EXPECT_EQ(ticket.buy_text().toStdString(), c.buy) << c.type;
    EXPECT_EQ(ticket.sell_text().toStdString(), c.sell) << c.type;
  }
  // A side without a value shows "-".
  OrderTicketController ticket(*dm_, prompts_);
  // No price type is chosen for this ticket, so the dash comes from the type the controller starts
  // with, which takes the sell price from the ask.
  ticket.SetInstrument(QStringLiteral("rb2701"));
  CThostFtdcDepthMarketDataField no_ask = ticket_quote("rb2701");
  no_ask.AskPrice1 = DBL_MAX;
  ticket.ApplyQuote(no_ask);
  EXPECT_EQ(ticket.sell_text().toStdString(), "-\n卖出");
}

// PlaceOrder returns the number of orders sent, so a refusal is 0 plus one prompt. The steps
// supply the missing items one after another, code, price and volume, and the four presses must
// give four messages in that order. The account is logged in from the start, so it can't be the
// reason for any of them.
TEST_F(OrderTicketTest, RefusalsAndPressesThatPlaceNothingAreTold) {
  account("8001", 3, 1);
  OrderTicketController ticket(*dm_, prompts_);
  // The ticket has no quote here either, yet this press adds just the message about the code: the
  // first missing item ends it.
  EXPECT_EQ(ticket.PlaceOrder('0'), 0);  // no code
  ticket.SetInstrument(QStringLiteral("rb2701"));
  ticket.SetPriceType(OrderTicketController::kCounterparty);
  EXPECT_EQ(ticket.PlaceOrder('0'), 0);  // no quote yet: no price
  CThostFtdcDepthMarketDataField no_ask = ticket_quote("rb2701");
  no_ask.AskPrice1 = DBL_MAX;  // the API's "no value" is no price either
  ticket.ApplyQuote(no_ask);
  EXPECT_EQ(ticket.PlaceOrder('0'), 0);
  ticket.ApplyQuote(ticket_quote("rb2701"));
  ticket.SetVolume(0);
  EXPECT_EQ(ticket.PlaceOrder('0'), 0);
  EXPECT_TRUE(orders().empty());
  EXPECT_EQ(shown(), (std::vector<std::string>{"请输入证券代码！", "请输入价格！", "请输入价格！",
                                               "请输入数量！"}));

  // Nobody to place it for: not logged in, or a multiple of 0.
  prompts_.shown.clear();
  // The rows are replaced, because the logged-in 8001 from above would otherwise take the order.
  dm_->ds("mdAccountInfo").empty();
  account("8001", 2, 1);
  account("8002", 3, 0);
  // The volume is still 0 from the step before, which is a refusal of its own and would hide the
  // one about the accounts.
  ticket.SetVolume(1);
  EXPECT_EQ(ticket.PlaceOrder('1'), 0);
  EXPECT_TRUE(orders().empty());
  EXPECT_EQ(shown(), (std::vector<std::string>{"没有已登录且下单倍数大于0的下单账户，未下单！"}));

  // A product closed to trading: the builder refuses, the ticket says so.
  prompts_.shown.clear();
  // 8001 and 8002 stay in the table but can't trade, so 8003 is the one account counted in the
  // message: 1 not sent, 0 sent.
  account("8003", 3, 1);
  terminal::Dataset& params = dm_->ds("mdParamInstrument");
  params.append();
  // The row is keyed by the product "rb", and it still stops an order for the contract rb2701.
  params.set_value("InstrumentID", Value("rb"));
  params.set_value("NotAllowTrade", Value(true));
  ASSERT_TRUE(params.post());
  EXPECT_EQ(ticket.PlaceOrder('1'), 0);
  EXPECT_TRUE(orders().empty());
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(shown()[0], "1个账户的委托未发出（原因见系统日志），0个已发出。");
}

// One press with volume 2 becomes 2 × 1 = 2 lots for 8001 and 2 × 3 = 6 lots for 8003, sent in the
// order of the account rows. 8002 has the largest multiple but isn't logged in, so it must be
// missing from both the return value and the requests.
TEST_F(OrderTicketTest, OnePressPlacesOneOrderPerLoggedInAccountScaledByItsMultiple) {
  account("8001", 3, 1);
  account("8002", 1, 5);  // still logging in
  account("8003", 3, 3);
  OrderTicketController ticket(*dm_, prompts_);
  ticket.SetInstrument(QStringLiteral("rb2701"));
  ticket.ApplyQuote(ticket_quote("rb2701"));
  ticket.SetPriceType(OrderTicketController::kCounterparty);
  ticket.SetVolume(2);
  // The argument is a zero-based place in the offset list (place 1 reads "2-    平" in the window),
  // so 2 is the third entry and goes out as offset flag '3'.
  ticket.SetOffset(2);  // 3-平今
  EXPECT_EQ(ticket.PlaceOrder('0'), 2);
  const auto placed = orders();
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_STREQ(placed[0].InvestorID, "8001");
  EXPECT_STREQ(placed[0].UserID, "8001");
  EXPECT_EQ(placed[0].VolumeTotalOriginal, 2);
  EXPECT_STREQ(placed[1].InvestorID, "8003");
  EXPECT_EQ(placed[1].VolumeTotalOriginal, 6);
  for (const auto& o : placed) {
    EXPECT_STREQ(o.InstrumentID, "rb2701");
    EXPECT_EQ(o.Direction, '0');
    EXPECT_EQ(o.CombOffsetFlag[0], '3');
    EXPECT_EQ(o.CombHedgeFlag[0], '1');
    EXPECT_DOUBLE_EQ(o.LimitPrice, 3511);  // the ask for a buy
    EXPECT_EQ(o.OrderPriceType, '2');      // the builder's limit default
  }
  EXPECT_TRUE(prompts_.shown.empty());

  // "2-市价": price 0 and an any-price order.
  link_recorder().requests.clear();
  // Volume and accounts stay as they were, so the second press again gives two orders; the type
  // and the direction change.
  ticket.SetPriceType(OrderTicketController::kMarket);
  EXPECT_EQ(ticket.PlaceOrder('1'), 2);
  for (const auto& o : orders()) {
    EXPECT_EQ(o.LimitPrice, 0);
    EXPECT_EQ(o.OrderPriceType, '1');
    EXPECT_EQ(o.Direction, '1');
  }
}

TEST_F(OrderTicketTest, ItFollowsOnlyItsInstrumentAndHoldsItsSubscription) {
  // mdMD holds this run's last price (the board writes it per quote).
  dm_->WriteBoardRow(ticket_quote("rb2701"));
  // Held by pointer so that the ticket can be destroyed in the middle of the test and its last
  // requests and holds checked afterwards.
  auto ticket = std::make_unique<OrderTicketController>(*dm_, prompts_);
  // The surrounding spaces must be trimmed, or the code would match neither the instrument row nor
  // the quotes.
  ticket->SetInstrument(QStringLiteral(" rb2701 "));
  EXPECT_EQ(ticket->code(), "rb2701");
  EXPECT_DOUBLE_EQ(ticket->price_step(), 1.0);
  EXPECT_EQ(dm_->HolderCount("rb2701"), 1);
  // Before the first quote only the last price is known.
  EXPECT_EQ(ticket->buy_text().toStdString(), "买入");
  ticket->SetPriceType(OrderTicketController::kLast);
  EXPECT_EQ(ticket->buy_text().toStdString(), "3510\n买入");

  // Quotes come through the ticket's listener; another instrument's changes nothing.
  CThostFtdcDepthMarketDataField other = ticket_quote("cu2701");
  // A last price this far from 3510 would show at once if the ticket took the quote for its own.
  other.LastPrice = 70000;
  st_cpack record = terminal_test::make_record(TID_OnRtnDepthMarketData);
  put_body(record, other);
  FutRspCallback(&record);
  // This answer also serves as a marker. It is handed in after the foreign quote, so once the sell
  // label shows it, the quote has had its turn as well, and the unchanged buy text below is a
  // result and not just a test that looked too early.
  CThostFtdcQueryMaxOrderVolumeField max{};
  max.Direction = '1';
  max.OffsetFlag = '3';
  max.MaxVolume = 12;
  st_cpack answer = terminal_test::make_record(TID_ReqQueryMaxOrderVolume);
  put_body(answer, max);
  FutRspCallback(&answer);
  ASSERT_TRUE(terminal_test::process_events_until([&] { return !ticket->sell_label().isEmpty(); }));
  EXPECT_EQ(ticket->sell_label(), "卖可平今 12");
  EXPECT_EQ(ticket->buy_text().toStdString(), "3510\n买入");
  CThostFtdcDepthMarketDataField mine = ticket_quote("rb2701");
  mine.LastPrice = 3520;
  put_body(record, mine);
  FutRspCallback(&record);
  ASSERT_TRUE(terminal_test::process_events_until(
      [&] { return ticket->buy_text() == QStringLiteral("3520\n买入"); }));
  // A later quote of another instrument is no quote for a new price type either.
  put_body(record, other);
  FutRspCallback(&record);
  // Nothing visible is expected, so there is no condition to wait for: the predicate is constantly
  // false and the call just runs pending events.
  terminal_test::process_events_until([] { return false; }, 0);
  QCoreApplication::processEvents();
  ticket->SetPriceType(OrderTicketController::kCounterparty);
  EXPECT_EQ(ticket->buy_text().toStdString(), "3511\n买入");
  EXPECT_EQ(ticket->sell_text().toStdString(), "3509\n卖出");

  // Switching instruments moves the hold; closing gives it up.
  ticket->SetInstrument(QStringLiteral("cu2701"));
  // cu2701 has neither an instrument row nor a PriceTicks entry here, so the step falls back to
  // 0.1.
  EXPECT_DOUBLE_EQ(ticket->price_step(), 0.1);  // no tick
  EXPECT_EQ(dm_->HolderCount("rb2701"), 0);
  // Close gives up cu2701 while the object still lives. A field can still deliver an edit after
  // that, and the edit must not take a new hold that nobody would release.
  ticket->Close();
  ticket->SetInstrument(QStringLiteral("ag2706"));  // a field's last edit after the close
  EXPECT_EQ(dm_->HolderCount("ag2706"), 0);
  ticket.reset();
  EXPECT_EQ(dm_->HolderCount("cu2701"), 0);
  std::vector<std::string> sent;
  for (const st_cpack& p : link_recorder().requests)
    sent.push_back(std::to_string(p.rt) + " " + p.body.vsvarstr0);
  // The complete traffic of the ticket. Both requests for rb2701 come before the first one for
  // cu2701, destroying the closed ticket adds nothing, and ag2706 doesn't appear.
  EXPECT_EQ(sent, (std::vector<std::string>{"500003 rb2701", "500004 rb2701", "500003 cu2701",
                                            "500004 cu2701"}));
}

TEST_F(OrderTicketTest, TheWindowTakesTypedInput) {
  auto* view = new terminal::OrderTicketView(*dm_, prompts_, QStringLiteral("rb2701"));
  // Turns null when the view is deleted, which is how the end of the test sees that closing the
  // window freed it.
  QPointer<terminal::OrderTicketView> alive(view);
  EXPECT_TRUE(view->windowFlags() & Qt::Tool);
  EXPECT_TRUE(view->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(view->parentWidget(), nullptr);
  EXPECT_EQ(view->windowTitle(), "rb2701");
  view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
  auto* price = view->findChild<QDoubleSpinBox*>("edtPrice");
  auto* type = view->findChild<QComboBox*>("cbPriceType");
  auto* volume = view->findChild<QSpinBox*>("edtVol");
  auto* buy = view->findChild<QPushButton*>("btnBuy");
  // The widgets are looked up by object name, and a renamed one gives a null pointer; the test
  // stops here before using it.
  ASSERT_TRUE(price && type && volume && buy);
  EXPECT_EQ(type->currentText(), "4-买卖价");
  EXPECT_FALSE(price->isEnabled());
  EXPECT_EQ(view->findChild<QComboBox*>("cbOffset")->itemText(1), "2-    平");
  EXPECT_FALSE(view->findChild<QPushButton*>("cxButton1")->isEnabled());
  EXPECT_TRUE(view->findChild<QPushButton*>("btnReset")->isHidden());

  // Another type, then a typed price: "1-限价" is chosen and the buttons show the price.
  type->setCurrentIndex(OrderTicketController::kLimit);
  ASSERT_TRUE(price->isEnabled());
  price->setFocus();
  // With the old text selected, the typed digits replace it instead of being inserted into it.
  price->selectAll();
  QTest::keyClicks(price, "3512");
  EXPECT_EQ(type->currentText(), "1-限价");
  // The button already shows the price before Return is pressed, so it follows the typing and not
  // the end of the edit.
  EXPECT_EQ(buy->text(), "3512\n买入");
  QTest::keyClick(price, Qt::Key_Return);
  EXPECT_TRUE(volume->hasFocus());
  type->setCurrentIndex(OrderTicketController::kMarket);
  EXPECT_EQ(price->value(), 0);
  EXPECT_FALSE(price->isEnabled());
  EXPECT_EQ(buy->text(), "买入");

  // The instrument list offers InstrumentID with InstrumentName, filtered while typing;
  // a new instrument list keeps the ticket's code in the field.
  auto* code = view->findChild<QComboBox*>("edtCode");
  terminal::Dataset& instruments = dm_->ds("mdInstrument");
  // Between disable_controls and enable_controls the bound widgets aren't told of the change, so
  // the combo box sees one reset. That reset must leave rb2701 as its text, although the list
  // behind it was reloaded.
  instruments.disable_controls();
  instruments.append();
  instruments.set_value("InstrumentID", Value("cu2701"));
  instruments.set_value("InstrumentName", Value("沪铜2701"));
  ASSERT_TRUE(instruments.post());
  instruments.enable_controls();  // one reset
  ASSERT_EQ(code->count(), 2);
  EXPECT_EQ(code->itemText(0), "rb2701");
  EXPECT_EQ(code->currentText(), "rb2701");
  QCompleter* completer = code->completer();
  // The capital letters must find the lower-case cu2701, so the match ignores case.
  completer->setCompletionPrefix(QStringLiteral("CU"));
  ASSERT_EQ(completer->completionCount(), 1);
  EXPECT_EQ(completer->currentCompletion(), "cu2701");
  // The completer's model keeps the dataset's columns, so the name can be read from the same row
  // as the matching code.
  const int name_column = dm_->data_source("mdInstrument").column_of("InstrumentName");
  EXPECT_EQ(completer->completionModel()->index(0, name_column).data().toString(), "沪铜2701");
  view->close();  // freed on close; the instrument is given up
  // The view is deleted through the event loop and not inside close(), so events have to run
  // before the pointer and the hold are checked.
  ASSERT_TRUE(terminal_test::process_events_until([&] { return alive.isNull(); }));
  EXPECT_EQ(dm_->HolderCount("rb2701"), 0);
}

// Types texts into a number field and presses buy. A text the field can't take must stay visible,
// send no order and bring one warning that quotes it; it must not be turned into another number by
// dropping characters. The accepted texts, 25 lots and price 3512, prove that the same steps do
// send an order.
TEST_F(OrderTicketTest, NumberFieldsKeepTheTypedTextAndARefusedOneSendsNothing) {
  account("8001", 3, 1);
  struct Case {
    const char* field;
    const char* typed;
    bool sent;
  };
  const Case cases[] = {
      {"edtVol", "-2.5", false},  // once became 25 lots
      {"edtVol", "2.5", false},      {"edtVol", "abc", false},    {"edtVol", "0", false},
      {"edtVol", "", false},         {"edtVol", "10001", false},  {"edtVol", "25", true},
      {"edtPrice", "3512.5", false},  // the tick is whole: once became 35125
      {"edtPrice", "-3512", false},  {"edtPrice", "35x2", false}, {"edtPrice", "3512", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " \"" + c.typed + "\"");
    // Clearing also drops the subscription requests of the previous case's window.
    link_recorder().requests.clear();
    prompts_.shown.clear();
    auto* view = new terminal::OrderTicketView(*dm_, prompts_, QStringLiteral("rb2701"));
    // Applied directly, so prices are there without waiting for a record; a missing price can't be
    // the reason for a refusal.
    view->controller().ApplyQuote(ticket_quote("rb2701"));
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    // A price case needs the limit type, under which the field is enabled. A volume case uses the
    // counterparty type, so its price comes from the quote and the typed volume is the one thing
    // in doubt.
    const bool price = std::string(c.field) == "edtPrice";
    view->findChild<QComboBox*>("cbPriceType")
        ->setCurrentIndex(price ? OrderTicketController::kLimit
                                : OrderTicketController::kCounterparty);
    // The base class fits both fields: the volume is a QSpinBox and the price a QDoubleSpinBox.
    auto* field = view->findChild<QAbstractSpinBox*>(c.field);
    ASSERT_NE(field, nullptr);
    terminal_test::retype_number(field, c.typed);
    view->findChild<QPushButton*>("btnBuy")->click();
    EXPECT_EQ(field->text(), QString::fromUtf8(c.typed));  // nothing typed was dropped
    const auto placed = orders();
    if (c.sent) {
      ASSERT_EQ(placed.size(), 1u);
      // In the price case the volume is the ticket's initial 1. In the volume case the 25 lots go
      // at the ask, 3511. The account's multiple is 1, so neither is scaled.
      EXPECT_EQ(placed[0].VolumeTotalOriginal, price ? 1 : 25);
      EXPECT_DOUBLE_EQ(placed[0].LimitPrice, price ? 3512 : 3511);
      EXPECT_TRUE(prompts_.shown.empty());
    } else {
      EXPECT_TRUE(placed.empty());
      ASSERT_EQ(prompts_.shown.size(), 1u);
      EXPECT_EQ(prompts_.shown[0].kind, "warning");
      // The warning belongs to the ticket window it came from, so with several tickets open it
      // appears over the right one.
      EXPECT_EQ(prompts_.shown[0].parent, view);
      // The typed text stands in square brackets, so an empty field is reported as "[]".
      EXPECT_TRUE(
          prompts_.shown[0].text.contains(QStringLiteral("[%1]").arg(QString::fromUtf8(c.typed))))
          << prompts_.shown[0].text.toStdString();
      EXPECT_TRUE(prompts_.shown[0].text.endsWith(QStringLiteral("未下单！")));
    }
    // Deleted directly and not closed, so the window and its hold are gone before the next case
    // builds its own.
    delete view;
  }
}

}  // namespace
