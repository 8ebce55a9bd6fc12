// The broker's controls over loopback sessions: another terminal's orders and cancels on
// an account, forced fills, the next request refused, delayed and dropped sessions, and
// which return of a fill comes first.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "sim/broker/records.h"
#include "tests/sim/broker_test_fixture.h"

namespace simbroker::test {
namespace {

using SteadyClock = std::chrono::steady_clock;

class ControlTest : public BrokerTest {
 protected:
  void SetUp() override {
    BrokerTest::SetUp();
    SetTouch("m2505", 3000, 10, 3002, 10);
  }
  // A session logged in as the sample account (it needs no authentication).
  std::unique_ptr<BrokerClient> Sample() {
    auto c = Connect();
    Frame login = c->Login(kBroker, kPlain, kPlainPassword);
    EXPECT_EQ(login.error_id(), 0);
    return c;
  }
  // A buy of m2505 below the ask: it rests.
  TerminalOrder RestingBuy(int volume) {
    TerminalOrder o;
    o.investor_id = kPlain;
    o.instrument_id = "m2505";
    o.direction = '0';
    o.offset = '0';
    o.price = 2990;
    o.volume = volume;
    return o;
  }
  // The next order return on c with the given status.
  std::optional<CThostFtdcOrderField> OrderWithStatus(BrokerClient& c, char status,
                                                      int timeout_ms = 5000) {
    auto f = c.Take(
        [status](const Frame& f) {
          return f.kind() == kind::kRtnOrder && f.As<CThostFtdcOrderField>().OrderStatus == status;
        },
        timeout_ms);
    if (!f) return std::nullopt;
    return f->As<CThostFtdcOrderField>();
  }
};

TEST_F(ControlTest, OtherTerminalsOrderReachesEverySessionWithItsOwnIds) {
  auto first = Sample();
  Welcome first_ids = welcome_;
  auto second = Sample();
  Welcome second_ids = welcome_;

  TerminalOrder order = RestingBuy(2);
  order.business_unit = "HS";
  Order placed;
  ASSERT_EQ(broker_->InsertOrderAs(order, &placed), 0);
  TerminalId terminal = broker_->OtherTerminal(kPlain);
  EXPECT_NE(terminal.session_id, first_ids.session_id);
  EXPECT_NE(terminal.session_id, second_ids.session_id);
  EXPECT_NE(terminal.front_id, first_ids.front_id);

  for (BrokerClient* c : {first.get(), second.get()}) {
    std::string statuses;
    for (int i = 0; i < 2; ++i) {
      auto f = c->TakeKind(kind::kRtnOrder);
      ASSERT_TRUE(f);
      auto r = f->As<CThostFtdcOrderField>();
      EXPECT_EQ(r.FrontID, terminal.front_id);
      EXPECT_EQ(r.SessionID, terminal.session_id);
      EXPECT_EQ(r.RequestID, 0);
      EXPECT_STREQ(r.BusinessUnit, "HS");
      EXPECT_STREQ(r.InvestorID, kPlain);
      EXPECT_STREQ(r.OrderRef, placed.req.order_ref.c_str());
      EXPECT_EQ(r.BrokerOrderSeq, placed.broker_order_seq);
      EXPECT_NE(r.BrokerOrderSeq, 0);
      statuses += r.OrderStatus;
    }
    EXPECT_EQ(statuses, "a3");
  }

  // The terminal's next order takes the next reference; the same reference is refused.
  Order next;
  ASSERT_EQ(broker_->InsertOrderAs(RestingBuy(1), &next), 0);
  EXPECT_EQ(std::stoi(next.req.order_ref), std::stoi(placed.req.order_ref) + 1);
  TerminalOrder again = RestingBuy(1);
  again.order_ref = placed.req.order_ref;
  EXPECT_EQ(broker_->InsertOrderAs(again), err::kDuplicateOrder);
  auto refused = first->TakeKind(kind::kErrRtnOrderInsert);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->error_id(), err::kDuplicateOrder);
}

// A control call hands the returns it causes to the sessions' sockets before it returns:
// none waits in the broker for the loop's thread to wake. Twenty rounds of an order, a
// part fill and a cancel, each checked at once after the call.
TEST_F(ControlTest, ControlCallsLeaveNoReturnWaitingInTheBroker) {
  auto c = Sample();
  std::vector<std::string> waiting;
  auto check = [&](const char* call, int round) {
    if (broker_->Stats().output_waiting != 0)
      waiting.push_back(std::string(call) + " " + std::to_string(round));
  };
  for (int round = 0; round < 20; ++round) {
    Order placed;
    ASSERT_EQ(broker_->InsertOrderAs(RestingBuy(2), &placed), 0);
    check("order", round);
    ASSERT_EQ(broker_->FillOrder(placed.broker_order_seq, 2990, 1), 0);
    check("fill", round);
    TerminalCancel cancel;
    cancel.investor_id = kPlain;
    cancel.broker_order_seq = placed.broker_order_seq;
    ASSERT_EQ(broker_->CancelOrderAs(cancel), 0);
    check("cancel", round);
    ASSERT_TRUE(OrderWithStatus(*c, '5'));
  }
  EXPECT_TRUE(waiting.empty()) << "returns left waiting after: "
                               << ::testing::PrintToString(waiting);
}

TEST_F(ControlTest, OtherTerminalCancelsItsOrderByReference) {
  auto c = Sample();
  Order placed;
  ASSERT_EQ(broker_->InsertOrderAs(RestingBuy(1), &placed), 0);
  ASSERT_TRUE(OrderWithStatus(*c, '3'));

  // The account's own session cannot cancel it by reference: the ids are the terminal's.
  TerminalCancel wrong;
  wrong.investor_id = kPlain;
  wrong.order_ref = placed.req.order_ref;
  wrong.terminal = {welcome_.front_id, welcome_.session_id};
  EXPECT_EQ(broker_->CancelOrderAs(wrong), err::kOrderNotFound);

  TerminalCancel cancel;
  cancel.investor_id = kPlain;
  cancel.order_ref = placed.req.order_ref;
  ASSERT_EQ(broker_->CancelOrderAs(cancel), 0);
  auto cancelled = OrderWithStatus(*c, '5');
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->BrokerOrderSeq, placed.broker_order_seq);
  EXPECT_EQ(broker_->CancelOrderAs(cancel), err::kOrderFinished);
}

TEST_F(ControlTest, ForcedPartialFillThenADelayedCancel) {
  auto c = Trader();
  c->Send(kind::kReqOrderInsert, 1, MakeOrder("m2505", '0', '0', 2990, 5, "7"));
  auto queued = OrderWithStatus(*c, '3');
  ASSERT_TRUE(queued);

  // Two of five lots at a price the quote never showed.
  ASSERT_EQ(broker_->FillOrder(queued->BrokerOrderSeq, 2985, 2), 0);
  auto part = OrderWithStatus(*c, '1');
  ASSERT_TRUE(part);
  EXPECT_EQ(part->VolumeTraded, 2);
  EXPECT_EQ(part->VolumeTotal, 3);
  auto trade = c->TakeKind(kind::kRtnTrade);
  ASSERT_TRUE(trade);
  EXPECT_DOUBLE_EQ(trade->As<CThostFtdcTradeField>().Price, 2985);
  EXPECT_EQ(trade->As<CThostFtdcTradeField>().Volume, 2);

  // The cancel is done at once, but the session hears of it only after the delay.
  constexpr int kDelayMs = 300;
  ASSERT_TRUE(broker_->DelaySession(welcome_.session_id, kDelayMs));
  auto sent = SteadyClock::now();
  c->Send(kind::kReqOrderAction, 2, CancelByRef(welcome_.front_id, welcome_.session_id, "7"));
  EXPECT_FALSE(OrderWithStatus(*c, '5', kDelayMs / 3));
  auto orders = broker_->GetOrders(kTrader);
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].status, '5');
  auto cancelled = OrderWithStatus(*c, '5');
  ASSERT_TRUE(cancelled);
  EXPECT_GE(
      std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - sent).count(),
      kDelayMs);
  EXPECT_EQ(cancelled->VolumeTraded, 2);

  // Without the delay the next answer comes as usual, after the held ones.
  ASSERT_TRUE(broker_->DelaySession(welcome_.session_id, 0));
  c->Sync();
}

struct FillCase {
  const char* name;
  int seq_offset;  // added to the resting order's BrokerOrderSeq
  double price;
  int volume;
  bool finish_first;  // cancel the order before the fill
  int error;
};

void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

class FillRefusal : public ControlTest, public ::testing::WithParamInterface<FillCase> {};

TEST_P(FillRefusal, LeavesTheOrderAsItWas) {
  const FillCase& p = GetParam();
  Order placed;
  ASSERT_EQ(broker_->InsertOrderAs(RestingBuy(3), &placed), 0);
  if (p.finish_first) {
    TerminalCancel cancel;
    cancel.investor_id = kPlain;
    cancel.broker_order_seq = placed.broker_order_seq;
    ASSERT_EQ(broker_->CancelOrderAs(cancel), 0);
  }
  EXPECT_EQ(broker_->FillOrder(placed.broker_order_seq + p.seq_offset, p.price, p.volume), p.error);
  EXPECT_TRUE(broker_->GetTrades(kPlain).empty());
  EXPECT_EQ(broker_->GetOrders(kPlain)[0].volume_traded, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FillRefusal,
    ::testing::Values(FillCase{"UnknownOrder", 100, 2990, 1, false, err::kOrderNotFound},
                      FillCase{"CancelledOrder", 0, 2990, 1, true, err::kOrderFinished},
                      FillCase{"MoreThanIsLeft", 0, 2990, 4, false, err::kOrderFieldError},
                      FillCase{"PriceOffTheTick", 0, 2990.5, 1, false, err::kOrderFieldError},
                      FillCase{"PriceAboveTheLimit", 0, 3300, 1, false, err::kOrderFieldError}),
    [](const auto& info) { return std::string(info.param.name); });

// One request kind refused once by the controls: the refusal as the session sees it, and
// the same request taken afterwards.
struct RefuseCase {
  const char* name;
  uint32_t kind;
  int error;
  size_t answer_record_size;  // the refused answer's record (0: none)
};

void PrintTo(const RefuseCase& c, std::ostream* os) { *os << c.name; }

class RefuseNext : public ControlTest, public ::testing::WithParamInterface<RefuseCase> {
 protected:
  std::string Request(uint32_t k, int n) {
    if (k == kind::kReqOrderInsert) {
      auto f = MakeOrder("m2505", '0', '0', 2990, 1, std::to_string(n));
      return std::string(reinterpret_cast<const char*>(&f), sizeof(f));
    }
    return std::string(RequestRecordSize(k), '\0');
  }
};

TEST_P(RefuseNext, RefusesOnceWithTheGivenError) {
  const RefuseCase& p = GetParam();
  auto c = Trader();
  broker_->RefuseNext(p.kind, p.error, kPlain);  // another account's rule stays unused
  broker_->RefuseNext(p.kind, p.error);

  std::string first = Request(p.kind, 1);
  c->Send(p.kind, 11, first.data(), first.size());
  auto refused = c->TakeAnswers(p.kind, 11);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].error_id(), p.error);
  EXPECT_EQ(refused[0].record_size(), p.answer_record_size);
  if (p.kind == kind::kReqOrderInsert) {
    auto ret = c->TakeKind(kind::kErrRtnOrderInsert);
    ASSERT_TRUE(ret);
    EXPECT_EQ(ret->error_id(), p.error);
    EXPECT_TRUE(broker_->GetOrders(kTrader).empty());
  }

  std::string second = Request(p.kind, 2);
  c->Send(p.kind, 12, second.data(), second.size());
  c->Sync();
  for (const Frame& f : c->received()) {
    if (f.kind() == p.kind && f.header.request_id == 12) {
      EXPECT_EQ(f.error_id(), 0) << f.error_msg();
    }
  }
  if (p.kind == kind::kReqOrderInsert) {
    EXPECT_EQ(broker_->GetOrders(kTrader).size(), 1u);
  }

  // The other account's rule is still there for its sessions.
  auto sample = Sample();
  std::string third = Request(p.kind, 3);
  sample->Send(p.kind, 13, third.data(), third.size());
  auto other = sample->TakeAnswers(p.kind, 13);
  ASSERT_FALSE(other.empty());
  EXPECT_EQ(other.back().error_id(), p.error);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RefuseNext,
    ::testing::Values(RefuseCase{"OrderInsert", kind::kReqOrderInsert, err::kInsufficientMoney,
                                 sizeof(CThostFtdcInputOrderField)},
                      RefuseCase{"SettlementConfirm", kind::kReqSettlementInfoConfirm, 77,
                                 sizeof(CThostFtdcSettlementInfoConfirmField)},
                      RefuseCase{"TradingAccountQuery", kind::kReqQryTradingAccount, 90, 0},
                      RefuseCase{"SettlementQuery", kind::kReqQrySettlementInfo, 90, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControlTest, RefusedLoginThenTheNextLoginIsTaken) {
  broker_->RefuseNext(kind::kReqUserLogin, err::kInvalidLogin, kPlain);
  auto c = Connect();
  Frame refused = c->Login(kBroker, kPlain, kPlainPassword);
  EXPECT_EQ(refused.error_id(), err::kInvalidLogin);
  EXPECT_EQ(refused.record_size(), sizeof(CThostFtdcRspUserLoginField));
  Frame taken = c->Login(kBroker, kPlain, kPlainPassword);
  EXPECT_EQ(taken.error_id(), 0);
}

TEST_F(ControlTest, DroppedSessionClosesAloneAndTheAccountTradesOn) {
  auto dropped = Sample();
  int dropped_id = welcome_.session_id;
  auto kept = Sample();
  ASSERT_TRUE(broker_->DropSession(dropped_id));
  EXPECT_TRUE(dropped->WaitClosed());
  EXPECT_FALSE(broker_->DropSession(dropped_id));  // no longer open

  ASSERT_EQ(broker_->InsertOrderAs(RestingBuy(1)), 0);
  EXPECT_TRUE(OrderWithStatus(*kept, '3'));
  bool seen_closed = false;
  for (const SessionInfo& s : broker_->Sessions()) {
    if (s.session_id == dropped_id) seen_closed = !s.connected;
  }
  EXPECT_TRUE(seen_closed);
}

struct OrderOfReturnsCase {
  const char* name;
  bool trade_first;
  std::vector<uint32_t> kinds;  // the fill's flow records in order
};

void PrintTo(const OrderOfReturnsCase& c, std::ostream* os) { *os << c.name; }

class ReturnsOfAFill : public ControlTest,
                       public ::testing::WithParamInterface<OrderOfReturnsCase> {};

TEST_P(ReturnsOfAFill, ComeInTheChosenOrder) {
  const OrderOfReturnsCase& p = GetParam();
  ASSERT_TRUE(broker_->SetTradeFirst(kPlain, p.trade_first));
  auto c = Sample();
  Order placed;
  ASSERT_EQ(broker_->InsertOrderAs(RestingBuy(1), &placed), 0);
  ASSERT_TRUE(OrderWithStatus(*c, '3'));
  ASSERT_EQ(broker_->FillOrder(placed.broker_order_seq, 2990, 0), 0);
  ASSERT_TRUE(c->TakeKind(kind::kRtnTrade));
  ASSERT_TRUE(OrderWithStatus(*c, '0'));
  std::vector<uint32_t> kinds;
  for (const Frame& f : c->received()) {
    if (f.header.flow == kFlowPrivate) kinds.push_back(f.kind());
  }
  ASSERT_EQ(kinds.size(), 4u);
  EXPECT_EQ(std::vector<uint32_t>(kinds.begin() + 2, kinds.end()), p.kinds);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, ReturnsOfAFill,
    ::testing::Values(OrderOfReturnsCase{"OrderFirst", false, {kind::kRtnOrder, kind::kRtnTrade}},
                      OrderOfReturnsCase{"TradeFirst", true, {kind::kRtnTrade, kind::kRtnOrder}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace simbroker::test
