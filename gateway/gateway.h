// The gateway's state and behaviour behind the Tradehub exports: the adapter map and the
// loader, the route map, the response fan-out, the request ids and the account-service
// queue.
//
// Locks (docs/locking.md): the routing lock guards the adapter and route maps and is
// never held while calling an adapter or a callback; the callback list is published as
// an immutable snapshot, so the fan-out takes no lock at all; the lifecycle lock
// serialises loader runs and the service-thread list, and is never taken by
// Fut_Request or the fan-out. Start and stop call the adapters with no gateway lock
// held, so a stop may wait for adapter threads that are delivering.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/thread_base.h"
#include "gateway/adapter.h"
#include "gateway/request_ids.h"
#include "gateway/service_queue.h"
#include "gateway/st_cpack.h"

namespace platform {
class SharedLibrary;
}

class Gateway {
 public:
  // Creates one account-service thread (not yet started). The service thread takes
  // records from service_queue() and hands every reply record to fan_out().
  using ServiceThreadFactory = std::function<std::unique_ptr<ThreadBase>(Gateway&)>;

  // fan_out_entry: the plain function adapters are given through their RegOnResponse;
  // it must forward to this object's fan_out. time_of_day: the local time as HHMMSS,
  // used to seed the request ids.
  Gateway(OnResponseCallback fan_out_entry, RequestIdCounter::TimeOfDayFn time_of_day);
  ~Gateway();
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;

  // --- adapters

  // Loads every "BA_*.so" of folder (ends with '/'), in name order. A library that does
  // not load, lacks one of the seven exports or answers an identity without '|' is
  // skipped and unloaded. Resets md_logged_in of the adapter map; the route map keeps
  // its entries. Libraries once accepted stay loaded for the life of the process.
  // Returns the number of adapters accepted by this run. Takes the lifecycle lock.
  int load_adapters(const std::string& folder);

  // Accepts one adapter: parses identity ("id|name"), registers the fan-out entry with
  // the adapter's RegOnResponse and stores the entry under its id, replacing an entry of
  // the same id. false, nothing stored, when identity holds no '|'.
  bool add_adapter(const char* identity, const AdapterExports& exports);

  // Writes "id|name;" for every adapter in id order into out, at most capacity - 1
  // bytes and a terminator; a text that does not fit is cut after the last whole item.
  // Returns the length written.
  size_t write_identities(char* out, size_t capacity) const;

  // --- requests and responses

  // Routes one request (see tradehub_api.h, Fut_Request). Any thread.
  int request(st_cpack* pack);

  // Adds a callback unless it is null or already registered. Any thread.
  void register_callback(OnResponseCallback callback);

  // Marks an error text with the account (append_account_mark), then calls every
  // registered callback in pointer order with the same record, on the calling thread.
  // Takes no lock: callers may hold their own delivery lock.
  void fan_out(st_cpack* pack);

  int next_request_id() { return request_ids_.next(); }

  // --- start and stop (called with no gateway lock held)

  bool start_mdapi();
  bool stop_mdapi();
  bool start_tradeapi();
  bool stop_tradeapi();

  // --- account service

  ServiceQueue& service_queue() { return service_queue_; }
  // Installs the factory start_tradeapi uses; without one no service thread is started.
  void set_service_thread_factory(ServiceThreadFactory factory);
  size_t service_thread_count() const;

 private:
  using CallbackList = std::vector<OnResponseCallback>;

  // The adapter map in id order, copied under the routing lock.
  std::vector<AdapterEntry> adapter_snapshot() const;

  const OnResponseCallback fan_out_entry_;
  RequestIdCounter request_ids_;
  ServiceQueue service_queue_;

  // Lifecycle lock: loader runs, loaded libraries, service threads and their factory.
  mutable std::mutex lifecycle_mutex_;
  std::map<std::string, std::unique_ptr<platform::SharedLibrary>> libraries_;
  std::vector<std::unique_ptr<ThreadBase>> service_threads_;
  ServiceThreadFactory service_thread_factory_;

  // Routing lock: a leaf, held only for lookups and updates of the two maps.
  mutable std::mutex route_mutex_;
  std::map<std::string, AdapterEntry, std::less<>> adapters_;
  std::map<std::string, AdapterEntry, std::less<>> routes_;

  // Callbacks: each registration publishes a new sorted list; the fan-out reads the
  // current one without a lock. Old lists are kept (registrations are few and never
  // removed) so that a delivery still walking one stays valid.
  std::mutex callbacks_mutex_;
  std::vector<std::unique_ptr<const CallbackList>> callback_lists_;
  std::atomic<const CallbackList*> callbacks_;
};

// The process's gateway, created on first use and never destroyed (adapter threads may
// still deliver while static destructors run).
Gateway& gateway();

// The response callback every adapter is given: forwards to gateway().fan_out.
void CV_STDCALL fan_out_response(st_cpack* pack);

// Appends two blanks, "[", the account and "]" to vsmess (fan_out does so for records
// whose error_id is not 0). The result is cut to at most 255 bytes on a GBK character boundary and
// terminated; a text that filled all 256 bytes without a terminator is first cut to 255 the same
// way.
void append_account_mark(st_cpack& pack);
