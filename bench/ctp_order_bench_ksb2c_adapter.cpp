// BA_KSB2C's own code (the CTP core under the KingstarAPI profile, the bridge, the
// skeleton, the exports) with a vendor trader API that stands in for KSTradeAPI: it never
// talks to a front, and its ReqOrderInsert takes the time of its entry. The order
// benchmark measures up to that moment, so the figure includes the bridge's conversion of
// the order into the vendor's record.
#include <atomic>
#include <chrono>
#include <cstdint>

#include "adapters/ctp/ctp_build.h"
#include "adapters/ksb2c/ks_bridge.h"
#include "adapters/skeleton/adapter_exports.h"

namespace {

#define BENCH_TRADER_API_NS KingstarAPI
#include "bench/bench_trader_api.inc"
#undef BENCH_TRADER_API_NS

CThostFtdcTraderApi* create_bench_trader_api(const char*) {
  return ksb2c::make_trader_bridge(new BenchTraderApi);
}

CtpBuild make_build() {
  CtpBuild build = ctp_profile(CtpBackend::kKsb2c);
  build.create_trader_api = create_bench_trader_api;
  return build;
}

const CtpBuild kBuild = make_build();

}  // namespace

CORVANE_ADAPTER_EXPORTS(ctp_adapter_traits(&kBuild))

extern "C" {
// As ctp_order_bench_adapter.cpp's: orders that reached the vendor API, and the time of
// the last one's entry.
CV_EXPORT uint64_t bench_order_inserts(int64_t* last_insert_ns) {
  uint64_t n = g_inserts.load(std::memory_order_acquire);
  if (last_insert_ns) *last_insert_ns = g_insert_ns.load(std::memory_order_relaxed);
  return n;
}
}
