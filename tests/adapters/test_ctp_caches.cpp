// The reporter's caches on a fake trader API: the position answer aggregated into a
// snapshot with the average open price, positions that disappear, the quote subscription
// of a position seen first, the order book, the order and trade returns with their
// follow-up queries and the trade sound.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "common/gbk.h"
#include "common/sound_player.h"
#include "tests/adapters/ctp_order_support.h"
#include "tests/adapters/ctp_test_support.h"
#include "tests/adapters/sound_test_support.h"

using namespace adapter_test;

namespace {

// The tests call the reporter's callbacks directly, as the trader API would, and read the effects
// in three places: the packs collected by ResponseLog, the requests waiting in the market data and
// query queues, and the reporter's own copies of its caches. Position records are held back until
// the last flag and then posted as one snapshot, while order and trade records are posted one by
// one. Log and queues keep growing during a test, so a test either clears a queue first or counts
// from a remembered size. Every reporter is logged in before its first callback.
constexpr char kLong = ctp::kPosiDirectionLong;
constexpr char kShort = ctp::kPosiDirectionShort;
constexpr char kToday = ctp::kPositionDateToday;
constexpr char kYesterday = ctp::kPositionDateHistory;

// Decodes the posted position packs in posting order, skipping the first `from`. A test that sends
// several answers passes the number already seen, so it looks at the newest answer alone. A `from`
// at or beyond the end gives an empty vector.
std::vector<CThostFtdcInvestorPositionField> posted_positions(size_t from = 0) {
  std::vector<CThostFtdcInvestorPositionField> out;
  auto packs = ResponseLog::instance().OfType(TID_ReqQryInvestorPosition);
  for (size_t i = from; i < packs.size(); ++i) {
    CThostFtdcInvestorPositionField p{};
    get_body(packs[i], &p);
    out.push_back(p);
  }
  return out;
}

// Works on a snapshot, so the requests stay in the queue and a later call counts them again. A
// second call that still returns one entry therefore proves that nothing was added in between.
std::vector<st_cpack> queued(PackQueue& queue, uint32_t rt) {
  std::vector<st_cpack> out;
  for (const st_cpack& p : queue.Snapshot())
    if (+p.rt == rt) out.push_back(p);
  return out;
}

// ---- positions ----

TEST_F(CtpReporterTest, RecordsOfOneKeyAddUpAndCarryTheAveragePrice) {
  cache_instrument("cu1105", "SHFE", 5);
  auto reporter = LoggedIn();
  CThostFtdcInvestorPositionField first = make_position({"cu1105", kLong, kToday, 2, 2, 20000});
  // The two margins differ so that the check further down can tell which record the unsummed
  // fields came from: 111 is the first record's, 999 the second's, and a sum would be 1110.
  first.UseMargin = 111;
  CThostFtdcInvestorPositionField second = make_position({"cu1105", kLong, kToday, 3, 3, 30000});
  second.UseMargin = 999;
  reporter->OnRspQryInvestorPosition(&first, nullptr, 9, false);
  EXPECT_TRUE(posted_positions().empty()) << "records before the last are never posted alone";
  reporter->OnRspQryInvestorPosition(&second, nullptr, 9, true);

  auto packs = ResponseLog::instance().OfType(TID_ReqQryInvestorPosition);
  ASSERT_EQ(packs.size(), 1u);
  EXPECT_EQ(packs[0].more, 0);
  // The unary plus makes a plain value of the field. The gtest macros take their arguments by
  // reference, and this way they bind to the temporary and not to the field inside the pack.
  EXPECT_EQ(+packs[0].rid, 9u);
  auto posted = posted_positions();
  EXPECT_EQ(posted[0].Position, 5);
  EXPECT_DOUBLE_EQ(posted[0].PositionCost, 50000);
  EXPECT_DOUBLE_EQ(posted[0].CashIn, 2000);  // 50000 / (5 lots x 5)
  EXPECT_DOUBLE_EQ(posted[0].UseMargin, 111) << "other fields are the first record's";
  auto snapshot = reporter->PositionSnapshot();
  // The key is investor, instrument, position date, direction and hedge flag joined by dashes:
  // here today is 1, long is 2 and speculation is 1. The count comes first because operator[] on
  // the next line would insert an empty entry for a missing key.
  ASSERT_EQ(snapshot.count("8001-cu1105-1-2-1"), 1u);
  EXPECT_EQ(snapshot["8001-cu1105-1-2-1"].Position, 5);
}

// Without a cached instrument there is no multiplier to divide by, so the average is cost over
// lots alone: 1000 / 4 = 250. The first test, with a multiplier of 5, divides by lots times
// multiplier.
TEST_F(CtpReporterTest, UncachedInstrumentAveragesOverLots) {
  auto reporter = LoggedIn();
  answer_positions(*reporter, {{"zz9999", kShort, kToday, 4, 4, 1000}});
  auto posted = posted_positions();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_DOUBLE_EQ(posted[0].CashIn, 250);
}

TEST_F(CtpReporterTest, SnapshotIsPostedInKeyOrderWithTheLastMarked) {
  // The records arrive in an order that differs from the key order, so a snapshot posted as
  // received would fail the comparison of keys.
  auto reporter = LoggedIn();
  // The position date 0 of some back ends counts as today.
  answer_positions(*reporter, {{"rb2505", kShort, kToday, 1, 1},
                               {"cu1105", kLong, kYesterday, 2, 0},
                               {"cu1105", kLong, 0, 3, 3}});
  auto packs = ResponseLog::instance().OfType(TID_ReqQryInvestorPosition);
  ASSERT_EQ(packs.size(), 3u);
  std::vector<std::string> keys;
  // The key is computed from the posted body, so this also proves that the record sent with date 0
  // ends up under date 1, next to and not merged with the date 2 record of the same instrument and
  // direction.
  for (const auto& p : posted_positions()) keys.push_back(CCTPReporter::PositionKey(p));
  EXPECT_EQ(keys, (std::vector<std::string>{"8001-cu1105-1-2-1", "8001-cu1105-2-2-1",
                                            "8001-rb2505-1-3-1"}));
  // The `more` flag belongs to the sorted snapshot, not to the records as they came in: the rb2505
  // record was received first but is posted last, and so carries the 0 that ends the answer.
  EXPECT_EQ(packs[0].more, 1);
  EXPECT_EQ(packs[1].more, 1);
  EXPECT_EQ(packs[2].more, 0);
}

TEST_F(CtpReporterTest, DisappearedPositionIsPostedOnceMoreWithZeroQuantities) {
  cache_instrument("cu1105", "SHFE", 5);
  auto reporter = LoggedIn();
  answer_positions(
      *reporter, {{"cu1105", kLong, kToday, 2, 2, 20000}, {"rb2505", kShort, kToday, 4, 4, 8000}});
  // Remembers how many packs the first answer produced, 2, so that the next read starts behind
  // them.
  size_t first = posted_positions().size();
  ASSERT_EQ(first, 2u);

  // The second answer leaves out rb2505. A receiver that updates its positions record by record
  // would otherwise keep showing the old 4 lots, which is why the reporter has to post something
  // for the missing key.
  answer_positions(*reporter, {{"cu1105", kLong, kToday, 1, 1, 10000}});
  auto second = posted_positions(first);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_STREQ(second[0].InstrumentID, "cu1105");
  EXPECT_EQ(second[0].Position, 1);
  // 10000 / (1 lot x 5) = 2000: the average is worked out from this answer alone, with nothing
  // left over from the 2 lots of the first.
  EXPECT_DOUBLE_EQ(second[0].CashIn, 2000);
  // The position that went away: named as before, every quantity zero.
  const CThostFtdcInvestorPositionField& gone = second[1];
  EXPECT_STREQ(gone.InstrumentID, "rb2505");
  EXPECT_STREQ(gone.BrokerID, "9999");
  EXPECT_STREQ(gone.InvestorID, "8001");
  // The fields that make up the key must survive the zeroing, or the receiver could not tell which
  // of its positions to clear.
  EXPECT_EQ(gone.PosiDirection, kShort);
  EXPECT_EQ(gone.HedgeFlag, ctp::kHedgeSpeculation);
  EXPECT_EQ(gone.PositionDate, kToday);
  EXPECT_EQ(gone.Position, 0);
  EXPECT_EQ(gone.TodayPosition, 0);
  EXPECT_EQ(gone.YdPosition, 0);
  EXPECT_EQ(gone.PositionCost, 0);
  EXPECT_EQ(gone.CashIn, 0);

  // Once reported gone, it does not come back with every later answer.
  answer_positions(*reporter, {{"cu1105", kLong, kToday, 1, 1, 10000}});
  // Skips the 2 + 2 packs of the first two answers. One new pack means that the zeroed record was
  // a single notice and was not kept in the snapshot to be compared again.
  auto third = posted_positions(first + second.size());
  ASSERT_EQ(third.size(), 1u);
  EXPECT_STREQ(third[0].InstrumentID, "cu1105");
  EXPECT_EQ(reporter->PositionSnapshot().size(), 1u);
}

TEST_F(CtpReporterTest, EmptyAnswerPostsOnlyWhatWentAway) {
  auto reporter = LoggedIn();
  // Nothing was known before this answer, so there is nothing to report as gone either. The same
  // empty answer after a real position, below, does produce a pack.
  answer_positions(*reporter, {});
  EXPECT_TRUE(posted_positions().empty()) << "an empty snapshot posts nothing";
  answer_positions(*reporter, {{"cu1105", kLong, kToday, 2, 2}});
  answer_positions(*reporter, {});
  auto posted = posted_positions();
  // One pack from the answer with the position and one zeroed pack from the empty answer. That
  // zeroed pack is also the last of its answer, so it has to carry `more` 0 for the receiver to
  // see the end.
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[1].Position, 0);
  EXPECT_EQ(ResponseLog::instance().OfType(TID_ReqQryInvestorPosition).back().more, 0);
}

TEST_F(CtpReporterTest, AnswerEndingInAnErrorStillPostsTheSnapshot) {
  auto reporter = LoggedIn();
  CThostFtdcInvestorPositionField cu = make_position({"cu1105", kLong, kToday, 2, 2});
  // This record is not the last, so it is only collected. The closing callback below has no record
  // of its own, just the error, and must still release what was gathered here.
  reporter->OnRspQryInvestorPosition(&cu, nullptr, 9, false);
  CThostFtdcRspInfoField error{};
  error.ErrorID = 90;
  put_gbk(error.ErrorMsg, "CTP:查询未就绪");
  reporter->OnRspQryInvestorPosition(nullptr, &error, 9, true);
  auto packs = ResponseLog::instance().OfType(TID_ReqQryInvestorPosition);
  ASSERT_EQ(packs.size(), 1u);
  // The error and the data travel in the same pack: the error number is set although the body
  // holds a valid record with its 2 lots.
  EXPECT_EQ(+packs[0].error_id, 90);
  EXPECT_EQ(+packs[0].rec_count, 1u);
  CThostFtdcInvestorPositionField body{};
  get_body(packs[0], &body);
  EXPECT_EQ(body.Position, 2);
}

TEST_F(CtpReporterTest, PositionSeenFirstSubscribesItsQuotesOnce) {
  auto reporter = LoggedIn();
  // Drops whatever is already waiting in the shared queue, so that the counts below belong to this
  // test's answers.
  skeleton::md_queue().Clear();
  answer_positions(*reporter, {{"cu1105", kLong, kToday, 2, 2}});
  auto subscriptions = queued(skeleton::md_queue(), TID_SubscribeMarketData);
  ASSERT_EQ(subscriptions.size(), 1u);
  EXPECT_STREQ(subscriptions[0].account, "8001");
  EXPECT_EQ(+subscriptions[0].body.lserial0, 1);
  EXPECT_STREQ(subscriptions[0].body.vsvarstr0, "cu1105");

  answer_positions(*reporter, {{"cu1105", kLong, kToday, 3, 3}});
  // The first subscription is still in the queue, so a count of 1 means that the second answer for
  // the same instrument, now with 3 lots, added none.
  EXPECT_EQ(queued(skeleton::md_queue(), TID_SubscribeMarketData).size(), 1u);

  // A new login starts over: the position is seen for the first time again (the
  // snapshot itself stays until the new answer replaces it).
  CThostFtdcRspUserLoginField answer = GoodAnswer("8001", "20");
  reporter->OnRspUserLogin(&answer, nullptr, 5, true);
  EXPECT_EQ(reporter->PositionSnapshot().size(), 1u);
  answer_positions(*reporter, {{"cu1105", kLong, kToday, 3, 3}});
  // One subscription from before the new login and one from after it. The snapshot still held the
  // position when the answer came, so the decision to subscribe cannot rest on the snapshot alone.
  EXPECT_EQ(queued(skeleton::md_queue(), TID_SubscribeMarketData).size(), 2u);
}

// Fields filled to their last byte (no terminator) and missing records: nothing is read
// past a field, and nothing happens without a record.
TEST_F(CtpReporterTest, PositionTextsAreReadWithinTheirWidths) {
  auto reporter = LoggedIn();
  // Both variants of a callback without a record: in the middle of an answer, where there is
  // nothing to collect, and at its end, where the snapshot to post is empty.
  reporter->OnRspQryInvestorPosition(nullptr, nullptr, 9, false);
  reporter->OnRspQryInvestorPosition(nullptr, nullptr, 9, true);
  EXPECT_TRUE(posted_positions().empty());

  CThostFtdcInvestorPositionField full{};
  std::memset(full.InstrumentID, 'i', sizeof full.InstrumentID);
  std::memset(full.BrokerID, 'b', sizeof full.BrokerID);
  std::memset(full.InvestorID, 'v', sizeof full.InvestorID);
  full.PosiDirection = kLong;
  full.HedgeFlag = '1';
  full.PositionDate = kToday;
  full.Position = 1;
  full.PositionCost = 10;
  // The instrument field is 31 bytes wide and the investor field 13, all filled with letters. A
  // reader that looked for a terminator would run into the next field, and the key would come out
  // longer than these counts.
  const std::string key = std::string(13, 'v') + "-" + std::string(31, 'i') + "-1-2-1";
  EXPECT_EQ(CCTPReporter::PositionKey(full), key);
  skeleton::md_queue().Clear();
  reporter->OnRspQryInvestorPosition(&full, nullptr, 9, true);
  ASSERT_EQ(posted_positions().size(), 1u);
  EXPECT_EQ(reporter->PositionSnapshot().count(key), 1u);
  auto subscriptions = queued(skeleton::md_queue(), TID_SubscribeMarketData);
  ASSERT_EQ(subscriptions.size(), 1u);
  // The text in the queued request must be terminated even though its source was not, since it is
  // turned into a string here without a length.
  EXPECT_EQ(std::string(subscriptions[0].body.vsvarstr0), std::string(31, 'i'));
}

// ---- orders ----

TEST_F(CtpReporterTest, OrderQueryAnswerFillsTheBook) {
  auto reporter = LoggedIn();
  // The leading 7 is the order's number and the key of the book. Both records use it, so the
  // second replaces the first and the book ends with a single entry.
  CThostFtdcOrderField first = make_order({7, "cu1105", '0', '0', 2});
  CThostFtdcOrderField newer =
      make_order({7, "cu1105", '0', '0', 2, 2, ctp::kOrderStatusAllTraded});
  reporter->OnRspQryOrder(&first, nullptr, 11, false);
  reporter->OnRspQryOrder(&newer, nullptr, 11, true);
  reporter->OnRspQryOrder(nullptr, nullptr, 12, true);  // an empty answer is still posted
  auto book = reporter->OrderBook();
  ASSERT_EQ(book.size(), 1u);
  EXPECT_EQ(book[7].OrderStatus, ctp::kOrderStatusAllTraded);
  auto packs = ResponseLog::instance().OfType(TID_ReqQryOrder);
  ASSERT_EQ(packs.size(), 3u);
  // Unlike positions, each order record is posted as it comes, with `more` taken from the last
  // flag: 1 for the first record, although a newer state of the same order follows.
  EXPECT_EQ(packs[0].more, 1);
  EXPECT_EQ(+packs[2].rec_count, 0u);
  EXPECT_EQ(+packs[2].rid, 12u);
}

TEST_F(CtpReporterTest, FinishedOrderIsNotBroughtBackByALateWorkingReturn) {
  auto reporter = LoggedIn();
  CThostFtdcOrderField done = make_order({5, "cu1105", '0', '0', 2, 2, ctp::kOrderStatusAllTraded});
  CThostFtdcOrderField late =
      make_order({5, "cu1105", '0', '0', 2, 0, ctp::kOrderStatusNoTradeQueueing});
  // The order of these two calls is the point of the test: the finished state has to be in the
  // book before the working one arrives.
  reporter->OnRtnOrder(&done);
  reporter->OnRtnOrder(&late);
  auto packs = ResponseLog::instance().OfType(TID_OnRtnOrder);
  ASSERT_EQ(packs.size(), 2u);
  CThostFtdcOrderField posted{};
  get_body(packs[1], &posted);
  // The late return is not dropped but posted with the finished state from the book. The traded
  // volume shows this as well: the late record had 0, the posted one has 2.
  EXPECT_EQ(posted.OrderStatus, ctp::kOrderStatusAllTraded);
  EXPECT_EQ(posted.VolumeTraded, 2);
  EXPECT_EQ(reporter->OrderBook()[5].OrderStatus, ctp::kOrderStatusAllTraded);

  // A cancelled one may follow a working one.
  CThostFtdcOrderField working = make_order({6, "cu1105", '0', '0', 2});
  CThostFtdcOrderField cancelled =
      make_order({6, "cu1105", '0', '0', 2, 0, ctp::kOrderStatusCanceled});
  // The opposite order of events: a working state in the book does not block what follows, so the
  // guard protects finished orders and does not freeze the first state seen.
  reporter->OnRtnOrder(&working);
  reporter->OnRtnOrder(&cancelled);
  EXPECT_EQ(reporter->OrderBook()[6].OrderStatus, ctp::kOrderStatusCanceled);
}

TEST_F(CtpReporterTest, ReturnsCarryTheLoginsTradingDayAndAskForFundsAndPositions) {
  auto reporter = LoggedIn();  // trading day 20250102
  skeleton::query_queue().Clear();
  CThostFtdcOrderField order = make_order({5, "cu1105", '0', '0', 2});
  // The day differs from the login's on purpose. With equal days the check could not tell a
  // replaced trading day from one passed through.
  copy_field(order.TradingDay, "20250101");
  reporter->OnRtnOrder(&order);
  reporter->OnRtnOrder(&order);
  CThostFtdcTradeField trade{};
  copy_field(trade.InstrumentID, "cu1105");
  copy_field(trade.TradingDay, "20250101");
  trade.BrokerOrderSeq = 5;
  reporter->OnRtnTrade(&trade);

  CThostFtdcOrderField posted_order{};
  get_body(ResponseLog::instance().OfType(TID_OnRtnOrder)[0], &posted_order);
  EXPECT_STREQ(posted_order.TradingDay, "20250102");
  CThostFtdcTradeField posted_trade{};
  get_body(ResponseLog::instance().OfType(TID_OnRtnTrade)[0], &posted_trade);
  EXPECT_STREQ(posted_trade.TradingDay, "20250102");

  // Funds follow the order returns, positions the trade return (the second order
  // return finds its funds query still waiting: one is enough).
  std::vector<uint32_t> types;
  for (const st_cpack& p : skeleton::query_queue().Snapshot()) {
    types.push_back(+p.rt);
    EXPECT_STREQ(p.account, "8001");
    EXPECT_NE(+p.rid, 0u);
  }
  // Three returns leave two queries, in the order in which they were first asked for: funds from
  // the first order return, positions from the trade return.
  EXPECT_EQ(types, (std::vector<uint32_t>{TID_ReqQryTradingAccount, TID_ReqQryInvestorPosition}));
  auto queries = skeleton::query_queue().Snapshot();
  CThostFtdcQryTradingAccountField funds{};
  get_body(queries[0], &funds);
  EXPECT_STREQ(funds.BrokerID, "9999");
  EXPECT_STREQ(funds.InvestorID, "8001");
  CThostFtdcQryInvestorPositionField positions{};
  get_body(queries[1], &positions);
  EXPECT_STREQ(positions.InvestorID, "8001");
  EXPECT_STREQ(positions.InstrumentID, "");
}

// A burst of returns asks for funds and positions once per account: a follow-up query is
// queued only while none of its type waits. The terminal's own queries are never merged.
TEST_F(CtpReporterTest, FollowUpQueriesOfABurstAreMerged) {
  auto first = LoggedIn("8001");
  auto second = LoggedIn("8002");
  skeleton::query_queue().Clear();
  // The account is wrapped in a std::string because comparing a character array with a pointer
  // would compare addresses. Each match adds 1, since a true condition counts as 1 in the sum.
  auto count = [](const char* account, uint32_t rt) {
    size_t n = 0;
    for (const st_cpack& p : skeleton::query_queue().Snapshot())
      n += +p.rt == rt && std::string(p.account) == account;
    return n;
  };
  // Sends the query through the public request function, as a terminal does, so it takes a
  // different way into the queue than the reporter's follow-up queries.
  auto terminal_query = [](const char* account) {
    st_cpack own = make_request(TID_ReqQryInvestorPosition, account, 0);
    EXPECT_EQ(skeleton::Fut_Request(&own), 0);
  };

  // Queued before the first return on purpose: the terminal's waiting query must not count as the
  // follow-up. That is how the total reaches 3: this one, the one sent at return 10, and one
  // follow-up for all 20 trades.
  terminal_query("8001");
  for (int i = 1; i <= 20; ++i) {
    CThostFtdcOrderField order = make_order({i, "cu1105", '0', '0', 1});
    first->OnRtnOrder(&order);
    // The text made by to_string lives until the end of this full statement, long enough for
    // make_trade to read it. The pointer must not be kept in a variable of its own and used later.
    CThostFtdcTradeField trade = make_trade({std::to_string(i).c_str(), "cu1105", '0', '0', 1});
    first->OnRtnTrade(&trade);
    if (i == 10) terminal_query("8001");
  }
  CThostFtdcOrderField other = make_order({1, "rb2505", '0', '0', 1});
  second->OnRtnOrder(&other);
  EXPECT_EQ(count("8001", TID_ReqQryTradingAccount), 1u);
  EXPECT_EQ(count("8001", TID_ReqQryInvestorPosition), 3u) << "one follow-up, the terminal's two";
  EXPECT_EQ(count("8002", TID_ReqQryTradingAccount), 1u) << "each account asks for itself";
  EXPECT_EQ(ResponseLog::instance().OfType(TID_OnRtnOrder).size(), 21u) << "every return posted";

  // Once the waiting query is taken, the next return asks again.
  st_cpack taken;
  // The funds query of 8001 was queued before the one of 8002, so it is the first match. Taking it
  // brings the count for 8001 down to 0, and the 1 expected below can then come only from the next
  // return.
  ASSERT_TRUE(skeleton::query_queue().PopFirst(
      [](const st_cpack& p) { return +p.rt == TID_ReqQryTradingAccount; }, &taken));
  CThostFtdcOrderField later = make_order({21, "cu1105", '0', '0', 1});
  first->OnRtnOrder(&later);
  EXPECT_EQ(count("8001", TID_ReqQryTradingAccount), 1u);
}

TEST_F(CtpReporterTest, ReturnsWithoutAnInstrumentAreIgnored) {
  auto reporter = LoggedIn();
  skeleton::query_queue().Clear();
  reporter->OnRtnOrder(nullptr);
  reporter->OnRtnTrade(nullptr);
  // Has an order number but no instrument. Without the instrument check it would enter the book
  // under 5, which the last expectation rules out.
  CThostFtdcOrderField order = make_order({5, "", '0', '0', 2});
  reporter->OnRtnOrder(&order);
  CThostFtdcTradeField trade{};
  reporter->OnRtnTrade(&trade);
  EXPECT_TRUE(ResponseLog::instance().OfType(TID_OnRtnOrder).empty());
  EXPECT_TRUE(ResponseLog::instance().OfType(TID_OnRtnTrade).empty());
  EXPECT_EQ(skeleton::query_queue().Size(), 0u);
  EXPECT_TRUE(reporter->OrderBook().empty());
}

// The ids of one trade and the number expected from them. OrderSysID is tried first, then
// OrderRef, and 0 remains when neither holds a number.
struct TradeSeqCase {
  const char* order_sys_id;
  const char* order_ref;
  int expected;
};

TEST_F(CtpReporterTest, TradeWithoutBrokerOrderSeqTakesItFromItsIds) {
  auto reporter = LoggedIn();
  // In the first row both ids are set, and 1234 wins over 17. Its leading blanks are padding that
  // the conversion has to skip.
  const TradeSeqCase cases[] = {{"      1234", "17", 1234}, {"", "17", 17}, {"", "", 0}};
  for (const TradeSeqCase& c : cases) {
    // Starting from zero leaves BrokerOrderSeq at 0, which is what makes the reporter turn to the
    // ids.
    CThostFtdcTradeField trade{};
    copy_field(trade.InstrumentID, "cu1105");
    copy_field(trade.OrderSysID, c.order_sys_id);
    copy_field(trade.OrderRef, c.order_ref);
    reporter->OnRtnTrade(&trade);
  }
  auto packs = ResponseLog::instance().OfType(TID_OnRtnTrade);
  ASSERT_EQ(packs.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    CThostFtdcTradeField posted{};
    get_body(packs[i], &posted);
    EXPECT_EQ(posted.BrokerOrderSeq, cases[i].expected) << cases[i].order_sys_id;
  }
  // The trade answer takes it from OrderSysID only.
  CThostFtdcTradeField queried{};
  copy_field(queried.OrderSysID, "     77");
  // A usable OrderRef that differs from the OrderSysID: a result of 5 would show that the wrong id
  // was read.
  copy_field(queried.OrderRef, "5");
  reporter->OnRspQryTrade(&queried, nullptr, 3, true);
  CThostFtdcTradeField answered{};
  get_body(ResponseLog::instance().OfType(TID_ReqQryTrade)[0], &answered);
  EXPECT_EQ(answered.BrokerOrderSeq, 77);
}

// ---- the trade sound ----

using adapter_test::make_counting_output;
using adapter_test::sounds_opened;
using adapter_test::tiny_wav;

TEST_F(CtpReporterTest, TradeReturnPlaysTheTradeSoundOfTheWorkingFolder) {
  // The counting output replaces the real sound device, so the test needs no audio hardware and
  // can see whether a sound was opened.
  set_sound_output_factory(&make_counting_output);
  auto reporter = LoggedIn();
  CThostFtdcTradeField trade{};
  copy_field(trade.InstrumentID, "cu1105");
  trade.BrokerOrderSeq = 3;
  reporter->OnRtnTrade(&trade);  // no trade.wav: silently nothing
  play_sound(nullptr);
  EXPECT_EQ(sounds_opened().load(), 0);

  // Written after the reporter was created and after one return had found no file. The sound below
  // shows that the file is looked for at each trade return and that an earlier miss is not
  // remembered.
  folder_.write_file("trade.wav", tiny_wav());
  reporter->OnRtnTrade(&trade);
  // Polls because the sound need not have been opened by the time OnRtnTrade returns.
  EXPECT_TRUE(wait_until([] { return sounds_opened().load() == 1; }));
  play_sound(nullptr);
  // The factory was set through a free function and not on the reporter, so it would stay in place
  // for the tests that follow if it were not taken back here.
  set_sound_output_factory(nullptr);
}

}  // namespace
