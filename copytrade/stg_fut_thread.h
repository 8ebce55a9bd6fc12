// StgFutThread: the engine's one dispatch thread.
//
// It drains the request queue, then the response queue, takes at most one quote, and
// runs the timer pass when 500 ms have passed on the engine's clock (clock_now_ms), the
// first pass after start at once. Every record and the timer record go to the sink on
// this thread; when no record waits it sleeps on the wake-up event for at most 1 ms.
#pragma once

#include <cstdint>

#include "common/sync.h"
#include "common/thread_base.h"
#include "gateway/record_queue.h"
#include "gateway/st_cpack.h"

// Receives the records of the dispatch thread; called on that thread only.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  // One queued record, or the timer record (rt 0, every other byte zero). The record is
  // the thread's own copy; the sink may change it during the call.
  virtual void DispatchRecord(st_cpack& record) = 0;
  // The loop has ended (the stop was requested); called once per run, last.
  virtual void OnDispatchEnd() = 0;
};

// The queues and the event the thread works on; owned by the library, which outlives
// the thread.
struct DispatchQueues {
  RecordQueue* requests;
  RecordQueue* responses;
  RecordQueue* market_data;
  CMutexEvent* wake;  // signalled after every push into any of the queues
};

// The timer pass interval before scaling (CORVANE_TIME_DIVISOR).
inline constexpr int kTimerPassMs = 500;

class StgFutThread : public ThreadBase {
 public:
  StgFutThread(const DispatchQueues& queues, RecordSink* sink);
  ~StgFutThread() override;

  bool OnStart() override;
  void Run() override;
  void OnStop() override;

 private:
  // True when every queue is empty.
  bool Idle() const;

  DispatchQueues queues_;
  RecordSink* sink_;
  st_cpack record_;        // the record being dispatched
  st_cpack timer_record_;  // rt 0, all zero
};
