// The skeleton under each adapter's settings: the first request id, the queue each type
// goes to, the periodic scans over 70 seconds of a fake clock, and the queue bound.
#include <gtest/gtest.h>
#include <utime.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "adapters/skeleton/adapter_skeleton.h"
#include "adapters/skeleton/periodic_scans.h"
#include "adapters/skeleton/response_builder.h"
#include "common/clock.h"
#include "common/ini_reader.h"
#include "common/intervals.h"
#include "common/log.h"
#include "tests/adapters/adapter_test_support.h"
#include "tests/support/program_folder.h"

using namespace adapter_test;

namespace {

struct Preset {
  const char* name;
  AdapterKind kind;
};
const Preset kPresets[] = {{"Ctp", AdapterKind::kCtp},   {"Ksb2c", AdapterKind::kKsb2c},
                           {"Xt", AdapterKind::kXt},     {"Zdwp", AdapterKind::kZdwp},
                           {"Yswp", AdapterKind::kYswp}, {"Ksb2c0", AdapterKind::kKsb2c0}};

// Installs the preset's settings with fake reporters. The traits object lives for the
// process; each case fills it anew.
void install(AdapterKind kind) {
  static AdapterTraits traits;
  traits.identity = "TST|TST";
  traits.log_word = "TST";
  traits.create_reporter = create_fake_reporter;
  traits.settings = adapter_settings(kind);
  skeleton::install_traits(&traits);
}

template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// ---- request ids ----

struct IdCase {
  const char* name;
  AdapterKind kind;
  int first;  // at 10:20:30
};
void PrintTo(const IdCase& c, std::ostream* os) { *os << c.name; }

class FirstIdTest : public FreshSkeletonTestWithParam<IdCase> {};

std::tm at_10_20_30() {
  std::tm t{};
  t.tm_year = 125;
  t.tm_mon = 0;
  t.tm_mday = 6;
  t.tm_hour = 10;
  t.tm_min = 20;
  t.tm_sec = 30;
  return t;
}

TEST_P(FirstIdTest, SeedsFromTheTimeOfDayWithTheSettingsFactor) {
  install(GetParam().kind);
  set_local_time_source(at_10_20_30);
  EXPECT_EQ(skeleton::Fut_GetNextRequestID(), GetParam().first);
  EXPECT_EQ(skeleton::Fut_GetNextRequestID(), GetParam().first + 1);
  set_local_time_source(nullptr);
}

// The seed with the base that keeps the adapter's own ids above the gateway's.
INSTANTIATE_TEST_SUITE_P(
    Settings, FirstIdTest,
    ::testing::Values(IdCase{"Ctp", AdapterKind::kCtp, 1000000000 + 203001},
                      IdCase{"Ksb2c", AdapterKind::kKsb2c, 1000000000 + 2030001},
                      IdCase{"Xt", AdapterKind::kXt, 1000000000 + 2030001},
                      IdCase{"Zdwp", AdapterKind::kZdwp, 1000000000 + 2030001},
                      IdCase{"Yswp", AdapterKind::kYswp, 1000000000 + 2030001},
                      IdCase{"Ksb2c0", AdapterKind::kKsb2c0, 1000000000 + 2030001}),
    case_name<IdCase>);

// ---- routing ----

// Per type: 'm' market-data queue, 'o' order queue, 'q' query (general) queue, 'e' echo.
struct RouteTable {
  const char* name;
  AdapterKind kind;
  std::map<uint32_t, char> queues;
};
void PrintTo(const RouteTable& c, std::ostream* os) { *os << c.name; }

class SettingsRoutingTest : public FreshSkeletonTestWithParam<RouteTable> {};

TEST_P(SettingsRoutingTest, EachTypeGoesWhereTheSettingsSay) {
  install(GetParam().kind);
  ResponseLog& log = ResponseLog::instance();
  skeleton::RegOnResponse(ResponseLog::callback_a);
  for (const auto& [rt, queue] : GetParam().queues) {
    SCOPED_TRACE(rt);
    skeleton::md_queue().Clear();
    skeleton::order_queue().Clear();
    skeleton::query_queue().Clear();
    const size_t echoes = log.OfType(TID_WriteLog).size();
    st_cpack pack = make_request(rt, "8001");
    EXPECT_EQ(skeleton::Fut_Request(&pack), queue == 'e' ? -1 : 0);
    EXPECT_EQ(skeleton::md_queue().Size(), queue == 'm' ? 1u : 0u);
    EXPECT_EQ(skeleton::order_queue().Size(), queue == 'o' ? 1u : 0u);
    EXPECT_EQ(skeleton::query_queue().Size(), queue == 'q' ? 1u : 0u);
    EXPECT_EQ(log.OfType(TID_WriteLog).size(), echoes + (queue == 'e' ? 1u : 0u));
  }
}

const std::map<uint32_t, char> kStandardRoutes = {{500003, 'm'}, {600000, 'o'}, {600001, 'o'},
                                                  {600005, 'o'}, {600013, 'q'}, {600014, 'o'},
                                                  {800001, 'e'}};

INSTANTIATE_TEST_SUITE_P(Settings, SettingsRoutingTest,
                         ::testing::Values(RouteTable{"Ctp", AdapterKind::kCtp, kStandardRoutes},
                                           RouteTable{"Ksb2c", AdapterKind::kKsb2c,
                                                      kStandardRoutes},
                                           RouteTable{"Xt", AdapterKind::kXt, kStandardRoutes},
                                           RouteTable{"Yswp", AdapterKind::kYswp, kStandardRoutes},
                                           // Market data travels with the orders.
                                           RouteTable{"Zdwp",
                                                      AdapterKind::kZdwp,
                                                      {{500003, 'o'},
                                                       {600000, 'o'},
                                                       {600001, 'o'},
                                                       {600005, 'o'},
                                                       {600013, 'q'},
                                                       {600014, 'o'},
                                                       {800001, 'e'}}},
                                           // Its own table: few order types, no echo; 600000 goes
                                           // to its reporter, which answers it.
                                           RouteTable{"Ksb2c0",
                                                      AdapterKind::kKsb2c0,
                                                      {{500003, 'm'},
                                                       {599999, 'm'},
                                                       {600000, 'q'},
                                                       {600002, 'o'},
                                                       {600009, 'o'},
                                                       {600012, 'o'},
                                                       {600001, 'q'},
                                                       {600005, 'o'},
                                                       {600013, 'q'},
                                                       {600014, 'q'},
                                                       {800001, 'q'}}}),
                         case_name<RouteTable>);

// ---- periodic scans ----

uint64_t g_now_ms = 0;
uint64_t fake_now() { return g_now_ms; }

// type -> the seconds (from the start) at which a record of that type was queued.
using ScanTimes = std::map<uint32_t, std::vector<int>>;

// The program runs with its intervals divided (test_adapter_skeleton.cpp), so one
// millisecond of the fake clock is `time_divisor()` milliseconds of the adapter's own
// time, in which the tables below are written. The whole second a fake time stands for:
int adapter_seconds(uint64_t fake_ms) {
  return static_cast<int>(fake_ms * static_cast<uint64_t>(time_divisor()) / 1000);
}
// The fake clock's time that stands for the adapter's time ms.
uint64_t fake_ms_of(int ms) { return static_cast<uint64_t>(ms / time_divisor()); }

// Runs the preset's scans at every millisecond of the fake clock over [0, seconds] of the
// adapter's time, taking every record queued at each step.
ScanTimes run_scans(int seconds) {
  PeriodicScans scans(skeleton::traits().settings.scans);
  ScanTimes queued;
  for (g_now_ms = 0; g_now_ms <= fake_ms_of(seconds * 1000); ++g_now_ms) {
    scans.RunDue();
    st_cpack pack;
    while (skeleton::query_queue().Pop(&pack))
      queued[+pack.rt].push_back(adapter_seconds(g_now_ms));
  }
  return queued;
}

// QueryThread sleeps as long as the scans say (PeriodicScans::MsUntilDue, at least 1 ms)
// or until a login wakes it. Runs the scans that way over [0, end_ms] of the fake clock,
// logging `late` in at login_ms, taking every record queued after each run.
ScanTimes run_scans_sleeping(PeriodicScans& scans, uint64_t end_ms, ReporterBase* late = nullptr,
                             uint64_t login_ms = 0) {
  ScanTimes queued;
  g_now_ms = 0;
  while (g_now_ms <= end_ms) {
    if (late && g_now_ms == login_ms) late->SetLoggedIn(true);
    scans.RunDue();
    st_cpack pack;
    while (skeleton::query_queue().Pop(&pack))
      queued[+pack.rt].push_back(adapter_seconds(g_now_ms));
    const int64_t wait = scans.MsUntilDue(g_now_ms);
    uint64_t next =
        wait < 0 ? end_ms + 1 : g_now_ms + static_cast<uint64_t>(std::max<int64_t>(wait, 1));
    if (late && g_now_ms < login_ms && login_ms < next) next = login_ms;
    g_now_ms = next;
  }
  return queued;
}

struct ScanCase {
  const char* name;
  AdapterKind kind;
  ScanTimes times;  // for one reporter logged in during 70 s
};
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class ScanTableTest : public FreshSkeletonTestWithParam<ScanCase> {
 protected:
  void SetUp() override {
    FreshSkeletonTestWithParam<ScanCase>::SetUp();
    install(GetParam().kind);
    set_clock_source(fake_now);
  }
  void TearDown() override { set_clock_source(nullptr); }
};

TEST_P(ScanTableTest, OneLoggedInReporterGetsItsQueriesOnTime) {
  // A second account that never logs in gets nothing.
  skeleton::GetTraderSpi("8002");
  skeleton::GetTraderSpi("8001")->SetLoggedIn(true);
  const ScanTimes times = run_scans(70);
  EXPECT_EQ(times, GetParam().times);

  // Every record is the account's own query, with its broker and investor.
  st_cpack pack;
  PeriodicScans again(skeleton::traits().settings.scans);
  again.RunDue();
  while (skeleton::query_queue().Pop(&pack)) {
    EXPECT_STREQ(pack.account, "8001");
    EXPECT_NE(+pack.rid, 0u);
    if (+pack.rt == TID_ReqQryInstrument) continue;  // its body stays empty
    CThostFtdcQryOrderField query{};  // BrokerID and InvestorID lead every query record
    get_body(pack, &query);
    EXPECT_STREQ(query.BrokerID, "9999") << pack.rt;
    EXPECT_STREQ(query.InvestorID, "8001") << pack.rt;
  }
}

TEST_P(ScanTableTest, SleepingUntilTheNextScanQueuesAtTheSameTimes) {
  skeleton::GetTraderSpi("8001")->SetLoggedIn(true);
  PeriodicScans scans(skeleton::traits().settings.scans);
  EXPECT_EQ(run_scans_sleeping(scans, fake_ms_of(70000)), GetParam().times);
}

TEST_P(ScanTableTest, NobodyLoggedInGetsNothing) {
  skeleton::GetTraderSpi("8001");
  skeleton::GetTraderSpi("8002");
  EXPECT_TRUE(run_scans(70).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ScanTableTest,
    ::testing::Values(
        // At least 10 s; more than 10 s (so 11).
        ScanCase{
            "Ctp",
            AdapterKind::kCtp,
            {{600020, {0, 10, 20, 30, 40, 50, 60, 70}}, {600019, {0, 11, 22, 33, 44, 55, 66}}}},
        ScanCase{"Ksb2c", AdapterKind::kKsb2c, {{600020, {0, 30, 60}}, {600019, {0, 61}}}},
        ScanCase{"Xt", AdapterKind::kXt, {}},
        // The instrument list once; orders and trades at most six times per reporter.
        ScanCase{"Zdwp",
                 AdapterKind::kZdwp,
                 {{600026, {0}},
                  {600020, {0, 15, 30, 45, 60}},
                  {600019, {0, 16, 32, 48, 64}},
                  {600017, {0, 11, 22, 33, 44, 55}},
                  {600018, {0, 11, 22, 33, 44, 55}}}},
        // Orders once per reporter; trades at most six times.
        ScanCase{"Yswp",
                 AdapterKind::kYswp,
                 {{600020, {0, 30, 60}},
                  {600019, {0, 31, 62}},
                  {600017, {0}},
                  {600018, {0, 6, 12, 18, 24, 30}}}},
        ScanCase{"Ksb2c0", AdapterKind::kKsb2c0, {}}),
    case_name<ScanCase>);

// Where a scan that found nobody restarts its interval, a reporter logging in waits for
// the next turn; where only a scan that queued counts (and for the once-per-run
// instrument list), it is served on the next pass.
class ScanTable : public FreshSkeletonTest {};

TEST_F(ScanTable, LoginAfterEmptyScansIsServedAsTheSettingsSay) {
  struct Case {
    AdapterKind kind;
    uint32_t rt;
    std::vector<int> times;  // logged in at 5 s, over [0, 40]
  } cases[] = {
      {AdapterKind::kCtp, 600020, {10, 20, 30, 40}},
      {AdapterKind::kYswp, 600020, {5, 35}},
      {AdapterKind::kZdwp, 600026, {5}},
  };
  set_clock_source(fake_now);
  for (const Case& c : cases) {
    install(c.kind);
    // A fresh reporter per case: the registry is process-wide.
    const std::string account = "90" + std::to_string(static_cast<int>(c.kind));
    ReporterBase* reporter = skeleton::GetTraderSpi(account.c_str());
    PeriodicScans scans(skeleton::traits().settings.scans);
    std::vector<int> times;
    for (g_now_ms = 0; g_now_ms <= fake_ms_of(40000); ++g_now_ms) {
      if (g_now_ms == fake_ms_of(5000)) reporter->SetLoggedIn(true);
      scans.RunDue();
      st_cpack pack;
      while (skeleton::query_queue().Pop(&pack))
        if (+pack.rt == c.rt) times.push_back(adapter_seconds(g_now_ms));
    }
    reporter->SetLoggedIn(false);
    EXPECT_EQ(times, c.times) << c.rt;

    // The same, sleeping between the scans' times and woken by the login.
    ReporterBase* again = skeleton::GetTraderSpi((account + "1").c_str());
    PeriodicScans sleeping(skeleton::traits().settings.scans);
    ScanTimes slept = run_scans_sleeping(sleeping, fake_ms_of(40000), again, fake_ms_of(5000));
    again->SetLoggedIn(false);
    EXPECT_EQ(slept[c.rt], c.times) << c.rt;
  }
  set_clock_source(nullptr);
}

// ---- start-up and log lines ----

// What the adapter's own config hook read ([ZDHQ] EXCH here).
std::string& extra_config_read() {
  static std::string value;
  return value;
}

struct StartCase {
  const char* name;
  AdapterKind kind;
  bool prepares_files;  // log opened, "log/" and "data/" made, old logs purged
  bool accounts_folder;
  bool purges_klg;
  bool reads_config;  // [APP] LIMIT and the adapter's own keys
  bool md_thread;
};
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartTest : public FreshSkeletonTestWithParam<StartCase> {};

TEST_P(StartTest, PreparesReadsAndStartsAsTheSettingsSay) {
  const StartCase& c = GetParam();
  extra_config_read().clear();
  corvane::test::ProgramFolder folder;
  folder.write_file("config.ini", "[APP]\nLIMIT=cu|10\n[ZDHQ]\nEXCH=HKEX,SGX\n");
  folder.write_file("old.klg", "x");
  const time_t month_ago = time(nullptr) - 30 * 86400;
  const utimbuf old_times{month_ago, month_ago};
  ASSERT_EQ(utime(folder.file("old.klg").c_str(), &old_times), 0);
  folder.enter();

  static AdapterTraits traits;
  traits.log_word = "TST";
  traits.create_reporter = create_fake_reporter;
  traits.settings = adapter_settings(c.kind);
  traits.read_extra_config = [](IniReader& ini) {
    char value[100] = {0};
    ini.ReadString("ZDHQ", "EXCH", "HKEX", value, sizeof value);
    extra_config_read() = value;
  };
  skeleton::install_traits(&traits);
  skeleton::start_tradeapi();
  skeleton::stop_tradeapi();
  close_log();

  EXPECT_EQ(folder.exists("data"), c.prepares_files);
  EXPECT_EQ(folder.exists("accounts"), c.accounts_folder);
  EXPECT_EQ(!folder.exists("old.klg"), c.purges_klg);
  EXPECT_EQ(skeleton::open_limit("cu", nullptr), c.reads_config);
  EXPECT_EQ(extra_config_read(), c.reads_config ? "HKEX,SGX" : "");
  const std::vector<std::string> logs =
      folder.exists("log") ? folder.list("log") : std::vector<std::string>{};
  ASSERT_EQ(logs.size(), c.prepares_files ? 1u : 0u);
  if (!c.prepares_files) return;
  const std::string log = folder.read_file("log/" + logs[0]);
  EXPECT_NE(log.find("报单线程启动"), std::string::npos);
  EXPECT_NE(log.find("QRY线程启动"), std::string::npos);
  EXPECT_EQ(log.find("MD线程启动") != std::string::npos, c.md_thread);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, StartTest,
    ::testing::Values(StartCase{"Ctp", AdapterKind::kCtp, true, true, true, true, true},
                      StartCase{"Ksb2c", AdapterKind::kKsb2c, true, false, false, true, true},
                      StartCase{"Xt", AdapterKind::kXt, true, false, false, true, true},
                      StartCase{"Zdwp", AdapterKind::kZdwp, true, false, false, true, false},
                      StartCase{"Yswp", AdapterKind::kYswp, true, false, false, true, true},
                      // The library prepares its files while it loads; no config.ini.
                      StartCase{"Ksb2c0", AdapterKind::kKsb2c0, false, false, false, false, false}),
    case_name<StartCase>);

// A vendor library that does not start leaves the adapter without workers.
class StartVendor : public FreshSkeletonTest {};

TEST_F(StartVendor, RefusalStartsNoWorker) {
  corvane::test::ProgramFolder folder;
  folder.enter();
  static AdapterTraits traits;
  traits.log_word = "TST";
  traits.create_reporter = create_fake_reporter;
  traits.start_vendor = [] { return false; };
  skeleton::install_traits(&traits);
  EXPECT_TRUE(skeleton::start_tradeapi());
  skeleton::stop_tradeapi();
  close_log();
  const std::string log = folder.read_file("log/" + folder.list("log").at(0));
  EXPECT_EQ(log.find("线程启动"), std::string::npos) << log;
}

struct LogCase {
  const char* name;
  AdapterKind kind;
  const char* registry_line;  // null: none
  const char* request_line;   // null: none
  bool r_line;
  bool p_line;
  const char* error_line = "RSP[RT=600013 RID=4242]7:refused";  // of an answer with an error
};
void PrintTo(const LogCase& c, std::ostream* os) { *os << c.name; }

class LogLineTest : public FreshSkeletonTestWithParam<LogCase> {};

TEST_P(LogLineTest, RegistryRequestExecutionAndAnswerAreLoggedAsTheSettingsSay) {
  const LogCase& c = GetParam();
  corvane::test::ProgramFolder folder;
  folder.enter();
  install(c.kind);
  open_log(folder.file("adapter.log").c_str());

  auto* reporter = static_cast<FakeReporter*>(skeleton::GetTraderSpi("8001"));
  st_cpack pack = make_request(TID_ReqQueryMaxOrderVolume, "8001", 4242);
  skeleton::Fut_Request(&pack);
  skeleton::run_reporter_request(reporter, &pack);
  reporter->Respond(TID_ReqQueryMaxOrderVolume, true, 4242, nullptr, 0, nullptr);
  CThostFtdcRspInfoField error{};
  error.ErrorID = 7;
  copy_field(error.ErrorMsg, "refused");
  post_response(TID_ReqQueryMaxOrderVolume, true, 4242, nullptr, 0, &error, "8001");
  close_log();

  const std::string log = folder.read_file("adapter.log");
  const bool has_registry_line = log.find("G_List_TraderSpi insert.") != std::string::npos;
  EXPECT_EQ(has_registry_line, c.registry_line != nullptr);
  if (c.registry_line) {
    EXPECT_NE(log.find(c.registry_line), std::string::npos) << log;
  }
  EXPECT_EQ(log.find("REQ: ") != std::string::npos, c.request_line != nullptr);
  if (c.request_line) {
    EXPECT_NE(log.find(c.request_line), std::string::npos) << log;
  }
  EXPECT_EQ(log.find("R: RT=600013 RID=4242") != std::string::npos, c.r_line) << log;
  EXPECT_EQ(log.find("P: RT=600013 RID=4242") != std::string::npos, c.p_line) << log;
  EXPECT_EQ(reporter->Calls().size(), 1u);
  EXPECT_NE(log.find(std::string(c.error_line) + "\n"), std::string::npos) << log;
  // Either line, never both.
  EXPECT_EQ(log.find("RSP[RT=") == std::string::npos, c.error_line[0] != 'R') << log;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, LogLineTest,
    ::testing::Values(LogCase{"Ctp", AdapterKind::kCtp, "[8001|0x", nullptr, false, false},
                      LogCase{"Ksb2c", AdapterKind::kKsb2c, nullptr, nullptr, true, true},
                      LogCase{"Xt", AdapterKind::kXt, "[8001|0x", "REQ: RT=600013 RID=4242|8001",
                              true, true},
                      LogCase{"Zdwp", AdapterKind::kZdwp, "[8001] G_List",
                              "REQ: RT=600013 RID=4242|8001", true, true},
                      LogCase{"Yswp", AdapterKind::kYswp, "[8001] G_List", nullptr, false, true},
                      LogCase{"Ksb2c0", AdapterKind::kKsb2c0, nullptr, "REQ: RT=600013 RID=4242\n",
                              false, false, "[RT=600013 RID=4242]7:refused"}),
    case_name<LogCase>);

// ---- queue bound ----

TEST(QueueBound, FollowsTheSettings) {
  for (const Preset& p : kPresets) {
    install(p.kind);
    const size_t bound = p.kind == AdapterKind::kKsb2c0 ? 20000u : 6000u;
    EXPECT_EQ(skeleton::md_queue().Bound(), bound) << p.name;
    EXPECT_EQ(skeleton::order_queue().Bound(), bound) << p.name;
    EXPECT_EQ(skeleton::query_queue().Bound(), bound) << p.name;
  }
}

}  // namespace
