/*
 * Keeps one RabbitMQ connection with one channel and one consumer. Open builds it step by step,
 * and a failed step goes through Fail, which leaves connection_ null; Receive, Ack and Publish do
 * nothing without it. Receive copies a delivery into an IncomingRequest, whose delivery_tag the
 * caller hands to Ack on the same connection and whose reply_to and correlation_id serve Publish.
 * A kLost does not clear connection_; calling Open again does, since it starts with Close.
 */
#include "sim/accountsvc/service_connection.h"

#include <amqp_framing.h>
#include <amqp_tcp_socket.h>
#include <sys/time.h>

#include <cstring>

namespace accountsvc {

namespace {

constexpr int kChannel = 1;

std::string text_of(amqp_bytes_t bytes) {
  return std::string(static_cast<const char*>(bytes.bytes), bytes.len);
}

// The decoded close method lives in the connection's memory, so this text must be built before the
// connection is destroyed. Open does so by passing the finished string to Fail.
std::string describe(const amqp_rpc_reply_t& reply) {
  switch (reply.reply_type) {
    case AMQP_RESPONSE_NORMAL:
      return "ok";
    case AMQP_RESPONSE_NONE:
      return "no reply";
    case AMQP_RESPONSE_LIBRARY_EXCEPTION:
      return amqp_error_string2(reply.library_error);
    case AMQP_RESPONSE_SERVER_EXCEPTION:
      if (reply.reply.id == AMQP_CONNECTION_CLOSE_METHOD && reply.reply.decoded) {
        auto* close = static_cast<amqp_connection_close_t*>(reply.reply.decoded);
        return "connection closed: " + text_of(close->reply_text);
      }
      if (reply.reply.id == AMQP_CHANNEL_CLOSE_METHOD && reply.reply.decoded) {
        auto* close = static_cast<amqp_channel_close_t*>(reply.reply.decoded);
        return "channel closed: " + text_of(close->reply_text);
      }
      return "server exception";
  }
  return "unknown";
}

}  // namespace

bool ServiceConnection::Fail(std::string* error, const std::string& why) {
  *error = why;
  if (connection_ != nullptr) amqp_destroy_connection(connection_);
  connection_ = nullptr;
  return false;
}

bool ServiceConnection::Open(const DaemonConfig& config, std::string* error) {
  Close();
  connection_ = amqp_new_connection();
  amqp_socket_t* socket = connection_ ? amqp_tcp_socket_new(connection_) : nullptr;
  if (socket == nullptr) return Fail(error, "cannot create a socket");
  // Applies to the connect, the login and each later RPC separately, so Open as a whole can take
  // longer than five seconds.
  timeval limit{5, 0};
  amqp_set_handshake_timeout(connection_, &limit);
  amqp_set_rpc_timeout(connection_, &limit);
  const int status = amqp_socket_open_noblock(socket, config.host.c_str(), config.port, &limit);
  if (status != AMQP_STATUS_OK) return Fail(error, amqp_error_string2(status));
  // The library handles the 60 second heartbeat only inside its own calls, so the owner has to
  // keep calling Receive even when idle.
  amqp_rpc_reply_t reply = amqp_login(connection_, "/", 0, 131072, 60, AMQP_SASL_METHOD_PLAIN,
                                      config.user.c_str(), config.password.c_str());
  if (reply.reply_type != AMQP_RESPONSE_NORMAL) return Fail(error, "login: " + describe(reply));
  amqp_channel_open(connection_, kChannel);
  reply = amqp_get_rpc_reply(connection_);
  if (reply.reply_type != AMQP_RESPONSE_NORMAL) return Fail(error, "channel: " + describe(reply));
  const amqp_bytes_t queue = amqp_cstring_bytes(config.queue.c_str());
  // Declaring an existing queue again succeeds when the attributes match; otherwise the broker
  // closes the channel and Open fails with "declare: channel closed: ...".
  amqp_queue_declare(connection_, kChannel, queue, /*passive=*/0, /*durable=*/1,
                     /*exclusive=*/0, /*auto_delete=*/0, amqp_empty_table);
  reply = amqp_get_rpc_reply(connection_);
  if (reply.reply_type != AMQP_RESPONSE_NORMAL) return Fail(error, "declare: " + describe(reply));
  amqp_queue_bind(connection_, kChannel, queue, amqp_cstring_bytes("amq.direct"),
                  amqp_cstring_bytes("gd"), amqp_empty_table);
  reply = amqp_get_rpc_reply(connection_);
  if (reply.reply_type != AMQP_RESPONSE_NORMAL) return Fail(error, "bind: " + describe(reply));
  // Comes before the consume because the limit applies to consumers started after it: at most 16
  // unacknowledged requests are outstanding, and the broker sends more only as Ack is called.
  amqp_basic_qos(connection_, kChannel, 0, 16, 0);
  reply = amqp_get_rpc_reply(connection_);
  if (reply.reply_type != AMQP_RESPONSE_NORMAL) return Fail(error, "qos: " + describe(reply));
  amqp_basic_consume(connection_, kChannel, queue, amqp_empty_bytes, 0, /*no_ack=*/0, 0,
                     amqp_empty_table);
  reply = amqp_get_rpc_reply(connection_);
  if (reply.reply_type != AMQP_RESPONSE_NORMAL) return Fail(error, "consume: " + describe(reply));
  return true;
}

void ServiceConnection::Close() {
  if (connection_ == nullptr) return;
  amqp_channel_close(connection_, kChannel, AMQP_REPLY_SUCCESS);
  amqp_connection_close(connection_, AMQP_REPLY_SUCCESS);
  amqp_destroy_connection(connection_);
  connection_ = nullptr;
}

ServiceConnection::Next ServiceConnection::Receive(int timeout_ms, IncomingRequest* request,
                                                   std::string* error) {
  if (connection_ == nullptr) return Next::kLost;
  // Without this the library's frame memory keeps growing; earlier requests hold their own copies.
  amqp_maybe_release_buffers(connection_);
  amqp_envelope_t envelope;
  // 1500 ms becomes 1 s and 500000 us.
  timeval wait{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  const amqp_rpc_reply_t reply = amqp_consume_message(connection_, &envelope, &wait, 0);
  if (reply.reply_type == AMQP_RESPONSE_NORMAL) {
    const amqp_basic_properties_t& p = envelope.message.properties;
    request->body = text_of(envelope.message.body);
    // A property's field means something only when its flag is set. The separate bool keeps an
    // empty correlation id apart from a missing one.
    request->reply_to = (p._flags & AMQP_BASIC_REPLY_TO_FLAG) ? text_of(p.reply_to) : "";
    request->has_correlation_id = (p._flags & AMQP_BASIC_CORRELATION_ID_FLAG) != 0;
    request->correlation_id = request->has_correlation_id ? text_of(p.correlation_id) : "";
    request->delivery_tag = envelope.delivery_tag;
    amqp_destroy_envelope(&envelope);
    return Next::kRequest;
  }
  if (reply.reply_type == AMQP_RESPONSE_LIBRARY_EXCEPTION) {
    if (reply.library_error == AMQP_STATUS_TIMEOUT) return Next::kNothing;
    // A frame that is no delivery was put back and must be read here, or the next Receive would
    // stop at it again. Only a connection or channel close counts as lost.
    if (reply.library_error == AMQP_STATUS_UNEXPECTED_STATE) {
      amqp_frame_t frame;
      if (amqp_simple_wait_frame(connection_, &frame) != AMQP_STATUS_OK) {
        *error = "connection lost";
        return Next::kLost;
      }
      if (frame.frame_type == AMQP_FRAME_METHOD &&
          (frame.payload.method.id == AMQP_CONNECTION_CLOSE_METHOD ||
           frame.payload.method.id == AMQP_CHANNEL_CLOSE_METHOD)) {
        *error = "closed by the broker";
        return Next::kLost;
      }
      return Next::kNothing;
    }
  }
  *error = describe(reply);
  return Next::kLost;
}

// Confirms this one delivery, not the earlier ones. Tags belong to the channel that delivered
// them, so one from before a reopen must not be used.
bool ServiceConnection::Ack(uint64_t delivery_tag) {
  return connection_ != nullptr &&
         amqp_basic_ack(connection_, kChannel, delivery_tag, 0) == AMQP_STATUS_OK;
}

bool ServiceConnection::Publish(const std::string& queue, const std::string* correlation_id,
                                const std::string& body) {
  if (connection_ == nullptr) return false;
  amqp_basic_properties_t properties;
  std::memset(&properties, 0, sizeof properties);
  properties._flags = AMQP_BASIC_CONTENT_TYPE_FLAG;
  properties.content_type = amqp_cstring_bytes("byte");
  if (correlation_id != nullptr) {
    properties._flags |= AMQP_BASIC_CORRELATION_ID_FLAG;
    properties.correlation_id = amqp_cstring_bytes(correlation_id->c_str());
  }
  amqp_bytes_t message{body.size(), const_cast<char*>(body.data())};
  // With the mandatory flag at 0 the broker drops a message for a queue that does not exist, so
  // true means sent, not delivered.
  return amqp_basic_publish(connection_, kChannel, amqp_empty_bytes,
                            amqp_cstring_bytes(queue.c_str()), 0, 0, &properties,
                            message) == AMQP_STATUS_OK;
}

}  // namespace accountsvc
