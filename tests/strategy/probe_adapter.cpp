// The adapter behind the strategy host's tests (linked into a program folder as
// BA_TST.so). Like a real adapter it delivers records to the gateway's callbacks under
// its lock (probe_deliver) and answers some requests at once on the caller's thread under
// that lock: the 800001 echo and, for an order insert (600009), the request itself as
// the insert's answer. It records every request it is given. It also holds the latch a
// probe plug-in may wait on (probe_latch_*), so that a test can hold a plug-in inside
// one of its operations.
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "common/export.h"
#include "common/sync.h"
#include "gateway/st_cpack.h"
#include "gateway/type_codes.h"

namespace {

struct AdapterState {
  CCritSec adapter_lock;
  std::set<OnResponseCallback> callbacks;  // under adapter_lock
  std::mutex sent_lock;
  std::vector<st_cpack> sent;  // under sent_lock
  std::mutex latch_lock;
  std::condition_variable latch_opened;
  bool latch_closed = false;  // under latch_lock
};

AdapterState& state() {
  static AdapterState* const s = new AdapterState;  // threads may deliver at exit
  return *s;
}

void deliver(st_cpack* record) {
  AdapterState& s = state();
  CPCritSec lock(&s.adapter_lock);
  for (OnResponseCallback callback : s.callbacks) callback(record);
}

}  // namespace

extern "C" {

CV_EXPORT int Fut_GetNextRequestID() { return 1; }

CV_EXPORT int CV_STDCALL Fut_Request(st_cpack* request) {
  if (request == nullptr) return 0;
  {
    std::lock_guard<std::mutex> lock(state().sent_lock);
    state().sent.push_back(*request);
  }
  if (request->rt == TID_WriteLog || request->rt == TID_ReqOrderInsert) {
    st_cpack echo = *request;
    deliver(&echo);
  }
  return 0;
}

CV_EXPORT void CV_STDCALL RegOnResponse(OnResponseCallback callback) {
  CPCritSec lock(&state().adapter_lock);
  state().callbacks.insert(callback);
}

CV_EXPORT void CV_STDCALL get_intface(char* out) { std::strcpy(out, "TST|probe"); }
CV_EXPORT bool start_mdapi() { return true; }
CV_EXPORT bool stop_mdapi() { return true; }
CV_EXPORT bool start_tradeapi() { return true; }
CV_EXPORT bool stop_tradeapi() { return true; }

// Hands a copy of the record to every registered callback under the adapter's lock.
CV_EXPORT void probe_deliver(const st_cpack* record) {
  st_cpack copy = *record;
  deliver(&copy);
}

// Copies at most capacity requests of type rt (every type for 0) in arrival order and
// returns how many there are.
CV_EXPORT int probe_sent(uint32_t rt, st_cpack* out, int capacity) {
  std::lock_guard<std::mutex> lock(state().sent_lock);
  int count = 0;
  for (const st_cpack& r : state().sent) {
    if (rt != 0 && r.rt != rt) continue;
    if (out != nullptr && count < capacity) out[count] = r;
    ++count;
  }
  return count;
}

// The latch: probe_latch_wait returns at once while it is open and waits while it is
// closed, until probe_latch_open.
CV_EXPORT void probe_latch_close() {
  std::lock_guard<std::mutex> lock(state().latch_lock);
  state().latch_closed = true;
}
CV_EXPORT void probe_latch_open() {
  {
    std::lock_guard<std::mutex> lock(state().latch_lock);
    state().latch_closed = false;
  }
  state().latch_opened.notify_all();
}
CV_EXPORT void probe_latch_wait() {
  std::unique_lock<std::mutex> lock(state().latch_lock);
  state().latch_opened.wait(lock, [] { return !state().latch_closed; });
}

}  // extern "C"
