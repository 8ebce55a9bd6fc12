// Following of sample orders and trades: which sample events become hedge orders, on
// which contract, in which direction and offset, with which volume and price; the sample
// cancel; the 900203 reports.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "copytrade/order_keys.h"
#include "tests/copytrade/hedge_fixture.h"

namespace copytrade_test {
namespace {

// ---------------------------------------------------------------------------------------
// The checks, in their order

struct FollowCase {
  const char* name;
  // Edits the row that Row() returns before Follow hands it to the engine, so a case states just
  // where its link differs from the default one.
  void (*link)(SetParamRow&);
  // A plain function pointer, so the record is built while the test runs; the lambdas in the table
  // must stay without captures to convert to it.
  st_cpack (*event)();
  bool hedged;
  // The hedge expected when hedged.
  char direction;
  // Exchange API codes: '0' open, '1' close, '2' forced close, '3' close today. For direction, '0'
  // is buy and '1' is sell.
  char offset;
  const char* instrument;
  int volume;
  double price;
  // Whether the link took the event's trading day: the checks before that step passed.
  bool day_recorded;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const FollowCase& c, std::ostream* os) { *os << c.name; }

void Default(SetParamRow&) {}
// An unchanged sample order: with the default link it is hedged as buy, open, 2 lots of m2405 at
// 3500.
st_cpack BuyOpen() { return SampleOrder{}.Record(); }

// Each name becomes part of a test name, so it must be unique and made of letters and digits. In
// rows with hedged false the zeros and the empty instrument are fillers: the test returns before
// it compares them. The last column tells early rejections (no link, inactive link, side filter)
// from later ones such as the include list or the mode.
const FollowCase kFollowCases[] = {
    {"FollowsSampleOrder", Default, BuyOpen, true, '0', '0', "m2405", 2, 3500.0, true},
    {"LinkFoundByUserId", Default,
     [] {
       CThostFtdcOrderField o = SampleOrder{}.Field();
       // Changes one id after the field is built, so the link has to be found through another id
       // that Field() filled in.
       copy_field(o.InvestorID, "X1");
       return OrderReturnRecord(o);
     },
     true, '0', '0', "m2405", 2, 3500.0, true},
    {"OrderAccountNeverFollowsItself", [](SetParamRow& r) { r.sample_account = kOrderAccount; },
     [] {
       SampleOrder o;
       // The link's sample is the order account itself, so the event does find a link and the day
       // is recorded, but no hedge may follow. Otherwise a hedge's own return could count as a
       // sample event and cause another hedge.
       o.investor = kOrderAccount;
       return o.Record();
     },
     false, 0, 0, "", 0, 0, true},
    {"AccountWithoutLink", Default,
     [] {
       SampleOrder o;
       o.investor = "9002";
       return o.Record();
     },
     false, 0, 0, "", 0, 0, false},
    {"InactiveLink", [](SetParamRow& r) { r.active = 0; }, BuyOpen, false, 0, 0, "", 0, 0, false},
    {"BrokerOrderSeqZero", Default,
     [] {
       SampleOrder o;
       // The link is found and its day recorded; the zero sequence number alone stops the hedge.
       o.seq = 0;
       return o.Record();
     },
     false, 0, 0, "", 0, 0, true},
    {"IncludeListMisses", [](SetParamRow& r) { r.include = "rb,cu"; }, BuyOpen, false, 0, 0, "", 0,
     0, true},
    {"IncludeListHitsWhateverTheCase", [](SetParamRow& r) { r.include = "rb,M"; }, BuyOpen, true,
     '0', '0', "m2405", 2, 3500.0, true},
    {"ExcludeListHits", [](SetParamRow& r) { r.exclude = "M"; }, BuyOpen, false, 0, 0, "", 0, 0,
     true},
    {"OnlyLongDropsSellOpen", [](SetParamRow& r) { r.side_filter = 1; },
     [] {
       SampleOrder o;
       // A sell that opens a short. The side filter rejects it before the trading day is recorded,
       // unlike the include and exclude lists, which act after that step.
       o.direction = '1';
       return o.Record();
     },
     false, 0, 0, "", 0, 0, false},
    {"OnlyLongFollowsBuyOpen", [](SetParamRow& r) { r.side_filter = 1; }, BuyOpen, true, '0', '0',
     "m2405", 2, 3500.0, true},
    {"OnlyLongReversedFollowsBuyOpen",
     [](SetParamRow& r) {
       // The filter looks at the sample's side, not the hedge's: the sample opens a long and
       // passes, although the reversed hedge is a sell.
       r.side_filter = 1;
       r.reverse = 1;
     },
     BuyOpen, true, '1', '0', "m2405", 2, 3500.0, true},
    {"OnlyShortFollowsSellOpen", [](SetParamRow& r) { r.side_filter = 2; },
     [] {
       SampleOrder o;
       o.direction = '1';
       return o.Record();
     },
     true, '1', '0', "m2405", 2, 3500.0, true},
    {"OnlyLongReversedFollowsSellClose",
     [](SetParamRow& r) {
       // A sell close ends a long, so it belongs to the long side and passes. Reversal then turns
       // the sell into a buy and leaves the offset at close.
       r.side_filter = 1;
       r.reverse = 1;
     },
     [] {
       SampleOrder o;
       o.direction = '1';
       o.offset = '1';
       return o.Record();
     },
     true, '0', '1', "m2405", 2, 3500.0, true},
    // The sell that closes a followed long is followed whether or not the link is reversed.
    {"OnlyLongFollowsSellClose", [](SetParamRow& r) { r.side_filter = 1; },
     [] {
       SampleOrder o;
       // The same direction as in OnlyLongDropsSellOpen; the close offset set below is what makes
       // this event pass.
       o.direction = '1';
       o.offset = '1';
       return o.Record();
     },
     true, '1', '1', "m2405", 2, 3500.0, true},
    {"OnlyShortReversedFollowsBuyClose",
     [](SetParamRow& r) {
       // The mirror case: a buy close ends a short, so filter 2 lets it through, and the reversed
       // hedge is a sell close.
       r.side_filter = 2;
       r.reverse = 1;
     },
     [] {
       SampleOrder o;
       o.offset = '1';
       return o.Record();
     },
     true, '1', '1', "m2405", 2, 3500.0, true},
    {"ContractMapped", Default,
     [] {
       SampleOrder o;
       // DecideTheHedge maps IF2401 to IF2402 in the contract map, so the hedge goes to the mapped
       // contract while its price stays the sample's 3500.
       o.instrument = "IF2401";
       return o.Record();
     },
     true, '0', '0', "IF2402", 2, 3500.0, true},
    {"ReverseBuyOpenGivesSellOpen", [](SetParamRow& r) { r.reverse = 1; }, BuyOpen, true, '1', '0',
     "m2405", 2, 3500.0, true},
    {"ReverseKeepsCloseToday", [](SetParamRow& r) { r.reverse = 1; },
     [] {
       SampleOrder o;
       o.direction = '1';
       o.offset = '3';
       return o.Record();
     },
     true, '0', '3', "m2405", 2, 3500.0, true},
    {"ForcedCloseGivesPlainClose", Default,
     [] {
       SampleOrder o;
       // A forced close is not copied as such: the hedge carries '1', the plain close.
       o.offset = '2';
       return o.Record();
     },
     true, '0', '1', "m2405", 2, 3500.0, true},
    {"OpenTicksMoveBuyUp",
     [](SetParamRow& r) {
       // The two tick settings differ so that a mix-up shows: a buy open gives 3500 + 2 x 1 =
       // 3502, while the close ticks would give 3505.
       r.open_ticks = 2;
       r.close_ticks = 5;
     },
     BuyOpen, true, '0', '0', "m2405", 2, 3502.0, true},
    {"CloseTicksMoveSellDown",
     [](SetParamRow& r) {
       // A sell close uses the close ticks and moves down: 3500 - 5 x 1 = 3495. With the open
       // ticks it would be 3498.
       r.open_ticks = 2;
       r.close_ticks = 5;
     },
     [] {
       SampleOrder o;
       o.direction = '1';
       o.offset = '1';
       return o.Record();
     },
     true, '1', '1', "m2405", 2, 3495.0, true},
    {"ModeZeroIgnoresUnknownStatus", Default,
     [] {
       SampleOrder o;
       // Status 'a' is "unknown" in the exchange API, the state of an order that is sent but not
       // yet confirmed. Mode 0 waits for a later return.
       o.status = 'a';
       o.submit_status = '0';
       return o.Record();
     },
     false, 0, 0, "", 0, 0, true},
    {"ModeZeroTakesUnknownStatusFromHs", Default,
     [] {
       SampleOrder o;
       o.status = 'a';
       o.submit_status = '0';
       // The same status pair as in the case above; the business unit alone makes the engine
       // accept it.
       o.business_unit = "HS";
       return o.Record();
     },
     true, '0', '0', "m2405", 2, 3500.0, true},
    {"ModeZeroNeedsAcceptedSubmission", Default,
     [] {
       SampleOrder o;
       // The order status is left at its default, so the submission status alone causes the
       // rejection.
       o.submit_status = '0';
       return o.Record();
     },
     false, 0, 0, "", 0, 0, true},
    {"ModeZeroTakesAllTraded", Default,
     [] {
       SampleOrder o;
       // An order already filled when first seen is still hedged, with the order's own volume and
       // price.
       o.status = '0';
       return o.Record();
     },
     true, '0', '0', "m2405", 2, 3500.0, true},
    {"ModeZeroIgnoresTrades", Default, [] { return SampleTrade{}.Record(); }, false, 0, 0, "", 0, 0,
     true},
    {"ModeOneIgnoresOrders", [](SetParamRow& r) { r.open_mode = 1; }, BuyOpen, false, 0, 0, "", 0,
     0, true},
    // The order's volume is unknown: the trade's volume is hedged.
    {"ModeOneTradeOfUnseenOrder", [](SetParamRow& r) { r.open_mode = 1; },
     [] {
       SampleTrade t;
       t.volume = 3;
       return t.Record();
     },
     true, '0', '0', "m2405", 3, 3501.0, true},
    {"ModeTwoTradeVolume", [](SetParamRow& r) { r.open_mode = 2; },
     [] {
       SampleTrade t;
       t.volume = 3;
       return t.Record();
     },
     true, '0', '0', "m2405", 3, 3501.0, true},
    {"ModeTwoIgnoresOrders", [](SetParamRow& r) { r.open_mode = 2; }, BuyOpen, false, 0, 0, "", 0,
     0, true},
    {"CloseModeDecidesForCloses",
     [](SetParamRow& r) {
       // Mode 0 would follow this order if it were an open; being a close, it is judged by mode 1,
       // which waits for trades.
       r.open_mode = 0;
       r.close_mode = 1;
     },
     [] {
       SampleOrder o;
       o.offset = '1';
       return o.Record();
     },
     false, 0, 0, "", 0, 0, true},
    {"CloseModeFollowsCloseTrade",
     [](SetParamRow& r) {
       r.open_mode = 0;
       r.close_mode = 1;
     },
     [] {
       // The close trade is hedged with the trade's own figures: the default volume of 1 and the
       // trade price 3501, not the order price 3500.
       SampleTrade t;
       t.offset = '1';
       return t.Record();
     },
     true, '0', '1', "m2405", 1, 3501.0, true},
};

class FollowChecks : public HedgeEngine, public ::testing::WithParamInterface<FollowCase> {};

// Sends one event through one link. Hedge, stored state, report and recorded day are checked
// together, so a rejected event must leave neither an order nor a trace.
TEST_P(FollowChecks, DecideTheHedge) {
  const FollowCase& c = GetParam();
  // Written for each case, but it matters just for the one that trades IF2401; m2405 has no entry
  // and keeps its name.
  WriteContractMap("IF2401=IF2402\n");
  SetParamRow row = Row();
  c.link(row);
  Follow(row);
  Dispatch(c.event());

  std::vector<CThostFtdcInputOrderField> orders = Orders();
  // Looked up with the row's sample account because a case may have changed it.
  const FollowLink* link = Link(kOrderAccount, row.sample_account);
  ASSERT_NE(link, nullptr);
  // Checked in both directions: an empty day where kDay is expected means that the event was
  // dropped too early, and a day where none is expected means too late.
  EXPECT_EQ(std::string(link->trading_day), c.day_recorded ? kDay : "");
  if (!c.hedged) {
    EXPECT_TRUE(orders.empty());
    EXPECT_TRUE(Gd().hedge_orders.empty());
    EXPECT_TRUE(ReportLog::Texts().empty());
    return;
  }
  ASSERT_EQ(orders.size(), 1u);
  const CThostFtdcInputOrderField& o = orders[0];
  EXPECT_STREQ(o.InvestorID, kOrderAccount);
  EXPECT_STREQ(o.InstrumentID, c.instrument);
  EXPECT_EQ(o.Direction, c.direction);
  EXPECT_EQ(o.CombOffsetFlag[0], c.offset);
  EXPECT_EQ(o.VolumeTotalOriginal, c.volume);
  EXPECT_DOUBLE_EQ(o.LimitPrice, c.price);
  // The request id of the sent order is the key under which the engine keeps the hedge, so returns
  // can be matched to it later.
  ASSERT_EQ(Gd().hedge_orders.count(o.RequestID), 1u);
  EXPECT_EQ(ReportLog::Texts().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, FollowChecks, ::testing::ValuesIn(kFollowCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Volume

struct VolumeCase {
  const char* name;
  int sample_volume;
  double ratio;
  // A value above 0 replaces the ratio altogether; 0 leaves the volume to the ratio.
  int fixed_volume;
  int expected;
};

// The product is cut to whole lots and then raised to at least one: 3 x 0.5 = 1.5 gives 1, and 2 x
// 0.3 = 0.6 gives 0, then 1. A fixed volume of 3 wins over 2 x 2.0 = 4.
const VolumeCase kVolumeCases[] = {
    {"RatioOne", 5, 1.0, 0, 5},
    {"HalfOfOneIsOne", 1, 0.5, 0, 1},
    {"HalfOfThreeTruncates", 3, 0.5, 0, 1},
    {"HalfOfFour", 4, 0.5, 0, 2},
    {"ThirdOfTwoIsRaisedToOne", 2, 0.3, 0, 1},
    {"FixedVolumeWins", 2, 2.0, 3, 3},
    {"FixedVolumeWithoutRatio", 7, 0.0, 1, 1},
};

void PrintTo(const VolumeCase& c, std::ostream* os) { *os << c.name; }

class HedgeVolume : public HedgeEngine, public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(HedgeVolume, FromSampleOrderVolume) {
  const VolumeCase& c = GetParam();
  SetParamRow row = Row();
  row.ratio = c.ratio;
  row.fixed_volume = c.fixed_volume;
  Follow(row);
  SampleOrder sample;
  sample.volume = c.sample_volume;
  Dispatch(sample.Record());
  EXPECT_EQ(LastOrder().VolumeTotalOriginal, c.expected);
}

// Runs the same table through the trade path: in mode 2 the trade's volume takes the place of the
// order's, with the same rounding.
TEST_P(HedgeVolume, FromTradeVolumeInModeTwo) {
  const VolumeCase& c = GetParam();
  SetParamRow row = Row();
  row.ratio = c.ratio;
  row.fixed_volume = c.fixed_volume;
  row.open_mode = 2;
  Follow(row);
  SampleTrade trade;
  trade.volume = c.sample_volume;
  Dispatch(trade.Record());
  EXPECT_EQ(LastOrder().VolumeTotalOriginal, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, HedgeVolume, ::testing::ValuesIn(kVolumeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Sequences of sample events

TEST_F(HedgeEngine, ModeZeroHedgesEachSampleOrderOnce) {
  Follow(Row());
  SampleOrder sample;
  sample.status = 'a';
  sample.submit_status = '0';
  Dispatch(sample.Record());
  EXPECT_TRUE(Orders().empty());
  // The same order, now queued and accepted, becomes followable; the earlier return must not have
  // marked it as followed.
  sample.status = '3';
  sample.submit_status = '3';
  Dispatch(sample.Record());
  EXPECT_EQ(Orders().size(), 1u);
  // Mode 0 also accepts a filled order, so it is the entry in followed that prevents a second
  // hedge here.
  sample.status = '0';
  Dispatch(sample.Record());
  EXPECT_EQ(Orders().size(), 1u);
  EXPECT_EQ(Gd().followed.count(OrderKey(sample.Field())), 1u);
}

TEST_F(HedgeEngine, ModeOneHedgesTheWholeOrderOnItsFirstTrade) {
  SetParamRow row = Row();
  row.open_mode = 1;
  Follow(row);
  SampleOrder sample;
  sample.volume = 4;
  Dispatch(sample.Record());  // stored in the engine's order cache, not followed
  SampleTrade first;
  first.price = 3502.0;
  Dispatch(first.Record());
  // The new trade id makes this a different trade, so it is dropped because its order is already
  // hedged, not as a repeat of the first trade.
  SampleTrade second = first;
  second.trade_id = "T2";
  second.price = 3503.0;
  Dispatch(second.Record());

  ASSERT_EQ(Orders().size(), 1u);
  // The volume is the cached order's 4, not the trade's default of 1; the price is the first
  // trade's.
  EXPECT_EQ(Orders()[0].VolumeTotalOriginal, 4);
  EXPECT_DOUBLE_EQ(Orders()[0].LimitPrice, 3502.0);
}

TEST_F(HedgeEngine, ModeTwoHedgesEveryTradeAndLeavesThemAtSampleCancel) {
  SetParamRow row = Row();
  row.open_mode = 2;
  row.ratio = 2.0;
  Follow(row);
  SampleTrade first;
  first.volume = 1;
  SampleTrade second = first;
  second.trade_id = "T2";
  second.volume = 2;
  Dispatch(first.Record());
  Dispatch(second.Record());
  ASSERT_EQ(Orders().size(), 2u);
  // Each trade is scaled by itself: 1 x 2.0 = 2 and 2 x 2.0 = 4.
  EXPECT_EQ(Orders()[0].VolumeTotalOriginal, 2);
  EXPECT_EQ(Orders()[1].VolumeTotalOriginal, 4);

  // Refers to the order behind both trades. What was traded stays traded, so cancelling the rest
  // must not withdraw the hedges.
  SampleOrder cancelled;
  cancelled.status = '5';
  Dispatch(cancelled.Record());
  for (auto& [rid, hedge] : Gd().hedge_orders) EXPECT_EQ(hedge.state, kHedgeWorking) << rid;
}

TEST_F(HedgeEngine, SampleCancelMarksTheHedgeAndReportsIt) {
  Follow(Row());
  SampleOrder sample;
  Dispatch(sample.Record());
  const int rid = LastOrder().RequestID;
  // Confirms the hedge with sequence number 51, which appears in the report below. An unconfirmed
  // order would need no cancel request, so the Timer step would send none.
  Return(rid, '3', 0, 51);
  // Drops the placement report, so the next count covers the sample cancel alone.
  ReportLog::Texts().clear();

  sample.status = '5';
  Dispatch(sample.Record());
  ASSERT_NE(Hedge(rid), nullptr);
  EXPECT_EQ(Hedge(rid)->state, kHedgeToCancel);
  EXPECT_TRUE(Cancels().empty());  // the re-order pass sends it
  ASSERT_EQ(ReportLog::Texts().size(), 1u);
  EXPECT_EQ(ReportLog::Texts()[0],
            "【收到撤单】 11|9001|9001|m2405|买|3500.000|2|S=5, 【对冲撤单】 ID=" +
                std::to_string(rid) + "|51|8001|m2405|买|3500.000|2");

  // The first pass sends the cancel and moves the hedge from kHedgeToCancel to kHedgeCancelling.
  // The entry is removed by a pass that runs after the cancelled return has arrived.
  Timer();
  ASSERT_EQ(Cancels().size(), 1u);
  EXPECT_EQ(Hedge(rid)->state, kHedgeCancelling);
  Return(rid, '5', 0, 51);
  Timer();
  EXPECT_EQ(Hedge(rid), nullptr);
  EXPECT_EQ(Orders().size(), 1u);  // no re-order after a sample cancel
  EXPECT_TRUE(ReportLog::With("未对冲").empty());
}

TEST_F(HedgeEngine, ReportsTheSampleOrderAndItsHedge) {
  SetParamRow row = Row();
  row.reverse = 1;
  Follow(row);
  SampleOrder sample;
  sample.offset = '3';
  Dispatch(sample.Record());
  const int rid = LastOrder().RequestID;
  ASSERT_EQ(ReportLog::Texts().size(), 1u);
  // The sample half shows a buy and the hedge half a sell, both with close today, so reversal is
  // visible in one line. The text is compared exactly, separators included.
  EXPECT_EQ(ReportLog::Texts()[0],
            "【收到委托】 账号=9001|9001|委托号=11|m2405|买|_平今|3500.000|2|S=3 【对冲下单】 ID=" +
                std::to_string(rid) + "|8001|m2405|_卖|3-_平今|3500.000|2| []");
}

TEST_F(HedgeEngine, ReportsTheSampleTradeAndItsHedge) {
  SetParamRow row = Row();
  row.close_mode = 2;
  Follow(row);
  SampleOrder sample;
  sample.direction = '1';
  sample.offset = '1';
  // Volume 3 here and 2 in the trade let the report show which figure comes from which record:
  // order price 3500, trade price 3501, order volume 3, traded 2.
  sample.volume = 3;
  sample.status = 'a';  // not followed in mode 2, but stored as the trade's order
  Dispatch(sample.Record());
  SampleTrade trade;
  trade.direction = '1';
  trade.offset = '1';
  trade.volume = 2;
  Dispatch(trade.Record());
  const int rid = LastOrder().RequestID;
  ASSERT_EQ(ReportLog::Texts().size(), 1u);
  EXPECT_EQ(ReportLog::Texts()[0],
            "【收到成交】 账号=9001|9001|委托号=11|m2405|_卖|_平|委托价=3500.000|成交价=3501.000|V="
            "3|本次成交=2|ST=a  【对冲下单】 ID=" +
                std::to_string(rid) + "|8001|m2405|_卖|_平|3501.000|2| []");
}

TEST_F(HedgeEngine, RefusedHedgeIsReportedAndTheSampleOrderFollowedAgain) {
  Follow(Row());
  FakeGateway::SetRequestResult(-1);
  SampleOrder sample;
  Dispatch(sample.Record());
  ASSERT_EQ(ReportLog::Texts().size(), 1u);
  EXPECT_NE(ReportLog::Texts()[0].find("ID=-1|"), std::string::npos);
  EXPECT_TRUE(Gd().hedge_orders.empty());
  // No entry may stay behind: one would make the next return of this sample order look already
  // hedged.
  EXPECT_TRUE(Gd().followed.empty());

  FakeGateway::SetRequestResult(0);
  sample.status = '0';
  Dispatch(sample.Record());
  // Two requests in total, the refused one and the accepted one; just the accepted one is kept in
  // hedge_orders.
  EXPECT_EQ(Orders().size(), 2u);
  EXPECT_EQ(Gd().hedge_orders.size(), 1u);
}

TEST_F(HedgeEngine, UnknownInstrumentTakesTickTen) {
  Follow(Row());
  SampleOrder sample;
  sample.instrument = "zz2405";
  Dispatch(sample.Record());
  // The fallback tick of 10 is kept on the link and on the hedge. GetOrderPrice called directly
  // steps by 1 for such a contract, as the price table in test_hedge_orders.cpp shows.
  EXPECT_DOUBLE_EQ(Link(kOrderAccount, kSampleAccount)->price_tick, 10.0);
  ASSERT_EQ(Orders().size(), 1u);
  EXPECT_DOUBLE_EQ(Gd().hedge_orders.begin()->second.price_tick, 10.0);
}

TEST_F(HedgeEngine, StoppedInstanceFollowsNothing) {
  Follow(Row());
  // The link stays in place; the stop record alone has to silence both orders and reports.
  Dispatch(ControlRecord(TID_GDStop, kOrderAccount));
  Dispatch(SampleOrder{}.Record());
  EXPECT_TRUE(Orders().empty());
  EXPECT_TRUE(ReportLog::Texts().empty());
}

TEST_F(HedgeEngine, LongIdsKeepTheWholeFollowKey) {
  SetParamRow row("8001", "901234567890");
  row.open_mode = 2;
  Follow(row);
  SampleTrade trade;
  trade.investor = "901234567890";
  // Long ids test the full key length: a key cut short would lose the end of the trade id and
  // merge two different trades.
  trade.instrument = std::string(30, 'm');
  trade.trade_id = std::string(20, '7');
  CThostFtdcTradeField field = trade.Field();
  copy_field(field.OrderSysID, std::string(20, '9').c_str());
  Dispatch(TradeReturnRecord(field));
  // A second trade that differs only in the last character of its trade id.
  field.TradeID[19] = '8';
  Dispatch(TradeReturnRecord(field));
  Dispatch(TradeReturnRecord(field));  // the same trade again

  ASSERT_EQ(Orders().size(), 2u);
  // Built from the field as last changed, so it is the key of the second trade.
  const std::string key = TradeKey(field);
  // The ids set above alone have 12 + 30 + 20 + 20 = 82 characters.
  EXPECT_GT(key.size(), 90u);
  ASSERT_EQ(Gd().followed.count(key), 1u);
  // Follows the link between the two maps: followed leads from key to request id, and the hedge
  // under that id carries the key as its tag.
  EXPECT_EQ(Gd().hedge_orders.at(Gd().followed.at(key)).tag, key);
}

}  // namespace
}  // namespace copytrade_test
