// Hedge tracking and re-ordering on the fake clock: answers and returns of hedge orders,
// the re-order chain up to the order at market, partial fills, sample cancels, cancels
// that could not go out or were refused, and volume left unhedged.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "copytrade/order_keys.h"
#include "tests/copytrade/hedge_fixture.h"

namespace copytrade_test {
namespace {

constexpr uint64_t kFiveSeconds = 5000;

class Reorder : public HedgeEngine {
 protected:
  // Follows with open interval 5 s, re-order ticks 20 and the given re-order limit.
  void Configure(int limit, int market = 0) {
    SetParamRow row = Row();
    row.open_interval = 5;
    row.open_reorder_ticks = 20;
    row.open_reorder_limit = limit;
    row.market = market;
    Follow(row);
  }
  // Hedges a sample buy-open of `volume` at 3500 on `instrument`; the hedge is accepted
  // and confirmed resting.
  int PlaceHedge(int volume = 2, const std::string& instrument = "m2405") {
    SampleOrder sample;
    sample.instrument = instrument;
    sample.volume = volume;
    Dispatch(sample.Record());
    int rid = LastOrder().RequestID;
    Answer(rid, 0);
    Return(rid, '3', 0, NextSeq());
    return rid;
  }
  int Place(int limit, int volume = 2, const std::string& instrument = "m2405", int market = 0) {
    Configure(limit, market);
    return PlaceHedge(volume, instrument);
  }
  int NextSeq() { return ++seq_; }
  // Lets the hedge rest its interval: the pass cancels it.
  void RestInterval() {
    Advance(kFiveSeconds);
    Timer();
  }
  // The broker confirms the cancel of the hedge (traded lots kept); the next pass re-orders.
  int ConfirmCancelAndReorder(int rid, int traded = 0) {
    Return(rid, '5', traded, seq_);
    size_t before = Orders().size();
    Timer();
    if (Orders().size() == before) return 0;
    int next = LastOrder().RequestID;
    Return(next, '3', 0, NextSeq());
    return next;
  }
  int seq_ = 100;
};

TEST_F(Reorder, ChainMovesByTheTicksAndEndsAtMarket) {
  int rid = Place(3);
  EXPECT_DOUBLE_EQ(LastOrder().LimitPrice, 3500.0);

  Advance(kFiveSeconds - 1);
  Timer();
  EXPECT_TRUE(Cancels().empty());
  Advance(1);
  Timer();
  ASSERT_EQ(Cancels().size(), 1u);
  EXPECT_EQ(Cancels()[0].OrderActionRef, seq_);
  EXPECT_EQ(Hedge(rid)->state, kHedgeAwaitingReorder);
  EXPECT_EQ(ReportLog::With("status 0-->1等待重下").size(), 1u);
  Timer();
  EXPECT_EQ(Cancels().size(), 1u);  // pending: not sent twice

  const double prices[] = {3520.0, 3540.0};
  for (int n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    int next = ConfirmCancelAndReorder(rid);
    ASSERT_GT(next, rid);
    EXPECT_EQ(Hedge(rid), nullptr);
    const CThostFtdcInputOrderField order = LastOrder();
    EXPECT_DOUBLE_EQ(order.LimitPrice, prices[n]);
    EXPECT_EQ(order.VolumeTotalOriginal, 2);
    EXPECT_EQ(order.Direction, '0');
    EXPECT_EQ(Hedge(next)->reorder_count, n + 1);
    EXPECT_EQ(Gd().followed.at(Hedge(next)->tag), next);
    rid = next;
    RestInterval();
    EXPECT_EQ(Cancels().size(), static_cast<size_t>(n + 2));
  }
  EXPECT_EQ(ReportLog::With("重新下单").size(), 2u);

  // The third re-order goes at market: an any-price order, immediate-or-cancel.
  int last = ConfirmCancelAndReorder(rid);
  ASSERT_GT(last, 0);
  EXPECT_EQ(ReportLog::With("8001|m2405|市价委托").size(), 1u);
  EXPECT_EQ(LastOrder().OrderPriceType, '1');
  EXPECT_EQ(LastOrder().TimeCondition, '1');
  EXPECT_EQ(Hedge(last)->reorder_count, 3);

  // Its unfilled rest ends cancelled at once; the chain ends and says what is unhedged.
  Return(last, '5', 1, seq_);
  Timer();
  EXPECT_EQ(Hedge(last), nullptr);
  EXPECT_EQ(Orders().size(), 4u);
  std::vector<std::string> unhedged = ReportLog::With("未对冲=1");
  ASSERT_EQ(unhedged.size(), 1u);
  EXPECT_NE(unhedged[0].find("ID=" + std::to_string(last) + "|"), std::string::npos);
}

TEST_F(Reorder, MarketOrderAtTheLimitPriceIsCancelledAfterItsIntervalAndNotPlacedAgain) {
  Configure(1);
  Dispatch(LimitQuoteRecord("rb2405", 3500, 3300, 3700));
  int rid = PlaceHedge(2, "rb2405");
  RestInterval();
  int market = ConfirmCancelAndReorder(rid);
  ASSERT_GT(market, 0);
  EXPECT_DOUBLE_EQ(LastOrder().LimitPrice, 3700.0);  // SHFE: at the upper limit
  EXPECT_EQ(LastOrder().OrderPriceType, '2');

  RestInterval();
  EXPECT_EQ(Cancels().size(), 2u);
  EXPECT_EQ(ConfirmCancelAndReorder(market), 0);
  EXPECT_EQ(Hedge(market), nullptr);
  EXPECT_EQ(ReportLog::With("未对冲=2").size(), 1u);
}

TEST_F(Reorder, ReorderRestsItsWholeIntervalWhileTheClockMovesDuringThePass) {
  FakeClockTicks() = true;
  int rid = Place(3);
  RestInterval();
  int next = ConfirmCancelAndReorder(rid);
  ASSERT_GT(next, 0);
  EXPECT_EQ(Hedge(next)->state, kHedgeWorking);
  EXPECT_EQ(ReportLog::With("status 0-->1等待重下").size(), 1u);
  Advance(kFiveSeconds / 2);
  Timer();
  EXPECT_EQ(Hedge(next)->state, kHedgeWorking);
  RestInterval();
  EXPECT_EQ(Hedge(next)->state, kHedgeAwaitingReorder);
}

TEST_F(Reorder, PartialFillReordersOnlyTheRest) {
  int rid = Place(3, 5);
  Return(rid, '1', 3, seq_);
  RestInterval();
  ASSERT_EQ(Cancels().size(), 1u);
  int next = ConfirmCancelAndReorder(rid, 3);
  ASSERT_GT(next, 0);
  EXPECT_EQ(LastOrder().VolumeTotalOriginal, 2);
  EXPECT_DOUBLE_EQ(LastOrder().LimitPrice, 3520.0);
}

TEST_F(Reorder, FillWhileWaitingEndsTheChain) {
  int rid = Place(3);
  RestInterval();
  Return(rid, '0', 2, seq_);
  Timer();
  EXPECT_EQ(Hedge(rid), nullptr);
  EXPECT_EQ(Orders().size(), 1u);
  EXPECT_EQ(ReportLog::With("重新下单").size(), 1u);
  EXPECT_TRUE(ReportLog::With("未对冲").empty());
}

TEST_F(Reorder, FillBeforeTheIntervalNeedsNoCancel) {
  int rid = Place(3);
  Return(rid, '0', 2, seq_);
  Timer();
  EXPECT_EQ(Hedge(rid), nullptr);
  RestInterval();
  EXPECT_TRUE(Cancels().empty());
  EXPECT_TRUE(ReportLog::With("未对冲").empty());
}

TEST_F(Reorder, LimitZeroCancelsOnceAndReportsTheRest) {
  int rid = Place(0);
  RestInterval();
  EXPECT_EQ(Cancels().size(), 1u);
  EXPECT_EQ(ConfirmCancelAndReorder(rid), 0);
  EXPECT_EQ(Hedge(rid), nullptr);
  EXPECT_EQ(Orders().size(), 1u);
  EXPECT_EQ(ReportLog::With("未对冲=2").size(), 1u);
}

TEST_F(Reorder, CloseHedgeTakesTheCloseParameters) {
  SetParamRow row = Row();
  row.open_interval = 30;
  row.open_reorder_limit = 5;
  row.close_interval = 4;
  row.close_reorder_ticks = 3;
  row.close_reorder_limit = 1;
  Follow(row);
  SampleOrder sample;
  sample.direction = '1';
  sample.offset = '1';
  Dispatch(sample.Record());
  int rid = LastOrder().RequestID;
  Return(rid, '3', 0, NextSeq());
  Advance(4000);
  Timer();
  ASSERT_EQ(Cancels().size(), 1u);
  int next = ConfirmCancelAndReorder(rid);
  ASSERT_GT(next, 0);
  EXPECT_EQ(LastOrder().OrderPriceType, '1');  // limit 1: the first re-order is the last
  EXPECT_EQ(LastOrder().CombOffsetFlag[0], '1');
}

// Net back ends (ZhiDa) return their orders without an offset: the chain keeps the offset
// its first hedge went out with, and with it the open re-order settings.
TEST_F(Reorder, ReturnsWithoutOffsetKeepTheChainsOwnOffset) {
  SetParamRow row = Row();
  row.open_interval = 5;
  row.open_reorder_limit = 3;
  row.close_reorder_limit = 0;
  Follow(row);
  SampleOrder sample;
  Dispatch(sample.Record());
  int rid = LastOrder().RequestID;
  auto net_return = [&](int id, char status) {
    CThostFtdcOrderField order = HedgeReturn(id, status, 0, seq_);
    order.CombOffsetFlag[0] = 0;
    Dispatch(OrderReturnRecord(order));
  };
  NextSeq();
  net_return(rid, '3');
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    RestInterval();
    ASSERT_EQ(Cancels().size(), static_cast<size_t>(n));
    net_return(rid, '5');
    Timer();
    const CThostFtdcInputOrderField order = LastOrder();
    ASSERT_GT(order.RequestID, rid);
    EXPECT_EQ(order.CombOffsetFlag[0], '0');
    rid = order.RequestID;
    NextSeq();
    net_return(rid, '3');
  }
  EXPECT_EQ(ReportLog::With("重新下单").size(), 2u);
}

TEST_F(Reorder, UnhedgedRestOfAnAnyPriceHedgeIsReported) {
  Place(3, 2, "m2405", 1);
  const CThostFtdcInputOrderField order = LastOrder();
  EXPECT_EQ(order.OrderPriceType, '1');
  EXPECT_EQ(order.TimeCondition, '1');
  Return(order.RequestID, '5', 1, seq_);
  Timer();
  EXPECT_EQ(Hedge(order.RequestID), nullptr);
  ASSERT_EQ(ReportLog::With("【对冲未成】").size(), 1u);
  EXPECT_NE(ReportLog::With("【对冲未成】")[0].find("委托=2|成交=1|未对冲=1|状态=5"),
            std::string::npos);
}

TEST_F(Reorder, StoppedInstanceCancelsButNeverPlacesAgain) {
  int rid = Place(2);
  Dispatch(ControlRecord(TID_GDStop, kOrderAccount));
  RestInterval();
  EXPECT_EQ(Cancels().size(), 1u);
  Return(rid, '5', 0, seq_);
  Timer();  // re-order refused (not running): counted
  Timer();  // the second refused re-order uses up the limit
  ASSERT_NE(Hedge(rid), nullptr);
  EXPECT_EQ(Hedge(rid)->reorder_count, 2);
  Timer();
  EXPECT_EQ(Hedge(rid), nullptr);
  EXPECT_EQ(Orders().size(), 1u);
  EXPECT_EQ(ReportLog::With("未对冲=2").size(), 1u);
}

// ---------------------------------------------------------------------------------------
// Cancels that could not go out or were refused

TEST_F(Reorder, IntervalBeforeTheFirstReturnCancelsOnceTheOrderIsKnown) {
  SetParamRow row = Row();
  row.open_interval = 5;
  row.open_reorder_limit = 3;
  Follow(row);
  Dispatch(SampleOrder{}.Record());
  int rid = LastOrder().RequestID;
  RestInterval();
  EXPECT_EQ(Hedge(rid)->state, kHedgeAwaitingReorder);
  EXPECT_TRUE(Cancels().empty());  // nothing to name the order by yet

  Return(rid, '3', 0, NextSeq());
  Timer();
  EXPECT_EQ(Cancels().size(), 1u);
  Timer();
  EXPECT_EQ(Cancels().size(), 1u);
  EXPECT_GT(ConfirmCancelAndReorder(rid), 0);
}

TEST_F(Reorder, CancelRefusedByTheGatewayIsSentOnALaterPass) {
  int rid = Place(3);
  FakeGateway::SetRequestResult(-1);
  RestInterval();
  FakeGateway::SetRequestResult(0);
  EXPECT_EQ(Cancels().size(), 1u);  // tried, refused
  Timer();
  EXPECT_EQ(Cancels().size(), 2u);
  EXPECT_GT(ConfirmCancelAndReorder(rid), 0);
}

struct RefusalCase {
  const char* name;
  bool answer;
  bool error_return;
};

const RefusalCase kRefusals[] = {
    {"ByAnswer", true, false},
    {"ByErrorReturn", false, true},
    {"ByBoth", true, true},
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class CancelRefusal : public Reorder, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CancelRefusal, OfAnOrderTheBrokerHoldsWorkingIsTriedThreeTimesThenReported) {
  const RefusalCase& c = GetParam();
  int rid = Place(3);
  RestInterval();
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(Cancels().size(), i + 1);
    RefuseCancel(i, c.answer, c.error_return);
    EXPECT_EQ(Hedge(rid)->cancel_refusals, static_cast<int>(i + 1));
    // The refusal asks the broker for the account's orders; no cancel before its answer
    // (queries go one at a time, an interval apart).
    Timer();
    EXPECT_EQ(Cancels().size(), i + 1);
    Advance(kFiveSeconds);
    Timer();
    ASSERT_EQ(FakeGateway::SentOfType(TID_ReqQryOrder).size(), i + 1);
    EXPECT_TRUE(ReportLog::With("撤单被拒绝").empty()) << "not before the broker's answer";
    AnswerOrderQuery({HedgeReturn(rid, '3', 0, seq_)});  // it still works there
    Timer();
  }
  EXPECT_EQ(Cancels().size(), 3u);
  std::vector<std::string> given_up = ReportLog::With("撤单被拒绝3次");
  ASSERT_EQ(given_up.size(), 1u);
  EXPECT_NE(given_up[0].find("ID=" + std::to_string(rid) + "|"), std::string::npos);
  Timer();
  EXPECT_EQ(Cancels().size(), 3u);

  // The order is left as it is; when it fills the chain ends as usual.
  Return(rid, '0', 2, seq_);
  Timer();
  EXPECT_EQ(Hedge(rid), nullptr);
  EXPECT_EQ(Orders().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, CancelRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// A hedge cancelled at the broker whose cancelled return never came (a session fault around
// it): the engine holds it working, its cancel goes unanswered and is sent again, and the
// broker refuses that one as finished. The broker's answer to the order query the refusal
// asks for ends the engine's working view, and the chain goes on as its rules say.
struct FinishedUnheardCase {
  const char* name;
  int limit;       // re-order limit of the link
  char status;     // the order's state in the broker's answer
  int traded;      // of 2 lots
  bool by_number;  // the answer names no request id (only the order's number)
  int reorder;     // lots of the re-order (0: none)
  int unhedged;    // lots reported unhedged (0: no report)
};

const FinishedUnheardCase kFinishedUnheard[] = {
    {"CancelledNoneTraded", 3, '5', 0, false, 2, 0},
    {"CancelledPartlyTraded", 3, '5', 1, false, 1, 0},
    {"PartlyTradedNoLongerQueueing", 3, '2', 1, false, 1, 0},
    {"CancelledWithTheLimitUsedUp", 0, '5', 1, false, 0, 1},
    {"AllTraded", 3, '0', 2, false, 0, 0},
    {"CancelledNamedByItsNumberOnly", 3, '5', 0, true, 2, 0},
    {"StillWorking", 3, '3', 0, false, 0, 0},
};

void PrintTo(const FinishedUnheardCase& c, std::ostream* os) { *os << c.name; }

class CancelRefusedAsFinished : public Reorder,
                                public ::testing::WithParamInterface<FinishedUnheardCase> {};

TEST_P(CancelRefusedAsFinished, TheBrokersAnswerEndsTheWorkingView) {
  const FinishedUnheardCase& c = GetParam();
  const int rid = Place(c.limit);
  const int seq = seq_;
  RestInterval();
  ASSERT_EQ(Cancels().size(), 1u);
  // The cancel took effect; its return is lost. Unanswered for the interval, it is sent
  // again, and the broker refuses that one (answer and error return: one refusal).
  Advance(kFiveSeconds);
  Timer();
  ASSERT_EQ(Cancels().size(), 2u);
  RefuseCancel(1, true, true);
  ASSERT_EQ(FakeGateway::SentOfType(TID_ReqQryOrder).size(), 1u) << "asked once";
  Timer();
  EXPECT_EQ(Cancels().size(), 2u) << "not before the broker's answer";

  CThostFtdcOrderField at_broker = HedgeReturn(rid, c.status, c.traded, seq);
  if (c.by_number) at_broker.RequestID = 0;
  AnswerOrderQuery({at_broker});
  Timer();

  if (c.status == '3') {
    // A working state in the answer changes nothing: the cancel is sent again.
    ASSERT_NE(Hedge(rid), nullptr);
    EXPECT_EQ(Hedge(rid)->order.OrderStatus, '3');
    EXPECT_EQ(Cancels().size(), 3u);
    EXPECT_EQ(Orders().size(), 1u);
    return;
  }
  EXPECT_EQ(Hedge(rid), nullptr) << "the chain went on";
  EXPECT_EQ(Cancels().size(), 2u);
  EXPECT_TRUE(ReportLog::With("撤单失败").empty());
  if (c.reorder > 0) {
    ASSERT_EQ(Orders().size(), 2u);
    EXPECT_EQ(LastOrder().VolumeTotalOriginal, c.reorder);
  } else {
    EXPECT_EQ(Orders().size(), 1u);
  }
  const std::vector<std::string> unhedged = ReportLog::With("对冲未成");
  if (c.unhedged > 0) {
    ASSERT_EQ(unhedged.size(), 1u);
    EXPECT_NE(unhedged[0].find("未对冲=" + std::to_string(c.unhedged)), std::string::npos);
  } else {
    EXPECT_TRUE(unhedged.empty());
  }
  // The lost return arrives late after all: an older, working one is ignored, and the
  // finished one finds no record any more.
  Return(rid, '3', 0, seq);
  Return(rid, c.status, c.traded, seq);
  Timer();
  EXPECT_EQ(Hedge(rid), nullptr);
  EXPECT_EQ(Orders().size(), c.reorder > 0 ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, CancelRefusedAsFinished, ::testing::ValuesIn(kFinishedUnheard),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Reorder, CancelsWithoutAnyAnswerAreSentAgainAndNeverGivenUp) {
  // The order account lost again and again while cancels are out: no answer says the
  // broker refused one. Given up on, the hedge would stay working after its sample.
  int rid = Place(3);
  const int seq = seq_;
  RestInterval();
  for (size_t i = 1; i <= 6; ++i) {
    ASSERT_EQ(Cancels().size(), i);
    Advance(kFiveSeconds);
    Timer();
  }
  EXPECT_EQ(Cancels().size(), 7u);
  EXPECT_EQ(Hedge(rid)->cancel_refusals, 0);
  EXPECT_TRUE(ReportLog::With("撤单被拒绝").empty());
  // The account is back: the next one takes effect and the chain goes on.
  Return(rid, '5', 0, seq);
  Timer();
  EXPECT_EQ(Hedge(rid), nullptr);
  ASSERT_EQ(Orders().size(), 2u);
}

TEST_F(Reorder, AnyOrderAnswerThatShowsAGivenUpHedgeFinishedEndsItsChain) {
  // Three cancels refused while the broker's answers show the order working: given up,
  // the order left as working. The login chain's order answer after a reconnection shows
  // it cancelled: the chain goes on.
  int rid = Place(3);
  const int seq = seq_;
  RestInterval();
  for (size_t i = 0; i < 3; ++i) {
    RefuseCancel(i, true, false);
    Advance(kFiveSeconds);
    Timer();
    AnswerOrderQuery({HedgeReturn(rid, '3', 0, seq)});
    Timer();
  }
  ASSERT_EQ(ReportLog::With("撤单被拒绝3次").size(), 1u);
  ASSERT_EQ(Cancels().size(), 3u);
  st_cpack login_answer = Record(TID_ReqQryOrder);  // not the engine's query
  copy_field(login_answer.account, kOrderAccount);
  put_body(login_answer, HedgeReturn(rid, '5', 0, seq));
  Dispatch(login_answer);
  Timer();
  EXPECT_EQ(Hedge(rid), nullptr);
  ASSERT_EQ(Orders().size(), 2u);
  EXPECT_EQ(LastOrder().VolumeTotalOriginal, 2);
}

TEST_F(Reorder, RefusedCancelOfSampleCancelIsRetried) {
  int rid = Place(3);
  SampleOrder sample;
  sample.status = '5';
  Dispatch(sample.Record());
  Timer();
  ASSERT_EQ(Cancels().size(), 1u);
  EXPECT_EQ(Hedge(rid)->state, kHedgeCancelling);
  RefuseCancel(0, true, true);
  Timer();
  EXPECT_EQ(Cancels().size(), 1u) << "not before the broker's answer";
  AnswerOrderQuery({HedgeReturn(rid, '3', 0, seq_)});
  Timer();
  EXPECT_EQ(Cancels().size(), 2u);
  Return(rid, '5', 0, seq_);
  Timer();
  EXPECT_EQ(Hedge(rid), nullptr);
  EXPECT_EQ(Orders().size(), 1u);
}

TEST_F(Reorder, RefusalOfAnotherAccountsCancelIsIgnored) {
  int rid = Place(3);
  RestInterval();
  CThostFtdcOrderActionField refused = {};
  copy_field(refused.InvestorID, "7001");
  refused.OrderActionRef = seq_;
  st_cpack record = Record(TID_OnErrRtnOrderAction);
  record.error_id = 26;
  put_body(record, refused);
  Dispatch(record);
  EXPECT_EQ(Hedge(rid)->cancel_refusals, 0);
  Timer();
  EXPECT_EQ(Cancels().size(), 1u);
}

// ---------------------------------------------------------------------------------------
// Tracking

TEST_F(HedgeEngine, RejectedHedgeEndsItsTrackingAndIsNotPlacedAgain) {
  Follow(Row());
  SampleOrder sample;
  Dispatch(sample.Record());
  int rid = LastOrder().RequestID;
  Answer(rid, 31);
  EXPECT_EQ(Hedge(rid), nullptr);
  EXPECT_EQ(ReportLog::With("委托响应[31|资金不足]").size(), 1u);
  sample.status = '0';
  Dispatch(sample.Record());
  EXPECT_EQ(Orders().size(), 1u);
}

TEST_F(HedgeEngine, AcceptedAnswerReplacesTheInputOrder) {
  Follow(Row());
  Dispatch(SampleOrder{}.Record());
  int rid = LastOrder().RequestID;
  Answer(rid, 0);
  ASSERT_NE(Hedge(rid), nullptr);
  EXPECT_STREQ(Hedge(rid)->input_order.OrderRef, "77");
}

TEST_F(HedgeEngine, InsertErrorEndsItsTracking) {
  Follow(Row());
  Dispatch(SampleOrder{}.Record());
  CThostFtdcInputOrderField input = LastOrder();
  st_cpack record = Record(TID_OnErrRtnOrderInsert);
  record.error_id = 31;
  put_body(record, input);
  Dispatch(record);
  EXPECT_EQ(Hedge(input.RequestID), nullptr);
  EXPECT_EQ(ReportLog::With("错单").size(), 1u);
}

TEST_F(HedgeEngine, AnswersOfOtherAccountsAreNotTheInstances) {
  Follow(Row());
  Dispatch(SampleOrder{}.Record());
  CThostFtdcInputOrderField input = LastOrder();
  copy_field(input.InvestorID, "7001");
  st_cpack record = Record(TID_OnErrRtnOrderInsert);
  record.error_id = 31;
  put_body(record, input);
  Dispatch(record);
  EXPECT_NE(Hedge(input.RequestID), nullptr);
}

TEST_F(HedgeEngine, LateReturnOfAFinishedOrderIsIgnored) {
  Follow(Row());
  Dispatch(SampleOrder{}.Record());
  int rid = LastOrder().RequestID;
  Return(rid, '5', 0, 61);
  Return(rid, '3', 0, 61);
  EXPECT_EQ(Hedge(rid)->order.OrderStatus, '5');
  EXPECT_EQ(Gd().own_orders.at(OrderKey(HedgeReturn(rid, '5', 0, 61))).OrderStatus, '5');
}

TEST_F(HedgeEngine, ReturnAfterTheRecordWasErasedUpdatesOnlyOwnOrders) {
  Follow(Row());
  Dispatch(SampleOrder{}.Record());
  int rid = LastOrder().RequestID;
  Return(rid, '1', 1, 61);
  Return(rid, '0', 2, 61);
  Timer();
  ASSERT_EQ(Hedge(rid), nullptr);
  Return(rid, '0', 2, 61);
  EXPECT_EQ(Hedge(rid), nullptr);
  EXPECT_EQ(Gd().own_orders.at(OrderKey(HedgeReturn(rid, '0', 2, 61))).VolumeTraded, 2);
}

TEST_F(HedgeEngine, OrderReturnsSubscribeTheirContractUntilAQuoteCame) {
  Follow(Row());
  SampleOrder sample;
  sample.status = 'a';
  sample.submit_status = '0';
  Dispatch(sample.Record());
  auto subscriptions = [] { return FakeGateway::SentOfType(TID_SubscribeMarketData).size(); };
  EXPECT_EQ(subscriptions(), 1u);
  Dispatch(QuoteRecord("m2405", 3500));
  sample.status = '3';
  sample.submit_status = '3';
  FakeGateway::Reset();
  Dispatch(sample.Record());
  EXPECT_EQ(subscriptions(), 0u);
  EXPECT_EQ(Orders().size(), 1u);
}

// A contract no market data carries (the gateway hands the engine's subscription to the
// first account with market data, which may not know it) gets no quote: it is asked for
// once, not on every return and every price, and again once the market data side has
// been lost and logged in, or the contract unsubscribed.
struct SubscribeOnceCase {
  const char* name;
  std::vector<st_cpack> events;  // what arrives between the two rounds of returns
  bool asked_again;
};

void PrintTo(const SubscribeOnceCase& c, std::ostream* os) { *os << c.name; }

st_cpack SubscribeOnceAnswer(uint32_t rt, int error_id, const char* instrument = "") {
  st_cpack record = Record(rt);
  copy_field(record.account, "8101");
  record.error_id = error_id;
  if (rt == TID_UnSubscribeMarketData) {
    CThostFtdcSpecificInstrumentField body = {};
    copy_field(body.InstrumentID, instrument);
    put_body(record, body);
  }
  return record;
}

const SubscribeOnceCase kSubscribeOnceCases[] = {
    {"NothingHappened", {}, false},
    {"MarketDataLost", {Record(TID_MdOnFrontDisconnected), Record(TID_MdOnFrontConnected)}, false},
    {"MarketDataLostAndLoggedIn",
     {Record(TID_MdOnFrontDisconnected), Record(TID_MdOnFrontConnected),
      SubscribeOnceAnswer(TID_MdReqUserLogin, 0)},
     true},
    {"LoginRefused", {SubscribeOnceAnswer(TID_MdReqUserLogin, 3)}, false},
    // ZhiDa opens its quote session by the connect alone.
    {"QuoteSessionConnected", {SubscribeOnceAnswer(TID_MdConnect, 0)}, true},
    {"QuoteConnectRefused", {SubscribeOnceAnswer(TID_MdConnect, -1)}, false},
    {"ContractUnsubscribed", {SubscribeOnceAnswer(TID_UnSubscribeMarketData, 0, "m2405")}, true},
    {"OtherContractUnsubscribed",
     {SubscribeOnceAnswer(TID_UnSubscribeMarketData, 0, "rb2405")},
     false},
};

class SubscribeOnce : public HedgeEngine,
                      public ::testing::WithParamInterface<SubscribeOnceCase> {};

TEST_P(SubscribeOnce, AContractWithoutQuotesIsAskedForOncePerMarketDataSession) {
  Follow(Row());
  SampleOrder sample;
  sample.status = 'a';
  sample.submit_status = '0';
  Dispatch(sample.Record());
  sample.status = '3';
  sample.submit_status = '3';
  Dispatch(sample.Record());  // the hedge is priced without a quote
  ASSERT_EQ(Orders().size(), 1u);
  const int rid = LastOrder().RequestID;
  Return(rid, 'a', 0, 61);
  Return(rid, '3', 0, 61);
  Dispatch(sample.Record());
  EXPECT_EQ(SubscriptionsOf("m2405"), 1u);

  for (const st_cpack& event : GetParam().events) Dispatch(event);
  Return(rid, '3', 0, 61);
  Dispatch(sample.Record());
  Return(rid, '3', 0, 61);
  EXPECT_EQ(SubscriptionsOf("m2405"), GetParam().asked_again ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Events, SubscribeOnce, ::testing::ValuesIn(kSubscribeOnceCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace copytrade_test
