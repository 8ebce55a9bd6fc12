// The trading day an API object reports through GetTradingDay: written on the link's
// thread when a login answer arrives, read from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "api/ctp/ctp_fields.h"
#include "sim/broker/protocol.h"

namespace simctp {

class TradingDay {
 public:
  // Keeps the first eight characters of text (a "YYYYMMDD" date).
  void Set(const char* text) {
    uint64_t packed = 0;
    std::memcpy(&packed, text, strnlen(text, sizeof(packed)));
    packed_.store(packed, std::memory_order_relaxed);
  }
  // Keeps the day of a login answer frame when it is a successful one; other frames
  // leave the day as it was.
  void SetFromLogin(const simbroker::PayloadParts& parts) {
    if (parts.record_size != sizeof(CThostFtdcRspUserLoginField) ||
        (parts.has_error && parts.error.error_id != 0)) {
      return;
    }
    CThostFtdcRspUserLoginField answer;
    std::memcpy(&answer, parts.record, sizeof(answer));
    answer.TradingDay[sizeof(answer.TradingDay) - 1] = '\0';
    Set(answer.TradingDay);
  }
  // The day as a terminated text in a buffer of the calling thread, valid until the
  // thread's next call; "" before any login.
  const char* Get() const {
    thread_local char text[sizeof(uint64_t) + 1];
    uint64_t packed = packed_.load(std::memory_order_relaxed);
    std::memcpy(text, &packed, sizeof(packed));
    text[sizeof(packed)] = '\0';
    return text;
  }

 private:
  // Eight characters packed into one word, so a reader never sees half a write.
  std::atomic<uint64_t> packed_{0};
};

}  // namespace simctp
