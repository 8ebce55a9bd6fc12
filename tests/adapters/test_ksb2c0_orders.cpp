// KSB2C0Reporter's orders against a scripted KSInterB2C table: the quick order's split,
// the 6021/6022/6068 exchanges, their answers and the closeable volume.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters/ksb2c0/b2c_book.h"
#include "adapters/skeleton/order_check.h"
#include "common/string_list.h"
#include "tests/adapters/ksb2c0_test_support.h"

namespace {

using namespace ksb2c0_test;

// A 6021 or 6022 reply: order number, status, direction, offset, volume and OrderSysID.
std::string order_reply(int number, char status, char direction, char offset, int volume,
                        const char* system_number = "9900001") {
  // Items left unset hold one space, so the reply keeps all 37 positions when it is split on '|'.
  std::vector<std::string> items(37, " ");
  // Item 3 decides the outcome: "Y" accepts, while the refusals scripted in these tests carry "N"
  // there, followed by an error code and a text.
  items[3] = "Y";
  items[4] = std::to_string(number);
  items[5] = "A";
  items[7] = "cu2501";
  items[9] = std::string(1, status);
  items[11] = std::string(1, direction);
  items[13] = std::string(1, offset);
  items[15] = "0";
  items[17] = std::to_string(volume);
  items[18] = "71230.000";
  items[19] = "0";
  items[20] = "0";
  items[22] = system_number;
  items[23] = "C01";
  items[25] = "09:01:02";
  // K1 and K2 must survive in the stored order, because a later cancel request sends both back.
  items[31] = "K1";
  items[33] = "K2";
  items[35] = "0";
  items[36] = "0";
  std::string out;
  for (const auto& item : items) out += item + "|";
  return out;
}

// Each test starts with a logged-in reporter for account 8001, known exchange letters and trading
// codes, and no recorded traffic. A test therefore scripts replies only for the requests it makes
// itself. SetUp can also be called again inside a test to return to this state after the book has
// been cleared.
class Ksb2c0OrderTest : public Ksb2c0ReporterTest {
 protected:
  void SetUp() override {
    Ksb2c0ReporterTest::SetUp();
    b2c_book().SetInstrumentExchange("cu2501", 'A');
    b2c_book().SetInstrumentExchange("c2505", 'C');
    // The two accounts differ in their first code, so an order sent with the wrong account's code
    // shows up in the request text.
    b2c_book().SetTradingCode("8001", 'A', {"C01", "B9"});
    b2c_book().SetTradingCode("8002", 'A', {"C02", "B9"});
    // The 77 of the login reply is the session number that later order returns must carry.
    g_script.replies = {{0, login_reply(77)}};
    connect(reporter_, "8001", "tcp://127.0.0.1:9000");
    ASSERT_EQ(login(reporter_, "8001", "pw9"), 0);
    // Called for its effect only: whatever the login queued is taken out, so a later call shows
    // just what the test caused.
    queued_types();
    g_script.sent.clear();
  }

  // The flag travels in BusinessUnit, where "Q" asks for a quick order. The hedge flag is always
  // '1' and RequestID always 5, and the order returns are checked for that 5. The default rid of
  // 41 is what the answers must repeat.
  static st_cpack order(const char* instrument, char direction, char offset, int volume,
                        double price = 71230, const char* flag = "", uint32_t rid = 41) {
    st_cpack pack = request(TID_ReqOrderInsert, "8001", rid);
    CThostFtdcInputOrderField field{};
    copy_field(field.InstrumentID, instrument);
    field.Direction = direction;
    field.CombOffsetFlag[0] = offset;
    field.CombHedgeFlag[0] = '1';
    field.VolumeTotalOriginal = volume;
    field.LimitPrice = price;
    field.RequestID = 5;
    copy_field(field.BusinessUnit, flag);
    put_body(pack, field);
    return pack;
  }
  // Items 10 (direction), 11 (offset) and 13 (volume) of each 6021 sent.
  static std::vector<std::string> sent_parts() {
    std::vector<std::string> out;
    for (const Sent& s : g_script.sent) {
      CSList items;
      items.Split(s.text.c_str(), '|');
      if (std::string(items.GetItem(3)) != "6021") continue;
      // A part reads as direction, offset, colon, volume: "02:2" is direction '0', offset '2', 2
      // lots.
      out.push_back(std::string(items.GetItem(10)) + items.GetItem(11) + ":" + items.GetItem(13));
    }
    return out;
  }

  KSB2C0Reporter reporter_{functions_, "8001"};
};

// Buying 5 lots against an opposite position of 3, of which 2 are from today, is split into
// close-today 2, close 3 - 2 = 1 and open 5 - 3 = 2. The parts go out in that order.
TEST_F(Ksb2c0OrderTest, QuickOrderClosesTheOppositePositionFirst) {
  const std::string ok_today = order_reply(1, 'a', '0', '2', 2);
  const std::string ok_close = order_reply(2, 'a', '0', '1', 1);
  const std::string ok_open = order_reply(3, 'a', '0', '0', 2);
  const std::string refused = "A|B|C|N|-30|仓位不足|";
  struct Case {
    const char* what;
    std::vector<std::string> replies;
    std::vector<std::string> sent;
    // An accepted part yields two packets, the insert answer and then the order return; a refused
    // one yields only the error return. A refused close-today does not stop the rest, but a
    // refused close holds back the open.
    std::vector<uint32_t> answers;
  } cases[] = {
      {"all sent",
       {ok_today, ok_close, ok_open},
       {"02:2", "01:1", "00:2"},
       {TID_ReqOrderInsert, TID_OnRtnOrder, TID_ReqOrderInsert, TID_OnRtnOrder, TID_ReqOrderInsert,
        TID_OnRtnOrder}},
      {"close-today refused: close and open still go",
       {refused, ok_close, ok_open},
       {"02:2", "01:1", "00:2"},
       {TID_OnErrRtnOrderInsert, TID_ReqOrderInsert, TID_OnRtnOrder, TID_ReqOrderInsert,
        TID_OnRtnOrder}},
      {"close refused: no open",
       {ok_today, refused},
       {"02:2", "01:1"},
       {TID_ReqOrderInsert, TID_OnRtnOrder, TID_OnErrRtnOrderInsert}},
  };
  for (const auto& c : cases) {
    // Accepted closes from the previous case stay in the book as working orders and would lower
    // the closeable volume. Clearing also removes the exchanges and codes, so SetUp has to run
    // again before the position is set.
    b2c_book().Clear();
    SetUp();
    b2c_book().SetPosition("8001", "cu2501", '3', '1', 3, 2);
    g_script.replies.clear();
    // The replies are scripted in GBK because the refusal text is Chinese; the ASCII ones pass
    // through the conversion unchanged.
    for (const auto& r : c.replies) g_script.replies.push_back({0, utf8_to_gbk(r)});
    size_t before = mark();
    st_cpack pack = order("cu2501", '0', '0', 5, 71230, "Q");
    reporter_.DoRequest(&pack);
    EXPECT_EQ(sent_parts(), c.sent) << c.what;
    EXPECT_EQ(types(since(before)), c.answers) << c.what;
  }
}

TEST_F(Ksb2c0OrderTest, QuickOrderWithoutAnythingToCloseOrNotOpeningGoesAsItIs) {
  struct Case {
    const char* what;
    const char* instrument;
    char offset;
    std::vector<std::string> sent;
  } cases[] = {
      {"a quick close is sent unchanged", "cu2501", '1', {"01:5"}},
      {"no position: open", "c2505", '0', {"00:5"}},
      // Outside SHFE today's lots close as plain closes.
      {"close outside SHFE", "c2505-today", '0', {"01:3", "00:2"}},
  };
  b2c_book().SetPosition("8001", "cu2501", '3', '1', 3, 2);
  b2c_book().SetInstrumentExchange("c2505-today", 'C');
  // The position has the same 3 lots with 2 from today as the SHFE one, but under exchange 'C' it
  // goes as a single close of 3, and the other 2 of the 5 lots open.
  b2c_book().SetPosition("8001", "c2505-today", '3', '1', 3, 2);
  for (const auto& c : cases) {
    g_script.sent.clear();
    // Two replies cover the case that splits. Assigning the list anew drops the one left over when
    // only a single order was sent.
    g_script.replies = {{0, order_reply(1, 'a', '0', c.offset, 5)},
                        {0, order_reply(2, 'a', '0', c.offset, 5)}};
    st_cpack pack = order(c.instrument, '0', c.offset, 5, 71230, "Q");
    reporter_.DoRequest(&pack);
    EXPECT_EQ(sent_parts(), c.sent) << c.what;
  }
}

// Starts from 10 lots, 4 of them from today. The first working order has 3 - 1 = 2 lots left and,
// being a close-today, lowers both figures; the second takes 1 more from the total only. That
// leaves 10 - 2 - 1 = 7 in total and 4 - 2 = 2 for today.
TEST_F(Ksb2c0OrderTest, CloseableVolumeCountsOnlyThisAccountsWorkingOrdersOfTheInstrument) {
  b2c_book().SetPosition("8001", "cu2501", '2', '1', 10, 4);
  // Puts an order straight into the book without going through the reporter, so status and traded
  // volume can be chosen freely.
  auto working = [](int number, const char* account, const char* instrument, char direction,
                    char offset, char status, int volume, int traded) {
    B2COrder o;
    o.order_number = number;
    copy_field(o.account, account);
    copy_field(o.instrument, instrument);
    o.direction = direction;
    o.offset = offset;
    o.status = status;
    o.volume = volume;
    o.traded_volume = traded;
    b2c_book().StoreOrder(o);
  };
  working(1, "8001", "cu2501", '1', '2', 'a', 3, 1);  // counts: 2 left, close-today
  working(2, "8001", "cu2501", '1', '1', 'p', 1, 0);  // counts: 1 left
  // This order and the three after it each differ from a counted one in a single respect that must
  // exclude them. With 5 lots apiece, one counted by mistake would shift the total visibly.
  working(3, "8002", "cu2501", '1', '2', 'a', 5, 0);  // another account
  working(4, "8001", "cu2505", '1', '1', 'a', 5, 0);  // another instrument
  working(5, "8001", "cu2501", '0', '1', 'a', 5, 0);  // the other side
  working(6, "8001", "cu2501", '1', '1', 'c', 5, 0);  // finished
  Closeable c = b2c_book().CloseableVolume("8001", "cu2501", '2', '1');
  EXPECT_EQ(c.total, 7);
  EXPECT_EQ(c.today, 2);
  c = b2c_book().CloseableVolume("8001", "cu2501", '2', '3');  // no hedge position
  // Working orders are subtracted even where no position is found, so the result is 0 - 2 - 1 =
  // -3. Callers have to expect a negative volume.
  EXPECT_EQ(c.total, -3);
}

TEST_F(Ksb2c0OrderTest, PlainOrderTextAndItsAnswers) {
  // The system number begins with a zero, so the order return must show it as empty.
  g_script.replies = {{0, order_reply(345, 'a', '0', '0', 2, "0000123")}};
  size_t before = mark();
  // The price has four decimals on purpose: the request text carries three, rounded to 71230.457.
  st_cpack pack = order("cu2501", '0', '0', 2, 71230.4567);
  EXPECT_EQ(reporter_.DoRequest(&pack), 0);
  ASSERT_EQ(g_script.sent.size(), 1u);
  // The account's own trading code; the order reference from the login's counter.
  const std::string ref = std::to_string(reporter_.FrontValue() + 1);
  // The letters in the text are the entry's own, not the request's: hedge flag '1' goes out as
  // '0', the reverse of the table used for order returns.
  EXPECT_EQ(g_script.sent[0].text, "R|" + KSB2C0Reporter::Station() +
                                       "| |6021||other#C#|8001|pw9|A|cu2501|0|0|0|2|71230.457|C01|"
                                       "B9|0|0|0.00|" +
                                       ref + "| |5|");
  auto answers = since(before);
  ASSERT_EQ(types(answers), (std::vector<uint32_t>{TID_ReqOrderInsert, TID_OnRtnOrder}));
  // The braces make a copy of the member. EXPECT_EQ takes its arguments by reference, and the copy
  // keeps it from binding to the field inside the pack.
  EXPECT_EQ(uint32_t{answers[0].rid}, 41u);
  CThostFtdcOrderField field;
  get_body(answers[1], &field);
  EXPECT_EQ(field.BrokerOrderSeq, 345);
  EXPECT_STREQ(field.OrderSysID, "");
  // Front, session, order reference and request id do not appear in the scripted reply, so the
  // reporter has to add them from its login and the original request.
  EXPECT_EQ(field.FrontID, reporter_.FrontValue());
  EXPECT_EQ(field.SessionID, 77);
  EXPECT_STREQ(field.OrderRef, ref.c_str());
  EXPECT_EQ(field.RequestID, 5);
  EXPECT_STREQ(field.InvestorID, "8001");
}

// What the order check refuses is answered with its code and sends nothing: a price
// below 0 is never the market order, a quick order of 0 or -5 lots never a close-today.
TEST_F(Ksb2c0OrderTest, OrdersThatAreRefusedOrGoAtAnyPrice) {
  // No replies are scripted for these rows, as each must be stopped before anything is sent. The
  // quick rows show that the check comes ahead of the split.
  struct Refused {
    const char* name;
    int volume;
    double price;
    const char* flag;
    int code;
  } refused[] = {
      {"no_volume", 0, 71230, "", order_check::kVolumeBelowOne},
      {"quick_negative_lots", -5, 71230, "Q", order_check::kVolumeBelowOne},
      {"negative_price", 1, -5, "", order_check::kNegativePrice},
      {"quick_negative_price", 1, -5, "Q", order_check::kNegativePrice},
      {"above_the_text_bound", 1, 1e300, "", order_check::kPriceAboveBound},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.name);
    const size_t from = mark();
    st_cpack pack = order("cu2501", '0', '0', c.volume, c.price, c.flag);
    EXPECT_EQ(reporter_.DoRequest(&pack), c.code);
    EXPECT_TRUE(g_script.sent.empty());
    auto answers = since(from);
    // A local refusal comes back under the request's own type with the code in error_id. A refusal
    // by the counter arrives as TID_OnErrRtnOrderInsert instead.
    ASSERT_EQ(types(answers), (std::vector<uint32_t>{TID_ReqOrderInsert}));
    EXPECT_EQ(int32_t{answers[0].error_id}, c.code);
    EXPECT_EQ(+answers[0].rid, 41u);
  }

  size_t before = mark();

  g_script.replies = {{0, order_reply(7, 'a', '0', '0', 1)}};
  // A price of exactly 0 is valid and turns the order into a market order. An instrument without a
  // known exchange is still sent, with "-" in place of the letter.
  st_cpack market = order("unknown1", '0', '0', 1, 0);
  reporter_.DoRequest(&market);
  ASSERT_EQ(g_script.sent.size(), 1u);
  CSList items;
  items.Split(g_script.sent[0].text.c_str(), '|');
  EXPECT_STREQ(items.GetItem(8), "-");   // unknown instrument
  EXPECT_STREQ(items.GetItem(17), "1");  // market
  auto answers = since(before);
  ASSERT_FALSE(answers.empty());
  CThostFtdcInputOrderField back;
  get_body(answers[0], &back);
  // The answer echoes the order with the price type actually used, though the request left that
  // field unset.
  EXPECT_EQ(back.OrderPriceType, '1');
}

TEST_F(Ksb2c0OrderTest, RefusedOrderAnswersOnlyTheError) {
  // A usable code such as -12 is passed on as it is. Codes of "0" or "abc" are replaced by
  // kRefusalWithoutCode, since DoRequest returns 0 for an accepted order and the caller could not
  // tell the two apart.
  struct Case {
    const char* reply;
    int error_id;
    const char* text;
  } cases[] = {
      {"A|B|C|N|-12|资金不足|", -12, "资金不足"},
      // A refusal is never an accepted order with BrokerOrderSeq 0.
      {"A|B|C|N|0|拒绝|", b2c::kRefusalWithoutCode, "拒绝"},
      {"A|B|C|N|abc|拒绝|", b2c::kRefusalWithoutCode, "拒绝"},
  };
  for (const auto& c : cases) {
    g_script.replies = {{0, utf8_to_gbk(c.reply)}};
    size_t before = mark();
    st_cpack pack = order("cu2501", '0', '0', 1);
    EXPECT_EQ(reporter_.DoRequest(&pack), c.error_id) << c.reply;
    auto answers = since(before);
    ASSERT_EQ(types(answers), (std::vector<uint32_t>{TID_OnErrRtnOrderInsert})) << c.reply;
    EXPECT_EQ(int32_t{answers[0].error_id}, c.error_id) << c.reply;
    EXPECT_EQ(message(answers[0]), c.text) << c.reply;
  }
}

TEST_F(Ksb2c0OrderTest, AnswerTextsAreCutOnCharacterBoundaries) {
  // An instrument of 'x' and 20 two-byte characters, a cancel time of '0' and 5: each
  // field keeps whole characters only, never half of one.
  std::string wide = "x";
  // The single-byte 'x' puts every two-byte character at an odd offset, so a cut that filled all
  // 20 bytes of the field would split the tenth one. The whole text is 1 + 20 * 2 = 41 bytes.
  for (int i = 0; i < 20; ++i) wide += utf8_to_gbk("铜");
  std::string reply = order_reply(345, 'a', '0', '0', 1);
  CSList items;
  items.Split(reply.c_str(), '|');
  // Item 7 is the instrument, the same position order_reply fills.
  items.SetItem(wide.c_str(), 7);
  char joined[4096];
  items.GetBuff(joined, false);
  g_script.replies = {{0, std::string(joined) + "|"}};
  st_cpack pack = order("cu2501", '0', '0', 1);
  ASSERT_EQ(reporter_.DoRequest(&pack), 0);
  B2COrder stored;
  // The order is stored under the number from the reply, which is also the key the cancel below
  // uses.
  ASSERT_TRUE(b2c_book().FindOrder(345, &stored));
  EXPECT_EQ(strlen(stored.instrument), 19u);  // 'x' and 9 characters of the 20-byte field
  // Relies on the conversion showing a broken character as '?'.
  EXPECT_EQ(gbk_to_utf8(stored.instrument).find('?'), std::string::npos);

  std::vector<std::string> cancel(16, " ");
  cancel[3] = "Y";
  cancel[7] = "d";
  cancel[9] = "1";
  cancel[11] = "0";
  // Item 13 is the cancel time. Its 11 bytes exceed the 8-byte field, and the leading '0' again
  // makes a full cut fall inside a character.
  cancel[13] = "0" + utf8_to_gbk("撤撤撤撤撤");
  std::string cancel_reply;
  for (const auto& i : cancel) cancel_reply += i + "|";
  g_script.replies = {{0, cancel_reply}};
  st_cpack action = request(TID_ReqOrderAction, "8001", 42);
  CThostFtdcInputOrderActionField field{};
  // OrderActionRef carries the order number that finds the entry in the book; nothing else
  // identifies the order.
  field.OrderActionRef = 345;
  put_body(action, field);
  ASSERT_EQ(reporter_.DoRequest(&action), 0);
  ASSERT_TRUE(b2c_book().FindOrder(345, &stored));
  EXPECT_EQ(strlen(stored.cancel_time), 7u);  // '0' and 3 whole characters of 8 bytes
}

TEST_F(Ksb2c0OrderTest, CancelKnownUnknownAndRefused) {
  // The order has to be accepted first, so that the book knows number 345 together with the K1 and
  // K2 of its reply.
  g_script.replies = {{0, order_reply(345, 'a', '0', '0', 2)}};
  st_cpack placed = order("cu2501", '0', '0', 2);
  reporter_.DoRequest(&placed);
  g_script.sent.clear();
  auto cancel = [&](int number) {
    st_cpack pack = request(TID_ReqOrderAction, "8001", 51);
    CThostFtdcInputOrderActionField field{};
    field.OrderActionRef = number;
    put_body(pack, field);
    return reporter_.DoRequest(&pack);
  };

  size_t before = mark();
  // A number missing from the book is refused locally: nothing is sent, and the message names the
  // number.
  EXPECT_NE(cancel(999), 0);
  EXPECT_TRUE(g_script.sent.empty());
  auto answers = since(before);
  ASSERT_EQ(types(answers), (std::vector<uint32_t>{TID_ReqOrderAction}));
  EXPECT_NE(message(answers[0]).find("999"), std::string::npos);

  before = mark();
  g_script.replies = {{0, utf8_to_gbk("A|B|C|N|-40|已成交|")}};
  EXPECT_EQ(cancel(345), -40);
  answers = since(before);
  // A refused cancel yields only the answer, with no record and no order return, as the order has
  // not changed.
  ASSERT_EQ(types(answers), (std::vector<uint32_t>{TID_ReqOrderAction}));
  EXPECT_EQ(uint32_t{answers[0].rec_count}, 0u);
  EXPECT_EQ(int32_t{answers[0].error_id}, -40);

  before = mark();
  std::vector<std::string> items(16, " ");
  items[3] = "Y";
  items[7] = "d";
  items[9] = "2";
  items[11] = "0";
  items[13] = "09:05:00";
  items[15] = "K9";
  std::string reply;
  for (const auto& i : items) reply += i + "|";
  g_script.replies = {{0, reply}};
  // Empties the queue so that the check at the end sees only what the accepted cancel adds.
  queued_types();
  EXPECT_EQ(cancel(345), 0);
  // The refused cancel was the first text sent and the accepted one is the second; the unknown
  // order left none.
  ASSERT_EQ(g_script.sent.size(), 2u);
  EXPECT_EQ(g_script.sent[1].text, "R|" + KSB2C0Reporter::Station() +
                                       "| |6022||other#C#|8001|pw9| | | | | | | |345| | |K1|K2|");
  answers = since(before);
  ASSERT_EQ(types(answers), (std::vector<uint32_t>{TID_ReqOrderAction, TID_OnRtnOrder}));
  CThostFtdcOrderField field;
  get_body(answers[1], &field);
  EXPECT_EQ(field.OrderStatus, '5');
  EXPECT_STREQ(field.CancelTime, "09:05:00");
  EXPECT_EQ(field.RequestID, 5);
  // An accepted cancel also queues a query of the trading account.
  EXPECT_EQ(queued_types(), (std::vector<uint32_t>{TID_ReqQryTradingAccount}));
}

TEST_F(Ksb2c0OrderTest, MaxVolumeFetchesEachRecord) {
  // Runs one query and returns only the packets it produced. Direction and hedge are fixed; offset
  // and instrument vary.
  auto query = [&](char offset, const char* instrument) {
    st_cpack pack = request(TID_ReqQueryMaxOrderVolume, "8001", 61);
    CThostFtdcQueryMaxOrderVolumeField field{};
    copy_field(field.InstrumentID, instrument);
    field.Direction = '1';
    field.OffsetFlag = offset;
    field.HedgeFlag = '3';
    put_body(pack, field);
    size_t before = mark();
    reporter_.DoRequest(&pack);
    return since(before);
  };
  struct Case {
    char offset;
    const char* instrument;
    // The first reply gives the record count in item 4, and each further reply is one record. A
    // pair's number is the result of the call itself, so -3 is a failed fetch.
    std::vector<std::pair<int, std::string>> replies;
    std::vector<int> volumes;  // -1: an empty answer
    // Offset '1' reads item 6 of a record, giving 4 and 6, while offset '3' reads item 7, giving
    // 1. An opening offset or an empty instrument gets an empty answer without error. When a later
    // fetch fails, the records announced before it are not answered, only the error.
    int error_id;
  } cases[] = {
      {'0', "cu2501", {}, {-1}, 0},
      {'1', "", {}, {-1}, 0},
      {'1',
       "cu2501",
       {{0, "A|B|C|Y|2|"}, {0, "A|B|0|x|x|x|4|1|"}, {0, "A|B|0|x|x|x|6|3|"}},
       {4, 6},
       0},
      {'3', "cu2501", {{0, "A|B|C|Y|1|"}, {0, "A|B|0|x|x|x|4|1|"}}, {1}, 0},
      {'1', "cu2501", {{0, "A|B|C|N|-7|x|"}}, {-1}, -7},
      {'1', "cu2501", {{0, "A|B|C|Y|2|"}, {-3, ""}}, {-1}, -3},
      // A damaged volume, a count beyond any answer: errors, never a volume of 0.
      {'1', "cu2501", {{0, "A|B|C|Y|1|"}, {0, "A|B|0|x|x|x|abc|1|"}}, {-1}, b2c::kDamagedAnswer},
      {'1', "cu2501", {{0, "A|B|C|Y|99999999999|"}}, {-1}, b2c::kDamagedAnswer},
  };
  for (const auto& c : cases) {
    g_script.sent.clear();
    g_script.replies = {c.replies.begin(), c.replies.end()};
    auto answers = query(c.offset, c.instrument);
    ASSERT_EQ(answers.size(), c.volumes.size()) << c.offset << c.instrument;
    for (size_t i = 0; i < answers.size(); ++i) {
      EXPECT_EQ(uint32_t{answers[i].rt}, TID_ReqQueryMaxOrderVolume);
      // All packets but the last set the more flag, so the receiver knows when the answer is
      // complete.
      EXPECT_EQ(uint8_t{answers[i].more}, i + 1 < answers.size() ? 1 : 0);
      if (c.volumes[i] < 0) {
        EXPECT_EQ(uint32_t{answers[i].rec_count}, 0u);
        EXPECT_EQ(int32_t{answers[i].error_id}, c.error_id);
        continue;
      }
      CThostFtdcQueryMaxOrderVolumeField field;
      get_body(answers[i], &field);
      EXPECT_EQ(field.MaxVolume, c.volumes[i]);
    }
    // Rows without replies have no request text to compare, and indexing the list would be invalid
    // if nothing was sent.
    if (!c.replies.empty()) {
      // The text is the same for offsets '1' and '3'; the offset only decides which volume is
      // taken from the record.
      EXPECT_EQ(g_script.sent[0].text,
                "R|" + KSB2C0Reporter::Station() + "| |6068||other#C#|8001|pw9|cu2501| |1|1| | |");
    }
  }
}

}  // namespace
