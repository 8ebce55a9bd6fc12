// TapQuoteAPI: a TAP market-data session over the simulated broker's market-data side.
// Login connects to the host address and logs in (any user), then calls OnAPIReady;
// each subscription is answered; the broker's depth pushes become OnRtnQuote. A lost
// session calls OnDisconnect and is not reopened.
//
// Threads: API calls from any thread return at once; the work and every callback run on
// the object's callback thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "api/esunny/tap_quote_api.h"
#include "sim/esunny/callback_thread.h"
#include "sim/esunny/quote_session.h"

namespace esunny {

class TapQuoteApi final : public ITapQuoteAPI {
 public:
  TapQuoteApi() = default;
  // Ends the session and the callback thread, then frees the object.
  void Free();

  int SetAPINotify(ITapQuoteAPINotify* notify) override;
  int SetHostAddress(const char* ip, unsigned short port) override;
  int Login(const TapAPIQuoteLoginAuth* login) override;
  int Disconnect() override;
  int Reserved4() override { return kTapNotSupported; }
  int Reserved5() override { return kTapNotSupported; }
  int SubscribeQuote(unsigned int* session_id, const TapAPIContract* contract) override;
  int UnSubscribeQuote(unsigned int* session_id, const TapAPIContract* contract) override;

 private:
  ~TapQuoteApi() = default;
  int Request(unsigned int* session_id, const TapAPIContract* contract, bool on);
  ITapQuoteAPINotify* notify() const { return notify_.load(); }

  std::atomic<ITapQuoteAPINotify*> notify_{nullptr};
  std::atomic<bool> ready_{false};
  std::atomic<unsigned int> next_session_id_{1};
  std::mutex mutex_;  // guards front_
  std::string front_;
  std::unique_ptr<QuoteSession> session_;  // callback thread only
  CallbackThread thread_;                  // last: its tasks use the members above
};

}  // namespace esunny
