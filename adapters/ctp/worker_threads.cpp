/*
 * Runs the loops of the adapter's three worker threads: one drains market-data requests, one hands
 * each queued order record to the reporter of its account, and one works off the query queue at a
 * limited rate while adding periodic account and position queries. The queues and the order event
 * are shared state reached through the skeleton. Each loop checks for a stop request between
 * items, and each destructor calls Stop.
 */
#include "adapters/ctp/worker_threads.h"

#include <algorithm>

#include "adapters/ctp/adapter_skeleton.h"
#include "adapters/ctp/adapter_state.h"
#include "common/clock.h"
#include "common/intervals.h"
#include "common/log.h"

namespace {
// Fixed intervals (scaled for tests through CORVANE_TIME_DIVISOR).
constexpr int kIdleMs = 1;
constexpr int kNotLoggedInRetryMs = 200;
constexpr int kQueryPacingMs = 1000;
constexpr int kAccountScanMs = 10000;
// The position scan runs when more than 10 whole seconds have passed: at least 11.
constexpr int kPositionScanMs = 11000;
}  // namespace

// ---- MDThread ----

MDThread::~MDThread() { Stop(); }

bool MDThread::OnStart() {
  print_log("MD线程启动 %u", GetThreadId());
  return true;
}

void MDThread::Run() {
  while (!IsStopRequested()) {
    while (skeleton::run_one_md_request()) {
      if (IsStopRequested()) return;
    }
    Sleep(kIdleMs);
  }
}

void MDThread::OnStop() { print_log("MD线程停止 %u", GetThreadId()); }

// ---- ReporterThread ----

ReporterThread::~ReporterThread() { Stop(); }

bool ReporterThread::OnStart() {
  print_log("报单线程启动 %u", GetThreadId());
  return true;
}

void ReporterThread::Run() {
  skeleton::AdapterState& s = skeleton::state();
  st_cpack pack;
  while (!IsStopRequested()) {
    // The wait is reached only when the queue is empty, so a burst of orders is worked off without
    // pauses. A record whose account has no reporter is dropped.
    if (s.order_queue.Pop(&pack)) {
      if (ReporterBase* reporter = skeleton::GetTraderSpi(pack.account)) reporter->DoRequest(&pack);
      continue;
    }
    // A Signal that came before this wait is kept by the event, so none is lost.
    s.order_event.Lock();
    s.order_event.TimedWait(kIdleMs);
    s.order_event.Unlock();
  }
}

void ReporterThread::OnStop() { print_log("报单线程停止 %u", GetThreadId()); }

// ---- QueryThread ----

QueryThread::~QueryThread() { Stop(); }

bool QueryThread::OnStart() {
  print_log("QRY线程启动 %u", GetThreadId());
  return true;
}

void QueryThread::OnStop() { print_log("QRY线程停止 %u", GetThreadId()); }

void QueryThread::SleepUnlessStopped(int ms) {
  uint64_t end = clock_now_ms() + static_cast<uint64_t>(ms);
  while (!IsStopRequested()) {
    uint64_t now = clock_now_ms();
    if (now >= end) return;
    // Slices of at most 10 ms keep a stop request from waiting out the full pause.
    Sleep(static_cast<int>(std::min<uint64_t>(end - now, 10)));
  }
}

// Returns false only after the not-logged-in pause, which makes Run skip the scans and its idle
// sleep for that round.
bool QueryThread::HandleOneQuery() {
  PackQueue& queue = skeleton::query_queue();
  if (!queue.Pop(&work_)) return true;
  ReporterBase* reporter = skeleton::GetTraderSpi(work_.account);
  if (!reporter) return true;  // the account's reporter is gone: dropped

  if (!reporter->IsLoggedIn()) {
    skeleton::requeue(queue, work_);
    SleepUnlessStopped(scaled_ms(kNotLoggedInRetryMs));
    return false;
  }
  if (IsStopRequested()) return true;

  uint64_t last = reporter->LastQueryMs();
  uint64_t now = clock_now_ms();
  // With unscaled intervals and a last query at 5000, a record at 6000 goes back to the queue and
  // one at 6001 may be sent. A last of 0 means no query yet.
  if (last != 0 && now - last <= static_cast<uint64_t>(scaled_ms(kQueryPacingMs))) {
    skeleton::requeue(queue, work_);
  } else if (reporter->IsLoggedIn()) {
    // Only a request answered with 0 starts a new pacing interval. The max with 1 keeps a clock
    // reading of 0 from looking like no query yet.
    if (reporter->DoRequest(&work_) == 0)
      reporter->SetLastQueryMs(std::max<uint64_t>(clock_now_ms(), 1));
    else
      skeleton::requeue(queue, work_);
  } else {
    skeleton::requeue(queue, work_);
  }
  return true;
}

void QueryThread::PeriodicScans() {
  uint64_t now = clock_now_ms();
  // The done flag makes the first scan run at once, whatever the clock reads.
  if (!account_scan_done_ ||
      now - last_account_scan_ms_ >= static_cast<uint64_t>(scaled_ms(kAccountScanMs))) {
    skeleton::submit_periodic_queries(TID_ReqQryTradingAccount);
    account_scan_done_ = true;
    last_account_scan_ms_ = now;
  }
  if (!position_scan_done_ ||
      now - last_position_scan_ms_ >= static_cast<uint64_t>(scaled_ms(kPositionScanMs))) {
    skeleton::submit_periodic_queries(TID_ReqQryInvestorPosition);
    position_scan_done_ = true;
    last_position_scan_ms_ = now;
  }
}

void QueryThread::Run() {
  while (!IsStopRequested()) {
    if (!HandleOneQuery()) continue;
    PeriodicScans();
    Sleep(kIdleMs);
  }
}
