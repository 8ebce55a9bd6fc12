// The exports of one CTP-family adapter library (BA_CTP, BA_WR, ...). Compiled once per
// build with CORVANE_CTP_BACKEND naming its back end; the library links that back end's
// trader library and the market-data library, whose factories it hands to the adapter.
#include "adapters/ctp/ctp_build.h"
#include "adapters/skeleton/adapter_exports.h"

#ifndef CORVANE_CTP_BACKEND
#define CORVANE_CTP_BACKEND kCtp
#endif

namespace {

CThostFtdcTraderApi* create_trader_api(const char* flow_path) {
  return CreateFtdcTraderApi(flow_path);
}

CThostFtdcMdApi* create_md_api(const char* flow_path, bool is_using_udp, bool is_multicast) {
  return CreateFtdcMdApi(flow_path, is_using_udp, is_multicast);
}

CtpBuild make_build() {
  CtpBuild build = ctp_profile(CtpBackend::CORVANE_CTP_BACKEND);
  build.create_trader_api = create_trader_api;
  build.create_md_api = create_md_api;
  return build;
}

const CtpBuild kBuild = make_build();

}  // namespace

CORVANE_ADAPTER_EXPORTS(ctp_adapter_traits(&kBuild))
