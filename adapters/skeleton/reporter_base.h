// What the adapter skeleton needs of a per-account reporter and of the market-data
// handler. Every adapter derives its reporter (CCTPReporter, ...) and its market-data
// handler (CMdSpi, ...) from these.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "api/ctp/ctp_fields.h"
#include "gateway/st_cpack.h"

class ReporterBase {
 public:
  ReporterBase() = default;
  virtual ~ReporterBase() = default;
  ReporterBase(const ReporterBase&) = delete;
  ReporterBase& operator=(const ReporterBase&) = delete;

  // Executes one request of this account. Called on ReporterThread (order types) and on
  // QueryThread (query types), never on both for the same type. Returns 0 when the
  // request was handled (or dropped), non-zero when the broker API refused to send it;
  // QueryThread then queues a query again.
  virtual int DoRequest(st_cpack* pack) = 0;

  // Posts a response of this account (post_response with the reporter's account). The
  // line "P: RT=%u RID=%u" comes first where the adapter's settings say so, then a
  // broker error (ErrorID != 0) is logged. Any thread; takes the adapter lock.
  void Respond(uint32_t rt, bool last, uint32_t rid, const void* payload, int length,
               const CThostFtdcRspInfoField* error);

  bool IsLoggedIn() const { return logged_in_.load(); }
  // A login (true) wakes QueryThread: the account's queued queries and the periodic
  // scans may go out now. Any thread.
  void SetLoggedIn(bool value);

  // The clock_now_ms() value of the last query the broker API accepted; 0 = none yet.
  uint64_t LastQueryMs() const { return last_query_ms_.load(); }
  void SetLastQueryMs(uint64_t ms) { last_query_ms_.store(ms); }

  // The account and broker id the reporter currently works for (copies; any thread).
  std::string Account() const;
  std::string BrokerId() const;

  // How many periodic queries of type rt the skeleton's scans queued for this reporter
  // (for the scans capped per reporter). Only under the skeleton's registry lock.
  int& PeriodicCount(uint32_t rt) { return periodic_counts_[rt]; }

 protected:
  // Set by the adapter's request handling (connect, login). Any thread.
  void SetAccount(const char* account);
  void SetBrokerId(const char* broker_id);

 private:
  std::atomic<bool> logged_in_{false};
  std::atomic<uint64_t> last_query_ms_{0};
  mutable std::mutex text_mutex_;  // leaf lock: guards account_ and broker_id_
  std::string account_;
  std::string broker_id_;
  std::map<uint32_t, int> periodic_counts_;  // registry lock
};

// The adapter's one market-data handler. Its DoRequest runs on MDThread only; the
// skeleton never destroys it while DoRequest runs.
class MdHandlerBase {
 public:
  MdHandlerBase() = default;
  virtual ~MdHandlerBase() = default;
  MdHandlerBase(const MdHandlerBase&) = delete;
  MdHandlerBase& operator=(const MdHandlerBase&) = delete;

  virtual int DoRequest(st_cpack* pack) = 0;
};
