#include "adapters/ksb2c0/ksb2c0_workers.h"

#include <cstring>
#include <vector>

#include "adapters/ksb2c0/ksb2c0_adapter.h"
#include "adapters/ksb2c0/ksb2c0_reporter.h"
#include "adapters/skeleton/adapter_skeleton.h"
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

}  // namespace

// ---- Ksb2c0ReporterThread ----

Ksb2c0ReporterThread::~Ksb2c0ReporterThread() { Stop(); }

bool Ksb2c0ReporterThread::OnStart() {
  print_log("报单线程启动 %u", GetThreadId());
  return true;
}

void Ksb2c0ReporterThread::OnStop() { print_log("报单线程停止 %u", GetThreadId()); }

bool Ksb2c0ReporterThread::RunPass() {
  const uint64_t now = clock_now_ms();
  if (!ticked_ ||
      (now >= last_tick_ms_ && now - last_tick_ms_ > static_cast<uint64_t>(scaled_ms(kTickMs)))) {
    // The reporters live until stop_tradeapi, which stops this thread first.
    std::vector<KSB2C0Reporter*> reporters;
    for (const auto& view : skeleton::ReporterSnapshot())
      if (auto* r = dynamic_cast<KSB2C0Reporter*>(skeleton::GetTraderSpi(view.key.c_str())))
        reporters.push_back(r);
    {
      CPCritSec lock(&adapter_lock());
      for (KSB2C0Reporter* r : reporters) r->OnTimer();
    }
    ticked_ = true;
    last_tick_ms_ = now;
  }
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
  while (!IsStopRequested()) {
    if (!RunPass()) Sleep(1);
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
  std::vector<char> buffer(kB2cFetchCapacity + 1, '\0');
  int length = kB2cFetchCapacity;
  const int count = functions_.fetch_pushes(buffer.data(), &length);
  if (length < 0 || length > kB2cFetchCapacity) length = kB2cFetchCapacity;
  // Each record is a NUL-terminated text; the dispatch of their contents is still to
  // come, so each is logged.
  const char* at = buffer.data();
  const char* end = buffer.data() + length;
  for (int i = 0; i < count && at < end; ++i) {
    size_t n = strnlen(at, static_cast<size_t>(end - at));
    print_log("PUSH [%s]", ctp_text::log_text(std::string_view(at, n)).c_str());
    at += n + 1;
  }
  return count;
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
