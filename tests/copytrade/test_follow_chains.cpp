// Chains that used to give up or go silent: hedges refused before they reached the broker,
// restored hedges whose order finished while the program was down, mode 1 trades counted
// without a hedge across a restart, and links that hedge nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "copytrade/order_keys.h"
#include "tests/copytrade/hedge_fixture.h"

using namespace copytrade_test;

namespace {

// ---------------------------------------------------------------------------------------
// Refused before it reached the broker

class AccountDown : public HedgeEngine {
 protected:
  // A followed sample order; its hedge is out. Re-order interval 3 s, limit given.
  int Hedged(int reorder_limit = 1) {
    SetParamRow row = Row();
    row.open_interval = 3;
    row.open_reorder_limit = reorder_limit;
    Follow(row);
    Dispatch(sample_.Record());
    return LastOrder().RequestID;
  }
  // The adapter's insert error return (400005) for the hedge sent under rid.
  void InsertError(int rid, int error_id) {
    CThostFtdcInputOrderField input = {};
    for (const CThostFtdcInputOrderField& o : Orders())
      if (o.RequestID == rid) input = o;
    copy_field(input.UserID, kOrderAccount);
    st_cpack error = Record(TID_OnErrRtnOrderInsert);
    error.error_id = error_id;
    put_body(error, input);
    Dispatch(error);
  }
  SampleOrder sample_;
};

struct RefusalCase {
  int error_id;
  bool never_left;
};

TEST_F(AccountDown, HedgeRefusedBeforeItLeftIsSentAgainAndAnyOtherRefusalEndsTheChain) {
  // Negative codes and every back end's not-connected / not-logged-in codes wait; a
  // refusal by the broker of the order itself is final.
  const RefusalCase cases[] = {
      {-1, true},   {-2, true},   {1, true},    {996, true},  {1003, true},
      {1004, true}, {2001, true}, {31, false},  {15, false},  {999, false},
      {990, false}, {986, false}, {987, false}, {988, false}, {992, false},
  };
  int seq = 500;
  for (const RefusalCase& c : cases) {
    for (bool as_error_return : {false, true}) {
      SCOPED_TRACE(::testing::Message()
                   << "code " << c.error_id << " error return " << as_error_return);
      ReportLog::Texts().clear();
      sample_.seq = ++seq;
      const int rid = Hedged();
      const CThostFtdcInputOrderField first = LastOrder();
      if (as_error_return) {
        InsertError(rid, c.error_id);
      } else {
        Answer(rid, c.error_id);
        InsertError(rid, c.error_id);  // the same refusal again
      }
      Timer();
      const size_t sent = Orders().size();
      Advance(1000);
      Timer();
      if (!c.never_left) {
        EXPECT_EQ(Orders().size(), sent);
        EXPECT_EQ(ReportLog::With("对冲未成").size(), 1u);
        continue;
      }
      ASSERT_EQ(Orders().size(), sent + 1) << "sent again once the pause is over";
      const CThostFtdcInputOrderField again = LastOrder();
      EXPECT_NE(again.RequestID, rid);
      EXPECT_EQ(again.VolumeTotalOriginal, first.VolumeTotalOriginal);
      EXPECT_EQ(again.LimitPrice, first.LimitPrice);
      EXPECT_EQ(Hedge(rid), nullptr);
      ASSERT_NE(Hedge(again.RequestID), nullptr);
      EXPECT_EQ(Hedge(again.RequestID)->reorder_count, 0);
      EXPECT_EQ(Gd().followed.at(OrderKey(sample_.Field())), again.RequestID);
      EXPECT_TRUE(ReportLog::With("对冲未成").empty());
      EXPECT_EQ(ReportLog::With("对冲待发").size(), 1u);
    }
  }
}

TEST_F(AccountDown, HedgeRefusedWithItsFateUnknownIsSettledByTheBrokersBook) {
  // The connection lost while the answer was awaited, or no answer in time: the order may
  // be working at the broker. Ended on the refusal, it would be left there unseen (never
  // cancelled with its sample, its fills never counted) under a false unhedged report.
  enum Outcome { kItsReturnComes, kAnsweredByRequestId, kAnsweredByContents, kNotInTheBook };
  const struct {
    const char* name;
    Outcome outcome;
  } outcomes[] = {
      {"ItsReturnComes", kItsReturnComes},
      {"AnsweredByRequestId", kAnsweredByRequestId},
      {"AnsweredByContents", kAnsweredByContents},
      {"NotInTheBook", kNotInTheBook},
  };
  int seq = 600;
  for (int code : {90001, 90002, 2005}) {
    for (const auto& o : outcomes) {
      for (bool as_error_return : {false, true}) {
        SCOPED_TRACE(::testing::Message()
                     << "code " << code << " " << o.name << " error return " << as_error_return);
        ReportLog::Texts().clear();
        sample_.seq = ++seq;
        const int rid = Hedged();
        const size_t sent = Orders().size();
        if (!as_error_return) Answer(rid, code);
        InsertError(rid, code);
        Advance(1000);
        Timer();
        EXPECT_EQ(Orders().size(), sent) << "not sent again on the refusal";
        EXPECT_TRUE(ReportLog::With("对冲未成").empty()) << "not ended on the refusal";
        ASSERT_NE(Hedge(rid), nullptr);
        const size_t queries = FakeGateway::SentOfType(TID_ReqQryOrder).size();
        if (o.outcome == kItsReturnComes) {
          Return(rid, '3', 0, seq);
        } else {
          Advance(3000);
          Timer();
          ASSERT_EQ(FakeGateway::SentOfType(TID_ReqQryOrder).size(), queries + 1)
              << "the broker is asked";
          CThostFtdcOrderField at_broker = HedgeReturn(rid, '3', 0, seq);
          if (o.outcome == kAnsweredByContents) at_broker.RequestID = 0;
          if (o.outcome == kNotInTheBook) {
            AnswerOrderQuery({});
          } else {
            AnswerOrderQuery({at_broker});
          }
        }
        Advance(1000);
        Timer();
        EXPECT_EQ(Orders().size(), sent) << "never sent a second time";
        if (o.outcome == kNotInTheBook) {
          EXPECT_EQ(Hedge(rid), nullptr);
          EXPECT_EQ(ReportLog::With("对冲未成").size(), 1u);
        } else {
          ASSERT_NE(Hedge(rid), nullptr) << "followed as the broker's working order";
          EXPECT_EQ(Hedge(rid)->order.BrokerOrderSeq, seq);
          EXPECT_TRUE(ReportLog::With("对冲未成").empty());
          const int volume = Hedge(rid)->input_order.VolumeTotalOriginal;
          Return(rid, '0', volume, seq);  // filled: the chain ends before the next case
        }
        Advance(5000);  // the next case's query is not paced behind this one's
      }
    }
  }
}

TEST_F(AccountDown, WaitIsBoundedByTheLinksIntervalsNotByItsReorderCount) {
  const int rid = Hedged(/*reorder_limit=*/0);
  Answer(rid, -1);
  // Ten intervals of 3 s: refused again and again meanwhile, no re-order used up.
  for (int i = 0; i < 29; ++i) {
    Advance(1000);
    Timer();
    Answer(LastOrder().RequestID, -1);
  }
  EXPECT_EQ(Orders().size(), 30u);
  EXPECT_TRUE(ReportLog::With("对冲未成").empty());
  EXPECT_EQ(ReportLog::With("对冲待发").size(), 1u) << "reported once per chain";
  Advance(1000);
  Timer();
  EXPECT_EQ(Orders().size(), 30u);
  ASSERT_EQ(ReportLog::With("对冲未成").size(), 1u);
  EXPECT_NE(ReportLog::With("对冲未成")[0].find("未对冲=2"), std::string::npos);
  EXPECT_TRUE(Gd().hedge_orders.empty());
}

TEST_F(AccountDown, ReorderRefusedLocallyKeepsItsCountAndTheChainGoesOn) {
  const int rid = Hedged(/*reorder_limit=*/2);
  Return(rid, '3', 0, 61);
  Advance(3000);
  Timer();
  Return(rid, '5', 0, 61);
  // Fut_Request refuses the re-order for three passes: it is not counted.
  FakeGateway::SetRequestResult(-1);
  for (int i = 0; i < 3; ++i) Timer();
  FakeGateway::SetRequestResult(0);
  Timer();
  const CThostFtdcInputOrderField reorder = LastOrder();
  ASSERT_NE(Hedge(reorder.RequestID), nullptr);
  EXPECT_EQ(Hedge(reorder.RequestID)->reorder_count, 1);
  // The adapter then refuses it as not logged in: sent again with the same count.
  Answer(reorder.RequestID, 1);
  Advance(1000);
  Timer();
  const CThostFtdcInputOrderField again = LastOrder();
  ASSERT_NE(again.RequestID, reorder.RequestID);
  ASSERT_NE(Hedge(again.RequestID), nullptr);
  EXPECT_EQ(Hedge(again.RequestID)->reorder_count, 1);
  EXPECT_TRUE(ReportLog::With("对冲未成").empty());
  EXPECT_TRUE(ReportLog::With("市价委托").empty()) << "one re-order of two used";
}

TEST_F(AccountDown, SampleCancelEndsAWaitingChainWithoutASend) {
  const int rid = Hedged();
  Answer(rid, -1);
  sample_.status = '5';
  Dispatch(sample_.Record());
  Advance(1000);
  Timer();
  EXPECT_EQ(Orders().size(), 1u);
  EXPECT_TRUE(Cancels().empty());
  EXPECT_TRUE(Gd().hedge_orders.empty());
  EXPECT_TRUE(ReportLog::With("对冲未成").empty());
}

TEST_F(AccountDown, SampleCancelDuringAReorderCancelThatIsLostCancelsAgain) {
  const int rid = Hedged();
  Return(rid, '3', 0, 61);
  Advance(3000);
  Timer();  // the re-order's cancel goes out, and is lost with the connection
  ASSERT_EQ(Cancels().size(), 1u);
  sample_.status = '5';
  Dispatch(sample_.Record());
  Timer();
  Advance(3000);
  Timer();
  EXPECT_EQ(Cancels().size(), 2u) << "sent again once it went unanswered";
  Return(rid, '5', 0, 61);
  Timer();
  Timer();
  EXPECT_EQ(Hedge(rid), nullptr);
  EXPECT_EQ(Orders().size(), 1u) << "no re-order: the sample was cancelled";
}

TEST_F(AccountDown, OrderReturnOfAWaitingHedgeStopsItsSecondSend) {
  const int rid = Hedged();
  Answer(rid, 1);
  Return(rid, '3', 0, 61);  // it did reach the broker
  Advance(1000);
  Timer();
  EXPECT_EQ(Orders().size(), 1u);
  ASSERT_NE(Hedge(rid), nullptr);
  EXPECT_EQ(Hedge(rid)->state, kHedgeWorking);
}

TEST_F(AccountDown, AQueryNeverAnsweredIsAskedAgainAfterAnAccountWait) {
  // The query for an unheard hedge is lost too (the connection went with it): the hedge
  // does not wait for its answer forever.
  const int rid = Hedged();
  Answer(rid, 0);
  Advance(3000);
  Timer();
  ASSERT_EQ(FakeGateway::SentOfType(TID_ReqQryOrder).size(), 1u);
  for (int pass = 0; pass < 31; ++pass) {
    Advance(1000);
    Timer();
  }
  std::vector<st_cpack> queries = FakeGateway::SentOfType(TID_ReqQryOrder);
  ASSERT_EQ(queries.size(), 2u) << "asked again";
  st_cpack answer = Record(TID_ReqQryOrder);
  answer.rid = queries[1].rid;
  copy_field(answer.account, kOrderAccount);
  Dispatch(answer);
  Advance(1000);
  Timer();
  EXPECT_EQ(Orders().size(), 2u) << "the broker never took it: sent again";
}

TEST_F(AccountDown, HedgeTheBrokerNeverTookIsFoundByAskingAndSentAgain) {
  // Sent, answered by the adapter, and then lost with the connection: no return ever.
  const int rid = Hedged();
  Answer(rid, 0);
  Advance(2999);
  Timer();
  EXPECT_TRUE(FakeGateway::SentOfType(TID_ReqQryOrder).empty()) << "not before its interval";
  Advance(1);
  Timer();
  std::vector<st_cpack> queries = FakeGateway::SentOfType(TID_ReqQryOrder);
  ASSERT_EQ(queries.size(), 1u);
  Advance(500);
  Timer();
  EXPECT_EQ(FakeGateway::SentOfType(TID_ReqQryOrder).size(), 1u) << "one query per interval";
  // Following stopped and started meanwhile: the new instance still waits for that answer.
  Dispatch(ControlRecord(TID_GDStop, ""));
  Follow(Row());
  // The answer holds other orders of the account and not this hedge.
  st_cpack answer = Record(TID_ReqQryOrder);
  answer.rid = queries[0].rid;
  copy_field(answer.account, kOrderAccount);
  answer.more = 0;
  Dispatch(answer);
  Advance(1000);
  Timer();
  ASSERT_EQ(Orders().size(), 2u) << "sent again";
  EXPECT_EQ(LastOrder().VolumeTotalOriginal, 2);
  EXPECT_EQ(Hedge(rid), nullptr);
  EXPECT_TRUE(ReportLog::With("对冲未成").empty());

  // A hedge the answer names takes the broker's state and is not sent again.
  const int again = LastOrder().RequestID;
  Answer(again, 0);
  Advance(3000);
  Timer();
  queries = FakeGateway::SentOfType(TID_ReqQryOrder);
  ASSERT_EQ(queries.size(), 2u);
  st_cpack named = Record(TID_ReqQryOrder);
  named.rid = queries[1].rid;
  copy_field(named.account, kOrderAccount);
  put_body(named, HedgeReturn(again, '3', 0, 70));
  Dispatch(named);
  Advance(1000);
  Timer();
  EXPECT_EQ(Orders().size(), 2u);
  ASSERT_NE(Hedge(again), nullptr);
  EXPECT_EQ(Hedge(again)->order.OrderStatus, '3');
}

// XT after a new connection (the terminal logs an account in again): the adapter knows no
// request id of the orders sent on the connection before, and their pushes went with it.
// The order answer names such a hedge's order without its request id.
TEST_F(AccountDown, UnheardHedgeTakesItsOrderFromAnAnswerThatNamesNoRequestId) {
  struct {
    const char* name;
    char status;
    int traded;
    bool ends;  // the chain ends with it (filled)
  } cases[] = {
      {"Working", '3', 0, false},
      {"PartlyTraded", '1', 1, false},
      {"FilledMeanwhile", '0', 2, true},
  };
  int seq = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sample_.seq = ++seq;
    const size_t orders_before = Orders().size();
    const int rid = Hedged();
    Answer(rid, 0);
    Advance(3000);
    Timer();
    CThostFtdcOrderField at_broker = HedgeReturn(rid, c.status, c.traded, 60 + seq);
    at_broker.RequestID = 0;
    AnswerOrderQuery({at_broker});
    Advance(1000);
    Timer();
    EXPECT_EQ(Orders().size(), orders_before + 1) << "not sent a second time";
    EXPECT_TRUE(ReportLog::With("对冲未成").empty());
    if (c.ends) {
      EXPECT_EQ(Hedge(rid), nullptr);
    } else {
      ASSERT_NE(Hedge(rid), nullptr);
      EXPECT_EQ(Hedge(rid)->order.BrokerOrderSeq, 60 + seq);
    }
    Advance(5000);  // the next case's query is not paced behind this one's
  }
}

TEST_F(AccountDown, AnOrderTheAccountShowedBeforeAHedgeWentOutIsAnEarlierHedgesOfItsContents) {
  // The first hedge's answer is lost with the connection (fate unknown); its order's
  // return comes after the reconnection without its request id. A second sample order of
  // the same contents is hedged after that. The order query's answer names no request
  // id: the order is the first hedge's, not the second's.
  const int first = Hedged();
  Answer(first, 2005);
  CThostFtdcOrderField shown = HedgeReturn(first, '3', 0, 80);
  shown.RequestID = 0;
  Dispatch(OrderReturnRecord(shown));
  sample_.seq = 2;
  Dispatch(sample_.Record());
  const int second = LastOrder().RequestID;
  ASSERT_NE(second, first);
  Advance(3000);
  Timer();
  AnswerOrderQuery({shown});
  ASSERT_NE(Hedge(first), nullptr);
  EXPECT_EQ(Hedge(first)->order.BrokerOrderSeq, 80);
  ASSERT_NE(Hedge(second), nullptr);
  EXPECT_EQ(Hedge(second)->order.OrderStatus, 0) << "not its order";
}

TEST_F(AccountDown, AHedgeJustSentTakesNoOrderByContentsItsReturnsAreOnTheirWay) {
  // An order answer (the login chain's) comes while a hedge is on its way; it holds a
  // working order of the same contents that is another's. The hedge's own return follows.
  const int rid = Hedged();
  Answer(rid, 0);
  CThostFtdcOrderField others = HedgeReturn(rid, '3', 0, 70);
  others.RequestID = 0;
  st_cpack login_answer = Record(TID_ReqQryOrder);
  copy_field(login_answer.account, kOrderAccount);
  put_body(login_answer, others);
  Dispatch(login_answer);
  ASSERT_NE(Hedge(rid), nullptr);
  EXPECT_EQ(Hedge(rid)->order.OrderStatus, 0) << "not taken by contents";
  Return(rid, '3', 0, 71);
  EXPECT_EQ(Hedge(rid)->order.BrokerOrderSeq, 71);
  EXPECT_TRUE(ReportLog::With("按委托内容对上").empty());
}

TEST_F(AccountDown, AnUnheardHedgeIsAskedForAnIntervalAfterItsRequestLeftTheAdapter) {
  // The adapter answers the inserts it hands on. A hedge's request that waits behind a
  // slow call in the adapter's order thread has no answer yet; a query on the adapter's
  // query thread would overtake it, and its answer, without the order, would have the
  // hedge sent a second time.
  const int first = Hedged();
  Answer(first, 0);
  Return(first, '0', 2, 50);
  Timer();
  ASSERT_EQ(Hedge(first), nullptr);
  const size_t queries = FakeGateway::SentOfType(TID_ReqQryOrder).size();
  sample_.seq = 2;
  const int rid = Hedged();
  Advance(3000);
  Timer();
  EXPECT_EQ(FakeGateway::SentOfType(TID_ReqQryOrder).size(), queries) << "not left yet";
  Answer(rid, 0);
  Advance(2999);
  Timer();
  EXPECT_EQ(FakeGateway::SentOfType(TID_ReqQryOrder).size(), queries);
  Advance(1);
  Timer();
  EXPECT_EQ(FakeGateway::SentOfType(TID_ReqQryOrder).size(), queries + 1);
  // One whose answer never comes is asked for after an account wait.
  sample_.seq = 3;
  const int silent = Hedged();
  Return(rid, '0', 2, 51);
  Advance(29999);
  Timer();
  const size_t before = FakeGateway::SentOfType(TID_ReqQryOrder).size();
  ASSERT_NE(Hedge(silent), nullptr);
  EXPECT_EQ(Hedge(silent)->unheard_query_id, 0);
  Advance(1);
  Timer();
  EXPECT_NE(Hedge(silent)->unheard_query_id, 0);
  EXPECT_GE(FakeGateway::SentOfType(TID_ReqQryOrder).size(), before);
}

TEST_F(AccountDown, AnOrderThatMayBeAHedgeJustSentIsNotTakenForAnEarlierOneOfItsContents) {
  // The first hedge's fate is unknown and it is asked for. A second of the same contents is
  // sent; the answer holds one order of those contents, the second's, whose return is on
  // its way. Taken for the first, the second's chain would lose its order (working) or
  // both chains would count its lots (filled) and one sample order stay unhedged.
  const struct {
    const char* name;
    char status;
    int traded;
  } cases[] = {{"Working", '3', 0}, {"Filled", '0', 2}};
  int seq = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReportLog::Texts().clear();
    sample_.seq = ++seq;
    const int first = Hedged();
    Answer(first, 2005);
    Advance(3000);
    Timer();
    sample_.seq = ++seq;
    Dispatch(sample_.Record());
    const int second = LastOrder().RequestID;
    Answer(second, 0);
    const int order_seq = 90 + seq;
    CThostFtdcOrderField seconds = HedgeReturn(second, c.status, c.traded, order_seq);
    seconds.RequestID = 0;
    AnswerOrderQuery({seconds});
    ASSERT_NE(Hedge(first), nullptr) << "neither taken nor ended: asked again";
    EXPECT_EQ(Hedge(first)->order.OrderStatus, 0);
    EXPECT_TRUE(ReportLog::With("对冲未成").empty());
    Return(second, c.status, c.traded, order_seq);
    if (c.traded == 0) {
      EXPECT_EQ(Hedge(second)->order.BrokerOrderSeq, order_seq);
    }
    // Asked again: the order is the second's, the first is not in the book.
    Advance(3000);
    Timer();
    AnswerOrderQuery({HedgeReturn(second, c.status, c.traded, order_seq)});
    EXPECT_EQ(Hedge(first), nullptr);
    const std::vector<std::string> unhedged = ReportLog::With("对冲未成");
    ASSERT_EQ(unhedged.size(), 1u);
    EXPECT_NE(unhedged[0].find("ID=" + std::to_string(first) + "|"), std::string::npos);
    if (c.traded == 0) {
      ASSERT_NE(Hedge(second), nullptr);
      EXPECT_EQ(Hedge(second)->order.BrokerOrderSeq, order_seq);
      Return(second, '0', 2, order_seq);
    }
    Timer();
    EXPECT_EQ(Hedge(second), nullptr);
    Advance(5000);  // the next case's query is not paced behind this one's
  }
}

TEST_F(AccountDown, ARefusalThatTheBrokersReturnsContradictSendsNothingAgain) {
  // The order's return came first; a "never left" or "fate unknown" refusal of the same
  // request after it is wrong, and sent again the hedge would be doubled.
  int seq = 90;
  for (int code : {-1, 2001, 2005, 90002}) {
    for (bool as_error_return : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "code " << code << " error return " << as_error_return);
      sample_.seq = ++seq;
      const int rid = Hedged();
      const size_t sent = Orders().size();
      Return(rid, '3', 0, seq);
      if (as_error_return) {
        InsertError(rid, code);
      } else {
        Answer(rid, code);
      }
      Advance(1000);
      Timer();
      Advance(1000);
      Timer();
      EXPECT_EQ(Orders().size(), sent) << "not sent again";
      ASSERT_NE(Hedge(rid), nullptr);
      EXPECT_EQ(Hedge(rid)->order.BrokerOrderSeq, seq);
      EXPECT_TRUE(ReportLog::With("对冲未成").empty());
      EXPECT_TRUE(ReportLog::With("对冲待发").empty());
      Return(rid, '0', Hedge(rid)->input_order.VolumeTotalOriginal, seq);
      Timer();
      EXPECT_EQ(Hedge(rid), nullptr);
    }
  }
}

TEST_F(AccountDown, HedgePlacedWhileAnAnswerArrivesIsNotInIt) {
  // The unheard hedge's order filled meanwhile. A hedge of the same contents placed after
  // the answer began reached the broker after the query: the order can only be the first.
  const int rid = Hedged();
  Answer(rid, 0);
  Advance(3000);
  Timer();
  const std::vector<st_cpack> queries = FakeGateway::SentOfType(TID_ReqQryOrder);
  ASSERT_EQ(queries.size(), 1u);
  st_cpack first = Record(TID_ReqQryOrder);
  first.rid = queries[0].rid;
  copy_field(first.account, kOrderAccount);
  first.more = 1;
  CThostFtdcOrderField other = HedgeReturn(rid, '0', 1, 70);
  other.RequestID = 0;
  other.VolumeTotalOriginal = 1;  // another order of the account
  put_body(first, other);
  Dispatch(first);
  sample_.seq = 12;
  const int later = Hedged();
  CThostFtdcOrderField filled = HedgeReturn(rid, '0', 2, 71);
  filled.RequestID = 0;
  st_cpack last = first;
  last.more = 0;
  put_body(last, filled);
  Dispatch(last);
  Advance(1000);
  Timer();
  EXPECT_EQ(Orders().size(), 2u) << "neither sent again";
  EXPECT_EQ(Hedge(rid), nullptr) << "ended filled";
  ASSERT_NE(Hedge(later), nullptr);
  EXPECT_EQ(Hedge(later)->order.OrderStatus, 0) << "still waits for its own returns";
  EXPECT_TRUE(ReportLog::With("对冲未成").empty());
}

TEST_F(AccountDown, UnheardHedgeIsNotGivenAFinishedOrderNumberedBeforeItWentOut) {
  const int first = Hedged();
  Return(first, '3', 0, 80);  // the account's orders are numbered up to 80 by now
  sample_.seq = 12;
  const int rid = Hedged();
  Answer(rid, 0);
  Advance(3000);
  Timer();
  ASSERT_EQ(FakeGateway::SentOfType(TID_ReqQryOrder).size(), 1u);
  CThostFtdcOrderField older = HedgeReturn(rid, '0', 2, 75);  // its contents, not its own
  older.RequestID = 0;
  AnswerOrderQuery({older});
  Advance(1000);
  Timer();
  EXPECT_EQ(Orders().size(), 3u) << "the broker never took it: sent again";
  EXPECT_EQ(Hedge(rid), nullptr);
}

TEST_F(AccountDown, AnswerOfAQuerySentBeforeAnUnheardHedgeWasPlacedDoesNotSendItAgain) {
  // A query out for one unheard hedge cannot speak of a hedge placed after it: taking its
  // answer for "the broker never took it" would send that hedge a second time.
  const int first = Hedged();
  Answer(first, 0);
  Advance(3000);
  Timer();
  ASSERT_EQ(FakeGateway::SentOfType(TID_ReqQryOrder).size(), 1u);
  sample_.seq = 12;
  Dispatch(sample_.Record());
  const int second = LastOrder().RequestID;
  Answer(second, 0);
  Advance(3000);
  Timer();  // the second is unheard for its interval while the first query is out
  EXPECT_EQ(FakeGateway::SentOfType(TID_ReqQryOrder).size(), 1u) << "one query at a time";
  AnswerOrderQuery({HedgeReturn(first, '3', 0, 61)});
  Advance(1000);
  Timer();
  EXPECT_EQ(Orders().size(), 2u) << "not sent again on an answer that could not name it";
  ASSERT_NE(Hedge(second), nullptr);
  EXPECT_NE(Hedge(second)->state, kHedgeAwaitingAccount);

  // It is asked for by a query of its own, whose answer does settle it.
  Advance(3000);
  Timer();
  ASSERT_EQ(FakeGateway::SentOfType(TID_ReqQryOrder).size(), 2u);
  AnswerOrderQuery({HedgeReturn(first, '3', 0, 61)});
  Advance(1000);
  Timer();
  EXPECT_EQ(Orders().size(), 3u) << "the broker never took it: sent again";
  EXPECT_EQ(Hedge(second), nullptr);
}

// ---------------------------------------------------------------------------------------
// Restarts

class Restarted : public AccountDown {
 protected:
  // A second engine on the same program folder: a new process of the program. It follows
  // with the row given and has seen the order account's login answer.
  std::unique_ptr<Engine> Restart(const SetParamRow& row) {
    engine_.OnDispatchEnd();
    auto engine = std::make_unique<Engine>(&link_, &reports_, folder_.file("dat/contractpair.dat"));
    st_cpack r = InstrumentRecord("m2405", 1.0, true, "DCE");
    engine->DispatchRecord(r);
    CThostFtdcRspUserLoginField login = {};
    copy_field(login.TradingDay, kDay);
    copy_field(login.UserID, kOrderAccount);
    st_cpack answer = Record(TID_ReqUserLogin);
    copy_field(answer.account, kOrderAccount);
    put_body(answer, login);
    engine->DispatchRecord(answer);
    for (st_cpack s : {SetParamRecord(row), ControlRecord(TID_GDStart, kOrderAccount)})
      engine->DispatchRecord(s);
    return engine;
  }
  // The login chain's order answer: the records given, the last one marked last.
  static void OrderAnswer(Engine& engine, const std::vector<CThostFtdcOrderField>& orders) {
    for (size_t i = 0; i <= orders.size(); ++i) {
      if (i == orders.size() && !orders.empty()) break;
      st_cpack record = Record(TID_ReqQryOrder);
      copy_field(record.account, kOrderAccount);
      record.more = i + 1 < orders.size() ? 1 : 0;
      if (i < orders.size()) put_body(record, orders[i]);
      engine.DispatchRecord(record);
    }
  }
  static void TimerOn(Engine& engine) {
    st_cpack timer = Record(kTimerType);
    engine.DispatchRecord(timer);
  }
};

TEST_F(Restarted, RestoredHedgesTakeTheBrokersStateFromTheLoginChainsOrderAnswer) {
  // Three hedges out when the program ends: one fills, one is cancelled by hand and one
  // never reached the broker (the program ended between the journal and the request).
  std::vector<int> rids;
  for (int seq : {11, 12, 13}) {
    sample_.seq = seq;
    rids.push_back(Hedged());
  }
  const CThostFtdcOrderField filled = HedgeReturn(rids[0], '0', 2, 61);
  const CThostFtdcOrderField cancelled = HedgeReturn(rids[1], '5', 0, 62);
  ReportLog::Texts().clear();
  auto engine = Restart(Row());
  FollowBook& book = engine->BookOf(kOrderAccount);
  ASSERT_EQ(book.hedge_orders.size(), 3u);

  OrderAnswer(*engine, {filled, cancelled});
  TimerOn(*engine);
  EXPECT_TRUE(book.hedge_orders.empty()) << "every chain ended";
  std::vector<std::string> unhedged = ReportLog::With("对冲未成");
  ASSERT_EQ(unhedged.size(), 2u);
  EXPECT_NE(unhedged[0].find("ID=" + std::to_string(rids[2])), std::string::npos);
  EXPECT_NE(unhedged[1].find("ID=" + std::to_string(rids[1])), std::string::npos);
  EXPECT_EQ(Orders().size(), 3u) << "nothing hedged again";
}

TEST_F(Restarted, AnswerThatNamesNoRequestIdsGivesRestoredHedgesTheStateOfTheirOrders) {
  // A back end that knows an order's request id only in the process that sent it (XT)
  // answers the orders of an earlier process without it: the restored hedge takes the
  // state of the working order with its contents, the latest one, not one another hedge
  // follows and not one that names another chain's request id.
  const int ended = Hedged();
  Return(ended, '0', 2, 63);  // filled: its chain ended before the restart
  Timer();
  sample_.seq = 12;
  sample_.offset = '1';  // a close
  const int rid = Hedged();
  const CThostFtdcOrderField named_other = HedgeReturn(ended, '0', 2, 63);
  CThostFtdcOrderField earlier = HedgeReturn(rid, '0', 2, 64);  // finished: maybe another's
  // Numbered after 63, the ended hedge's order, which the account showed before this
  // hedge went out.
  CThostFtdcOrderField working = HedgeReturn(rid, '3', 0, 65);
  CThostFtdcOrderField other_volume = HedgeReturn(rid, '3', 0, 66);
  other_volume.VolumeTotalOriginal = 1;
  for (CThostFtdcOrderField* o : {&earlier, &working, &other_volume}) o->RequestID = 0;
  // A back end may answer a close with another close flag than the one sent.
  ASSERT_NE(working.CombOffsetFlag[0], '0');
  working.CombOffsetFlag[0] = working.CombOffsetFlag[0] == '3' ? '1' : '3';
  ReportLog::Texts().clear();
  auto engine = Restart(Row());
  FollowBook& book = engine->BookOf(kOrderAccount);
  OrderAnswer(*engine, {earlier, working, other_volume, named_other});
  TimerOn(*engine);
  EXPECT_TRUE(ReportLog::With("对冲未成").empty()) << "the hedge works at the broker";
  ASSERT_EQ(book.hedge_orders.count(rid), 1u);
  EXPECT_EQ(book.hedge_orders.at(rid).order.BrokerOrderSeq, 65);
  EXPECT_EQ(book.hedge_orders.at(rid).order.OrderStatus, '3');
  EXPECT_EQ(Orders().size(), 2u) << "nothing hedged again";

  // Its later returns name no request id either: the order's number ties them to it.
  working.OrderStatus = '5';
  st_cpack cancelled_return = OrderReturnRecord(working);
  engine->DispatchRecord(cancelled_return);
  ASSERT_EQ(book.hedge_orders.count(rid), 1u);
  EXPECT_EQ(book.hedge_orders.at(rid).order.OrderStatus, '5');
}

// A restored hedge whose order finished while the program was down, on a back end whose
// returns and answers after a restart name no request id of an earlier process (XT): the
// broker's order number, journalled from the hedge's first return, ties the order to it.
struct NumberedCase {
  const char* name;
  bool number_journalled;  // a return named the hedge's order before the program ended
  char status;             // of the order at the broker after the restart
  int traded;              // of its 2 lots
  bool pushed_first;       // its return (no request id) comes before the answer
  bool other_side;         // the answer's order of that number is of the other side
  int unhedged;            // 未对冲 of the report expected; 0: none
};

TEST_F(Restarted, OrderFinishedWhileDownIsTheRestoredHedgesByItsJournalledNumber) {
  const NumberedCase cases[] = {
      {"FilledEndsFilled", true, '0', 2, false, false, 0},
      {"FilledPushedBeforeTheAnswerEndsFilled", true, '0', 2, true, false, 0},
      {"CancelledIsReportedWithItsRest", true, '5', 0, false, false, 2},
      {"PartlyTradedAndCancelledIsReportedWithItsRest", true, '5', 1, false, false, 1},
      // The program ended between the request and the first return: no number, but the
      // answer holds one finished order of its contents, numbered after it was journalled.
      {"WithoutANumberTheOneFinishedOrderOfItsContentsIsTaken", false, '0', 2, false, false, 0},
      {"WithoutANumberACancelledOneIsReportedWithItsRest", false, '5', 1, false, false, 1},
      {"ANumberOfTheOtherSideIsNotTaken", true, '0', 2, false, true, 2},
  };
  int seq = 20;
  for (const NumberedCase& c : cases) {
    SCOPED_TRACE(c.name);
    sample_.seq = ++seq;
    const int rid = Hedged();
    const int order_seq = 60 + seq;
    if (c.number_journalled) Return(rid, '3', 0, order_seq);
    CThostFtdcOrderField at_broker = HedgeReturn(rid, c.status, c.traded, order_seq);
    at_broker.RequestID = 0;  // an earlier process's order: its request id is not known
    if (c.other_side) at_broker.Direction = at_broker.Direction == '0' ? '1' : '0';
    ReportLog::Texts().clear();
    auto engine = Restart(Row());
    FollowBook& book = engine->BookOf(kOrderAccount);
    ASSERT_EQ(book.hedge_orders.count(rid), 1u);
    if (c.pushed_first) {
      st_cpack pushed = OrderReturnRecord(at_broker);
      engine->DispatchRecord(pushed);
    }
    OrderAnswer(*engine, {at_broker});
    TimerOn(*engine);
    EXPECT_EQ(book.hedge_orders.count(rid), 0u) << "the chain ended";
    const std::vector<std::string> unhedged = ReportLog::With("对冲未成");
    if (c.unhedged == 0) {
      EXPECT_TRUE(unhedged.empty()) << "reported unhedged although it traded: " << unhedged[0];
    } else {
      ASSERT_EQ(unhedged.size(), 1u);
      EXPECT_NE(unhedged[0].find("ID=" + std::to_string(rid)), std::string::npos);
      EXPECT_NE(unhedged[0].find("未对冲=" + std::to_string(c.unhedged)), std::string::npos)
          << unhedged[0];
    }
    EXPECT_EQ(Orders().size(), static_cast<size_t>(seq - 20)) << "nothing hedged again";
    // The next case's program is a new process again: this one's journal is closed.
    engine->OnDispatchEnd();
  }
}

TEST_F(Restarted, FinishedOrdersAreTakenByContentsOnlyWhereTheyCanBeNoOtherOnes) {
  // Restored hedges without a journalled number, and finished orders of their contents in
  // the answer that names no request ids.
  const int first = Hedged();
  Return(first, '3', 0, 61);  // journalled: 61
  Timer();
  sample_.seq = 12;
  const int second = Hedged();  // journalled after 61: its order is numbered above
  sample_.seq = 13;
  const int third = Hedged();  // the same contents as the second
  sample_.seq = 14;
  sample_.volume = 4;
  const int fourth = Hedged();  // contents of its own
  sample_.seq = 15;
  sample_.volume = 5;
  const int fifth = Hedged();  // contents of its own
  // 61: the first's order, by its number. 70: the second's or the third's (which one
  // changes nothing: one of them reached the broker, the other did not). 59 has the
  // fourth's contents but was numbered before any of these hedges was journalled. 72 and
  // 73 have the fifth's contents: one is not the fifth's.
  CThostFtdcOrderField first_order = HedgeReturn(first, '0', 2, 61);
  CThostFtdcOrderField either = HedgeReturn(second, '0', 2, 70);
  CThostFtdcOrderField before = HedgeReturn(fourth, '0', 4, 59);
  CThostFtdcOrderField one_of_two = HedgeReturn(fifth, '0', 5, 72);
  CThostFtdcOrderField other_of_two = HedgeReturn(fifth, '0', 5, 73);
  ASSERT_EQ(before.VolumeTotalOriginal, 4);
  for (CThostFtdcOrderField* o : {&first_order, &before, &either, &one_of_two, &other_of_two})
    o->RequestID = 0;
  ReportLog::Texts().clear();
  auto engine = Restart(Row());
  FollowBook& book = engine->BookOf(kOrderAccount);
  OrderAnswer(*engine, {before, first_order, either, one_of_two, other_of_two});
  TimerOn(*engine);
  EXPECT_TRUE(book.hedge_orders.empty()) << "every chain ended";
  const std::vector<std::string> unhedged = ReportLog::With("对冲未成");
  auto reported = [&](int rid) {
    return std::count_if(unhedged.begin(), unhedged.end(), [&](const std::string& text) {
      return text.find("ID=" + std::to_string(rid) + "|") != std::string::npos;
    });
  };
  EXPECT_EQ(reported(first), 0);
  EXPECT_EQ(reported(second) + reported(third), 1) << "one of the two traded";
  EXPECT_EQ(reported(fourth), 1);
  EXPECT_EQ(reported(fifth), 1);
  EXPECT_EQ(unhedged.size(), 3u);
}

TEST_F(Restarted, AnOrderThatMayBeAHedgeJustSentIsNotTakenForARestoredOneOfItsContents) {
  // A hedge out when the program ended never reached the broker. After the restart a
  // second sample order of the same contents is hedged, and its order fills at once; the
  // login chain's answer, which names no request ids, holds that order before the new
  // hedge's own return comes. Taken for the restored hedge, both chains would count its
  // lots and one sample order stay unhedged without a report.
  const int restored = Hedged();
  ReportLog::Texts().clear();
  auto engine = Restart(Row());
  FollowBook& book = engine->BookOf(kOrderAccount);
  ASSERT_EQ(book.hedge_orders.count(restored), 1u);
  sample_.seq = 12;
  st_cpack sample = sample_.Record();
  engine->DispatchRecord(sample);
  const int fresh = LastOrder().RequestID;
  ASSERT_NE(fresh, restored);
  CThostFtdcOrderField filled = HedgeReturn(fresh, '0', 2, 70);
  filled.RequestID = 0;
  OrderAnswer(*engine, {filled});
  TimerOn(*engine);
  ASSERT_EQ(book.hedge_orders.count(restored), 1u) << "neither taken nor ended";
  EXPECT_EQ(book.hedge_orders.at(restored).order.OrderStatus, 0);
  EXPECT_TRUE(ReportLog::With("对冲未成").empty());
  st_cpack fresh_return = OrderReturnRecord(HedgeReturn(fresh, '0', 2, 70));
  engine->DispatchRecord(fresh_return);
  TimerOn(*engine);
  EXPECT_EQ(book.hedge_orders.count(fresh), 0u) << "filled";

  // The restored hedge is asked for after an interval; the answer settles it.
  const size_t queries = FakeGateway::SentOfType(TID_ReqQryOrder).size();
  Advance(3000);
  TimerOn(*engine);
  ASSERT_EQ(FakeGateway::SentOfType(TID_ReqQryOrder).size(), queries + 1);
  OrderAnswer(*engine, {filled});
  EXPECT_EQ(book.hedge_orders.count(restored), 0u);
  const std::vector<std::string> unhedged = ReportLog::With("对冲未成");
  ASSERT_EQ(unhedged.size(), 1u);
  EXPECT_NE(unhedged[0].find("ID=" + std::to_string(restored) + "|"), std::string::npos);
  EXPECT_EQ(Orders().size(), 2u) << "nothing hedged again";
}

TEST_F(Restarted, AnOrderWhoseNumberIsJournalledIsNotTakenByContentsForAnotherHedge) {
  // Two hedges of the same contents: the first one's order is known by its number; the
  // second never reached the broker. After the restart the first one's order works, and
  // the answer names no request ids: it is the first hedge's, not the second's.
  const int first = Hedged();
  Return(first, '3', 0, 61);
  sample_.seq = 12;
  const int second = Hedged();
  CThostFtdcOrderField working = HedgeReturn(first, '3', 0, 61);
  working.RequestID = 0;
  ReportLog::Texts().clear();
  auto engine = Restart(Row());
  FollowBook& book = engine->BookOf(kOrderAccount);
  OrderAnswer(*engine, {working});
  TimerOn(*engine);
  ASSERT_EQ(book.hedge_orders.count(first), 1u);
  EXPECT_EQ(book.hedge_orders.at(first).order.BrokerOrderSeq, 61);
  EXPECT_EQ(book.hedge_orders.count(second), 0u);
  const std::vector<std::string> unhedged = ReportLog::With("对冲未成");
  ASSERT_EQ(unhedged.size(), 1u);
  EXPECT_NE(unhedged[0].find("ID=" + std::to_string(second)), std::string::npos);
}

TEST_F(Restarted, AnswerWithoutOrdersEndsTheRestoredHedgesOnlyForItsOwnAccount) {
  const int rid = Hedged();
  auto engine = Restart(Row());
  FollowBook& book = engine->BookOf(kOrderAccount);
  st_cpack other = Record(TID_ReqQryOrder);
  copy_field(other.account, "8002");
  engine->DispatchRecord(other);
  ASSERT_EQ(book.hedge_orders.count(rid), 1u);
  OrderAnswer(*engine, {});
  EXPECT_EQ(book.hedge_orders.count(rid), 0u);
  EXPECT_EQ(ReportLog::With("对冲未成").size(), 1u);
}

TEST_F(Restarted, ChainsThatEndedBeforeTheRestartAreNeitherTakenUpNorReportedAgain) {
  const int refused = Hedged(/*reorder_limit=*/0);
  Answer(refused, 31);
  sample_.seq = 12;
  const int filled = Hedged(0);
  Return(filled, '0', 2, 62);
  Timer();
  ASSERT_EQ(ReportLog::With("对冲未成").size(), 1u);
  auto engine = Restart(Row());
  EXPECT_TRUE(engine->BookOf(kOrderAccount).hedge_orders.empty());
  OrderAnswer(*engine, {HedgeReturn(filled, '0', 2, 62)});
  TimerOn(*engine);
  EXPECT_EQ(ReportLog::With("对冲未成").size(), 1u);
  EXPECT_EQ(Orders().size(), 2u);
}

TEST_F(Restarted, ANewHedgeTakesNoRequestIdAnEarlierProcessJournalled) {
  const int first = Hedged();
  Return(first, '0', 2, 61);
  Timer();  // filled: the chain is done with
  auto engine = Restart(Row());
  FakeGateway::SetNextId(first);  // the new process hands the same ids out again
  SampleOrder other;
  other.seq = 12;
  st_cpack record = other.Record();
  engine->DispatchRecord(record);
  ASSERT_EQ(Orders().size(), 2u);
  EXPECT_NE(LastOrder().RequestID, first);
}

TEST_F(Restarted, AHedgeResentAfterARefusalIsTheOneTakenUp) {
  const int rid = Hedged();
  Answer(rid, -1);
  Advance(1000);
  Timer();
  const int again = LastOrder().RequestID;
  ASSERT_NE(again, rid);
  auto engine = Restart(Row());
  FollowBook& book = engine->BookOf(kOrderAccount);
  EXPECT_EQ(book.hedge_orders.count(rid), 0u);
  EXPECT_EQ(book.hedge_orders.count(again), 1u);
  EXPECT_EQ(book.followed.at(OrderKey(sample_.Field())), again);
}

TEST_F(Restarted, AChainEndedWhileWaitingForItsAccountIsReportedAtOneRestartOnly) {
  // The program ends while the hedge waits for its account: the next process reports the
  // chain unhedged, and the one after it does not report it again.
  const int rid = Hedged();
  Answer(rid, -1);
  // Its resend began: the record that says the request never reached the broker is
  // written, the program ends before the new request's.
  const JournalId id{kOrderAccount, kSampleAccount, kDay};
  const std::string path = folder_.file("dat/follow_" + std::string(kOrderAccount) + "_" +
                                        kSampleAccount + "_" + kDay + ".jnl");
  JournalLoad load = ReadJournal(path, id);
  ASSERT_FALSE(load.entries.empty());
  JournalEntry never_sent = load.entries.back();
  ASSERT_EQ(never_sent.request_id, rid);
  never_sent.volume = 0;
  std::string error;
  ASSERT_TRUE(engine_.journal().Append(id, never_sent, &error)) << error;
  ReportLog::Texts().clear();
  auto first = Restart(Row());
  EXPECT_EQ(ReportLog::With("对冲未成").size(), 1u);
  EXPECT_EQ(first->BookOf(kOrderAccount).hedge_orders.count(rid), 0u);
  first->OnDispatchEnd();
  auto second = Restart(Row());
  EXPECT_EQ(ReportLog::With("对冲未成").size(), 1u) << "reported again by the next process";
  EXPECT_EQ(Orders().size(), 1u);
}

TEST_F(Restarted, ModeOneTradeCountedWithoutAHedgeStillCountsAfterARestart) {
  // Half a lot per sample lot, sized from the trades: the first trade hedges one lot, the
  // second adds nothing, the fourth another lot, whether or not the program restarted
  // after the second (quick mode replays nothing).
  SetParamRow row = Row();
  row.open_mode = 1;
  row.ratio = 0.5;
  Follow(row);
  SampleTrade trade;
  auto send = [&](Engine& engine, const char* id) {
    trade.trade_id = id;
    st_cpack record = trade.Record();
    engine.DispatchRecord(record);
  };
  send(engine_, "T1");
  send(engine_, "T2");
  ASSERT_EQ(Orders().size(), 1u);
  auto engine = Restart(row);
  send(*engine, "T3");
  EXPECT_EQ(Orders().size(), 1u);
  send(*engine, "T4");
  ASSERT_EQ(Orders().size(), 2u) << "four sample lots, two hedged";
  EXPECT_EQ(LastOrder().VolumeTotalOriginal, 1);
  send(*engine, "T2");  // a replay counts once
  const FollowCoverage& cov = engine->BookOf(kOrderAccount).coverage.begin()->second;
  EXPECT_EQ(cov.sample_lots, 4);
  EXPECT_EQ(cov.hedge_lots, 2);
}

// ---------------------------------------------------------------------------------------
// Links that hedge nothing

TEST_F(HedgeEngine, LinkWithoutRatioOrFixedLotsSaysWhyItFollowsNothing) {
  SetParamRow row = Row();
  row.first = true;
  row.ratio = 0.0;
  row.fixed_volume = 0;
  Follow(row);
  std::vector<std::string> reports = ReportLog::With("跟单设置");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find(kSampleAccount), std::string::npos) << reports[0];
  EXPECT_NE(reports[0].find("不跟"), std::string::npos) << reports[0];
  Dispatch(SampleOrder{}.Record());
  EXPECT_TRUE(Orders().empty());
}

}  // namespace
