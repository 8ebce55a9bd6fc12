// The EsunnyQuot market-data handler of BA_YSWP ([ESHQ] EYHQMODE=EsunnyQuot): one object
// for the library, fed by MDThread with 500002-500004, posting quotes as 300005 records
// for the account of its last connect.
//
// Threads: DoRequest runs on MDThread only (the skeleton holds md_mutex around it and
// never destroys the handler meanwhile); the callbacks run on the client's thread and
// read the account under mutex_. The destructor frees the client outside every lock of
// the handler (DelEsunnyQuotClient waits for a callback in progress).
#pragma once

#include <mutex>
#include <string>

#include "adapters/skeleton/reporter_base.h"
#include "adapters/yswp/yswp_functions.h"
#include "api/esunny/esunny_quot.h"

namespace yswp {

class CMdSpi : public MdHandlerBase, public IEsunnyQuotNotify {
 public:
  explicit CMdSpi(const YswpFunctions& functions);
  ~CMdSpi() override;

  int DoRequest(st_cpack* pack) override;

  int OnRspLogin(int err, const char* text) override;
  int OnChannelLost(int reason) override;
  int OnStkQuot(const TEsQuotRecord* quote) override;

 private:
  int Connect(const st_cpack& pack);
  void Subscribe(const st_cpack& pack);
  void Unsubscribe(const st_cpack& pack);
  std::string Account() const;

  YswpFunctions functions_;
  IEsunnyQuotClient* client_ = nullptr;  // MDThread (and the destructor)
  mutable std::mutex mutex_;             // leaf: account_
  std::string account_;
};

}  // namespace yswp
