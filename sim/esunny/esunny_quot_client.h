// EsunnyQuot: a quote client over the simulated broker's market-data side. Connect opens
// the session; Login takes any user; RequestQuot subscribes or unsubscribes a code
// "EXCH COMM CONTRACT" and is answered in OnRspRequestQuot; the broker's depth pushes
// become OnStkQuot carrying the market and code text of the subscription, so a client that
// names instruments as its trade side does gets quotes under the same names. A lost
// session calls OnChannelLost and is not reopened.
//
// Threads: Connect blocks the caller until the session is open (bounded); the other
// calls return at once; the work and every callback run on the client's callback thread.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "api/esunny/esunny_quot.h"
#include "sim/esunny/callback_thread.h"
#include "sim/esunny/quote_session.h"

namespace esunny {

class EsunnyQuotClient final : public IEsunnyQuotClient {
 public:
  explicit EsunnyQuotClient(IEsunnyQuotNotify* notify) : notify_(notify) {}
  // Ends the session and the callback thread, then frees the object.
  void Free();

  int Connect(const char* ip, int port) override;
  int Disconnect() override;
  int Login(const char* user, const char* password) override;
  int RequestQuot(const char* market, const char* code, int need) override;
  int Reserved4() override { return kEsQuotNotSupported; }
  int Reserved5() override { return kEsQuotNotSupported; }
  int Reserved6() override { return kEsQuotNotSupported; }
  int Reserved7() override { return kEsQuotNotSupported; }
  int SetApiKey(const char* key, int mode) override;

 private:
  ~EsunnyQuotClient() = default;
  // Callback thread: opens a new session at front.
  bool Open(const std::string& front);

  IEsunnyQuotNotify* const notify_;
  std::atomic<bool> connected_{false};
  std::atomic<bool> logged_in_{false};
  std::mutex mutex_;  // guards key_
  std::string key_;
  // Callback thread only: the session, and the market and code text each broker id was
  // subscribed under (its quotes carry them).
  std::unique_ptr<QuoteSession> session_;
  std::map<std::string, std::pair<std::string, std::string>> names_;
  CallbackThread thread_;  // last: its tasks use the members above
};

}  // namespace esunny
