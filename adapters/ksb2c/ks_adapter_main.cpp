// The exports of BA_KSB2C.so: the CTP adapter's core (KingstarAPI profile) over the
// vendor's trader and market-data libraries, reached through the bridges.
#include "adapters/ctp/ctp_build.h"
#include "adapters/ksb2c/ks_bridge.h"
#include "adapters/skeleton/adapter_exports.h"

namespace {

CThostFtdcTraderApi* create_trader_api(const char* flow_path) {
  return ksb2c::make_trader_bridge(
      KingstarAPI::CThostFtdcTraderApi::CreateFtdcTraderApi(flow_path));
}

CThostFtdcMdApi* create_md_api(const char* flow_path, bool is_using_udp, bool is_multicast) {
  return ksb2c::make_md_bridge(
      KingstarAPI::CThostFtdcMdApi::CreateFtdcMdApi(flow_path, is_using_udp, is_multicast));
}

CtpBuild make_build() {
  CtpBuild build = ctp_profile(CtpBackend::kKsb2c);
  build.create_trader_api = create_trader_api;
  build.create_md_api = create_md_api;
  return build;
}

const CtpBuild kBuild = make_build();

}  // namespace

CORVANE_ADAPTER_EXPORTS(ctp_adapter_traits(&kBuild))
