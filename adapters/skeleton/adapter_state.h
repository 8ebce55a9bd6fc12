// The skeleton's process-global state, private to the skeleton's sources.
//
// The state object is allocated once and never destroyed: worker threads, broker API
// threads and the gateway may still touch it while static destructors run at exit.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "adapters/skeleton/adapter_skeleton.h"
#include "adapters/skeleton/pack_queue.h"
#include "adapters/skeleton/reporter_base.h"
#include "common/sync.h"
#include "common/thread_base.h"

class QureyObject;

namespace skeleton {

struct AdapterState {
  const AdapterTraits* traits = nullptr;

  // Each queue signals its worker's event whenever a record enters it. md_event is also
  // signalled when a market-data handler is installed (queued records can run then), and
  // query_event when an account logs in (its queued queries and the scans can go out).
  // A worker's stop signals the event it waits on.
  CMutexEvent md_event;
  CMutexEvent order_event;
  CMutexEvent query_event;
  PackQueue md_queue{&md_event};
  PackQueue order_queue{&order_event};
  PackQueue query_queue{&query_event};

  // Adapter lock: the callback set, the waiter set and every delivery.
  CCritSec adapter_lock;
  std::set<OnResponseCallback> callbacks;
  std::set<QureyObject*> waiters;

  // Request ids.
  std::mutex id_mutex;
  int request_id = 0;

  // Open-limit table ([APP] LIMIT), replaced by start_tradeapi.
  std::mutex limit_mutex;
  std::map<std::string, int> open_limits;

  // Reporter registry (G_List_TraderSpi): account -> reporter, null after ClearTraderSpi.
  CCritSec registry_lock;
  std::map<std::string, ReporterBase*> G_List_TraderSpi;

  // The market-data handler. md_mutex is held while the handler is created, handed to
  // MDThread's DoRequest, or taken away by stop_mdapi; it is never held while
  // delivering or while waiting for another lock of the adapter.
  std::mutex md_mutex;
  std::unique_ptr<MdHandlerBase> md_handler;

  // Worker threads in creation order.
  std::mutex threads_mutex;
  std::vector<std::unique_ptr<ThreadBase>> threads;
};

AdapterState& state();

}  // namespace skeleton
