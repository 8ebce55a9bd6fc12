// BA_XT.so: the XT adapter library. It links XtTraderApi.so and the CTP market-data
// library, hands their factories to the core and defines the seven exports.
#include "adapters/skeleton/adapter_exports.h"
#include "adapters/xt/xt_adapter.h"
#include "api/ctp/ctp_md_api.h"
#include "api/xt/xt_trader_api.h"

namespace {

CThostFtdcMdApi* create_md_api(const char* flow_path, bool is_using_udp, bool is_multicast) {
  return CreateFtdcMdApi(flow_path, is_using_udp, is_multicast);
}

xti::XtTraderApi* create_api(const char* address) {
  return xti::XtTraderApi::createXtTraderApi(address);
}

const AdapterTraits& loaded_traits() {
  static const AdapterTraits traits = [] {
    xt_install(create_api, create_md_api);
    return xt_traits();
  }();
  return traits;
}

}  // namespace

CORVANE_ADAPTER_EXPORTS(&loaded_traits())
