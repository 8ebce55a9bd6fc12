// The strategy host's reaction time, beside a thread hand-off through a condition
// variable measured in the same run (the host's path has two such hand-offs: from the
// gateway's delivering thread to MDThread, and from MDThread to the instance's
// StrategyThread):
// - plug-in path: a quote (300005) enters the gateway's fan-out from a bench adapter's
//   delivery, passes Stratkit.so (quote cache and bar builder) and Strathost.so (ten
//   plug-in instances listing the instrument), reaches the bench plug-in's DoExecute,
//   whose STAPI_SendOrder sends the 600009 that ends at the adapter's Fut_Request.
//   Tradehub.so, Stratkit.so and Strathost.so as shipped; their log files written.
//   Target: within 10x of the baseline (median and 99th percentile).
// - level path: a quote that meets a type-1 built-in strategy's open condition, from the
//   adapter's delivery through the built-in queue and ArbThread (its status record to a
//   controller callback, its log lines written) to the first leg's 600009 at the
//   adapter. One hand-off. Target 10x.
// Every iteration is spaced so that each quote finds the threads idle, as a single event
// in a quiet market does. The libraries' lines to standard output go to /dev/null.
// - periodic save of 500 series (Stratkit's code linked in): one round that saves 500
//   one-minute series of 360 bars, each with one new bar (binary file and text twin
//   replaced atomically), beside the bare atomic replacement of the same 1000 files
//   with bytes prepared beforehand. Target 2.5x (the round also copies and encodes the
//   bars and replaces each pair together). And the bar builder's quote (on_market_data_locked)
//   while rounds run on another thread, beside the same quotes without saving: the save holds the
//   series lock only to copy one series at a time. Target 50x (p99; a save under the lock, as
//   before, made a quote wait for its fsyncs).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/ctp/ctp_fields.h"
#include "bench/bench_compare.h"
#include "common/atomic_file.h"
#include "common/text_helpers.h"
#include "gateway/st_cpack.h"
#include "gateway/tradehub_api.h"
#include "gateway/type_codes.h"
#include "strategy/arb_param.h"
#include "strategy/bar_file.h"
#include "strategy/md_center.h"
#include "strategy/md_tick.h"
#include "strategy/series_saver.h"
#include "strategy/strathost_api.h"

namespace {

using corvane::bench::Latencies;
using corvane::bench::now_ns;
using corvane::bench::pause_yielding;

using corvane::bench::Better;
using corvane::bench::bind_export;

constexpr int kInstances = 10;
constexpr const char* kAccount = "B00";
constexpr const char* kInstrument = "rb2505";
constexpr const char* kLevelInstrument = "cu2505";  // no plug-in lists it

// ---------------------------------------------------------------------------------------
// Baseline: one thread hands a record to another through a condition variable.

void BM_HandOffThroughConditionVariable(benchmark::State& state) {
  corvane::bench::measure_condition_variable_handoff(state, [] { pause_yielding(100000); });
}

// ---------------------------------------------------------------------------------------
// The plug-in path

typedef void (*DeliverFn)(const st_cpack*);
typedef int (*OrderCountFn)();
typedef int64_t (*LastOrderFn)(st_cpack*);

struct Setup {
  std::unique_ptr<corvane::bench::BenchFolder> folder;
  DeliverFn deliver = nullptr;
  OrderCountFn order_count = nullptr;
  LastOrderFn last_order = nullptr;
  STGStartStopFn stg_stop = nullptr;
  STGRequestFn stg_request = nullptr;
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

void BM_QuoteToPluginOrder(benchmark::State& state) {
  Setup& s = setup();
  CThostFtdcDepthMarketDataField quote = {};
  copy_field(quote.TradingDay, "20250102");
  copy_field(quote.InstrumentID, kInstrument);
  copy_field(quote.UpdateTime, "10:00:00");
  quote.BidPrice1 = 3499;
  quote.AskPrice1 = 3501;
  quote.UpperLimitPrice = 3700;
  quote.LowerLimitPrice = 3300;
  st_cpack record = Record(TID_OnRtnDepthMarketData, "");
  Latencies latencies(state.max_iterations);
  int volume = 0;
  for (auto _ : state) {
    quote.LastPrice = 3500 + volume % 3;
    quote.Volume = ++volume;
    put_body(record, quote);
    const int before = s.order_count();
    const int64_t t0 = now_ns();
    s.deliver(&record);
    while (s.order_count() == before) std::this_thread::yield();
    latencies.Add(s.last_order(nullptr) - t0);
    pause_yielding(100000);
  }
  latencies.Report(state);
}

// ---------------------------------------------------------------------------------------
// The built-in path: a quote that meets a type-1 level's open condition, from the
// adapter's delivery through the built-in queue and ArbThread (status record to the
// controller callback, log lines written) to the first leg's 600009 at the adapter.

void CV_STDCALL Controller(st_cpack*) {}

void BM_QuoteToLevelOrder(benchmark::State& state) {
  Setup& s = setup();
  ArbParam block = {};
  copy_field(block.name, "bench");
  block.type = 1;
  block.max_groups = 1;
  copy_field(block.legs[0].instrument, kLevelInstrument);
  block.legs[0].direction = '0';
  block.legs[0].offset = '0';
  block.legs[0].weight = 1;
  block.legs[0].volume = 1;
  block.levels[0].open_cond = '1';
  block.levels[0].open_price = 4000;
  block.levels[0].close_cond = '2';
  block.levels[0].close_price = 5000;
  block.levels[0].open_volume = block.levels[0].close_volume = 1;
  st_cpack start;
  clear_cpack(start);
  start.rt = TID_StgStart;
  put_body(start, block);

  CThostFtdcDepthMarketDataField quote = {};
  copy_field(quote.TradingDay, "20250102");
  copy_field(quote.InstrumentID, kLevelInstrument);
  copy_field(quote.UpdateTime, "10:00:00");
  quote.BidPrice1 = 3499;
  quote.AskPrice1 = 3501;
  st_cpack record = Record(TID_OnRtnDepthMarketData, "");
  Latencies latencies(state.max_iterations);
  int volume = 0;
  for (auto _ : state) {
    state.PauseTiming();
    s.stg_request(&start);  // a fresh level: its one group may open again
    pause_yielding(100000);
    state.ResumeTiming();
    quote.LastPrice = 3500 + volume % 3;
    quote.Volume = ++volume;
    put_body(record, quote);
    const int before = s.order_count();
    const int64_t t0 = now_ns();
    s.deliver(&record);
    while (s.order_count() == before) std::this_thread::yield();
    latencies.Add(s.last_order(nullptr) - t0);
  }
  latencies.Report(state);
}

// ---------------------------------------------------------------------------------------
// The periodic save: 500 one-minute series of 360 bars each.

constexpr int kSavedSeries = 500;
constexpr int kBarsPerSeries = 360;

std::string SavedId(int i) { return "sv" + std::to_string(1000 + i); }

// The minute label n minutes after 09:00 (n < 360 stays before 15:00 minus the break).
int MinuteLabel(int n) { return 900 + (n / 60) * 100 + n % 60; }

st_kdata SavedBar(int date, int minute, float price) {
  st_kdata bar = {};
  bar.date = date;
  bar.time = MinuteLabel(minute);
  bar.open = bar.high = bar.low = bar.close = price;
  bar.volume = 10;
  bar.open_interest = 1000;
  return bar;
}

// Fills the 500 series once (in the bench folder's kdata/) and returns the next date to
// give them new bars with.
int& NextSavedDate() {
  static int date = [] {
    for (int i = 0; i < kSavedSeries; ++i) {
      KData* series = Get_mdcenter()->GetKData(SavedId(i).c_str(), kKindMinute);
      for (int m = 0; m < kBarsPerSeries; ++m) {
        st_kdata bar = SavedBar(20250102, m, 3500.0f + static_cast<float>(m % 7));
        series->Add(bar);
      }
    }
    save_series_round();
    return 20250103;
  }();
  return date;
}

// One new bar in every series (a new day's first minute, the oldest day dropped so that
// every series keeps its size).
void AddNewBars() {
  int& date = NextSavedDate();
  for (int i = 0; i < kSavedSeries; ++i) {
    KData* series = Get_mdcenter()->GetKData(SavedId(i).c_str(), kKindMinute);
    st_kdata oldest;
    if (series->GetAt(series->GetSize() - 1, &oldest)) series->Remove(oldest);
    st_kdata bar = SavedBar(date, 0, 3600.0f);
    series->Add(bar);
  }
  ++date;
}

void BM_SaveRoundOf500Series(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    AddNewBars();
    state.ResumeTiming();
    if (save_series_round() != kSavedSeries) state.SkipWithError("not every series was saved");
  }
}

// The files of the same sizes, each replaced atomically on its own.
void BM_AtomicReplaceOf1000Files(benchmark::State& state) {
  const std::string folder = setup().folder->path() + "plain/";
  std::filesystem::create_directories(folder);
  std::string binary(kBarsPerSeries * kBarRecordSize, 'b');
  std::string text;
  for (int m = 0; m < kBarsPerSeries; ++m) text += bar_text_line(SavedBar(20250102, m, 3500.0f));
  for (auto _ : state) {
    for (int i = 0; i < kSavedSeries; ++i) {
      const std::string path = folder + SavedId(i) + ".lc1";
      if (!write_file_atomically(path, binary, 0644) ||
          !write_file_atomically(path + ".txt", text, 0644))
        state.SkipWithError("cannot write");
    }
  }
}

// Quotes through the bar builder (one of the 500 instruments each, every minute a new
// bar), timed one by one; with saving, another thread runs save rounds meanwhile.
void MeasureBuilderQuotes(benchmark::State& state, bool saving) {
  NextSavedDate();
  std::atomic<bool> done{false};
  std::thread saver([&] {
    while (saving && !done.load()) {
      AddNewBars();
      save_series_round();
    }
  });
  CThostFtdcDepthMarketDataField quote = {};
  copy_field(quote.TradingDay, "20250102");
  Latencies latencies(state.max_iterations);
  int n = 0;
  for (auto _ : state) {
    const int minute = (n / kSavedSeries) % 120;
    copy_field(quote.InstrumentID, SavedId(n % kSavedSeries).c_str());
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:30", 13 + minute / 60, minute % 60);
    copy_field(quote.UpdateTime, time);
    quote.LastPrice = 3500 + n % 5;
    quote.Volume = ++n;
    const int64_t t0 = now_ns();
    on_market_data_locked(&quote);
    latencies.Add(now_ns() - t0);
  }
  done = true;
  saver.join();
  latencies.Report(state);
}

void BM_BuilderQuoteWhileSaving(benchmark::State& state) { MeasureBuilderQuotes(state, true); }
void BM_BuilderQuoteWithoutSaving(benchmark::State& state) { MeasureBuilderQuotes(state, false); }

bool Prepare(std::string* error) {
  Setup& s = setup();
  const std::string folder = s.folder->path();
  void* tradehub = dlopen((folder + "Tradehub.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  void* host = dlopen((folder + "Strathost.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!tradehub || !host) {
    *error = dlerror();
    return false;
  }
  GetIntfaceFn get_intface = nullptr;
  FutRequestFn request = nullptr;
  STGStartStopFn stg_start = nullptr;
  STGRegOnResponseFn stg_register = nullptr;
  if (!bind_export(host, "STGRegOnResponse", &stg_register)) return false;
  if (!bind_export(tradehub, "get_intface", &get_intface) ||
      !bind_export(tradehub, "Fut_Request", &request) ||
      !bind_export(host, "STG_Request", &s.stg_request) ||
      !bind_export(host, "STG_Start", &stg_start) || !bind_export(host, "STG_Stop", &s.stg_stop))
    return false;
  char identities[kIntfaceTextMax + 1] = {};
  get_intface(identities);
  void* adapter = dlopen((folder + "BA_FCB.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (!adapter || !bind_export(adapter, "fcb_deliver", &s.deliver) ||
      !bind_export(adapter, "fcb_order_count", &s.order_count) ||
      !bind_export(adapter, "fcb_last_order", &s.last_order)) {
    *error = std::string("the bench adapter was not loaded: ") + identities;
    return false;
  }
  st_cpack route = Record(TID_ReqQryOrder, kAccount);  // teaches the gateway the route
  if (request(&route) != 0) {
    *error = "the gateway did not route to the bench adapter";
    return false;
  }
  if (stg_start() != 1) {
    *error = "STG_Start refused";
    return false;
  }
  CThostFtdcRspUserLoginField login = {};
  copy_field(login.BrokerID, "9999");
  copy_field(login.UserID, kAccount);
  login.SessionID = 3;
  st_cpack answer = Record(TID_ReqUserLogin, kAccount);
  put_body(answer, login);
  s.deliver(&answer);  // binds Stratkit and the host to B00

  st_cpack start;
  clear_cpack(start);
  start.rt = TID_StgStart;
  start.plugin_flag = 1;
  copy_field(start.body.sall_name, "all");
  s.stg_request(&start);
  stg_register(&Controller);

  // The level's instrument is known, so its start asks nothing of the broker.
  CThostFtdcInstrumentField instrument = {};
  copy_field(instrument.InstrumentID, kLevelInstrument);
  copy_field(instrument.ExchangeID, "SHFE");
  instrument.PriceTick = 1;
  instrument.VolumeMultiple = 5;
  st_cpack known = Record(TID_ReqQryInstrument, kAccount);
  put_body(known, instrument);
  s.deliver(&known);
  return true;
}

}  // namespace

BENCHMARK(BM_HandOffThroughConditionVariable)->Iterations(5000)->Repetitions(3);
BENCHMARK(BM_QuoteToPluginOrder)->Iterations(5000)->Repetitions(3);
BENCHMARK(BM_QuoteToLevelOrder)->Iterations(3000)->Repetitions(3);
BENCHMARK(BM_AtomicReplaceOf1000Files)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveRoundOf500Series)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuilderQuoteWithoutSaving)->Iterations(20000)->Repetitions(3);
BENCHMARK(BM_BuilderQuoteWhileSaving)->Iterations(20000)->Repetitions(3);

int main(int argc, char** argv) {
  Setup& s = setup();
  s.folder = std::make_unique<corvane::bench::BenchFolder>();
  bool linked = s.folder->link(CORVANE_BIN_DIR, "Tradehub.so", "Tradehub.so") &&
                s.folder->link(CORVANE_BIN_DIR, "Stratkit.so", "Stratkit.so") &&
                s.folder->link(CORVANE_BIN_DIR, "Strathost.so", "Strathost.so") &&
                s.folder->link(CORVANE_BENCH_BIN_DIR, "strategy_bench_adapter.so", "BA_FCB.so");
  std::error_code ec;
  std::filesystem::create_directories(s.folder->path() + "Expert", ec);
  std::filesystem::copy_file(std::string(CORVANE_BENCH_BIN_DIR) + "/strategy_bench_plugin.so",
                             s.folder->path() + "Expert/bench.so", ec);
  if (!linked || ec) {
    std::fprintf(stderr,
                 "Tradehub.so, Stratkit.so, Strathost.so or the bench libraries not built\n");
    return 2;
  }
  for (int i = 0; i < kInstances; ++i) {
    FILE* f = std::fopen((s.folder->path() + "Expert/b" + std::to_string(i) + ".ini").c_str(), "w");
    if (!f) return 2;
    std::fprintf(f, "[STRATEGY]\r\nstrategy=bench\r\ninstrument=ag2506,%s\r\n", kInstrument);
    std::fclose(f);
  }
  s.folder->enter();
  if (!corvane::bench::keep_console_for_the_benchmark()) return 2;

  std::string error;
  if (!Prepare(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  int result = corvane::bench::run_and_compare(
      argc, argv,
      {
          {"host: quote->plug-in order p50 (ns)", "BM_QuoteToPluginOrder",
           "BM_HandOffThroughConditionVariable", "p50_ns", Better::kLower, 10.0},
          {"host: quote->plug-in order p99 (ns)", "BM_QuoteToPluginOrder",
           "BM_HandOffThroughConditionVariable", "p99_ns", Better::kLower, 10.0},
          {"host: quote->level order p50 (ns)", "BM_QuoteToLevelOrder",
           "BM_HandOffThroughConditionVariable", "p50_ns", Better::kLower, 10.0},
          {"host: quote->level order p99 (ns)", "BM_QuoteToLevelOrder",
           "BM_HandOffThroughConditionVariable", "p99_ns", Better::kLower, 10.0},
          {"stratkit: save round of 500 series (ms)", "BM_SaveRoundOf500Series",
           "BM_AtomicReplaceOf1000Files", "real_time", Better::kLower, 2.5},
          {"stratkit: builder quote while saving p99 (ns)", "BM_BuilderQuoteWhileSaving",
           "BM_BuilderQuoteWithoutSaving", "p99_ns", Better::kLower, 50.0},
      });
  std::fflush(stdout);
  std::cout.flush();
  s.stg_stop();
  return result;
}
