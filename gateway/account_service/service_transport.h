// The account-service thread's view of the AMQP broker: one connection with a reply queue
// of its own. The production transport is RabbitmqTransport; unit tests put a scripted
// fake in its place.
//
// A transport object is used by one thread at a time (the service thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gateway/account_service/service_settings.h"

// Where every request goes: the service binds its queue to this exchange and key.
constexpr const char* kServiceExchange = "amq.direct";
constexpr const char* kServiceRoutingKey = "gd";
// Content type of every request message.
constexpr const char* kServiceContentType = "byte";

// One message taken from the reply queue.
struct ServiceMessage {
  std::vector<uint8_t> body;
  bool has_correlation_id = false;
  std::string correlation_id;
};

enum class ReceiveKind {
  kMessage,  // *message holds a reply
  kIdle,     // a frame other than a message was handled (an ack, a returned message)
  kTimeout,  // nothing arrived within the wait
  kError,    // the connection is no longer usable: code and text say why
};

struct ReceiveResult {
  ReceiveKind kind = ReceiveKind::kIdle;
  int code = 0;      // kError: the library's status, 3 for a server exception, or the
                     // AMQP method id of a close sent by the broker
  std::string text;  // kError: a description for the log (never a secret)
};

enum class OpenResult {
  kOpen,
  kCannotConnect,  // no connection, TLS or handshake failure, or a step after the login
  kLoginRefused,   // the broker refused the AMQP login (user, password or virtual host)
};

class ServiceTransport {
 public:
  virtual ~ServiceTransport() = default;

  // Closes any earlier connection, then connects to the broker of settings, logs in
  // (virtual host "/"), opens channel 1 with prefetch 1, declares a server-named,
  // auto-deleted reply queue and consumes it without acknowledgements. When any step
  // fails, says how, and *error says which step (without secrets).
  virtual OpenResult Open(const ServiceSettings& settings, std::string* error) = 0;
  // Closes channel 1 and the connection (reply code 200) when one exists.
  virtual void Close() = 0;
  // Publishes body to kServiceExchange with kServiceRoutingKey, content type
  // kServiceContentType, reply-to the reply queue and the given correlation id. false
  // when the library reports a failure (the connection is then treated as lost).
  virtual bool Publish(const uint8_t* body, size_t length, const std::string& correlation_id) = 0;
  // Waits at most timeout_ms for the next frame and handles it. Returns kTimeout early
  // when wake_fd (unless -1) turns readable first: a request waits to be sent.
  virtual ReceiveResult Receive(int timeout_ms, int wake_fd, ServiceMessage* message) = 0;
};
