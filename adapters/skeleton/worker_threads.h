// The skeleton's three worker threads, one per queue. Each logs its start and stop
// lines; Stop (ThreadBase) waits until the thread has ended.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "adapters/skeleton/adapter_settings.h"
#include "adapters/skeleton/periodic_scans.h"
#include "common/thread_base.h"
#include "gateway/st_cpack.h"

// Executes market-data records with the market-data handler; while there is no
// handler, records stay queued.
class MDThread : public ThreadBase {
 public:
  MDThread() : ThreadBase("ThreadBase") {}
  ~MDThread() override;
  bool OnStart() override;
  void Run() override;
  void OnStop() override;
};

// Executes order records at once: waits for the order event at most 1 ms when idle.
class ReporterThread : public ThreadBase {
 public:
  ReporterThread() : ThreadBase("ThreadBase") {}
  ~ReporterThread() override;
  bool OnStart() override;
  void Run() override;
  void OnStop() override;
};

// Executes queries, at most one per second per account and only for logged-in accounts
// (the records of other accounts wait in their places), each account's in queue order,
// and runs the adapter's periodic scans (for the CTP builds: the trading account every
// 10 s and the positions every 11 s of every logged-in account).
class QueryThread : public ThreadBase {
 public:
  explicit QueryThread(std::vector<ScanSpec> scans)
      : ThreadBase("ThreadBase"), scans_(std::move(scans)) {}
  ~QueryThread() override;
  bool OnStart() override;
  void Run() override;
  void OnStop() override;

 private:
  // Executes the first query whose account may query now, if any.
  void HandleOneQuery();

  st_cpack work_{};  // the record being handled
  PeriodicScans scans_;
};
