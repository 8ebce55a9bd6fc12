// The KingstarAPI build's switches of the CTP core, each checked on BA_CTP and BA_KSB2C
// over the fake CTP trader API: BA_CTP keeps its behaviour, BA_KSB2C takes its own.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "adapters/ctp/ctp_md_spi.h"
#include "adapters/ctp/instrument_cache.h"
#include "adapters/ctp/local_errors.h"
#include "tests/adapters/ctp_order_support.h"
#include "tests/adapters/ctp_test_support.h"
#include "tests/adapters/fake_md_api.h"

using namespace adapter_test;

namespace {

// Runs every KsSwitchTest body once per backend and picks the expected value by asking Ks() which
// build is under test. SetUp installs the backend's profile with fake APIs, and each test then
// creates a reporter or market-data handler and drives it with requests and broker callbacks.
// Results are read from the fake's recorded calls, the ResponseLog, the skeleton queues and the
// reporter's own state. Queues and log keep what earlier steps left, so a test clears the queue or
// notes the log's size before the step it measures. The position key test at the end takes no
// backend and checks a static function alone.
struct BuildCase {
  const char* library;
  CtpBackend backend;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BuildCase. Without it a failing case would show the struct's raw bytes instead of the library's
// name.
void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.library; }

// The base fixture already brings the test class, so WithParamInterface is added for the parameter
// alone; TestWithParam would bring in a second ::testing::Test.
class KsSwitchTest : public CtpReporterTest, public ::testing::WithParamInterface<BuildCase> {
 protected:
  // The order matters: the base prepares its state first, build_ is then filled from the backend's
  // profile, and the traits made from it are installed last, so a reporter created in the test
  // body works under the chosen build.
  void SetUp() override {
    CtpReporterTest::SetUp();
    build_ = ctp_profile(GetParam().backend);
    build_.create_trader_api = &FakeTraderApi::Create;
    build_.create_md_api = &FakeMdApi::Create;
    skeleton::install_traits(ctp_adapter_traits(&build_));
  }
  bool Ks() const { return GetParam().backend == CtpBackend::kKsb2c; }

  // Works on a snapshot, so looking does not consume the queue and a test may check it again. The
  // types come in queue order, which lets a test compare a whole chain at once. The unary plus
  // makes a plain copy of the field, so push_back binds no reference to the record's member.
  static std::vector<uint32_t> QueuedTypes(const PackQueue& queue) {
    std::vector<uint32_t> types;
    for (const st_cpack& p : queue.Snapshot()) types.push_back(+p.rt);
    return types;
  }
  static bool Queued(const PackQueue& queue, uint32_t rt) {
    for (uint32_t t : QueuedTypes(queue))
      if (t == rt) return true;
    return false;
  }
};

TEST_P(KsSwitchTest, ConnectResumesThePrivateTopicOnlyOnKingstar) {
  auto reporter = Connected();
  FakeTraderApi* api = FakeTraderApi::Last();
  // An ASSERT rather than an EXPECT, because the next line indexes the first call and must not run
  // on an empty list.
  ASSERT_EQ(api->CallsOf("SubscribePrivateTopic").size(), 1u);
  EXPECT_EQ(api->CallsOf("SubscribePrivateTopic")[0].As<int>(),
            Ks() ? THOST_TERT_RESUME : THOST_TERT_QUICK);
  EXPECT_EQ(api->CallsOf("SubscribePublicTopic")[0].As<int>(), THOST_TERT_RESUME);
}

TEST_P(KsSwitchTest, LoginChainStartsWithInstrumentsOnKingstar) {
  auto reporter = Connected();
  // Drops whatever connecting may have queued, since the comparison below is against the whole
  // queue and not just part of it.
  skeleton::query_queue().Clear();
  CThostFtdcRspUserLoginField answer = GoodAnswer("8001", "100");
  reporter->OnRspUserLogin(&answer, nullptr, 2, true);
  // Both chains hold the same seven queries and differ in one place: the instrument query comes
  // first here and fourth on BA_CTP. The vectors are compared element by element, so a changed
  // order fails as surely as a missing query.
  const std::vector<uint32_t> ks_chain = {
      TID_ReqQryInstrument,     TID_ReqQryInvestor,         TID_ReqQryAccountregister,
      TID_ReqQryTradingAccount, TID_ReqQryInvestorPosition, TID_ReqQryOrder,
      TID_ReqQryTrade};
  const std::vector<uint32_t> ctp_chain = {
      TID_ReqQryInvestor,   TID_ReqQryAccountregister,  TID_ReqQryTradingAccount,
      TID_ReqQryInstrument, TID_ReqQryInvestorPosition, TID_ReqQryOrder,
      TID_ReqQryTrade};
  EXPECT_EQ(QueuedTypes(skeleton::query_queue()), Ks() ? ks_chain : ctp_chain);

  // With instruments cached, a later login asks for none.
  cache_instrument("cu1105", "SHFE", 5);
  skeleton::query_queue().Clear();
  reporter->OnRspUserLogin(&answer, nullptr, 3, true);
  EXPECT_FALSE(Queued(skeleton::query_queue(), TID_ReqQryInstrument));
  // Seven queries less the instrument query leave six, so the cached instrument takes nothing else
  // out of the chain.
  EXPECT_EQ(skeleton::query_queue().Size(), 6u);
}

// Login after a refusal, the answer posted, logged-in, and the automatic login after a
// reconnection, step by step.
TEST_P(KsSwitchTest, RefusedLoginClosesTheGateOrClearsLoggedIn) {
  // This good login also supplies the trading day 20250102, which BA_CTP still posts after the
  // refusal further down.
  auto reporter = LoggedIn("8001", "100");
  ASSERT_TRUE(reporter->IsLoggedIn());

  // The connection drops and comes back: the reporter logs in again by itself.
  skeleton::order_queue().Clear();
  // The queue was emptied just before, so a login found after these two callbacks can only come
  // from the reconnection.
  reporter->OnFrontDisconnected(4097);
  reporter->OnFrontConnected();
  EXPECT_TRUE(Queued(skeleton::order_queue(), TID_ReqUserLogin));

  // The broker refuses that login (no answer record).
  CThostFtdcRspInfoField refused{};
  refused.ErrorID = 3;
  reporter->OnRspUserLogin(nullptr, &refused, 2, true);
  auto answers = ResponseLog::instance().OfType(TID_ReqUserLogin);
  ASSERT_FALSE(answers.empty());
  EXPECT_EQ(+answers.back().error_id, 3);
  CThostFtdcRspUserLoginField posted{};
  get_body(answers.back(), &posted);
  // Kingstar posts the answer as received (none); BA_CTP its last good answer.
  EXPECT_STREQ(posted.TradingDay, Ks() ? "" : "20250102");
  // The two builds part here: BA_CTP stays logged in and relies on its gate to stop the next
  // login, while Kingstar drops the state and lets the next login through. LoginFailed is set on
  // both.
  EXPECT_EQ(reporter->IsLoggedIn(), !Ks()) << "without a gate a refusal clears logged-in";
  EXPECT_EQ(reporter->LoginFailed(), true);

  // The next reconnection repeats nothing on either build.
  skeleton::order_queue().Clear();
  reporter->OnFrontDisconnected(4097);
  reporter->OnFrontConnected();
  EXPECT_FALSE(Queued(skeleton::order_queue(), TID_ReqUserLogin));

  // The user's next login goes out on Kingstar; BA_CTP answers it at once (995).
  FakeTraderApi* api = FakeTraderApi::Last();
  // Earlier logins may already be in the fake's record, so the check is on growth: one more call
  // on Kingstar, none on BA_CTP, where the request ends with the local error code before reaching
  // the API.
  const size_t sent = api->CallsOf("ReqUserLogin").size();
  st_cpack login = Login("8001");
  login.rid = 9;
  const int result = reporter->DoRequest(&login);
  EXPECT_EQ(api->CallsOf("ReqUserLogin").size(), sent + (Ks() ? 1 : 0));
  EXPECT_EQ(result, Ks() ? 0 : ctp_local::kLoginGateClosed);
}

// After the user's own connect request, only BA_CTP logs in again by itself.
TEST_P(KsSwitchTest, ConnectRequestStopsTheAutomaticLoginOnKingstar) {
  auto reporter = LoggedIn("8001", "100");
  st_cpack connect = Connect("8001", "127.0.0.1:41206");
  reporter->DoRequest(&connect);
  // Removes anything the connect request itself queued, so the check sees just what
  // OnFrontConnected adds.
  skeleton::order_queue().Clear();
  reporter->OnFrontConnected();
  EXPECT_EQ(Queued(skeleton::order_queue(), TID_ReqUserLogin), !Ks());
  // The connect request ends the logged-in state on both builds. On Kingstar no login is queued to
  // restore it, so the user has to send one.
  EXPECT_FALSE(reporter->IsLoggedIn());
}

// A refused duplicate of the login in force leaves the account logged in on both.
TEST_P(KsSwitchTest, RefusedDuplicateLoginKeepsLoggedIn) {
  auto reporter = LoggedIn("8001", "100");
  CThostFtdcRspInfoField duplicate{};
  // The code decides the outcome: on Kingstar a refusal with 3 clears logged-in in the test above,
  // while 8 leaves it alone.
  duplicate.ErrorID = 8;
  reporter->OnRspUserLogin(nullptr, &duplicate, 5, true);
  EXPECT_TRUE(reporter->IsLoggedIn());
}

TEST_P(KsSwitchTest, OrderReferencesComeFromTheRequestIdOrTheLogin) {
  auto reporter = LoggedIn("8001", "100");  // MaxOrderRef 100
  // A plain order without OrderRef and RequestID.
  st_cpack plain = order_request("cu1105", ctp::kDirectionBuy, ctp::kOffsetOpen, 1, 3000, "", 5012);
  reporter->DoRequest(&plain);
  // A quick open.
  st_cpack quick =
      order_request("cu1105", ctp::kDirectionBuy, ctp::kOffsetOpen, 1, 3000, "Q", 5013);
  reporter->DoRequest(&quick);

  auto sent = FakeTraderApi::Last()->CallsOf("ReqOrderInsert");
  ASSERT_EQ(sent.size(), 2u);
  auto first = sent[0].As<CThostFtdcInputOrderField>();
  auto second = sent[1].As<CThostFtdcInputOrderField>();
  // BA_CTP counts on from the login's 100 and gives the plain order 101. Kingstar uses the request
  // id 5012 as both OrderRef and RequestID and leaves its counter untouched.
  EXPECT_STREQ(first.OrderRef, Ks() ? "5012" : "101");
  EXPECT_EQ(first.RequestID, Ks() ? 5012 : 0);
  // Kingstar's counter starts at 0 with the reporter, whatever the login said.
  EXPECT_STREQ(second.OrderRef, Ks() ? "1" : "103");
  // On BA_CTP the quick order moves the counter from 101 to 103 and goes out with the last value.
  // On Kingstar the plain order took nothing from the counter, so the quick one is its first use:
  // 0 becomes 1.
  EXPECT_EQ(reporter->MaxOrderRef(), Ks() ? 1 : 103);
}

// Kingstar holds every quick order that does not close to the open limit, a quick
// close-today too; BA_CTP holds opens only. A quick open is held on both.
TEST_P(KsSwitchTest, QuickCloseTodayMeetsTheOpenLimitOnKingstar) {
  // Two lots of cu are allowed and both cases below ask for three, so an order held to the limit
  // is refused whatever was sent before.
  skeleton::set_open_limits(skeleton::parse_open_limits("cu|2"));
  auto reporter = LoggedIn("8001", "100");
  const char today = ctp::kOffsetCloseToday;
  // Five short lots of today back the buy close-today of three, so the order has a position to
  // close and the outcome turns on the open limit.
  answer_positions(*reporter,
                   {{"cu1105", ctp::kPosiDirectionShort, ctp::kPositionDateToday, 5, 5}});
  struct Case {
    const char* name;
    char offset;
    bool ks_refused, ctp_refused;
  } cases[] = {
      {"quick_close_today_3", today, true, false},
      {"quick_open_3", ctp::kOffsetOpen, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = ResponseLog::instance().OfType(TID_ReqOrderInsert).size();
    st_cpack quick = order_request("cu1105", ctp::kDirectionBuy, c.offset, 3, 3000, "Q");
    const int result = reporter->DoRequest(&quick);
    const bool refused = Ks() ? c.ks_refused : c.ctp_refused;
    EXPECT_EQ(result, refused ? ctp_local::kOpenLimitRefused : 0);
    auto answers = ResponseLog::instance().OfType(TID_ReqOrderInsert);
    // Each request is answered exactly once, refused or not. An accepted order gets its answer
    // with error 0, a refused one carries the same code that DoRequest returned.
    ASSERT_EQ(answers.size(), before + 1);
    EXPECT_EQ(+answers.back().error_id, refused ? ctp_local::kOpenLimitRefused : 0);
  }
  // The limits belong to the skeleton, not to the reporter, so they would outlive this test and
  // hold orders in later ones.
  skeleton::set_open_limits({});
}

TEST_P(KsSwitchTest, CancelTakesTheReportersSessionOnKingstar) {
  auto reporter = LoggedIn("8001", "100");  // FrontID 1, SessionID 77
  st_cpack pack = make_request(TID_ReqOrderAction, "8001", 5);
  CThostFtdcInputOrderActionField action{};
  // The request names session 3/5 while the login gave 1/77, so the pair that reaches the API
  // shows its source. Kingstar replaces the caller's pair with the reporter's own; BA_CTP passes
  // it on unchanged.
  action.FrontID = 3;
  action.SessionID = 5;
  copy_field(action.OrderRef, "17");
  put_body(pack, action);
  reporter->DoRequest(&pack);
  auto sent =
      FakeTraderApi::Last()->CallsOf("ReqOrderAction")[0].As<CThostFtdcInputOrderActionField>();
  EXPECT_EQ(sent.FrontID, Ks() ? 1 : 3);
  EXPECT_EQ(sent.SessionID, Ks() ? 77 : 5);
}

// Instrument answers: which records are posted and cached.
TEST_P(KsSwitchTest, InstrumentsAreKeptByTheBuildsFilter) {
  // Posting and caching are separate decisions. The last SHFE option is posted once although it is
  // not cached, while the same kind of record in mid-answer is dropped altogether. The INE option
  // separates the builds: BA_CTP posts and caches it, Kingstar does neither.
  struct Row {
    const char* id;
    const char* exchange;
    bool last;
    int ctp_posts, ks_posts;
    bool ctp_cached, ks_cached;
  } rows[] = {
      {"IF1109", "CFFEX", false, 1, 1, true, true},
      {"cu1105C45000", "SHFE", false, 0, 0, false, false},
      {"cu1106C45000", "SHFE", true, 1, 1, false, false},
      {"sc2601C500", "INE", false, 1, 0, true, false},  // no exchange test on Kingstar
      {"rb1105", "SHFE", true, 2, 2, true, true},       // a short last id is posted twice
  };
  auto reporter = LoggedIn();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    const size_t before = ResponseLog::instance().OfType(TID_ReqQryInstrument).size();
    CThostFtdcInstrumentField instrument{};
    copy_field(instrument.InstrumentID, row.id);
    copy_field(instrument.ExchangeID, row.exchange);
    reporter->OnRspQryInstrument(&instrument, nullptr, 4, row.last);
    const size_t posts = ResponseLog::instance().OfType(TID_ReqQryInstrument).size() - before;
    EXPECT_EQ(posts, static_cast<size_t>(Ks() ? row.ks_posts : row.ctp_posts));
    CThostFtdcInstrumentField found{};
    // The cache keeps its entries from row to row, so the ids in the table must stay distinct for
    // each lookup to speak for its own row.
    EXPECT_EQ(instrument_cache().Find(row.id, &found), Ks() ? row.ks_cached : row.ctp_cached);
  }
  // An answer without a record: BA_CTP ends it with an empty record, Kingstar posts nothing.
  const size_t before = ResponseLog::instance().OfType(TID_ReqQryInstrument).size();
  reporter->OnRspQryInstrument(nullptr, nullptr, 6, true);
  EXPECT_EQ(ResponseLog::instance().OfType(TID_ReqQryInstrument).size() - before, Ks() ? 0u : 1u);
  // A refused query ends with its error on every build: the caller hears the refusal.
  CThostFtdcRspInfoField refused{};
  refused.ErrorID = 90;
  copy_field(refused.ErrorMsg, "busy");
  reporter->OnRspQryInstrument(nullptr, &refused, 7, true);
  auto answers = ResponseLog::instance().OfType(TID_ReqQryInstrument);
  // The mark was taken before the empty answer, so both steps count: BA_CTP has one empty record
  // plus the refusal, 2 in all; Kingstar has the refusal alone.
  ASSERT_EQ(answers.size() - before, Ks() ? 1u : 2u);
  EXPECT_EQ(+answers.back().rid, 7u);
  EXPECT_EQ(+answers.back().error_id, 90);
  EXPECT_EQ(+answers.back().more, 0);
  EXPECT_EQ(+answers.back().rec_count, 0u);
  EXPECT_STREQ(answers.back().body.vsmess, "busy");
}

// Order returns: the extra 'a', the follow-up queries, TradingDay and RequestID.
TEST_P(KsSwitchTest, OrderReturnsFollowTheBuildsRules) {
  auto reporter = LoggedIn("8001", "100");
  // The rows run in order on one reporter and depend on each other: the first three are returns of
  // the same order 1. On Kingstar a new working order is announced with an extra 'a', but a new
  // cancelled one is not. A late '3' after the fill is posted as '0' on both builds, and so it
  // queues the same queries as the fill did.
  struct Row {
    const char* name;
    int seq;
    char status;
    std::vector<char> ctp_posted, ks_posted;
    std::vector<uint32_t> ctp_queued, ks_queued;
  } rows[] = {
      {"new_working", 1, '3', {'3'}, {'a', '3'}, {TID_ReqQryTradingAccount}, {}},
      {"same_order_traded",
       1,
       '0',
       {'0'},
       {'0'},
       {TID_ReqQryTradingAccount},
       {TID_ReqQryTradingAccount, TID_ReqQryInvestorPosition}},
      {"late_working_after_fill",
       1,
       '3',
       {'0'},
       {'0'},
       {TID_ReqQryTradingAccount},
       {TID_ReqQryTradingAccount, TID_ReqQryInvestorPosition}},
      {"new_cancelled", 2, '5', {'5'}, {'5'}, {TID_ReqQryTradingAccount}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    skeleton::query_queue().Clear();
    const size_t before = ResponseLog::instance().OfType(TID_OnRtnOrder).size();
    CThostFtdcOrderField order = make_order({row.seq, "cu1105", '0', '0', 2, 0, row.status});
    // OrderRef 17 and RequestID 3 differ on purpose, as do this trading day and the login's
    // 20250102, so each posted value shows where it came from.
    copy_field(order.OrderRef, "17");
    copy_field(order.TradingDay, "20991231");
    order.RequestID = 3;
    reporter->OnRtnOrder(&order);

    auto posted = ResponseLog::instance().OfType(TID_OnRtnOrder);
    std::vector<char> statuses;
    // Starts at the log's size before this return, so records of earlier rows are not read again;
    // one return can post two records.
    for (size_t i = before; i < posted.size(); ++i) {
      CThostFtdcOrderField o{};
      get_body(posted[i], &o);
      statuses.push_back(o.OrderStatus);
      EXPECT_EQ(o.RequestID, Ks() ? 17 : 3) << "Kingstar reads RequestID from OrderRef";
      EXPECT_STREQ(o.TradingDay, Ks() ? "20991231" : "20250102");
    }
    EXPECT_EQ(statuses, Ks() ? row.ks_posted : row.ctp_posted);
    EXPECT_EQ(QueuedTypes(skeleton::query_queue()), Ks() ? row.ks_queued : row.ctp_queued);
  }
  EXPECT_EQ(reporter->OrderBook().at(1).OrderStatus, '0') << "the finished-order guard holds";
}

// BA_CTP replaces the record's trading day with the login's and asks for positions after a trade.
// Kingstar keeps the day as received and leaves the position query to the traded order return, as
// the test above shows.
TEST_P(KsSwitchTest, TradeReturnsQueueNothingOnKingstar) {
  auto reporter = LoggedIn("8001", "100");
  skeleton::query_queue().Clear();
  CThostFtdcTradeField trade = make_trade({"T1", "cu1105", '0', '0', 2});
  copy_field(trade.TradingDay, "20991231");
  reporter->OnRtnTrade(&trade);
  auto posted = ResponseLog::instance().OfType(TID_OnRtnTrade);
  ASSERT_EQ(posted.size(), 1u);
  CThostFtdcTradeField t{};
  get_body(posted[0], &t);
  EXPECT_STREQ(t.TradingDay, Ks() ? "20991231" : "20250102");
  EXPECT_EQ(Queued(skeleton::query_queue(), TID_ReqQryInvestorPosition), !Ks());
}

TEST_P(KsSwitchTest, AccountAnswersAreLastOnKingstar) {
  auto reporter = LoggedIn();
  CThostFtdcTradingAccountField funds{};
  copy_field(funds.AccountID, "8001");
  // The record arrives marked as not the last. BA_CTP passes that on as more = 1, while Kingstar
  // ends the answer with this record.
  reporter->OnRspQryTradingAccount(&funds, nullptr, 7, false);
  auto posted = ResponseLog::instance().OfType(TID_ReqQryTradingAccount);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(+posted[0].more, Ks() ? 0 : 1);
}

TEST_P(KsSwitchTest, OrderRefusalsCarryTheRequestIdOfTheReference) {
  auto reporter = LoggedIn();
  CThostFtdcInputOrderField order{};
  copy_field(order.OrderRef, "5012");
  order.RequestID = 4;
  CThostFtdcRspInfoField error{};
  error.ErrorID = 31;
  // The same refusal comes in by both routes, the answer to the request and the error return, and
  // each is posted once under its own type. Since Kingstar sends a plain order's request id as its
  // OrderRef, reading 5012 back from the reference restores the caller's id, where BA_CTP leaves
  // the record's 4.
  reporter->OnRspOrderInsert(&order, &error, 5012, true);
  reporter->OnErrRtnOrderInsert(&order, &error);
  for (uint32_t rt : {TID_ReqOrderInsert, TID_OnErrRtnOrderInsert}) {
    auto posted = ResponseLog::instance().OfType(rt);
    ASSERT_EQ(posted.size(), 1u);
    CThostFtdcInputOrderField o{};
    get_body(posted[0], &o);
    EXPECT_EQ(o.RequestID, Ks() ? 5012 : 4);
    EXPECT_EQ(+posted[0].error_id, 31);
  }
}

// Positions without a date keep it on Kingstar: every side and hedge flag keeps its key.
TEST_P(KsSwitchTest, PositionsWithoutADateKeepTheirKeys) {
  auto reporter = LoggedIn();
  std::vector<PositionSpec> positions = {
      {"cu1105", '2', 0, 2, 0},
      {"cu1105", '2', 0, 3, 0},  // same key: added up
      {"cu1105", '3', 0, 4, 0},
      {"cu1105", '2', 0, 5, 0, 0, ctp::kHedgeHedge},
  };
  answer_positions(*reporter, positions);
  auto snapshot = reporter->PositionSnapshot();
  // BA_CTP files a record without a date under '1'. Kingstar leaves the place empty, which gives
  // two dashes in a row, as in 8001-cu1105--2-1.
  const std::string date = Ks() ? "" : "1";
  // Four records make three entries: 2 + 3 = 5 under side 2 and hedge flag 1, 4 under side 3, and
  // the hedge record's 5 under flag 3. The at() calls below throw for a missing key, so a wrongly
  // built key fails the test too.
  ASSERT_EQ(snapshot.size(), 3u);
  EXPECT_EQ(snapshot.at("8001-cu1105-" + date + "-2-1").Position, 5);
  EXPECT_EQ(snapshot.at("8001-cu1105-" + date + "-3-1").Position, 4);
  EXPECT_EQ(snapshot.at("8001-cu1105-" + date + "-2-3").Position, 5);
}

// The market-data handler: the front list, the login's product and the depth's account.
TEST_P(KsSwitchTest, MarketDataHandlerTakesTheBuildsDifferences) {
  CMdSpi spi(&FakeMdApi::Create, build_.differences.md);
  st_cpack connect = make_request(TID_MdConnect, "8001", 1);
  copy_field(connect.body.vsvarstr0, "10.0.0.1:7001,10.0.0.2:7001");
  spi.DoRequest(&connect);
  FakeMdApi* api = FakeMdApi::Last();
  std::vector<std::string> fronts;
  for (const MdCall& c : api->CallsOf("RegisterFront")) fronts.push_back(c.texts[0]);
  const std::vector<std::string> whole = {"tcp://10.0.0.1:7001,10.0.0.2:7001"};
  const std::vector<std::string> split = {"tcp://10.0.0.1:7001", "tcp://10.0.0.2:7001"};
  EXPECT_EQ(fronts, Ks() ? whole : split);

  st_cpack login = make_request(TID_MdReqUserLogin, "8001", 2);
  CThostFtdcReqUserLoginField body{};
  copy_field(body.UserID, "8001");
  copy_field(body.UserProductInfo, "terminal");
  put_body(login, body);
  spi.DoRequest(&login);
  auto sent = api->CallsOf("ReqUserLogin")[0].As<CThostFtdcReqUserLoginField>();
  // Kingstar sends the product the caller gave; BA_CTP overwrites it with its own tag.
  EXPECT_STREQ(sent.UserProductInfo, Ks() ? "terminal" : kMdProductTag);

  CThostFtdcDepthMarketDataField depth{};
  copy_field(depth.InstrumentID, "cu1105");
  depth.LastPrice = 70000;
  spi.OnRtnDepthMarketData(&depth);
  auto posted = ResponseLog::instance().OfType(TID_OnRtnDepthMarketData);
  ASSERT_EQ(posted.size(), 1u);
  // BA_CTP stamps depth records with the account that logged in; Kingstar leaves the account
  // empty, so a receiver cannot tell records apart by it.
  EXPECT_STREQ(posted[0].account, Ks() ? "" : "8001");
}

INSTANTIATE_TEST_SUITE_P(Builds, KsSwitchTest,
                         ::testing::Values(BuildCase{"BA_CTP", CtpBackend::kCtp},
                                           BuildCase{"BA_KSB2C", CtpBackend::kKsb2c}),
                         [](const ::testing::TestParamInfo<BuildCase>& info) {
                           // The library's name becomes the test's suffix. GoogleTest accepts
                           // letters, digits and underscores there and needs each name to be
                           // unique, which binds the strings given above.
                           return std::string(info.param.library);
                         });

// The key of a position: no character for a date that is not given.
TEST(PositionKey, NamesInvestorInstrumentDateSideAndHedge) {
  struct Row {
    char date, side, hedge;
    const char* key;
  } rows[] = {
      {'1', '2', '1', "8001-cu1105-1-2-1"}, {'2', '3', '1', "8001-cu1105-2-3-1"},
      {0, '2', '1', "8001-cu1105--2-1"},    {0, '3', '1', "8001-cu1105--3-1"},
      {0, '2', '3', "8001-cu1105--2-3"},
  };
  for (const Row& row : rows) {
    CThostFtdcInvestorPositionField p{};
    copy_field(p.InvestorID, "8001");
    copy_field(p.InstrumentID, "cu1105");
    p.PositionDate = row.date;
    p.PosiDirection = row.side;
    p.HedgeFlag = row.hedge;
    const std::string key = CCTPReporter::PositionKey(p);
    EXPECT_EQ(key, row.key);
    // A date of 0 appended as a character would leave a NUL inside the std::string. Such a key can
    // look right when printed, yet it is unequal to 8001-cu1105--2-1 and would be missed in a
    // lookup.
    EXPECT_EQ(key.find('\0'), std::string::npos);
  }
}

}  // namespace
