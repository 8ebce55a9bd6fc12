// Followcore: the copy-trading library's state behind its five exports.
//
// The GUI thread (STGF_Request, STGF_Start, STGF_Stop, STGF_RegOnResponse) and the
// gateway's delivering threads (OnResponse) only copy records into the three queues and
// signal the wake-up event; all following work runs on the one dispatch thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/sync.h"
#include "copytrade/engine.h"
#include "copytrade/gateway_link.h"
#include "copytrade/record_routing.h"
#include "copytrade/report_handler.h"
#include "copytrade/stg_fut_thread.h"
#include "gateway/record_queue.h"
#include "gateway/st_cpack.h"

class Followcore {
 public:
  // gateway: the gateway's functions (an incomplete link refuses every start);
  // contract_map_path: the file each 900201 reads.
  Followcore(const GatewayLink& gateway, std::string contract_map_path);
  // REQUIRES: stopped (the dispatch thread has ended).
  ~Followcore();
  Followcore(const Followcore&) = delete;
  Followcore& operator=(const Followcore&) = delete;

  // STGF_Request. Any thread. Null: 0 and nothing. Control codes (900100-900102,
  // 900200-900202) go to the request queue, every other code is taken as a delivered
  // record (OnResponse). Returns 0 when queued and -1 when the queue was full (the drop
  // is counted and logged).
  int Request(const st_cpack* record);
  // The response callback registered with the gateway. Any thread; never waits for the
  // dispatch thread. Quotes (300005) go to the market-data queue, everything else to the
  // response queue; a full queue drops the record (counted and logged). Returns whether
  // the record was queued.
  bool OnResponse(const st_cpack* record);
  // STGF_RegOnResponse. Any thread.
  void RegOnResponse(OnResponseCallback callback);
  // STGF_GetNextRequestID: the gateway's next request id; -1 when there is no gateway.
  int GetNextRequestID();

  // STGF_Start. Purges old log files, opens the log "log/FLCORE<date>-<thread>.log",
  // registers self_callback with the gateway and starts the dispatch thread. Refused
  // (false, logged) while a dispatch thread runs, and without a complete gateway link.
  // A start after a stop works. Takes the start lock.
  bool Start(OnResponseCallback self_callback);
  // STGF_Stop. Stops the dispatch thread and waits for its end (its instances are
  // destroyed on it); records keep queueing afterwards. Always true. Takes the start lock.
  bool Stop();
  bool Running() const;

  RecordQueue& queue(QueueKind kind);
  ReportHandler& reports() { return reports_; }

 private:
  const GatewayLink gateway_;
  RecordQueue requests_{"请求"};
  RecordQueue responses_{"回报"};
  RecordQueue market_data_{"行情"};
  CMutexEvent wake_;
  ReportHandler reports_;

  mutable std::mutex start_lock_;  // guards threads_ (start and stop)
  Engine engine_;
  std::vector<std::unique_ptr<StgFutThread>> threads_;
};
