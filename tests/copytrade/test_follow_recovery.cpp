// Following that survives what goes wrong around it: cancels without an answer, stops and
// starts of following, restarts (the journal), trades before their order, closing events
// under the side filter, and chains that end unhedged.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "copytrade/follow_journal.h"
#include "copytrade/order_keys.h"
#include "tests/copytrade/hedge_fixture.h"

using namespace copytrade_test;

namespace {

// Gives the bare file name; the tests put "dat/" in front. The trading day is part of the name, so
// another day leads to another journal.
std::string JournalName(const std::string& day = kDay) {
  return JournalFileName({kOrderAccount, kSampleAccount, day});
}

// ---------------------------------------------------------------------------------------
// Side filter

struct SideCase {
  // Direction and offset are those of the sample order, in CTP codes: direction '0' buys and '1'
  // sells; offset '0' opens, '1' closes and '3' closes today's position.
  int side_filter;
  int reverse;
  char direction;
  char offset;
  bool followed;
};

TEST_F(HedgeEngine, SideFilterFollowsTheSideOfTheLinkWhateverTheReverse) {
  // "只跟多" (1): buys that open, sells that close; "只跟空" (2): the mirror image.
  const SideCase cases[] = {
      {1, 0, '0', '0', true},  {1, 0, '1', '0', false}, {1, 0, '1', '1', true},
      {1, 0, '0', '1', false}, {1, 1, '0', '0', true},  {1, 1, '1', '0', false},
      {1, 1, '1', '1', true},  {1, 1, '0', '1', false}, {2, 0, '1', '0', true},
      {2, 0, '0', '0', false}, {2, 0, '0', '1', true},  {2, 0, '1', '1', false},
      {2, 1, '1', '0', true},  {2, 1, '0', '0', false}, {2, 1, '0', '1', true},
      {2, 1, '1', '1', false}, {1, 0, '1', '3', true},  {2, 1, '1', '3', false},
  };
  int seq = 100;
  for (const SideCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "side " << c.side_filter << " reverse " << c.reverse
                                      << " direction " << c.direction << " offset " << c.offset);
    SetParamRow row = Row();
    // Drops the link of the previous case, so that one filter and one reverse setting apply at a
    // time.
    row.first = true;
    row.side_filter = c.side_filter;
    row.reverse = c.reverse;
    Follow(row);
    const size_t before = Orders().size();
    SampleOrder sample;
    // A new order number for each case, because a sample order that has been followed once is not
    // hedged a second time.
    sample.seq = ++seq;
    sample.direction = c.direction;
    sample.offset = c.offset;
    Dispatch(sample.Record());
    ASSERT_EQ(Orders().size(), before + (c.followed ? 1 : 0));
    if (c.followed) {
      // The filter looks at the sample's own side, and the reverse flips the hedge afterwards.
      // With filter 1 and reverse 1, a sample buy that opens passes the filter and is hedged by a
      // sell.
      const char expected = c.reverse ? (c.direction == '0' ? '1' : '0') : c.direction;
      EXPECT_EQ(Orders().back().Direction, expected);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Mode 1 with the trade before its order

struct TradeFirstCase {
  const char* name;
  std::vector<int> trades;  // sample trades, in order
  int order_after;          // the order's return arrives after this many trades (-1: never)
  double ratio;
  std::vector<int> hedges;  // volumes of the hedges sent
};

// Without the order's return, the hedges grow with the trades: 2 lots, then the 3 still missing.
// If the order of 5 is known first, a single hedge covers it whole. At ratio 0.5 the lots are
// counted over all trades, so five trades of 1 lot (2.5 lots) give two hedges of 1, and the rest
// of half a lot is not sent.
TEST_F(HedgeEngine, ModeOneHedgesTradesOfAnUnknownOrderAndOnlyWhatIsMissingOnceKnown) {
  const TradeFirstCase cases[] = {
      {"TwoThenThreeOrderBetween", {2, 3}, 1, 1.0, {2, 3}},
      {"TwoThenThreeOrderAfter", {2, 3}, 2, 1.0, {2, 3}},
      {"TwoThenThreeOrderNever", {2, 3}, -1, 1.0, {2, 3}},
      {"OneTradeOfFive", {5}, 1, 1.0, {5}},
      {"HalfRatioPerTrade", {1, 1, 1, 1, 1}, -1, 0.5, {1, 1}},
      {"OrderKnownBeforeTheFirstTrade", {2, 3}, 0, 1.0, {5}},
  };
  int seq = 200;
  for (const TradeFirstCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetParamRow row = Row();
    row.first = true;
    row.open_mode = 1;
    row.ratio = c.ratio;
    Follow(row);
    const size_t before = Orders().size();
    SampleOrder order;
    order.seq = ++seq;
    // The order is as large as its trades together, so it is fully traded after the last one.
    order.volume = std::accumulate(c.trades.begin(), c.trades.end(), 0);
    int traded = 0;
    // Runs one step past the last trade, so that order_after equal to the number of trades still
    // gets its turn; the break below keeps the index inside the vector.
    for (size_t i = 0; i <= c.trades.size(); ++i) {
      if (static_cast<int>(i) == c.order_after) {
        // The status has to fit what has traded so far: '0' all traded, '1' partly traded, '3'
        // still queueing with no trade.
        order.status = traded == order.volume ? '0' : (traded ? '1' : '3');
        Dispatch(order.Record());
      }
      if (i == c.trades.size()) break;
      SampleTrade trade;
      trade.seq = order.seq;
      // The id tells the trades of one order apart. It stays the same for the repeated dispatch,
      // which is how the replay can be recognised.
      trade.trade_id = std::string("T").append(std::to_string(i));
      trade.volume = c.trades[i];
      traded += trade.volume;
      Dispatch(trade.Record());
      Dispatch(trade.Record());  // a replayed trade counts once
    }
    std::vector<int> got;
    std::vector<CThostFtdcInputOrderField> orders = Orders();
    // The sent orders pile up over the cases, so those from before this case are skipped.
    for (size_t i = before; i < orders.size(); ++i) got.push_back(orders[i].VolumeTotalOriginal);
    EXPECT_EQ(got, c.hedges);
  }
}

// ---------------------------------------------------------------------------------------
// Cancels without an answer

class CancelBound : public HedgeEngine {
 protected:
  // A working hedge whose re-order interval (3 s) has passed: its first cancel is out.
  int WorkingHedgeCancelled() {
    SetParamRow row = Row();
    row.open_interval = 3;
    row.open_reorder_limit = 3;
    Follow(row);
    Dispatch(SampleOrder{}.Record());
    const int rid = LastOrder().RequestID;
    // The arguments after the request id are the status, the lots traded and the broker's order
    // number. The return is needed first: a hedge that was never heard of is queried by the timer,
    // not cancelled.
    Return(rid, '3', 0, 61);
    Advance(3000);
    // Moving the clock sends nothing by itself; the overdue interval is noticed when the timer
    // record is dispatched.
    Timer();
    EXPECT_EQ(Cancels().size(), 1u);
    return rid;
  }
};

TEST_F(CancelBound, CancelWithoutAnswerIsSentAgainAfterTheIntervalAndNeverGivenUp) {
  const int rid = WorkingHedgeCancelled();
  // The bound runs from the cancel and equals the 3 s interval: at 2999 ms nothing is sent, and at
  // 3000 ms the second cancel goes out.
  Advance(2999);
  Timer();
  EXPECT_EQ(Cancels().size(), 1u) << "still within the bound";
  Advance(1);
  Timer();
  EXPECT_EQ(Cancels().size(), 2u);

  // An order return (the order still works) is an answer: the bound starts again.
  Advance(2000);
  Return(rid, '1', 1, 61);
  // By now 4000 ms have passed since the second cancel but just 2000 ms since the return. Without
  // the new start of the bound a third cancel would be out already; it is due 1000 ms later.
  Advance(2000);
  Timer();
  EXPECT_EQ(Cancels().size(), 2u);
  Advance(1000);
  Timer();
  EXPECT_EQ(Cancels().size(), 3u);

  // No answer is no refusal: the cancel goes on, one bound apart, and is never given up.
  for (size_t n = 4; n <= 8; ++n) {
    Advance(3000);
    Timer();
    EXPECT_EQ(Cancels().size(), n);
  }
  // Silence must not be booked as a refusal, or a slow answer would use up the refusals the hedge
  // is allowed.
  EXPECT_EQ(Hedge(rid)->cancel_refusals, 0);
  EXPECT_TRUE(ReportLog::With("撤单失败").empty());
}

// Refusals that say the cancel never reached the broker: the adapter's "not connected"
// (-1) and the back ends' own "not logged in" codes (XT's 2001, the CTP-style broker's 1).
class CancelLocalRefusal : public CancelBound, public ::testing::WithParamInterface<int> {};

// A refusal of this kind says nothing about the order, so it neither counts nor ends the attempts.
// The next cancel follows after 1000 ms, sooner than the 3000 ms allowed for silence.
TEST_P(CancelLocalRefusal, DoesNotCountAndIsSentAgainLater) {
  const int rid = WorkingHedgeCancelled();
  for (int i = 0; i < 5; ++i) {
    std::vector<st_cpack> sent = FakeGateway::SentOfType(TID_ReqOrderAction);
    // The answer is a copy of the latest cancel sent, so it carries the identifiers the engine
    // needs to match it; only the error code is changed.
    st_cpack answer = sent.back();
    answer.error_id = GetParam();
    Dispatch(answer);
    // Checks the timer before any time has passed. Sending at once would loop as fast as the timer
    // runs while the connection is down.
    Timer();
    EXPECT_EQ(Cancels().size(), sent.size()) << "not at once";
    Advance(1000);
    Timer();
    EXPECT_EQ(Cancels().size(), sent.size() + 1);
  }
  EXPECT_EQ(Hedge(rid)->cancel_refusals, 0);
  EXPECT_TRUE(ReportLog::With("撤单失败").empty());

  // Once the cancel gets through, the chain goes on.
  Return(rid, '5', 0, 61);
  Timer();
  EXPECT_EQ(Orders().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Codes, CancelLocalRefusal, ::testing::Values(-1, 2001, 1));

// ---------------------------------------------------------------------------------------
// Stop of all following and a new start

TEST_F(HedgeEngine, StopAllThenStartNeitherHedgesAgainNorLosesTheHedge) {
  // What has been hedged is kept apart from the instance, so it outlasts the stop that empties the
  // registry. The hedge's return is booked with no instance present, and after the new start
  // neither the second trade nor the order's return leads to another hedge.
  SetParamRow row = Row();
  row.open_mode = 1;
  Follow(row);
  SampleOrder sample;
  sample.volume = 3;
  Dispatch(sample.Record());
  SampleTrade first;
  first.volume = 1;
  Dispatch(first.Record());
  ASSERT_EQ(Orders().size(), 1u);
  const int rid = LastOrder().RequestID;
  Return(rid, '3', 0, 61);

  Dispatch(ControlRecord(TID_GDStop, ""));
  ASSERT_EQ(Instance(kOrderAccount), nullptr);
  Return(rid, '1', 2, 61);  // the hedge trades while nothing follows

  Follow(row);
  SampleTrade second = first;
  // A new trade id makes this a real second trade; under the old id it would be ignored as a
  // replay and prove nothing.
  second.trade_id = "T2";
  Dispatch(second.Record());
  sample.status = '1';
  Dispatch(sample.Record());
  EXPECT_EQ(Orders().size(), 1u) << "no second hedge";
  ASSERT_NE(Hedge(rid), nullptr) << "the first hedge is still tracked";
  EXPECT_EQ(Hedge(rid)->order.VolumeTraded, 2);
}

TEST_F(HedgeEngine, AStopOfAllInTheMiddleOfAnOrderAnswerLosesNoneOfIt) {
  // An unheard hedge is asked for. The answer's first record, its order without its
  // request id, comes before a stop of all; the rest after the new start. The whole
  // answer settles the hedge: it takes its order and is not sent a second time.
  SetParamRow row = Row();
  row.open_interval = 3;
  Follow(row);
  Dispatch(SampleOrder{}.Record());
  const int rid = LastOrder().RequestID;
  // Error 0 accepts the order, but no order return follows. After the interval the engine
  // therefore asks for the account's orders and does not cancel.
  Answer(rid, 0);
  Advance(3000);
  Timer();
  const std::vector<st_cpack> queries = FakeGateway::SentOfType(TID_ReqQryOrder);
  ASSERT_EQ(queries.size(), 1u);
  CThostFtdcOrderField mine = HedgeReturn(rid, '3', 0, 70);
  // With the request id gone, the hedge has to be found by the order's other fields.
  mine.RequestID = 0;
  CThostFtdcOrderField other = HedgeReturn(rid, '0', 1, 71);
  other.RequestID = 0;
  // The volume differs from the hedge's, so this order cannot be taken for it.
  other.VolumeTotalOriginal = 1;  // another order of the account
  auto answer_record = [&](const CThostFtdcOrderField& order, bool more) {
    st_cpack record = Record(TID_ReqQryOrder);
    // The query's request id ties the record to the question asked, and more = 1 announces that
    // further records follow. The answer is complete with the record whose more is 0.
    record.rid = queries[0].rid;
    copy_field(record.account, kOrderAccount);
    record.more = more ? 1 : 0;
    put_body(record, order);
    return record;
  };
  Dispatch(answer_record(mine, true));
  Dispatch(ControlRecord(TID_GDStop, ""));
  Follow(row);
  Dispatch(answer_record(other, false));
  Timer();
  ASSERT_NE(Hedge(rid), nullptr);
  // Number 70 came in the record before the stop, so finding it here shows that the half-received
  // answer was kept.
  EXPECT_EQ(Hedge(rid)->order.BrokerOrderSeq, 70);
  EXPECT_EQ(Orders().size(), 1u) << "not sent a second time";
}

// ---------------------------------------------------------------------------------------
// Chains that end unhedged

TEST_F(HedgeEngine, EveryChainEndingUnhedgedIsReported) {
  enum Step { kFirstRefused, kFirstInsertError, kReorderRefused, kReorderInsertError };
  for (Step step : {kFirstRefused, kFirstInsertError, kReorderRefused, kReorderInsertError}) {
    SCOPED_TRACE(step);
    // The texts are collected across the steps, so they are cleared for the count of one report
    // below to hold.
    ReportLog::Texts().clear();
    SetParamRow row = Row();
    row.first = true;
    row.open_interval = 3;
    row.open_reorder_limit = 2;
    Follow(row);
    SampleOrder sample;
    sample.seq = 300 + step;
    sample.volume = 3;
    Dispatch(sample.Record());
    int rid = LastOrder().RequestID;
    if (step == kReorderRefused || step == kReorderInsertError) {
      // One of the 3 lots trades before the hedge is cancelled, so the re-order carries 2 lots
      // under a new request id. Both returns repeat the 1 because they give the total traded, not
      // the increase.
      Return(rid, '1', 1, 400 + step);
      Advance(3000);
      Timer();
      Return(rid, '5', 1, 400 + step);
      Timer();  // the re-order of the 2 lots left
      ASSERT_NE(LastOrder().RequestID, rid);
      rid = LastOrder().RequestID;
      // The chain is still alive after a cancel that is followed by a re-order, so it must not be
      // reported yet.
      EXPECT_TRUE(ReportLog::With("对冲未成").empty());
    }
    if (step == kFirstRefused || step == kReorderRefused) {
      Answer(rid, 31);  // refused by the broker: final
    } else {
      CThostFtdcInputOrderField input = LastOrder();
      copy_field(input.UserID, kOrderAccount);
      // The second way a broker refuses: the order itself comes back with an error code. It has to
      // end the chain just as the refused answer does, with one report.
      st_cpack error = Record(TID_OnErrRtnOrderInsert);
      error.error_id = 31;
      put_body(error, input);
      Dispatch(error);
    }
    std::vector<std::string> reports = ReportLog::With("对冲未成");
    ASSERT_EQ(reports.size(), 1u);
    // The report names the lots left open: all 3 if the first hedge failed, and 3 - 1 = 2 if the
    // re-order did.
    const int rest = step == kFirstRefused || step == kFirstInsertError ? 3 : 2;
    EXPECT_NE(reports[0].find("未对冲=" + std::to_string(rest)), std::string::npos) << reports[0];
    EXPECT_EQ(Hedge(rid), nullptr);
  }
}

// ---------------------------------------------------------------------------------------
// The journal

TEST(FollowJournalFormat, RecordsSurviveTheRoundTripAndDamageIsFound) {
  corvane::test::ProgramFolder folder;
  // The accounts hold a space and an underscore, neither of which may confuse the file name: both
  // must come back unchanged.
  const JournalId id{"80 01", "9_01", kDay};
  JournalEntry e;
  e.key = "20250102-9_01-m2405-      11";
  e.request_id = -5;
  e.instrument = "m2405";
  e.direction = '1';
  e.offset = '3';
  e.price = 3500.25;
  e.volume = 4;
  e.interval = 3;
  e.reorder_count = 2;
  e.reorder_limit = 3;
  e.price_tick = 0.2;
  e.sample_lots = 2;
  e.hedge_lots = 4;
  e.order_known = true;
  // A newline and a space inside a value must not end the record or the field early.
  e.trade_keys = "k1\nk 2";
  const std::string name = JournalFileName(id);
  EXPECT_EQ(name.find('/'), std::string::npos);
  JournalId parsed;
  ASSERT_TRUE(ParseJournalFileName(name, &parsed));
  EXPECT_EQ(parsed.order_account, id.order_account);
  EXPECT_EQ(parsed.sample_account, id.sample_account);
  // A name that holds a path separator is refused, so a parsed account cannot lead out of the
  // folder.
  EXPECT_FALSE(ParseJournalFileName("follow_../x_1_2.jnl", &parsed));

  const std::string good = EncodeHeader(id) + EncodeEntry(kDay, e);
  folder.write_file("j", good);
  JournalLoad load = ReadJournal(folder.file("j"), id);
  ASSERT_FALSE(load.damaged) << load.problem;
  ASSERT_EQ(load.entries.size(), 1u);
  const JournalEntry& r = load.entries[0];
  EXPECT_EQ(r.key, e.key);
  EXPECT_EQ(r.request_id, -5);
  EXPECT_EQ(r.offset, '3');
  EXPECT_DOUBLE_EQ(r.price, 3500.25);
  EXPECT_DOUBLE_EQ(r.price_tick, 0.2);
  EXPECT_EQ(r.trade_keys, e.trade_keys);
  EXPECT_TRUE(r.order_known);

  std::string flipped = good;
  // Changes a single bit near the end, which leaves the length as it was; the checksum has to find
  // it.
  flipped[flipped.size() - 3] ^= 1;
  const std::string damaged[] = {
      good.substr(0, good.size() - 1),                              // torn last write
      flipped,                                                      // checksum
      EncodeEntry(kDay, e),                                         // no header
      EncodeHeader({"8002", "9_01", kDay}) + EncodeEntry(kDay, e),  // another link's
      EncodeHeader(id) + EncodeEntry("20250103", e),                // another day's record
  };
  // The record of another link or day is well formed in itself but still counts as damage, because
  // the journal must belong to the id it is read for.
  for (const std::string& content : damaged) {
    folder.write_file("j", content);
    load = ReadJournal(folder.file("j"), id);
    EXPECT_TRUE(load.damaged) << content;
    EXPECT_FALSE(load.problem.empty());
  }
}

TEST(FollowJournalFormat, OrderNumberRecordsSurviveTheRoundTripBesideHedgeRecords) {
  corvane::test::ProgramFolder folder;
  const JournalId id{"8001", "9001", kDay};
  JournalEntry hedge;
  hedge.key = "20250102-9001-m2405-11";
  hedge.request_id = 7;
  hedge.instrument = "m2405";
  hedge.volume = 2;
  JournalEntry number;
  number.kind = JournalKind::kOrderNumber;
  // Shares the key and request id with the hedge record, so the broker's number can be joined to
  // the hedge it belongs to.
  number.key = hedge.key;
  number.request_id = 7;
  number.instrument = "m2405";
  number.direction = '1';
  number.broker_order_seq = 61;
  // The spaces are part of the id and must not be trimmed.
  number.order_sys_id = "  61 x";
  JournalEntry without_sys_id = number;
  // An empty system id is accepted, whereas a broker order number of 0, tested below, makes the
  // record invalid.
  without_sys_id.order_sys_id.clear();
  folder.write_file("j", EncodeHeader(id) + EncodeEntry(kDay, hedge) + EncodeEntry(kDay, number) +
                             EncodeEntry(kDay, without_sys_id));
  JournalLoad load = ReadJournal(folder.file("j"), id);
  ASSERT_FALSE(load.damaged) << load.problem;
  ASSERT_EQ(load.entries.size(), 3u);
  EXPECT_EQ(load.entries[0].kind, JournalKind::kHedge);
  const JournalEntry& r = load.entries[1];
  EXPECT_EQ(r.kind, JournalKind::kOrderNumber);
  EXPECT_EQ(r.key, hedge.key);
  EXPECT_EQ(r.request_id, 7);
  EXPECT_EQ(r.instrument, "m2405");
  EXPECT_EQ(r.direction, '1');
  EXPECT_EQ(r.volume, 0) << "no hedge of its own";
  EXPECT_EQ(r.broker_order_seq, 61);
  EXPECT_EQ(r.order_sys_id, "  61 x");
  EXPECT_EQ(load.entries[2].order_sys_id, "");

  JournalEntry no_number = number;
  no_number.broker_order_seq = 0;
  folder.write_file("j", EncodeHeader(id) + EncodeEntry(kDay, no_number));
  load = ReadJournal(folder.file("j"), id);
  EXPECT_TRUE(load.damaged) << "an order number record without a number";
}

class JournalRestart : public HedgeEngine {
 protected:
  // A second engine on the same program folder: a new process of the program.
  std::unique_ptr<Engine> Restart() {
    // Shares the gateway, the reports and the folder with engine_ but none of its memory. What the
    // new engine knows of earlier hedges can come from the journal alone, while Orders() goes on
    // counting for both engines.
    auto engine = std::make_unique<Engine>(&link_, &reports_, folder_.file("dat/contractpair.dat"));
    st_cpack r = InstrumentRecord("m2405", 1.0, true, "DCE");
    engine->DispatchRecord(r);
    // Parameters first, then the start: a parameter record clears enabled, so the reverse order
    // would not leave the instance switched on.
    for (st_cpack s : {SetParamRecord(Row()), ControlRecord(TID_GDStart, kOrderAccount)})
      engine->DispatchRecord(s);
    return engine;
  }
  // Takes the record by value, so callers can pass a temporary and the engine works on a copy of
  // its own.
  static void Send(Engine& engine, st_cpack record) { engine.DispatchRecord(record); }
};

TEST_F(JournalRestart, ARestartNeitherHedgesAgainNorForgetsTheHedge) {
  Follow(Row());
  SampleOrder sample;
  Dispatch(sample.Record());
  ASSERT_EQ(Orders().size(), 1u);
  const int rid = LastOrder().RequestID;
  EXPECT_TRUE(folder_.exists("dat/" + JournalName()));
  // Called before Restart() in all these tests, so that the first engine has finished its round
  // before the second one reads the journal.
  engine_.OnDispatchEnd();

  auto restarted = Restart();
  sample.status = '1';
  Send(*restarted, sample.Record());  // the same sample order, seen again
  EXPECT_EQ(Orders().size(), 1u);
  FollowBook& book = restarted->BookOf(kOrderAccount);
  ASSERT_EQ(book.hedge_orders.count(rid), 1u);
  EXPECT_TRUE(book.hedge_orders.at(rid).restored);

  // Tracked from its next return on: a sample cancel cancels it.
  Send(*restarted, OrderReturnRecord(HedgeReturn(rid, '3', 0, 61)));
  sample.status = '5';
  // Status '5' cancels the sample order. The hedge, known as working through the return just
  // before, is then cancelled when the timer record comes.
  Send(*restarted, sample.Record());
  st_cpack timer = Record(kTimerType);
  restarted->DispatchRecord(timer);
  EXPECT_EQ(Cancels().size(), 1u);

  // A new sample order is followed as usual.
  SampleOrder other;
  // Another order number gives another key, which the journal does not hold.
  other.seq = 12;
  Send(*restarted, other.Record());
  EXPECT_EQ(Orders().size(), 2u);
}

TEST_F(JournalRestart, OnlyTheLastHedgeOfARestoredChainIsTakenUp) {
  SetParamRow row = Row();
  row.open_interval = 3;
  row.open_reorder_limit = 3;
  Follow(row);
  Dispatch(SampleOrder{}.Record());
  const int first = LastOrder().RequestID;
  Return(first, '3', 0, 61);
  Advance(3000);
  Timer();
  // The first hedge is cancelled untraded and the timer sends it again, so the journal holds two
  // hedges for one sample order.
  Return(first, '5', 0, 61);
  Timer();
  const int second = LastOrder().RequestID;
  ASSERT_NE(second, first);
  engine_.OnDispatchEnd();

  auto restarted = Restart();
  Send(*restarted, SampleOrder{}.Record());
  FollowBook& book = restarted->BookOf(kOrderAccount);
  EXPECT_EQ(book.hedge_orders.count(first), 0u) << "re-ordered: done with";
  ASSERT_EQ(book.hedge_orders.count(second), 1u);
  EXPECT_EQ(book.hedge_orders.at(second).reorder_count, 1);
  // The sample order must point to the re-order, or later returns and cancels would be applied to
  // a hedge that is already finished.
  EXPECT_EQ(book.followed.at(OrderKey(SampleOrder{}.Field())), second);
  EXPECT_EQ(Orders().size(), 2u);
}

TEST_F(JournalRestart, DamagedJournalIsKeptAsideReportedAndItsValidRecordsKept) {
  Follow(Row());
  Dispatch(SampleOrder{}.Record());
  engine_.OnDispatchEnd();
  const std::string path = "dat/" + JournalName();
  // Text appended behind a complete record stands for a write that was broken off; the record
  // before it is intact.
  folder_.write_file(path, folder_.read_file(path) + "0000 torn");

  ReportLog::Texts().clear();
  auto restarted = Restart();
  SampleOrder again;
  again.status = '1';
  Send(*restarted, again.Record());
  EXPECT_EQ(Orders().size(), 1u) << "the valid record still counts";
  EXPECT_TRUE(folder_.exists(path + ".bad"));
  EXPECT_EQ(ReportLog::With("损坏").size(), 1u);
  // The journal is written anew from the records that could be read, so the next start finds it
  // undamaged with its one entry.
  JournalLoad rewritten = ReadJournal(folder_.file(path), {kOrderAccount, kSampleAccount, kDay});
  EXPECT_FALSE(rewritten.damaged);
  EXPECT_EQ(rewritten.entries.size(), 1u);
}

TEST_F(JournalRestart, AnotherTradingDaysJournalIsNotLoaded) {
  Follow(Row());
  SampleOrder yesterday;
  yesterday.day = "20250101";
  Dispatch(yesterday.Record());
  ASSERT_EQ(Orders().size(), 1u);
  EXPECT_TRUE(folder_.exists("dat/" + JournalName("20250101")));
  engine_.OnDispatchEnd();

  auto restarted = Restart();
  SampleOrder today;  // the same order number on the next day
  // The key contains the trading day, so the same order number is a new order today and gets its
  // own hedge.
  Send(*restarted, today.Record());
  EXPECT_EQ(Orders().size(), 2u);
  EXPECT_TRUE(restarted->BookOf(kOrderAccount).hedge_orders.size() == 1u)
      << "yesterday's hedge is not taken up";
}

// Back ends whose returns name no trading day (ZhiDa, XT, Esunny, Kingstar B2C pushes): the
// engine takes the day a login answer named, else the local date, so that the journal is
// named by a day and read again after a restart.
struct UnnamedDayCase {
  const char* name;
  bool login_names_day;
};

class JournalRestartWithoutDays : public JournalRestart,
                                  public ::testing::WithParamInterface<UnnamedDayCase> {
 protected:
  // Sent under the sample account, the one whose orders arrive without a day.
  static st_cpack LoginAnswerRecord() {
    st_cpack record = Record(TID_ReqUserLogin);
    CThostFtdcRspUserLoginField login{};
    copy_field(login.TradingDay, kDay);
    put_body(record, login);
    copy_field(record.account, kSampleAccount);
    return record;
  }
};

TEST_P(JournalRestartWithoutDays, ARestartDoesNotHedgeAgain) {
  const bool named = GetParam().login_names_day;
  Follow(Row());
  if (named) {
    Dispatch(LoginAnswerRecord());
  }
  SampleOrder sample;
  sample.day = "";
  Dispatch(sample.Record());
  ASSERT_EQ(Orders().size(), 1u);
  // The empty day must be replaced before the journal is named, or a restart would look for it
  // under a different name.
  EXPECT_FALSE(folder_.exists("dat/" + JournalName("")));
  // The exact name is checked just for the login case; otherwise it depends on the date on which
  // the test runs.
  if (named) {
    EXPECT_TRUE(folder_.exists("dat/" + JournalName(kDay)));
  }
  engine_.OnDispatchEnd();

  auto restarted = Restart();
  // The new engine has to be told the day again before the sample order arrives, so that it opens
  // the journal written above.
  if (named) {
    Send(*restarted, LoginAnswerRecord());
  }
  sample.status = '1';
  Send(*restarted, sample.Record());  // the same sample order, seen again
  EXPECT_EQ(Orders().size(), 1u) << "hedged again after the restart";
  EXPECT_EQ(restarted->BookOf(kOrderAccount).hedge_orders.size(), 1u);
}

const UnnamedDayCase kUnnamedDayCases[] = {
    {"DayOfTheLoginAnswer", true},
    {"LocalDate", false},
};
INSTANTIATE_TEST_SUITE_P(Days, JournalRestartWithoutDays, ::testing::ValuesIn(kUnnamedDayCases),
                         [](const ::testing::TestParamInfo<UnnamedDayCase>& info) {
                           // gtest appends this to the test name, so the names must be unique and
                           // consist of letters, digits and underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
