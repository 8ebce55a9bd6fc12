/*
 * Runs a background thread that waits one interval, saves what is new and repeats until asked to
 * stop. Starting and stopping share one mutex, so two callers cannot create two threads, and a
 * stopped saver can be started again with a fresh object.
 */
#include "strategy/series_saver.h"

#include <mutex>

#include "common/intervals.h"
#include "common/sync.h"
#include "common/thread_base.h"
#include "strategy/md_center.h"
#include "strategy/md_tick.h"

namespace {

class SeriesSaver : public ThreadBase {
 public:
  SeriesSaver() : ThreadBase("SeriesSaver") {}
  ~SeriesSaver() override { Stop(); }

  void Run() override {
    const int interval = scaled_ms(kSeriesSaveIntervalMs);
    while (!IsStopRequested()) {
      wake_.Lock();
      if (!IsStopRequested()) wake_.TimedWait(interval);
      wake_.Unlock();
      // A stop ends the loop without a last round; bars added since the previous round need a
      // separate call of save_series_round().
      if (IsStopRequested()) break;
      save_series_round();
    }
  }
  // Requests the stop and wakes the wait.
  void Wake() {
    SetStop();
    wake_.Signal();
  }

 private:
  CMutexEvent wake_;
};

std::mutex& saver_lock() {
  static auto* const lock = new std::mutex();
  return *lock;
}
SeriesSaver*& saver() {
  static SeriesSaver* instance = nullptr;  // not destroyed at exit: the unload stops it
  return instance;
}

}  // namespace

int save_series_round() {
  const int saved = Get_mdcenter()->SaveNewBars();
  Get_mdtick()->FlushTickFiles();
  return saved;
}

void start_series_saver() {
  std::lock_guard<std::mutex> guard(saver_lock());
  if (saver() != nullptr && saver()->IsRunning()) return;
  delete saver();  // a stopped one: its thread has ended
  saver() = new SeriesSaver();
  saver()->Start();
}

void stop_series_saver() {
  std::lock_guard<std::mutex> guard(saver_lock());
  if (saver() == nullptr) return;
  // Wakes the thread first, so that Stop() need not sit out the remaining interval.
  saver()->Wake();
  saver()->Stop();
}
