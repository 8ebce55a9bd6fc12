// The order path of the CTP adapter beside a baseline measured in the same run:
// - figure: a 600009 record given to Tradehub.so's Fut_Request until the trader API's
//   ReqOrderInsert is entered on the adapter's ReporterThread (the gateway's route, the
//   adapter's order queue, the worker's wake-up, the dispatcher, the order's completion,
//   the open-limit check and its log lines); latency median and 99th percentile;
// - figure: the same for the Kingstar B2C adapter, until its order text (6021) enters the
//   library's request function (ksb2c0_order_bench_adapter.cpp);
// - figure: the same for BA_KSB2C (the CTP core under the KingstarAPI profile), until the
//   order enters a stand-in vendor API's ReqOrderInsert past the bridge's conversion
//   (ctp_order_bench_ksb2c_adapter.cpp);
// - figure: the same for BA_ZDWP, until its order message ("O") is handed to the ZhiDa
//   library's send slot (zdwp_order_bench_adapter.cpp);
// - figure: the same for BA_XT, until the order enters a stand-in XT API's order call
//   past the conversion to an XT order (xt_order_bench_adapter.cpp);
// - figure: the same for BA_YSWP, until the order enters a stand-in Esunny trade API's
//   OrderInsert (yswp_order_bench_adapter.cpp);
// - baseline: one thread handing the same record to another through a mutex and a
//   condition variable, until the other has copied it out.
// Target: within 3x of the baseline.
//
// The adapter is BA_CTP's code linked with a stand-in trader API that timestamps the
// entry of ReqOrderInsert (ctp_order_bench_adapter.cpp): the broker's network is not part
// of the figure. The adapter logs every order as it ships; its lines still go to its log
// file, but its console echo is sent to /dev/null so that the benchmark's own output
// stays readable.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "api/ctp/ctp_constants.h"
#include "api/ctp/ctp_fields.h"
#include "bench/bench_compare.h"
#include "gateway/st_cpack.h"
#include "gateway/tradehub_api.h"

namespace {

using corvane::bench::Better;
using corvane::bench::bind_export;

using OrderInsertsFn = uint64_t (*)(int64_t* last_insert_ns);

constexpr int64_t kSamples = 20000;
// Before each sample the measuring thread waits this long, so that the receiving thread
// is back asleep and every sample includes its wake-up.
constexpr auto kSettle = std::chrono::microseconds(50);

FutRequestFn g_fut_request = nullptr;
OrderInsertsFn g_order_inserts = nullptr;
OrderInsertsFn g_b2c_order_requests = nullptr;
OrderInsertsFn g_ks_order_inserts = nullptr;
OrderInsertsFn g_zd_order_messages = nullptr;
OrderInsertsFn g_xt_orders = nullptr;
OrderInsertsFn g_yswp_order_inserts = nullptr;
st_cpack g_order;
st_cpack g_b2c_order;
st_cpack g_ks_order;
st_cpack g_zd_order;
st_cpack g_xt_order;
st_cpack g_yswp_order;
// BA_KSB2C's account (8001 is BA_CTP's, 8002 BA_KSB2C0's: an account routes to the
// adapter it first named).
constexpr const char* kKingstarAccount = "8003";
// BA_ZDWP's account.
constexpr const char* kZhidaAccount = "8004";
// BA_XT's account.
constexpr const char* kXtAccount = "8005";
// BA_YSWP's account; its orders are answered by their first return (400003).
constexpr const char* kEsunnyAccount = "8006";
std::atomic<uint64_t> g_answers{0};

void CV_STDCALL on_response(st_cpack* pack) {
  if (pack->rt == TID_ReqOrderInsert ||
      (pack->rt == TID_OnRtnOrder && std::strcmp(pack->account, kEsunnyAccount) == 0))
    g_answers.fetch_add(1, std::memory_order_release);
}

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void settle() {
  const auto until = std::chrono::steady_clock::now() + kSettle;
  while (std::chrono::steady_clock::now() < until) {
  }
}

// Runs one timed hand-over per iteration (op returns its latency in ns) and reports the
// median and the 99th percentile.
template <class Op>
void measure(benchmark::State& state, Op op) {
  std::vector<int64_t> samples;
  samples.reserve(static_cast<size_t>(kSamples));
  for (auto _ : state) {
    state.PauseTiming();
    settle();
    state.ResumeTiming();
    samples.push_back(op());
  }
  corvane::bench::report_percentiles(state, samples);
}

// One adapter's order path: order goes to the gateway until arrivals (the adapter's count
// of orders that reached its API) moves on and, where the adapter answers the insert
// itself, the order's answer was delivered.
void order_path(benchmark::State& state, const st_cpack& order, OrderInsertsFn arrivals,
                bool answered = true) {
  st_cpack request;
  measure(state, [&] {
    std::memcpy(&request, &order, sizeof request);  // Fut_Request writes the new rid in
    const uint64_t answers = g_answers.load(std::memory_order_acquire);
    const uint64_t before = arrivals(nullptr);
    int64_t arrived_ns = 0;
    const int64_t t0 = now_ns();
    g_fut_request(&request);
    while (arrivals(&arrived_ns) == before) {
    }
    // The order's answer is delivered before the worker sleeps again.
    while (answered && g_answers.load(std::memory_order_acquire) == answers) {
    }
    return arrived_ns - t0;
  });
}

void BM_OrderToTraderApi(benchmark::State& state) { order_path(state, g_order, g_order_inserts); }

// The same for the Kingstar B2C adapter: a 600009 until its 6021 text enters the
// library's request function (the order queue, the worker's wake-up, the dispatcher, the
// exchange, trading code and order text, the request's log line).
void BM_OrderToB2cRequest(benchmark::State& state) {
  order_path(state, g_b2c_order, g_b2c_order_requests);
}

// The same for BA_KSB2C: a 600009 until the vendor API's ReqOrderInsert is entered (the
// CTP path under the KingstarAPI profile, its extra log lines, the bridge's conversion).
void BM_KingstarOrderToVendorApi(benchmark::State& state) {
  order_path(state, g_ks_order, g_ks_order_inserts);
}

// The same for BA_ZDWP: a 600009 until its "O" message is handed to the library (the order
// queue, the worker's wake-up, the dispatcher, the instrument and currency look-ups, the
// message's tags, the order's log lines). The library answers later, with the order's
// return, so nothing waits for an answer.
void BM_ZhidaOrderToLibrarySend(benchmark::State& state) {
  order_path(state, g_zd_order, g_zd_order_messages, false);
}

// The same for BA_XT: a 600009 until the XT API's order call is entered (the shared order
// steps, the market lookup, the conversion to an XT order and its cache entry).
void BM_XtOrderToXtApi(benchmark::State& state) { order_path(state, g_xt_order, g_xt_orders); }

// The same for BA_YSWP: a 600009 until the Esunny trade API's OrderInsert is entered (the
// order's completion and log lines, the conversion to the Esunny record).
void BM_EsunnyOrderToTradeApi(benchmark::State& state) {
  order_path(state, g_yswp_order, g_yswp_order_inserts);
}

// The baseline: the same record handed to a waiting thread through a condition variable.
struct HandOver {
  std::mutex mutex;
  std::condition_variable wake;
  st_cpack slot;
  bool full = false;
  bool stop = false;
  std::atomic<uint64_t> taken{0};
  std::atomic<int64_t> taken_ns{0};
};

void BM_RecordHandedOverByConditionVariable(benchmark::State& state) {
  HandOver h;
  std::thread receiver([&h] {
    st_cpack copy;
    for (;;) {
      std::unique_lock<std::mutex> lock(h.mutex);
      h.wake.wait(lock, [&h] { return h.full || h.stop; });
      if (h.stop) return;
      std::memcpy(&copy, &h.slot, sizeof copy);
      h.full = false;
      lock.unlock();
      benchmark::DoNotOptimize(copy);
      h.taken_ns.store(now_ns(), std::memory_order_relaxed);
      h.taken.fetch_add(1, std::memory_order_release);
    }
  });
  st_cpack request;
  measure(state, [&] {
    std::memcpy(&request, &g_order, sizeof request);
    const uint64_t before = h.taken.load(std::memory_order_acquire);
    const int64_t t0 = now_ns();
    {
      std::lock_guard<std::mutex> lock(h.mutex);
      std::memcpy(&h.slot, &request, sizeof request);
      h.full = true;
    }
    h.wake.notify_one();
    while (h.taken.load(std::memory_order_acquire) == before) {
    }
    return h.taken_ns.load(std::memory_order_relaxed) - t0;
  });
  {
    std::lock_guard<std::mutex> lock(h.mutex);
    h.stop = true;
  }
  h.wake.notify_one();
  receiver.join();
}

BENCHMARK(BM_OrderToTraderApi)->Iterations(kSamples)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_OrderToB2cRequest)->Iterations(kSamples)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_KingstarOrderToVendorApi)->Iterations(kSamples)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_ZhidaOrderToLibrarySend)->Iterations(kSamples)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_XtOrderToXtApi)->Iterations(kSamples)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_EsunnyOrderToTradeApi)->Iterations(kSamples)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_RecordHandedOverByConditionVariable)
    ->Iterations(kSamples)
    ->Repetitions(3)
    ->UseRealTime();

st_cpack make_request(uint32_t rt, const char* intf_id = "CTP", const char* account = "8001") {
  st_cpack pack;
  clear_cpack(pack);
  pack.rt = rt;
  std::strcpy(pack.account, account);
  std::strcpy(pack.intf_id, intf_id);
  return pack;
}

// Waits (at most 10 s) until an adapter's order count moves past before.
bool wait_for_order(OrderInsertsFn count, uint64_t before) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (count(nullptr) == before) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  corvane::bench::BenchFolder folder;
  if (!folder.link(CORVANE_BIN_DIR, "Tradehub.so", "Tradehub.so") ||
      !folder.link(CORVANE_BENCH_BIN_DIR, "ctp_order_bench_adapter.so", "BA_CTP.so") ||
      !folder.link(CORVANE_BENCH_BIN_DIR, "ksb2c0_order_bench_adapter.so", "BA_KSB2C0.so") ||
      !folder.link(CORVANE_BENCH_BIN_DIR, "ctp_order_bench_ksb2c_adapter.so", "BA_KSB2C.so") ||
      !folder.link(CORVANE_BENCH_BIN_DIR, "zdwp_order_bench_adapter.so", "BA_ZDWP.so") ||
      !folder.link(CORVANE_BIN_DIR, "ShZdTradeLib.so", "ShZdTradeLib.so") ||
      !folder.link(CORVANE_BENCH_BIN_DIR, "xt_order_bench_adapter.so", "BA_XT.so") ||
      !folder.link(CORVANE_BENCH_BIN_DIR, "yswp_order_bench_adapter.so", "BA_YSWP.so")) {
    std::fprintf(stderr, "Tradehub.so or a bench adapter not built\n");
    return 2;
  }
  // Every order passes the open-limit check (which still runs).
  std::ofstream(folder.path() + "config.ini") << "[APP]\r\nLIMIT=cu|1000000000\r\n";
  folder.enter();
  corvane::bench::keep_console_for_the_benchmark();

  void* gateway = dlopen((folder.path() + "Tradehub.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  void* adapter = dlopen((folder.path() + "BA_CTP.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  void* b2c = dlopen((folder.path() + "BA_KSB2C0.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  void* ks = dlopen((folder.path() + "BA_KSB2C.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  void* zd = dlopen((folder.path() + "BA_ZDWP.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  void* xt = dlopen((folder.path() + "BA_XT.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  void* yswp = dlopen((folder.path() + "BA_YSWP.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!gateway || !adapter || !b2c || !ks || !zd || !xt || !yswp) {
    std::fprintf(stderr, "dlopen: %s\n", dlerror());
    return 2;
  }
  RegOnResponseFn reg_on_response = nullptr;
  GetIntfaceFn get_intface = nullptr;
  StartStopFn start_tradeapi = nullptr, stop_tradeapi = nullptr;
  if (!bind_export(gateway, "Fut_Request", &g_fut_request) ||
      !bind_export(gateway, "RegOnResponse", &reg_on_response) ||
      !bind_export(gateway, "get_intface", &get_intface) ||
      !bind_export(gateway, "start_tradeapi", &start_tradeapi) ||
      !bind_export(gateway, "stop_tradeapi", &stop_tradeapi) ||
      !bind_export(adapter, "bench_order_inserts", &g_order_inserts) ||
      !bind_export(b2c, "bench_b2c_order_requests", &g_b2c_order_requests) ||
      !bind_export(ks, "bench_order_inserts", &g_ks_order_inserts) ||
      !bind_export(zd, "bench_zd_order_messages", &g_zd_order_messages) ||
      !bind_export(xt, "bench_xt_orders", &g_xt_orders) ||
      !bind_export(yswp, "bench_yswp_order_inserts", &g_yswp_order_inserts))
    return 2;

  reg_on_response(&on_response);
  char identities[kIntfaceTextMax + 1];
  get_intface(identities);
  start_tradeapi();

  // The account's reporter and its trader API object.
  st_cpack connect = make_request(TID_Connect);
  std::strcpy(connect.body.vsvarstr0, "127.0.0.1:1");
  st_cpack login = make_request(TID_ReqUserLogin);
  CThostFtdcReqUserLoginField login_body{};
  std::strcpy(login_body.BrokerID, "9999");
  std::strcpy(login_body.UserID, "8001");
  put_body(login, login_body);
  if (g_fut_request(&connect) != 0 || g_fut_request(&login) != 0) {
    std::fprintf(stderr, "the gateway did not route to the adapter (%s)\n", identities);
    return 2;
  }

  g_order = make_request(TID_ReqOrderInsert);
  CThostFtdcInputOrderField order{};
  std::strcpy(order.InstrumentID, "cu2501");
  order.Direction = ctp::kDirectionBuy;
  order.CombOffsetFlag[0] = ctp::kOffsetOpen;
  order.CombHedgeFlag[0] = ctp::kHedgeSpeculation;
  order.OrderPriceType = ctp::kPriceTypeLimitPrice;
  order.TimeCondition = ctp::kTimeConditionGFD;
  order.VolumeCondition = ctp::kVolumeConditionAny;
  order.LimitPrice = 72010;
  order.VolumeTotalOriginal = 1;
  put_body(g_order, order);

  // The first order also waits for the connect before it: when it has reached the
  // trader API, the path is ready.
  st_cpack first = g_order;
  const uint64_t before = g_order_inserts(nullptr);
  g_fut_request(&first);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (g_order_inserts(nullptr) == before) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "no order reached the trader API\n");
      return 2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  while (g_answers.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // The Kingstar B2C account: connect, login, and a first order through the same path.
  st_cpack b2c_connect = make_request(TID_Connect, "KSB2C0", "8002");
  std::strcpy(b2c_connect.body.vsvarstr0, "127.0.0.1:1");
  st_cpack b2c_login = make_request(TID_ReqUserLogin, "KSB2C0", "8002");
  std::strcpy(login_body.UserID, "8002");
  put_body(b2c_login, login_body);
  g_b2c_order = g_order;
  std::strcpy(g_b2c_order.account, "8002");
  std::strcpy(g_b2c_order.intf_id, "KSB2C0");
  st_cpack b2c_first = g_b2c_order;
  const uint64_t b2c_before = g_b2c_order_requests(nullptr);
  const uint64_t answers_before = g_answers.load();
  if (g_fut_request(&b2c_connect) != 0 || g_fut_request(&b2c_login) != 0 ||
      g_fut_request(&b2c_first) != 0 || !wait_for_order(g_b2c_order_requests, b2c_before)) {
    std::fprintf(stderr, "no order reached the Kingstar B2C library\n");
    return 2;
  }
  while (g_answers.load() == answers_before)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // The KingstarAPI account: connect, login, and a first order through the same path.
  st_cpack ks_connect = make_request(TID_Connect, "KSB2C", kKingstarAccount);
  std::strcpy(ks_connect.body.vsvarstr0, "127.0.0.1:1");
  st_cpack ks_login = make_request(TID_ReqUserLogin, "KSB2C", kKingstarAccount);
  std::strcpy(login_body.UserID, kKingstarAccount);
  put_body(ks_login, login_body);
  g_ks_order = make_request(TID_ReqOrderInsert, "KSB2C", kKingstarAccount);
  put_body(g_ks_order, order);
  st_cpack ks_first = g_ks_order;
  const uint64_t ks_before = g_ks_order_inserts(nullptr);
  const uint64_t ks_answers_before = g_answers.load();
  if (g_fut_request(&ks_connect) != 0 || g_fut_request(&ks_login) != 0 ||
      g_fut_request(&ks_first) != 0 || !wait_for_order(g_ks_order_inserts, ks_before)) {
    std::fprintf(stderr, "no order reached the KingstarAPI stand-in\n");
    return 2;
  }
  while (g_answers.load() == ks_answers_before)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // The ZhiDa account: connect, login (the stand-in library names its instrument and HKD
  // account at once), and a first order through the same path.
  st_cpack zd_connect = make_request(TID_Connect, "ZDWP", kZhidaAccount);
  std::strcpy(zd_connect.body.vsvarstr0, "127.0.0.1:1");
  st_cpack zd_login = make_request(TID_ReqUserLogin, "ZDWP", kZhidaAccount);
  std::strcpy(login_body.UserID, kZhidaAccount);
  put_body(zd_login, login_body);
  g_zd_order = make_request(TID_ReqOrderInsert, "ZDWP", kZhidaAccount);
  put_body(g_zd_order, order);
  st_cpack zd_first = g_zd_order;
  const uint64_t zd_before = g_zd_order_messages(nullptr);
  if (g_fut_request(&zd_connect) != 0 || g_fut_request(&zd_login) != 0 ||
      g_fut_request(&zd_first) != 0 || !wait_for_order(g_zd_order_messages, zd_before)) {
    std::fprintf(stderr, "no order reached the ZhiDa stand-in\n");
    return 2;
  }

  // The XT account: connect, login, and a first order through the same path (the
  // exchange as the engine writes it).
  st_cpack xt_connect = make_request(TID_Connect, "XT", kXtAccount);
  std::strcpy(xt_connect.body.vsvarstr0, "127.0.0.1:1");
  st_cpack xt_login = make_request(TID_ReqUserLogin, "XT", kXtAccount);
  std::strcpy(login_body.UserID, kXtAccount);
  put_body(xt_login, login_body);
  g_xt_order = make_request(TID_ReqOrderInsert, "XT", kXtAccount);
  put_body(g_xt_order, order);
  std::strcpy(g_xt_order.reserved3, "SHFE");
  st_cpack xt_first = g_xt_order;
  const uint64_t xt_before = g_xt_orders(nullptr);
  const uint64_t xt_answers_before = g_answers.load();
  if (g_fut_request(&xt_connect) != 0 || g_fut_request(&xt_login) != 0 ||
      g_fut_request(&xt_first) != 0 || !wait_for_order(g_xt_orders, xt_before)) {
    std::fprintf(stderr, "no order reached the XT stand-in\n");
    return 2;
  }
  while (g_answers.load() == xt_answers_before)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // The Esunny account: connect, login, and a first order through the same path.
  st_cpack es_connect = make_request(TID_Connect, "YSWP", kEsunnyAccount);
  std::strcpy(es_connect.body.vsvarstr0, "127.0.0.1:1");
  st_cpack es_login = make_request(TID_ReqUserLogin, "YSWP", kEsunnyAccount);
  std::strcpy(login_body.UserID, kEsunnyAccount);
  put_body(es_login, login_body);
  g_yswp_order = make_request(TID_ReqOrderInsert, "YSWP", kEsunnyAccount);
  put_body(g_yswp_order, order);
  st_cpack es_first = g_yswp_order;
  const uint64_t es_before = g_yswp_order_inserts(nullptr);
  const uint64_t es_answers_before = g_answers.load();
  if (g_fut_request(&es_connect) != 0 || g_fut_request(&es_login) != 0 ||
      g_fut_request(&es_first) != 0 || !wait_for_order(g_yswp_order_inserts, es_before)) {
    std::fprintf(stderr, "no order reached the Esunny trade API stand-in\n");
    return 2;
  }
  while (g_answers.load() == es_answers_before)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  int rc = corvane::bench::run_and_compare(
      argc, argv,
      {
          {"600009 to ReqOrderInsert p50 (ns)", "BM_OrderToTraderApi",
           "BM_RecordHandedOverByConditionVariable", "p50_ns", Better::kLower, 3.0},
          {"600009 to ReqOrderInsert p99 (ns)", "BM_OrderToTraderApi",
           "BM_RecordHandedOverByConditionVariable", "p99_ns", Better::kLower, 3.0},
          {"B2C 600009 to its 6021 request p50 (ns)", "BM_OrderToB2cRequest",
           "BM_RecordHandedOverByConditionVariable", "p50_ns", Better::kLower, 3.0},
          {"B2C 600009 to its 6021 request p99 (ns)", "BM_OrderToB2cRequest",
           "BM_RecordHandedOverByConditionVariable", "p99_ns", Better::kLower, 3.0},
          {"BA_KSB2C 600009 to vendor ReqOrderInsert p50 (ns)", "BM_KingstarOrderToVendorApi",
           "BM_RecordHandedOverByConditionVariable", "p50_ns", Better::kLower, 3.0},
          {"BA_KSB2C 600009 to vendor ReqOrderInsert p99 (ns)", "BM_KingstarOrderToVendorApi",
           "BM_RecordHandedOverByConditionVariable", "p99_ns", Better::kLower, 3.0},
          {"ZDWP 600009 to the library's O message p50 (ns)", "BM_ZhidaOrderToLibrarySend",
           "BM_RecordHandedOverByConditionVariable", "p50_ns", Better::kLower, 3.0},
          {"ZDWP 600009 to the library's O message p99 (ns)", "BM_ZhidaOrderToLibrarySend",
           "BM_RecordHandedOverByConditionVariable", "p99_ns", Better::kLower, 3.0},
          {"BA_XT 600009 to XT order p50 (ns)", "BM_XtOrderToXtApi",
           "BM_RecordHandedOverByConditionVariable", "p50_ns", Better::kLower, 3.0},
          {"BA_XT 600009 to XT order p99 (ns)", "BM_XtOrderToXtApi",
           "BM_RecordHandedOverByConditionVariable", "p99_ns", Better::kLower, 3.0},
          {"BA_YSWP 600009 to Esunny OrderInsert p50 (ns)", "BM_EsunnyOrderToTradeApi",
           "BM_RecordHandedOverByConditionVariable", "p50_ns", Better::kLower, 3.0},
          {"BA_YSWP 600009 to Esunny OrderInsert p99 (ns)", "BM_EsunnyOrderToTradeApi",
           "BM_RecordHandedOverByConditionVariable", "p99_ns", Better::kLower, 3.0},
      });
  stop_tradeapi();
  std::fflush(stdout);
  return rc;
}
