// accountsvcd run by a test against a RabbitBroker: its own folder, configuration (users
// given by the test), state file and service queue; ready once its queue is bound. Stop
// ends it and deletes its queue, so the next test on a shared broker starts clean.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/rabbitmq_broker.h"

namespace corvane::test {

class AccountServiceProcess {
 public:
  // users: name and password pairs (UTF-8).
  AccountServiceProcess(const RabbitBroker& broker,
                        std::vector<std::pair<std::string, std::string>> users);
  ~AccountServiceProcess();

  // Starts accountsvcd and waits until it has bound its queue. false, with its output in
  // *why, when it does not.
  bool Start(std::string* why);
  void Stop();
  // accountsvcd --push key value: every client the service knows gets a 2003 setting.
  bool Push(const std::string& key, const std::string& value);

  std::string state_file() const { return folder_ + "accountsvc.dat"; }
  std::string output() const;

 private:
  const RabbitBroker& broker_;
  std::vector<std::pair<std::string, std::string>> users_;
  std::string folder_;  // removed by the destructor
  std::string queue_;
  pid_t pid_ = -1;
};

}  // namespace corvane::test
