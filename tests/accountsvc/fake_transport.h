// A scripted stand-in for the AMQP connection of the account-service thread.
//
// The test owns a FakeBroker; the thread owns a FakeTransport that reports to it. Every
// member is guarded by the broker's mutex, so a test may read it while a real service
// thread runs.
#pragma once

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
  int opens = 0;  // attempts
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
    if (correlation_id) message.correlation_id = correlation_id;
    add_message(std::move(message));
  }
  void add_message(ServiceMessage message) {
    std::lock_guard<std::mutex> lock(mutex);
    script.emplace_back(ReceiveResult{ReceiveKind::kMessage, 0, ""}, std::move(message));
  }
  void add_result(ReceiveKind kind, int code, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    script.emplace_back(ReceiveResult{kind, code, text}, ServiceMessage{});
  }
  std::vector<PublishedMessage> sent() {
    std::lock_guard<std::mutex> lock(mutex);
    return published;
  }
};

class FakeTransport : public ServiceTransport {
 public:
  explicit FakeTransport(FakeBroker* broker) : broker_(broker) {}

  bool Open(const ServiceSettings& settings, std::string* error) override {
    std::lock_guard<std::mutex> lock(broker_->mutex);
    ++broker_->opens;
    broker_->settings = settings;
    if (!broker_->open_succeeds) *error = "connection refused";
    return broker_->open_succeeds;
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
  // An empty script waits timeout_us, as a quiet connection does, then times out.
  ReceiveResult Receive(int timeout_us, ServiceMessage* message) override {
    std::unique_lock<std::mutex> lock(broker_->mutex);
    if (broker_->script.empty()) {
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::microseconds(timeout_us));
      return ReceiveResult{ReceiveKind::kTimeout, -13, "timeout"};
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
