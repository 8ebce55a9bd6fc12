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

  PackQueue md_queue;
  PackQueue order_queue;
  PackQueue query_queue;
  CMutexEvent order_event;  // signalled whenever a record enters the order queue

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
