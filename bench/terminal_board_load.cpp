// The market board under a full market: quotes come from a library thread into the
// bridge's callback, through the dispatcher (its coalesced flush), mdMD and the board's
// model, with the board shown offscreen at 1280x800, an order ticket and a price ladder
// open on quoted instruments.
// - figure: the GUI thread's busy time per second (from its event dispatcher's awake, or
//   the first event it delivers after a wait, to its aboutToBlock; its CPU time beside it)
//   and the latency from the callback to the model's update; the ladder's share of that
//   busy time (every event delivered to the ladder, its controller and its widgets, its
//   painting included: ladder_ms_per_s and ladder_share).
// - baseline: the same quotes handed to a plain receiver on the GUI thread by a bare
//   queued call (its latency) that keeps the newest quote per instrument and writes them
//   into the same model and view every 40 ms (its busy time).
// Also run: 1000 instruments at 10 quotes/s, with the dispatcher's queue length at the end
// of each second (q1..q5).
#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_compare.h"
#include "bench/gui_busy_meter.h"
#include "bench/notify_meter.h"
#include "common/text_helpers.h"
#include "gateway/st_cpack.h"
#include "terminal/bridge/fut_rsp_manager.h"
#include "terminal/data/data_module.h"
#include "terminal/data/data_monitor.h"
#include "terminal/trading/market_board_controller.h"
#include "terminal/trading/market_board_view.h"
#include "terminal/trading/order_ticket_view.h"
#include "terminal/trading/quick_order_controller.h"
#include "terminal/trading/quick_order_view.h"
#include "terminal/widgets/prompts.h"

namespace {

constexpr int kSeconds = 5;

using corvane::bench::BusyMeter;
using corvane::bench::NowNs;

class SilentPrompts : public Prompts {
 public:
  void Information(const QString&, const QString&) override {}
  void Warning(const QString&, const QString&) override {}
  void Error(const QString&, const QString&) override {}
  bool Question(const QString&, const QString&) override { return true; }
  bool RetryOrGiveUp(QWidget*, const QString&, const QString&) override { return false; }
};

LibraryLink QuietLink() {
  LibraryLink link;
  link.Fut_Request = [](st_cpack*) { return 0; };
  static std::atomic<int> next_id{1};
  link.Fut_GetNextRequestID = [] { return next_id.fetch_add(1); };
  return link;
}

std::string InstrumentId(int i) {
  char id[16];
  std::snprintf(id, sizeof id, "x%04d", i);
  return id;
}

// Quotes of `instruments` instruments, each `rate` times a second, evenly spaced, for
// kSeconds, from a thread of its own. A quote's Volume is its sequence number, the index of
// its send time. sample(second) runs on that thread at the end of every second.
struct QuoteSource {
  int instruments;
  int rate;
  std::vector<int64_t> sent;

  QuoteSource(int n, int per_second)
      : instruments(n),
        rate(per_second),
        sent(static_cast<size_t>(n) * per_second * kSeconds + 1) {}

  template <class Send, class Sample>
  std::thread Run(Send send, Sample sample) {
    return std::thread([this, send, sample] {
      const int64_t total = static_cast<int64_t>(sent.size()) - 1;
      const int64_t spacing = 1000000000LL / (static_cast<int64_t>(instruments) * rate);
      const auto start = std::chrono::steady_clock::now();
      int second = 1;
      for (int64_t seq = 1; seq <= total; ++seq) {
        std::this_thread::sleep_until(start + std::chrono::nanoseconds(spacing * seq));
        CThostFtdcDepthMarketDataField q{};
        const int i = static_cast<int>(seq % instruments);
        copy_field(q.InstrumentID, InstrumentId(i).c_str());
        copy_field(q.ExchangeID, "SHFE");
        copy_field(q.UpdateTime, "10:15:00");
        const double mid = 3000 + i + static_cast<double>(seq % 7);
        q.LastPrice = mid;
        q.PreSettlementPrice = 3003 + i;
        q.BidPrice1 = mid - 1;
        q.AskPrice1 = mid + 1;
        q.BidVolume1 = q.AskVolume1 = 10;
        q.UpperLimitPrice = mid * 1.07;
        q.LowerLimitPrice = mid * 0.93;
        q.OpenPrice = q.HighestPrice = q.LowestPrice = q.PreClosePrice = mid;
        q.SettlementPrice = 1.7976931348623157e308;
        q.Volume = static_cast<int>(seq);
        q.OpenInterest = 100000;
        q.Turnover = mid * 10 * static_cast<double>(seq);
        sent[static_cast<size_t>(seq)] = NowNs();
        send(q);
        if (seq * spacing >= second * 1000000000LL) sample(second++);
      }
      while (second <= kSeconds) sample(second++);
    });
  }
};

// Runs the GUI thread's event loop until the source's thread says it is done.
void RunUntilDone(std::atomic<bool>& done) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done.load()) loop.quit();
  });
  poll.start(5);
  loop.exec();
}

void BoardThroughDispatcher(benchmark::State& state, int instruments, int rate) {
  corvane::bench::BenchFolder folder;
  folder.enter();
  const LibraryLink link = QuietLink();
  TIniOptions options;
  SilentPrompts prompts;
  std::vector<int64_t> latencies;
  std::vector<int64_t> queue(kSeconds + 1, 0);
  {
    TdmData dm(folder.path(), link, options);
    for (int i = 0; i < instruments; ++i) dm.PriceTicks[InstrumentId(i)] = 10000;
    TFrmDataMonitor monitor(dm);
    st_cpack login;
    clear_cpack(login);
    login.rt = TID_SvcLogin;
    login.success = 1;
    login.rec_count = 1;
    FutRspCallback(&login);
    while (!dm.ServiceLoggedIn) QCoreApplication::processEvents();

    terminal::MarketBoardController board(dm, &monitor, prompts);
    terminal::MarketBoardView view(board);
    view.resize(1280, 800);
    view.show();
    auto* ticket =
        new terminal::OrderTicketView(dm, prompts, QString::fromStdString(InstrumentId(1)));
    ticket->show();
    auto* ladder = new terminal::QuickOrderView(dm, options);
    ladder->resize(420, 600);
    ladder->show();
    dm.SelectInstrument(InstrumentId(2));
    while (ladder->controller().instrument().isEmpty()) QCoreApplication::processEvents();
    auto* app = static_cast<corvane::bench::MeteredApplication*>(QCoreApplication::instance());
    QuoteSource source(instruments, rate);
    latencies.reserve(source.sent.size());
    monitor.UpdateBoardRow = [&](const CThostFtdcDepthMarketDataField& q) {
      board.UpdateRow(q);
      latencies.push_back(NowNs() - source.sent[static_cast<size_t>(q.Volume)]);
    };
    QCoreApplication::processEvents();
    BusyMeter meter;
    for (auto _ : state) {
      std::atomic<bool> done{false};
      st_cpack record;
      clear_cpack(record);
      record.rt = TID_OnRtnDepthMarketData;
      const int64_t start = NowNs();
      meter.Start();
      app->Watch([ladder](QObject* o) { return corvane::bench::under(o, ladder); });
      std::thread thread = source.Run(
          [&](const CThostFtdcDepthMarketDataField& q) {
            put_body(record, q);
            FutRspCallback(&record);
          },
          [&](int second) {
            queue[static_cast<size_t>(second)] = static_cast<int64_t>(monitor.PendingRecords());
            if (second == kSeconds) done = true;
          });
      RunUntilDone(done);
      double cpu = 0;
      const int64_t window = NowNs() - start;
      const double busy = meter.Stop(window, &cpu);
      const double ladder_ms = static_cast<double>(app->busy_ns()) / 1e6 / (window / 1e9);
      app->Watch(nullptr);
      state.counters["busy_ms_per_s"] = busy;
      state.counters["cpu_ms_per_s"] = cpu;
      state.counters["ladder_ms_per_s"] = ladder_ms;
      state.counters["ladder_share"] = busy > 0 ? ladder_ms / busy : 0;
      thread.join();
      while (monitor.PendingRecords() > 0) QCoreApplication::processEvents();
      QCoreApplication::processEvents();
    }
    delete ladder;
    delete ticket;
    monitor.UpdateBoardRow = nullptr;
  }
  static const char* const kQueueCounters[kSeconds] = {"q1", "q2", "q3", "q4", "q5"};
  for (int s = 1; s <= kSeconds; ++s)
    state.counters[kQueueCounters[s - 1]] = static_cast<double>(queue[static_cast<size_t>(s)]);
  corvane::bench::report_percentiles(state, latencies);
}

void PlainReceiverEvery40ms(benchmark::State& state, int instruments, int rate) {
  corvane::bench::BenchFolder folder;
  folder.enter();
  const LibraryLink link = QuietLink();
  TIniOptions options;
  SilentPrompts prompts;
  std::vector<int64_t> latencies;
  {
    TdmData dm(folder.path(), link, options);
    terminal::MarketBoardController board(dm, nullptr, prompts);
    terminal::MarketBoardView view(board);
    view.resize(1280, 800);
    view.show();
    QuoteSource source(instruments, rate);
    latencies.reserve(source.sent.size());
    QObject receiver;
    std::map<std::string, CThostFtdcDepthMarketDataField> newest;
    QTimer frame;
    QObject::connect(&frame, &QTimer::timeout, &receiver, [&] {
      for (const auto& [id, q] : newest) board.model().UpdateRow(q, 1.0);
      newest.clear();
    });
    frame.start(40);
    QCoreApplication::processEvents();
    BusyMeter meter;
    for (auto _ : state) {
      std::atomic<bool> done{false};
      const int64_t start = NowNs();
      meter.Start();
      std::thread thread = source.Run(
          [&](const CThostFtdcDepthMarketDataField& q) {
            QMetaObject::invokeMethod(
                &receiver,
                [&, q] {
                  latencies.push_back(NowNs() - source.sent[static_cast<size_t>(q.Volume)]);
                  newest[q.InstrumentID] = q;
                },
                Qt::QueuedConnection);
          },
          [&](int second) {
            if (second == kSeconds) done = true;
          });
      RunUntilDone(done);
      double cpu = 0;
      state.counters["busy_ms_per_s"] = meter.Stop(NowNs() - start, &cpu);
      state.counters["cpu_ms_per_s"] = cpu;
      thread.join();
      QCoreApplication::processEvents();
    }
  }
  corvane::bench::report_percentiles(state, latencies);
}

void BM_BoardAt300x4(benchmark::State& state) { BoardThroughDispatcher(state, 300, 4); }
void BM_PlainReceiverAt300x4(benchmark::State& state) { PlainReceiverEvery40ms(state, 300, 4); }
void BM_BoardAt1000x10(benchmark::State& state) { BoardThroughDispatcher(state, 1000, 10); }

BENCHMARK(BM_PlainReceiverAt300x4)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardAt300x4)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardAt1000x10)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
