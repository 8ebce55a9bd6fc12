/*
 * Runs each scan through skeleton::submit_periodic_queries when its interval has passed, and tells
 * how long its thread may sleep until the next. RunDue records the outcome in the scan's flags and
 * MsUntilDue reads them; nothing here locks, so both belong on one thread.
 */
#include "adapters/skeleton/periodic_scans.h"

#include <utility>

#include "adapters/skeleton/adapter_skeleton.h"
#include "common/clock.h"
#include "common/intervals.h"

PeriodicScans::PeriodicScans(std::vector<ScanSpec> specs) {
  for (ScanSpec& spec : specs) {
    Scan scan;
    // "More than n seconds" on whole-second times is at least n + 1 seconds.
    const int seconds = spec.seconds + (spec.when == ScanSpec::When::kMoreThan ? 1 : 0);
    // A kMoreThan scan of 30 seconds gets 31000 ms before scaling; zero or less makes it due on
    // every pass.
    scan.interval_ms = seconds > 0 ? static_cast<uint64_t>(scaled_ms(seconds * 1000)) : 0;
    scan.spec = std::move(spec);
    scans_.push_back(std::move(scan));
  }
}

void PeriodicScans::RunDue() {
  for (Scan& scan : scans_) {
    if (scan.finished) continue;
    const uint64_t now = clock_now_ms();
    if (scan.ran && now - scan.last_ms < scan.interval_ms) continue;
    const int queued = skeleton::submit_periodic_queries(scan.spec);
    scan.tried = true;
    scan.waits_for_login =
        queued == 0 && (scan.spec.interval_from_queued || scan.spec.once_per_run);
    // Leaves ran and last_ms alone, so the scan stays due and is tried again on the next pass.
    if (scan.waits_for_login) continue;
    scan.ran = true;
    scan.last_ms = now;
    if (scan.spec.once_per_run) scan.finished = true;
  }
}

int64_t PeriodicScans::MsUntilDue(uint64_t now) const {
  int64_t soonest = -1;
  for (const Scan& scan : scans_) {
    if (scan.finished) continue;
    if (!scan.tried) return 0;
    if (scan.waits_for_login || !scan.ran) continue;
    const uint64_t due = scan.last_ms + scan.interval_ms;
    const int64_t wait = due > now ? static_cast<int64_t>(due - now) : 0;
    if (soonest < 0 || wait < soonest) soonest = wait;
  }
  return soonest;
}
