// BA_CTP's own code (the core, the skeleton, the exports) with a trader API that stands
// in for the trader library: it never talks to a front, and its ReqOrderInsert takes the
// time of its entry. The order benchmark measures up to that moment.
#include <atomic>
#include <chrono>
#include <cstdint>

#include "adapters/ctp/ctp_build.h"
#include "adapters/skeleton/adapter_exports.h"

namespace {

#define BENCH_TRADER_API_NS
#include "bench/bench_trader_api.inc"
#undef BENCH_TRADER_API_NS

CThostFtdcTraderApi* create_bench_trader_api(const char*) { return new BenchTraderApi; }

CtpBuild make_build() {
  CtpBuild build = ctp_profile(CtpBackend::kCtp);
  build.create_trader_api = create_bench_trader_api;
  return build;
}

const CtpBuild kBuild = make_build();

}  // namespace

CORVANE_ADAPTER_EXPORTS(ctp_adapter_traits(&kBuild))

extern "C" {
// How many orders reached the trader API, and the steady_clock time (ns) at which the
// last one did. The count is written after the time (release), so a reader that sees a
// new count (acquire) sees that order's time.
CV_EXPORT uint64_t bench_order_inserts(int64_t* last_insert_ns) {
  uint64_t n = g_inserts.load(std::memory_order_acquire);
  if (last_insert_ns) *last_insert_ns = g_insert_ns.load(std::memory_order_relaxed);
  return n;
}
}
