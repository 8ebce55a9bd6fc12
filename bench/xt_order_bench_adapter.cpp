// BA_XT's own code (the core, the skeleton, the exports) over a stand-in XT API object: it
// never talks to a server and takes the time of its entry when an order is handed to it.
// The order benchmark measures up to that moment.
#include <atomic>
#include <chrono>
#include <cstdint>

#include "adapters/skeleton/adapter_exports.h"
#include "adapters/xt/xt_adapter.h"
#include "api/xt/xt_trader_api.h"

namespace {

std::atomic<int64_t> g_order_ns{0};  // steady_clock time of the last order entry
std::atomic<uint64_t> g_orders{0};   // how many orders came

class BenchXtApi : public xti::XtTraderApi {
 public:
  void setCallback(xti::XtTraderApiCallback*) override {}
  bool init() override { return true; }
  void stop() override {}
  void release() override { delete this; }
  void reqUserLogin(const char*, const char*, int) override {}
  void reqUserLogout(const char*, const char*, int) override {}
  void order(const xti::COrdinaryOrder*, int) override {
    g_order_ns.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count(),
                     std::memory_order_relaxed);
    g_orders.fetch_add(1, std::memory_order_release);
  }
  void cancel(int, int) override {}
  void reqAccountDetail(const char*, int) override {}
  void reqOrderDetail(const char*, int) override {}
  void reqDealDetail(const char*, int) override {}
  void reqPositionStatics(const char*, int) override {}
};

xti::XtTraderApi* create_api(const char*) { return new BenchXtApi; }

const AdapterTraits& loaded_traits() {
  static const AdapterTraits traits = [] {
    xt_install(create_api, nullptr);
    AdapterTraits t = xt_traits();
    t.create_md_handler = nullptr;  // no market data in the benchmark
    return t;
  }();
  return traits;
}

}  // namespace

CORVANE_ADAPTER_EXPORTS(&loaded_traits())

extern "C" {
// How many orders reached the XT API object, and the steady_clock time (ns) at which the
// last one did (written before the count, release/acquire).
CV_EXPORT uint64_t bench_xt_orders(int64_t* last_order_ns) {
  uint64_t n = g_orders.load(std::memory_order_acquire);
  if (last_order_ns) *last_order_ns = g_order_ns.load(std::memory_order_relaxed);
  return n;
}
}
