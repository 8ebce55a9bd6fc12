/*
 * Implements the service transport on librabbitmq with one connection, one channel and a reply
 * queue that the broker names. Open has to succeed before Publish or Receive can work; it goes
 * through socket, login, channel, queue and consumer in that order, and a failing step tears the
 * connection down through Fail. Publish sends the reply queue's name along with each message, and
 * Receive turns what the library reports into a ReceiveResult. They share healthy_, which Open
 * sets at its very end, errors clear, and Close reads to choose between an orderly close and a
 * plain teardown. There is no locking, so one thread at a time may use an object.
 */
#include "gateway/account_service/rabbitmq_transport.h"

#include <amqp.h>
#include <amqp_framing.h>
#include <amqp_ssl_socket.h>
#include <amqp_tcp_socket.h>
#include <poll.h>
#include <sys/time.h>

#include <cstring>
#include <string>

namespace {

constexpr int kChannel = 1;
constexpr int kFrameMax = 131072;
// librabbitmq sends and checks heartbeats only inside its own calls, so Receive must be called
// well within this interval even when nothing is expected.
constexpr int kHeartbeatSeconds = 120;
// Bounds on a connection attempt and on each broker round trip, so that a broker that
// accepts the socket but never answers cannot hold the service thread (and a stop).
constexpr int kHandshakeSeconds = 10;

// AMQP method ids (class << 16 | method) the receive reports for a close by the broker.
constexpr int kChannelCloseCode = (20 << 16) | 40;
// Works out to 10 * 65536 + 50 = 655410. Both close codes are positive and so cannot be mistaken
// for the library's negative status codes.
constexpr int kConnectionCloseCode = (10 << 16) | 50;
// Result for any other unexpected method.
constexpr int kUnexpectedMethodCode = -12;
// Result for a server exception during a receive.
constexpr int kServerExceptionCode = 3;

// AMQP byte strings carry a length and no terminator, so the length has to be passed on.
std::string text_of(amqp_bytes_t bytes) {
  return std::string(static_cast<const char*>(bytes.bytes), bytes.len);
}

// A reply of the library as text for the log.
std::string describe(const amqp_rpc_reply_t& reply) {
  switch (reply.reply_type) {
    case AMQP_RESPONSE_NORMAL:
      return "ok";
    case AMQP_RESPONSE_NONE:
      return "no reply";
    case AMQP_RESPONSE_LIBRARY_EXCEPTION:
      return amqp_error_string2(reply.library_error);
    case AMQP_RESPONSE_SERVER_EXCEPTION:
      // The method id tells which struct decoded points to, so it is checked before the cast. The
      // struct belongs to the connection, so this text must be built before the connection is
      // destroyed.
      if (reply.reply.id == AMQP_CONNECTION_CLOSE_METHOD && reply.reply.decoded) {
        auto* close = static_cast<amqp_connection_close_t*>(reply.reply.decoded);
        return "connection closed by the broker: " + std::to_string(close->reply_code) + " " +
               text_of(close->reply_text);
      }
      if (reply.reply.id == AMQP_CHANNEL_CLOSE_METHOD && reply.reply.decoded) {
        auto* close = static_cast<amqp_channel_close_t*>(reply.reply.decoded);
        return "channel closed by the broker: " + std::to_string(close->reply_code) + " " +
               text_of(close->reply_text);
      }
      return "server exception, method " + std::to_string(reply.reply.id);
  }
  return "unknown reply";
}

class RabbitmqTransport : public ServiceTransport {
 public:
  ~RabbitmqTransport() override { Close(); }

  OpenResult Open(const ServiceSettings& settings, std::string* error) override {
    // Makes Open usable for a reconnect: what is left of the previous connection and its reply
    // queue goes first.
    Close();
    connection_ = amqp_new_connection();
    if (connection_ == nullptr) return Fail(error, "cannot create a connection");
    amqp_socket_t* socket = nullptr;
    if (settings.tls) {
      // The connection owns the socket object, so the failure paths free it by destroying the
      // connection and never separately.
      socket = amqp_ssl_socket_new(connection_);
      if (socket == nullptr) return Fail(error, "cannot create a TLS socket");
      if (!settings.ca_file.empty()) {
        const int status = amqp_ssl_socket_set_cacert(socket, settings.ca_file.c_str());
        if (status != AMQP_STATUS_OK)
          return Fail(error, "CA file " + settings.ca_file + ": " + amqp_error_string2(status));
      }
      // Both options must be set before the socket is opened, because the TLS handshake takes
      // place during the open.
      amqp_ssl_socket_set_verify_peer(socket, settings.verify_peer ? 1 : 0);
      amqp_ssl_socket_set_verify_hostname(socket, settings.verify_host ? 1 : 0);
    } else {
      socket = amqp_tcp_socket_new(connection_);
      if (socket == nullptr) return Fail(error, "cannot create a socket");
    }
    // The limits are in place before the first network step. They apply to each step on its own,
    // so a slow broker can hold Open for several times 10 s.
    timeval limit{kHandshakeSeconds, 0};
    amqp_set_handshake_timeout(connection_, &limit);
    amqp_set_rpc_timeout(connection_, &limit);

    int status = amqp_socket_open_noblock(socket, settings.host.c_str(), settings.port, &limit);
    if (status != AMQP_STATUS_OK)
      return Fail(error, std::string("open: ") + amqp_error_string2(status));

    // The 0 is the channel limit and means none is asked for; the frame size and heartbeat are
    // proposals that the broker may lower.
    amqp_rpc_reply_t reply =
        amqp_login(connection_, "/", 0, kFrameMax, kHeartbeatSeconds, AMQP_SASL_METHOD_PLAIN,
                   settings.user.c_str(), settings.password.c_str());
    if (reply.reply_type != AMQP_RESPONSE_NORMAL) {
      // Has to be read before Fail, which destroys the connection that owns the decoded close
      // method. Fail always returns kCannotConnect, so the refusal is returned separately.
      const bool refused = is_login_refusal(reply);
      Fail(error, "login: " + describe(reply));
      return refused ? OpenResult::kLoginRefused : OpenResult::kCannotConnect;
    }

    amqp_channel_open(connection_, kChannel);
    reply = amqp_get_rpc_reply(connection_);
    if (reply.reply_type != AMQP_RESPONSE_NORMAL)
      return Fail(error, "channel open: " + describe(reply));

    if (amqp_basic_qos(connection_, kChannel, 0, 1, 0) == nullptr)
      return Fail(error, "qos: " + describe(amqp_get_rpc_reply(connection_)));

    // The empty name makes the broker choose one. With auto_delete the queue disappears once its
    // consumer is gone, so each connection gets a new queue and replies addressed to an earlier
    // one do not turn up here.
    amqp_queue_declare_ok_t* declared = amqp_queue_declare(
        connection_, kChannel, amqp_empty_bytes, /*passive=*/0, /*durable=*/0, /*exclusive=*/0,
        /*auto_delete=*/1, amqp_empty_table);
    reply = amqp_get_rpc_reply(connection_);
    if (reply.reply_type != AMQP_RESPONSE_NORMAL || declared == nullptr)
      return Fail(error, "queue declare: " + describe(reply));
    if (declared->queue.len == 0) return Fail(error, "queue declare: the broker named no queue");
    // The declared name lies in library memory that later calls may reuse, while Publish needs it
    // as long as the connection lasts. The copy is freed in Close or Fail.
    reply_queue_ = amqp_bytes_malloc_dup(declared->queue);
    if (reply_queue_.bytes == nullptr) return Fail(error, "out of memory");

    // With no_ack the broker counts a message as delivered once it is sent, which is why Receive
    // never acknowledges one.
    amqp_basic_consume(connection_, kChannel, reply_queue_, amqp_empty_bytes, /*no_local=*/0,
                       /*no_ack=*/1, /*exclusive=*/0, amqp_empty_table);
    reply = amqp_get_rpc_reply(connection_);
    if (reply.reply_type != AMQP_RESPONSE_NORMAL) return Fail(error, "consume: " + describe(reply));
    healthy_ = true;
    return OpenResult::kOpen;
  }

  void Close() override {
    // Makes repeated calls harmless, such as OnStop's followed by the destructor's.
    if (connection_ == nullptr) return;
    // A connection known to be broken is only torn down: a polite close would wait for
    // answers that cannot come.
    if (healthy_) {
      amqp_channel_close(connection_, kChannel, AMQP_REPLY_SUCCESS);
      amqp_connection_close(connection_, AMQP_REPLY_SUCCESS);
    }
    amqp_destroy_connection(connection_);
    connection_ = nullptr;
    amqp_bytes_free(reply_queue_);
    // Back to the empty value, so that a later free in Fail or Close does not release the same
    // name twice.
    reply_queue_ = amqp_empty_bytes;
    healthy_ = false;
  }

  bool Publish(const uint8_t* body, size_t length, const std::string& correlation_id) override {
    if (connection_ == nullptr || !healthy_) return false;
    amqp_basic_properties_t properties;
    std::memset(&properties, 0, sizeof properties);
    // Only properties whose flag is set here are sent; a new field needs its flag as well.
    properties._flags =
        AMQP_BASIC_CONTENT_TYPE_FLAG | AMQP_BASIC_REPLY_TO_FLAG | AMQP_BASIC_CORRELATION_ID_FLAG;
    properties.content_type = amqp_cstring_bytes(kServiceContentType);
    properties.reply_to = reply_queue_;
    properties.correlation_id = amqp_cstring_bytes(correlation_id.c_str());
    // The library's struct wants a non-const pointer, but publishing only reads the body.
    amqp_bytes_t message{length, const_cast<uint8_t*>(body)};
    const int status =
        amqp_basic_publish(connection_, kChannel, amqp_cstring_bytes(kServiceExchange),
                           amqp_cstring_bytes(kServiceRoutingKey), /*mandatory=*/0,
                           /*immediate=*/0, &properties, message);
    // AMQP_STATUS_OK means the frames were written, not that a queue took the message: without the
    // mandatory flag the broker silently drops one it cannot route. After any other status later
    // publishes fail at once, until the next Open.
    if (status != AMQP_STATUS_OK) healthy_ = false;
    return status == AMQP_STATUS_OK;
  }

  ReceiveResult Receive(int timeout_ms, int wake_fd, ServiceMessage* message) override {
    if (connection_ == nullptr) return Error(AMQP_STATUS_CONNECTION_CLOSED, "not connected");
    // Lets the library reuse the memory of earlier frames, which is why Deliver copies everything
    // it passes on.
    amqp_maybe_release_buffers(connection_);
    // The library turns short waits into none, so the wait is ours: poll the socket and
    // the wake descriptor together unless a frame is already buffered. The library is
    // then called without a wait either way, so it also sends and checks heartbeats.
    if (amqp_frames_enqueued(connection_) == 0 && amqp_data_in_buffer(connection_) == 0) {
      // A negative wake_fd means there is none, and only the socket is polled.
      pollfd fds[2] = {{amqp_get_sockfd(connection_), POLLIN, 0}, {wake_fd, POLLIN, 0}};
      // Woken, interrupted or out of time: the library still gets its turn below.
      poll(fds, wake_fd >= 0 ? 2 : 1, timeout_ms < 0 ? 0 : timeout_ms);
    }
    amqp_envelope_t envelope;
    timeval no_wait{0, 0};
    // With a zero wait and nothing to read this reports a timeout, so the caller also sees
    // kTimeout when only the wake descriptor ended the poll.
    const amqp_rpc_reply_t reply = amqp_consume_message(connection_, &envelope, &no_wait, 0);
    return Handle(reply, message, &envelope);
  }

 private:
  static ReceiveResult Timeout() {
    return ReceiveResult{ReceiveKind::kTimeout, AMQP_STATUS_TIMEOUT,
                         amqp_error_string2(AMQP_STATUS_TIMEOUT)};
  }

  static ReceiveResult Deliver(amqp_envelope_t* envelope, ServiceMessage* message) {
    const amqp_bytes_t& body = envelope->message.body;
    const auto* bytes = static_cast<const uint8_t*>(body.bytes);
    message->body.assign(bytes, bytes + body.len);
    const amqp_basic_properties_t& properties = envelope->message.properties;
    // The library fills in a property only when its flag is set, so the flag decides whether the
    // id may be read.
    message->has_correlation_id = (properties._flags & AMQP_BASIC_CORRELATION_ID_FLAG) != 0;
    message->correlation_id =
        message->has_correlation_id ? text_of(properties.correlation_id) : std::string();
    // Frees the body and the properties, so it has to come after the copies.
    amqp_destroy_envelope(envelope);
    return ReceiveResult{ReceiveKind::kMessage, 0, ""};
  }

  // What a consume returned; a delivery is in *envelope.
  ReceiveResult Handle(const amqp_rpc_reply_t& reply, ServiceMessage* message,
                       amqp_envelope_t* envelope) {
    switch (reply.reply_type) {
      case AMQP_RESPONSE_NORMAL:
        return Deliver(envelope, message);
      case AMQP_RESPONSE_LIBRARY_EXCEPTION:
        // The library reports this state when the next frame is not a delivery and leaves the
        // frame queued. It has to be read out, or the next receive would meet it again.
        if (reply.library_error == AMQP_STATUS_UNEXPECTED_STATE) return ReceiveOtherFrame();
        // Running out of time is not a fault of the connection, so healthy_ stays set, unlike for
        // the other library errors.
        if (reply.library_error == AMQP_STATUS_TIMEOUT) return Timeout();
        return Error(reply.library_error, amqp_error_string2(reply.library_error));
      case AMQP_RESPONSE_SERVER_EXCEPTION:
        return Error(kServerExceptionCode, "AMQP_RESPONSE_SERVER_EXCEPTION");
      case AMQP_RESPONSE_NONE:
        break;
    }
    return ReceiveResult{ReceiveKind::kIdle, 0, ""};
  }

  // A login the broker refused: it closed the connection with 403 ACCESS_REFUSED (bad
  // user or password) or 530 NOT_ALLOWED (no access to the virtual host).
  static bool is_login_refusal(const amqp_rpc_reply_t& reply) {
    if (reply.reply_type != AMQP_RESPONSE_SERVER_EXCEPTION ||
        reply.reply.id != AMQP_CONNECTION_CLOSE_METHOD || reply.reply.decoded == nullptr)
      return false;
    const auto* close = static_cast<const amqp_connection_close_t*>(reply.reply.decoded);
    return close->reply_code == AMQP_ACCESS_REFUSED || close->reply_code == AMQP_NOT_ALLOWED;
  }

  // Common exit for the failing steps of Open. It leaves the object as if never opened, without
  // the closing handshake, so the next Open starts from nothing.
  OpenResult Fail(std::string* error, const std::string& why) {
    if (error != nullptr) *error = why;
    healthy_ = false;
    if (connection_ != nullptr) {
      amqp_destroy_connection(connection_);
      connection_ = nullptr;
    }
    amqp_bytes_free(reply_queue_);
    reply_queue_ = amqp_empty_bytes;
    return OpenResult::kCannotConnect;
  }

  // Marks the connection as broken but keeps it; the next Close destroys it without waiting for
  // the broker.
  ReceiveResult Error(int code, std::string text) {
    healthy_ = false;
    return ReceiveResult{ReceiveKind::kError, code, std::move(text)};
  }

  // A frame other than a delivery is waiting: read it and act on it.
  ReceiveResult ReceiveOtherFrame() {
    amqp_frame_t frame;
    const int status = amqp_simple_wait_frame(connection_, &frame);
    if (status != AMQP_STATUS_OK) return Error(status, amqp_error_string2(status));
    if (frame.frame_type != AMQP_FRAME_METHOD) return ReceiveResult{ReceiveKind::kIdle, 0, ""};
    switch (frame.payload.method.id) {
      case AMQP_BASIC_ACK_METHOD:
        return ReceiveResult{ReceiveKind::kIdle, 0, ""};
      // A returned message is followed by its own header and body frames. They are read and thrown
      // away here so that the next receive does not run into them.
      case AMQP_BASIC_RETURN_METHOD: {
        amqp_message_t returned;
        const amqp_rpc_reply_t reply = amqp_read_message(connection_, frame.channel, &returned, 0);
        if (reply.reply_type != AMQP_RESPONSE_NORMAL)
          return Error(reply.reply_type, "returned message: " + describe(reply));
        amqp_destroy_message(&returned);
        return ReceiveResult{ReceiveKind::kIdle, 0, ""};
      }
      case AMQP_CHANNEL_CLOSE_METHOD:
        return Error(kChannelCloseCode, "channel closed by the broker");
      case AMQP_CONNECTION_CLOSE_METHOD:
        return Error(kConnectionCloseCode, "connection closed by the broker");
      default:
        return Error(kUnexpectedMethodCode,
                     "unexpected method " + std::to_string(frame.payload.method.id));
    }
  }

  amqp_connection_state_t connection_ = nullptr;
  // Owned by this object: either the empty value or a copy that Close or Fail must free.
  amqp_bytes_t reply_queue_ = amqp_empty_bytes;
  bool healthy_ = false;
};

}  // namespace

std::unique_ptr<ServiceTransport> make_rabbitmq_transport() {
  return std::make_unique<RabbitmqTransport>();
}
