// One build of the CTP adapter. The adapter is built once per CTP-compatible back end
// (BA_CTP, BA_WR, ...): every build is the same code, linked with a differently named
// trader library, and differs only in what CtpBuild says.
#pragma once

#include "adapters/ctp/adapter_skeleton.h"
#include "api/ctp/ctp_md_api.h"
#include "api/ctp/ctp_trader_api.h"

// The back ends, one per build.
enum class CtpBackend { kCtp, kWr, kRh, kJn, kQz, kYs, kJit, kZf, kBgp, kTc, kCts };

using TraderApiFactory = CThostFtdcTraderApi* (*)(const char* flow_path);
using MdApiFactory = CThostFtdcMdApi* (*)(const char* flow_path, bool is_using_udp,
                                          bool is_multicast);

struct CtpBuild {
  CtpBackend backend = CtpBackend::kCtp;
  const char* identity = "CTP|CTP";  // get_intface text (UTF-8 here, GBK when answered)
  const char* log_word = "CTP";      // log/<word><date>-<thread>.log
  // The factories of the linked trader and market-data libraries. Only the adapter
  // library links them, so it supplies these (unit tests supply fakes).
  TraderApiFactory create_trader_api = nullptr;
  MdApiFactory create_md_api = nullptr;
};

// The identity and log word of a back end; the factories are left null.
CtpBuild ctp_profile(CtpBackend backend);

// Makes build the adapter's build and returns the skeleton traits that create its
// reporters (CCTPReporter). build must outlive the library. Called once while the
// adapter library loads (CORVANE_ADAPTER_EXPORTS), or by a test before it starts.
const AdapterTraits* ctp_adapter_traits(const CtpBuild* build);
// The build installed by ctp_adapter_traits.
const CtpBuild& ctp_build();
