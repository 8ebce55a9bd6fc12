// The eleven builds of the CTP adapter over one table: each build's identity and log
// word, and every back-end difference checked on every build (the builds that have it
// behave differently, all others as BA_CTP).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "adapters/ctp/instrument_cache.h"
#include "common/gbk.h"
#include "tests/adapters/ctp_order_support.h"
#include "tests/adapters/ctp_test_support.h"

using namespace adapter_test;

namespace {

// One row per build; each BuildTest case runs once for every row. The library name also becomes
// the suffix of the case name, so it must be unique and hold only letters, digits and underscores,
// as GoogleTest demands.
struct BuildCase {
  const char* library;
  CtpBackend backend;
  const char* identity;  // UTF-8
  const char* log_word;
};
// GoogleTest finds this by argument-dependent lookup; without it a failing parameter would be
// printed as raw bytes.
void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.library; }

// Log words need not be unique: BA_TC writes under the same word as BA_CTP. A row added here is
// run through every BuildTest case and expected to behave as BA_CTP, except where a case names its
// backend.
const BuildCase kBuilds[] = {
    {"BA_CTP", CtpBackend::kCtp, "CTP|CTP", "CTP"},
    {"BA_WR", CtpBackend::kWr, "WR|环球", "WR"},
    {"BA_RH", CtpBackend::kRh, "ROHON|融航", "ROHONP"},
    {"BA_JN", CtpBackend::kJn, "KINGNEW|金牛", "KINGNEW"},
    {"BA_QZ", CtpBackend::kQz, "QZ|奇正", "QZ"},
    {"BA_YS", CtpBackend::kYs, "YS|源深", "YS"},
    {"BA_JIT", CtpBackend::kJit, "JIT|吉投", "JIT"},
    {"BA_ZF", CtpBackend::kZf, "ZF|知富", "ZF"},
    {"BA_BGP", CtpBackend::kBgp, "BGP|BGP", "BGP"},
    {"BA_TC", CtpBackend::kTc, "TC|天财", "CTP"},
    {"BA_CTS", CtpBackend::kCts, "CTS|CTS", "CTS"},
};

// Runs a case against the profile of the row's backend, with the vendor API replaced by a fake
// whose recorded calls the cases read back.
class BuildTest : public CtpReporterTest, public ::testing::WithParamInterface<BuildCase> {
 protected:
  void SetUp() override {
    CtpReporterTest::SetUp();
    // Only the API factory is swapped, so the backend differences are those of the profile itself.
    // The swap comes before the traits are made from build_, and build_ is a member because its
    // address is handed over.
    build_ = ctp_profile(GetParam().backend);
    build_.create_trader_api = &FakeTraderApi::Create;
    skeleton::install_traits(ctp_adapter_traits(&build_));
  }
  bool Is(CtpBackend backend) const { return GetParam().backend == backend; }

  // A logged-in reporter whose login answer has MaxOrderRef 100.
  std::unique_ptr<CCTPReporter> Ready() { return LoggedIn("8001", "100"); }
};

TEST_P(BuildTest, AnswersItsIdentityInGbkAndNamesItsLog) {
  const AdapterTraits* traits = ctp_adapter_traits(&build_);
  // The table is UTF-8 and the traits hold GBK, so the comparison is made once in GBK bytes here
  // and once converted back, on what get_intface writes.
  EXPECT_EQ(std::string(traits->identity), utf8_to_gbk(GetParam().identity));
  EXPECT_STREQ(traits->log_word, GetParam().log_word);
  char identity[100];
  skeleton::get_intface(identity);
  EXPECT_EQ(gbk_to_utf8(identity), GetParam().identity);
}

// Connects twice to different fronts. WR keeps its API object and registers the second front on
// it; the other builds release the object and create a new one.
TEST_P(BuildTest, SecondConnectKeepsOrReplacesTheApi) {
  CCTPReporter reporter(build_);
  st_cpack first = Connect("8001", "127.0.0.1:1");
  reporter.DoRequest(&first);
  FakeTraderApi* api = FakeTraderApi::Last();
  st_cpack second = Connect("8001", "127.0.0.1:2");
  reporter.DoRequest(&second);

  if (Is(CtpBackend::kWr)) {
    EXPECT_EQ(FakeTraderApi::Last(), api);
    EXPECT_FALSE(api->released());
    auto fronts = api->CallsOf("RegisterFront");
    ASSERT_EQ(fronts.size(), 2u);
    EXPECT_STREQ(fronts[1].body.data(), "tcp://127.0.0.1:2");
    // The kept object is initialised again, once for each connect.
    EXPECT_EQ(api->CallsOf("Init").size(), 2u);
  } else {
    EXPECT_NE(FakeTraderApi::Last(), api);
    // The old fake is still queried after the reporter released it, so a fake has to stay readable
    // beyond its release.
    EXPECT_TRUE(api->released());
    EXPECT_STREQ(FakeTraderApi::Last()->CallsOf("RegisterFront")[0].body.data(),
                 "tcp://127.0.0.1:2");
  }
}

// The investor named in the request, "other", is sent by no build: WR puts the request's UserID in
// its place, the others the account of the request. The broker, left empty in the request, is
// filled in as well.
TEST_P(BuildTest, CancelNamesTheInvestor) {
  auto reporter = Ready();
  st_cpack pack = make_request(TID_ReqOrderAction, "8001", 5);
  CThostFtdcInputOrderActionField action{};
  copy_field(action.InvestorID, "other");
  copy_field(action.UserID, "u77");
  put_body(pack, action);
  reporter->DoRequest(&pack);
  auto sent =
      FakeTraderApi::Last()->CallsOf("ReqOrderAction")[0].As<CThostFtdcInputOrderActionField>();
  EXPECT_STREQ(sent.InvestorID, Is(CtpBackend::kWr) ? "u77" : "8001");
  EXPECT_STREQ(sent.BrokerID, "9999");
}

TEST_P(BuildTest, PositionsArePostedInTheBackEndsTerms) {
  auto reporter = Ready();
  // The investor 9001 differs from the logged-in account 8001, which shows whether a build
  // rewrites it or passes it on.
  CThostFtdcInvestorPositionField record = make_position({"cu1105", '2', '1', 2, 0}, "9001");
  record.YdPosition = 3;
  reporter->OnRspQryInvestorPosition(&record, nullptr, 9, true);

  auto packs = ResponseLog::instance().OfType(TID_ReqQryInvestorPosition);
  ASSERT_EQ(packs.size(), 1u);
  CThostFtdcInvestorPositionField posted{};
  get_body(packs[0], &posted);
  auto snapshot = reporter->PositionSnapshot();
  ASSERT_EQ(snapshot.size(), 1u);
  if (Is(CtpBackend::kWr)) {
    // Its Position holds today's lots: the posted copy carries the whole position, the
    // snapshot (and so the open limit) what came.
    EXPECT_EQ(posted.Position, 5);
    // With 2 lots in Position and 3 in YdPosition, WR posts 2 + 3 = 5 and moves the original 2 to
    // TodayPosition.
    EXPECT_EQ(posted.YdPosition, 3);
    EXPECT_EQ(posted.TodayPosition, 2);
    EXPECT_STREQ(posted.InvestorID, "8001");
    // The snapshot key starts with the investor after any rewriting, so WR files the position
    // under 8001 and the others under 9001.
    EXPECT_EQ(snapshot.begin()->first, "8001-cu1105-1-2-1");
    EXPECT_EQ(snapshot.begin()->second.Position, 2);
  } else {
    EXPECT_EQ(posted.Position, 2);
    EXPECT_EQ(posted.YdPosition, 3);
    EXPECT_EQ(posted.TodayPosition, 0);
    EXPECT_STREQ(posted.InvestorID, "9001");
    EXPECT_EQ(snapshot.begin()->first, "9001-cu1105-1-2-1");
  }
}

// An order whose fields let each backend's rule show: the investor is not the logged-in account,
// the reference 107 is 7 above the login's MaxOrderRef of 100, and RequestID 3 differs from that
// 7. The auto-suspend number and the system id are the possible sources of a key.
CThostFtdcOrderField foreign_order(int seq, int is_auto_suspend, const char* order_sys_id) {
  CThostFtdcOrderField order = make_order({seq, "cu1105", '0', '0', 1});
  copy_field(order.InvestorID, "9001");
  copy_field(order.UserID, "u1");
  copy_field(order.OrderRef, "107");
  copy_field(order.OrderSysID, order_sys_id);
  order.IsAutoSuspend = is_auto_suspend;
  order.RequestID = 3;
  return order;
}

// Sends equal orders through the query answer and the return, since both paths must complete a
// record alike. Each gets its own struct, so one callback cannot affect the input of the other.
TEST_P(BuildTest, OrderRecordsAreCompletedTheBackEndsWay) {
  auto reporter = Ready();
  CThostFtdcOrderField answer = foreign_order(0, 77, "      1234");
  reporter->OnRspQryOrder(&answer, nullptr, 11, true);
  CThostFtdcOrderField ret = foreign_order(0, 77, "      1234");
  reporter->OnRtnOrder(&ret);

  auto answers = ResponseLog::instance().OfType(TID_ReqQryOrder);
  auto returns = ResponseLog::instance().OfType(TID_OnRtnOrder);
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_EQ(returns.size(), 1u);
  CThostFtdcOrderField from_answer{}, from_return{};
  get_body(answers[0], &from_answer);
  get_body(returns[0], &from_return);

  // WR takes the key from IsAutoSuspend (77), RH from the padded OrderSysID ("      1234" gives
  // 1234); the others leave the 0 that came.
  int seq = Is(CtpBackend::kWr) ? 77 : Is(CtpBackend::kRh) ? 1234 : 0;
  // WR puts the logged-in account into InvestorID and moves the original investor to UserID; ZF
  // copies UserID into InvestorID.
  std::string investor = Is(CtpBackend::kWr) ? "8001" : Is(CtpBackend::kZf) ? "u1" : "9001";
  std::string user = Is(CtpBackend::kWr) ? "9001" : "u1";
  std::string clearing = Is(CtpBackend::kWr) ? "WR" : "";
  for (const CThostFtdcOrderField* o : {&from_answer, &from_return}) {
    EXPECT_EQ(o->BrokerOrderSeq, seq);
    EXPECT_EQ(std::string(o->InvestorID), investor);
    EXPECT_EQ(std::string(o->UserID), user);
    EXPECT_EQ(std::string(o->ClearingPartID), clearing);
  }
  // Answer and return have the same key, so the book holds the order once.
  EXPECT_EQ(reporter->OrderBook().count(seq), 1u);
  // Returns carry the caller's request id back where the reference holds it.
  EXPECT_EQ(from_answer.RequestID, 3);
  // BGP works the id out as 107 - 100 = 7, for the return only; its query answer keeps the 3 that
  // came.
  EXPECT_EQ(from_return.RequestID, Is(CtpBackend::kBgp) ? 7 : 3);
}

TEST_P(BuildTest, OrderWithoutAKeyIsDroppedWhereOneIsDerived) {
  auto reporter = Ready();
  // Login queues queries of its own; they are removed so that the size checked below counts only
  // what the return adds.
  skeleton::query_queue().Clear();
  CThostFtdcOrderField ret = foreign_order(0, 0, "");
  reporter->OnRtnOrder(&ret);

  // With IsAutoSuspend 0 and an empty OrderSysID neither WR nor RH can derive a key. The other
  // builds derive none and keep the order under key 0.
  const bool dropped = Is(CtpBackend::kWr) || Is(CtpBackend::kRh);
  const size_t expected = dropped ? 0 : 1;
  EXPECT_EQ(ResponseLog::instance().OfType(TID_OnRtnOrder).size(), expected);
  EXPECT_EQ(reporter->OrderBook().size(), expected);
  EXPECT_EQ(skeleton::query_queue().Size(), expected) << "the funds query follows a posted return";
}

// An order answer always ends with a record carrying the last flag, also when its last
// order has no key and is dropped: its consumers wait for the end of the answer.
TEST_P(BuildTest, OrderAnswerEndsEvenWhenItsLastOrderIsDropped) {
  auto reporter = Ready();
  CThostFtdcOrderField keyed = foreign_order(0, 77, "      1234");
  CThostFtdcOrderField keyless = foreign_order(0, 0, "");
  reporter->OnRspQryOrder(&keyless, nullptr, 11, false);
  reporter->OnRspQryOrder(&keyed, nullptr, 11, false);
  reporter->OnRspQryOrder(&keyless, nullptr, 11, true);

  const bool dropped = Is(CtpBackend::kWr) || Is(CtpBackend::kRh);
  auto answers = ResponseLog::instance().OfType(TID_ReqQryOrder);
  // WR and RH post the keyed order and then an empty closing record; the others post all three
  // orders, the last one carrying the flag.
  ASSERT_EQ(answers.size(), dropped ? 2u : 3u);
  size_t ended = 0;
  for (const st_cpack& a : answers) ended += a.more == 0;
  EXPECT_EQ(ended, 1u);
  const st_cpack& last = answers.back();
  EXPECT_EQ(last.more, 0);
  EXPECT_EQ(+last.rid, 11u);
  EXPECT_EQ(+last.rec_count, dropped ? 0u : 1u) << "a dropped order is not posted";
  // One entry on every build, for different reasons: WR and RH drop both keyless orders, while
  // elsewhere all three share key 0 and replace each other.
  EXPECT_EQ(reporter->OrderBook().size(), 1u);
}

TEST_P(BuildTest, TradeRecordsAreCompletedTheBackEndsWay) {
  auto reporter = Ready();
  CThostFtdcTradeField trade{};
  copy_field(trade.InstrumentID, "cu1105");
  copy_field(trade.InvestorID, "9001");
  copy_field(trade.UserID, "u1");
  copy_field(trade.OrderSysID, "   55");
  reporter->OnRtnTrade(&trade);
  // The same struct passes through both callbacks, so WR must rewrite a copy: if the first call
  // changed it in place, the second would move 8001 into UserID instead of 9001.
  reporter->OnRspQryTrade(&trade, nullptr, 4, true);

  for (uint32_t rt : {TID_OnRtnTrade, TID_ReqQryTrade}) {
    auto packs = ResponseLog::instance().OfType(rt);
    ASSERT_EQ(packs.size(), 1u);
    CThostFtdcTradeField posted{};
    get_body(packs[0], &posted);
    // Every build reads the trade's key from OrderSysID, unlike orders, where only RH does.
    EXPECT_EQ(posted.BrokerOrderSeq, 55);
    if (Is(CtpBackend::kWr)) {
      EXPECT_STREQ(posted.ClearingPartID, "WR");
      EXPECT_STREQ(posted.UserID, "9001");
      EXPECT_STREQ(posted.InvestorID, "8001");
    } else {
      EXPECT_STREQ(posted.ClearingPartID, "");
      EXPECT_STREQ(posted.UserID, "u1");
      EXPECT_STREQ(posted.InvestorID, "9001");
    }
  }
}

TEST_P(BuildTest, TradingAccountNamesTheAccount) {
  auto reporter = Ready();
  CThostFtdcTradingAccountField funds{};
  copy_field(funds.AccountID, "other");
  copy_field(funds.CurrencyID, "CNY");
  reporter->OnRspQryTradingAccount(&funds, nullptr, 6, true);
  CThostFtdcTradingAccountField posted{};
  get_body(ResponseLog::instance().OfType(TID_ReqQryTradingAccount)[0], &posted);
  // These two replace the account even when the answer already names one; ZF also blanks the
  // currency.
  const bool always = Is(CtpBackend::kWr) || Is(CtpBackend::kZf);
  EXPECT_STREQ(posted.AccountID, always ? "8001" : "other");
  EXPECT_STREQ(posted.CurrencyID, Is(CtpBackend::kZf) ? "" : "CNY");
}

TEST_P(BuildTest, DomesticOptionsAreListedOnlyWhereTheBackEndWantsThem) {
  auto reporter = Ready();
  CThostFtdcInstrumentField option{};
  copy_field(option.InstrumentID, "cu1105C45000");
  copy_field(option.ExchangeID, "SHFE");
  reporter->OnRspQryInstrument(&option, nullptr, 7, false);
  // Posting and caching go together: a build that does not list the option does not keep it in the
  // instrument cache either.
  const size_t expected = Is(CtpBackend::kJit) ? 1 : 0;
  EXPECT_EQ(ResponseLog::instance().OfType(TID_ReqQryInstrument).size(), expected);
  EXPECT_EQ(instrument_cache().Find("cu1105C45000", nullptr), Is(CtpBackend::kJit));
}

TEST_P(BuildTest, OrderReferenceFollowsTheBackEnd) {
  auto reporter = Ready();
  st_cpack pack = order_request("cu1105", '0', '0', 1);
  CThostFtdcInputOrderField order{};
  get_body(pack, &order);
  copy_field(order.OrderRef, "55");
  order.RequestID = 7;
  put_body(pack, order);
  reporter->DoRequest(&pack);
  st_cpack quick = order_request("cu1105", '0', '0', 1, 3000, "Q");
  reporter->DoRequest(&quick);

  auto sent = FakeTraderApi::Last()->CallsOf("ReqOrderInsert");
  // Outside BGP the first order goes out under the caller's 55 yet still uses up number 101, so
  // the quick order gets 102. BGP sends 100 + 7 = 107 without moving the counter, so its quick
  // order gets 101.
  ASSERT_EQ(sent.size(), 2u);
  // BGP: MaxOrderRef + RequestID, always, and MaxOrderRef stays; a quick order still
  // takes the counter's next.
  EXPECT_STREQ(sent[0].As<CThostFtdcInputOrderField>().OrderRef,
               Is(CtpBackend::kBgp) ? "107" : "55");
  EXPECT_STREQ(sent[1].As<CThostFtdcInputOrderField>().OrderRef,
               Is(CtpBackend::kBgp) ? "101" : "102");
}

TEST_P(BuildTest, LoginChainAsksForTheAccountRegisterWhereItExists) {
  auto reporter = Connected("8001");
  instrument_cache().Put(CThostFtdcInstrumentField{});  // instruments cached already
  CThostFtdcRspUserLoginField answer = GoodAnswer("8001", "1");
  reporter->OnRspUserLogin(&answer, nullptr, 2, true);
  std::vector<uint32_t> types;
  // Read without waiting: the chain's queries are already queued when OnRspUserLogin returns.
  for (const st_cpack& p : skeleton::query_queue().Snapshot()) types.push_back(+p.rt);
  // The account register query is 600045, second in the chain; without it the remaining queries
  // keep their order.
  if (Is(CtpBackend::kCts))
    EXPECT_EQ(types, (std::vector<uint32_t>{600021, 600020, 600019, 600017, 600018}));
  else
    EXPECT_EQ(types, (std::vector<uint32_t>{600021, 600045, 600020, 600019, 600017, 600018}));
}

TEST_P(BuildTest, StopDestroysTheReportersUnlessTheBackEndKeepsThem) {
  skeleton::start_tradeapi();
  ReporterBase* reporter = skeleton::GetTraderSpi("8001");
  ASSERT_NE(reporter, nullptr);
  st_cpack connect = Connect("8001", "127.0.0.1:1");
  reporter->DoRequest(&connect);
  // Fetched before the stop, because afterwards the reporter that used it may be gone.
  FakeTraderApi* api = FakeTraderApi::Last();
  skeleton::stop_tradeapi();

  if (Is(CtpBackend::kCts)) {
    EXPECT_FALSE(api->released()) << "the connection stays until the library unloads";
    EXPECT_EQ(skeleton::GetTraderSpi("8001"), reporter);
  } else {
    EXPECT_TRUE(api->released());
    // The null comes from the closed registry entry: an account already known is not given a new
    // reporter after the stop.
    EXPECT_EQ(skeleton::GetTraderSpi("8001"), nullptr);
  }
}

// BGP reports an order's request id only through its reference (MaxOrderRef + RequestID
// when sent). Quick orders and logins move MaxOrderRef, so a return carries the id its
// order went out with, whatever happened in between.
class BgpRequestIdTest : public CtpReporterTest {
 protected:
  void SetUp() override {
    CtpReporterTest::SetUp();
    build_ = ctp_profile(CtpBackend::kBgp);
    build_.create_trader_api = &FakeTraderApi::Create;
    skeleton::install_traits(ctp_adapter_traits(&build_));
  }
  // Sends one order through the reporter; with the flag "Q" it is a quick order, whose reference
  // comes from the counter instead of the request id.
  static void Send(CCTPReporter& reporter, int request_id, const char* flag = "") {
    st_cpack pack = order_request("cu1105", '0', '0', 1, 3000, flag);
    CThostFtdcInputOrderField order{};
    get_body(pack, &order);
    order.RequestID = request_id;
    put_body(pack, order);
    reporter.DoRequest(&pack);
  }
};

TEST_F(BgpRequestIdTest, ReturnsCarryTheIdTheirOrderWentOutWith) {
  auto reporter = LoggedIn("8001", "100");  // session 77
  Send(*reporter, 7);                       // 107
  Send(*reporter, 9, "Q");                  // 101: MaxOrderRef moves to 101
  Send(*reporter, 8);                       // 109
  CThostFtdcRspUserLoginField relogin = GoodAnswer("8001", "300");
  // A new session number keeps references of the two logins apart.
  relogin.SessionID = 78;
  reporter->OnRspUserLogin(&relogin, nullptr, 5, true);
  Send(*reporter, 7);  // 307 in the new session

  // When these returns arrive MaxOrderRef is 300, so plain subtraction would turn 107 into -193.
  // The id therefore has to come from what was noted at sending, found by reference and session;
  // only the unknown 350 is worked out, as 350 - 300 = 50.
  struct Return {
    const char* order_ref;
    int session_id;
    int request_id;
  } returns[] = {{"107", 77, 7},
                 {"101", 77, 9},
                 {"109", 77, 8},
                 {"307", 78, 7},
                 // Not sent by this adapter: the reference less MaxOrderRef.
                 {"350", 99, 50}};
  auto sent = FakeTraderApi::Last()->CallsOf("ReqOrderInsert");
  ASSERT_EQ(sent.size(), 4u);
  // Only the first four rows were sent by this reporter; the fifth has no matching insert.
  for (size_t i = 0; i < 4; ++i)
    EXPECT_STREQ(sent[i].As<CThostFtdcInputOrderField>().OrderRef, returns[i].order_ref);

  int seq = 0;
  for (const Return& r : returns) {
    // A fresh sequence number for each return makes them five separate orders.
    CThostFtdcOrderField order = make_order({++seq, "cu1105", '0', '0', 1});
    copy_field(order.OrderRef, r.order_ref);
    order.FrontID = 1;
    order.SessionID = r.session_id;
    // Cleared so that the id posted cannot simply be the one in the record.
    order.RequestID = 0;
    reporter->OnRtnOrder(&order);
  }
  auto posted = ResponseLog::instance().OfType(TID_OnRtnOrder);
  ASSERT_EQ(posted.size(), std::size(returns));
  for (size_t i = 0; i < posted.size(); ++i) {
    CThostFtdcOrderField order{};
    get_body(posted[i], &order);
    EXPECT_EQ(order.RequestID, returns[i].request_id) << returns[i].order_ref;
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, BuildTest, ::testing::ValuesIn(kBuilds),
                         [](const ::testing::TestParamInfo<BuildCase>& info) {
                           return std::string(info.param.library);
                         });

}  // namespace
