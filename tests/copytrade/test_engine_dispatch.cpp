// Engine dispatch: the routing tables, the instrument and order caches and the market
// data the engine subscribes by itself.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "copytrade/order_keys.h"
#include "copytrade/record_routing.h"
#include "tests/copytrade/engine_fixture.h"

namespace copytrade_test {
namespace {

// ---------------------------------------------------------------------------------------
// The routing table

struct RouteCase {
  // Also gives the test case its name, so each type may appear in the table only once.
  uint32_t rt;
  // Expected from queue_for_response, for a record arriving from the gateway.
  QueueKind from_gateway;
  // Expected from queue_for_request, for the same type arriving from the GUI.
  QueueKind from_gui;
  // What the engine does with the record before any instance is involved.
  EngineRoute engine;
  // What a single instance does with a record that reaches it.
  InstanceRoute instance;
};

// The two queue columns differ only for the control codes, which go to the request queue when the
// GUI sends them and to the response queue otherwise. Depth market data is the one type here with
// a queue of its own. Where the engine ignores a type the instance ignores it too, but not the
// reverse: instrument answers and quote session records are handled by the engine alone.
const RouteCase kRoutes[] = {
    {kTimerType, QueueKind::kResponse, QueueKind::kResponse, EngineRoute::kEveryInstance,
     InstanceRoute::kReorder},
    {TID_OnRtnDepthMarketData, QueueKind::kMarketData, QueueKind::kMarketData,
     EngineRoute::kEveryInstance, InstanceRoute::kQuote},
    {TID_OnRtnOrder, QueueKind::kResponse, QueueKind::kResponse, EngineRoute::kOrderReturn,
     InstanceRoute::kTrackAndFollow},
    {TID_OnRtnTrade, QueueKind::kResponse, QueueKind::kResponse, EngineRoute::kTradeReturn,
     InstanceRoute::kTrackAndFollow},
    {TID_OnErrRtnOrderInsert, QueueKind::kResponse, QueueKind::kResponse,
     EngineRoute::kEveryInstance, InstanceRoute::kTrack},
    {TID_OnErrRtnOrderAction, QueueKind::kResponse, QueueKind::kResponse,
     EngineRoute::kEveryInstance, InstanceRoute::kTrack},
    {TID_ReqOrderInsert, QueueKind::kResponse, QueueKind::kResponse, EngineRoute::kEveryInstance,
     InstanceRoute::kTrack},
    {TID_ReqOrderAction, QueueKind::kResponse, QueueKind::kResponse, EngineRoute::kEveryInstance,
     InstanceRoute::kTrack},
    {TID_ReqQryOrder, QueueKind::kResponse, QueueKind::kResponse, EngineRoute::kEveryInstance,
     InstanceRoute::kTrack},
    {TID_ReqQryInstrument, QueueKind::kResponse, QueueKind::kResponse, EngineRoute::kInstrument,
     InstanceRoute::kIgnore},
    {TID_GDSetParam, QueueKind::kResponse, QueueKind::kRequest, EngineRoute::kSetOrStart,
     InstanceRoute::kSet},
    {TID_GDStart, QueueKind::kResponse, QueueKind::kRequest, EngineRoute::kSetOrStart,
     InstanceRoute::kStart},
    {TID_GDStop, QueueKind::kResponse, QueueKind::kRequest, EngineRoute::kStop,
     InstanceRoute::kStop},
    {TID_StgfReserved100, QueueKind::kResponse, QueueKind::kRequest, EngineRoute::kIgnore,
     InstanceRoute::kIgnore},
    {TID_StgfReserved102, QueueKind::kResponse, QueueKind::kRequest, EngineRoute::kIgnore,
     InstanceRoute::kIgnore},
    {TID_GDLog, QueueKind::kResponse, QueueKind::kResponse, EngineRoute::kIgnore,
     InstanceRoute::kIgnore},
    {TID_OnRtnInstrumentStatus, QueueKind::kResponse, QueueKind::kResponse, EngineRoute::kIgnore,
     InstanceRoute::kIgnore},
    {TID_ReqQryInvestorPosition, QueueKind::kResponse, QueueKind::kResponse, EngineRoute::kIgnore,
     InstanceRoute::kIgnore},
    {TID_SubscribeMarketData, QueueKind::kResponse, QueueKind::kResponse, EngineRoute::kIgnore,
     InstanceRoute::kIgnore},
    {TID_MdConnect, QueueKind::kResponse, QueueKind::kResponse, EngineRoute::kQuoteSession,
     InstanceRoute::kIgnore},
    {TID_MdReqUserLogin, QueueKind::kResponse, QueueKind::kResponse, EngineRoute::kQuoteSession,
     InstanceRoute::kIgnore},
    {TID_UnSubscribeMarketData, QueueKind::kResponse, QueueKind::kResponse,
     EngineRoute::kQuoteSession, InstanceRoute::kIgnore},
    {TID_MdOnFrontDisconnected, QueueKind::kResponse, QueueKind::kResponse, EngineRoute::kIgnore,
     InstanceRoute::kIgnore},
    {TID_OnRspError, QueueKind::kResponse, QueueKind::kResponse, EngineRoute::kIgnore,
     InstanceRoute::kIgnore},
};

class RecordRouting : public ::testing::TestWithParam<RouteCase> {};

// Checks four separate lookups against one row, so a new record type needs an entry in each of
// them and not just in one.
TEST_P(RecordRouting, ByType) {
  const RouteCase& c = GetParam();
  EXPECT_EQ(queue_for_response(c.rt), c.from_gateway);
  EXPECT_EQ(queue_for_request(c.rt), c.from_gui);
  EXPECT_EQ(engine_route(c.rt), c.engine);
  EXPECT_EQ(instance_route(c.rt), c.instance);
}

// The number keeps the names valid and unique: 900200 runs as "rt900200".
INSTANTIATE_TEST_SUITE_P(Table, RecordRouting, ::testing::ValuesIn(kRoutes),
                         [](const auto& info) { return "rt" + std::to_string(info.param.rt); });

TEST_F(FollowEngine, EveryInstanceSeesEveryQuoteWhateverItFollows) {
  Dispatch(SetParamRecord({"8001", "9001"}));
  Dispatch(SetParamRecord({"8002", "9002"}));
  // Neither instance has been given cu2405 in any way, so its arrival in both shows that quotes
  // are not filtered by contract.
  Dispatch(QuoteRecord("cu2405", 70000.0));
  for (const char* name : {"8001", "8002"}) {
    SCOPED_TRACE(name);
    // Checked before the subscript below, because operator[] on a map would insert an empty quote
    // and hide a missing one.
    ASSERT_EQ(Instance(name)->quotes.count("cu2405"), 1u);
    EXPECT_DOUBLE_EQ(Instance(name)->quotes["cu2405"].LastPrice, 70000.0);
  }
  // A second quote for the same contract overwrites the first.
  Dispatch(QuoteRecord("cu2405", 70010.0));
  EXPECT_DOUBLE_EQ(Instance("8001")->quotes["cu2405"].LastPrice, 70010.0);
}

TEST_F(FollowEngine, QuoteWithoutInstrumentOrPriceIsNotKept) {
  // An instance must exist here, or the empty quote map would prove nothing.
  Dispatch(SetParamRecord({"8001", "9001"}));
  Dispatch(QuoteRecord("", 3500.0));
  // A last price of 0.0001 counts as no price, just like 0.0 in the next record; the first record
  // fails on its empty contract although its price is good.
  Dispatch(QuoteRecord("IF2401", 0.0001));
  Dispatch(QuoteRecord("IF2402", 0.0));
  EXPECT_TRUE(Instance("8001")->quotes.empty());
}

TEST_F(FollowEngine, SetParamCutsTheInstanceNameTo20Characters) {
  st_cpack record = SetParamRecord({"", "9001"});
  // Written straight into the field after the builder has run, to fill even the byte meant for the
  // terminator. Code that reads sname as a C string would run past its end.
  std::memset(record.body.sname, '7', sizeof record.body.sname);  // 21 bytes, no NUL
  Dispatch(record);
  ASSERT_EQ(engine_.g_strategies.size(), 1u);
  // The map key and the instance's own name must be cut alike, or a lookup by name would miss the
  // instance.
  EXPECT_EQ(engine_.g_strategies.begin()->first, std::string(20, '7'));
  EXPECT_STREQ(engine_.g_strategies.begin()->second->name, std::string(20, '7').c_str());
}

TEST_F(FollowEngine, SetParamWithoutOrderAccountCreatesNothing) {
  // The sample account alone is not enough, since instances are keyed by the order account.
  Dispatch(SetParamRecord({"", "9001"}));
  EXPECT_TRUE(engine_.g_strategies.empty());
}

TEST_F(FollowEngine, ReservedControlCodesDoNothing) {
  // TID_StgfReserved101 is covered here and has no row in the routing table above.
  for (uint32_t rt : {TID_StgfReserved100, TID_StgfReserved101, TID_StgfReserved102}) {
    st_cpack record = ControlRecord(rt, "8001");
    Dispatch(record);
  }
  EXPECT_TRUE(engine_.g_strategies.empty());
  // Besides creating no instance, the codes must not cause a request to the gateway.
  EXPECT_TRUE(FakeGateway::Sent().empty());
}

// ---------------------------------------------------------------------------------------
// Instrument cache

struct CacheStep {
  double price_tick;
  // Passed to InstrumentRecord, which turns true into more = 0.
  bool last;  // more == 0
};

// The steps are sent in order for one contract, and cached_tick is the price tick that must remain
// after the last of them.
struct CacheCase {
  const char* name;
  std::vector<CacheStep> steps;
  double cached_tick;
};

// The first copy is cached whatever its flag; after that only a record that ends an answer
// replaces it. In the last case 0.2 is cached, 0.5 ends an answer and replaces it, and 1.0 is
// ignored because more records follow, which leaves 0.5.
const CacheCase kCacheCases[] = {
    {"first copy cached", {{0.2, false}}, 0.2},
    {"later copy that is not last is ignored", {{0.2, false}, {0.5, false}}, 0.2},
    {"last record of an answer replaces", {{0.2, false}, {0.5, true}}, 0.5},
    {"every last record replaces", {{0.2, true}, {0.5, true}, {1.0, false}}, 0.5},
};

// FollowEngine is already a test fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base class.
class EngineInstrumentCache : public FollowEngine,
                              public ::testing::WithParamInterface<CacheCase> {};

TEST_P(EngineInstrumentCache, ReplacementRule) {
  for (const CacheStep& step : GetParam().steps)
    Dispatch(InstrumentRecord("rb2405", step.price_tick, step.last, "SHFE"));
  // Guards the subscripts below, which would otherwise create an empty instrument.
  ASSERT_EQ(engine_.g_instruments.count("rb2405"), 1u);
  EXPECT_DOUBLE_EQ(engine_.g_instruments["rb2405"].PriceTick, GetParam().cached_tick);
  // SHFE differs from the builder's default exchange, so the cached value must come from the
  // record.
  EXPECT_STREQ(engine_.g_instruments["rb2405"].ExchangeID, "SHFE");
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineInstrumentCache, ::testing::ValuesIn(kCacheCases),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           // Only spaces are replaced, which suffices for the names above. A case
                           // name with other punctuation would need the wider replacement used for
                           // the contract map cases.
                           for (char& ch : name)
                             if (ch == ' ') ch = '_';
                           return name;
                         });

// ---------------------------------------------------------------------------------------
// The engine's own subscriptions

TEST_F(FollowEngine, SubscribesTheFirstContractSeenOfIfIcAndIh) {
  // The order matters: IF2401, IC2405 and IH2403 each come first for their product. Later
  // contracts of the same product, and T2403 and rb2405, must cause no subscription.
  for (const char* id :
       {"IF2401", "IF2402", "T2403", "IC2405", "IH2403", "IH2404", "IC2406", "rb2405", "IF2403"})
    Dispatch(InstrumentRecord(id, 0.2));
  std::vector<st_cpack> sent = FakeGateway::Sent();
  // Stops the test before the loop indexes sent, which would be out of range with fewer than three
  // requests.
  ASSERT_EQ(sent.size(), 3u);
  const char* expected[] = {"IF2401", "IC2405", "IH2403"};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i]);
    const st_cpack& r = sent[i];
    EXPECT_EQ(static_cast<uint32_t>(r.rt), TID_SubscribeMarketData);
    EXPECT_EQ(static_cast<int32_t>(r.body.lserial0), 1);
    EXPECT_STREQ(r.body.vsvarstr0, expected[i]);
    // No account: the gateway picks one that is logged in to market data.
    EXPECT_STREQ(r.account, "");
    EXPECT_STREQ(r.intf_id, "");
    EXPECT_EQ(static_cast<uint32_t>(r.rid), 0u);
  }
}

TEST_F(FollowEngine, ProductSubscriptionsOutliveAStopOfEverything) {
  Dispatch(InstrumentRecord("IF2401", 0.2));
  // The empty order account makes this a stop of everything, not of one named instance.
  Dispatch(ControlRecord(TID_GDStop, ""));
  // Called by hand so that work left for the end of a dispatch round is also done before the next
  // contract arrives.
  engine_.OnDispatchEnd();
  Dispatch(InstrumentRecord("IF2402", 0.2));
  // The one request is the one for IF2401. A second would mean that the stop had made the engine
  // forget it already follows an IF contract.
  EXPECT_EQ(FakeGateway::SentOfType(TID_SubscribeMarketData).size(), 1u);
  EXPECT_EQ(engine_.g_instruments.size(), 2u) << "caches live for the process";
}

// ---------------------------------------------------------------------------------------
// Order cache and keys

TEST(EngineOrderKeys, Format) {
  CThostFtdcOrderField order = Order("20240105", "9001", "rb2405", 42);
  // Day, investor, instrument and broker sequence number, joined by hyphens.
  EXPECT_EQ(OrderKey(order), "20240105-9001-rb2405-42");

  CThostFtdcTradeField trade = {};
  copy_field(trade.TradingDay, "20240105");
  copy_field(trade.InvestorID, "9001");
  copy_field(trade.InstrumentID, "rb2405");
  copy_field(trade.OrderSysID, "      123456");
  copy_field(trade.TradeID, "       7");
  // The padding of the order and trade numbers stays in the key. Trimming it in one place only
  // would give two different keys for the same trade.
  EXPECT_EQ(TradeKey(trade), "20240105-9001-rb2405-      123456-       7");
}

TEST(EngineOrderKeys, LongFieldsAreNotCut) {
  CThostFtdcTradeField trade = {};
  // One byte less than the field, so the zero from the initialiser still ends the string. Each
  // field gets its own digit, which shows where a key was cut.
  std::memset(trade.TradingDay, '1', sizeof trade.TradingDay - 1);
  std::memset(trade.InvestorID, '2', sizeof trade.InvestorID - 1);
  std::memset(trade.InstrumentID, '3', sizeof trade.InstrumentID - 1);
  std::memset(trade.OrderSysID, '4', sizeof trade.OrderSysID - 1);
  std::memset(trade.TradeID, '5', sizeof trade.TradeID - 1);
  std::string key = TradeKey(trade);
  // The five full fields add up to 90 characters and the four hyphens make 94, so a fixed buffer
  // for the key must hold more than that.
  EXPECT_EQ(key.size(), 8u + 12 + 30 + 20 + 20 + 4);
  // The trade number comes last and would be the first part lost to a cut.
  EXPECT_EQ(key.substr(key.size() - 20), std::string(20, '5'));
}

TEST_F(FollowEngine, OrderCacheKeepsTheLatestReturnOfEveryAccount) {
  CThostFtdcOrderField sample = Order("20240105", "9001", "rb2405", 42);
  CThostFtdcOrderField own = Order("20240105", "8001", "rb2405", 43);
  // No instance has been set up, so orders are cached whether or not anyone follows the account.
  Dispatch(OrderReturnRecord(sample));
  Dispatch(OrderReturnRecord(own));
  // Status and volume are not part of the key, so this return replaces the cached order instead of
  // adding a third. In CTP '0' means fully traded.
  sample.OrderStatus = '0';
  sample.VolumeTraded = 3;
  Dispatch(OrderReturnRecord(sample));
  ASSERT_EQ(engine_.g_orders.size(), 2u);
  // at() throws when the key is absent, so a wrong key fails the test instead of inserting an
  // empty order.
  const CThostFtdcOrderField& cached = engine_.g_orders.at("20240105-9001-rb2405-42");
  EXPECT_EQ(cached.OrderStatus, '0');
  EXPECT_EQ(cached.VolumeTraded, 3);
  EXPECT_EQ(engine_.g_orders.count("20240105-8001-rb2405-43"), 1u);
}

}  // namespace
}  // namespace copytrade_test
