// A small blocking client of the simulated broker's wire protocol for the broker's own
// tests: it connects over loopback, sends frames and collects every frame it receives.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/ctp/ctp_fields.h"
#include "sim/broker/protocol.h"

namespace simbroker::test {

struct Frame {
  FrameHeader header;
  std::string payload;

  uint32_t kind() const { return header.kind; }
  bool has_error() const { return header.has_error != 0; }
  size_t record_size() const { return payload.size() - (has_error() ? sizeof(ErrorInfo) : 0); }
  int32_t error_id() const {
    if (!has_error()) return 0;
    ErrorInfo e;
    std::memcpy(&e, payload.data() + record_size(), sizeof(e));
    return e.error_id;
  }
  std::string error_msg() const;  // UTF-8
  template <class T>
  T As() const {
    T record;
    std::memset(static_cast<void*>(&record), 0, sizeof(T));
    std::memcpy(static_cast<void*>(&record), payload.data(), std::min(sizeof(T), record_size()));
    return record;
  }
};

class BrokerClient {
 public:
  BrokerClient() = default;
  ~BrokerClient();
  BrokerClient(const BrokerClient&) = delete;
  BrokerClient& operator=(const BrokerClient&) = delete;

  // Connects to 127.0.0.1:port. True once the connection stands (the readiness test).
  bool Connect(uint16_t port);
  void SendRaw(const void* data, size_t size);
  void Send(uint32_t kind, int32_t request_id, const void* record, size_t size);
  template <class T>
  void Send(uint32_t kind, int32_t request_id, const T& record) {
    Send(kind, request_id, &record, sizeof(T));
  }

  // The first frame not yet taken that matches, reading until it arrives. nullopt after
  // timeout_ms or when the connection closes first.
  std::optional<Frame> Take(const std::function<bool(const Frame&)>& match, int timeout_ms = 5000);
  std::optional<Frame> TakeKind(uint32_t kind, int timeout_ms = 5000);
  // Every answer of a request up to the one flagged last (empty on a timeout).
  std::vector<Frame> TakeAnswers(uint32_t kind, int32_t request_id, int timeout_ms = 5000);
  // Frames received so far (taken or not), in arrival order.
  const std::vector<Frame>& received() const { return frames_; }
  std::vector<Frame> ReceivedOfKind(uint32_t kind) const;
  // True when the broker closes the connection within timeout_ms.
  bool WaitClosed(int timeout_ms = 5000);
  bool closed() const { return closed_; }

  // Protocol steps.
  Welcome Hello(uint8_t client_kind, const std::string& library = "test-client",
                uint8_t private_resume = kResumeQuick, uint32_t last_seq = 0,
                bool reconnect = false, const std::string& flow_day = "");
  // Authenticate (when app_id is given) and log in; returns the login answer.
  Frame Login(const std::string& broker, const std::string& user, const std::string& password,
              const std::string& app_id = "", const std::string& auth_code = "");
  // A request whose answer proves that everything the broker sent before it has arrived.
  void Sync();

  int32_t next_request_id() { return ++request_id_; }

 private:
  bool ReadSome(int timeout_ms);

  int fd_ = -1;
  bool closed_ = false;
  FrameReader reader_;
  std::vector<Frame> frames_;
  std::vector<bool> taken_;
  int32_t request_id_ = 100;
  uint8_t client_kind_ = kClientTrader;
};

template <size_t N>
void Put(char (&field)[N], const std::string& text) {
  SetText(field, text);
}

// An order request with the usual fields of a speculative order.
CThostFtdcInputOrderField MakeOrder(const std::string& instrument, char direction, char offset,
                                    double price, int volume, const std::string& order_ref);
CThostFtdcInputOrderActionField CancelByRef(int front_id, int session_id,
                                            const std::string& order_ref);
CThostFtdcInputOrderActionField CancelBySysId(const std::string& exchange,
                                              const std::string& order_sys_id);

}  // namespace simbroker::test
