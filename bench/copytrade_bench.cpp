// The copy-trading engine's reaction time, beside a thread hand-off through a condition
// variable measured in the same run (the engine's path has one such hand-off: from the
// gateway's delivering thread to its dispatch thread):
// - engine path: a sample account's order return enters the gateway's fan-out (from a
//   bench adapter) until the hedge order reaches the adapter's Fut_Request; Tradehub.so
//   and Followcore.so as shipped, 10 strategy instances, the engine's log written to its
//   file. Target: within 10x of the baseline (median and 99th percentile).
// - full path: the simulated broker (in this process, on loopback) takes a sample order
//   from another terminal (opening and closing one lot in turn, filled at once) and sends
//   its returns; BA_CTP's trader library receives them,
//   the engine decides, and BA_CTP calls the trader API's order insert for the hedge (seen
//   by its answer, which it posts right after the call on the same thread). Target 100x:
//   several socket hops and the adapter's threads; the target catches a fixed sleep on
//   the path. The same across back ends: a Kingstar B2C sample (BA_KSB2C0) onto an XT
//   order account (BA_XT, seen by its first answer, posted right after the call as
//   BA_CTP's), and a ZhiDa sample (BA_ZDWP, HSI) onto an Esunny order account (BA_YSWP,
//   "HKEX HSI", through a contract map line), seen when its OrderInsert call into the
//   folder's ForeignTradeApi.so returned: a forwarding probe before the stand-in, as
//   BA_YSWP posts no answer of its own for an accepted order, only its first return.
// - journal append: one follow journal record built and written (one write() to a file in
//   the program's dat/ folder), the step the engine takes before every hedge request.
//   Target: within 2x of the baseline; the engine path above includes it.
// Every iteration is spaced so that each record finds the threads idle, as a single
// event in a quiet market does. The libraries' lines to standard output go to /dev/null
// (the terminal is a GUI program without a console); their log files are written.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "api/ctp/ctp_fields.h"
#include "bench/bench_compare.h"
#include "common/stage_times.h"
#include "common/text_helpers.h"
#include "copytrade/demo/copytrade_rig.h"
#include "copytrade/follow_journal.h"
#include "gateway/st_cpack.h"
#include "sim/broker/sim_broker.h"

namespace {

using corvane::bench::Latencies;
using corvane::bench::now_ns;
using corvane::bench::pause_yielding;

using copytrade_rig::LinkRow;
using copytrade_rig::Terminal;
using corvane::bench::Better;
using corvane::bench::bind_export;

constexpr int64_t kEngineSamples = 20000;
constexpr int64_t kFullPathSamples = 2000;
constexpr int64_t kHedgeWaitNs = 30000000000;  // a full-path hedge not called by then failed
// How often the full path's program looks whether the hedge came (outside timing).
constexpr std::chrono::microseconds kFullPathCheckEvery{100};
constexpr int kInstances = 10;
constexpr const char* kBenchSample = "S00";
constexpr const char* kBenchInstrument = "m2405";

// ---------------------------------------------------------------------------------------
// Baseline: one thread hands a record to another through a condition variable.

void BM_HandOffThroughConditionVariable(benchmark::State& state) {
  corvane::bench::measure_condition_variable_handoff(state, [] { pause_yielding(100000); });
}

// ---------------------------------------------------------------------------------------
// The engine's path

typedef void (*DeliverFn)(const st_cpack*);
typedef int (*OrderCountFn)();
typedef int64_t (*LastOrderFn)(st_cpack*);
typedef int (*CallCountFn)();
typedef int64_t (*LastCallFn)();

// An instrument a full-path sample trades: the broker's id and the best prices of the
// book the bench sets (orders at them cross the book and fill at once).
struct SampleBook {
  std::string id;
  double bid = 0, ask = 0;
};

struct Setup {
  std::unique_ptr<corvane::bench::BenchFolder> folder;
  Terminal terminal;
  DeliverFn deliver = nullptr;
  OrderCountFn order_count = nullptr;
  LastOrderFn last_order = nullptr;
  CallCountFn esunny_order_calls = nullptr;  // the folder's ForeignTradeApi.so probe
  LastCallFn esunny_last_order_call_ns = nullptr;
  std::unique_ptr<simbroker::SimBroker> broker;
  SampleBook domestic;  // m (DCE): the CTP and the B2C samples
  SampleBook foreign;   // HSI (HKEX): the ZhiDa sample, mapped to Esunny's text
  bool full_path_ready = false;
  std::string error;
};

Setup& setup() {
  static Setup* s = new Setup();  // library threads may outlive static destruction
  return *s;
}

st_cpack Record(uint32_t rt, const char* account) {
  st_cpack record;
  clear_cpack(record);
  record.rt = rt;
  record.success = 1;
  record.rec_count = 1;
  copy_field(record.account, account);
  copy_field(record.intf_id, "FCB");
  return record;
}

// Ten order accounts A00..A09 each following one sample account S00..S09; the sample
// S00's orders are hedged by A00, the other nine instances see every record too.
bool PrepareEngine() {
  Setup& s = setup();
  for (int i = 0; i < kInstances; ++i) {
    char account[8];
    std::snprintf(account, sizeof account, "A%02d", i);
    st_cpack route = Record(TID_ReqQryOrder, account);  // teaches the gateway the route
    if (s.terminal.Request(&route) != 0) {
      s.error = "the gateway did not route to the bench adapter";
      return false;
    }
  }
  CThostFtdcInstrumentField instrument = {};
  copy_field(instrument.InstrumentID, kBenchInstrument);
  copy_field(instrument.ExchangeID, "DCE");
  instrument.PriceTick = 1;
  st_cpack answer = Record(TID_ReqQryInstrument, "A00");
  put_body(answer, instrument);
  s.deliver(&answer);

  std::vector<LinkRow> rows;
  for (int i = 0; i < kInstances; ++i) {
    LinkRow row;
    char name[8];
    std::snprintf(name, sizeof name, "A%02d", i);
    row.order_account = name;
    std::snprintf(name, sizeof name, "S%02d", i);
    row.sample_account = name;
    row.open_interval = 1000000;  // no re-ordering while measuring
    rows.push_back(row);
  }
  if (!s.terminal.StartFollowing(rows)) {
    s.error = "the engine refused a control record";
    return false;
  }
  // A quote, so that order returns need no subscription.
  CThostFtdcDepthMarketDataField quote = {};
  copy_field(quote.InstrumentID, kBenchInstrument);
  quote.LastPrice = 3500;
  quote.UpperLimitPrice = 3700;
  quote.LowerLimitPrice = 3300;
  st_cpack md = Record(TID_OnRtnDepthMarketData, "A00");
  put_body(md, quote);
  s.deliver(&md);
  return true;
}

void BM_SampleReturnToHedgeRequest(benchmark::State& state) {
  Setup& s = setup();
  static int seq = 0;
  CThostFtdcOrderField sample = {};
  copy_field(sample.TradingDay, "20250102");
  copy_field(sample.InvestorID, kBenchSample);
  copy_field(sample.UserID, kBenchSample);
  copy_field(sample.InstrumentID, kBenchInstrument);
  sample.Direction = '0';
  sample.CombOffsetFlag[0] = '0';
  sample.CombHedgeFlag[0] = '1';
  sample.LimitPrice = 3500;
  sample.VolumeTotalOriginal = 1;
  sample.OrderStatus = '3';
  sample.OrderSubmitStatus = '3';
  st_cpack record = Record(TID_OnRtnOrder, kBenchSample);
  st_cpack order;
  Latencies latencies(state.max_iterations);
  for (auto _ : state) {
    sample.BrokerOrderSeq = ++seq;
    put_body(record, sample);
    const int before = s.order_count();
    const int64_t t0 = now_ns();
    s.deliver(&record);
    while (s.order_count() == before) std::this_thread::yield();
    latencies.Add(s.last_order(&order) - t0);

    // The hedge fills at once, so the next timer pass forgets it (outside timing).
    CThostFtdcInputOrderField input;
    get_body(order, &input);
    CThostFtdcOrderField fill = {};
    copy_field(fill.TradingDay, "20250102");
    copy_field(fill.InvestorID, "A00");
    copy_field(fill.UserID, "A00");
    copy_field(fill.InstrumentID, kBenchInstrument);
    fill.RequestID = input.RequestID;
    fill.BrokerOrderSeq = 1000000 + seq;
    fill.Direction = input.Direction;
    fill.CombOffsetFlag[0] = input.CombOffsetFlag[0];
    fill.LimitPrice = input.LimitPrice;
    fill.VolumeTotalOriginal = input.VolumeTotalOriginal;
    fill.VolumeTraded = input.VolumeTotalOriginal;
    fill.OrderStatus = '0';
    st_cpack filled = Record(TID_OnRtnOrder, "A00");
    put_body(filled, fill);
    s.deliver(&filled);
    pause_yielding(100000);
  }
  latencies.Report(state);
}

// ---------------------------------------------------------------------------------------
// The per-stage breakdown of the full path. Where the libraries were built with their
// stage marks (CORVANE_STAGE_TIMES), every mark and every log line of a round (from the
// sample order until the pause after its hedge) is noted with its time. The hedge's own
// path is then traced back from the hedge's order call: each hop is the last mark of its
// kind before the hop after it (the hops between are calls on one thread), except across
// the two queues, which are first in, first out: the engine's or the adapter's n-th take
// of the round belongs to its n-th queued record. The library's write and the broker's
// read are the first marks after the hedge's call. Log lines count in the stage during
// which they ended, whatever thread wrote them.

using corvane::stage::kHopCount;
constexpr int kStageLogLine = kHopCount;  // an event that is a log line, not a hop
constexpr size_t kStageEventLimit = 1 << 16;

struct StageEvent {
  int kind;        // a corvane::stage::Hop or kStageLogLine
  int64_t at_ns;   // steady clock
  int64_t log_ns;  // a log line's time
};
StageEvent g_stage_events[kStageEventLimit];
std::atomic<size_t> g_stage_event_count{0};
std::atomic<bool> g_stage_recording{false};

// Used only where the stage marks are compiled in.
[[maybe_unused]] void StageNote(int kind, int64_t log_ns) {
  if (!g_stage_recording.load(std::memory_order_acquire)) return;
  const size_t at = g_stage_event_count.fetch_add(1, std::memory_order_relaxed);
  if (at < kStageEventLimit) g_stage_events[at] = {kind, now_ns(), log_ns};
}

struct StageSamples {
  std::vector<int64_t> hop_ns[kHopCount];  // from the hop before (the first: from the order)
  std::vector<int64_t> log_ns[kHopCount];  // log time ending within the stage
  std::vector<int64_t> log_lines;          // lines of the whole round
  std::vector<int64_t> call_to_seen_ns;    // the hedge's order call until the figure's end
  int rounds = 0, traced = 0;
};
StageSamples g_stage_samples[3];  // by FullPathLink::slot

void StageRoundStart() {
  g_stage_event_count.store(0, std::memory_order_relaxed);
  g_stage_recording.store(true, std::memory_order_release);
}

// Traces the hedge's path back from its order call (at or before hedge_ns); false when
// a hop is missing.
bool StageTrace(const std::vector<StageEvent>& events, int64_t t0, int64_t hedge_ns,
                int64_t (*at)[kHopCount]) {
  using namespace corvane::stage;
  auto last_before = [&](int kind, int64_t limit) -> int64_t {
    int64_t found = -1;
    for (const StageEvent& e : events)
      if (e.kind == kind && e.at_ns >= t0 && e.at_ns <= limit) found = e.at_ns;
    return found;
  };
  auto first_after = [&](int kind, int64_t from) -> int64_t {
    for (const StageEvent& e : events)
      if (e.kind == kind && e.at_ns >= from) return e.at_ns;
    return -1;
  };
  // The queued record that the n-th take of the round took.
  auto queued_for = [&](int queued, int taken, int64_t take_ns) -> int64_t {
    int takes = 0;
    for (const StageEvent& e : events)
      if (e.kind == taken && e.at_ns >= t0 && e.at_ns <= take_ns) ++takes;
    for (const StageEvent& e : events)
      if (e.kind == queued && e.at_ns >= t0 && --takes == 0) return e.at_ns;
    return -1;
  };
  int64_t(&hop)[kHopCount] = *at;
  hop[kLibraryCall] = last_before(kLibraryCall, hedge_ns);
  hop[kAdapterDequeue] = last_before(kAdapterDequeue, hop[kLibraryCall]);
  hop[kAdapterQueue] = queued_for(kAdapterQueue, kAdapterDequeue, hop[kAdapterDequeue]);
  hop[kEngineRequest] = last_before(kEngineRequest, hop[kAdapterQueue]);
  hop[kEngineDequeue] = last_before(kEngineDequeue, hop[kEngineRequest]);
  hop[kEngineQueue] = queued_for(kEngineQueue, kEngineDequeue, hop[kEngineDequeue]);
  hop[kGatewayCallback] = last_before(kGatewayCallback, hop[kEngineQueue]);
  hop[kAdapterPost] = last_before(kAdapterPost, hop[kGatewayCallback]);
  hop[kLibraryReceive] = last_before(kLibraryReceive, hop[kAdapterPost]);
  hop[kBrokerSend] = last_before(kBrokerSend, hop[kLibraryReceive]);
  hop[kLibrarySend] = first_after(kLibrarySend, hop[kLibraryCall]);
  hop[kBrokerReceive] = first_after(kBrokerReceive, hop[kLibrarySend]);
  int64_t before = t0;
  for (int64_t t : hop) {
    if (t < before) return false;  // missing (-1), or out of path order
    before = t;
  }
  return true;
}

// After the pause that follows the hedge, so that the hops after the hedge's call (the
// library's write, the broker's read) have come.
void StageRoundEnd(int slot, int64_t t0, int64_t hedge_ns) {
  g_stage_recording.store(false, std::memory_order_release);
  const size_t count =
      std::min(g_stage_event_count.load(std::memory_order_acquire), kStageEventLimit);
  std::vector<StageEvent> events(g_stage_events, g_stage_events + count);
  std::sort(events.begin(), events.end(),
            [](const StageEvent& a, const StageEvent& b) { return a.at_ns < b.at_ns; });
  StageSamples& out = g_stage_samples[slot];
  ++out.rounds;
  int64_t hop[kHopCount];
  if (!StageTrace(events, t0, hedge_ns, &hop)) return;
  ++out.traced;
  int64_t log_ns[kHopCount] = {};
  int64_t lines = 0;
  for (const StageEvent& e : events) {
    if (e.kind != kStageLogLine || e.at_ns < t0 || e.at_ns > hop[kHopCount - 1]) continue;
    ++lines;
    int stage = 0;
    while (e.at_ns > hop[stage]) ++stage;
    log_ns[stage] += e.log_ns;
  }
  int64_t before = t0;
  for (int h = 0; h < kHopCount; ++h) {
    out.hop_ns[h].push_back(hop[h] - before);
    out.log_ns[h].push_back(log_ns[h]);
    before = hop[h];
  }
  out.log_lines.push_back(lines);
  out.call_to_seen_ns.push_back(hedge_ns - hop[corvane::stage::kLibraryCall]);
}

double StagePercentile(std::vector<int64_t> samples, int percent) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  return static_cast<double>(samples[samples.size() * static_cast<size_t>(percent) / 100]);
}

// Used only where the stage marks are compiled in.
[[maybe_unused]] void PrintStages(const char* title, const StageSamples& s) {
  if (s.rounds == 0) return;
  static constexpr const char* kStageNames[kHopCount] = {
      "sample order placed -> broker send",   "broker send -> library receive",
      "library receive -> adapter post",      "adapter post -> gateway callback",
      "gateway callback -> engine queue",     "engine queue -> engine dequeue",
      "engine dequeue -> engine Fut_Request", "engine Fut_Request -> adapter queue",
      "adapter queue -> adapter dequeue",     "adapter dequeue -> library call",
      "library call -> library send",         "library send -> broker receive"};
  std::printf("\nstages of %s (%d of %d rounds traced)\n", title, s.traced, s.rounds);
  std::printf("  %-40s %9s %9s %12s %12s\n", "stage", "p50 us", "p99 us", "log p50 us",
              "log p99 us");
  for (int h = 0; h < kHopCount; ++h)
    std::printf("  %-40s %9.1f %9.1f %12.1f %12.1f\n", kStageNames[h],
                StagePercentile(s.hop_ns[h], 50) / 1e3, StagePercentile(s.hop_ns[h], 99) / 1e3,
                StagePercentile(s.log_ns[h], 50) / 1e3, StagePercentile(s.log_ns[h], 99) / 1e3);
  std::printf("  %-40s %9.1f %9.1f\n", "(library call -> the figure's end)",
              StagePercentile(s.call_to_seen_ns, 50) / 1e3,
              StagePercentile(s.call_to_seen_ns, 99) / 1e3);
  std::printf("  log lines of the round (any thread): p50 %.0f, p99 %.0f\n",
              StagePercentile(s.log_lines, 50), StagePercentile(s.log_lines, 99));
}

void PrintStageBreakdown() {
#ifdef CORVANE_STAGE_TIMES
  PrintStages("CTP -> CTP", g_stage_samples[0]);
  PrintStages("KSB2C0 -> XT", g_stage_samples[1]);
  PrintStages("ZDWP -> YSWP", g_stage_samples[2]);
#else
  std::printf("\nno stage breakdown: the libraries were built without CORVANE_STAGE_TIMES\n");
#endif
}

}  // namespace

#ifdef CORVANE_STAGE_TIMES
// The sinks of the libraries' stage marks (common/stage_times.h), found by name.
extern "C" __attribute__((visibility("default"))) void corvane_stage_mark(int hop) {
  StageNote(hop, 0);
}

extern "C" __attribute__((visibility("default"))) void corvane_stage_log(int64_t ns) {
  StageNote(kStageLogLine, ns);
}
#endif

namespace {

// ---------------------------------------------------------------------------------------
// The full path through the simulated broker and the adapters

// Three links on one broker: a CTP sample followed onto a CTP order account, a Kingstar
// B2C sample (BA_KSB2C0) onto an XT order account (BA_XT), and a ZhiDa sample (BA_ZDWP)
// onto an Esunny order account (BA_YSWP). The slot names where a link's hedge calls are
// counted.
struct FullPathLink {
  const char* sample;
  const char* order;
  int slot;
};
constexpr FullPathLink kCtpLink{"000101", "000201", 0};
constexpr FullPathLink kB2cToXtLink{"000102", "000202", 1};
constexpr FullPathLink kZdToEsLink{"000103", "000203", 2};
constexpr const char* kZdSamplePassword = "sim103";
constexpr const char* kEsOrderPassword = "sim203";

// Esunny writes a Hang Seng index future (the broker's HSI2701) as "HKEX HSI 2701"; ZhiDa
// as the broker does. The link's contract map line pairs the two texts.
std::string esunny_text(const std::string& hsi_id) { return "HKEX HSI " + hsi_id.substr(3); }

// The folder's config.ini (ZhiDa's and Esunny's exchange lists; Esunny's quotes name the
// broker's HKFE as HKEX; no open limit: the run opens thousands of lots) and YSConfig.ini
// (the Esunny trade authentication the broker checks: its application id and code; the
// quote login).
constexpr const char* kConfigIni =
    "[ZDHQ]\r\nEXCH=HKEX,SGX\r\n[ESHQ]\r\nEXCH=HKEX,SGX\r\n"
    "EYHQMODE=EsunnyQuot\r\nEXCHTRANSFORM=HKFE=HKEX\r\n";
constexpr const char* kYsConfig =
    "[APP]\r\nAppID=simclient\r\nCer=0000000000000000\r\nHQLoginName=000203\r\n"
    "HQPassword=x\r\nAuthCode=tap\r\nsecretKey=key\r\n";

std::atomic<int> g_hedge_answers[2] = {};
std::atomic<int64_t> g_hedge_answer_ns[2] = {};
std::atomic<int> g_last_answered_request[2] = {};

// Counts a hedge's first 600009 answer only: BA_XT answers an order twice (after the
// call, and again when the API's answer comes, often after the next sample order has
// gone), and the engine's request ids grow, so a later answer of an earlier hedge must
// not end the next hedge's wait. Runs on the adapters' threads.
void CV_STDCALL SeeHedgeAnswer(st_cpack* record) {
  if (record->rt != TID_ReqOrderInsert) return;
  const std::string account = record->account;
  const int slot = account == kCtpLink.order ? 0 : account == kB2cToXtLink.order ? 1 : -1;
  if (slot < 0) return;
  const int64_t now = now_ns();
  CThostFtdcInputOrderField answered = {};
  get_body(*record, &answered);
  int last = g_last_answered_request[slot].load(std::memory_order_relaxed);
  do {
    if (answered.RequestID <= last) return;
  } while (!g_last_answered_request[slot].compare_exchange_weak(last, answered.RequestID,
                                                                std::memory_order_relaxed));
  g_hedge_answer_ns[slot].store(now, std::memory_order_relaxed);
  g_hedge_answers[slot].fetch_add(1, std::memory_order_release);
}

// How many hedge order calls a link's order account made, and when the last returned.
int HedgeCalls(int slot) {
  if (slot == kZdToEsLink.slot) return setup().esunny_order_calls();
  return g_hedge_answers[slot].load(std::memory_order_acquire);
}
int64_t LastHedgeCallNs(int slot) {
  if (slot == kZdToEsLink.slot) return setup().esunny_last_order_call_ns();
  return g_hedge_answer_ns[slot].load(std::memory_order_relaxed);
}

copytrade_rig::AccountLogin bench_login(const char* account, const char* password,
                                        const char* intf_id, bool authenticate) {
  copytrade_rig::AccountLogin login;
  login.account = account;
  login.password = password;
  login.intf_id = intf_id;
  if (!authenticate) login.auth1 = login.auth2 = "";
  login.answers_instruments = std::string(intf_id) != "XT";
  return login;
}

// The broker's accounts and instruments: the built-in ones, the foreign set, and the
// ZhiDa sample and the Esunny order account with Hong Kong dollars.
simbroker::SimBrokerConfig BrokerConfig() {
  simbroker::SimBrokerConfig config = simbroker::SimBrokerConfig::Defaults();
  config.quote_interval_ms = 0;
  for (const auto& spec : simbroker::ForeignInstruments(config.ResolvedTradingDay()))
    config.instruments.push_back(spec);
  for (const auto& [account, password] : {std::pair{kZdToEsLink.sample, kZdSamplePassword},
                                          std::pair{kZdToEsLink.order, kEsOrderPassword}}) {
    simbroker::AccountSpec spec = config.accounts.front();
    spec.investor_id = account;
    spec.password = password;
    // Each round trip crosses the spread twice: enough Hong Kong dollars for every run.
    spec.currencies = {{"HKD", 1e10}, {"USD", 100000}};
    config.accounts.push_back(spec);
  }
  return config;
}

// The first instrument of a product with a deep book 10 ticks either side of its
// previous settlement set at the broker; empty id when the broker lists none.
SampleBook SetBook(simbroker::SimBroker& broker, const std::string& product) {
  SampleBook out;
  for (const simbroker::InstrumentSpec& spec : broker.config().instruments) {
    if (spec.product != product) continue;
    const double mid = spec.round_to_tick(spec.pre_settlement);
    simbroker::Quote book;
    book.last = mid;
    for (int i = 0; i < simbroker::kLevels; ++i) {
      book.bid[i] = mid - (10 + i) * spec.tick;
      book.ask[i] = mid + (10 + i) * spec.tick;
      book.bid_volume[i] = book.ask_volume[i] = 100000000;
    }
    if (!broker.SetQuote(spec.id, book)) break;
    out.id = spec.id;
    out.bid = book.bid[0];
    out.ask = book.ask[0];
    break;
  }
  return out;
}

// Whether an instrument answer of any account named the text.
bool InstrumentAnswered(const std::string& text) {
  for (const st_cpack& p : setup().terminal.Received(TID_ReqQryInstrument)) {
    CThostFtdcInstrumentField instrument = {};
    get_body(p, &instrument);
    if (p.rec_count == 1 && text == instrument.InstrumentID) return true;
  }
  return false;
}

bool PrepareFullPath() {
  Setup& s = setup();
  s.broker = std::make_unique<simbroker::SimBroker>(BrokerConfig());
  if (!s.broker->Start(0)) {
    s.error = "the simulated broker did not start";
    return false;
  }
  s.domestic = SetBook(*s.broker, "m");
  s.foreign = SetBook(*s.broker, "HSI");
  if (s.domestic.id.empty() || s.foreign.id.empty()) {
    s.error = "the broker lists no m or HSI contract";
    return false;
  }

  Terminal::SetCollecting(true);
  const std::string front = "127.0.0.1:" + std::to_string(s.broker->port());
  if (!s.terminal.LogIn(bench_login("000101", "sim101", "CTP", true), front, 60000, &s.error) ||
      !s.terminal.LogIn(bench_login("000201", "sim201", "CTP", true), front, 60000, &s.error) ||
      !s.terminal.LogIn(bench_login("000102", "sim102", "KSB2C0", false), "tcp://" + front, 60000,
                        &s.error) ||
      !s.terminal.LogIn(bench_login("000202", "sim202", "XT", false), front, 60000, &s.error) ||
      !s.terminal.LogIn(bench_login(kZdToEsLink.sample, kZdSamplePassword, "ZDWP", false), front,
                        60000, &s.error) ||
      !s.terminal.LogIn(bench_login(kZdToEsLink.order, kEsOrderPassword, "YSWP", false), front,
                        60000, &s.error))
    return false;
  // XT takes an order's exchange from the depth records: the instrument is subscribed
  // through its market data first, as the terminal subscribes before it trades.
  if (!s.terminal.LogInMarketData(bench_login("000202", "sim202", "XT", false), front, 60000,
                                  &s.error))
    return false;
  st_cpack sub;
  clear_cpack(sub);
  sub.rt = TID_SubscribeMarketData;
  copy_field(sub.account, "000202");
  copy_field(sub.intf_id, "XT");
  copy_field(sub.body.vsvarstr0, s.domestic.id.c_str());
  sub.body.lserial0 = 1;
  if (s.terminal.Request(&sub) != 0 ||
      !Terminal::WaitFor([&] { return !s.terminal.Received(TID_OnRtnDepthMarketData).empty(); },
                         60000)) {
    s.error = "XT's market data brought no depth";
    return false;
  }
  // The login above is done with the first account's instrument answer; the engine
  // prices a hedge from the order account's own answer of the contract (and the sample's
  // tick from the sample's), which the ZhiDa and Esunny accounts give later.
  for (const std::string& text : {s.foreign.id, esunny_text(s.foreign.id)}) {
    if (!Terminal::WaitFor([&] { return InstrumentAnswered(text); }, 60000)) {
      s.error = "no instrument answer named " + text;
      return false;
    }
  }
  std::vector<LinkRow> rows;
  for (const FullPathLink& link : {kCtpLink, kB2cToXtLink, kZdToEsLink}) {
    LinkRow row;
    row.order_account = link.order;
    row.sample_account = link.sample;
    row.open_interval = row.close_interval = 1000000;
    rows.push_back(row);
  }
  if (!s.terminal.StartFollowing(rows)) {
    s.error = "the engine refused a control record";
    return false;
  }
  Terminal::SetCollecting(false);
  Terminal::SetRecordHook(&SeeHedgeAnswer);
  return true;
}

// Writes the folder's config.ini, YSConfig.ini (0600: it holds the Esunny codes) and the
// engine's contract map line from the ZhiDa sample's HSI contract to Esunny's text.
bool WriteSettings(const std::string& folder) {
  std::string hsi;
  for (const simbroker::InstrumentSpec& spec : BrokerConfig().instruments)
    if (spec.product == "HSI" && hsi.empty()) hsi = spec.id;
  if (hsi.empty() || mkdir((folder + "dat").c_str(), 0700) != 0) return false;
  std::ofstream(folder + "config.ini") << kConfigIni;
  std::ofstream(folder + "YSConfig.ini") << kYsConfig;
  std::ofstream(folder + "dat/contractpair.dat") << hsi << "=" << esunny_text(hsi) << "\r\n";
  return chmod((folder + "YSConfig.ini").c_str(), 0600) == 0 &&
         std::ifstream(folder + "dat/contractpair.dat").good();
}

// A sample order placed at the broker as another terminal, to the hedge's order call at
// the order account's adapter.
void FullPath(benchmark::State& state, const FullPathLink& link, bool foreign) {
  Setup& s = setup();
  if (!s.full_path_ready) {
    s.full_path_ready = PrepareFullPath();
    if (!s.full_path_ready) {
      state.SkipWithError(s.error.c_str());
      return;
    }
  }
  const SampleBook& book = foreign ? s.foreign : s.domestic;
  // The sample opens and closes one lot in turn, each order crossing the book, and so
  // does its hedge: positions and margins stay bounded however long the run.
  simbroker::TerminalOrder order;
  order.investor_id = link.sample;
  order.instrument_id = book.id;
  order.volume = 1;
  bool open = true;
  // The spacing varies by up to a millisecond more: the B2C sample's returns are fetched
  // by a 1 ms poll, and a fixed spacing would put every order at the same point of the
  // poll's cycle instead of the random point a market event meets.
  std::minstd_rand spacing_random(static_cast<unsigned>(link.slot) + 1);
  std::uniform_int_distribution<int64_t> extra_spacing_ns(0, 1000000);
  Latencies latencies(state.max_iterations);
  for (auto _ : state) {
    order.direction = open ? '0' : '1';
    order.offset = open ? '0' : '1';
    order.price = open ? book.ask : book.bid;
    open = !open;
    const int before = HedgeCalls(link.slot);
    StageRoundStart();
    const int64_t t0 = now_ns();
    if (const int refused = s.broker->InsertOrderAs(order)) {
      state.SkipWithError(
          ("the broker refused the sample order (error " + std::to_string(refused) + ")").c_str());
      return;
    }
    // A hedge that never comes ends the figure with an error instead of hanging the run.
    // The program sleeps while it waits and between orders (the hedge's time is taken on
    // the adapter's thread): a waiting loop that kept a core busy would leave the path's
    // threads one core fewer, which no terminal does.
    const int64_t give_up = t0 + kHedgeWaitNs;
    while (HedgeCalls(link.slot) == before) {
      if (now_ns() > give_up) {
        state.SkipWithError("no hedge order call within 30 s of the sample order");
        return;
      }
      std::this_thread::sleep_for(kFullPathCheckEvery);
    }
    const int64_t hedge_ns = LastHedgeCallNs(link.slot);
    latencies.Add(hedge_ns - t0);
    std::this_thread::sleep_for(
        std::chrono::nanoseconds(300000 + extra_spacing_ns(spacing_random)));
    StageRoundEnd(link.slot, t0, hedge_ns);
  }
  latencies.Report(state);
}

void BM_BrokerSampleOrderToHedgeInsert(benchmark::State& state) {
  FullPath(state, kCtpLink, false);
}
void BM_B2cSampleOrderToXtHedgeInsert(benchmark::State& state) {
  FullPath(state, kB2cToXtLink, false);
}
void BM_ZdSampleOrderToEsunnyHedgeInsert(benchmark::State& state) {
  FullPath(state, kZdToEsLink, true);
}

// ---------------------------------------------------------------------------------------
// The journal record the engine writes before each hedge

void BM_JournalAppend(benchmark::State& state) {
  Setup& s = setup();
  FollowJournal journal(s.folder->path() + "journal-bench/");
  const JournalId id{"A00", "S00", "20250102"};
  JournalEntry entry;
  entry.key = "20250102-S00-m2405-1";
  entry.instrument = kBenchInstrument;
  entry.price = 3501;
  entry.volume = 1;
  entry.interval = 1000000;
  entry.price_tick = 1;
  std::string error;
  if (!journal.Append(id, entry, &error)) {  // opens the file: not measured
    state.SkipWithError(error.c_str());
    return;
  }
  Latencies latencies(state.max_iterations);
  int request_id = 100000;
  for (auto _ : state) {
    entry.request_id = ++request_id;
    const int64_t t0 = now_ns();
    const bool written = journal.Append(id, entry, &error);
    latencies.Add(now_ns() - t0);
    if (!written) {
      state.SkipWithError(error.c_str());
      break;
    }
    pause_yielding(20000);
  }
  latencies.Report(state);
}

BENCHMARK(BM_HandOffThroughConditionVariable)->Iterations(kEngineSamples)->Repetitions(3);
BENCHMARK(BM_JournalAppend)->Iterations(kEngineSamples)->Repetitions(3);
BENCHMARK(BM_SampleReturnToHedgeRequest)->Iterations(kEngineSamples)->Repetitions(3);
BENCHMARK(BM_BrokerSampleOrderToHedgeInsert)->Iterations(kFullPathSamples)->Repetitions(3);
BENCHMARK(BM_B2cSampleOrderToXtHedgeInsert)->Iterations(kFullPathSamples)->Repetitions(3);
BENCHMARK(BM_ZdSampleOrderToEsunnyHedgeInsert)->Iterations(kFullPathSamples)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  Setup& s = setup();
  s.folder = std::make_unique<corvane::bench::BenchFolder>();
  bool linked = s.folder->link(CORVANE_BIN_DIR, "Tradehub.so", "Tradehub.so") &&
                s.folder->link(CORVANE_BIN_DIR, "Followcore.so", "Followcore.so") &&
                s.folder->link(CORVANE_BIN_DIR, "BA_CTP.so", "BA_CTP.so") &&
                s.folder->link(CORVANE_BIN_DIR, "thosttraderapi.so", "thosttraderapi.so") &&
                s.folder->link(CORVANE_BIN_DIR, "thostmduserapi.so", "thostmduserapi.so") &&
                s.folder->link(CORVANE_BIN_DIR, "BA_KSB2C0.so", "BA_KSB2C0.so") &&
                s.folder->link(CORVANE_BIN_DIR, "KSInterB2C.so", "KSInterB2C.so") &&
                s.folder->link(CORVANE_BIN_DIR, "BA_XT.so", "BA_XT.so") &&
                s.folder->link(CORVANE_BIN_DIR, "XtTraderApi.so", "XtTraderApi.so") &&
                s.folder->link(CORVANE_BIN_DIR, "BA_ZDWP.so", "BA_ZDWP.so") &&
                s.folder->link(CORVANE_BIN_DIR, "ShZdTradeLib.so", "ShZdTradeLib.so") &&
                s.folder->link(CORVANE_BIN_DIR, "BA_YSWP.so", "BA_YSWP.so") &&
                s.folder->link(CORVANE_BIN_DIR, "EsunnyQuot.so", "EsunnyQuot.so") &&
                s.folder->link(CORVANE_BIN_DIR, "TapQuoteAPI.so", "TapQuoteAPI.so") &&
                s.folder->link(CORVANE_BENCH_BIN_DIR, "copytrade_bench_esunny_probe.so",
                               "ForeignTradeApi.so") &&
                s.folder->link(CORVANE_BENCH_BIN_DIR, "copytrade_bench_adapter.so", "BA_FCB.so");
  if (!linked) {
    std::fprintf(stderr,
                 "Tradehub.so, Followcore.so, BA_CTP.so, BA_KSB2C0.so, BA_XT.so, BA_ZDWP.so, "
                 "BA_YSWP.so, their vendor libraries or the bench libraries not built\n");
    return 2;
  }
  if (!WriteSettings(s.folder->path())) {
    std::fprintf(stderr, "the bench folder's settings could not be written\n");
    return 2;
  }
  s.folder->enter();

  // The libraries write every log line to standard output as well: that goes to
  // /dev/null, the benchmark's own output to the original standard output.
  if (!corvane::bench::keep_console_for_the_benchmark()) return 2;

  std::string error;
  if (!s.terminal.Load(s.folder->path(), &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  const std::string identities = s.terminal.Start();
  void* adapter =
      dlopen((s.folder->path() + "BA_FCB.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (identities.find("FCB|") == std::string::npos || !adapter ||
      !bind_export(adapter, "fcb_deliver", &s.deliver) ||
      !bind_export(adapter, "fcb_order_count", &s.order_count) ||
      !bind_export(adapter, "fcb_last_order", &s.last_order)) {
    std::fprintf(stderr, "the bench adapter was not loaded (%s)\n", identities.c_str());
    return 2;
  }
  // BA_YSWP loaded the folder's ForeignTradeApi.so: the probe before the stand-in.
  void* probe = dlopen((s.folder->path() + "ForeignTradeApi.so").c_str(),
                       RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (!probe || !bind_export(probe, "esprobe_order_calls", &s.esunny_order_calls) ||
      !bind_export(probe, "esprobe_last_order_call_ns", &s.esunny_last_order_call_ns)) {
    std::fprintf(stderr, "the Esunny order-call probe was not loaded\n");
    return 2;
  }
  Terminal::SetCollecting(false);
  if (!PrepareEngine()) {
    std::fprintf(stderr, "%s\n", s.error.c_str());
    return 2;
  }

  int result = corvane::bench::run_and_compare(
      argc, argv,
      {
          {"engine: sample return->hedge p50 (ns)", "BM_SampleReturnToHedgeRequest",
           "BM_HandOffThroughConditionVariable", "p50_ns", Better::kLower, 10.0},
          {"engine: sample return->hedge p99 (ns)", "BM_SampleReturnToHedgeRequest",
           "BM_HandOffThroughConditionVariable", "p99_ns", Better::kLower, 10.0},
          {"journal append p50 (ns)", "BM_JournalAppend", "BM_HandOffThroughConditionVariable",
           "p50_ns", Better::kLower, 2.0},
          {"journal append p99 (ns)", "BM_JournalAppend", "BM_HandOffThroughConditionVariable",
           "p99_ns", Better::kLower, 2.0},
          {"broker order->hedge insert p50 (ns)", "BM_BrokerSampleOrderToHedgeInsert",
           "BM_HandOffThroughConditionVariable", "p50_ns", Better::kLower, 100.0},
          {"broker order->hedge insert p99 (ns)", "BM_BrokerSampleOrderToHedgeInsert",
           "BM_HandOffThroughConditionVariable", "p99_ns", Better::kLower, 100.0},
          {"KSB2C0 order->XT hedge insert p50 (ns)", "BM_B2cSampleOrderToXtHedgeInsert",
           "BM_HandOffThroughConditionVariable", "p50_ns", Better::kLower, 100.0},
          {"KSB2C0 order->XT hedge insert p99 (ns)", "BM_B2cSampleOrderToXtHedgeInsert",
           "BM_HandOffThroughConditionVariable", "p99_ns", Better::kLower, 100.0},
          {"ZDWP order->YSWP hedge insert p50 (ns)", "BM_ZdSampleOrderToEsunnyHedgeInsert",
           "BM_HandOffThroughConditionVariable", "p50_ns", Better::kLower, 100.0},
          {"ZDWP order->YSWP hedge insert p99 (ns)", "BM_ZdSampleOrderToEsunnyHedgeInsert",
           "BM_HandOffThroughConditionVariable", "p99_ns", Better::kLower, 100.0},
          // The goals of the full paths (docs/benchmarks.md), reported until they are met.
          {"goal: broker order->hedge insert p50", "BM_BrokerSampleOrderToHedgeInsert",
           "BM_HandOffThroughConditionVariable", "p50_ns", Better::kLower, 10.0, false},
          {"goal: broker order->hedge insert p99", "BM_BrokerSampleOrderToHedgeInsert",
           "BM_HandOffThroughConditionVariable", "p99_ns", Better::kLower, 30.0, false},
          {"goal: KSB2C0 order->XT hedge p50", "BM_B2cSampleOrderToXtHedgeInsert",
           "BM_HandOffThroughConditionVariable", "p50_ns", Better::kLower, 30.0, false},
          {"goal: ZDWP order->YSWP hedge p50", "BM_ZdSampleOrderToEsunnyHedgeInsert",
           "BM_HandOffThroughConditionVariable", "p50_ns", Better::kLower, 30.0, false},
      });
  PrintStageBreakdown();
  std::fflush(stdout);
  std::cout.flush();
  if (s.broker) s.broker->Stop();
  s.terminal.Stop();
  s.folder.reset();  // the libraries' threads have ended: the folder and its logs go
  return result;
}
