// The outside world of a terminal integration test: the run's rabbitmq-server, an
// accountsvcd that knows the service user, a simbrokerd on a free loopback port, and a
// program folder holding the real libraries with a config.ini that names the
// rabbitmq-server. Header only; every step reports through GoogleTest, so call Start from
// a fixture's SetUp and check HasFatalFailure() after it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/platform.h"
#include "sim/broker/control_client.h"
#include "tests/support/account_service_process.h"
#include "tests/support/child_process.h"
#include "tests/support/program_folder.h"
#include "tests/support/rabbitmq_broker.h"
#include "tests/terminal/support/terminal_test_support.h"

namespace terminal_test {

class BrokerScene {
 public:
  static constexpr const char* kServiceUser = "u8001";
  static constexpr const char* kServicePassword = "pw8001";

  BrokerScene() = default;
  BrokerScene(const BrokerScene&) = delete;
  BrokerScene& operator=(const BrokerScene&) = delete;
  ~BrokerScene() { Stop(); }

  // broker_sections: the simbrokerd configuration after its [broker] section (accounts,
  // products, instruments); the [broker] section (loopback, the free port, the quote walk
  // of quote_interval_ms (none by default), no store) is written here. Then the program
  // folder is filled and entered.
  void Start(const std::string& broker_sections, int wait_seconds = 60) {
    std::string why;
    rabbit_ = corvane::test::shared_rabbit_broker(&why);
    ASSERT_NE(rabbit_, nullptr) << why;
    service_ = std::make_unique<corvane::test::AccountServiceProcess>(
        *rabbit_,
        std::vector<std::pair<std::string, std::string>>{{kServiceUser, kServicePassword}});
    ASSERT_TRUE(service_->Start(&why)) << why;

    port_ = corvane::test::free_port();
    ASSERT_GT(port_, 0);
    folder_.write_file("sim/broker.ini",
                       "[broker]\nlisten = 127.0.0.1\nport = " + std::to_string(port_) +
                           "\nquote_interval_ms = " + std::to_string(quote_interval_ms) +
                           "\nstore =\n\n" + broker_sections);
    broker_pid_ = corvane::test::spawn_process(
        {std::string(CORVANE_BIN_DIR) + "/simbrokerd", folder_.file("sim/broker.ini")}, {},
        broker_log());
    ASSERT_GT(broker_pid_, 0);
    ASSERT_TRUE(process_events_until(
        [&] {
          return control_.Connect("127.0.0.1", static_cast<uint16_t>(port_), "", 2000, &why) ||
                 !corvane::test::process_running(broker_pid_);
        },
        wait_seconds));
    ASSERT_TRUE(corvane::test::process_running(broker_pid_))
        << corvane::test::file_text(broker_log());

    for (const char* lib :
         {"Tradehub.so", "BA_CTP.so", "thosttraderapi.so", "thostmduserapi.so", "Followcore.so"})
      folder_.link(lib);
    folder_.write_file("config.ini",
                       "[MQ]\r\nHOST=127.0.0.1\r\nPORT=" + std::to_string(rabbit_->port()) +
                           "\r\nUSER=" + rabbit_->user() + "\r\nPASSWORD=" + rabbit_->password() +
                           "\r\n");
    folder_.enter();
    platform::reset_module_dir();
  }

  // A command of simbrokerd's control connection (the words simctl takes), expected to
  // succeed; returns its output.
  std::string Control(const std::vector<std::string>& words) {
    simbroker::ControlStatus status{};
    std::string output, error;
    EXPECT_TRUE(control_.Run(words, &status, &output, &error)) << error;
    EXPECT_EQ(status, simbroker::kControlDone) << output;
    return output;
  }

  // Ends simbrokerd and accountsvcd; when the test failed, prints what they wrote.
  void Stop() {
    const bool failed = ::testing::Test::HasFailure();
    if (broker_pid_ > 0) {
      if (failed) std::printf("simbrokerd:\n%s\n", corvane::test::file_text(broker_log()).c_str());
      corvane::test::stop_process(broker_pid_, 10000);
      broker_pid_ = -1;
    }
    if (service_) {
      if (failed) std::printf("accountsvcd:\n%s\n", service_->output().c_str());
      service_.reset();
    }
  }

  // Milliseconds between two steps of the instruments' random walk; 0: no walk.
  int quote_interval_ms = 0;

  int port() const { return port_; }
  // The broker's front as a server entry or a connect request names it.
  std::string front() const { return "127.0.0.1:" + std::to_string(port_); }
  corvane::test::ProgramFolder& folder() { return folder_; }
  pid_t broker_pid() const { return broker_pid_; }

 private:
  std::string broker_log() const { return folder_.file("sim/simbrokerd.out"); }

  corvane::test::RabbitBroker* rabbit_ = nullptr;
  std::unique_ptr<corvane::test::AccountServiceProcess> service_;
  corvane::test::ProgramFolder folder_;
  simbroker::ControlClient control_;
  int port_ = 0;
  pid_t broker_pid_ = -1;
};

}  // namespace terminal_test
