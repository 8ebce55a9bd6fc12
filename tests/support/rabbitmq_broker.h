// A private rabbitmq-server for one test: Debian's broker run directly
// (/usr/lib/rabbitmq/bin/rabbitmq-server) with HOME, data, logs, configuration and the
// Erlang cookie in a temporary folder, on loopback ports picked at start, with its own
// epmd. Ready when an AMQP login succeeds; stopped by process id.
//
// It runs as whoever runs the test (root in CI): the wrapper in /usr/sbin, which switches
// to the rabbitmq user and the system folders, is not used.
//
// One broker serves a whole CTest run: the fixture "amqp_broker" (tests/CMakeLists.txt,
// program amqp_broker_fixture) starts it, saves its address in a file and names that file
// in CORVANE_TEST_AMQP_BROKER for every test that declares USES_AMQP_BROKER; such a test
// takes it with shared_rabbit_broker(). Tests that stop or restart a broker on purpose
// start a RabbitBroker of their own.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace corvane::test {

class RabbitBroker {
 public:
  struct Options {
    bool tls = false;  // also listen with TLS, under a certificate for "localhost"
    // The broker and its epmd keep running when this process ends (a fixture's start
    // program); the object then neither stops them nor removes the folder.
    bool outlive_process = false;
    std::string folder;  // where its files go (created); empty: a new temporary folder
  };

  explicit RabbitBroker(Options options);
  RabbitBroker() : RabbitBroker(Options{}) {}
  ~RabbitBroker();
  RabbitBroker(const RabbitBroker&) = delete;
  RabbitBroker& operator=(const RabbitBroker&) = delete;

  // Starts epmd and the broker and waits for a login. false, with the broker's log in
  // *why, when it does not come up in time.
  bool Start(std::string* why);
  // Stops the broker (not epmd); its data stays for the next Start.
  void StopBroker();
  void Stop();
  // rabbitmqctl close_all_connections; true when the command succeeded.
  bool CloseAllConnections();

  int port() const { return port_; }
  int tls_port() const { return tls_port_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  const std::string& folder() const { return folder_; }
  // TLS: the CA certificate the broker's certificate chains to.
  std::string ca_file() const { return folder_ + "tls/ca.pem"; }
  // Tries one AMQP connection and login on the plain port.
  bool CanLogIn() const;
  // Deletes a queue (a test's service queue, once the test is done with it).
  bool DeleteQueue(const std::string& name) const;

  // Writes what another process needs to use this broker (address, login, folder,
  // process ids) into path, owner-only.
  bool Save(const std::string& path, std::string* why) const;
  // A broker another process started and saved; this object never stops it.
  static std::unique_ptr<RabbitBroker> Attach(const std::string& path, std::string* why);
  // Stops the broker and epmd a saved file names and removes its folder (the fixture's
  // clean-up). true when nothing is left running.
  static bool StopSaved(const std::string& path);

 private:
  std::vector<std::string> Environment() const;
  bool WriteFiles(std::string* why);

  Options options_;
  std::string folder_;  // ends with '/'
  std::string node_;
  std::string user_;
  std::string password_;
  int port_ = 0;
  int tls_port_ = 0;
  int dist_port_ = 0;
  int epmd_port_ = 0;
  pid_t epmd_pid_ = -1;
  pid_t broker_pid_ = -1;
  bool owned_ = true;  // false: attached to another process's broker
};

// The broker of this test run: the fixture's, when CORVANE_TEST_AMQP_BROKER names its
// file; otherwise (a test program run by hand) one started with TLS for this process on
// first use and stopped at its exit. Null, with the reason in *why, when neither works.
RabbitBroker* shared_rabbit_broker(std::string* why);

}  // namespace corvane::test
