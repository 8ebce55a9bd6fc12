// The order path through ForeignTradeApi.so (the Esunny foreign trade stand-in): an order
// insert until the order's first state record (OnRtnOrderState) reaches the callback,
// against the simbrokerd child of simbroker_bench.cpp, on an account of its own. Each
// order rests and is cancelled outside the timed part.
#include "bench/simbroker_bench_esunny.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "api/esunny/es_foreign_trade_api.h"
#include "api/esunny/es_record_io.h"
#include "bench/bench_compare.h"

namespace {

using namespace ESForeign;
using Clock = std::chrono::steady_clock;

// Both the fixed iteration count and the reserved size of the sample vector, so push_back does not
// reallocate in the middle of a run.
constexpr int64_t kOrderSamples = 5000;
// Upper bound on each single wait: a callback that does not come ends the wait as false after 10
// seconds.
constexpr int kWaitMs = 10000;

// What the benchmark waits for: the connection, the login's end, and the states of the
// order in flight.
class EsBenchSpi : public IEsunnyTradeSpi {
 public:
  void OnConnect() override {
    Signal([this] { connected_ = true; });
  }
  void OnInitFinished(int err) override {
    Signal([&] {
      ready_ = err == 0;
      init_done_ = true;
    });
  }
  // Handles failure alone. It sets init_done_ while ready_ stays false, so WaitReady returns false
  // at once; after a good login the wait goes on until OnInitFinished.
  void OnRspLogin(int err, int) override {
    if (err) Signal([this] { init_done_ = true; });
  }
  void OnRtnOrderState(const TEsOrderStateNoticeField* r) override {
    // Taken before the record is copied and the mutex is locked, so neither cost enters the
    // sample.
    Clock::time_point now = Clock::now();
    TEsOrderStateNoticeField s = load_record<TEsOrderStateNoticeField>(r);
    Signal([&] {
      // Drops states of any other order: with waiting_ at 4, a late state for request 2 changes
      // nothing. A cancel has its own id, but states are matched by the id the order was inserted
      // with.
      if (s.OrderField.RequestId != waiting_) return;
      if (!first_seen_) {
        first_seen_ = true;
        first_at_ = now;
      }
      order_no_ = s.OrderNo;
      if (s.OrderState == kStateQueued) queued_ = true;
      if (s.OrderState == kStateCancelled || s.OrderState == kStateFilled) finished_ = true;
    });
  }

  // Has to run before OrderInsert, since the first state can arrive on a library thread before
  // that call returns. Clearing the flags afterwards could wipe out that state.
  void Expect(int request_id) {
    std::lock_guard<std::mutex> lock(mutex_);
    first_seen_ = queued_ = finished_ = false;
    waiting_ = request_id;
  }
  // Wait gives the mutex back, so it is taken again to read first_at_. After a timeout *at holds
  // an old value, so the result must be checked first.
  bool WaitFirst(Clock::time_point* at) {
    bool ok = Wait([this] { return first_seen_; });
    std::lock_guard<std::mutex> lock(mutex_);
    *at = first_at_;
    return ok;
  }
  bool WaitQueued(int* order_no) {
    bool ok = Wait([this] { return queued_; });
    std::lock_guard<std::mutex> lock(mutex_);
    *order_no = order_no_;
    return ok;
  }
  bool WaitFinished() {
    return Wait([this] { return finished_; });
  }
  bool WaitConnected() {
    return Wait([this] { return connected_; });
  }
  bool WaitReady() {
    return Wait([this] { return init_done_; }) && ready_;
  }

 private:
  template <class F>
  void Signal(F change) {
    {
      // Changing the flags under the mutex means a waiter cannot miss a change between testing its
      // condition and going to sleep.
      std::lock_guard<std::mutex> lock(mutex_);
      change();
    }
    cv_.notify_all();
  }
  template <class P>
  bool Wait(P done) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns at once if the condition already holds, sleeps again after a spurious wake-up, and
    // on timeout returns the condition's last value.
    return cv_.wait_for(lock, std::chrono::milliseconds(kWaitMs), done);
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  bool connected_ = false, ready_ = false, init_done_ = false;
  bool first_seen_ = false, queued_ = false, finished_ = false;
  int waiting_ = 0;
  int order_no_ = 0;
  Clock::time_point first_at_;
};

IEsunnyTradeApi* g_es_api = nullptr;
EsBenchSpi g_es_spi;
// One counter for the login, the orders and the cancels, carried across repetitions, so no id
// repeats in the session. With the login on 1, the first order gets 2, its cancel 3 and the next
// order 4.
int g_es_next_id = 1;

void BM_OrderToFirstStateThroughForeignTradeApi(benchmark::State& state) {
  std::vector<uint32_t> samples;
  samples.reserve(static_cast<size_t>(kOrderSamples));
  TEsOrderInsertReqField order{};
  set_text(order.ClientNo, kEsunnyBenchInvestor);
  set_text(order.CommodityNo, kEsunnyBenchCommodity);
  set_text(order.ContractNo, kEsunnyBenchContract);
  order.OrderType = kOrderTypeLimit;
  order.OrderMode = 'E';
  order.OrderWay = '3';
  order.IsRiskOrder = 'N';
  order.Direct = kSideBuy;
  order.Offset = 'N';
  order.Hedge = 'T';
  order.OrderPrice = kEsunnyBenchRestingPrice;  // far below the market: it rests
  order.OrderVol = 1;
  for (auto _ : state) {
    int id = g_es_next_id++;
    order.RequestId = id;
    g_es_spi.Expect(id);
    Clock::time_point sent = Clock::now();
    if (g_es_api->OrderInsert(&order, &id) != kEsOk) {
      state.SkipWithError("OrderInsert refused");
      break;
    }
    Clock::time_point first;
    if (!g_es_spi.WaitFirst(&first)) {
      state.SkipWithError("no order state");
      break;
    }
    samples.push_back(static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(first - sent).count()));

    // The samples come from the two timestamps; pausing only keeps the cancel out of the
    // benchmark's own reported time.
    state.PauseTiming();
    int order_no = 0;
    // The first state need not be the queued one, so the cancel waits for that and takes the order
    // number from it.
    bool queued = g_es_spi.WaitQueued(&order_no);
    TEsOrderActionReqField cancel{order_no};
    int cancel_id = g_es_next_id++;
    // Each step runs only if the one before succeeded: no cancel without a queued order, and no
    // wait for a cancel that was refused.
    bool cancelled =
        queued && g_es_api->OrderAction(&cancel, &cancel_id) == kEsOk && g_es_spi.WaitFinished();
    state.ResumeTiming();
    if (!cancelled) {
      state.SkipWithError("the order was not cancelled");
      break;
    }
  }
  corvane::bench::report_percentiles(state, samples);
}

BENCHMARK(BM_OrderToFirstStateThroughForeignTradeApi)->Iterations(kOrderSamples)->Repetitions(3);

}  // namespace

bool esunny_bench_start(int port) {
  std::string library = std::string(CORVANE_BIN_DIR) + "/ForeignTradeApi.so";
  // RTLD_NOW resolves the library's functions here instead of during the first timed order. The
  // handle is not closed, so the code stays loaded as long as the process runs.
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  using Create = IEsunnyTradeApi* (*)(const char*, int*, const char*, const char*);
  auto create =
      handle ? reinterpret_cast<Create>(dlsym(handle, "ESForeign_CreateTradeApi")) : nullptr;
  if (!create) return false;
  int error = 0;
  g_es_api = create("", &error, "", "");
  if (!g_es_api) return false;
  // Registered before the address is set, because WaitConnected depends on OnConnect reaching this
  // object.
  g_es_api->RegisterSpi(&g_es_spi);
  TEsAddressField address{};
  set_text(address.Ip, "127.0.0.1");
  address.Port = static_cast<uint16_t>(port);
  TEsLoginReqField login{};
  login.IsForcePassword = 'N';
  login.LoginKind = 'c';
  login.IsCaLogin = 'N';
  set_text(login.UserNo, kEsunnyBenchInvestor);
  set_text(login.Password, kEsunnyBenchPassword);
  int id = g_es_next_id++;
  // The chain stops at the first step that fails. g_es_api then stays set, and esunny_bench_stop
  // still releases it.
  return g_es_api->SetAddress(&address) == kEsOk && g_es_spi.WaitConnected() &&
         g_es_api->Login(&login, &id) == kEsOk && g_es_spi.WaitReady();
}

void esunny_bench_stop() {
  // The null test lets this run after a start that failed early, and a second call does nothing.
  if (g_es_api) g_es_api->Release();
  g_es_api = nullptr;
}
