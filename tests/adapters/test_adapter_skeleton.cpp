// The adapter skeleton with fake reporters: request ids, routing, the 800001 echo,
// callback registration, full queues, the LIMIT table and the query pacing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <ostream>
#include <string>

#include "adapters/skeleton/adapter_skeleton.h"
#include "adapters/skeleton/adapter_state.h"
#include "adapters/skeleton/response_builder.h"
#include "common/intervals.h"
#include "common/text_helpers.h"
#include "gateway/request_ids.h"
#include "tests/adapters/adapter_test_support.h"
#include "tests/support/program_folder.h"

using namespace adapter_test;

namespace {

const AdapterTraits kFakeTraits = [] {
  AdapterTraits t;
  t.identity = "CTP|CTP";
  t.log_word = "TST";
  t.create_reporter = create_fake_reporter;
  return t;
}();

// Every case of this program, run alone or with the others in one process, runs with
// intervals / 20 (pacing 50 ms, not-logged-in retry 10 ms, scans every 500/550 ms): the
// divisor is read once per process, so it is set before the first case.
class SkeletonProgramDivisor : public ::testing::Environment {
 public:
  void SetUp() override { setenv("CORVANE_TIME_DIVISOR", "20", 1); }
};
[[maybe_unused]] ::testing::Environment* const kSkeletonProgramDivisor =
    ::testing::AddGlobalTestEnvironment(new SkeletonProgramDivisor);

class SkeletonTest : public FreshSkeletonTest {
 protected:
  void SetUp() override {
    // The queues, the registry, the callbacks and the log are the library's, not the
    // case's: each case starts with none.
    FreshSkeletonTest::SetUp();
    skeleton::install_traits(&kFakeTraits);
  }
  void TearDown() override { skeleton::stop_tradeapi(); }

  // Starts the workers inside a throw-away program folder.
  void StartWorkers(const std::string& config = "") {
    if (!config.empty()) folder_.write_file("config.ini", config);
    folder_.enter();
    skeleton::start_tradeapi();
  }

  corvane::test::ProgramFolder folder_;
};

// ---- request ids ----

TEST(RequestIdSeed, FollowsTheTimeOfDay) {
  struct Case {
    int hhmmss;
    int seed;
  } cases[] = {{0, 0}, {7, 700}, {93015, 9301500}, {140500, 4050000}, {235959, 3595900}};
  for (const Case& c : cases) EXPECT_EQ(skeleton::request_id_seed(c.hhmmss), c.seed) << c.hhmmss;
}

TEST_F(SkeletonTest, FirstIdIsSeedPlusOneAndIdsCount) {
  int before = skeleton::kOwnRequestIdBase + skeleton::request_id_seed(now_hhmmss());
  int first = skeleton::Fut_GetNextRequestID();
  int after = skeleton::kOwnRequestIdBase + skeleton::request_id_seed(now_hhmmss());
  EXPECT_TRUE(first == before + 1 || first == after + 1) << first;
  EXPECT_EQ(skeleton::Fut_GetNextRequestID(), first + 1);
}

TEST_F(SkeletonTest, OwnIdsNeverMeetTheIdsTheGatewayHandsOut) {
  // The gateway's counter is seeded from the same clock, at any time of day, and a caller
  // takes an answer carrying its request's id for its own: the adapter's ids (a login
  // chain's order query) lie above anything the gateway hands out in a day.
  const uint32_t own = static_cast<uint32_t>(skeleton::Fut_GetNextRequestID());
  const uint32_t requests_in_a_day = 100000000;
  EXPECT_GT(own, request_id_seed(235959) + requests_in_a_day);
  EXPECT_GT(own, request_id_seed(now_hhmmss()) + requests_in_a_day);
  EXPECT_LT(own + requests_in_a_day, static_cast<uint32_t>(std::numeric_limits<int>::max()));
}

TEST_F(SkeletonTest, RequestWithoutIdGetsOneWrittenBack) {
  st_cpack a = make_request(TID_ReqQryOrder, "8001");
  st_cpack b = make_request(TID_ReqQryOrder, "8001");
  EXPECT_EQ(skeleton::Fut_Request(&a), 0);
  EXPECT_EQ(skeleton::Fut_Request(&b), 0);
  EXPECT_NE(+a.rid, 0u);
  EXPECT_EQ(+b.rid, +a.rid + 1);

  st_cpack given = make_request(TID_ReqQryOrder, "8001", 4242);
  EXPECT_EQ(skeleton::Fut_Request(&given), 0);
  EXPECT_EQ(+given.rid, 4242u);
}

// ---- routing ----

struct RouteCase {
  uint32_t rt;
  char queue;  // 'm' market data, 'o' order, 'q' query
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.rt << "->" << c.queue; }

class RoutingTest : public SkeletonTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(RoutingTest, RecordGoesToTheQueueOfItsType) {
  st_cpack pack = make_request(GetParam().rt, "8001");
  ASSERT_EQ(skeleton::Fut_Request(&pack), 0);
  EXPECT_EQ(skeleton::md_queue().Size(), GetParam().queue == 'm' ? 1u : 0u);
  EXPECT_EQ(skeleton::order_queue().Size(), GetParam().queue == 'o' ? 1u : 0u);
  EXPECT_EQ(skeleton::query_queue().Size(), GetParam().queue == 'q' ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Types, RoutingTest,
    ::testing::Values(RouteCase{500001, 'm'}, RouteCase{500005, 'm'}, RouteCase{599999, 'm'},
                      RouteCase{600000, 'o'}, RouteCase{600002, 'o'}, RouteCase{600009, 'o'},
                      RouteCase{600012, 'o'}, RouteCase{600013, 'q'}, RouteCase{600014, 'o'},
                      RouteCase{600016, 'o'}, RouteCase{600017, 'q'}, RouteCase{600045, 'q'},
                      RouteCase{700001, 'q'}, RouteCase{499999, 'q'}, RouteCase{600020, 'q'}),
    [](const auto& info) { return std::to_string(info.param.rt); });

TEST_F(SkeletonTest, EmptyAccountIsRefusedAndNullIsIgnored) {
  st_cpack pack = make_request(TID_ReqQryOrder, "");
  EXPECT_EQ(skeleton::Fut_Request(&pack), -1);
  EXPECT_EQ(skeleton::Fut_Request(nullptr), 0);
  EXPECT_EQ(skeleton::query_queue().Size(), 0u);
}

// ---- the 800001 echo ----

TEST_F(SkeletonTest, LogRecordIsEchoedToEveryCallbackBeforeRequestReturns) {
  skeleton::RegOnResponse(ResponseLog::callback_a);
  skeleton::RegOnResponse(ResponseLog::callback_b);
  st_cpack pack = make_request(TID_WriteLog, "8001");
  copy_field(pack.body.vsvarstr0, "hello log");
  copy_field(pack.body.stime0, "09:30:00");

  EXPECT_EQ(skeleton::Fut_Request(&pack), -1);

  for (char receiver : {'a', 'b'}) {
    auto got = ResponseLog::instance().Of(receiver);
    ASSERT_EQ(got.size(), 1u) << receiver;
    const st_cpack& echo = got[0].pack;
    EXPECT_EQ(got[0].thread_id, platform::current_thread_id());
    EXPECT_EQ(+echo.rt, TID_WriteLog);
    EXPECT_EQ(echo.success, 1);
    EXPECT_EQ(echo.more, 0);
    EXPECT_EQ(+echo.rec_count, 1u);
    EXPECT_EQ(+echo.error_id, 0);
    EXPECT_EQ(+echo.rid, +pack.rid);
    EXPECT_NE(+echo.rid, 0u);
    EXPECT_EQ(echo.account[0], 0);
    EXPECT_EQ(std::memcmp(&echo.body, &pack.body, kCpackBodySize), 0);
  }
  EXPECT_EQ(skeleton::query_queue().Size(), 0u);
}

TEST_F(SkeletonTest, ReceiverMayEchoAgainInsideADelivery) {
  // A receiver that logs through the adapter while a delivery holds the adapter lock:
  // the inner echo is delivered on the same thread before the outer request returns.
  skeleton::RegOnResponse(ResponseLog::callback_a);
  ResponseLog::instance().SetHook([](char, st_cpack* pack) {
    if (pack->rid == 1) {
      st_cpack inner = make_request(TID_WriteLog, "8001", 2);
      skeleton::Fut_Request(&inner);
    }
  });
  st_cpack outer = make_request(TID_WriteLog, "8001", 1);
  EXPECT_EQ(skeleton::Fut_Request(&outer), -1);
  auto got = ResponseLog::instance().Of('a');
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(+got[0].pack.rid, 1u);
  EXPECT_EQ(+got[1].pack.rid, 2u);
}

TEST_F(SkeletonTest, CallbackRegisteredTwiceGetsEachRecordOnce) {
  skeleton::RegOnResponse(ResponseLog::callback_a);
  skeleton::RegOnResponse(ResponseLog::callback_a);
  skeleton::RegOnResponse(nullptr);
  post_response(TID_OnFrontConnected, true, 0, nullptr, 0, nullptr, "8001");
  EXPECT_EQ(ResponseLog::instance().Of('a').size(), 1u);
}

TEST_F(SkeletonTest, IdentityIsCopiedWithItsTerminator) {
  char buffer[100];
  std::memset(buffer, 'x', sizeof buffer);
  skeleton::get_intface(buffer);
  EXPECT_STREQ(buffer, "CTP|CTP");
}

// ---- full queues ----

// The refusal log keeps the time of its last line for the life of the library. Each run of
// the case below sets the clock a further second ahead of the monotonic clock, so that no
// line of an earlier case or run lies within the last second.
uint64_t g_full_queue_clock_offset_ms = 0;
uint64_t full_queue_clock() { return platform::monotonic_ms() + g_full_queue_clock_offset_ms; }

TEST_F(SkeletonTest, FullQueueRefusesTheRecordAndLogsOnce) {
  g_full_queue_clock_offset_ms += 1001;
  set_clock_source(full_queue_clock);
  st_cpack pack = make_request(TID_SubscribeMarketData, "8001");
  for (size_t i = 0; i < PackQueue::kMaxRecords; ++i) {
    pack.rid = static_cast<uint32_t>(i + 1);
    ASSERT_EQ(skeleton::Fut_Request(&pack), 0) << i;
  }
  testing::internal::CaptureStdout();
  for (int i = 0; i < 50; ++i) {
    pack.rid = 0;
    EXPECT_EQ(skeleton::Fut_Request(&pack), -1);
  }
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(skeleton::md_queue().Size(), PackQueue::kMaxRecords);

  size_t lines = 0;
  for (size_t at = out.find("queue full"); at != std::string::npos;
       at = out.find("queue full", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << out;

  // The front record is still the first one queued.
  st_cpack front;
  ASSERT_TRUE(skeleton::md_queue().Pop(&front));
  EXPECT_EQ(+front.rid, 1u);
}

TEST_F(SkeletonTest, FullOrderQueueRefusesOrders) {
  st_cpack pack = make_request(TID_ReqOrderInsert, "8001", 1);
  for (size_t i = 0; i < PackQueue::kMaxRecords; ++i) ASSERT_EQ(skeleton::Fut_Request(&pack), 0);
  EXPECT_EQ(skeleton::Fut_Request(&pack), -1);
  EXPECT_EQ(skeleton::order_queue().Size(), PackQueue::kMaxRecords);
}

// ---- LIMIT ----

struct LimitCase {
  const char* value;
  std::map<std::string, int> table;
};

TEST(OpenLimits, ParsesTheLimitValue) {
  const LimitCase cases[] = {
      {"cu|10, rb|20,*|100", {{"cu", 10}, {"rb", 20}, {"*", 100}}},
      {"cu", {{"cu", 0}}},
      {"cu|", {{"cu", 0}}},
      {"|5", {}},
      {"", {}},
      {" , ,", {}},
      {"cu|1,cu|2", {{"cu", 2}}},
      {" IF | 3 ", {{"IF", 3}}},
      {"CU|1,cu|2", {{"CU", 1}, {"cu", 2}}},
      {"SR|x", {{"SR", 0}}},
  };
  for (const LimitCase& c : cases)
    EXPECT_EQ(skeleton::parse_open_limits(c.value), c.table) << c.value;
}

TEST_F(SkeletonTest, StartReadsTheLimitAndOpensTheLog) {
  StartWorkers("[APP]\nLIMIT=cu|10, rb|20,*|100\n");
  int limit = -1;
  EXPECT_TRUE(skeleton::open_limit("cu", &limit));
  EXPECT_EQ(limit, 10);
  EXPECT_TRUE(skeleton::open_limit("*", &limit));
  EXPECT_EQ(limit, 100);
  EXPECT_FALSE(skeleton::open_limit("CU", &limit));

  auto logs = folder_.list("log");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].rfind("TST", 0), 0u) << logs[0];
  EXPECT_TRUE(folder_.exists("accounts"));
}

TEST_F(SkeletonTest, StartWithoutConfigLeavesTheTableEmpty) {
  skeleton::set_open_limits({{"cu", 3}});
  StartWorkers();
  EXPECT_FALSE(skeleton::open_limit("cu", nullptr));
}

// ---- registry ----

TEST_F(SkeletonTest, RegistryCreatesOnceAndClearKeepsTheAccounts) {
  EXPECT_EQ(skeleton::GetTraderSpi(""), nullptr);
  ReporterBase* a = skeleton::GetTraderSpi("8001");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(skeleton::GetTraderSpi("8001"), a);
  EXPECT_NE(skeleton::GetTraderSpi("8002"), a);

  int destroyed_before = FakeReporter::destroyed();
  skeleton::ClearTraderSpi();
  EXPECT_EQ(FakeReporter::destroyed(), destroyed_before + 2);
  EXPECT_EQ(skeleton::GetTraderSpi("8001"), nullptr);
  EXPECT_NE(skeleton::GetTraderSpi("8003"), nullptr);
}

// ---- workers ----

TEST_F(SkeletonTest, OrdersRunInOrderOnTheOrderThread) {
  StartWorkers();
  for (uint32_t rid = 1; rid <= 5; ++rid) {
    st_cpack pack = make_request(TID_ReqOrderInsert, "8001", rid);
    ASSERT_EQ(skeleton::Fut_Request(&pack), 0);
  }
  ASSERT_TRUE(wait_until([] {
    FakeReporter* r = fake_reporter("8001");
    return r && r->Calls().size() == 5;
  }));
  auto calls = fake_reporter("8001")->Calls();
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(+calls[i].rid, i + 1);
}

// A second start while the workers run starts none: two order threads would run one
// account's requests at once.
TEST_F(SkeletonTest, SecondStartStartsNoFurtherWorkers) {
  StartWorkers();
  auto workers = [] {
    skeleton::AdapterState& s = skeleton::state();
    std::lock_guard<std::mutex> lock(s.threads_mutex);
    return s.threads.size();
  };
  ASSERT_EQ(workers(), 3u);
  skeleton::start_tradeapi();
  EXPECT_EQ(workers(), 3u);
  // After a stop, a start starts a set again.
  skeleton::stop_tradeapi();
  EXPECT_EQ(workers(), 0u);
  skeleton::start_tradeapi();
  EXPECT_EQ(workers(), 3u);
}

TEST_F(SkeletonTest, QueryWaitsForLoginThenIsSent) {
  StartWorkers();
  st_cpack query = make_request(TID_ReqQryOrder, "8001", 77);
  ASSERT_EQ(skeleton::Fut_Request(&query), 0);
  ASSERT_TRUE(wait_until([] { return fake_reporter("8001") != nullptr; }));
  FakeReporter* reporter = fake_reporter("8001");

  // Several retry periods pass: the query circulates, nothing is sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(scaled_ms(200) * 10));
  EXPECT_TRUE(reporter->Calls().empty());
  EXPECT_EQ(skeleton::query_queue().Size(), 1u);

  reporter->SetLoggedIn(true);
  ASSERT_TRUE(wait_until([&] { return !reporter->CallsOfType(TID_ReqQryOrder).empty(); }));
  EXPECT_EQ(reporter->CallsOfType(TID_ReqQryOrder)[0].rid, 77u);
  EXPECT_EQ(reporter->Calls()[0].rt, TID_ReqQryOrder);
}

TEST_F(SkeletonTest, QueriesOfOneAccountArePacedInOrderAndRefusalsRetried) {
  StartWorkers();
  auto* reporter = static_cast<FakeReporter*>(skeleton::GetTraderSpi("8001"));
  reporter->QueueResults({-3});  // the first attempt is refused by the API
  reporter->SetLoggedIn(true);
  for (uint32_t rid = 1; rid <= 3; ++rid) {
    st_cpack pack = make_request(TID_ReqQryInvestor, "8001", rid);
    ASSERT_EQ(skeleton::Fut_Request(&pack), 0);
  }
  ASSERT_TRUE(wait_until([&] { return reporter->CallsOfType(TID_ReqQryInvestor).size() >= 4; }));
  auto calls = reporter->CallsOfType(TID_ReqQryInvestor);
  // The refused query keeps its place and is retried before the later ones.
  std::vector<uint32_t> rids;
  for (const Call& c : calls) rids.push_back(c.rid);
  EXPECT_EQ(rids, (std::vector<uint32_t>{1, 1, 2, 3}));
  // No two attempts of one account are closer than the pacing interval.
  for (size_t i = 1; i < calls.size(); ++i)
    EXPECT_GT(calls[i].at_ms - calls[i - 1].at_ms, static_cast<uint64_t>(scaled_ms(1000)));
}

TEST_F(SkeletonTest, WaitingAccountsDoNotHoldUpOthers) {
  StartWorkers();
  auto* waiting = static_cast<FakeReporter*>(skeleton::GetTraderSpi("8001"));
  auto* ready = static_cast<FakeReporter*>(skeleton::GetTraderSpi("8002"));
  ready->SetLoggedIn(true);
  // 8001's queries stand in front; 8001 is not logged in.
  for (uint32_t rid = 1; rid <= 3; ++rid) {
    st_cpack pack = make_request(TID_ReqQryOrder, "8001", rid);
    ASSERT_EQ(skeleton::Fut_Request(&pack), 0);
  }
  for (uint32_t rid = 11; rid <= 12; ++rid) {
    st_cpack pack = make_request(TID_ReqQryOrder, "8002", rid);
    ASSERT_EQ(skeleton::Fut_Request(&pack), 0);
  }
  ASSERT_TRUE(wait_until([&] { return ready->CallsOfType(TID_ReqQryOrder).size() == 2; }));
  EXPECT_TRUE(waiting->Calls().empty());

  waiting->SetLoggedIn(true);
  ASSERT_TRUE(wait_until([&] { return waiting->CallsOfType(TID_ReqQryOrder).size() == 3; }));
  std::vector<uint32_t> rids;
  for (const Call& c : waiting->CallsOfType(TID_ReqQryOrder)) rids.push_back(c.rid);
  EXPECT_EQ(rids, (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(SkeletonTest, NoPeriodicQueryWhileNobodyIsLoggedIn) {
  skeleton::GetTraderSpi("8001");
  skeleton::GetTraderSpi("8002");
  StartWorkers();
  // More than one scan period of both kinds.
  std::this_thread::sleep_for(std::chrono::milliseconds(scaled_ms(11000) * 3));
  EXPECT_EQ(skeleton::query_queue().Size(), 0u);
  EXPECT_TRUE(fake_reporter("8001")->Calls().empty());
  EXPECT_TRUE(fake_reporter("8002")->Calls().empty());

  // Once one account is logged in, both periodic queries come for it alone.
  FakeReporter* reporter = fake_reporter("8002");
  reporter->SetLoggedIn(true);
  ASSERT_TRUE(wait_until([&] {
    return !reporter->CallsOfType(TID_ReqQryTradingAccount).empty() &&
           !reporter->CallsOfType(TID_ReqQryInvestorPosition).empty();
  }));
  CThostFtdcQryTradingAccountField account{};
  get_body(reporter->CallsOfType(TID_ReqQryTradingAccount)[0].pack, &account);
  EXPECT_STREQ(account.BrokerID, "9999");
  EXPECT_STREQ(account.InvestorID, "8002");
  CThostFtdcQryInvestorPositionField position{};
  get_body(reporter->CallsOfType(TID_ReqQryInvestorPosition)[0].pack, &position);
  EXPECT_STREQ(position.InvestorID, "8002");
  EXPECT_STREQ(position.InstrumentID, "");
  EXPECT_TRUE(fake_reporter("8001")->Calls().empty());
}

struct RecordingMdHandler : MdHandlerBase {
  int DoRequest(st_cpack* pack) override {
    seen().push_back(+pack->rid);
    return 0;
  }
  static std::vector<uint32_t>& seen() {
    static std::vector<uint32_t> rids;
    return rids;
  }
};

TEST_F(SkeletonTest, MarketDataWaitsForTheHandler) {
  RecordingMdHandler::seen().clear();
  static AdapterTraits traits = kFakeTraits;
  traits.create_md_handler = [] { return static_cast<MdHandlerBase*>(new RecordingMdHandler); };
  skeleton::install_traits(&traits);
  StartWorkers();

  st_cpack pack = make_request(TID_SubscribeMarketData, "8001", 9);
  ASSERT_EQ(skeleton::Fut_Request(&pack), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(skeleton::md_queue().Size(), 1u);

  skeleton::start_mdapi();
  ASSERT_TRUE(wait_until([] { return skeleton::md_queue().Size() == 0; }));
  skeleton::stop_mdapi();
  ASSERT_EQ(RecordingMdHandler::seen().size(), 1u);
  EXPECT_EQ(RecordingMdHandler::seen()[0], 9u);
}

}  // namespace
