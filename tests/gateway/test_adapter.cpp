// A broker adapter for the gateway's tests, built under several names with different
// identities (see test_adapters.cmake). It has the exports of a real adapter and
// delivers the way a real one does: every record goes to every registered callback on
// the producing thread, under the adapter's lock.
//
// Build settings: TEST_ADAPTER_VARIANT picks the identity, a missing export or the push
// threads (start_tradeapi starts them; they deliver 400003 pushes until stop_tradeapi).
//
// What it answers, so tests can see where a request went:
//   - 800001: echoed at once with the request's body and rid and an empty account,
//     like a real adapter; returns -1.
//   - any other request: answered at once with the same rt, rid and account, intf_id =
//     this adapter's id, vsvarstr3 = its identity, and the request's error_id and
//     vsmess (a test asks for an error answer by setting them); returns 0.
//   - start/stop exports: a 400000 push with the export's name in vsmess and this
//     adapter's id in intf_id.
#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "common/export.h"
#include "common/sync.h"
#include "common/text_helpers.h"
#include "gateway/st_cpack.h"

#define TEST_ADAPTER_PUSH_THREADS 0
#if TEST_ADAPTER_VARIANT == 1
#define TEST_ADAPTER_IDENTITY "CTP|CTP"
#elif TEST_ADAPTER_VARIANT == 2
#define TEST_ADAPTER_IDENTITY "XT|\xd1\xb8\xcd\xb6"  // XT|迅投 in GBK
#elif TEST_ADAPTER_VARIANT == 3
#define TEST_ADAPTER_IDENTITY "NOPIPE"  // no '|': the gateway ignores it
#elif TEST_ADAPTER_VARIANT == 4
#define TEST_ADAPTER_IDENTITY "MISS|missing export"
#define TEST_ADAPTER_OMIT_STOP_MDAPI 1
#elif TEST_ADAPTER_VARIANT == 5
#define TEST_ADAPTER_IDENTITY "DUP|first"
#elif TEST_ADAPTER_VARIANT == 6
#define TEST_ADAPTER_IDENTITY "DUP|second"
#elif TEST_ADAPTER_VARIANT == 7
#define TEST_ADAPTER_IDENTITY "SA|stress a"
#undef TEST_ADAPTER_PUSH_THREADS
#define TEST_ADAPTER_PUSH_THREADS 2
#elif TEST_ADAPTER_VARIANT == 8
#define TEST_ADAPTER_IDENTITY "SB|stress b"
#undef TEST_ADAPTER_PUSH_THREADS
#define TEST_ADAPTER_PUSH_THREADS 2
#elif TEST_ADAPTER_VARIANT == 9
#define TEST_ADAPTER_IDENTITY "RISKM|risk monitor"  // the terminal leaves RISK adapters out
#elif TEST_ADAPTER_VARIANT == 10
#define TEST_ADAPTER_IDENTITY "BLANK|two words"  // a blank inside the display name
#else
#error "unknown TEST_ADAPTER_VARIANT"
#endif

namespace {

struct AdapterState {
  CCritSec adapter_lock;  // callback set and every delivery
  std::set<OnResponseCallback> callbacks;
  std::mutex id_lock;
  int next_id = 0;
  std::mutex threads_lock;
  std::vector<std::thread> push_threads;
  std::atomic<bool> stop_pushes{false};
  char id[30] = {};
};

// Never destroyed: push threads may run while static destructors run.
AdapterState& state() {
  static AdapterState* const s = [] {
    auto* created = new AdapterState;
    const char* bar = std::strchr(TEST_ADAPTER_IDENTITY, '|');
    const size_t n =
        bar ? static_cast<size_t>(bar - TEST_ADAPTER_IDENTITY) : std::strlen(TEST_ADAPTER_IDENTITY);
    std::memcpy(created->id, TEST_ADAPTER_IDENTITY,
                n < sizeof created->id ? n : sizeof created->id - 1);
    return created;
  }();
  return *s;
}

void deliver(st_cpack* pack) {
  AdapterState& s = state();
  CPCritSec lock(&s.adapter_lock);
  for (OnResponseCallback callback : s.callbacks) callback(pack);
}

void push_event(const char* what) {
  st_cpack pack;
  clear_cpack(pack);
  pack.rt = TID_OnFrontConnected;
  copy_field(pack.intf_id, state().id);
  copy_field(pack.body.vsmess, what);
  deliver(&pack);
}

void push_loop() {
  st_cpack pack;
  clear_cpack(pack);
  pack.rt = TID_OnRtnOrder;
  copy_field(pack.account, "PUSH");
  copy_field(pack.intf_id, state().id);
  pack.success = 1;
  pack.rec_count = 1;
  while (!state().stop_pushes.load(std::memory_order_relaxed)) {
    deliver(&pack);
  }
}

}  // namespace

extern "C" {

CV_EXPORT int Fut_GetNextRequestID() {
  AdapterState& s = state();
  std::lock_guard<std::mutex> lock(s.id_lock);
  return ++s.next_id;
}

CV_EXPORT int CV_STDCALL Fut_Request(st_cpack* request) {
  if (request == nullptr) return 0;
  if (request->account[0] == '\0') return -1;
  if (request->rid == 0) request->rid = static_cast<uint32_t>(Fut_GetNextRequestID());

  st_cpack answer;
  clear_cpack(answer);
  answer.rt = request->rt;
  answer.rid = request->rid;
  if (request->rt == TID_WriteLog) {
    answer.success = 1;
    answer.rec_count = 1;
    answer.body = request->body;
    deliver(&answer);
    return -1;
  }
  std::memcpy(answer.account, request->account, sizeof answer.account);
  copy_field(answer.intf_id, state().id);
  answer.error_id = request->error_id;
  answer.success = request->error_id == 0;
  std::memcpy(answer.body.vsmess, request->body.vsmess, sizeof answer.body.vsmess);
  copy_field(answer.body.vsvarstr3, TEST_ADAPTER_IDENTITY);
  deliver(&answer);
  return 0;
}

CV_EXPORT void CV_STDCALL RegOnResponse(OnResponseCallback callback) {
  AdapterState& s = state();
  CPCritSec lock(&s.adapter_lock);
  s.callbacks.insert(callback);
}

CV_EXPORT void CV_STDCALL get_intface(char* out) {
  std::memcpy(out, TEST_ADAPTER_IDENTITY, sizeof TEST_ADAPTER_IDENTITY);
}

CV_EXPORT bool start_mdapi() {
  push_event("start_mdapi");
  return true;
}

#ifndef TEST_ADAPTER_OMIT_STOP_MDAPI
CV_EXPORT bool stop_mdapi() {
  push_event("stop_mdapi");
  return true;
}
#endif

CV_EXPORT bool start_tradeapi() {
  push_event("start_tradeapi");
  AdapterState& s = state();
  std::lock_guard<std::mutex> lock(s.threads_lock);
  s.stop_pushes = false;
  for (int i = 0; i < TEST_ADAPTER_PUSH_THREADS; ++i) s.push_threads.emplace_back(push_loop);
  return true;
}

CV_EXPORT bool stop_tradeapi() {
  AdapterState& s = state();
  {
    // Waits for the push threads, which may be inside a delivery: the gateway must not
    // hold anything they need.
    std::lock_guard<std::mutex> lock(s.threads_lock);
    s.stop_pushes = true;
    for (std::thread& t : s.push_threads) t.join();
    s.push_threads.clear();
  }
  push_event("stop_tradeapi");
  return true;
}

}  // extern "C"
