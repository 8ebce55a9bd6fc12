// A listener on the service's routing key: its own exclusive queue bound to amq.direct
// with key "gd" receives a copy of every request any client publishes, deciphered. Tests
// count what the account-service thread sent without standing in for the service.
#pragma once

#include <amqp.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/rabbitmq_broker.h"

namespace corvane::test {

class ServiceSpy {
 public:
  explicit ServiceSpy(const RabbitBroker& broker);
  ~ServiceSpy();
  ServiceSpy(const ServiceSpy&) = delete;
  ServiceSpy& operator=(const ServiceSpy&) = delete;

  // Connected, its queue bound.
  bool ready() const { return ready_; }
  // Reads what arrives until n request texts starting with prefix are among the texts
  // read so far, or until limit passes. true when they were.
  bool wait_for(const std::string& prefix, size_t n, std::chrono::milliseconds limit);
  // Every request text read so far, in order.
  const std::vector<std::string>& texts() const { return texts_; }
  // How many texts read so far start with prefix.
  size_t count(const std::string& prefix) const;

 private:
  amqp_connection_state_t connection_ = nullptr;
  bool ready_ = false;
  std::vector<std::string> texts_;
};

}  // namespace corvane::test
