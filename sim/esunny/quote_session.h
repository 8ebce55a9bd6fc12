// The market-data session of the Esunny quote stand-ins (EsunnyQuot, TapQuoteAPI): one
// connection to the simulated broker's market-data side, which takes any login. A lost
// session stays lost (the client opens a new one).
//
// Threads: Open, Login and Subscribe block the calling thread (the stand-in's callback
// thread); the depth and lost sinks run on the link's thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "api/ctp/ctp_fields.h"
#include "sim/bridge/bridge_session.h"

namespace esunny {

class QuoteSession {
 public:
  using DepthSink = std::function<void(const CThostFtdcDepthMarketDataField&)>;
  using LostSink = std::function<void(int reason)>;

  // Results beside 0 and the broker's error numbers.
  static constexpr int kTimeout = -1;  // no answer within the bound
  static constexpr int kLost = -2;     // no session, or it ended while waiting

  QuoteSession(const std::string& library_name, uint8_t flavour, DepthSink depth, LostSink lost);
  QuoteSession(const QuoteSession&) = delete;
  QuoteSession& operator=(const QuoteSession&) = delete;

  // Opens the session at front ("host:port"); false when it did not open in time.
  bool Open(const std::string& front);
  int Login(const std::string& user, const std::string& password);
  // Subscribes (on) or unsubscribes one broker instrument id.
  int Subscribe(const std::string& instrument_id, bool on);
  bool IsOpen() const { return session_->IsOpen(); }

 private:
  int Ask(uint32_t kind, const void* record, size_t size);

  std::unique_ptr<simbridge::Session> session_;
};

}  // namespace esunny
