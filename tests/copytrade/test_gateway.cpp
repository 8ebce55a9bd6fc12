// A stand-in for Tradehub.so in the copy-trading tests: the three functions the engine
// imports, plus TGW_ hooks with which a test injects records (as the gateway's fan-out
// would deliver them) and inspects what the engine sent.
#include <mutex>
#include <set>
#include <vector>

#include "common/export.h"
#include "gateway/st_cpack.h"

namespace {

std::mutex g_lock;
std::vector<st_cpack> g_sent;
std::set<OnResponseCallback> g_callbacks;
int g_registrations = 0;
int g_next_id = 5000;
int g_request_result = 0;

}  // namespace

extern "C" {

CV_EXPORT int CV_STDCALL Fut_Request(st_cpack* record) {
  if (!record) return 0;
  std::lock_guard<std::mutex> guard(g_lock);
  g_sent.push_back(*record);
  return g_request_result;
}

CV_EXPORT int Fut_GetNextRequestID() {
  std::lock_guard<std::mutex> guard(g_lock);
  return ++g_next_id;
}

// Like the gateway: a callback is kept once however often it is registered.
CV_EXPORT void CV_STDCALL RegOnResponse(OnResponseCallback callback) {
  std::lock_guard<std::mutex> guard(g_lock);
  ++g_registrations;
  if (callback) g_callbacks.insert(callback);
}

// Delivers a record to every registered callback on the calling thread, under the
// gateway's lock, as the fan-out does.
CV_EXPORT void TGW_Deliver(st_cpack* record) {
  std::lock_guard<std::mutex> guard(g_lock);
  for (OnResponseCallback callback : g_callbacks) callback(record);
}

CV_EXPORT int TGW_SentCount() {
  std::lock_guard<std::mutex> guard(g_lock);
  return static_cast<int>(g_sent.size());
}

// Copies the i-th record the engine sent; false when there is none.
CV_EXPORT bool TGW_GetSent(int i, st_cpack* out) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (i < 0 || i >= static_cast<int>(g_sent.size())) return false;
  *out = g_sent[static_cast<size_t>(i)];
  return true;
}

CV_EXPORT int TGW_CallbackCount() {
  std::lock_guard<std::mutex> guard(g_lock);
  return static_cast<int>(g_callbacks.size());
}

CV_EXPORT int TGW_RegistrationCount() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_registrations;
}

// The result Fut_Request returns from now on.
CV_EXPORT void TGW_SetRequestResult(int result) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_request_result = result;
}

}  // extern "C"
