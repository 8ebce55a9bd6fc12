// BusyMeter: the GUI thread's busy time, from each awake of its event dispatcher (or the
// first event it delivers after a wait) to the next aboutToBlock, while measuring; its
// CPU time beside it. Made and used on the GUI thread of a running QCoreApplication.
#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <chrono>
#include <cstdint>
#include <ctime>

namespace corvane::bench {

inline int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class BusyMeter : public QObject {
 public:
  BusyMeter() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] { Wake(); });
    // The Unix dispatcher fires due timers after its wait ends and before its next awake:
    // the first event delivered after a wait counts as the wake-up too.
    QCoreApplication::instance()->installEventFilter(this);
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
      if (measuring_ && awake_) {
        busy_ += NowNs() - since_;
        awake_ = false;
      }
    });
  }
  ~BusyMeter() override { QCoreApplication::instance()->removeEventFilter(this); }
  bool eventFilter(QObject*, QEvent*) override {
    Wake();
    return false;
  }
  void Start() {
    measuring_ = awake_ = true;
    busy_ = 0;
    since_ = NowNs();
    cpu_start_ = ThreadCpuNs();
  }
  // Busy milliseconds per second of the window; *cpu_ms_per_s: the thread's CPU time
  // over the same window (a cross-check).
  double Stop(int64_t window_ns, double* cpu_ms_per_s) {
    if (awake_) busy_ += NowNs() - since_;
    measuring_ = awake_ = false;
    const double seconds = static_cast<double>(window_ns) / 1e9;
    *cpu_ms_per_s = static_cast<double>(ThreadCpuNs() - cpu_start_) / 1e6 / seconds;
    return static_cast<double>(busy_) / 1e6 / seconds;
  }

 private:
  void Wake() {
    if (measuring_ && !awake_) {
      awake_ = true;
      since_ = NowNs();
    }
  }
  static int64_t ThreadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
  }

  bool measuring_ = false;
  bool awake_ = false;
  int64_t cpu_start_ = 0;
  int64_t since_ = 0;
  int64_t busy_ = 0;
};

}  // namespace corvane::bench
