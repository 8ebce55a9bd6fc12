// The exports of Stratkit.so: the STAPI_ functions over the library's one StrategyApi,
// and its load and unload (the crash handler at load; at unload every bar series is saved,
// the tick files flushed and the log closed). STAPI_Init starts the periodic save of the
// series (series_saver.h). Each export catches everything: no exception crosses the library
// boundary. The bar classes and Get_mdcenter/Get_mdtick are exported from their units.
#include <unistd.h>

#include "common/crash_handler.h"
#include "common/log.h"
#include "copytrade/gateway_link.h"
#include "gateway/tradehub_api.h"
#include "strategy/md_center.h"
#include "strategy/md_tick.h"
#include "strategy/series_saver.h"
#include "strategy/stapi.h"
#include "strategy/strategy_api.h"

namespace {

// The Tradehub.so this library is linked against (RUNPATH $ORIGIN).
GatewayLink TradehubLink() {
  GatewayLink link;
  link.request = &Fut_Request;
  link.next_request_id = &Fut_GetNextRequestID;
  link.reg_on_response = &RegOnResponse;
  return link;
}

// Never destroyed: the gateway's threads may deliver while static destructors run.
StrategyApi& Library() {
  static StrategyApi* const api = new StrategyApi(TradehubLink(), getpid());
  return *api;
}

void CV_STDCALL stapi_on_response(st_cpack* record) {
  try {
    Library().OnResponse(record);
  } catch (...) {
  }
}

struct LibraryLifetime {
  LibraryLifetime() { install_crash_handler(); }
  // Runs at exit (or dlclose) whatever else still runs: other threads may still hold
  // series and feed quotes, so nothing is deleted; the save's text conversions work
  // after the thread's own converters are gone (common/gbk.h).
  ~LibraryLifetime() {
    try {
      stop_series_saver();
      Get_mdcenter()->SaveAll();
      Get_mdtick()->FlushTickFiles();
    } catch (...) {
    }
    close_log();
  }
};
LibraryLifetime g_lifetime;

template <class Fn>
int guarded(int on_error, Fn fn) {
  try {
    return fn();
  } catch (...) {
    return on_error;
  }
}

}  // namespace

extern "C" {

CV_EXPORT void CV_STDCALL STAPI_Init() {
  try {
    Library().Init(&stapi_on_response);
    start_series_saver();
  } catch (...) {
  }
}

CV_EXPORT void CV_STDCALL STAPI_UnInit() {}

CV_EXPORT int CV_STDCALL STAPI_SendOrder(const char* instrument, double price, int volume,
                                         char direction, char offset, char hedge) {
  return guarded(-1, [&] {
    return Library().SendOrderEx(instrument, price, volume, direction, offset, hedge, "F");
  });
}

CV_EXPORT int CV_STDCALL STAPI_SendOrderEx(const char* instrument, double price, int volume,
                                           char direction, char offset, char hedge,
                                           const char* tag) {
  return guarded(-1, [&] {
    return Library().SendOrderEx(instrument, price, volume, direction, offset, hedge, tag);
  });
}

CV_EXPORT int CV_STDCALL STAPI_CancelOrder(CThostFtdcOrderField* order) {
  return guarded(-1, [&] { return Library().CancelOrder(order); });
}

CV_EXPORT int CV_STDCALL STAPI_CashInOut(const char* account_password, const char* bank_password,
                                         double amount, int direction) {
  return guarded(
      -1, [&] { return Library().CashInOut(account_password, bank_password, amount, direction); });
}

CV_EXPORT int CV_STDCALL STAPI_WriteLog(const char* text) {
  return guarded(-1, [&] { return Library().WriteLog(text); });
}

CV_EXPORT int CV_STDCALL STAPI_GetOrder(CThostFtdcOrderField* out, int local_id, int capacity) {
  return guarded(0, [&] { return Library().GetOrder(out, local_id, capacity); });
}

CV_EXPORT int CV_STDCALL STAPI_GetPosition(CThostFtdcInvestorPositionField* out,
                                           const char* instrument, char direction, char hedge,
                                           int capacity) {
  return guarded(
      0, [&] { return Library().GetPosition(out, instrument, direction, hedge, capacity); });
}

CV_EXPORT int CV_STDCALL STAPI_GetPositionDetail(CThostFtdcInvestorPositionDetailField* out,
                                                 const char* instrument, char direction,
                                                 int capacity) {
  return guarded(0,
                 [&] { return Library().GetPositionDetail(out, instrument, direction, capacity); });
}

CV_EXPORT int CV_STDCALL STAPI_GetAccount(CThostFtdcTradingAccountField* out) {
  return guarded(-1, [&] { return Library().GetAccount(out); });
}

CV_EXPORT int CV_STDCALL STAPI_GetInstrument(CThostFtdcInstrumentField* out,
                                             const char* instrument) {
  return guarded(-1, [&] { return Library().GetInstrument(out, instrument); });
}

CV_EXPORT int CV_STDCALL STAPI_GetMarketData(CThostFtdcDepthMarketDataField* out,
                                             const char* instrument) {
  return guarded(-1, [&] { return Library().GetMarketData(out, instrument); });
}

CV_EXPORT int CV_STDCALL STAPI_GetKData(const char* instrument, int ktype, st_kdata* out,
                                        int count) {
  return guarded(0, [&] { return Library().GetKData(instrument, ktype, out, count); });
}

}  // extern "C"
