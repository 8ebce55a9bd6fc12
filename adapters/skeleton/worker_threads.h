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

// The workers sleep while they have nothing to do and are woken by whoever gives them
// work: a record entering their queue, a market-data handler installed, a login, their
// stop. None polls. As a safety net a sleep that nothing ended still ends after
// kWorkerIdleCheckMs, so a path that queued work without its wake-up would cost that
// much latency, never a stuck record.
constexpr int kWorkerIdleCheckMs = 100;

// Executes market-data records with the market-data handler; while there is no
// handler, records stay queued. Idle, it waits for a record or a handler.
class MDThread : public ThreadBase {
 public:
  MDThread() : ThreadBase("ThreadBase") {}
  ~MDThread() override;
  bool OnStart() override;
  void Run() override;
  void OnStop() override;
  void OnStopRequested() override;
};

// Executes order records at once. Idle, it waits for the order queue's event.
class ReporterThread : public ThreadBase {
 public:
  ReporterThread() : ThreadBase("ThreadBase") {}
  ~ReporterThread() override;
  bool OnStart() override;
  void Run() override;
  void OnStop() override;
  void OnStopRequested() override;
};

// Executes queries, at most one per second per account and only for logged-in accounts
// (the records of other accounts wait in their places), each account's in queue order,
// and runs the adapter's periodic scans (for the CTP builds: the trading account every
// 10 s and the positions every 11 s of every logged-in account). Idle, it waits until a
// query is queued, an account logs in, or the next query's pacing or the next scan falls
// due.
class QueryThread : public ThreadBase {
 public:
  explicit QueryThread(std::vector<ScanSpec> scans)
      : ThreadBase("ThreadBase"), scans_(std::move(scans)) {}
  ~QueryThread() override;
  bool OnStart() override;
  void Run() override;
  void OnStop() override;
  void OnStopRequested() override;

 private:
  // Executes the first query whose account may query now, if any; true when one was
  // taken from the queue.
  bool HandleOneQuery();
  // How long the thread may sleep: until the first queued query of a logged-in account
  // may go out or the next scan falls due, at most kWorkerIdleCheckMs. Queries of
  // accounts not logged in wait for the login's wake-up.
  int IdleMs();

  st_cpack work_{};  // the record being handled
  PeriodicScans scans_;
};
