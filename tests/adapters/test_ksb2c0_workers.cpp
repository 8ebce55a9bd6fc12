// The Kingstar B2C adapter's workers and start: the order of execution of one pass, the
// watchdog, the library start, and the first request id.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <memory>
#include <vector>

#include "adapters/ksb2c0/ksb2c0_adapter.h"
#include "adapters/ksb2c0/ksb2c0_workers.h"
#include "common/log.h"
#include "tests/adapters/ksb2c0_test_support.h"

namespace {

using namespace ksb2c0_test;
using adapter_test::FakeReporter;

// ---- one pass: every order first, then one general record ----

FakeReporter* g_fake = nullptr;
// Passed as a plain function pointer, so the new reporter can reach the test only through a
// global. The test just reads its calls through g_fake and never deletes it.
ReporterBase* create_fake(const char* account) {
  g_fake = new FakeReporter(account);
  return g_fake;
}

class Ksb2c0ReporterThreadTest : public adapter_test::FreshSkeletonTest {
 protected:
  void SetUp() override {
    FreshSkeletonTest::SetUp();
    // Clears the pointer of an earlier test, so that the null check in the loop proves this run
    // created its own reporter.
    g_fake = nullptr;
  }
};

// Five requests are queued with the two orders in the middle. The first pass takes both orders and
// then the oldest other record, the account query; the next two passes take one record each, and
// the fourth finds nothing and returns false.
TEST_F(Ksb2c0ReporterThreadTest, OrdersFirstThenOneGeneralRecordPerPass) {
  // Static because install_traits is given only the address, which has to stay valid after the
  // test body returns.
  static AdapterTraits traits;
  traits.settings = adapter_settings(AdapterKind::kKsb2c0);
  traits.create_reporter = create_fake;
  skeleton::install_traits(&traits);
  const uint32_t sent[] = {TID_ReqQryTradingAccount, TID_ReqQryOrder, TID_ReqOrderInsert,
                           TID_ReqOrderAction, TID_ReqAuthenticate};
  for (uint32_t rt : sent) {
    st_cpack pack{};
    pack.rt = rt;
    copy_field(pack.account, "8001");
    ASSERT_EQ(skeleton::Fut_Request(&pack), 0);
  }
  // The test calls RunPass itself, so what each pass took can be checked one pass at a time.
  Ksb2c0ReporterThread thread;
  const std::vector<std::vector<uint32_t>> passes = {
      {TID_ReqOrderInsert, TID_ReqOrderAction, TID_ReqQryTradingAccount},
      {TID_ReqQryOrder},
      {TID_ReqAuthenticate},
      {}};
  size_t done = 0;
  for (const auto& expected : passes) {
    EXPECT_EQ(thread.RunPass(), !expected.empty());
    ASSERT_NE(g_fake, nullptr);
    auto calls = g_fake->Calls();
    std::vector<uint32_t> types;
    // Calls() returns the whole history; done marks where the previous pass ended, leaving only
    // the new calls.
    for (size_t i = done; i < calls.size(); ++i) types.push_back(calls[i].rt);
    done = calls.size();
    EXPECT_EQ(types, expected);
  }
}

// ---- the watchdog ----

std::atomic<int> g_runs{0};
// Run returns at once, so every start adds one to g_runs and leaves a worker that has ended. Stop
// belongs in this destructor: by the time the base's runs, the Run override is gone and a thread
// still about to enter it would not find it.
class EndingWorker : public ThreadBase {
 public:
  EndingWorker() : ThreadBase("ThreadBase") {}
  ~EndingWorker() override { Stop(); }
  void Run() override { ++g_runs; }
};
std::vector<std::unique_ptr<ThreadBase>> make_ending_workers() {
  std::vector<std::unique_ptr<ThreadBase>> out;
  out.push_back(std::make_unique<EndingWorker>());
  return out;
}

class Ksb2c0ReporterManager : public ::testing::Test {
 protected:
  void SetUp() override { g_runs = 0; }
};

// OnStart only makes the workers; the first pass starts them, which is why g_runs equals the pass
// number. RunPass returns how many it started, here the single ended worker each time.
TEST_F(Ksb2c0ReporterManager, AWorkerThatEndedIsStartedAgainAtTheNextPass) {
  ReporterManager manager(make_ending_workers);
  ASSERT_TRUE(manager.OnStart());
  ASSERT_EQ(manager.Workers().size(), 1u);
  ThreadBase* worker = manager.Workers()[0];
  for (int pass = 1; pass <= 3; ++pass) {
    EXPECT_EQ(manager.RunPass(), 1) << pass;
    // Both conditions are needed: a worker that has counted but not yet ended still looks alive,
    // and the next pass would not start it.
    ASSERT_TRUE(
        adapter_test::wait_until([&] { return g_runs.load() == pass && !worker->IsRunning(); }));
  }
  manager.OnStop();
  EXPECT_TRUE(manager.Workers().empty());
}

// ---- the library start, through the skeleton's start_tradeapi ----

std::atomic<int> g_inits{0};
// Counts the calls; the library's init succeeds (its start is what fails below).
int failing_init(int) {
  ++g_inits;
  return 0;
}
int failing_start() { return 1007; }
// Fails with the same code as failing_start and leaves the output buffer alone, so the text of the
// login answer has to come from the error code.
int refusing_login(const char*, const char*, int, int, const char*, int, const char*, const char*,
                   const char*, char*) {
  return 1007;
}

std::atomic<int> g_starts{0};
int counting_start() {
  ++g_starts;
  return 0;
}

class Ksb2c0Start : public adapter_test::FreshSkeletonTest {
 protected:
  void SetUp() override {
    FreshSkeletonTest::SetUp();
    g_inits = 0;
    g_starts = 0;
  }
};

// A library that started is started once more by the stop, which resets it and ends
// its sessions.
TEST_F(Ksb2c0Start, StopStartsAStartedLibraryOnceMore) {
  KsB2cFunctions f = fake_functions();
  f.init_system = failing_init;  // counts and succeeds
  f.start = counting_start;
  ksb2c0_install(f, nullptr);
  static AdapterTraits traits = ksb2c0_traits();
  skeleton::install_traits(&traits);
  // mkdtemp writes the final name over the X's, so this must be a writable array and not a pointer
  // to a literal.
  char folder[] = "/tmp/ksb2c0_start_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string log_path = std::string(folder) + "/start.log";
  open_log(log_path.c_str());
  ASSERT_TRUE(skeleton::start_tradeapi());
  EXPECT_EQ(g_inits.load(), 1);
  EXPECT_EQ(g_starts.load(), 1);
  ASSERT_TRUE(skeleton::stop_tradeapi());
  EXPECT_EQ(g_inits.load(), 2);
  EXPECT_EQ(g_starts.load(), 2);
  // Closed before the lines are counted, so that the file is complete when it is read.
  close_log();
  // Each export logs its name first.
  EXPECT_EQ(log_lines_with(log_path, ",start_tradeapi"), 1);
  EXPECT_EQ(log_lines_with(log_path, ",stop_tradeapi"), 1);
}

// start_tradeapi returns true even though the library's start gave 1007. The workers run
// regardless: authenticate and connect are answered as usual, and the login brings the error to
// the caller.
TEST_F(Ksb2c0Start, ALibraryThatFailedToStartAnswersEveryRequestWithItsError) {
  KsB2cFunctions f = fake_functions();
  f.init_system = failing_init;
  f.start = failing_start;
  f.login = refusing_login;
  ksb2c0_install(f, nullptr);
  static AdapterTraits traits = ksb2c0_traits();
  skeleton::install_traits(&traits);
  skeleton::RegOnResponse(ResponseLog::callback_a);
  ASSERT_TRUE(skeleton::start_tradeapi());

  st_cpack auth{};
  auth.rt = TID_ReqAuthenticate;
  copy_field(auth.account, "8001");
  ASSERT_EQ(skeleton::Fut_Request(&auth), 0);
  st_cpack connect{};
  connect.rt = TID_Connect;
  copy_field(connect.account, "8001");
  copy_field(connect.body.vsvarstr0, "tcp://127.0.0.1:9000");
  ASSERT_EQ(skeleton::Fut_Request(&connect), 0);
  st_cpack login{};
  login.rt = TID_ReqUserLogin;
  copy_field(login.account, "8001");
  CThostFtdcReqUserLoginField field{};
  copy_field(field.UserID, "8001");
  put_body(login, field);
  ASSERT_EQ(skeleton::Fut_Request(&login), 0);

  // The three requests may be answered by different workers: wait for every answer.
  ASSERT_TRUE(adapter_test::wait_until([] {
    const auto& log = ResponseLog::instance();
    return !log.OfType(TID_ReqUserLogin).empty() && !log.OfType(TID_ReqAuthenticate).empty() &&
           !log.OfType(TID_OnFrontConnected).empty();
  }));
  const auto& log = ResponseLog::instance();
  EXPECT_EQ(log.OfType(TID_ReqAuthenticate).size(), 1u);
  EXPECT_EQ(log.OfType(TID_OnFrontConnected).size(), 1u);
  st_cpack answer = log.OfType(TID_ReqUserLogin)[0];
  EXPECT_EQ(int32_t{answer.error_id}, 1007);
  EXPECT_EQ(gbk_to_utf8(ctp_text::field_text(answer.body.vsmess)), "lib error 1007");

  ASSERT_TRUE(skeleton::stop_tradeapi());
  EXPECT_EQ(g_inits.load(), 1);  // the stop starts nothing
}

TEST_F(Ksb2c0Start, TheFirstRequestIdAtSevenSecondsPastMidnight) {
  static AdapterTraits traits = ksb2c0_traits();
  skeleton::install_traits(&traits);
  // The zeroed tm stands for midnight, so only the seconds count: 7 s give 7000, and the first id
  // is one above that, 1000007001 with the base.
  set_local_time_source([] {
    std::tm t{};
    t.tm_sec = 7;
    return t;
  });
  EXPECT_EQ(skeleton::Fut_GetNextRequestID(), 1000000000 + 7001);
  // The time source is global and would stay fixed for later tests. The check above is an EXPECT,
  // so this line is reached even when it fails.
  set_local_time_source(nullptr);
}

}  // namespace
