// Hedge placement, price and cancel: the price table, the order a price gives, the cancel
// request and the cancel guard.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "tests/copytrade/hedge_fixture.h"

namespace copytrade_test {
namespace {

// ---------------------------------------------------------------------------------------
// Price

struct PriceCase {
  const char* name;
  const char* instrument;
  char direction;
  // The price from which the ticks are counted. At 0 or without a value, fallback takes its place.
  double base;
  int ticks;
  double fallback;
  int mode;  // 1 = market
  // Whether a quote is dispatched before the price is asked for; when false, the four bounds after
  // it are unused.
  bool quote;
  double lower, upper, lowest, highest;
  double expected;
  // Whether asking for the price must make the engine subscribe to the instrument.
  bool subscribes;
};

// With no quote, market mode on SHFE and INE steps ten ticks from the base although the case
// passes 0: rb 3500 + 10 x 1 = 3510, sc 550 - 10 x 0.1 = 549. In limit mode the ticks argument
// counts: IF 3500 + 3 x 0.2 = 3500.6. A bound then cuts the result, so 3502 with an upper limit of
// 3501 gives 3501.
const PriceCase kPriceCases[] = {
    // Market mode: an any-price order (0), except on SHFE and INE.
    {"MarketDce", "m2405", '0', 3500, 0, 0, 1, false, 0, 0, 0, 0, 0.0, false},
    {"MarketCffex", "IF2401", '1', 3500, 0, 0, 1, false, 0, 0, 0, 0, 0.0, false},
    {"MarketUncachedInstrument", "zz2405", '0', 3500, 0, 0, 1, false, 0, 0, 0, 0, 0.0, false},
    {"MarketShfeBuyAtUpperLimit", "rb2405", '0', 3500, 0, 0, 1, true, 3300, 3700, 0, 0, 3700,
     false},
    {"MarketShfeSellAtLowerLimit", "rb2405", '1', 3500, 0, 0, 1, true, 3300, 3700, 0, 0, 3300,
     false},
    {"MarketShfeWithoutLimitsTakesHighest", "rb2405", '0', 3500, 0, 0, 1, true, 0, 0, 3400, 3600,
     3600, false},
    {"MarketShfeWithoutLimitsTakesLowest", "rb2405", '1', 3500, 0, 0, 1, true, 0, 0, 3400, 3600,
     3400, false},
    {"MarketIneBuyAtUpperLimit", "sc2405", '0', 550, 0, 0, 1, true, 500, 600, 0, 0, 600, false},
    {"MarketShfeBuyWithoutQuote", "rb2405", '0', 3500, 0, 0, 1, false, 0, 0, 0, 0, 3510, true},
    {"MarketShfeSellWithoutQuote", "rb2405", '1', 3500, 0, 0, 1, false, 0, 0, 0, 0, 3490, true},
    {"MarketIneSellWithoutQuote", "sc2405", '1', 550, 0, 0, 1, false, 0, 0, 0, 0, 549, true},
    // Limit mode: ticks away from the base, clamped to the limits.
    {"LimitBuyTicksUp", "m2405", '0', 3500, 2, 0, 0, false, 0, 0, 0, 0, 3502, true},
    {"LimitSellTicksDown", "m2405", '1', 3500, 2, 0, 0, false, 0, 0, 0, 0, 3498, true},
    {"LimitTickOfTheInstrument", "IF2402", '0', 3500, 3, 0, 0, false, 0, 0, 0, 0, 3500.6, true},
    // The first IF contract was asked for when its instrument answer came: not again.
    {"LimitContractAskedForAlready", "IF2401", '0', 3500, 3, 0, 0, false, 0, 0, 0, 0, 3500.6,
     false},
    {"LimitUncachedInstrumentTickOne", "zz2405", '0', 3500, 2, 0, 0, false, 0, 0, 0, 0, 3502, true},
    {"LimitWithinLimits", "m2405", '0', 3500, 2, 0, 0, true, 3000, 4000, 0, 0, 3502, false},
    {"LimitBuyClampedToUpper", "m2405", '0', 3500, 2, 0, 0, true, 3000, 3501, 0, 0, 3501, false},
    {"LimitSellClampedToLower", "m2405", '1', 3500, 2, 0, 0, true, 3499, 4000, 0, 0, 3499, false},
    {"LimitWithoutLimitsUsesExtremes", "m2405", '0', 3500, 2, 0, 0, true, 0, 0, 3400, 3501, 3501,
     false},
    {"LimitQuoteWithoutAnyBoundKeepsPrice", "m2405", '0', 3500, 2, 0, 0, true, 0, 0, 0, 0, 3502,
     false},
    {"FallbackWithoutBase", "m2405", '0', 0, 20, 3600, 0, false, 0, 0, 0, 0, 3620, true},
    {"NoPriceAtAllGoesAtMarket", "m2405", '0', 0, 2, 0, 0, false, 0, 0, 0, 0, 0.0, false},
    {"NoPriceAtAllOnShfeAtLimit", "rb2405", '0', 0, 2, 0, 0, true, 3300, 3700, 0, 0, 3700, false},
    // A field without a value (the API's "no value" mark, infinity, NaN) never prices a
    // hedge: the next field with a value does, else the quote counts as none.
    {"MarketShfeUpperWithoutValueTakesHighest", "rb2405", '0', 3500, 0, 0, 1, true, 3300, DBL_MAX,
     0, 3600, 3600, false},
    {"MarketShfeSellLowerNotANumberTakesLowest", "rb2405", '1', 3500, 0, 0, 1, true, NAN, 3700,
     3400, 0, 3400, false},
    {"MarketShfeQuoteWithoutValuesTicksFromBase", "rb2405", '0', 3500, 0, 0, 1, true, DBL_MAX,
     DBL_MAX, INFINITY, INFINITY, 3510, false},
    {"LimitUpperWithoutValueIsNoBound", "m2405", '0', 3500, 2, 0, 0, true, 3000, DBL_MAX, 0,
     DBL_MAX, 3502, false},
    {"BaseWithoutValueTakesFallback", "m2405", '0', DBL_MAX, 20, 3600, 0, false, 0, 0, 0, 0, 3620,
     true},
};

void PrintTo(const PriceCase& c, std::ostream* os) { *os << c.name; }

class HedgePrice : public HedgeEngine, public ::testing::WithParamInterface<PriceCase> {};

// Calls GetOrderPrice directly, without placing an order, and checks both the price and whether
// the call asked for a quote.
TEST_P(HedgePrice, FromBaseTicksModeAndQuote) {
  const PriceCase& c = GetParam();
  Follow(Row());
  if (c.quote)
    Dispatch(LimitQuoteRecord(c.instrument, 3500, c.lower, c.upper, c.lowest, c.highest));
  // Clears what setting up the link and the quote left in the fake gateway, so the subscription
  // count below covers GetOrderPrice alone.
  FakeGateway::Reset();
  double price = Gd().GetOrderPrice(kOrderAccount, c.instrument, c.direction, c.base, c.ticks,
                                    c.fallback, c.mode);
  // A tolerance is needed because steps such as 3 x 0.2 have no exact binary form.
  EXPECT_NEAR(price, c.expected, 1e-9);
  // A subscription is expected when the price would have used a quote and none is there. An
  // any-price order needs no quote, and a contract already asked for is not asked for again.
  EXPECT_EQ(SubscriptionsOf(c.instrument), c.subscribes ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, HedgePrice, ::testing::ValuesIn(kPriceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// The order a price gives

struct OrderTypeCase {
  const char* name;
  double price;
  // '1' is any price and '2' a limit price; in time_condition, '1' is immediate-or-cancel and '3'
  // good for the day.
  char price_type;
  char time_condition;
  // The price in the request, which differs from the input when 0.01 becomes an any-price order
  // with limit 0.
  double limit_price;
};

// The border lies at 0.01 and includes it: 0.01 still goes at any price, 0.011 is already a limit.
const OrderTypeCase kOrderTypes[] = {
    {"ZeroIsAnyPriceImmediateOrCancel", 0.0, '1', '1', 0.0},
    {"OneCentIsAnyPrice", 0.01, '1', '1', 0.0},
    {"AboveOneCentIsLimitForTheDay", 0.011, '2', '3', 0.011},
    {"Limit", 3500.0, '2', '3', 3500.0},
};

void PrintTo(const OrderTypeCase& c, std::ostream* os) { *os << c.name; }

class HedgeOrderType : public HedgeEngine, public ::testing::WithParamInterface<OrderTypeCase> {};

// Calls DoOrder directly and checks the request field by field, then the two records the engine
// keeps of it.
TEST_P(HedgeOrderType, FollowsThePrice) {
  const OrderTypeCase& c = GetParam();
  Follow(Row());
  // A copy, so the call works on a link held by the test rather than on the engine's own entry.
  FollowLink link = *Link(kOrderAccount, kSampleAccount);
  // A sell close of 3 lots, tagged "key", with interval 5 and 20 reorder ticks. These values
  // differ from each other so that swapped arguments show up in the checks below.
  int rid =
      Gd().DoOrder(link, "m2405", '1', c.price, 0, 3, '1', "key", 5, kSampleAccount, 1.0, 20, 0);
  ASSERT_GT(rid, 0);
  std::vector<st_cpack> sent = FakeGateway::SentOfType(TID_ReqOrderInsert);
  ASSERT_EQ(sent.size(), 1u);
  // The unary plus yields a plain value, so the macro does not bind a reference to the record's
  // member.
  EXPECT_EQ(+sent[0].rid, static_cast<uint32_t>(rid));
  EXPECT_STREQ(sent[0].account, kOrderAccount);
  EXPECT_STREQ(sent[0].reserved3, "DCE");
  CThostFtdcInputOrderField o;
  get_body(sent[0], &o);
  EXPECT_EQ(o.OrderPriceType, c.price_type);
  EXPECT_EQ(o.TimeCondition, c.time_condition);
  EXPECT_DOUBLE_EQ(o.LimitPrice, c.limit_price);
  // The id returned, the one in the record head and the one in the body must agree, since returns
  // are matched by it.
  EXPECT_EQ(o.RequestID, rid);
  EXPECT_STREQ(o.InvestorID, kOrderAccount);
  EXPECT_STREQ(o.InstrumentID, "m2405");
  EXPECT_EQ(o.Direction, '1');
  EXPECT_EQ(o.CombOffsetFlag[0], '1');
  // Fixed parts of the request in exchange API codes: speculation, any volume with a minimum of 1,
  // triggered at once, no forced close.
  EXPECT_EQ(o.CombHedgeFlag[0], '1');
  EXPECT_EQ(o.VolumeCondition, '1');
  EXPECT_EQ(o.MinVolume, 1);
  EXPECT_EQ(o.ContingentCondition, '1');
  EXPECT_EQ(o.ForceCloseReason, '0');
  EXPECT_EQ(o.VolumeTotalOriginal, 3);

  // at() throws when the entry is missing, which fails the test instead of creating an empty hedge
  // as operator[] would.
  const HedgeOrder& hedge = Gd().hedge_orders.at(rid);
  EXPECT_EQ(hedge.tag, "key");
  EXPECT_STREQ(hedge.sample_account, kSampleAccount);
  EXPECT_EQ(hedge.interval, 5u);
  EXPECT_EQ(hedge.state, kHedgeWorking);
  EXPECT_EQ(hedge.reorder_ticks, 20);
  // The time comes from the fake clock, so it can be compared exactly.
  EXPECT_EQ(hedge.placed_at_ms, FakeNowMs());
  // The tag leads back to the request id; this is the entry that keeps the same sample event from
  // being hedged twice.
  EXPECT_EQ(Gd().followed.at("key"), rid);
}

INSTANTIATE_TEST_SUITE_P(Table, HedgeOrderType, ::testing::ValuesIn(kOrderTypes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HedgeEngine, OrderOfUncachedInstrumentCarriesNoExchange) {
  Follow(Row());
  FollowLink link = *Link(kOrderAccount, kSampleAccount);
  ASSERT_GT(Gd().DoOrder(link, "zz2405", '0', 10.0, 0, 1, '0', "k", 5, "", 1.0, 0, 0), 0);
  st_cpack sent = FakeGateway::SentOfType(TID_ReqOrderInsert).at(0);
  // Checks the whole field byte by byte; a string comparison would stop at the first zero and miss
  // leftovers behind it.
  for (char byte : sent.reserved3) EXPECT_EQ(byte, 0);
}

TEST_F(HedgeEngine, OrderIsNotSentWithoutVolumeOrWhileStopped) {
  Follow(Row());
  FollowLink link = *Link(kOrderAccount, kSampleAccount);
  // The results differ: -1 for an order without volume, 0 while the instance is stopped, and a
  // positive request id on success.
  EXPECT_EQ(Gd().DoOrder(link, "m2405", '0', 3500, 0, 0, '0', "k", 5, "", 1.0, 0, 0), -1);
  Dispatch(ControlRecord(TID_GDStop, kOrderAccount));
  EXPECT_EQ(Gd().DoOrder(link, "m2405", '0', 3500, 0, 1, '0', "k", 5, "", 1.0, 0, 0), 0);
  // Holds for both calls, so neither of them got as far as the gateway.
  EXPECT_TRUE(Orders().empty());
  EXPECT_TRUE(Gd().hedge_orders.empty());
}

TEST_F(HedgeEngine, OrderRefusedByTheGatewayLeavesNoTrace) {
  Follow(Row());
  // The gateway's refusal comes back as -1, and both maps must stay empty; an entry left in
  // followed would block the tag "k" for good.
  FakeGateway::SetRequestResult(-1);
  FollowLink link = *Link(kOrderAccount, kSampleAccount);
  EXPECT_EQ(Gd().DoOrder(link, "m2405", '0', 3500, 0, 1, '0', "k", 5, "", 1.0, 0, 0), -1);
  EXPECT_TRUE(Gd().hedge_orders.empty());
  EXPECT_TRUE(Gd().followed.empty());
}

// ---------------------------------------------------------------------------------------
// Cancel

class HedgeCancel : public HedgeEngine {
 protected:
  // A working hedge order with its first return.
  HedgeOrder& Working(int seq = 51, const std::string& clearing = "") {
    // Places the hedge through a sample order rather than by a direct DoOrder call, then confirms
    // it with a return in status '3'. Until that return arrives the hedge has no ids by which a
    // cancel could name it.
    Follow(Row());
    Dispatch(SampleOrder{}.Record());
    rid_ = LastOrder().RequestID;
    CThostFtdcOrderField order = HedgeReturn(rid_, '3', 0, seq);
    copy_field(order.ClearingPartID, clearing.c_str());
    // Differs from the order account, so the tests can tell whether a cancel carries the account
    // or the user.
    copy_field(order.UserID, "u8001");
    Dispatch(OrderReturnRecord(order));
    return *Hedge(rid_);
  }
  // n distinct own orders of the instrument ended cancelled on the day.
  void CancelledOwnOrders(int n, const std::string& instrument, const std::string& day) {
    for (int i = 0; i < n; ++i) {
      // The numbers start at 1000, away from the hedge's 51, and start there again on each call,
      // so a second call repeats orders already seen.
      CThostFtdcOrderField o = Order(day, kOrderAccount, instrument, 1000 + i);
      o.OrderStatus = '5';
      Dispatch(OrderReturnRecord(o));
    }
  }
  // Set by Working(); 0 until then.
  int rid_ = 0;
};

TEST_F(HedgeCancel, NamesTheOrderByItsIds) {
  HedgeOrder& hedge = Working(51);
  // True here means that the request went out; the test below shows that it is also the result
  // when there is nothing to cancel.
  EXPECT_TRUE(Gd().CancelHedgeOrder(hedge));
  std::vector<st_cpack> sent = FakeGateway::SentOfType(TID_ReqOrderAction);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_STREQ(sent[0].account, kOrderAccount);
  CThostFtdcInputOrderActionField a;
  get_body(sent[0], &a);
  EXPECT_STREQ(a.BrokerID, "9999");
  EXPECT_STREQ(a.InvestorID, kOrderAccount);
  EXPECT_STREQ(a.UserID, "u8001");
  EXPECT_STREQ(a.OrderRef, "151");
  EXPECT_EQ(a.FrontID, 1);
  EXPECT_EQ(a.SessionID, 5);
  EXPECT_STREQ(a.ExchangeID, "DCE");
  // The leading spaces belong to the exchange's order id, so it has to go back exactly as it
  // arrived.
  EXPECT_STREQ(a.OrderSysID, "      51");
  EXPECT_STREQ(a.InstrumentID, "m2405");
  // Carries the order's sequence number, 51, not the request id.
  EXPECT_EQ(a.OrderActionRef, 51);
  EXPECT_EQ(a.ActionFlag, '0');
  EXPECT_EQ(a.RequestID, static_cast<int>(sent[0].rid));
  // Kept on the hedge so that an answer to the cancel can be matched to it.
  EXPECT_EQ(hedge.cancel_request_id, a.RequestID);
}

TEST_F(HedgeCancel, ClearingPartWrNamesTheUser) {
  HedgeOrder& hedge = Working(51, "WR");
  EXPECT_TRUE(Gd().CancelHedgeOrder(hedge));
  // With clearing part "WR" the investor field holds the user id; without it, as in the test
  // above, it holds the order account.
  EXPECT_STREQ(Cancels().at(0).InvestorID, "u8001");
}

TEST_F(HedgeCancel, FinishedOrUnconfirmedOrdersNeedNoCancel) {
  HedgeOrder& hedge = Working();
  // In turn: filled, partly filled and no longer queued, cancelled, and no return received yet.
  for (char status : {'0', '2', '5', '\0'}) {
    hedge.order.OrderStatus = status;
    // The result is true although nothing is sent, so a caller cannot read true as "a request went
    // out".
    EXPECT_TRUE(Gd().CancelHedgeOrder(hedge)) << status;
  }
  EXPECT_TRUE(Cancels().empty());
}

TEST_F(HedgeCancel, OneCancelPendingPerOrderAndTradingDay) {
  HedgeOrder& hedge = Working(51);
  EXPECT_TRUE(Gd().CancelHedgeOrder(hedge));
  // The first request is still pending, so the second call fails and sends nothing.
  EXPECT_FALSE(Gd().CancelHedgeOrder(hedge));
  EXPECT_EQ(Cancels().size(), 1u);
  // The same BrokerOrderSeq on a later trading day is another order.
  copy_field(hedge.order.TradingDay, "20250103");
  // The sequence number is still 51; the changed day alone makes this a new order for the pending
  // check.
  EXPECT_TRUE(Gd().CancelHedgeOrder(hedge));
  EXPECT_EQ(Cancels().size(), 2u);
}

TEST_F(HedgeCancel, RefusedByTheGatewayNothingIsPending) {
  HedgeOrder& hedge = Working(51);
  FakeGateway::SetRequestResult(-1);
  EXPECT_FALSE(Gd().CancelHedgeOrder(hedge));
  // If the refused request stayed here, the retry below would be turned away as already pending.
  EXPECT_TRUE(Gd().cancel_requested.empty());
  FakeGateway::SetRequestResult(0);
  EXPECT_TRUE(Gd().CancelHedgeOrder(hedge));
}

struct GuardCase {
  const char* name;
  // How many of the account's own orders end cancelled on the given instrument and day before the
  // cancel is tried.
  int cancelled;
  const char* instrument;
  const char* day;
  bool allowed;
};

// The limit is 500 per instrument and trading day: with 499 counted one more cancel may go out,
// with 500 none. The last two rows reach 500 elsewhere, which must not affect m2405 on kDay.
const GuardCase kGuardCases[] = {
    {"At499", 499, "m2405", kDay, true},
    {"At500", 500, "m2405", kDay, false},
    {"OtherInstrument", 500, "m2409", kDay, true},
    {"OtherTradingDay", 500, "m2405", "20250101", true},
};

void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

class CancelGuard : public HedgeCancel, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(CancelGuard, CountsCancelledOrdersPerInstrumentAndDay) {
  const GuardCase& c = GetParam();
  HedgeOrder& hedge = Working(51);
  CancelledOwnOrders(c.cancelled, c.instrument, c.day);
  // A return seen twice counts once.
  CancelledOwnOrders(1, c.instrument, c.day);
  // Asked for m2405 on kDay whatever the case counted, and it must agree with what
  // CancelHedgeOrder does next.
  EXPECT_EQ(Gd().CanCancel(kDay, "m2405"), c.allowed);
  EXPECT_EQ(Gd().CancelHedgeOrder(hedge), c.allowed);
  EXPECT_EQ(Cancels().size(), c.allowed ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, CancelGuard, ::testing::ValuesIn(kGuardCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HedgeCancel, GuardKeepsSampleCancelWaitingEveryPass) {
  Working(51);
  CancelledOwnOrders(500, "m2405", kDay);
  SampleOrder sample;
  sample.status = '5';
  Dispatch(sample.Record());
  // Two passes, because a refusal must leave the hedge in kHedgeToCancel, where each later pass
  // finds it again, and not move it on as if a cancel had been sent.
  Timer();
  Timer();
  EXPECT_TRUE(Cancels().empty());
  EXPECT_EQ(Hedge(rid_)->state, kHedgeToCancel);
}

TEST_F(HedgeCancel, OnlyCancelledStatusesCount) {
  Follow(Row());
  for (char status : {'0', '1', '3', 'a'}) {
    // The status character doubles as the sequence number, for example '2' is 50 and '5' is 53, so
    // each return stands for a different order.
    CThostFtdcOrderField o = Order(kDay, kOrderAccount, "m2405", status);
    o.OrderStatus = status;
    Dispatch(OrderReturnRecord(o));
  }
  // Filled, partly filled, queued and unknown orders must not even create an entry for the
  // instrument.
  EXPECT_TRUE(Gd().cancelled_by_instrument.empty());
  for (char status : {'2', '5'}) {
    CThostFtdcOrderField o = Order(kDay, kOrderAccount, "m2405", status);
    o.OrderStatus = status;
    Dispatch(OrderReturnRecord(o));
  }
  // A sample account's cancels are not the instance's.
  CThostFtdcOrderField sample = Order(kDay, kSampleAccount, "m2405", 7);
  // Cancelled on the same day and instrument, so the account is the one thing that keeps it out of
  // the count.
  sample.OrderStatus = '5';
  Dispatch(OrderReturnRecord(sample));
  // The two are the returns with status '2' and '5'; the sample account's order would have made it
  // three.
  EXPECT_EQ(Gd().cancelled_by_instrument.at({kDay, "m2405"}).size(), 2u);
}

}  // namespace
}  // namespace copytrade_test
