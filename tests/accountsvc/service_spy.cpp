/*
 * Connects to the test broker, binds a private queue to one routing key and collects the
 * deciphered text of what arrives there. The constructor does the whole set-up and sets ready_
 * only after both the bind and the consume succeeded; an early return leaves the object not ready.
 * Messages are read from the connection only inside wait_for, so texts_ grows, and count changes,
 * only during that call.
 */
#include "tests/accountsvc/service_spy.h"

#include <amqp_tcp_socket.h>
#include <sys/time.h>

#include "gateway/account_service/service_cipher.h"

namespace corvane::test {

ServiceSpy::ServiceSpy(const RabbitBroker& broker) {
  connection_ = amqp_new_connection();
  amqp_socket_t* socket = amqp_tcp_socket_new(connection_);
  timeval limit{10, 0};
  if (socket == nullptr ||
      amqp_socket_open_noblock(socket, "127.0.0.1", broker.port(), &limit) != AMQP_STATUS_OK)
    return;
  amqp_set_rpc_timeout(connection_, &limit);
  if (amqp_login(connection_, "/", 0, 131072, 0, AMQP_SASL_METHOD_PLAIN, broker.user().c_str(),
                 broker.password().c_str())
          .reply_type != AMQP_RESPONSE_NORMAL)
    return;
  amqp_channel_open(connection_, 1);
  if (amqp_get_rpc_reply(connection_).reply_type != AMQP_RESPONSE_NORMAL) return;
  amqp_queue_declare_ok_t* declared =
      amqp_queue_declare(connection_, 1, amqp_empty_bytes, 0, 0, /*exclusive=*/1,
                         /*auto_delete=*/1, amqp_empty_table);
  if (declared == nullptr) return;
  // The declared name lies in memory the connection owns, so a copy is used for the bind and the
  // consume and freed after both.
  const amqp_bytes_t queue = amqp_bytes_malloc_dup(declared->queue);
  amqp_queue_bind(connection_, 1, queue, amqp_cstring_bytes("amq.direct"), amqp_cstring_bytes("gd"),
                  amqp_empty_table);
  bool ok = amqp_get_rpc_reply(connection_).reply_type == AMQP_RESPONSE_NORMAL;
  amqp_basic_consume(connection_, 1, queue, amqp_empty_bytes, 0, /*no_ack=*/1, 0, amqp_empty_table);
  ok = ok && amqp_get_rpc_reply(connection_).reply_type == AMQP_RESPONSE_NORMAL;
  amqp_bytes_free(queue);
  ready_ = ok;
}

ServiceSpy::~ServiceSpy() {
  if (connection_ == nullptr) return;
  // The close handshake is for a connection that got through set-up; the connection state is freed
  // in either case.
  if (ready_) amqp_connection_close(connection_, AMQP_REPLY_SUCCESS);
  amqp_destroy_connection(connection_);
}

bool ServiceSpy::wait_for(const std::string& prefix, size_t n, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (count(prefix) < n) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (!ready_ || left.count() <= 0) return false;
    amqp_maybe_release_buffers(connection_);
    amqp_envelope_t envelope;
    // Splits the time left into seconds and microseconds: 2500 ms gives 2 and 500000.
    timeval wait{static_cast<time_t>(left.count() / 1000),
                 static_cast<suseconds_t>(left.count() % 1000 * 1000)};
    const amqp_rpc_reply_t reply = amqp_consume_message(connection_, &envelope, &wait, 0);
    if (reply.reply_type == AMQP_RESPONSE_NORMAL) {
      std::string text;
      decipher_message(static_cast<const uint8_t*>(envelope.message.body.bytes),
                       envelope.message.body.len, &text);
      texts_.push_back(text);
      amqp_destroy_envelope(&envelope);
    } else if (reply.reply_type != AMQP_RESPONSE_LIBRARY_EXCEPTION ||
               reply.library_error != AMQP_STATUS_TIMEOUT) {
      // An error other than a timeout ends the wait early; a timeout goes back to the loop head,
      // where the deadline decides.
      return count(prefix) >= n;
    }
  }
  return true;
}

size_t ServiceSpy::count(const std::string& prefix) const {
  size_t n = 0;
  // rfind from position 0 can match only at the very start, so this is a starts-with test.
  for (const std::string& text : texts_) n += text.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

}  // namespace corvane::test
