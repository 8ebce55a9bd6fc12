/*
 * Sorts each incoming record by its rt into one of three queues and signals the event on which the
 * dispatch thread sleeps. Start hands that thread pointers to the queues, the event and the
 * engine, so all of them must outlive it. Start, Stop and Running share start_lock_; Request and
 * OnResponse do not take it, so records queue whether or not a thread runs.
 */
#include "copytrade/followcore.h"

#include <utility>

#include "common/log.h"
#include "common/platform.h"
#include "common/stage_times.h"

namespace {

// Old log files are deleted at every start.
constexpr int kLogKeepDays = 10;

}  // namespace

// engine_ is given the addresses of gateway_ and reports_; the header declares both before it, so
// they are built first and destroyed after it.
Followcore::Followcore(const GatewayLink& gateway, std::string contract_map_path)
    : gateway_(gateway), engine_(&gateway_, &reports_, std::move(contract_map_path)) {}

Followcore::~Followcore() {
  std::lock_guard<std::mutex> guard(start_lock_);
  for (auto& thread : threads_) thread->Stop();
  threads_.clear();
}

RecordQueue& Followcore::queue(QueueKind kind) {
  switch (kind) {
    case QueueKind::kRequest:
      return requests_;
    case QueueKind::kMarketData:
      return market_data_;
    case QueueKind::kResponse:
      break;
  }
  return responses_;
}

int Followcore::Request(const st_cpack* record) {
  if (!record) return 0;
  bool queued = queue(queue_for_request(record->rt)).Push(*record);
  wake_.Signal();
  return queued ? 0 : -1;
}

bool Followcore::OnResponse(const st_cpack* record) {
  if (!record) return false;
  CORVANE_STAGE_MARK(kEngineQueue);
  bool queued = queue(queue_for_response(record->rt)).Push(*record);
  wake_.Signal();
  return queued;
}

void Followcore::RegOnResponse(OnResponseCallback callback) { reports_.Register(callback); }

int Followcore::GetNextRequestID() {
  return gateway_.next_request_id ? gateway_.next_request_id() : -1;
}

bool Followcore::Running() const {
  std::lock_guard<std::mutex> guard(start_lock_);
  return !threads_.empty();
}

bool Followcore::Start(OnResponseCallback self_callback) {
  std::lock_guard<std::mutex> guard(start_lock_);
  if (!threads_.empty()) {
    // A second thread would work on the same instances and caches.
    print_log("STGF_Start: 调度线程已在运行，拒绝再次启动");
    return false;
  }
  purge_old_files("log/", ".log", kLogKeepDays);
  purge_old_files("log/", ".cdd", kLogKeepDays);
  std::string log_path = make_log_path("FLCORE");
  platform::make_dirs("log");
  open_log(log_path.c_str());

  if (!gateway_.complete()) {
    print_log("STGF_Start: 没有交易网关，跟单引擎未启动");
    return false;
  }
  // Comes before the thread starts: a record delivered in between waits in its queue for the first
  // pass.
  gateway_.reg_on_response(self_callback);

  auto thread = std::make_unique<StgFutThread>(
      DispatchQueues{&requests_, &responses_, &market_data_, &wake_}, &engine_);
  if (!thread->Start()) {
    print_log("STGF_Start: 调度线程启动失败");
    return false;
  }
  threads_.push_back(std::move(thread));
  return true;
}

bool Followcore::Stop() {
  std::lock_guard<std::mutex> guard(start_lock_);
  print_log("STGF_Stop ...");
  print_log("StopThread ...");
  // The lock is held through the wait, so a concurrent Start or Running blocks until the old
  // thread has ended.
  for (auto& thread : threads_) thread->Stop();
  threads_.clear();
  print_log("STGF_Stop 2...");
  return true;
}
