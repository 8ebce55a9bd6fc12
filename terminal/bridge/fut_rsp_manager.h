// TFutRspManager: the response bridge's listener list and its one callback.
//
// Tradehub.so and Followcore.so deliver every record by calling FutRspCallback on their
// own threads. The callback hands the record to every listener in registration order
// under the list's lock; listeners (TRtnDataCommand) copy it and post an event to their
// owner on the GUI thread. Lock order: the list lock first, then a listener's own lock.
#pragma once

#include <mutex>
#include <vector>

#include "terminal/bridge/library_link.h"
#include "terminal/bridge/response_listener.h"

class TFutRspManager {
 public:
  TFutRspManager() = default;
  TFutRspManager(const TFutRspManager&) = delete;
  TFutRspManager& operator=(const TFutRspManager&) = delete;

  // Creates the process's bridge and registers FutRspCallback with RegOnResponse and
  // STGF_RegOnResponse of link (entries that are null are skipped). Start-up calls it
  // once, after both libraries are bound; a second call returns the existing bridge
  // and registers nothing. GUI thread.
  static TFutRspManager* Create(const LibraryLink& link);
  // The process's bridge; null before Create and after Free.
  static TFutRspManager* Instance();
  // Frees the process's bridge. Only once no library can deliver any more (after the
  // libraries were stopped and released).
  static void Free();

  // Adds a listener at the end of the list / removes its first occurrence. Both wait
  // for a delivery in progress, so a removed listener is never called again. Any thread
  // but a delivering one.
  void Add(IResponse* listener);
  void Remove(IResponse* listener);

  // Hands the record to every listener, first registered first; a null record is
  // ignored. Any thread; deliveries are serialised by the list lock.
  void Deliver(const st_cpack* record);

  size_t listener_count();

 private:
  std::mutex ListenersLock_;
  std::vector<IResponse*> Listeners_;
};

// The callback both libraries call: delivers to the process's bridge (nothing before
// Create or after Free).
void CV_STDCALL FutRspCallback(st_cpack* record);
