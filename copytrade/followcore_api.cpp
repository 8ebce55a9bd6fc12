// The exports of Followcore.so. Each one catches everything: no exception crosses the
// library boundary.
#include "copytrade/followcore_api.h"

#include "common/crash_handler.h"
#include "common/log.h"
#include "common/platform.h"
#include "copytrade/contract_map.h"
#include "copytrade/followcore.h"
#include "copytrade/gateway_link.h"
#include "gateway/tradehub_api.h"

namespace {

// The Tradehub.so this library is linked against (found through RUNPATH $ORIGIN: the
// program's folder, or the folder of the link through which the library was loaded).
GatewayLink TradehubLink() {
  GatewayLink link;
  link.request = &Fut_Request;
  link.next_request_id = &Fut_GetNextRequestID;
  link.reg_on_response = &RegOnResponse;
  return link;
}

// The library's one engine. Never destroyed: a dispatch thread that the GUI did not stop
// may still run while static destructors do at exit.
Followcore& Library() {
  static Followcore* const library = new Followcore(TradehubLink(), ContractMapPath(module_dir()));
  return *library;
}

void CV_STDCALL stgf_on_response(st_cpack* record) {
  try {
    Library().OnResponse(record);
  } catch (...) {
    // The gateway's thread must not see an exception; the record is lost like a drop.
  }
}

// Load: crash handler and the engine's queues. Unload: the log is closed.
struct LibraryLifetime {
  LibraryLifetime() {
    install_crash_handler();
    Library();
  }
  ~LibraryLifetime() { close_log(); }
};
LibraryLifetime g_lifetime;

}  // namespace

extern "C" {

CV_EXPORT int STGF_GetNextRequestID() {
  try {
    return Library().GetNextRequestID();
  } catch (...) {
    return -1;
  }
}

CV_EXPORT void CV_STDCALL STGF_RegOnResponse(OnResponseCallback callback) {
  try {
    Library().RegOnResponse(callback);
  } catch (...) {
  }
}

CV_EXPORT int CV_STDCALL STGF_Request(st_cpack* record) {
  try {
    return Library().Request(record);
  } catch (...) {
    return -1;
  }
}

CV_EXPORT bool STGF_Start() {
  try {
    return Library().Start(&stgf_on_response);
  } catch (...) {
    print_log("STGF_Start: 启动失败");
    return false;
  }
}

CV_EXPORT bool STGF_Stop() {
  try {
    return Library().Stop();
  } catch (...) {
    return true;
  }
}

}  // extern "C"
