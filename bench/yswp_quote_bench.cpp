// The Esunny adapter's market data beside the CTP market-data handler, in the same run:
// - figure: a quote set at the simulated broker (SetQuote) until its 300005 reaches a
//   gateway callback through TapQuoteAPI.so, BA_YSWP's TAP quote handler and Tradehub.so;
//   latency median and 99th percentile;
// - baseline: the same quote through thostmduserapi.so, BA_CTP's market-data handler and
//   Tradehub.so, measured from the same SetQuote.
// Target: within 2x of the baseline.
//
// The broker runs in this process on loopback; both adapters subscribe the same HKEX
// instrument (BA_YSWP as "HKEX HSI <contract>" through its quote side's HKFE, BA_CTP by the
// broker's id). The adapters' console echo goes to /dev/null.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "api/ctp/ctp_fields.h"
#include "bench/bench_compare.h"
#include "gateway/st_cpack.h"
#include "gateway/tradehub_api.h"
#include "sim/broker/sim_broker.h"

namespace {

using corvane::bench::Better;
using corvane::bench::bind_export;

// Both the fixed iteration count of a repetition and the reserve of its sample vector, so each
// repetition yields 2000 latencies.
constexpr int64_t kSamples = 2000;
constexpr const char* kCtpAccount = "000201";
constexpr const char* kEsunnyAccount = "000202";
constexpr const char* kEsunnyPassword = "sim202";

FutRequestFn g_fut_request = nullptr;
simbroker::SimBroker* g_broker = nullptr;
std::string g_broker_id;    // "HSI2701"
std::string g_esunny_text;  // "HKEX HSI 2701"
// Main's warm-up and both benchmarks share this, so each run goes on from the last price set. The
// values are whole numbers, which a double holds exactly, so the waits can compare them with ==
// and !=.
double g_price = 20000;

// The last price and arrival time of the newest quote each adapter delivered.
struct Arrival {
  // Stored after at_ns and with release: a reader that sees a new price here also sees the arrival
  // time that belongs to it.
  std::atomic<double> last{0};
  std::atomic<int64_t> at_ns{0};
};
Arrival g_ctp, g_esunny;
// Successful market-data logins of either adapter; main waits for two.
std::atomic<int> g_logins{0};
std::atomic<int> g_instruments{0};

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Quotes arrive here on other threads while a benchmark spins, so the results leave through
// atomics. The two instrument names it compares with are set before the callback is registered and
// stay unchanged, so they need no lock.
void CV_STDCALL on_response(st_cpack* pack) {
  if (pack->rt == TID_OnRtnDepthMarketData) {
    CThostFtdcDepthMarketDataField d;
    get_body(*pack, &d);
    Arrival* a = nullptr;
    // The instrument text tells which adapter delivered the quote: "HSI2701" comes from BA_CTP,
    // "HKEX HSI 2701" from BA_YSWP. Quotes of other instruments are dropped.
    if (g_broker_id == d.InstrumentID) a = &g_ctp;
    if (g_esunny_text == d.InstrumentID) a = &g_esunny;
    if (!a) return;
    // The clock is read here, before the price is published, so the time the waiting thread takes
    // to notice the price isn't part of the sample.
    a->at_ns.store(now_ns(), std::memory_order_relaxed);
    a->last.store(d.LastPrice, std::memory_order_release);
  } else if (pack->rt == TID_MdReqUserLogin && pack->error_id == 0) {
    g_logins.fetch_add(1);
  } else if (pack->rt == TID_ReqQryInstrument) {
    g_instruments.fetch_add(1);
  }
}

void set_quote(double last) {
  simbroker::Quote q;
  q.last = last;
  q.bid[0] = last - 1;
  q.bid_volume[0] = 1;
  q.ask[0] = last + 1;
  q.ask_volume[0] = 1;
  q.open = q.high = q.low = last;
  g_broker->SetQuote(g_broker_id, q);
}

// One quote per iteration: the latency from SetQuote to the adapter's 300005 of it.
void quote_path(benchmark::State& state, Arrival& arrival) {
  std::vector<int64_t> samples;
  samples.reserve(static_cast<size_t>(kSamples));
  for (auto _ : state) {
    // Steps 20000, 20001 and so on to 21000, then back to 20000. Two quotes in a row never share a
    // price, so the arrival of the previous one can't end the wait for this one.
    g_price = g_price >= 21000 ? 20000 : g_price + 1;
    const double price = g_price;
    // Taken before set_quote, so filling the quote and the broker's own handling of it count for
    // both adapters alike.
    const int64_t t0 = now_ns();
    set_quote(price);
    // Spins instead of sleeping. The acquire pairs with the release store in on_response, which is
    // why the relaxed read of at_ns below is enough.
    while (arrival.last.load(std::memory_order_acquire) != price) {
    }
    samples.push_back(arrival.at_ns.load(std::memory_order_relaxed) - t0);
    // Both adapters have taken it before the next quote.
    while (g_ctp.last.load() != price || g_esunny.last.load() != price) {
    }
  }
  corvane::bench::report_percentiles(state, samples);
}

// Both adapters stay subscribed in both benchmarks, and only the Arrival being timed differs, so
// the figure and the baseline run under the same load.
void BM_QuoteToGatewayThroughEsunnyTap(benchmark::State& state) { quote_path(state, g_esunny); }
void BM_QuoteToGatewayThroughCtpMd(benchmark::State& state) { quote_path(state, g_ctp); }

// Real time, because the quote travels through other threads whose work this thread's CPU time
// would not show.
BENCHMARK(BM_QuoteToGatewayThroughEsunnyTap)->Iterations(kSamples)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_QuoteToGatewayThroughCtpMd)->Iterations(kSamples)->Repetitions(3)->UseRealTime();

// The pack is cleared first because it starts out as a plain local; callers then add only the
// body. Both texts must fit their fields together with the terminating zero.
st_cpack make_request(uint32_t rt, const char* intf_id, const char* account) {
  st_cpack pack;
  clear_cpack(pack);
  pack.rt = rt;
  std::strcpy(pack.account, account);
  std::strcpy(pack.intf_id, intf_id);
  return pack;
}

// Polls every 2 ms for up to 20 seconds. The condition is called anew on each poll, so it may do
// work of its own, as the quote wait in main does. It is tested before the deadline, so one that
// already holds returns true at once.
bool wait_for(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  simbroker::SimBrokerConfig config = simbroker::SimBrokerConfig::Defaults();
  config.quote_interval_ms = 0;
  for (auto& spec : simbroker::ForeignInstruments(config.ResolvedTradingDay()))
    config.instruments.push_back(spec);
  simbroker::SimBroker broker(config);
  if (!broker.Start(0)) {
    std::fprintf(stderr, "the simulated broker did not start\n");
    return 2;
  }
  g_broker = &broker;
  // The first HSI contract of the configuration serves both adapters.
  for (const auto& spec : broker.config().instruments)
    if (spec.product == "HSI") {
      g_broker_id = spec.id;
      break;
    }
  // Dropping the three letters of the product turns "HSI2701" into "2701", which gives "HKEX HSI
  // 2701".
  g_esunny_text = "HKEX HSI " + g_broker_id.substr(3);
  const std::string front = "127.0.0.1:" + std::to_string(broker.port());

  corvane::bench::BenchFolder folder;
  for (const char* lib : {"Tradehub.so", "BA_CTP.so", "thosttraderapi.so", "thostmduserapi.so",
                          "BA_YSWP.so", "ForeignTradeApi.so", "EsunnyQuot.so", "TapQuoteAPI.so"})
    if (!folder.link(CORVANE_BIN_DIR, lib, lib)) {
      std::fprintf(stderr, "%s not built\n", lib);
      return 2;
    }
  // Both ini files are in place, and the folder entered, before the gateway is loaded and the
  // first request goes out.
  std::ofstream(folder.path() + "config.ini")
      << "[ESHQ]\nEXCH=HKEX\nEXCHTRANSFORM=HKFE=HKEX\nEXCHTRANSFORM_HQ_SUB=HKEX=HKFE\n";
  std::ofstream(folder.path() + "YSConfig.ini")
      << "[APP]\nAppID=simclient\nCer=0000000000000000\nHQLoginName=" << kEsunnyAccount
      << "\nHQPassword=x\n";
  folder.enter();
  corvane::bench::keep_console_for_the_benchmark();

  // RTLD_NOW makes an unresolved symbol fail here with dlerror's text rather than at a first call
  // in the middle of a measurement.
  void* gateway = dlopen((folder.path() + "Tradehub.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!gateway) {
    std::fprintf(stderr, "dlopen: %s\n", dlerror());
    return 2;
  }
  RegOnResponseFn reg_on_response = nullptr;
  GetIntfaceFn get_intface = nullptr;
  StartStopFn start_mdapi = nullptr, start_tradeapi = nullptr, stop_mdapi = nullptr,
              stop_tradeapi = nullptr;
  if (!bind_export(gateway, "Fut_Request", &g_fut_request) ||
      !bind_export(gateway, "RegOnResponse", &reg_on_response) ||
      !bind_export(gateway, "get_intface", &get_intface) ||
      !bind_export(gateway, "start_mdapi", &start_mdapi) ||
      !bind_export(gateway, "start_tradeapi", &start_tradeapi) ||
      !bind_export(gateway, "stop_mdapi", &stop_mdapi) ||
      !bind_export(gateway, "stop_tradeapi", &stop_tradeapi))
    return 2;
  // Registered before the APIs start, so that no early response goes unseen.
  reg_on_response(&on_response);
  char identities[kIntfaceTextMax + 1];
  get_intface(identities);
  start_mdapi();
  start_tradeapi();

  // BA_YSWP: the trade login brings the product table the quote side needs.
  st_cpack connect = make_request(TID_Connect, "YSWP", kEsunnyAccount);
  std::strcpy(connect.body.vsvarstr0, front.c_str());
  st_cpack login = make_request(TID_ReqUserLogin, "YSWP", kEsunnyAccount);
  CThostFtdcReqUserLoginField body{};
  std::strcpy(body.UserID, kEsunnyAccount);
  std::strcpy(body.Password, kEsunnyPassword);
  put_body(login, body);
  g_fut_request(&connect);
  // on_response does not record the answer to the connect, so a fixed pause separates it from the
  // login.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  g_fut_request(&login);
  // The first instrument row stands for a completed trade login; the login's own answer isn't
  // counted.
  if (!wait_for([] { return g_instruments.load() > 0; })) {
    std::fprintf(stderr, "BA_YSWP did not log in (%s)\n", identities);
    return 2;
  }
  st_cpack es_md = make_request(TID_MdConnect, "YSWP", kEsunnyAccount);
  std::strcpy(es_md.body.vsvarstr0, front.c_str());
  g_fut_request(&es_md);
  // BA_CTP's market data.
  st_cpack ctp_md = make_request(TID_MdConnect, "CTP", kCtpAccount);
  std::strcpy(ctp_md.body.vsvarstr0, front.c_str());
  g_fut_request(&ctp_md);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  st_cpack ctp_login = make_request(TID_MdReqUserLogin, "CTP", kCtpAccount);
  std::strcpy(body.BrokerID, "9999");
  std::strcpy(body.UserID, kCtpAccount);
  put_body(ctp_login, body);
  g_fut_request(&ctp_login);
  // Only BA_CTP is sent a market-data login request here. The second login counted has to follow
  // from BA_YSWP's connect.
  if (!wait_for([] { return g_logins.load() >= 2; })) {
    std::fprintf(stderr, "the market-data logins did not come\n");
    return 2;
  }
  st_cpack es_sub = make_request(TID_SubscribeMarketData, "YSWP", kEsunnyAccount);
  es_sub.body.lserial0 = 1;
  std::strcpy(es_sub.body.vsvarstr0, g_esunny_text.c_str());
  st_cpack ctp_sub = make_request(TID_SubscribeMarketData, "CTP", kCtpAccount);
  ctp_sub.body.lserial0 = 1;
  std::strcpy(ctp_sub.body.vsvarstr0, g_broker_id.c_str());
  g_fut_request(&es_sub);
  g_fut_request(&ctp_sub);
  // The quote is set again on each poll, since one set before a subscription takes effect may not
  // be delivered. Both last prices start at 0, so the condition can't hold before a real quote has
  // come through each adapter.
  if (!wait_for([] {
        set_quote(g_price);
        return g_ctp.last.load() == g_price && g_esunny.last.load() == g_price;
      })) {
    std::fprintf(stderr, "no quote reached the gateway through both adapters\n");
    return 2;
  }

  // The strings must match the benchmark function names above. With the factor 2.0, a baseline of
  // 50000 ns allows a figure of up to 100000 ns.
  int rc = corvane::bench::run_and_compare(
      argc, argv,
      {
          {"SetQuote to 300005 through BA_YSWP's TAP handler p50 (ns)",
           "BM_QuoteToGatewayThroughEsunnyTap", "BM_QuoteToGatewayThroughCtpMd", "p50_ns",
           Better::kLower, 2.0},
          {"SetQuote to 300005 through BA_YSWP's TAP handler p99 (ns)",
           "BM_QuoteToGatewayThroughEsunnyTap", "BM_QuoteToGatewayThroughCtpMd", "p99_ns",
           Better::kLower, 2.0},
      });
  // The gateway's APIs stop while the broker is still running, and the broker goes last.
  stop_mdapi();
  stop_tradeapi();
  broker.Stop();
  std::fflush(stdout);
  return rc;
}
