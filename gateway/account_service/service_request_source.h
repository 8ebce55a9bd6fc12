// Where the account-service thread takes its requests from: the gateway's service queue
// (ServiceQueue). Producers push on any thread; the service threads take.
#pragma once

#include <cstdint>

#include "gateway/st_cpack.h"

class ServiceRequestSource {
 public:
  virtual ~ServiceRequestSource() = default;

  // Copies the front request into *out and removes it; *queued_ms (when not null) gets
  // the clock_now_ms() of its push. false when none waits.
  virtual bool pop(st_cpack* out, uint64_t* queued_ms) = 0;
  // Removes the first record of type rt pushed at or before pushed_by_ms into *out; the
  // others keep their order. false when there is none.
  virtual bool take_stale(uint32_t rt, uint64_t pushed_by_ms, st_cpack* out) = 0;
  // The push time of the first queued record of type rt; false when none is queued.
  virtual bool first_queued_at(uint32_t rt, uint64_t* queued_ms) const = 0;
  // A descriptor that turns readable when a record is pushed or wake() is called (for
  // poll); -1 when the source has none.
  virtual int wake_fd() const = 0;
  // Makes wake_fd() readable without a record (a stop request).
  virtual void wake() = 0;
  // Makes wake_fd() unreadable again. A taker clears it before it takes every queued
  // record, so no push can be missed between the two.
  virtual void clear_wake() = 0;
};
