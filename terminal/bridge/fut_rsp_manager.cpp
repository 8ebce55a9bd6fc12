/*
 * Keeps one process-wide bridge in an atomic pointer and fans library records out to the
 * registered listeners. A record enters through FutRspCallback on a library thread, which looks
 * the bridge up and runs Deliver. Adding, removing and delivering share one mutex, so the list
 * cannot change in the middle of a round.
 */
#include "terminal/bridge/fut_rsp_manager.h"

#include <algorithm>
#include <atomic>

namespace {

std::atomic<TFutRspManager*> g_instance{nullptr};

}  // namespace

TFutRspManager* TFutRspManager::Create(const LibraryLink& link) {
  if (TFutRspManager* existing = Instance()) return existing;
  auto* bridge = new TFutRspManager();
  // Published before the callback is registered, so a record arriving during registration already
  // finds the bridge.
  g_instance.store(bridge, std::memory_order_release);
  if (link.RegOnResponse) link.RegOnResponse(&FutRspCallback);
  if (link.STGF_RegOnResponse) link.STGF_RegOnResponse(&FutRspCallback);
  return bridge;
}

TFutRspManager* TFutRspManager::Instance() { return g_instance.load(std::memory_order_acquire); }

// The pointer is cleared before the object is destroyed, so Instance gives null from then on and a
// second Free deletes null, which does nothing.
void TFutRspManager::Free() { delete g_instance.exchange(nullptr, std::memory_order_acq_rel); }

void TFutRspManager::Add(IResponse* listener) {
  std::lock_guard<std::mutex> lock(ListenersLock_);
  Listeners_.push_back(listener);
}

void TFutRspManager::Remove(IResponse* listener) {
  std::lock_guard<std::mutex> lock(ListenersLock_);
  auto it = std::find(Listeners_.begin(), Listeners_.end(), listener);
  if (it != Listeners_.end()) Listeners_.erase(it);
}

void TFutRspManager::Deliver(const st_cpack* record) {
  if (!record) return;
  std::lock_guard<std::mutex> lock(ListenersLock_);
  for (IResponse* listener : Listeners_) listener->Receive(record);
}

size_t TFutRspManager::listener_count() {
  std::lock_guard<std::mutex> lock(ListenersLock_);
  return Listeners_.size();
}

void CV_STDCALL FutRspCallback(st_cpack* record) {
  if (!record) return;
  if (TFutRspManager* bridge = TFutRspManager::Instance()) bridge->Deliver(record);
}
