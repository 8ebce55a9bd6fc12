// The adapter behind the gateway benchmark: it does what a real adapter does on the hot
// path and nothing more. Fut_Request copies the record into its queue slot under the
// queue's lock; bench_deliver hands a record to every registered callback under the
// adapter's lock, as a broker thread's delivery does.
#include <cstring>
#include <mutex>
#include <set>

#include "common/export.h"
#include "common/sync.h"
#include "gateway/st_cpack.h"

namespace {

struct AdapterState {
  CCritSec adapter_lock;
  std::set<OnResponseCallback> callbacks;
  std::mutex queue_lock;
  st_cpack queue_slot;
  st_cpack event;
};

AdapterState& state() {
  static AdapterState* const s = new AdapterState;
  return *s;
}

}  // namespace

extern "C" {

CV_EXPORT int Fut_GetNextRequestID() { return 1; }

CV_EXPORT int CV_STDCALL Fut_Request(st_cpack* request) {
  if (request == nullptr) return 0;
  if (request->account[0] == '\0') return -1;
  AdapterState& s = state();
  std::lock_guard<std::mutex> lock(s.queue_lock);
  std::memcpy(&s.queue_slot, request, sizeof *request);
  return 0;
}

CV_EXPORT void CV_STDCALL RegOnResponse(OnResponseCallback callback) {
  AdapterState& s = state();
  CPCritSec lock(&s.adapter_lock);
  s.callbacks.insert(callback);
}

CV_EXPORT void CV_STDCALL get_intface(char* out) { std::strcpy(out, "BENCH|bench"); }

CV_EXPORT bool start_mdapi() { return true; }
CV_EXPORT bool stop_mdapi() { return true; }
CV_EXPORT bool start_tradeapi() { return true; }
CV_EXPORT bool stop_tradeapi() { return true; }

// The record bench_deliver hands out, so that the baseline copies the very same bytes
// (a packed record's address decides how fast the receivers' copies run).
CV_EXPORT st_cpack* bench_event() { return &state().event; }

// Delivers n order events, one at a time under the adapter's lock.
CV_EXPORT void bench_deliver(int n) {
  AdapterState& s = state();
  s.event.rt = TID_OnRtnOrder;
  for (int i = 0; i < n; ++i) {
    CPCritSec lock(&s.adapter_lock);
    for (OnResponseCallback callback : s.callbacks) callback(&s.event);
  }
}

}  // extern "C"
