#include "adapters/skeleton/worker_threads.h"

#include <algorithm>

#include "adapters/skeleton/adapter_skeleton.h"
#include "adapters/skeleton/adapter_state.h"
#include "common/clock.h"
#include "common/intervals.h"
#include "common/log.h"
#include "common/stage_times.h"

namespace {
// Fixed intervals (scaled for tests through CORVANE_TIME_DIVISOR).
constexpr int kQueryPacingMs = 1000;

// Sleeps on event until it is signalled, at most ms. A Signal that came before the wait
// is kept by the event, so work queued between the caller's last look and this wait is
// never slept through.
void idle_wait(CMutexEvent& event, int ms) {
  event.Lock();
  event.TimedWait(ms);
  event.Unlock();
}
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
    idle_wait(skeleton::state().md_event, kWorkerIdleCheckMs);
  }
}

void MDThread::OnStop() { print_log("MD线程停止 %u", GetThreadId()); }

void MDThread::OnStopRequested() { skeleton::state().md_event.Signal(); }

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
    if (s.order_queue.Pop(&pack)) {
      CORVANE_STAGE_MARK(kAdapterDequeue);
      if (ReporterBase* reporter = skeleton::GetTraderSpi(pack.account))
        skeleton::run_reporter_request(reporter, &pack);
      continue;
    }
    idle_wait(s.order_event, kWorkerIdleCheckMs);
  }
}

void ReporterThread::OnStop() { print_log("报单线程停止 %u", GetThreadId()); }

void ReporterThread::OnStopRequested() { skeleton::state().order_event.Signal(); }

// ---- QueryThread ----

QueryThread::~QueryThread() { Stop(); }

bool QueryThread::OnStart() {
  print_log("QRY线程启动 %u", GetThreadId());
  return true;
}

void QueryThread::OnStop() { print_log("QRY线程停止 %u", GetThreadId()); }

void QueryThread::OnStopRequested() { skeleton::state().query_event.Signal(); }

bool QueryThread::HandleOneQuery() {
  PackQueue& queue = skeleton::query_queue();
  const auto pacing = static_cast<uint64_t>(scaled_ms(kQueryPacingMs));
  const uint64_t now = clock_now_ms();
  // The first record whose account may query now: logged in, and its last query more
  // than the pacing interval ago. The others keep their places, so each account's
  // queries go out in the order they were queued (the login chain in its order), and an
  // account that waits for its login or its pacing never holds up another account. A
  // record whose account has no reporter any more is taken and dropped.
  bool found = queue.PopFirst(
      [&](const st_cpack& pack) {
        ReporterBase* reporter = skeleton::GetTraderSpi(pack.account);
        if (!reporter) return true;
        if (!reporter->IsLoggedIn()) return false;
        uint64_t last = reporter->LastQueryMs();
        return last == 0 || now - last > pacing;
      },
      &work_);
  if (!found) return false;
  ReporterBase* reporter = skeleton::GetTraderSpi(work_.account);
  if (!reporter) return true;  // dropped
  if (IsStopRequested() || !reporter->IsLoggedIn()) {
    skeleton::requeue_front(queue, work_);
    return true;
  }
  int result = skeleton::run_reporter_request(reporter, &work_);
  // A refused query counts as a query too: the account waits one pacing interval before
  // it is tried again, so a front that refuses everything is not asked a thousand times a
  // second and the other accounts go on.
  reporter->SetLastQueryMs(std::max<uint64_t>(clock_now_ms(), 1));
  if (result != 0) skeleton::requeue_front(queue, work_);
  return true;
}

int QueryThread::IdleMs() {
  const auto pacing = static_cast<uint64_t>(scaled_ms(kQueryPacingMs));
  const uint64_t now = clock_now_ms();
  int64_t wait = kWorkerIdleCheckMs;
  const int64_t scan_wait = scans_.MsUntilDue(now);
  if (scan_wait >= 0) wait = std::min(wait, scan_wait);
  // The same test as HandleOneQuery's: a query may go out once more than the pacing
  // interval has passed since its account's last one.
  skeleton::query_queue().Any([&](const st_cpack& pack) {
    ReporterBase* reporter = skeleton::GetTraderSpi(pack.account);
    if (!reporter) {
      wait = 0;  // to be dropped
      return true;
    }
    if (!reporter->IsLoggedIn()) return false;
    const uint64_t last = reporter->LastQueryMs();
    const uint64_t due = last == 0 ? now : last + pacing + 1;
    wait = std::min(wait, due > now ? static_cast<int64_t>(due - now) : int64_t{0});
    return wait == 0;
  });
  return static_cast<int>(wait);
}

void QueryThread::Run() {
  skeleton::AdapterState& s = skeleton::state();
  while (!IsStopRequested()) {
    const bool took = HandleOneQuery();
    scans_.RunDue();
    if (took) continue;  // the next account's query may be ready too
    // At least 1 ms, so that no state this pass did not foresee can make it spin.
    if (!IsStopRequested()) idle_wait(s.query_event, std::max(IdleMs(), 1));
  }
}
