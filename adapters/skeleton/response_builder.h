// The response builder: every answer, push, connection event and local error of an
// adapter leaves it as one st_cpack handed synchronously to every callback registered
// with RegOnResponse. Also the two response consumers of the skeleton: QureyObject (a
// request that waits for its answer) and ReportHandler (a one-callback forwarder).
#pragma once

#include <atomic>
#include <cstdint>

#include "api/ctp/ctp_fields.h"
#include "common/sync.h"
#include "gateway/st_cpack.h"

// Builds a record on the calling thread's stack and delivers it: first to every live
// QureyObject, then to every registered callback (ascending pointer order), all on this
// thread under the adapter lock, before returning.
//   more = !last; rid as given; account copied when given (else empty);
//   payload (at most the body's size; longer is cut) -> body from offset 0, success 1,
//   rec_count 1; an error record with ErrorID != 0 -> success 0, error_id, vsmess =
//   ErrorMsg, and the adapter's error line (settings: "RSP[RT=%d RID=%d]%d:%s" unless
//   it says otherwise) is logged.
// Any thread. The adapter lock is re-entrant, so a receiver may call Fut_Request (its
// 800001 echo is delivered before that call returns); a receiver must not wait for
// another thread that delivers through this adapter.
void post_response(uint32_t rt, bool last, uint32_t rid, const void* payload, int length,
                   const CThostFtdcRspInfoField* error, const char* account);

// The adapter lock: guards the callback and waiter sets and is held for the whole of a
// delivery.
CCritSec& adapter_lock();

// A synchronous request: sends a record through the adapter's own Fut_Request and waits
// (at most 9000 ms) for the response with the same rid. One thread at a time; never from
// a receiver (the answer could not be delivered while the receiver holds the adapter
// lock).
class QureyObject : public CMutexEvent {
 public:
  // Registers with the adapter (adapter lock).
  QureyObject();
  // Unregisters (adapter lock).
  ~QureyObject() override;

  // Copies request, sends it (Fut_Request writes a new rid into the kept copy when its
  // rid is 0) and waits for a response with that rid. true: *answer holds the last
  // response that arrived; false: none came in time. answer may be null.
  bool Request(const st_cpack& request, st_cpack* answer);
  // Called by post_response under the adapter lock: keeps a record whose rid matches the
  // pending request and signals the waiter.
  void OnResponse(const st_cpack& pack);

 private:
  st_cpack request_{};
  st_cpack response_{};
  bool pending_ = false;  // adapter lock
  std::atomic<bool> answered_{false};
};

// Forwards every record it is given to one callback. An error record is logged; a record
// with rid 0 is passed on with rid 0xFFFFFFFF.
class ReportHandler {
 public:
  ReportHandler() = default;
  virtual ~ReportHandler() = default;
  virtual void OnResponse(st_cpack* pack);
  void set_callback(OnResponseCallback callback) { callback_.store(callback); }

 private:
  std::atomic<OnResponseCallback> callback_{nullptr};
};
