// The adapter behind the copy-trading benchmark's engine figure. Like a real adapter it
// delivers broker records to the gateway's fan-out under its lock (fcb_deliver), and it
// takes requests; for an order insert (600009) it also notes the time of the call and
// the order, which is where the engine's path ends.
#include <atomic>
#include <chrono>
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
  st_cpack last_order;                    // under queue_lock
  std::atomic<int64_t> order_time_ns{0};  // steady_clock, of the last order insert
  std::atomic<int> orders{0};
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
  if (request->rt == TID_ReqOrderInsert) {
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    {
      std::lock_guard<std::mutex> lock(s.queue_lock);
      std::memcpy(&s.queue_slot, request, sizeof *request);
      std::memcpy(&s.last_order, request, sizeof *request);
    }
    s.order_time_ns.store(now, std::memory_order_relaxed);
    s.orders.fetch_add(1, std::memory_order_release);
    return 0;
  }
  std::lock_guard<std::mutex> lock(s.queue_lock);
  std::memcpy(&s.queue_slot, request, sizeof *request);
  return 0;
}

CV_EXPORT void CV_STDCALL RegOnResponse(OnResponseCallback callback) {
  AdapterState& s = state();
  CPCritSec lock(&s.adapter_lock);
  s.callbacks.insert(callback);
}

CV_EXPORT void CV_STDCALL get_intface(char* out) { std::strcpy(out, "FCB|copytrade bench"); }

CV_EXPORT bool start_mdapi() { return true; }
CV_EXPORT bool stop_mdapi() { return true; }
CV_EXPORT bool start_tradeapi() { return true; }
CV_EXPORT bool stop_tradeapi() { return true; }

// Hands one record to every registered callback under the adapter's lock, as a broker
// thread's delivery does.
CV_EXPORT void fcb_deliver(const st_cpack* record) {
  AdapterState& s = state();
  CPCritSec lock(&s.adapter_lock);
  for (OnResponseCallback callback : s.callbacks) callback(const_cast<st_cpack*>(record));
}

// Order inserts seen so far.
CV_EXPORT int fcb_order_count() { return state().orders.load(std::memory_order_acquire); }

// The time of the last order insert (steady_clock, ns) and a copy of it.
CV_EXPORT int64_t fcb_last_order(st_cpack* out) {
  AdapterState& s = state();
  std::lock_guard<std::mutex> lock(s.queue_lock);
  if (out) std::memcpy(out, &s.last_order, sizeof *out);
  return s.order_time_ns.load(std::memory_order_relaxed);
}

}  // extern "C"
