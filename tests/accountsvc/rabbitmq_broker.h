// A private rabbitmq-server for one test: Debian's broker run directly
// (/usr/lib/rabbitmq/bin/rabbitmq-server) with HOME, data, logs, configuration and the
// Erlang cookie in a temporary folder, on loopback ports picked at start, with its own
// epmd. Ready when an AMQP login succeeds; stopped by process id.
//
// It runs as whoever runs the test (root in CI): the wrapper in /usr/sbin, which switches
// to the rabbitmq user and the system folders, is not used.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace corvane::test {

class RabbitBroker {
 public:
  struct Options {
    bool tls = false;  // also listen with TLS, under a certificate for "localhost"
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
};

}  // namespace corvane::test
