// KSB2C0Reporter's queries against a scripted KSInterB2C table: the multi-record exchange,
// the position, trade, order, instrument and trading-code tables, the statement, the
// confirmations and the order-status query.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters/ksb2c0/b2c_book.h"
#include "common/string_list.h"
#include "tests/adapters/ksb2c0_test_support.h"

namespace {

using namespace ksb2c0_test;

// A position record: instrument, long volume/today/price, short volume/today/price.
std::string position_record(const char* instrument, int long_volume, int long_today,
                            int short_volume, int short_today) {
  // One record carries both sides of an instrument, and the adapter is expected to split it into
  // two positions. Items 7 and 20 are the long volume and its share of today, items 9 and 21 the
  // same for the short side. Prices and profits are fixed, and differ per side so that a mix-up
  // shows.
  return b2c_text(24, {{0, "A"},
                       {2, "0"},
                       {4, "8001"},
                       {5, instrument},
                       {6, "0"},
                       {7, std::to_string(long_volume)},
                       {8, "70000"},
                       {9, std::to_string(short_volume)},
                       {10, "71000"},
                       {11, "150"},
                       {12, "-20"},
                       {20, std::to_string(long_today)},
                       {21, std::to_string(short_today)}});
}

// The codes in items 8, 10 and 12 are the back end's own. "1", "2" and "0" are expected to come
// out as Direction '1', OffsetFlag '3' and HedgeFlag '1'. Only the trade number and the volume
// vary between records, and no date is given, so the adapter has to fill in TradeDate.
std::string trade_record(int trade_number, int volume) {
  return b2c_text(24, {{0, "A"},
                       {2, "0"},
                       {3, "A"},
                       {4, "8001"},
                       {5, "345"},
                       {6, "cu2501"},
                       {8, "1"},
                       {10, "2"},
                       {12, "0"},
                       {14, std::to_string(volume)},
                       {15, "71230"},
                       {17, "C01"},
                       {18, "9900123"},
                       {19, std::to_string(trade_number)},
                       {21, "09:30:01"},
                       {22, "9900123"}});
}

// Gives each test one reporter, a_, already logged in as 8001. A test queues the library's replies
// with Script, sends one request through Run and picks the records out of what was posted with
// Bodies. The book is shared by all reporters, so several tests also check what one account's
// answer does to another's entries.
class Ksb2c0QueryTest : public Ksb2c0ReporterTest {
 protected:
  void SetUp() override {
    Ksb2c0ReporterTest::SetUp();
    // Seeds the book with one known instrument. The instrument table test relies on it: cu2501 has
    // to be there first for its disappearance to prove that the table was swapped.
    b2c_book().SetInstrumentExchange("cu2501", 'A');
    LogIn(a_, "8001", login_reply(77));
  }
  // A failed ASSERT here leaves only this helper, not the test that called it, so a broken login
  // shows up first as this failure and then as others further on.
  void LogIn(KSB2C0Reporter& r, const char* account, const std::string& reply) {
    g_script.replies = {{0, reply}};
    connect(r, account, "tcp://127.0.0.1:9000");
    ASSERT_EQ(login(r, account, "pw"), 0);
    // Drains whatever the login queued, so that a later check of the queue sees only the
    // follow-ups of the request under test.
    queued_types();
    // Drops the login text as well; from here on sent[0] is the first text of the request under
    // test.
    g_script.sent.clear();
  }
  // Runs one request of the account and returns what it posted.
  std::vector<st_cpack> Run(KSB2C0Reporter& r, uint32_t rt, const char* account = "8001",
                            int serial = 0, const char* text = "") {
    // Taken before the request is handed over, so that since() returns only what this request
    // posted and nothing from the login or from earlier runs.
    size_t before = mark();
    st_cpack pack = request(rt, account, 61);
    // The order-status query reads its order number and key from these two body fields; the other
    // requests sent through Run leave them at their defaults. A request with a struct as its body,
    // such as the statement query, is built by hand in its test.
    pack.body.lserial0 = serial;
    copy_field(pack.body.vsvarstr0, text);
    r.DoRequest(&pack);
    return since(before);
  }
  // Replaces the replies still queued. Each pair is the library's return code and the reply text.
  // For a query of many records the first pair answers the request with a count, and each further
  // pair answers one fetch.
  static void Script(const std::vector<std::pair<int, std::string>>& replies) {
    g_script.replies.clear();
    for (const auto& r : replies) g_script.replies.push_back(r);
  }
  // Keeps only packs of the wanted type that hold exactly one record. The begin answer and the
  // final one share that type but carry no record, so reading a body from them would yield a blank
  // entry.
  template <class T>
  static std::vector<T> Bodies(const std::vector<st_cpack>& packs, uint32_t rt) {
    std::vector<T> out;
    for (const st_cpack& p : packs)
      if (+p.rt == rt && p.rec_count == 1) {
        T body;
        get_body(p, &body);
        out.push_back(body);
      }
    return out;
  }
  // Turns positions into short strings that compare in one go: a long position of 3 in cu2501
  // reads "8001-cu2501--2-1:3", where 2 is the long side, 3 would be the short one, and the number
  // after the colon is the volume.
  static std::vector<std::string> Keys(const std::vector<CThostFtdcInvestorPositionField>& ps) {
    std::vector<std::string> out;
    for (const auto& p : ps) out.push_back(position_key(p) + ":" + std::to_string(p.Position));
    return out;
  }

  KSB2C0Reporter a_{functions_, "8001"};
};

TEST_F(Ksb2c0QueryTest, QueryTextsByteForByte) {
  // The station is asked from the reporter rather than written out, since it depends on the
  // machine the test runs on.
  const std::string head = "R|" + KSB2C0Reporter::Station() + "| |";
  const std::string login_head = "||other#C#|8001|pw|";
  // The comparison is exact, trailing characters included: the order query ends in a blank, while
  // the others end in a separator. Trades take the day twice, as a range from and to, and
  // positions take it once.
  struct Case {
    uint32_t rt;
    std::string text;
  } cases[] = {
      {TID_ReqQryOrder, head + "6019" + login_head + " | | | | | "},
      {TID_ReqQryTrade, head + "6013" + login_head + "20261217|20261217|"},
      {TID_ReqQryInvestorPosition, head + "6014" + login_head + "20261217|"},
      {TID_ReqQryTradingAccount, head + "6012" + login_head},
      {TID_ReqQryTradingCode, head + "6040" + login_head},
      {TID_ReqQryExchange, head + "6038" + login_head},
      {TID_ReqQryInstrument, head + "6018" + login_head},
      {TID_ReqSettlementInfoConfirm, head + "6071" + login_head},
      {TID_ReqQryOrderStatus, head + "6020" + login_head + "345|K1|"},
  };
  for (const auto& c : cases) {
    // A count of zero leaves nothing to fetch, so one scripted reply is enough for each request.
    Script({{0, head_reply(0)}});
    g_script.sent.clear();
    // Every request gets the number 345 and the key K1, but only the text of 6020 may show them.
    Run(a_, c.rt, "8001", 345, "K1");
    ASSERT_FALSE(g_script.sent.empty()) << c.rt;
    EXPECT_EQ(g_script.sent[0].text, c.text) << c.rt;
  }
  // The statement of the request's trading day.
  Script({{0, head_reply(0)}});
  g_script.sent.clear();
  st_cpack pack = request(TID_ReqQrySettlementInfo, "8001");
  CThostFtdcQrySettlementInfoField q{};
  // A day other than the 20261217 of the texts above, so the match proves that the day comes from
  // the request's body.
  copy_field(q.TradingDay, "20261216");
  put_body(pack, q);
  a_.DoRequest(&pack);
  ASSERT_EQ(g_script.sent.size(), 1u);
  EXPECT_EQ(g_script.sent[0].text, head + "6072" + login_head + "1|20261216|");
}

TEST_F(Ksb2c0QueryTest, PositionsAreKeptPerAccountAndAClosedSideIsPostedOnceWithZero) {
  // Supplies the multiple of 5 that the position cost below is worked out with.
  b2c_book().ReplaceInstruments({{"cu2501", {'A', 5}}}, false);
  // A position of another account, which has to be unchanged at the end of the test.
  b2c_book().SetPosition("8002", "cu2501", '2', '1', 4, 0);
  // Long 3 (1 today), short 2 (none today).
  Script({{0, head_reply(1)}, {0, position_record("cu2501", 3, 1, 2, 0)}});
  auto posted = Run(a_, TID_ReqQryInvestorPosition);
  auto positions = Bodies<CThostFtdcInvestorPositionField>(posted, TID_ReqQryInvestorPosition);
  ASSERT_EQ(Keys(positions),
            (std::vector<std::string>{"8001-cu2501--2-1:3", "8001-cu2501--3-1:2"}));
  // Yesterday's part is the volume less today's: 3 - 1 = 2 for the long side, 2 - 0 = 2 for the
  // short one.
  EXPECT_EQ(positions[0].YdPosition, 2);
  EXPECT_EQ(positions[1].YdPosition, 2);
  EXPECT_EQ(positions[0].TodayPosition, 1);
  EXPECT_DOUBLE_EQ(positions[0].CashIn, 70000);
  // Multiple times volume times price: 5 * 3 * 70000 = 1050000.
  EXPECT_DOUBLE_EQ(positions[0].PositionCost, 5 * 3 * 70000.0);
  EXPECT_DOUBLE_EQ(positions[1].PositionProfit, -20);
  // Begin, two records (last on the second), the final empty answer.
  ASSERT_EQ(posted.size(), 4u);
  // The packs are begin, long, short and final, at indexes 0 to 3. The long record still announces
  // another one, the short record none.
  EXPECT_EQ(+posted[2].more, 0);
  EXPECT_EQ(+posted[1].more, 1);
  // The positions subscribe their quotes.
  st_cpack sub;
  ASSERT_TRUE(skeleton::md_queue().Pop(&sub));
  EXPECT_EQ(+sub.rt, TID_SubscribeMarketData);
  EXPECT_STREQ(sub.body.vsvarstr0, "cu2501");

  // The short side closed: posted once with zero, then no more.
  const std::vector<std::vector<std::string>> after = {{"8001-cu2501--2-1:3", "8001-cu2501--3-1:0"},
                                                       {"8001-cu2501--2-1:3"}};
  // The same reply is played twice. In the first round the book still holds the short 2, so the
  // side goes out once with volume 0, which tells the receiver that it is gone. In the second
  // round nothing is held on that side and only the long one is posted.
  for (const auto& expected : after) {
    Script({{0, head_reply(1)}, {0, position_record("cu2501", 3, 1, 0, 0)}});
    EXPECT_EQ(Keys(Bodies<CThostFtdcInvestorPositionField>(Run(a_, TID_ReqQryInvestorPosition),
                                                           TID_ReqQryInvestorPosition)),
              expected);
  }
  // Account B's position is untouched by A's answers.
  EXPECT_EQ(Keys(b2c_book().PositionsOf("8002")), (std::vector<std::string>{"8002-cu2501--2-1:4"}));
}

// A position answer is applied whole or not at all. If part of one were taken over, sides missing
// from it would look closed and be posted with zero.
TEST_F(Ksb2c0QueryTest, AFailedOrPartialPositionQueryLeavesThePositionsAlone) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, std::string>> replies;
    // A library code such as 1005 and a refusal code such as -7 are passed on as they are. Replies
    // without a usable code get one of the adapter's own constants.
    int error_id;
  } cases[] = {
      {"library error", {{1005, ""}}, 1005},
      {"refused", {{0, "A|ST|6014|N|-7|busy|"}}, -7},
      {"fetch error midway",
       {{0, head_reply(2)}, {0, position_record("cu2501", 9, 9, 0, 0)}, {1006, ""}},
       1006},
      // Head counts that are no count: failed answers, nothing fetched.
      {"count -1", {{0, "A|ST|6014|Y|-1|"}}, b2c::kDamagedAnswer},
      {"count junk", {{0, "A|ST|6014|Y|abc|"}}, b2c::kDamagedAnswer},
      {"count beyond int", {{0, "A|ST|6014|Y|99999999999|"}}, b2c::kDamagedAnswer},
      {"count above the bound", {{0, head_reply(b2c::kMaxAnswerRecords + 1)}}, b2c::kDamagedAnswer},
      // Replies that are no success.
      {"refused with code 0", {{0, "A|ST|6014|N|0|busy|"}}, b2c::kRefusalWithoutCode},
      {"refused with junk code", {{0, "A|ST|6014|N|abc|busy|"}}, b2c::kRefusalWithoutCode},
      {"garbage head", {{0, "||||"}}, b2c::kMalformedReply},
      // Cut answers: a fetch that brings no record ends it.
      {"no more records midway",
       {{0, head_reply(2)}, {0, position_record("cu2501", 9, 9, 0, 0)}, {0, "A|ST|0|N|1101|none|"}},
       1101},
      {"garbage instead of a record",
       {{0, head_reply(2)}, {0, position_record("cu2501", 9, 9, 0, 0)}, {0, "||||"}},
       b2c::kMalformedReply},
      // Damaged records: the answer is not complete.
      {"volume no number",
       {{0, head_reply(1)},
        {0, b2c_text(24, {{0, "A"}, {2, "0"}, {5, "cu2501"}, {7, "abc"}, {9, "0"}})}},
       b2c::kDamagedAnswer},
      {"volume beyond int",
       {{0, head_reply(1)},
        {0, b2c_text(24, {{0, "A"}, {2, "0"}, {5, "cu2501"}, {7, "4294967297"}, {9, "0"}})}},
       b2c::kDamagedAnswer},
      {"price NaN",
       {{0, head_reply(1)},
        {0, b2c_text(24, {{0, "A"}, {2, "0"}, {5, "cu2501"}, {7, "1"}, {8, "nan"}, {9, "0"}})}},
       b2c::kDamagedAnswer},
      {"empty instrument",
       {{0, head_reply(1)}, {0, position_record(" ", 9, 9, 0, 0)}},
       b2c::kDamagedAnswer},
  };
  for (const auto& c : cases) {
    b2c_book().Clear();
    // The position that has to survive. The records fetched in the failing answers carry other
    // volumes, mostly 9, so any leak into the book changes the key. The volume 4294967297 is 2^32
    // + 1 and would turn into a believable 1 if it were cut to 32 bits.
    b2c_book().SetPosition("8001", "cu2501", '2', '1', 3, 1);
    Script(c.replies);
    g_script.sent.clear();
    auto posted = Run(a_, TID_ReqQryInvestorPosition);
    // Holds even where a good record came before the failure, so records must be collected apart
    // from the book until the answer is complete.
    EXPECT_EQ(Keys(b2c_book().PositionsOf("8001")),
              (std::vector<std::string>{"8001-cu2501--2-1:3"}))
        << c.what;
    // The begin answer and the final one with the error; no position record.
    ASSERT_EQ(posted.size(), 2u) << c.what;
    EXPECT_EQ(+posted[1].error_id, c.error_id) << c.what;
    EXPECT_EQ(+posted[1].rec_count, 0) << c.what;
    // Never more requests than the script answers: a bad count fetches nothing.
    EXPECT_EQ(g_script.sent.size(), c.replies.size()) << c.what;
  }
}

TEST_F(Ksb2c0QueryTest, TradesArePostedOnceAndQueueThePositions) {
  // Both passes play the same two trades against the same book. The first makes them known, the
  // second has to recognise them by what the book remembers.
  for (int pass = 0; pass < 2; ++pass) {
    Script({{0, head_reply(2)}, {0, trade_record(7, 2)}, {0, trade_record(8, 1)}});
    auto posted = Run(a_, TID_ReqQryTrade);
    auto trades = Bodies<CThostFtdcTradeField>(posted, TID_ReqQryTrade);
    if (pass == 1) {
      // The same trades again: only the begin and final answers.
      EXPECT_TRUE(trades.empty());
      EXPECT_EQ(posted.size(), 2u);
      // Without new trades no position query may be queued; otherwise each trade query would set
      // off another needless one.
      EXPECT_TRUE(queued_types().empty());
      continue;
    }
    ASSERT_EQ(trades.size(), 2u);
    EXPECT_STREQ(trades[0].TradeID, "          7");
    EXPECT_STREQ(trades[0].ExchangeID, "SHFE");
    EXPECT_EQ(trades[0].OffsetFlag, '3');
    EXPECT_EQ(trades[0].HedgeFlag, '1');
    EXPECT_EQ(trades[0].Direction, '1');
    EXPECT_EQ(trades[0].BrokerOrderSeq, 345);
    EXPECT_STREQ(trades[0].TradeDate, "20261217");  // empty date: today
    EXPECT_STREQ(trades[0].BusinessUnit, "KST");
    // Two new trades, yet a single position query: it is queued per answer, not per trade.
    EXPECT_EQ(queued_types(), (std::vector<uint32_t>{TID_ReqQryInvestorPosition}));
  }
}

TEST_F(Ksb2c0QueryTest, OrderQuerySkipsFinishedOrdersAndReadsTheStopPrice) {
  B2COrder done;
  done.order_number = 1;
  done.status = 'c';
  copy_field(done.account, "8001");
  b2c_book().StoreOrder(done);
  // Ties order number 2 to RequestID 5 and OrderRef 88. The query's record is matched to this
  // entry by its number, which is how the posted order gets both values back.
  b2c_book().StoreOrigin({2, 5, "88"});
  // Order 1 comes back although the book already holds it as finished, so it must not be posted
  // again. Order 2 is new to the book and brings a stop price.
  Script({{0, head_reply(2)}, {0, order_record(1, 'c', "0")}, {0, order_record(2, 'a', "3500")}});
  auto orders = Bodies<CThostFtdcOrderField>(Run(a_, TID_ReqQryOrder), TID_ReqQryOrder);
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].BrokerOrderSeq, 2);
  EXPECT_DOUBLE_EQ(orders[0].StopPrice, 3500);
  EXPECT_STREQ(orders[0].OrderRef, "88");
  EXPECT_EQ(orders[0].RequestID, 5);
  // The session number comes from the scripted login reply in SetUp.
  EXPECT_EQ(orders[0].SessionID, 77);
  B2COrder stored;
  ASSERT_TRUE(b2c_book().FindOrder(2, &stored));
  EXPECT_STREQ(stored.cancel_field1, "SHFE");
}

TEST_F(Ksb2c0QueryTest, LocalConfirmationFollowsTheLoginIndicators) {
  struct Case {
    const char* first;
    const char* second;
    bool confirmed;
  } cases[] = {{"2", "0", false}, {"1", "1", true}, {"2", "1", true}};
  for (const auto& c : cases) {
    // The indicators arrive with the login reply, items 13 and 14, so each case needs a reporter
    // with a login of its own.
    KSB2C0Reporter r(functions_, "8001");
    LogIn(r, "8001",
          b2c_text(42, {{3, "Y"}, {4, "SYS"}, {13, c.first}, {14, c.second}, {41, "9"}}));
    auto posted = Run(r, TID_ReqQrySettlementInfoConfirm);
    // LogIn has emptied the list of sent texts, so an entry here could only come from the
    // confirmation query itself.
    EXPECT_TRUE(g_script.sent.empty());  // answered here, nothing sent
    auto confirm =
        Bodies<CThostFtdcSettlementInfoConfirmField>(posted, TID_ReqQrySettlementInfoConfirm);
    ASSERT_EQ(confirm.size(), 1u);
    EXPECT_STREQ(confirm[0].InvestorID, "8001");
    // A record is posted in either case; an empty ConfirmDate is what says "not confirmed".
    EXPECT_EQ(confirm[0].ConfirmDate[0] != '\0', c.confirmed) << c.first << c.second;
  }
}

TEST_F(Ksb2c0QueryTest, TradingCodesBelongToTheirAccount) {
  KSB2C0Reporter b(functions_, "8002");
  LogIn(b, "8002", login_reply(78));
  // Item 5 is the client code and item 6 tells whether it is active. The exchange letter stands in
  // items 3 and 4 alike.
  auto code = [](const char* letter, const char* client, const char* active) {
    return b2c_text(
        9, {{0, "A"}, {2, "0"}, {3, letter}, {4, letter}, {5, client}, {6, active}, {7, "B9"}});
  };
  Script({{0, head_reply(3)},
          {0, code("A", "C01", "1")},
          {0, code("B", "C02", "1")},
          {0, code("C", "C03", "0")}});
  auto codes =
      Bodies<CThostFtdcTradingCodeField>(Run(a_, TID_ReqQryTradingCode), TID_ReqQryTradingCode);
  // The inactive code is posted like the others; it is only the lookup in the book that does not
  // return it.
  ASSERT_EQ(codes.size(), 3u);
  EXPECT_STREQ(codes[0].ExchangeID, "SHFE");
  EXPECT_STREQ(codes[1].ClientID, "C02");
  EXPECT_EQ(b2c_book().TradingCodeOf("8001", 'A').client_id, "C01");
  EXPECT_EQ(b2c_book().TradingCodeOf("8001", 'C').client_id, "");  // not active

  // B's answer is cut short: B keeps no code, and A's is never B's.
  Script({{0, head_reply(2)}, {0, code("A", "C77", "1")}, {1006, ""}});
  auto posted = Run(b, TID_ReqQryTradingCode, "8002");
  EXPECT_EQ(+posted.back().error_id, 1006);  // the failure is posted, never a success
  // C77 had been fetched before the failure, but a partial list is dropped, so the lookup finds an
  // empty code instead of one from a list that may lack entries.
  EXPECT_EQ(b2c_book().TradingCodeOf("8002", 'A').client_id, "");
  EXPECT_EQ(b2c_book().TradingCodeOf("8001", 'A').client_id, "C01");

  // A complete answer replaces A's list.
  Script({{0, head_reply(1)}, {0, code("B", "C05", "1")}});
  Run(a_, TID_ReqQryTradingCode);
  // The new list holds only exchange B, so the code for A has to go; merging the lists would have
  // kept C01.
  EXPECT_EQ(b2c_book().TradingCodeOf("8001", 'A').client_id, "");
  EXPECT_EQ(b2c_book().TradingCodeOf("8001", 'B').client_id, "C05");
}

TEST_F(Ksb2c0QueryTest, InstrumentTableIsSwappedWholeAndOnlyWhenComplete) {
  // Item 7 becomes VolumeMultiple, item 11 MaxLimitOrderVolume and item 15 PriceTick.
  auto instrument = [](const char* letter, const char* id, const char* multiple) {
    return b2c_text(16, {{0, "A"},
                         {2, "0"},
                         {3, letter},
                         {5, id},
                         {6, "name"},
                         {7, multiple},
                         {10, "20270115"},
                         {11, "500"},
                         {13, "cu"},
                         {15, "10"}});
  };
  // Holds a quote for rb2505, which is not in the table that follows, so the subscription seen
  // later can only stem from the quotes held.
  b2c_book().StoreQuote([] {
    CThostFtdcDepthMarketDataField d{};
    copy_field(d.InstrumentID, "rb2505");
    return d;
  }());
  Script({{0, head_reply(2)},
          {0, instrument("A", "cu2505", "5")},
          {0, instrument("C", "SR505", "10")}});
  auto posted = Run(a_, TID_ReqQryInstrument);
  auto records = Bodies<CThostFtdcInstrumentField>(posted, TID_ReqQryInstrument);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_STREQ(records[0].ExchangeID, "SHFE");
  EXPECT_STREQ(records[1].ExchangeID, "CZCE");
  EXPECT_EQ(records[0].VolumeMultiple, 5);
  EXPECT_EQ(records[0].MaxLimitOrderVolume, 500);
  EXPECT_DOUBLE_EQ(records[0].PriceTick, 10);
  // '-' is the answer for an instrument the table does not know; cu2501 was entered in SetUp and
  // is missing from the new table.
  EXPECT_EQ(b2c_book().ExchangeOf("cu2501"), '-');  // the old table is gone
  EXPECT_EQ(b2c_book().ExchangeOf("SR505"), 'C');
  EXPECT_EQ(b2c_book().MultipleOf("cu2505"), 5);
  // The quotes held are subscribed again, and the positions asked.
  st_cpack sub;
  ASSERT_TRUE(skeleton::md_queue().Pop(&sub));
  EXPECT_STREQ(sub.body.vsvarstr0, "rb2505");
  EXPECT_EQ(queued_types(), (std::vector<uint32_t>{TID_ReqQryInvestorPosition}));

  // An answer cut short keeps the table and adds what it brought.
  Script({{0, head_reply(2)}, {0, instrument("B", "m2505", "10")}, {1006, ""}});
  // Two records are announced and one arrives. Unlike trading codes, which are dropped when cut
  // short, the instrument received is merged: SR505 stays and m2505 is added.
  Run(a_, TID_ReqQryInstrument);
  EXPECT_EQ(b2c_book().ExchangeOf("SR505"), 'C');
  EXPECT_EQ(b2c_book().ExchangeOf("m2505"), 'B');
}

TEST_F(Ksb2c0QueryTest, StatementLinesAreCutOnCharacterBoundaries) {
  std::string chinese;
  for (int i = 0; i < 300; ++i) chinese += utf8_to_gbk("结");  // 600 bytes
  // The first line is far too long and has to be cut; the second fits and starts with a one-byte
  // character, so its two-byte characters begin at odd offsets and must still come through whole.
  Script({{0, head_reply(2)},
          {0, "A|ST|0|" + chinese + "|"},
          {0, "A|ST|0|" + std::string("x") + chinese.substr(0, 100) + "|"}});
  st_cpack pack = request(TID_ReqQrySettlementInfo, "8001");
  CThostFtdcQrySettlementInfoField q{};
  copy_field(q.TradingDay, "20261216");
  copy_field(q.InvestorID, "8001");
  put_body(pack, q);
  size_t before = mark();
  a_.DoRequest(&pack);
  auto lines = Bodies<CThostFtdcSettlementInfoField>(since(before), TID_ReqQrySettlementInfo);
  ASSERT_EQ(lines.size(), 2u);
  // 498 bytes (249 characters) and the '\n': never half a character.
  EXPECT_EQ(std::string(lines[0].Content), chinese.substr(0, 498) + "\n");
  EXPECT_EQ(std::string(lines[1].Content), "x" + chinese.substr(0, 100) + "\n");
  // The second line has number 1, so the count starts at 0.
  EXPECT_EQ(lines[1].SequenceNo, 1);
  EXPECT_STREQ(lines[1].TradingDay, "20261216");
}

TEST_F(Ksb2c0QueryTest, OrderStatusUpdatesAWorkingOrderOnly) {
  // Item 4 is the new status, item 5 the traded volume, item 7 the order's volume and item 10 its
  // number.
  auto status_reply = [](int number, char status) {
    return b2c_text(13, {{3, "Y"},
                         {4, std::string(1, status)},
                         {5, "2"},
                         {7, "3"},
                         {8, "71230"},
                         {10, std::to_string(number)},
                         {11, "SHFE"},
                         {12, "9900123"}});
  };
  B2COrder working;
  working.order_number = 12;
  working.status = 'a';
  copy_field(working.account, "8001");
  b2c_book().StoreOrder(working);
  // The order of the cases matters. The first one finishes order 12 in the book; the second sends
  // the same reply and finds the order finished, so no order return goes out. Number 99 was never
  // stored and is not created by the answer.
  struct Case {
    const char* what;
    int number;
    std::vector<uint32_t> posted;
  } cases[] = {
      {"working order changes", 12, {TID_OnRtnOrder, TID_ReqQryOrderStatus}},
      {"now finished: no change", 12, {TID_ReqQryOrderStatus}},
      {"unknown order", 99, {TID_ReqQryOrderStatus}},
  };
  for (const auto& c : cases) {
    Script({{0, status_reply(c.number, 'c')}});
    auto posted = Run(a_, TID_ReqQryOrderStatus, "8001", c.number, "SHFE");
    EXPECT_EQ(types(posted), c.posted) << c.what;
    EXPECT_EQ(+posted.back().error_id, 0) << c.what;
  }
  B2COrder stored;
  ASSERT_TRUE(b2c_book().FindOrder(12, &stored));
  EXPECT_EQ(stored.status, 'c');
  EXPECT_EQ(stored.traded_volume, 2);
  EXPECT_EQ(stored.volume, 3);
  // A refusal still ends the answer, without its error.
  Script({{0, "A|ST|6020|N|1103|not found|"}});
  // The refusal code 1103 is dropped on purpose: the caller gets one closing answer with error 0,
  // and no order return.
  auto refused = Run(a_, TID_ReqQryOrderStatus, "8001", 12, "");
  EXPECT_EQ(types(refused), (std::vector<uint32_t>{TID_ReqQryOrderStatus}));
  EXPECT_EQ(+refused[0].error_id, 0);
}

TEST_F(Ksb2c0QueryTest, AccountAndConfirmation) {
  // The funds come in the reply itself, with no records to fetch. Items 6 and 7 add up to the
  // frozen margin, 10 + 5 = 15; item 12 is the available amount and item 26 the mortgage.
  Script({{0, b2c_text(27, {{3, "Y"},
                            {4, "B9"},
                            {5, "1000"},
                            {6, "10"},
                            {7, "5"},
                            {12, "800"},
                            {16, "3"},
                            {17, "40"},
                            {18, "-2"},
                            {21, "100"},
                            {24, "150"},
                            {26, "7"}})}});
  auto funds = Bodies<CThostFtdcTradingAccountField>(Run(a_, TID_ReqQryTradingAccount),
                                                     TID_ReqQryTradingAccount);
  ASSERT_EQ(funds.size(), 1u);
  EXPECT_STREQ(funds[0].AccountID, "8001");
  EXPECT_STREQ(funds[0].BrokerID, "B9");
  EXPECT_DOUBLE_EQ(funds[0].FrozenMargin, 15);
  EXPECT_DOUBLE_EQ(funds[0].Available, 800);
  EXPECT_DOUBLE_EQ(funds[0].Mortgage, 7);
  Script({{1005, ""}});
  auto failed = Run(a_, TID_ReqQryTradingAccount);
  // A failed funds query posts one answer with the library's code, without the begin answer that
  // the table queries send first.
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(+failed[0].error_id, 1005);

  // "Y" with a result of 0 is still a success. The reply holds neither date nor time, so the
  // adapter has to fill in both.
  Script({{0, "A|ST|6071|Y|0|"}});
  auto confirm = Bodies<CThostFtdcSettlementInfoConfirmField>(Run(a_, TID_ReqSettlementInfoConfirm),
                                                              TID_ReqSettlementInfoConfirm);
  ASSERT_EQ(confirm.size(), 1u);
  EXPECT_STREQ(confirm[0].ConfirmDate, "20261217");
  EXPECT_STREQ(confirm[0].ConfirmTime, "100000");
}

}  // namespace
