// The TAP quote market-data handler of BA_YSWP (the default of [ESHQ] EYHQMODE): one
// object for the library, fed by MDThread with 500002-500004, posting quotes as 300005
// records for the account of its last connect. Subscriptions go out only while the
// session is ready (OnAPIReady until OnDisconnect); those that come before wait as
// pending and are queued again at the next OnAPIReady.
//
// Threads: DoRequest runs on MDThread only (under the skeleton's md_mutex); the callbacks
// run on the API's thread and read the account under mutex_ and the ready flag. The
// destructor frees the API object outside every lock of the handler (FreeTapQuoteAPI
// waits for a callback in progress).
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "adapters/skeleton/reporter_base.h"
#include "adapters/yswp/yswp_functions.h"
#include "api/esunny/tap_quote_api.h"

namespace yswp {

class TapQuoteSpi : public MdHandlerBase, public ITapQuoteAPINotify {
 public:
  explicit TapQuoteSpi(const YswpFunctions& functions);
  ~TapQuoteSpi() override;

  int DoRequest(st_cpack* pack) override;
  bool IsReady() const { return ready_.load(); }

  void OnRspLogin(int err, const TapAPIQuotLoginRspInfo* info) override;
  void OnAPIReady() override;
  void OnDisconnect(int reason) override;
  void OnRspSubscribeQuote(unsigned int session_id, int err, char is_last,
                           const TapAPIQuoteWhole* info) override;
  void OnRspUnSubscribeQuote(unsigned int session_id, int err, char is_last,
                             const TapAPIContract* info) override;
  void OnRtnQuote(const TapAPIQuoteWhole* info) override;

 private:
  int Connect(const st_cpack& pack);
  int Subscribe(const st_cpack& pack);
  int Unsubscribe(const st_cpack& pack);
  std::string Account() const;

  YswpFunctions functions_;
  ITapQuoteAPI* api_ = nullptr;  // MDThread (and the destructor)
  std::atomic<bool> ready_{false};
  mutable std::mutex mutex_;  // leaf: account_
  std::string account_;
};

}  // namespace yswp
