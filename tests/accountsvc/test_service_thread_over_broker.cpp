// The account-service thread over the real librabbitmq transport, the run's rabbitmq-server
// and accountsvcd: what it repeats (and what it never repeats) under a replaced clock, and
// that a connected thread sleeps while idle yet sends a queued request. A spy queue bound
// to the service's routing key sees every request the thread publishes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text_helpers.h"
#include "gateway/account_service/ft_thread.h"
#include "gateway/account_service/rabbitmq_transport.h"
#include "gateway/service_queue.h"
#include "gateway/type_codes.h"
#include "tests/support/account_service_process.h"
#include "tests/accountsvc/service_spy.h"
#include "tests/support/rabbitmq_broker.h"

namespace {

using corvane::test::AccountServiceProcess;
using corvane::test::RabbitBroker;
using corvane::test::ServiceSpy;

constexpr uint64_t kStart = 70'000'000;
constexpr auto kSpyWait = std::chrono::seconds(60);
std::atomic<uint64_t> g_now_ms{kStart};
uint64_t fake_now() { return g_now_ms.load(); }

class ThreadOverBroker : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    broker_ = corvane::test::shared_rabbit_broker(&why);
    ASSERT_NE(broker_, nullptr) << why;
    char pattern[] = "/tmp/accountsvc_thread_broker_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = std::string(pattern) + "/";
    setenv("CORVANE_PROGRAM_DIR", dir_.c_str(), 1);
    platform::reset_module_dir();
    std::ofstream(dir_ + "config.ini")
        << "[MQ]\nHOST=127.0.0.1\nPORT=" << broker_->port() << "\nUSER=" << broker_->user()
        << "\nPASSWORD=" << broker_->password() << "\n";
    open_log((dir_ + "log/thread.log").c_str());
    service_ = std::make_unique<AccountServiceProcess>(
        *broker_, std::vector<std::pair<std::string, std::string>>{{"u8001", "pw8001"}});
    ASSERT_TRUE(service_->Start(&why)) << why;
    spy_ = std::make_unique<ServiceSpy>(*broker_);
    ASSERT_TRUE(spy_->ready());
  }
  void TearDown() override {
    thread_.reset();
    set_clock_source(nullptr);
    spy_.reset();
    if (HasFailure() && service_) std::printf("accountsvcd:\n%s\n", service_->output().c_str());
    service_.reset();
    close_log();
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  void make_thread() {
    thread_ = std::make_unique<FTThread>(
        &queue_,
        [this](st_cpack* reply) {
          std::lock_guard<std::mutex> lock(mutex_);
          replies_.push_back(*reply);
        },
        make_rabbitmq_transport(), dir_ + "config.ini");
  }
  // A thread the test steps pass by pass under its own clock.
  void make_stepped_thread() {
    g_now_ms = kStart;
    set_clock_source(&fake_now);
    make_thread();
    thread_->OnStart();
  }
  // Runs passes until done() (each pass waits at most a second for the broker).
  bool pass_until(const std::function<bool()>& done) {
    for (int i = 0; i < 120 && !done(); ++i) thread_->RunPass();
    return done();
  }
  int reply_error(uint32_t rid) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const st_cpack& reply : replies_)
      if (reply.rid == rid) return reply.error_id;
    return -999;
  }
  bool has_reply(uint32_t rid) { return reply_error(rid) != -999; }
  // Moves the clock to each time (after kStart) and runs one pass there.
  void pass_at(std::initializer_list<uint64_t> times) {
    for (uint64_t at : times) {
      g_now_ms = kStart + at;
      thread_->RunPass();
    }
  }
  // A query sent after everything else: once the spy has it, it has all sent before.
  void send_marker(uint32_t rid) {
    queue_.push(request(TID_SvcQryServer, rid, ""));
    ASSERT_TRUE(pass_until([&] { return queue_.size() == 0 && thread_->connected(); }));
    ASSERT_TRUE(spy_->wait_for("R|2002|", 1, kSpyWait));
  }
  static st_cpack request(uint32_t rt, uint32_t rid, const char* password) {
    st_cpack pack{};
    pack.rt = rt;
    pack.rid = rid;
    copy_field(pack.account, "u8001");
    copy_field(pack.body.sname, "u8001");
    copy_field(pack.body.sname2, password);
    return pack;
  }

  RabbitBroker* broker_ = nullptr;
  std::string dir_;
  std::unique_ptr<AccountServiceProcess> service_;
  std::unique_ptr<ServiceSpy> spy_;
  ServiceQueue queue_;
  std::mutex mutex_;
  std::vector<st_cpack> replies_;
  std::unique_ptr<FTThread> thread_;
};

TEST_F(ThreadOverBroker, RefusedLoginIsNeverRepeated) {
  make_stepped_thread();
  queue_.push(request(TID_SvcLogin, 11, "wrong"));
  ASSERT_TRUE(pass_until([&] { return has_reply(11); }));
  EXPECT_EQ(reply_error(11), 1);
  // Keep-alive times, then past the silence limit (the thread reconnects).
  pass_at({31'000, 45'000, 60'000, 90'000, 125'000});
  send_marker(12);
  EXPECT_EQ(spy_->count("R|1001|"), 1u);
}

TEST_F(ThreadOverBroker, AfterALogoutNoLoginIsSent) {
  make_stepped_thread();
  queue_.push(request(TID_SvcLogin, 21, "pw8001"));
  ASSERT_TRUE(pass_until([&] { return has_reply(21); }));
  ASSERT_EQ(reply_error(21), 0);
  // While logged in the keep-alive repeats the login...
  pass_at({31'000});
  ASSERT_TRUE(spy_->wait_for("R|1001|", 2, kSpyWait));
  // ...and after the logout never again.
  queue_.push(request(TID_SvcLogout, 22, ""));
  ASSERT_TRUE(pass_until([&] { return queue_.size() == 0; }));
  pass_at({70'000, 100'000, 130'000, 170'000});
  send_marker(23);
  EXPECT_EQ(spy_->count("R|1000|"), 1u);
  EXPECT_EQ(spy_->count("R|1001|"), 2u);
}

TEST_F(ThreadOverBroker, IdleConnectedThreadSleepsAndSendsAQueuedRequest) {
  make_thread();
  ASSERT_TRUE(thread_->Start());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!thread_->connected() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(thread_->connected());
  const uint64_t before = thread_->passes();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  // About one pass a second while idle; a polling loop makes thousands.
  EXPECT_LE(thread_->passes() - before, 10u);

  queue_.push(request(TID_SvcQryServer, 31, ""));
  ASSERT_TRUE(spy_->wait_for("R|2002|", 1, kSpyWait));
  thread_->Stop();
  EXPECT_TRUE(thread_->IsFinished());
}

}  // namespace
