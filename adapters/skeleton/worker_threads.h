// The skeleton's three worker threads, one per queue. Each logs its start and stop
// lines; Stop (ThreadBase) waits until the thread has ended.
#pragma once

#include <cstdint>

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
// and queues the periodic trading-account (every 10 s) and position (every 11 s) queries
// of every logged-in account.
class QueryThread : public ThreadBase {
 public:
  QueryThread() : ThreadBase("ThreadBase") {}
  ~QueryThread() override;
  bool OnStart() override;
  void Run() override;
  void OnStop() override;

 private:
  // Executes the first query whose account may query now, if any.
  void HandleOneQuery();
  void PeriodicScans();

  st_cpack work_{};  // the record being handled
  bool account_scan_done_ = false;
  bool position_scan_done_ = false;
  uint64_t last_account_scan_ms_ = 0;
  uint64_t last_position_scan_ms_ = 0;
};
