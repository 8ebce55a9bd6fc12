#include "adapters/ksb2c0/ksb2c0_workers.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "adapters/ksb2c0/b2c_book.h"
#include "adapters/ksb2c0/b2c_protocol.h"
#include "adapters/ksb2c0/ksb2c0_adapter.h"
#include "adapters/ksb2c0/ksb2c0_reporter.h"
#include "adapters/skeleton/adapter_skeleton.h"
#include "adapters/skeleton/adapter_state.h"
#include "adapters/skeleton/field_text.h"
#include "adapters/skeleton/response_builder.h"
#include "adapters/skeleton/worker_threads.h"
#include "common/clock.h"
#include "common/intervals.h"
#include "common/log.h"
#include "common/sync.h"

namespace {

constexpr int kTickMs = 20000;
constexpr int kWatchdogMs = 100;

// Hands a record to its account's reporter (none for an empty or destroyed account: the
// record is dropped).
void execute(st_cpack* pack) {
  ReporterBase* reporter = skeleton::GetTraderSpi(pack->account);
  if (reporter) skeleton::run_reporter_request(reporter, pack);
}

// The live reporters. They live until stop_tradeapi, which stops the workers first, so the
// pointers stay good for the pass that took them.
std::vector<KSB2C0Reporter*> live_reporters() {
  std::vector<KSB2C0Reporter*> reporters;
  for (const auto& view : skeleton::ReporterSnapshot())
    if (auto* r = dynamic_cast<KSB2C0Reporter*>(skeleton::GetTraderSpi(view.key.c_str())))
      reporters.push_back(r);
  return reporters;
}

}  // namespace

// ---- Ksb2c0ReporterThread ----

Ksb2c0ReporterThread::~Ksb2c0ReporterThread() { Stop(); }

bool Ksb2c0ReporterThread::OnStart() {
  // This thread takes the general queue too: a record entering it wakes the thread as an
  // order does. Records queued before this are found by the first pass.
  skeleton::query_queue().SetPushEvent(&skeleton::state().order_event);
  print_log("报单线程启动 %u", GetThreadId());
  return true;
}

void Ksb2c0ReporterThread::OnStopRequested() { skeleton::state().order_event.Signal(); }

int Ksb2c0ReporterThread::IdleMs() const {
  const uint64_t now = clock_now_ms();
  uint64_t wait = kWorkerIdleCheckMs;
  // RunPass ticks once more than the tick interval has passed.
  const uint64_t tick_due = last_tick_ms_ + static_cast<uint64_t>(scaled_ms(kTickMs)) + 1;
  wait = std::min(wait, tick_due > now ? tick_due - now : 0);
  const uint64_t pending_due = b2c_book().NextPendingDue();
  if (pending_due != 0) wait = std::min(wait, pending_due > now ? pending_due - now : 0);
  return static_cast<int>(wait);
}

void Ksb2c0ReporterThread::OnStop() { print_log("报单线程停止 %u", GetThreadId()); }

bool Ksb2c0ReporterThread::RunPass() {
  const uint64_t now = clock_now_ms();
  if (!ticked_ ||
      (now >= last_tick_ms_ && now - last_tick_ms_ > static_cast<uint64_t>(scaled_ms(kTickMs)))) {
    const std::vector<KSB2C0Reporter*> reporters = live_reporters();
    {
      CPCritSec lock(&adapter_lock());
      for (KSB2C0Reporter* r : reporters) r->OnTimer();
    }
    ticked_ = true;
    last_tick_ms_ = now;
  }
  // Orders whose insert timed out and whose push did not come in time.
  if (b2c_book().AnyPendingDue(now))
    for (KSB2C0Reporter* r : live_reporters()) r->ReconcileTimedOut();
  bool worked = false;
  st_cpack pack;
  while (!IsStopRequested() && skeleton::order_queue().Pop(&pack)) {
    execute(&pack);
    worked = true;
  }
  if (IsStopRequested()) return worked;
  if (skeleton::query_queue().Pop(&pack)) {
    execute(&pack);
    worked = true;
  }
  return worked;
}

void Ksb2c0ReporterThread::Run() {
  skeleton::AdapterState& s = skeleton::state();
  while (!IsStopRequested()) {
    if (RunPass()) continue;
    // A Signal that came since the pass looked at the queues is kept by the event. At
    // least 1 ms: a timed-out order of an account without a reporter stays due, and
    // must not make the thread spin.
    const int idle = std::max(IdleMs(), 1);
    s.order_event.Lock();
    s.order_event.TimedWait(idle);
    s.order_event.Unlock();
  }
}

// ---- RecvThread ----

RecvThread::~RecvThread() { Stop(); }

bool RecvThread::OnStart() {
  print_log("收推送线程启动 %u", GetThreadId());
  return true;
}

void RecvThread::OnStop() { print_log("收推送线程停止 %u", GetThreadId()); }

int RecvThread::FetchOnce() {
  if (!functions_.pending_pushes || !functions_.fetch_pushes) return 0;
  if (functions_.pending_pushes() <= 0) return 0;
  // One byte more than the library is told, so that a last text without its NUL ends.
  int capacity = kB2cFetchCapacity;
  std::vector<char> buffer(static_cast<size_t>(capacity) + 1, '\0');
  int length = capacity;
  if (functions_.fetch_pushes(buffer.data(), &length) < 0) {
    // The next text does not fit: the library names the size it needs. Fetched once more
    // with that size when it is a sane one; otherwise the text is reported, not waited on
    // in silence.
    if (length <= capacity || length > kB2cFetchLimit) {
      write_log(kLogLevelError, 0, "推送缓冲区不足 需要%d字节", length);
      return 0;
    }
    capacity = length;
    buffer.assign(static_cast<size_t>(capacity) + 1, '\0');
    if (functions_.fetch_pushes(buffer.data(), &length) < 0) return 0;
  }
  if (length <= 0) return 0;
  length = std::min(length, capacity);
  buffer[static_cast<size_t>(length)] = '\0';
  // Every text goes to every reporter (each keeps its own account's records), from a
  // snapshot of the registry and with no lock held: the reporters post and queue as
  // they go.
  const std::vector<KSB2C0Reporter*> reporters = live_reporters();
  size_t at = 0;
  const size_t end = static_cast<size_t>(length);
  while (at < end) {
    const size_t n = strnlen(buffer.data() + at, end - at);
    if (n > 0) {
      const std::string text = b2c::cut_text(std::string(buffer.data() + at, n), kB2cTextSize - 1);
      for (KSB2C0Reporter* r : reporters) r->OnPush(text);
      print_log("收到推送数据[%s]", ctp_text::log_text(text).c_str());
    }
    at += n + 1;
  }
  return length;
}

void RecvThread::Run() {
  while (!IsStopRequested()) {
    if (FetchOnce() <= 0) Sleep(1);
  }
}

// ---- ReporterManager ----

ReporterManager::~ReporterManager() { Stop(); }

bool ReporterManager::OnStart() {
  std::lock_guard<std::mutex> lock(workers_mutex_);
  workers_ = make_workers_();
  return true;
}

int ReporterManager::RunPass() {
  std::lock_guard<std::mutex> lock(workers_mutex_);
  int started = 0;
  for (auto& worker : workers_)
    if (worker && !worker->IsRunning() && !IsStopRequested() && worker->Start()) ++started;
  return started;
}

void ReporterManager::Run() {
  while (!IsStopRequested()) {
    RunPass();
    Sleep(kWatchdogMs);
  }
}

void ReporterManager::OnStop() {
  std::lock_guard<std::mutex> lock(workers_mutex_);
  for (auto& worker : workers_)
    if (worker) worker->SetStop();
  for (auto& worker : workers_)
    if (worker) worker->Stop();
  workers_.clear();
}

std::vector<ThreadBase*> ReporterManager::Workers() {
  std::lock_guard<std::mutex> lock(workers_mutex_);
  std::vector<ThreadBase*> out;
  for (auto& worker : workers_) out.push_back(worker.get());
  return out;
}

std::vector<std::unique_ptr<ThreadBase>> ksb2c0_make_workers() {
  std::vector<std::unique_ptr<ThreadBase>> workers;
  workers.push_back(std::make_unique<Ksb2c0ReporterThread>());
  workers.push_back(std::make_unique<RecvThread>(ksb2c0_functions()));
  workers.push_back(std::make_unique<MDThread>());
  return workers;
}
