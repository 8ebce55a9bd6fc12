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
//   the path.
// - journal append: one follow journal record built and written (one write() to a file in
//   the program's dat/ folder), the step the engine takes before every hedge request.
//   Target: within 2x of the baseline; the engine path above includes it.
// Every iteration is spaced so that each record finds the threads idle, as a single
// event in a quiet market does. The libraries' lines to standard output go to /dev/null
// (the terminal is a GUI program without a console); their log files are written.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/ctp/ctp_fields.h"
#include "bench/bench_compare.h"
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

struct Setup {
  std::unique_ptr<corvane::bench::BenchFolder> folder;
  Terminal terminal;
  DeliverFn deliver = nullptr;
  OrderCountFn order_count = nullptr;
  LastOrderFn last_order = nullptr;
  std::unique_ptr<simbroker::SimBroker> broker;
  std::string instrument;
  double bid = 0, ask = 0;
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
// The full path through the simulated broker and BA_CTP

// Two links on one broker: a CTP sample followed onto a CTP order account, and a Kingstar
// B2C sample (BA_KSB2C0) followed onto an XT order account (BA_XT).
struct FullPathLink {
  const char* sample;
  const char* order;
};
constexpr FullPathLink kCtpLink{"000101", "000201"};
constexpr FullPathLink kB2cToXtLink{"000102", "000202"};

std::atomic<int> g_hedge_answers[2] = {};
std::atomic<int64_t> g_hedge_answer_ns[2] = {};

void CV_STDCALL SeeHedgeAnswer(st_cpack* record) {
  if (record->rt != TID_ReqOrderInsert) return;
  const std::string account = record->account;
  const int slot = account == kCtpLink.order ? 0 : account == kB2cToXtLink.order ? 1 : -1;
  if (slot < 0) return;
  g_hedge_answer_ns[slot].store(now_ns(), std::memory_order_relaxed);
  g_hedge_answers[slot].fetch_add(1, std::memory_order_release);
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

bool PrepareFullPath() {
  Setup& s = setup();
  simbroker::SimBrokerConfig config = simbroker::SimBrokerConfig::Defaults();
  config.quote_interval_ms = 0;
  double tick = 1, mid = 0;
  for (const simbroker::InstrumentSpec& spec : config.instruments) {
    if (spec.product == "m") {
      s.instrument = spec.id;
      tick = spec.tick;
      mid = spec.round_to_tick(spec.pre_settlement);
      break;
    }
  }
  s.broker = std::make_unique<simbroker::SimBroker>(config);
  if (!s.broker->Start(0)) {
    s.error = "the simulated broker did not start";
    return false;
  }
  simbroker::Quote book;
  book.last = mid;
  for (int i = 0; i < simbroker::kLevels; ++i) {
    book.bid[i] = mid - (10 + i) * tick;
    book.ask[i] = mid + (10 + i) * tick;
    book.bid_volume[i] = book.ask_volume[i] = 100000000;
  }
  s.broker->SetQuote(s.instrument, book);
  s.bid = book.bid[0];
  s.ask = book.ask[0];

  Terminal::SetCollecting(true);
  const std::string front = "127.0.0.1:" + std::to_string(s.broker->port());
  if (!s.terminal.LogIn(bench_login("000101", "sim101", "CTP", true), front, 60000, &s.error) ||
      !s.terminal.LogIn(bench_login("000201", "sim201", "CTP", true), front, 60000, &s.error) ||
      !s.terminal.LogIn(bench_login("000102", "sim102", "KSB2C0", false), "tcp://" + front, 60000,
                        &s.error) ||
      !s.terminal.LogIn(bench_login("000202", "sim202", "XT", false), front, 60000, &s.error))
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
  copy_field(sub.body.vsvarstr0, s.instrument.c_str());
  sub.body.lserial0 = 1;
  if (s.terminal.Request(&sub) != 0 ||
      !Terminal::WaitFor([&] { return !s.terminal.Received(TID_OnRtnDepthMarketData).empty(); },
                         60000)) {
    s.error = "XT's market data brought no depth";
    return false;
  }
  std::vector<LinkRow> rows;
  for (const FullPathLink& link : {kCtpLink, kB2cToXtLink}) {
    LinkRow row;
    row.order_account = link.order;
    row.sample_account = link.sample;
    row.open_interval = 1000000;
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

// A sample order placed at the broker as another terminal, to the answer of its hedge's
// order insert at the order account's adapter.
void FullPath(benchmark::State& state, const FullPathLink& link, int slot) {
  Setup& s = setup();
  if (!s.full_path_ready) {
    s.full_path_ready = PrepareFullPath();
    if (!s.full_path_ready) {
      state.SkipWithError(s.error.c_str());
      return;
    }
  }
  // The sample opens and closes one lot in turn, each order crossing the book, and so
  // does its hedge: positions and margins stay bounded however long the run.
  simbroker::TerminalOrder order;
  order.investor_id = link.sample;
  order.instrument_id = s.instrument;
  order.volume = 1;
  bool open = true;
  Latencies latencies(state.max_iterations);
  for (auto _ : state) {
    order.direction = open ? '0' : '1';
    order.offset = open ? '0' : '1';
    order.price = open ? s.ask : s.bid;
    open = !open;
    const int before = g_hedge_answers[slot].load(std::memory_order_acquire);
    const int64_t t0 = now_ns();
    if (s.broker->InsertOrderAs(order) != 0) {
      state.SkipWithError("the broker refused the sample order");
      return;
    }
    while (g_hedge_answers[slot].load(std::memory_order_acquire) == before)
      std::this_thread::yield();
    latencies.Add(g_hedge_answer_ns[slot].load(std::memory_order_relaxed) - t0);
    pause_yielding(300000);
  }
  latencies.Report(state);
}

void BM_BrokerSampleOrderToHedgeInsert(benchmark::State& state) { FullPath(state, kCtpLink, 0); }
void BM_B2cSampleOrderToXtHedgeInsert(benchmark::State& state) { FullPath(state, kB2cToXtLink, 1); }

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
                s.folder->link(CORVANE_BENCH_BIN_DIR, "copytrade_bench_adapter.so", "BA_FCB.so");
  if (!linked) {
    std::fprintf(stderr,
                 "Tradehub.so, Followcore.so, BA_CTP.so, BA_KSB2C0.so, BA_XT.so, their vendor "
                 "libraries or the bench adapter not built\n");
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
      });
  std::fflush(stdout);
  std::cout.flush();
  if (s.broker) s.broker->Stop();
  s.terminal.Stop();
  return result;
}
