// Orders on the simulated broker over loopback: the life cycle of the returns, matching
// against the quote with partial fills, any-price orders, cancels, refusals, positions
// and funds after fills.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/sim/broker_test_fixture.h"

namespace simbroker::test {
namespace {

// Places orders through a test client, moves the quote by hand and checks what the broker sends
// back and how positions and funds change. Most tests run the same way: set a quote, log a trader
// in, send an insert or cancel, wait for a status with WaitStatus, then read the collected returns
// and trades. OrderReturns and Trades read everything received, including frames a wait has
// already taken, so they can check a whole sequence after the event. Tests that assert that
// nothing arrived, or count trades, call Sync first. FindPosition and GetFunds then show the
// effect on the account.
std::vector<CThostFtdcOrderField> OrderReturns(BrokerClient& c, const std::string& ref) {
  std::vector<CThostFtdcOrderField> out;
  for (const Frame& f : c.ReceivedOfKind(kind::kRtnOrder)) {
    auto o = f.As<CThostFtdcOrderField>();
    if (ref == o.OrderRef) out.push_back(o);
  }
  return out;
}

// Takes the trades of the whole connection, not of one order, so a test that counts them has to
// keep other fills off its client.
std::vector<CThostFtdcTradeField> Trades(BrokerClient& c) {
  std::vector<CThostFtdcTradeField> out;
  for (const Frame& f : c.ReceivedOfKind(kind::kRtnTrade)) {
    out.push_back(f.As<CThostFtdcTradeField>());
  }
  return out;
}

// Waits for an order return of ref with the given status.
std::optional<CThostFtdcOrderField> WaitStatus(BrokerClient& c, const std::string& ref,
                                               char status) {
  // The predicate skips frames of other kinds, orders and statuses, so intermediate returns may
  // come first without failing the wait. It matches on the reference alone, which is enough
  // because each client is one session.
  auto f = c.Take([&](const Frame& f) {
    if (f.kind() != kind::kRtnOrder) return false;
    auto o = f.As<CThostFtdcOrderField>();
    return ref == o.OrderRef && o.OrderStatus == status;
  });
  if (!f) return std::nullopt;
  return f->As<CThostFtdcOrderField>();
}

// The ask of 72010 is above the limit of 72000, so the buy rests at first. When the ask drops to
// 72000, equal to the limit, both lots fill from the five on offer.
TEST_F(BrokerTest, LimitOrderRestsAndFillsWhenTheQuoteCrosses) {
  SetTouch("cu2502", 71990, 10, 72010, 10);
  auto c = Trader();
  auto order = MakeOrder("cu2502", '0', '0', 72000, 2, "17");
  // The number goes into the record as well as into the frame header, because the returns below
  // are checked against the record's RequestID.
  order.RequestID = 4242;
  c->Send(kind::kReqOrderInsert, 4242, order);
  ASSERT_TRUE(WaitStatus(*c, "17", '3'));
  // A missing trade proves something only once the broker has had its chance to send one, hence
  // the round trip before the check.
  c->Sync();
  EXPECT_TRUE(Trades(*c).empty());

  SetTouch("cu2502", 71990, 10, 72000, 5);
  auto filled = WaitStatus(*c, "17", '0');
  ASSERT_TRUE(filled);
  auto trade = c->TakeKind(kind::kRtnTrade);
  ASSERT_TRUE(trade);

  auto returns = OrderReturns(*c, "17");
  // Exactly three, including the two that WaitStatus took. The assertion also guards the indexing
  // below.
  ASSERT_EQ(returns.size(), 3u);
  // First out: submitted and unknown; then accepted and queued; then all traded.
  EXPECT_EQ(returns[0].OrderSubmitStatus, '0');
  EXPECT_EQ(returns[0].OrderStatus, 'a');
  EXPECT_EQ(returns[1].OrderSubmitStatus, '3');
  EXPECT_EQ(returns[1].OrderStatus, '3');
  EXPECT_EQ(returns[2].OrderStatus, '0');
  EXPECT_EQ(returns[2].VolumeTraded, 2);
  for (const auto& r : returns) {
    EXPECT_EQ(r.RequestID, 4242);
    EXPECT_EQ(r.FrontID, welcome_.front_id);
    EXPECT_EQ(r.SessionID, welcome_.session_id);
    // BrokerOrderSeq is given with the first return and stays the same for the life of the order,
    // so it can link returns and trades.
    EXPECT_EQ(r.BrokerOrderSeq, returns[0].BrokerOrderSeq);
    EXPECT_STREQ(r.BrokerID, kBroker);
    EXPECT_STREQ(r.ExchangeID, "SHFE");
  }
  EXPECT_GT(returns[0].BrokerOrderSeq, 0);
  // Right-aligned, as the exchanges send it: blanks, then the digits.
  std::string sys_id = returns[1].OrderSysID;
  ASSERT_EQ(sys_id.size(), 12u);
  EXPECT_EQ(sys_id.front(), ' ');
  EXPECT_NE(sys_id.back(), ' ');

  auto t = trade->As<CThostFtdcTradeField>();
  EXPECT_DOUBLE_EQ(t.Price, 72000);
  EXPECT_EQ(t.Volume, 2);
  EXPECT_STREQ(t.OrderRef, "17");
  // The trade carries the same padded text as the order return, blanks included, so the two can be
  // compared without trimming.
  EXPECT_STREQ(t.OrderSysID, returns[1].OrderSysID);
  EXPECT_EQ(t.BrokerOrderSeq, returns[0].BrokerOrderSeq);
  EXPECT_EQ(t.OffsetFlag, '0');
}

// Five lots are wanted and two are offered at 3001: two trade and three stay queued. The next
// quote offers ten at 3000, and the remaining three fill there.
TEST_F(BrokerTest, OrderLargerThanTheQuoteFillsInParts) {
  SetTouch("m2505", 2999, 10, 3001, 2);
  auto c = Trader();
  c->Send(kind::kReqOrderInsert, 1, MakeOrder("m2505", '0', '0', 3001, 5, "1"));
  auto part = WaitStatus(*c, "1", '1');
  ASSERT_TRUE(part);
  EXPECT_EQ(part->VolumeTraded, 2);
  // VolumeTotal is what is still open, 5 - 2 = 3, not the size of the order.
  EXPECT_EQ(part->VolumeTotal, 3);
  // The quote's volume was taken: the ask level is gone.
  EXPECT_EQ(broker_->GetQuote("m2505")->ask_volume[0], 0);

  // The remainder needs a new quote, since the old ask volume was used up by the first fill.
  SetTouch("m2505", 2999, 10, 3000, 10);
  auto done = WaitStatus(*c, "1", '0');
  ASSERT_TRUE(done);
  c->Sync();
  auto trades = Trades(*c);
  ASSERT_EQ(trades.size(), 2u);
  EXPECT_EQ(trades[0].Volume, 2);
  EXPECT_DOUBLE_EQ(trades[0].Price, 3001);
  EXPECT_EQ(trades[1].Volume, 3);
  EXPECT_DOUBLE_EQ(trades[1].Price, 3000);  // the resting price meets the better ask
}

// Bids are used from the best down, with one trade for each level: one lot at 3000, then one at
// 2999, each at the bid's price and not at the limit.
TEST_F(BrokerTest, SellFillsAtOrBelowTheBidAcrossLevels) {
  Quote q;
  q.bid[0] = 3000, q.bid_volume[0] = 1;
  q.bid[1] = 2999, q.bid_volume[1] = 1;
  q.bid[2] = 2998, q.bid_volume[2] = 5;
  q.ask[0] = 3001, q.ask_volume[0] = 5;
  ASSERT_TRUE(broker_->SetQuote("m2505", q));
  auto c = Trader();
  // Closes yesterday's two lots at 2999 or better: two levels reach, the third does not.
  c->Send(kind::kReqOrderInsert, 1, MakeOrder("m2505", '1', '1', 2999, 2, "5"));
  ASSERT_TRUE(WaitStatus(*c, "5", '0'));
  c->Sync();
  auto trades = Trades(*c);
  ASSERT_EQ(trades.size(), 2u);
  EXPECT_DOUBLE_EQ(trades[0].Price, 3000);
  EXPECT_DOUBLE_EQ(trades[1].Price, 2999);
}

struct CancelCase {
  const char* name;
  // True cancels by exchange and OrderSysID, false by front, session and order reference.
  bool by_sys_id;
};
// GoogleTest finds this overload through the argument's namespace and prints the case name in
// failures instead of the bytes of the struct.
void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

class Cancel : public BrokerTest, public ::testing::WithParamInterface<CancelCase> {};

// The buy at 71900 lies below the ask of 72010, so it stays queued until it is cancelled.
TEST_P(Cancel, CancelsAWorkingOrderOnceAndRefusesTheRest) {
  SetTouch("cu2502", 71990, 10, 72010, 10);
  auto c = Trader();
  c->Send(kind::kReqOrderInsert, 1, MakeOrder("cu2502", '0', '0', 71900, 1, "3"));
  // The queued return is kept because cancelling by OrderSysID needs the number the broker gave
  // the order.
  auto queued = WaitStatus(*c, "3", '3');
  ASSERT_TRUE(queued);
  auto action = GetParam().by_sys_id ? CancelBySysId("SHFE", queued->OrderSysID)
                                     : CancelByRef(welcome_.front_id, welcome_.session_id, "3");
  c->Send(kind::kReqOrderAction, 2, action);
  auto cancelled = WaitStatus(*c, "3", '5');
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->VolumeTraded, 0);

  // Once more: the order is finished.
  c->Send(kind::kReqOrderAction, 3, action);
  auto rsp = c->TakeAnswers(kind::kReqOrderAction, 3);
  ASSERT_EQ(rsp.size(), 1u);
  EXPECT_EQ(rsp[0].error_id(), err::kOrderFinished);
  // A failed cancel is reported twice: as the answer to the request and as an error return. The
  // return is taken before the next bad cancel is sent, so it belongs to this one.
  auto err_rtn = c->TakeKind(kind::kErrRtnOrderAction);
  ASSERT_TRUE(err_rtn);
  EXPECT_EQ(err_rtn->error_id(), err::kOrderFinished);
  // The error return carries the order action record, a different type from the one sent in the
  // request.
  EXPECT_EQ(err_rtn->record_size(), sizeof(CThostFtdcOrderActionField));

  // An order nobody placed.
  c->Send(kind::kReqOrderAction, 4, CancelByRef(welcome_.front_id, welcome_.session_id, "99"));
  auto missing = c->TakeAnswers(kind::kReqOrderAction, 4);
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].error_id(), err::kOrderNotFound);

  // The cancelled order was the sole one resting, so nothing may stay frozen.
  auto funds = broker_->GetFunds(kTrader);
  EXPECT_DOUBLE_EQ(funds->frozen_margin, 0);
}

// The last argument turns the case name into the test name, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Cancel,
                         ::testing::Values(CancelCase{"ByFrontSessionAndRef", false},
                                           CancelCase{"ByExchangeAndSysId", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Five lots are wanted and the best ask has three. Those trade at 3001 and the other two are
// cancelled, although 3002 offers fifty: the order does not go on to the second level.
TEST_F(BrokerTest, AnyPriceOrderFillsAtTheTouchAndCancelsTheRestOnDce) {
  Quote q;
  q.bid[0] = 2999, q.bid_volume[0] = 10;
  q.ask[0] = 3001, q.ask_volume[0] = 3;
  q.ask[1] = 3002, q.ask_volume[1] = 50;
  ASSERT_TRUE(broker_->SetQuote("m2505", q));
  auto c = Trader();
  auto order = MakeOrder("m2505", '0', '0', 0, 5, "8");
  order.OrderPriceType = '1';
  order.TimeCondition = '1';
  c->Send(kind::kReqOrderInsert, 1, order);
  auto end = WaitStatus(*c, "8", '5');
  ASSERT_TRUE(end);
  // The final status is cancelled even though part of the order traded, so VolumeTraded has to be
  // read along with the status.
  EXPECT_EQ(end->VolumeTraded, 3);
  c->Sync();
  auto trades = Trades(*c);
  ASSERT_EQ(trades.size(), 1u);
  EXPECT_DOUBLE_EQ(trades[0].Price, 3001);
}

struct RefusalCase {
  const char* name;
  const char* instrument;
  char price_type;
  char time_condition;
  char direction;
  char offset;
  double price;
  int volume;
  // The same code is expected in the answer and in the error return.
  int32_t error;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class OrderRefusal : public BrokerTest, public ::testing::WithParamInterface<RefusalCase> {};

// A refused insert gives one answer and one error return, both holding the input order, and no
// order return at all: the order never starts its life cycle.
TEST_P(OrderRefusal, AnswersAndReturnsTheError) {
  const RefusalCase& p = GetParam();
  auto c = Trader();
  auto order = MakeOrder(p.instrument, p.direction, p.offset, p.price, p.volume, "21");
  order.OrderPriceType = p.price_type;
  order.TimeCondition = p.time_condition;
  c->Send(kind::kReqOrderInsert, 77, order);
  auto rsp = c->TakeAnswers(kind::kReqOrderInsert, 77);
  ASSERT_EQ(rsp.size(), 1u);
  // The broker's message is printed when the codes differ, which shows which check refused the
  // order.
  EXPECT_EQ(rsp[0].error_id(), p.error) << rsp[0].error_msg();
  EXPECT_STREQ(rsp[0].As<CThostFtdcInputOrderField>().OrderRef, "21");
  auto err_rtn = c->TakeKind(kind::kErrRtnOrderInsert);
  ASSERT_TRUE(err_rtn);
  EXPECT_EQ(err_rtn->error_id(), p.error);
  EXPECT_STREQ(err_rtn->As<CThostFtdcInputOrderField>().InstrumentID, p.instrument);
  c->Sync();
  EXPECT_TRUE(c->ReceivedOfKind(kind::kRtnOrder).empty());
}

// Each case aims at one rule. For cu2502 the tick is 10, so 72005 falls between ticks, while 80000
// is on a tick and fails on the limit. A hundred IF2501 lots need 3800 * 300 * 0.1 * 100 =
// 11,400,000 of margin against a balance of about 1,000,000. The close cases ask for one lot more
// than the fixture's starting position: four against three of cu2502, three against two of m2505.
INSTANTIATE_TEST_SUITE_P(
    Cases, OrderRefusal,
    ::testing::Values(
        RefusalCase{"AnyPriceOnShfe", "cu2502", '1', '1', '0', '0', 0, 1, err::kPriceTypeRefused},
        RefusalCase{"AnyPriceOnIne", "sc2502", '1', '1', '0', '0', 0, 1, err::kPriceTypeRefused},
        RefusalCase{"AnyPriceGoodForDay", "m2505", '1', '3', '0', '0', 0, 1, err::kOrderFieldError},
        RefusalCase{"UnknownInstrument", "zz9999", '2', '3', '0', '0', 100, 1,
                    err::kInstrumentNotFound},
        RefusalCase{"PriceOffTheTick", "cu2502", '2', '3', '0', '0', 72005, 1,
                    err::kOrderFieldError},
        RefusalCase{"PriceAboveTheLimit", "cu2502", '2', '3', '0', '0', 80000, 1,
                    err::kOrderFieldError},
        RefusalCase{"ZeroVolume", "cu2502", '2', '3', '0', '0', 72000, 0, err::kOrderFieldError},
        RefusalCase{"NotEnoughMoney", "IF2501", '2', '3', '0', '0', 3800, 100,
                    err::kInsufficientMoney},
        RefusalCase{"CloseTodayWithoutToday", "cu2502", '2', '3', '1', '3', 72000, 1,
                    err::kCloseTodayShort},
        RefusalCase{"CloseMoreThanYesterday", "cu2502", '2', '3', '1', '1', 72000, 4,
                    err::kCloseYesterdayShort},
        RefusalCase{"CloseMoreThanHeldOnDce", "m2505", '2', '3', '1', '1', 3000, 3,
                    err::kCloseExceedsPosition}),
    [](const auto& info) { return std::string(info.param.name); });

// The first order is still queued when the second arrives with the same reference. The reference
// is checked per session, so a second login of the same trader can use it again.
TEST_F(BrokerTest, SameOrderRefTwiceInOneSessionIsRefused) {
  SetTouch("cu2502", 71990, 10, 72010, 10);
  auto c = Trader();
  c->Send(kind::kReqOrderInsert, 1, MakeOrder("cu2502", '0', '0', 71900, 1, "5"));
  ASSERT_TRUE(WaitStatus(*c, "5", '3'));
  c->Send(kind::kReqOrderInsert, 2, MakeOrder("cu2502", '0', '0', 71900, 1, "5"));
  auto rsp = c->TakeAnswers(kind::kReqOrderInsert, 2);
  ASSERT_EQ(rsp.size(), 1u);
  EXPECT_EQ(rsp[0].error_id(), err::kDuplicateOrder);
  // Another session may use the same reference.
  auto other = Trader();
  other->Send(kind::kReqOrderInsert, 3, MakeOrder("cu2502", '0', '0', 71900, 1, "5"));
  ASSERT_TRUE(WaitStatus(*other, "5", '3'));
}

// Sends an unfiltered query and picks the first record that matches instrument and date; direction
// is not compared. When none matches it records a failure and returns a zeroed record, so the
// calling test goes on and its later checks may fail too.
CThostFtdcInvestorPositionField FindPosition(BrokerClient& c, const std::string& instrument,
                                             char date) {
  int32_t rid = c.next_request_id();
  CThostFtdcQryInvestorPositionField q{};
  c.Send(kind::kReqQryInvestorPosition, rid, q);
  for (const Frame& f : c.TakeAnswers(kind::kReqQryInvestorPosition, rid)) {
    auto p = f.As<CThostFtdcInvestorPositionField>();
    if (instrument == p.InstrumentID && p.PositionDate == date) return p;
  }
  // ADD_FAILURE is used because the ASSERT macros return without a value and cannot stand in a
  // function that returns a record.
  ADD_FAILURE() << "no position " << instrument << " date " << date;
  return CThostFtdcInvestorPositionField{};
}

// The account starts with three lots from yesterday and buys two. Closing three of today's is
// refused, since yesterday's lots do not count for that flag; closing two of today's and then one
// of yesterday's both fill.
TEST_F(BrokerTest, ShfeKeepsTodayAndYesterdayApartAndClosesEachByItsFlag) {
  SetTouch("cu2502", 72000, 50, 72010, 50);
  auto c = Trader();
  c->Send(kind::kReqOrderInsert, 1, MakeOrder("cu2502", '0', '0', 72010, 2, "1"));
  ASSERT_TRUE(WaitStatus(*c, "1", '0'));

  auto today = FindPosition(*c, "cu2502", '1');
  EXPECT_EQ(today.PosiDirection, '2');
  EXPECT_EQ(today.Position, 2);
  EXPECT_EQ(today.TodayPosition, 2);
  EXPECT_EQ(today.YdPosition, 0);
  auto yesterday = FindPosition(*c, "cu2502", '2');
  EXPECT_EQ(yesterday.Position, 3);
  EXPECT_EQ(yesterday.YdPosition, 3);
  EXPECT_EQ(yesterday.TodayPosition, 0);

  // Close-today takes only today's two lots, close only yesterday's three.
  c->Send(kind::kReqOrderInsert, 2, MakeOrder("cu2502", '1', '3', 72000, 3, "2"));
  EXPECT_EQ(c->TakeAnswers(kind::kReqOrderInsert, 2).at(0).error_id(), err::kCloseTodayShort);
  c->Send(kind::kReqOrderInsert, 3, MakeOrder("cu2502", '1', '3', 72000, 2, "3"));
  ASSERT_TRUE(WaitStatus(*c, "3", '0'));
  c->Send(kind::kReqOrderInsert, 4, MakeOrder("cu2502", '1', '1', 72000, 1, "4"));
  ASSERT_TRUE(WaitStatus(*c, "4", '0'));

  today = FindPosition(*c, "cu2502", '1');
  EXPECT_EQ(today.Position, 0);
  EXPECT_EQ(today.OpenVolume, 2);
  // The today record counts all closes of the day: the two lots of today and the one from
  // yesterday.
  EXPECT_EQ(today.CloseVolume, 3);
  yesterday = FindPosition(*c, "cu2502", '2');
  EXPECT_EQ(yesterday.Position, 2);
  // YdPosition keeps the number held at the start of the day; Position is the one that falls, from
  // 3 to 2.
  EXPECT_EQ(yesterday.YdPosition, 3);
}

// Two lots from yesterday and four bought make six. Closing three takes yesterday's two and one of
// today's, which leaves 6 - 3 = 3, all from today.
TEST_F(BrokerTest, DceReportsOnePositionWithBothVolumes) {
  SetTouch("m2505", 3000, 50, 3001, 50);
  auto c = Trader();
  c->Send(kind::kReqOrderInsert, 1, MakeOrder("m2505", '0', '0', 3001, 4, "1"));
  ASSERT_TRUE(WaitStatus(*c, "1", '0'));
  // A close flag closes yesterday's lots first.
  c->Send(kind::kReqOrderInsert, 2, MakeOrder("m2505", '1', '1', 3000, 3, "2"));
  ASSERT_TRUE(WaitStatus(*c, "2", '0'));
  auto p = FindPosition(*c, "m2505", '1');
  EXPECT_EQ(p.Position, 3);
  // Still the starting two, although both have been closed, so YdPosition and TodayPosition do not
  // add up to Position.
  EXPECT_EQ(p.YdPosition, 2);
  EXPECT_EQ(p.TodayPosition, 3);
}

// Follows one lot with multiplier 300: margin 3790 * 300 * 0.1 = 113,700, opening fee 56.85,
// profit 10 * 300 = 3,000, closing fee 114. The balance ends 2,829.15 above its start.
TEST_F(BrokerTest, FundsFollowFillsMarginCommissionAndProfit) {
  SetTouch("IF2501", 3800, 10, 3800.2, 10);
  auto c = Trader();
  // A copy taken before the first order. Yesterday's positions already hold margin, so margin,
  // balance and position profit are checked as differences from it.
  auto before = *broker_->GetFunds(kTrader);

  // A resting open order freezes its margin and commission.
  c->Send(kind::kReqOrderInsert, 1, MakeOrder("IF2501", '0', '0', 3790, 1, "1"));
  ASSERT_TRUE(WaitStatus(*c, "1", '3'));
  auto frozen = *broker_->GetFunds(kTrader);
  EXPECT_NEAR(frozen.frozen_margin, 3790 * 300 * 0.1, 1e-6);
  EXPECT_NEAR(frozen.frozen_commission, 3790 * 300 * 0.00005, 1e-6);
  EXPECT_NEAR(frozen.available, before.available - frozen.frozen_margin - frozen.frozen_commission,
              1e-6);

  // Filled at 3790: the frozen amounts become margin and commission.
  SetTouch("IF2501", 3789.8, 10, 3790, 10);
  ASSERT_TRUE(WaitStatus(*c, "1", '0'));
  SetTouch("IF2501", 3800, 10, 3800.2, 10);  // the long gains 10 points
  CThostFtdcQryTradingAccountField q{};
  c->Send(kind::kReqQryTradingAccount, 2, q);
  auto account =
      c->TakeAnswers(kind::kReqQryTradingAccount, 2).at(0).As<CThostFtdcTradingAccountField>();
  double open_fee = 3790 * 300 * 0.00005;
  EXPECT_NEAR(account.FrozenMargin, 0, 1e-6);
  EXPECT_NEAR(account.Commission, open_fee, 1e-6);
  // Margin stays on the opening price of 3790 although the quote has moved to 3800.
  EXPECT_NEAR(account.CurrMargin - before.curr_margin, 3790 * 300 * 0.1, 1e-6);
  EXPECT_NEAR(account.PositionProfit - before.position_profit, 10 * 300, 1e-6);
  EXPECT_NEAR(account.Balance, before.balance + 10 * 300 - open_fee, 1e-6);
  EXPECT_NEAR(account.Available, account.Balance - account.CurrMargin, 1e-6);

  // Closed today at 3800: the profit is realised at the close-today rate.
  c->Send(kind::kReqOrderInsert, 3, MakeOrder("IF2501", '1', '3', 3800, 1, "3"));
  ASSERT_TRUE(WaitStatus(*c, "3", '0'));
  auto after = *broker_->GetFunds(kTrader);
  double close_fee = 3800 * 300 * 0.0001;
  EXPECT_NEAR(after.close_profit, 10 * 300, 1e-6);
  EXPECT_NEAR(after.commission, open_fee + close_fee, 1e-6);
  // Closing gives back just this lot's margin; what yesterday's positions hold remains.
  EXPECT_NEAR(after.curr_margin, before.curr_margin, 1e-6);
  EXPECT_NEAR(after.balance, before.balance + 10 * 300 - open_fee - close_fee, 1e-6);
}

// Two accounts use the same references side by side, so neither account, session nor reference can
// be what keeps the six numbers apart.
TEST_F(BrokerTest, BrokerOrderSeqIsUniqueAcrossAccountsAndSessions) {
  SetTouch("cu2502", 71990, 10, 72010, 10);
  auto a = Trader();
  auto b = Connect();
  b->Login(kBroker, kPlain, kPlainPassword);
  std::vector<int> seqs;
  for (int i = 1; i <= 3; ++i) {
    std::string ref = std::to_string(i);
    a->Send(kind::kReqOrderInsert, i, MakeOrder("cu2502", '0', '0', 71900, 1, ref));
    b->Send(kind::kReqOrderInsert, i, MakeOrder("cu2502", '0', '0', 71900, 1, ref));
    seqs.push_back(WaitStatus(*a, ref, '3')->BrokerOrderSeq);
    seqs.push_back(WaitStatus(*b, ref, '3')->BrokerOrderSeq);
  }
  // Sorting puts equal numbers next to each other, where adjacent_find would find them, and brings
  // the smallest to the front, so one check there covers all six.
  std::sort(seqs.begin(), seqs.end());
  EXPECT_EQ(std::adjacent_find(seqs.begin(), seqs.end()), seqs.end());
  EXPECT_GT(seqs.front(), 0);
}

}  // namespace
}  // namespace simbroker::test
