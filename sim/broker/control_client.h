// A control connection to a running simulated broker (what simctl uses): connect over
// loopback, say hello as a control client, present the control secret, run commands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/broker/protocol.h"

namespace simbroker {

class ControlClient {
 public:
  ControlClient() = default;
  ~ControlClient();
  ControlClient(const ControlClient&) = delete;
  ControlClient& operator=(const ControlClient&) = delete;

  // Connects to host:port (IPv4), says hello and, when `secret` is not empty, presents
  // it. Every wait is bounded by timeout_ms. False with a reason in *error; a refused
  // secret is reported as such (the secret itself never appears in the reason).
  bool Connect(const std::string& host, uint16_t port, const std::string& secret, int timeout_ms,
               std::string* error);
  // Runs one command and collects its whole output. False with a reason when the
  // connection fails or the answer does not come in time.
  bool Run(const std::vector<std::string>& words, ControlStatus* status, std::string* output,
           std::string* error);

 private:
  bool Send(uint32_t kind, int32_t request_id, const std::string& payload, std::string* error);
  // The next frame; false with a reason on a timeout or a closed connection.
  bool Receive(FrameHeader* header, std::string* payload, std::string* error);
  void Close();

  int fd_ = -1;
  int timeout_ms_ = 10000;
  int32_t next_request_id_ = 1;
  FrameReader reader_;
};

}  // namespace simbroker
