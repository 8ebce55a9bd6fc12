// The Kingstar B2C adapter's own workers, supervised by one ReporterManager:
//   Ksb2c0ReporterThread: the 20-second tick of every reporter, then every queued order,
//     then one general record per pass (no per-account pacing); idle, it sleeps until a
//     record enters either queue, the next tick, or the time a timed-out order may be
//     decided;
//   RecvThread: fetches the records the library pushes;
//   MDThread (the skeleton's): the market-data handler.
// The manager starts them and, every 100 ms, starts again any that ended.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "adapters/ksb2c0/ksb2c_functions.h"
#include "common/thread_base.h"

class Ksb2c0ReporterThread : public ThreadBase {
 public:
  Ksb2c0ReporterThread() : ThreadBase("ThreadBase") {}
  ~Ksb2c0ReporterThread() override;
  bool OnStart() override;
  void Run() override;
  void OnStop() override;

  // One pass: the tick when due, the order queue drained, one general record. Returns
  // whether a record was executed. The thread's Run; tests call it directly.
  bool RunPass();
  void OnStopRequested() override;

 private:
  // How long an idle thread may sleep: until the next tick or the first timed-out order's
  // time, at most kWorkerIdleCheckMs.
  int IdleMs() const;

  bool ticked_ = false;
  uint64_t last_tick_ms_ = 0;
};

class RecvThread : public ThreadBase {
 public:
  explicit RecvThread(const KsB2cFunctions& functions)
      : ThreadBase("ThreadBase"), functions_(functions) {}
  ~RecvThread() override;
  bool OnStart() override;
  void Run() override;
  void OnStop() override;

  // Fetches the waiting pushed records (at most the buffer's 10240 bytes, the capacity
  // the library is told) and hands each text, cut at 2047 bytes, to every reporter.
  // Returns the bytes fetched, 0 when nothing came.
  int FetchOnce();

 private:
  KsB2cFunctions functions_;
};

class ReporterManager : public ThreadBase {
 public:
  // make_workers: the workers, not started, in start order.
  using WorkerFactory = std::vector<std::unique_ptr<ThreadBase>> (*)();
  explicit ReporterManager(WorkerFactory make_workers)
      : ThreadBase("ThreadBase"), make_workers_(make_workers) {}
  ~ReporterManager() override;
  bool OnStart() override;
  void Run() override;
  void OnStop() override;

  // One watchdog pass: starts each worker that is not running; returns how many it
  // started. The manager's Run; tests call it directly.
  int RunPass();
  // The workers (tests).
  std::vector<ThreadBase*> Workers();

 private:
  WorkerFactory make_workers_;
  std::mutex workers_mutex_;
  std::vector<std::unique_ptr<ThreadBase>> workers_;
};

// The three workers over the installed library functions.
std::vector<std::unique_ptr<ThreadBase>> ksb2c0_make_workers();
