#include "copytrade/gateway_link.h"

#include "common/log.h"
#include "common/platform.h"

namespace {

// Never closed: the engine calls into the gateway until the process ends, and the
// gateway keeps our response callback. Allocated so that static destruction at exit
// cannot unload it under a running thread.
platform::SharedLibrary* g_tradehub_library = nullptr;

}  // namespace

bool bind_tradehub(const std::string& program_dir, GatewayLink* out) {
  std::string path = program_dir + kTradehubFileName;
  auto* library = new platform::SharedLibrary();
  if (!library->Open(path)) {
    print_log("加载交易网关失败 [%s]: %s", path.c_str(), library->Error().c_str());
    delete library;
    return false;
  }
  GatewayLink link;
  link.request = library->Bind<FutRequestFn>("Fut_Request");
  link.next_request_id = library->Bind<FutNextRequestIdFn>("Fut_GetNextRequestID");
  link.reg_on_response = library->Bind<RegOnResponseFn>("RegOnResponse");
  if (!link.complete()) {
    print_log("交易网关缺少导出函数 [%s]: Fut_Request=%s Fut_GetNextRequestID=%s RegOnResponse=%s",
              path.c_str(), link.request ? "ok" : "missing",
              link.next_request_id ? "ok" : "missing", link.reg_on_response ? "ok" : "missing");
    delete library;
    return false;
  }
  delete g_tradehub_library;  // a second binding only drops an extra reference
  g_tradehub_library = library;
  *out = link;
  return true;
}
