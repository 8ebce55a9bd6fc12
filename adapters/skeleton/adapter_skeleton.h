// The adapter skeleton every broker adapter library shares: the exported interface
// behind the seven exports, the three record queues with their worker threads, the
// registry of per-account reporters, the periodic account and position queries, the
// open-limit table of config.ini [APP] LIMIT and the market-data handler's life.
//
// An adapter plugs in through AdapterTraits (its identity, its log-file word and the
// factories of its reporter and market-data handler) and defines its exports with
// CORVANE_ADAPTER_EXPORTS (adapter_exports.h). All state is process-global inside the
// adapter library; each library carries its own copy.
//
// Lock order inside an adapter:
//   reporter api_mutex_ -> adapter lock (delivery) -> the receivers' locks; the queue
//   locks, the request-id lock, the registry lock, the reporters' text locks and their
//   cache locks (order book, positions) are leaves: nothing is delivered or queued while
//   one of them is held.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "adapters/skeleton/pack_queue.h"
#include "adapters/skeleton/reporter_base.h"
#include "gateway/st_cpack.h"

struct AdapterTraits {
  // get_intface text: adapter id, '|', display name ("CTP|CTP").
  const char* identity = "";
  // The word of the log file name, "log/<word><YYYYMMDD>-<thread>.log".
  const char* log_word = "";
  // A new reporter for an account seen for the first time (never null).
  ReporterBase* (*create_reporter)(const char* account) = nullptr;
  // The market-data handler created by start_mdapi; null: the adapter has no
  // market-data side and market-data records stay queued.
  MdHandlerBase* (*create_md_handler)() = nullptr;
  // false: stop_tradeapi keeps every reporter (and its broker connection) alive.
  bool destroy_reporters_on_stop = true;
  // Called at the end of stop_tradeapi (the CTP adapter stops a trade sound there).
  void (*after_stop_tradeapi)() = nullptr;
};

namespace skeleton {

// Installs the adapter's traits; the adapter library does it while it loads, before any
// export is called. The traits object must outlive the library.
void install_traits(const AdapterTraits* traits);
const AdapterTraits& traits();

// ---- the exported interface (adapter_exports.h forwards the exports here) ----

// The next request id: the first call seeds the counter from the time of day
// (request_id_seed), every call adds 1. Any thread; takes the request-id lock only.
int Fut_GetNextRequestID();
// Routes one request record by type: market-data queue, order queue (its worker is woken
// at once) or the paced query queue; 800001 is echoed to every callback before this
// returns. Writes a new id into the caller's record when its rid is 0. Returns 0 when
// queued, -1 for an empty account, the echo, or a full queue (logged, at most once a
// second per queue). Any thread; never blocks on a delivery of another thread except
// for the 800001 echo, which takes the adapter lock.
int Fut_Request(st_cpack* pack);
// Adds a callback (once; a second registration is ignored). Takes the adapter lock, so
// it waits while a delivery is in progress.
void RegOnResponse(OnResponseCallback callback);
// Copies the identity text with its terminator into buffer (the gateway passes 100 bytes).
void get_intface(char* buffer);
// Creates the market-data handler unless one exists. Always true.
bool start_mdapi();
// Destroys the market-data handler, waiting until MDThread is not inside its DoRequest.
// Always true. Must not be called from a receiver of this adapter's responses.
bool stop_mdapi();
// Purges old logs, opens the adapter log, reads [APP] LIMIT and starts a set of the three
// worker threads. Always true.
bool start_tradeapi();
// Stops the workers (waiting for them), then destroys every reporter (unless the traits
// keep them). Always true. Must not be called from a receiver of this adapter's responses.
bool stop_tradeapi();

// ---- the reporter registry ----

// The reporter of an account, creating it the first time the account is seen; null for
// an empty account and after stop_tradeapi destroyed the account's reporter. Takes the
// registry lock. account is read up to kCpackAccountSize bytes.
ReporterBase* GetTraderSpi(const char* account);
// Destroys every reporter and leaves its account with a null entry.
void ClearTraderSpi();
// What the periodic scans need of every registry entry that has a live reporter, copied
// under the registry lock so that the scans never walk the registry while GetTraderSpi
// inserts.
struct ReporterView {
  std::string key;
  std::string account;
  std::string broker_id;
  bool logged_in;
};
std::vector<ReporterView> ReporterSnapshot();

// ---- workers ----

// Creates and starts ReporterThread, QueryThread and MDThread, in this order.
void start_threads();
// Stops every started worker in start order, waiting for each, and frees them.
void stop_threads();
// The order queue's event; Fut_Request signals it for every queued order record.
void signal_order_event();
// Runs one periodic scan for type 600020 (trading account) or 600019 (positions): one
// query record per logged-in reporter, through Fut_Request. Returns how many were queued.
int submit_periodic_queries(uint32_t rt);
// Queues a subscription of one instrument's quotes for account (a 500004 record, one
// instrument) through Fut_Request, for the market-data handler. Any thread.
void submit_quote_subscription(const std::string& account, const std::string& instrument);

PackQueue& md_queue();
PackQueue& order_queue();
PackQueue& query_queue();
// Puts a record back in front of a queue (a worker took it and did not execute it); a
// refusal is logged like one of Fut_Request.
void requeue_front(PackQueue& queue, const st_cpack& pack);

// MDThread's step: with the market-data handler held so that stop_mdapi cannot destroy
// it, takes the front record of the market-data queue and hands it to the handler's
// DoRequest. False when there is no handler (records stay queued) or no record.
bool run_one_md_request();

// ---- open-limit table ----

// Parses a LIMIT value: items separated by ',', each "product|limit" (both trimmed); an
// item without a product is skipped, a product without a number gets 0, a later item for
// a product replaces an earlier one. Keys are case-sensitive.
std::map<std::string, int> parse_open_limits(const char* value);
// The table read by the last start_tradeapi; false when product has no entry.
bool open_limit(const std::string& product, int* limit);
// Replaces the table (start_tradeapi; tests).
void set_open_limits(std::map<std::string, int> table);

// ---- request ids ----

// The seed of the first request id for a local time of day hhmmss: (hhmmss % 100000) * 100.
int request_id_seed(int hhmmss);

}  // namespace skeleton
