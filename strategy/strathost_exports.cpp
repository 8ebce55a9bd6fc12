// The exports of Strathost.so over the library's one StrategyHost, bound to the
// Tradehub.so and Stratkit.so it is linked against, and its load and unload (the crash
// handler at load; at unload the host stops and the log closes). No exception crosses
// the library boundary.
#include "common/crash_handler.h"
#include "common/log.h"
#include "gateway/tradehub_api.h"
#include "strategy/arb_strategies.h"
#include "strategy/stapi.h"
#include "strategy/strategy_host.h"
#include "strategy/strathost_api.h"

namespace {

void CV_STDCALL stg_on_response(st_cpack* record);
void CV_STDCALL stg_on_market_data(st_cpack* record);

HostLink LinkedLibraries() {
  HostLink link;
  link.gateway.request = &Fut_Request;
  link.gateway.next_request_id = &Fut_GetNextRequestID;
  link.gateway.reg_on_response = &RegOnResponse;
  link.stapi_init = &STAPI_Init;
  link.stapi_uninit = &STAPI_UnInit;
  link.write_log = &STAPI_WriteLog;
  return link;
}

// Never destroyed: the gateway's threads may deliver while static destructors run.
StrategyHost& Host() {
  static StrategyHost* const host = [] {
    auto* h = new StrategyHost(LinkedLibraries(), &stg_on_response, &stg_on_market_data);
    h->SetBuiltins(std::make_unique<ArbStrategies>(h));
    return h;
  }();
  return *host;
}

void CV_STDCALL stg_on_response(st_cpack* record) {
  try {
    Host().OnResponse(record);
  } catch (...) {
  }
}

void CV_STDCALL stg_on_market_data(st_cpack* record) {
  try {
    Host().OnMarketData(record);
  } catch (...) {
  }
}

struct LibraryLifetime {
  LibraryLifetime() { install_crash_handler(); }
  ~LibraryLifetime() {
    try {
      Host().Stop();
    } catch (...) {
    }
    close_log();
  }
};
LibraryLifetime g_lifetime;

}  // namespace

extern "C" {

CV_EXPORT void CV_STDCALL STGRegOnResponse(OnResponseCallback callback) {
  try {
    Host().RegisterController(callback);
  } catch (...) {
  }
}

CV_EXPORT int STG_GetNextRequestID() {
  try {
    return Host().NextRequestId();
  } catch (...) {
    return 0;
  }
}

CV_EXPORT int CV_STDCALL STG_Request(st_cpack* record) {
  try {
    return Host().Request(record);
  } catch (...) {
    return -1;
  }
}

CV_EXPORT uint8_t STG_Start() {
  try {
    return Host().Start() ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

CV_EXPORT uint8_t STG_Stop() {
  try {
    Host().Stop();
  } catch (...) {
  }
  return 1;
}

}  // extern "C"
