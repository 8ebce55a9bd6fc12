// accountsvcd's AMQP connection: its own durable queue bound to "amq.direct" with the
// routing key "gd", consumed with acknowledgements, and replies published to each
// request's reply-to queue through the default exchange.
#pragma once

#include <amqp.h>

#include <cstdint>
#include <string>

#include "sim/accountsvc/daemon_config.h"

namespace accountsvc {

struct IncomingRequest {
  std::string body;
  std::string reply_to;  // empty when the request named none
  bool has_correlation_id = false;
  std::string correlation_id;
  uint64_t delivery_tag = 0;
};

class ServiceConnection {
 public:
  enum class Next { kRequest, kNothing, kLost };

  ServiceConnection() = default;
  ~ServiceConnection() { Close(); }
  ServiceConnection(const ServiceConnection&) = delete;
  ServiceConnection& operator=(const ServiceConnection&) = delete;

  // Connects, logs in, declares and binds the queue and starts consuming. The queue is
  // durable and not auto-deleted, so requests wait in it while the service reconnects.
  bool Open(const DaemonConfig& config, std::string* error);
  void Close();
  bool IsOpen() const { return connection_ != nullptr; }

  // Waits at most timeout_ms for the next request.
  Next Receive(int timeout_ms, IncomingRequest* request, std::string* error);
  bool Ack(uint64_t delivery_tag);
  // Publishes body to queue (through the default exchange), content type "byte".
  bool Publish(const std::string& queue, const std::string* correlation_id,
               const std::string& body);

 private:
  bool Fail(std::string* error, const std::string& why);

  amqp_connection_state_t connection_ = nullptr;
};

}  // namespace accountsvc
