#include "copytrade/stg_fut_thread.h"

#include "common/clock.h"
#include "common/intervals.h"
#include "common/log.h"
#include "common/stage_times.h"

StgFutThread::StgFutThread(const DispatchQueues& queues, RecordSink* sink)
    : ThreadBase("ThreadBase"), queues_(queues), sink_(sink) {
  clear_cpack(record_);
  clear_cpack(timer_record_);
}

// The thread must have ended before the members go: Stop() waits for it.
StgFutThread::~StgFutThread() { Stop(); }

bool StgFutThread::OnStart() {
  print_log("StgFutThread线程启动 %u", GetThreadId());
  return true;
}

void StgFutThread::OnStop() { print_log("StgFutThread线程停止 %u", GetThreadId()); }

bool StgFutThread::Idle() const {
  return queues_.requests->Size() == 0 && queues_.responses->Size() == 0 &&
         queues_.market_data->Size() == 0;
}

void StgFutThread::Run() {
  const uint64_t interval = static_cast<uint64_t>(scaled_ms(kTimerPassMs));
  bool timer_due_at_once = true;
  uint64_t last_timer = 0;
  while (!IsStopRequested()) {
    // Trading records come before quotes: both control and response queues are drained
    // before one quote is taken.
    while (!IsStopRequested() && queues_.requests->Pop(&record_)) sink_->DispatchRecord(record_);
    while (!IsStopRequested() && queues_.responses->Pop(&record_)) {
      CORVANE_STAGE_MARK(kEngineDequeue);
      sink_->DispatchRecord(record_);
    }
    if (!IsStopRequested() && queues_.market_data->Pop(&record_)) sink_->DispatchRecord(record_);

    // A clock that went back (a replaced clock, or a wrap) runs the pass at once.
    uint64_t now = clock_now_ms();
    if (timer_due_at_once || now < last_timer || now - last_timer >= interval) {
      timer_due_at_once = false;
      last_timer = now;
      clear_cpack(timer_record_);
      timer_record_.rt = 0;
      sink_->DispatchRecord(timer_record_);
    }

    if (!IsStopRequested() && Idle()) {
      queues_.wake->Lock();
      queues_.wake->TimedWait(1);
      queues_.wake->Unlock();
    }
  }
  sink_->OnDispatchEnd();
}
