// QueryThread's periodic scans: a table of ScanSpec (adapter_settings.h), each with its
// own remembered time, run in table order on every pass.
#pragma once

#include <cstdint>
#include <vector>

#include "adapters/skeleton/adapter_settings.h"

class PeriodicScans {
 public:
  explicit PeriodicScans(std::vector<ScanSpec> specs);

  // Runs every scan that is due at clock_now_ms(): the first pass runs each scan at once;
  // after that a scan is due when its interval has passed since its last run (a run that
  // queued nothing counts unless the scan sets interval_from_queued); a once-per-run scan
  // is done after its first run that queued a record. The records go through the
  // adapter's Fut_Request. One thread (QueryThread, or a test).
  void RunDue();

  // How long after now (clock_now_ms()) the next scan falls due, in ms (0: one is due);
  // -1 when no scan falls due by time alone: a scan never run yet is due at once, and one
  // whose last run found nobody and waits for a run that queues (interval_from_queued,
  // once_per_run) can only queue after an account logs in. Same thread as RunDue.
  int64_t MsUntilDue(uint64_t now) const;

 private:
  struct Scan {
    ScanSpec spec;
    uint64_t interval_ms = 0;
    bool tried = false;  // RunDue ran it at least once
    // Its last run queued nothing and did not count: only a login can change that.
    bool waits_for_login = false;
    bool ran = false;  // a run counted (last_ms is valid)
    uint64_t last_ms = 0;
    bool finished = false;  // a once-per-run scan that queued its records
  };
  std::vector<Scan> scans_;
};
