// The gateway's hot paths beside baselines measured in the same run:
// - a request through Tradehub.so into an adapter (latency median and 99th percentile)
//   beside the same record copied under a lock by the adapter called directly;
// - the fan-out of adapter deliveries to three callbacks (records per second) beside the
//   same three callbacks called directly under the adapter's lock.
// Target: within 2x of each baseline.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "bench/bench_compare.h"
#include "gateway/st_cpack.h"
#include "gateway/tradehub_api.h"

namespace {

using corvane::bench::Better;
using corvane::bench::bind_export;
using corvane::bench::Comparison;

typedef void (*DeliverFn)(int);

FutRequestFn g_fut_request = nullptr;
DeliverFn g_deliver = nullptr;
st_cpack g_request;

// Receivers copy the record under their own lock, as the terminal's listener does.
struct Receiver {
  std::mutex mutex;
  st_cpack slot;
};
Receiver g_receivers[3];

template <int K>
void CV_STDCALL receive(st_cpack* pack) {
  std::lock_guard<std::mutex> lock(g_receivers[K].mutex);
  std::memcpy(&g_receivers[K].slot, pack, sizeof *pack);
}

constexpr int64_t kLatencySamples = 1000000;
constexpr int kDeliveriesPerIteration = 100;

// Times every call of op and reports the median and the 99th percentile in ns.
template <class Op>
void measure_latency(benchmark::State& state, Op op) {
  std::vector<uint32_t> samples(static_cast<size_t>(kLatencySamples));
  size_t n = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    op();
    const auto t1 = std::chrono::steady_clock::now();
    if (n < samples.size())
      samples[n++] = static_cast<uint32_t>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
  }
  samples.resize(n);
  corvane::bench::report_percentiles(state, samples);
}

void BM_FutRequestThroughGateway(benchmark::State& state) {
  measure_latency(state, [] { benchmark::DoNotOptimize(g_fut_request(&g_request)); });
}

// The baseline: the adapter's own Fut_Request called directly, i.e. the same record
// copied by the same code under the same lock, without the gateway in between.
FutRequestFn g_adapter_fut_request = nullptr;

void BM_RecordCopiedUnderLock(benchmark::State& state) {
  measure_latency(state, [] { benchmark::DoNotOptimize(g_adapter_fut_request(&g_request)); });
}

void BM_FanOutToThreeCallbacks(benchmark::State& state) {
  for (auto _ : state) g_deliver(kDeliveriesPerIteration);
  state.SetItemsProcessed(state.iterations() * kDeliveriesPerIteration);
}

std::recursive_mutex g_adapter_lock;
// The adapter's own event record: st_cpack is packed, and a copy from a differently
// aligned source runs several times slower, which would measure the addresses rather
// than the fan-out.
st_cpack* g_event = nullptr;

void BM_ThreeCallbacksCalledDirectly(benchmark::State& state) {
  g_event->rt = TID_OnRtnOrder;
  for (auto _ : state) {
    for (int i = 0; i < kDeliveriesPerIteration; ++i) {
      std::lock_guard<std::recursive_mutex> lock(g_adapter_lock);
      receive<0>(g_event);
      receive<1>(g_event);
      receive<2>(g_event);
    }
  }
  state.SetItemsProcessed(state.iterations() * kDeliveriesPerIteration);
}

BENCHMARK(BM_FutRequestThroughGateway)->Iterations(kLatencySamples)->Repetitions(3);
BENCHMARK(BM_RecordCopiedUnderLock)->Iterations(kLatencySamples)->Repetitions(3);
BENCHMARK(BM_FanOutToThreeCallbacks)->Repetitions(3);
BENCHMARK(BM_ThreeCallbacksCalledDirectly)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  corvane::bench::BenchFolder folder;
  if (!folder.link(CORVANE_BIN_DIR, "Tradehub.so", "Tradehub.so") ||
      !folder.link(CORVANE_BENCH_BIN_DIR, "gateway_bench_adapter.so", "BA_BENCH.so")) {
    std::fprintf(stderr, "Tradehub.so or gateway_bench_adapter.so not built\n");
    return 2;
  }
  folder.enter();
  void* gateway = dlopen((folder.path() + "Tradehub.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  void* adapter = dlopen((folder.path() + "BA_BENCH.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!gateway || !adapter) {
    std::fprintf(stderr, "dlopen: %s\n", dlerror());
    return 2;
  }
  st_cpack* (*event_of_adapter)() = nullptr;
  RegOnResponseFn reg_on_response = nullptr;
  GetIntfaceFn get_intface = nullptr;
  if (!bind_export(gateway, "Fut_Request", &g_fut_request) ||
      !bind_export(gateway, "RegOnResponse", &reg_on_response) ||
      !bind_export(gateway, "get_intface", &get_intface) ||
      !bind_export(adapter, "bench_deliver", &g_deliver) ||
      !bind_export(adapter, "bench_event", &event_of_adapter) ||
      !bind_export(adapter, "Fut_Request", &g_adapter_fut_request))
    return 2;

  g_event = event_of_adapter();
  reg_on_response(&receive<0>);
  reg_on_response(&receive<1>);
  reg_on_response(&receive<2>);
  char identities[kIntfaceTextMax + 1];
  get_intface(identities);
  clear_cpack(g_request);
  g_request.rt = TID_ReqOrderInsert;
  g_request.rid = 1;
  std::strcpy(g_request.account, "8001");
  std::strcpy(g_request.intf_id, "BENCH");
  if (g_fut_request(&g_request) != 0) {  // creates the route
    std::fprintf(stderr, "the gateway did not route to the bench adapter (%s)\n", identities);
    return 2;
  }

  return corvane::bench::run_and_compare(
      argc, argv,
      {
          {"Fut_Request latency p50 (ns)", "BM_FutRequestThroughGateway",
           "BM_RecordCopiedUnderLock", "p50_ns", Better::kLower, 2.0},
          {"Fut_Request latency p99 (ns)", "BM_FutRequestThroughGateway",
           "BM_RecordCopiedUnderLock", "p99_ns", Better::kLower, 2.0},
          {"fan-out to 3 callbacks (records/s)", "BM_FanOutToThreeCallbacks",
           "BM_ThreeCallbacksCalledDirectly", "items_per_second", Better::kHigher, 2.0},
      });
}
