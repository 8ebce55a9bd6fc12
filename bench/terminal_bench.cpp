// The terminal's response bridge, on the follow path: Tradehub.so calls the bridge's
// callback before Followcore.so's, so whatever the bridge costs delays every hedge.
// - bridge: a library thread calls FutRspCallback with one record; three unfiltered
//   listeners (the dispatcher, the account list and the ladder, say) each copy it and
//   post an event; the GUI thread's Qt event loop takes one record per event. Measured
//   from the call until the third listener's owner took its copy.
// - baseline: the same three copies handed to one thread through a condition variable
//   (three hand-offs), until that thread took the third.
// Target: within 2x (median and 99th percentile). Every iteration is spaced so that the
// GUI thread is idle when the record comes, as in a quiet market.
// The market board under a full market is measured in terminal_board_load.cpp.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/bench_compare.h"
#include "bench/notify_meter.h"
#include "gateway/st_cpack.h"
#include "terminal/bridge/fut_rsp_manager.h"
#include "terminal/bridge/rtn_data_command.h"
#include "terminal/bridge/terminal_events.h"

namespace {

using corvane::bench::Better;

constexpr int64_t kSamples = 10000;
constexpr int kListeners = 3;
constexpr int64_t kSpacingNs = 100000;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void Pause(int64_t ns) {
  const int64_t until = NowNs() + ns;
  while (NowNs() < until) std::this_thread::yield();
}

// Records taken by the GUI thread; the time of every third.
std::atomic<int64_t> g_taken{0};
std::atomic<int64_t> g_third_taken_ns{0};

void CountTaken() {
  const int64_t now = NowNs();
  if ((g_taken.load(std::memory_order_relaxed) + 1) % kListeners == 0)
    g_third_taken_ns.store(now, std::memory_order_relaxed);
  g_taken.fetch_add(1, std::memory_order_release);
}

// A listener's owner on the GUI thread: one record per event, as a form takes them.
class Owner : public QObject {
 public:
  Owner() : listener_(this) {}
  bool event(QEvent* e) override {
    if (e->type() != rtn_data_event_type()) return QObject::event(e);
    st_cpack record;
    if (listener_.Take(&record)) {
      benchmark::DoNotOptimize(record.rt);
      CountTaken();
    }
    return true;
  }

 private:
  TRtnDataCommand listener_;
};

st_cpack Record() {
  st_cpack record;
  clear_cpack(record);
  record.rt = TID_OnRtnOrder;
  record.rid = 1;
  return record;
}

void BM_ThreeHandOffsThroughConditionVariable(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<st_cpack> queues[kListeners];
  bool stop = false;
  std::thread consumer([&] {
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
      cv.wait(lock, [&] {
        if (stop) return true;
        for (auto& queue : queues)
          if (!queue.empty()) return true;
        return false;
      });
      if (stop) return;
      for (auto& queue : queues) {
        if (queue.empty()) continue;
        st_cpack record = queue.back();
        queue.pop_back();
        benchmark::DoNotOptimize(record.rt);
        CountTaken();
      }
    }
  });
  const st_cpack record = Record();
  std::vector<int64_t> latencies;
  latencies.reserve(kSamples);
  for (auto _ : state) {
    const int64_t before = g_taken.load(std::memory_order_acquire);
    const int64_t t0 = NowNs();
    for (auto& queue : queues) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        queue.push_back(record);
      }
      cv.notify_one();
    }
    while (g_taken.load(std::memory_order_acquire) < before + kListeners) std::this_thread::yield();
    latencies.push_back(g_third_taken_ns.load(std::memory_order_relaxed) - t0);
    Pause(kSpacingNs);
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  cv.notify_one();
  consumer.join();
  corvane::bench::report_percentiles(state, latencies);
}

void BM_FutRspCallbackToThreeListeners(benchmark::State& state) {
  // The GUI thread: a Qt event loop owning the three listeners' owners.
  QThread gui;
  gui.start();
  std::vector<std::unique_ptr<Owner>> owners;
  for (int i = 0; i < kListeners; ++i) {
    // Created here, then moved: events posted to them are handled on the GUI thread.
    owners.push_back(std::make_unique<Owner>());
    owners.back()->moveToThread(&gui);
  }
  st_cpack record = Record();
  std::vector<int64_t> latencies;
  latencies.reserve(kSamples);
  for (auto _ : state) {
    const int64_t before = g_taken.load(std::memory_order_acquire);
    const int64_t t0 = NowNs();
    FutRspCallback(&record);
    while (g_taken.load(std::memory_order_acquire) < before + kListeners) std::this_thread::yield();
    latencies.push_back(g_third_taken_ns.load(std::memory_order_relaxed) - t0);
    Pause(kSpacingNs);
  }
  gui.quit();
  gui.wait();
  owners.clear();
  corvane::bench::report_percentiles(state, latencies);
}

BENCHMARK(BM_ThreeHandOffsThroughConditionVariable)->Iterations(kSamples)->Repetitions(3);
BENCHMARK(BM_FutRspCallbackToThreeListeners)->Iterations(kSamples)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  // The board's figures render its widgets without a display.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The plain Unix event dispatcher: it emits awake at every wake-up and aboutToBlock
  // before every wait, which the board's busy-time figure counts between.
  setenv("QT_NO_GLIB", "1", 0);
  corvane::bench::MeteredApplication app(argc, argv);
  TFutRspManager::Create(LibraryLink{});
  const int result = corvane::bench::run_and_compare(
      argc, argv,
      {
          {"bridge: FutRspCallback->3 listeners p50 (ns)", "BM_FutRspCallbackToThreeListeners",
           "BM_ThreeHandOffsThroughConditionVariable", "p50_ns", Better::kLower, 2.0},
          {"bridge: FutRspCallback->3 listeners p99 (ns)", "BM_FutRspCallbackToThreeListeners",
           "BM_ThreeHandOffsThroughConditionVariable", "p99_ns", Better::kLower, 2.0},
          {"board: 300 instruments x 4/s, GUI busy (ms/s)", "BM_BoardAt300x4",
           "BM_PlainReceiverAt300x4", "busy_ms_per_s", Better::kLower, 3.0},
          {"board: callback->model p50 (ns)", "BM_BoardAt300x4", "BM_PlainReceiverAt300x4",
           "p50_ns", Better::kLower, 5.0},
          {"board: callback->model p99 (ns)", "BM_BoardAt300x4", "BM_PlainReceiverAt300x4",
           "p99_ns", Better::kLower, 5.0},
          {"grids: burst in 1 s, GUI busy (ms)", "BM_GridsBurstWithinASecond", "BM_GridsOneBatch",
           "busy_ms", Better::kLower, 3.0},
          {"grids: to the last row (ms)", "BM_GridsBurstWithinASecond", "BM_GridsOneBatch",
           "last_row_ms", Better::kLower, 3.0},
      });
  TFutRspManager::Free();
  return result;
}
