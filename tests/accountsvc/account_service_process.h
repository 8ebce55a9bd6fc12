// accountsvcd run by a test against its RabbitBroker: its own folder, configuration
// (users given by the test) and state file; ready once its queue is bound.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/accountsvc/rabbitmq_broker.h"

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
  std::string folder_;
  pid_t pid_ = -1;
};

}  // namespace corvane::test
