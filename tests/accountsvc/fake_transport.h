// A scripted stand-in for the AMQP connection of the account-service thread.
//
// The test owns a FakeBroker; the thread owns a FakeTransport that reports to it. Every
// member is guarded by the broker's mutex, so a test may read it while a real service
// thread runs.
#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gateway/account_service/service_cipher.h"
#include "gateway/account_service/service_transport.h"

namespace corvane::test {

struct PublishedMessage {
  std::string text;  // deciphered
  std::string correlation_id;
  size_t body_size = 0;
};

struct FakeBroker {
  std::mutex mutex;
  bool open_succeeds = true;
  OpenResult open_failure = OpenResult::kCannotConnect;  // how a failing open fails
  // true: a receive with an empty script really waits, as a quiet connection does, until
  // a message is added or the wake descriptor turns readable; false: it times out at once
  // (a test stepping the thread).
  bool real_waits = false;
  // Readable while the script holds something: the fake's socket.
  const int socket_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  ~FakeBroker() { close(socket_fd); }
  std::vector<int> receive_waits;  // the wait of every receive (ms)
  int opens = 0;                   // attempts
  int closes = 0;
  int failing_publishes = 0;                // the next n publishes fail
  ServiceSettings settings;                 // of the last attempt
  std::vector<PublishedMessage> published;  // successful publishes, in order
  // What the next receives return; an empty script times out.
  std::deque<std::pair<ReceiveResult, ServiceMessage>> script;

  void add_reply(const std::string& text, const char* correlation_id = "0") {
    static const uint8_t key[kMessageKeySize] = {3, 1, 4, 1, 5, 9, 2, 6};
    ServiceMessage message;
    message.body = encipher_message(text, key);
    message.has_correlation_id = correlation_id != nullptr;
    if (correlation_id) message.correlation_id = std::string(correlation_id);
    add_message(std::move(message));
  }
  void add_message(ServiceMessage message) {
    std::lock_guard<std::mutex> lock(mutex);
    script.emplace_back(ReceiveResult{ReceiveKind::kMessage, 0, ""}, std::move(message));
    signal();
  }
  void add_result(ReceiveKind kind, int code, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    script.emplace_back(ReceiveResult{kind, code, text}, ServiceMessage{});
    signal();
  }
  void signal() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t r = write(socket_fd, &one, sizeof one);
  }
  std::vector<PublishedMessage> sent() {
    std::lock_guard<std::mutex> lock(mutex);
    return published;
  }
};

class FakeTransport : public ServiceTransport {
 public:
  explicit FakeTransport(FakeBroker* broker) : broker_(broker) {}

  OpenResult Open(const ServiceSettings& settings, std::string* error) override {
    std::lock_guard<std::mutex> lock(broker_->mutex);
    ++broker_->opens;
    broker_->settings = settings;
    if (broker_->open_succeeds) return OpenResult::kOpen;
    *error = broker_->open_failure == OpenResult::kLoginRefused ? "login: ACCESS_REFUSED"
                                                                : "connection refused";
    return broker_->open_failure;
  }
  void Close() override {
    std::lock_guard<std::mutex> lock(broker_->mutex);
    ++broker_->closes;
  }
  bool Publish(const uint8_t* body, size_t length, const std::string& correlation_id) override {
    std::lock_guard<std::mutex> lock(broker_->mutex);
    if (broker_->failing_publishes > 0) {
      --broker_->failing_publishes;
      return false;
    }
    PublishedMessage message;
    decipher_message(body, length, &message.text);
    message.correlation_id = correlation_id;
    message.body_size = length;
    broker_->published.push_back(message);
    return true;
  }
  // An empty script times out (after a real wait when the broker asks for one).
  ReceiveResult Receive(int timeout_ms, int wake_fd, ServiceMessage* message) override {
    std::unique_lock<std::mutex> lock(broker_->mutex);
    broker_->receive_waits.push_back(timeout_ms);
    if (broker_->script.empty()) {
      const bool wait = broker_->real_waits;
      lock.unlock();
      if (wait) {
        pollfd fds[2] = {{broker_->socket_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        poll(fds, wake_fd >= 0 ? 2 : 1, timeout_ms);
      }
      return ReceiveResult{ReceiveKind::kTimeout, -13, "timeout"};
    }
    if (broker_->script.size() == 1) {
      uint64_t count = 0;
      [[maybe_unused]] ssize_t r = read(broker_->socket_fd, &count, sizeof count);
    }
    auto next = std::move(broker_->script.front());
    broker_->script.pop_front();
    *message = std::move(next.second);
    return next.first;
  }

 private:
  FakeBroker* broker_;
};

}  // namespace corvane::test
