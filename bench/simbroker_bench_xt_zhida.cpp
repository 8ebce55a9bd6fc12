// Order round trips through XtTraderApi.so (order() until the order's first
// onRtnOrderDetail) and ShZdTradeLib.so (an "O" message until its first "O1", made from
// the order's accepted return). Each order rests and is cancelled outside the timed part,
// and the next one starts only once the library has answered the cancel (its account
// push for the cancelled return included), so no sample waits for the one before.
#include "bench/simbroker_bench_xt_zhida.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "api/xt/xt_trader_api.h"
#include "api/zhida/shzd_trade_lib.h"
#include "sim/broker/protocol.h"

namespace simbroker_bench {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int64_t kOrderSamples = 5000;
constexpr int kWaitMs = 10000;

// Set by StartXtAndZhiDa, which therefore has to run before the benchmarks: they take no arguments
// of their own and read the instrument here.
std::string g_instrument;

// Waits on one condition variable for flags the callbacks set.
class Waiter {
 public:
  // Holds no flags itself. The owner's fields are guarded because callbacks change them inside
  // this call and Wait tests them under the same mutex.
  template <class F>
  void Signal(F change) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      change();
    }
    cv_.notify_all();
  }
  template <class P>
  bool Wait(P done) {
    std::unique_lock<std::mutex> lock(mutex_);
    // False means the time ran out with the condition still unmet; a flag set before the call
    // makes it return without sleeping.
    return cv_.wait_for(lock, std::chrono::milliseconds(kWaitMs), done);
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
};

class XtSpi : public xti::XtTraderApiCallback {
 public:
  void onConnected(bool success, const char*) override {
    // Latches: once a connection has succeeded, a later call with false does not clear it.
    w.Signal([&] { connected = connected || success; });
  }
  void onRtnLoginStatus(const char*, int status, const char*) override {
    w.Signal([&] { ready = ready || status == xti::kLoginReady; });
  }
  void onUserLogin(const char*, const char*, int, const xti::XtError& error) override {
    // Lets the login wait end early on a refusal. A success here is not enough, as StartXtAndZhiDa
    // still needs the kLoginReady status.
    w.Signal([&] { login_failed = !error.isSuccess(); });
  }
  void onRtnOrderDetail(const xti::COrderDetail* d) override {
    // Read before the lock, so waiting for the mutex does not lengthen the sample.
    Clock::time_point now = Clock::now();
    w.Signal([&] {
      // Details are not matched to an order, so any push after Expect counts as the first. That
      // holds only while one order is in flight, which is why the loop waits for the cancel's
      // answer before the next one.
      if (!first_seen) {
        first_seen = true;
        first_at = now;
      }
      if (d->status == '2') queued = true;
    });
  }
  void onOrder(int, int order_id, const xti::XtError&) override {
    // The error is not looked at; the id carries the outcome. The loop waits for a non-zero id and
    // goes on only with a positive one.
    w.Signal([&] { answered_id = order_id; });
  }
  void onCancel(int, const xti::XtError& error) override {
    w.Signal([&] { cancel_answered = true, cancel_ok = error.isSuccess(); });
  }
  void Expect() {
    // Goes through Signal for its lock. It must come before the order is sent, or it could erase
    // that order's own push.
    w.Signal([&] {
      first_seen = queued = cancel_answered = cancel_ok = false;
      answered_id = 0;
    });
  }

  Waiter w;
  bool connected = false, ready = false, login_failed = false;
  bool first_seen = false, queued = false, cancel_answered = false, cancel_ok = false;
  int answered_id = 0;
  Clock::time_point first_at;
};

class ZdOut : public IShZdTradeOutLib {
 public:
  int OnReceiveTradeInfo(const CShZdMessage* m) override {
    Clock::time_point now = Clock::now();
    std::string type = m->GetMesgType();
    w.Signal([&] {
      if (type == "A1") {
        login_answered = true;
        // Tag 404 equal to "00000" is taken as success, here and for the cancel's answer.
        login_ok = std::string(m->GetString(404)) == "00000";
      } else if (type == "O1" && std::atoi(m->GetString(305)) == waiting && !first_seen) {
        first_seen = true;
        first_at = now;
        order_number = m->GetString(301);
      } else if (type == "C1") {
        // Not matched to an order either; this relies on a single cancel being outstanding.
        cancel_answered = true;
        cancel_ok = std::string(m->GetString(404)) == "00000";
      }
    });
    return 0;
  }
  int OnReceiveMarketInfo(const CShZdMessage*) override { return 0; }
  int OnReceiveErrorInfo(int, const char*) override { return 0; }
  void SetOption(int) override {}
  void Expect(int ref) {
    w.Signal([&] {
      first_seen = cancel_answered = cancel_ok = false;
      waiting = ref;
    });
  }

  Waiter w;
  bool login_answered = false, login_ok = false;
  bool first_seen = false, cancel_answered = false, cancel_ok = false;
  int waiting = 0;
  std::string order_number;
  Clock::time_point first_at;
};

xti::XtTraderApi* g_xt = nullptr;
XtSpi g_xt_spi;
IShZdTradeLib* g_zd = nullptr;
ZdOut g_zd_out;

void BM_OrderRoundTripThroughXtTraderApi(benchmark::State& state) {
  std::vector<uint32_t> samples;
  samples.reserve(static_cast<size_t>(kOrderSamples));
  xti::COrdinaryOrder order;
  simbroker::SetText(order.account_id, kXtInvestor);
  simbroker::SetText(order.instrument, g_instrument);
  simbroker::SetText(order.market, "DCE");
  order.price_type = xti::kPriceLimit;
  order.price = 2800;  // far below the market: it rests
  order.volume = 1;
  order.operation_type = xti::kOpenLong;
  // The login used request 1, so the first order goes out as 2 and its cancel as 3. The count
  // starts over in each repetition.
  int request = 1;
  for (auto _ : state) {
    g_xt_spi.Expect();
    Clock::time_point sent = Clock::now();
    // The result is not examined: an order that brings no push shows up as the timeout below.
    g_xt->order(&order, ++request);
    XtSpi& s = g_xt_spi;
    if (!s.w.Wait([&] { return s.first_seen; })) {
      state.SkipWithError("no order push");
      break;
    }
    samples.push_back(static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(s.first_at - sent).count()));

    state.PauseTiming();
    // The queued push and the order() answer may come in either order, and both are needed: the
    // first shows the order rests, the second gives the id to cancel. A negative id ends the wait
    // but sends no cancel.
    bool cancelled = s.w.Wait([&] { return s.queued && s.answered_id != 0; }) && s.answered_id > 0;
    if (cancelled) {
      g_xt->cancel(s.answered_id, ++request);
      cancelled = s.w.Wait([&] { return s.cancel_answered; }) && s.cancel_ok;
    }
    state.ResumeTiming();
    if (!cancelled) {
      state.SkipWithError("the order was not cancelled");
      break;
    }
  }
  corvane::bench::report_percentiles(state, samples);
}

// Puts the account in tag 12, which the login, order and cancel messages all carry.
CShZdMessage ZdMessage(const char* type) {
  CShZdMessage m;
  m.SetMsgType(type);
  m.SetTag(12, kZhiDaInvestor);
  return m;
}

void BM_OrderRoundTripThroughShZdTradeLib(benchmark::State& state) {
  std::vector<uint32_t> samples;
  samples.reserve(static_cast<size_t>(kOrderSamples));
  // Built once and reused; only tag 305 changes from one order to the next.
  CShZdMessage order = ZdMessage("O");
  // The account with its currency appended, here "900005CNY".
  order.SetTag(11, (std::string(kZhiDaInvestor) + "CNY").c_str());
  order.SetTag(306, "DCE");
  order.SetTag(307, g_instrument.c_str());
  order.SetTag(308, "1");
  order.SetTag(309, "1");
  order.SetTag(310, "2800.00");  // far below the market: it rests
  order.SetTag(401, "1");
  int ref = 0;
  for (auto _ : state) {
    ZdOut& o = g_zd_out;
    o.Expect(++ref);
    // Set before the clock is read, so formatting the number is not timed.
    order.SetTag(305, std::to_string(ref).c_str());
    Clock::time_point sent = Clock::now();
    g_zd->SendTradeMessage(&order);
    if (!o.w.Wait([&] { return o.first_seen; })) {
      state.SkipWithError("no O1");
      break;
    }
    samples.push_back(static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(o.first_at - sent).count()));

    state.PauseTiming();
    CShZdMessage cancel = ZdMessage("C");
    // The number comes from this order's "O1", so the cancel can only be built after that wait has
    // succeeded.
    cancel.SetTag(301, o.order_number.c_str());
    g_zd->SendTradeMessage(&cancel);
    bool cancelled = o.w.Wait([&] { return o.cancel_answered; }) && o.cancel_ok;
    state.ResumeTiming();
    if (!cancelled) {
      state.SkipWithError("the order was not cancelled");
      break;
    }
  }
  // Also reached after a break, with the samples gathered up to then.
  corvane::bench::report_percentiles(state, samples);
}

// XtAndZhiDaComparisons refers to these two functions by name in strings, so a rename has to be
// made there too.
BENCHMARK(BM_OrderRoundTripThroughXtTraderApi)->Iterations(kOrderSamples)->Repetitions(3);
BENCHMARK(BM_OrderRoundTripThroughShZdTradeLib)->Iterations(kOrderSamples)->Repetitions(3);

}  // namespace

// Brings up XT fully before ZhiDa. On failure it leaves what was already created in g_xt and g_zd
// for StopXtAndZhiDa to release.
bool StartXtAndZhiDa(int port, const std::string& password, const std::string& instrument,
                     std::string* why) {
  g_instrument = instrument;
  std::string front = "tcp://127.0.0.1:" + std::to_string(port);
  g_xt = xti::XtTraderApi::createXtTraderApi(front.c_str());
  // Set before init(), since the wait for the connection depends on onConnected reaching this
  // object.
  g_xt->setCallback(&g_xt_spi);
  XtSpi& s = g_xt_spi;
  if (!g_xt->init() || !s.w.Wait([&] { return s.connected; })) {
    *why = "XtTraderApi.so did not connect";
    return false;
  }
  g_xt->reqUserLogin(kXtInvestor, password.c_str(), 1);
  // Either outcome ends the wait; testing ready again then tells a login from a refusal or a
  // timeout.
  if (!s.w.Wait([&] { return s.ready || s.login_failed; }) || !s.ready) {
    *why = "XtTraderApi.so did not log in";
    return false;
  }
  g_zd = GetShZdTradeLib();
  g_zd->Init();
  // In place before the connection and the login, whose "A1" answer arrives through this object.
  g_zd->RegisterOutLib(&g_zd_out);
  if (g_zd->ConnectTrade("127.0.0.1", port) != 0) {
    *why = "ShZdTradeLib.so did not connect";
    return false;
  }
  CShZdMessage login = ZdMessage("A");
  login.SetTag(16, password.c_str());
  g_zd->SendTradeMessage(&login);
  ZdOut& o = g_zd_out;
  if (!o.w.Wait([&] { return o.login_answered; }) || !o.login_ok) {
    *why = "ShZdTradeLib.so did not log in";
    return false;
  }
  return true;
}

void StopXtAndZhiDa() {
  // The null tests cover a start that stopped halfway, for example with XT up and ZhiDa not yet
  // created.
  if (g_zd) g_zd->Release();
  if (g_xt) g_xt->release();
  g_zd = nullptr;
  g_xt = nullptr;
}

std::vector<corvane::bench::Comparison> XtAndZhiDaComparisons(const char* baseline) {
  using corvane::bench::Better;
  // The last figure is the allowed ratio to the baseline: with a baseline p50 of 20000 ns, the
  // round trip's p50 may reach 60000 ns.
  return {
      {"XtTraderApi order round trip p50 (ns)", "BM_OrderRoundTripThroughXtTraderApi", baseline,
       "p50_ns", Better::kLower, 3.0},
      {"XtTraderApi order round trip p99 (ns)", "BM_OrderRoundTripThroughXtTraderApi", baseline,
       "p99_ns", Better::kLower, 3.0},
      {"ShZdTradeLib order round trip p50 (ns)", "BM_OrderRoundTripThroughShZdTradeLib", baseline,
       "p50_ns", Better::kLower, 3.0},
      {"ShZdTradeLib order round trip p99 (ns)", "BM_OrderRoundTripThroughShZdTradeLib", baseline,
       "p99_ns", Better::kLower, 3.0},
  };
}

}  // namespace simbroker_bench
