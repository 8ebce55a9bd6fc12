// The adapter skeleton every broker adapter library shares: the exported interface
// behind the seven exports, the three record queues with their worker threads, the
// registry of per-account reporters, the periodic account and position queries, the
// open-limit table of config.ini [APP] LIMIT and the market-data handler's life.
//
// An adapter plugs in through AdapterTraits: its identity, its log-file word, the
// factories of its reporter and market-data handler, and its AdapterSettings (request-id
// factor, start-up, routing, queue bound, workers, periodic scans, log lines; presets in
// adapter_settings.h). It defines its exports with CORVANE_ADAPTER_EXPORTS
// (adapter_exports.h). All state is process-global inside the adapter library; each
// library carries its own copy.
//
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "adapters/skeleton/adapter_settings.h"
#include "adapters/skeleton/pack_queue.h"
#include "adapters/skeleton/reporter_base.h"
#include "gateway/st_cpack.h"

class IniReader;
class ThreadBase;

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
  // Called first in stop_tradeapi, before any worker stops.
  void (*before_stop_tradeapi)() = nullptr;
  // Where the adapter differs from the CTP builds (their settings by default).
  AdapterSettings settings;
  // Reads the adapter's own config.ini keys ([ZDHQ], [ESHQ], ...) after [APP] LIMIT,
  // when config.ini opens and settings.read_config is set. start_tradeapi's thread.
  void (*read_extra_config)(IniReader& ini) = nullptr;
  // Starts the vendor library before the workers; false: no worker is started (the
  // reason is the adapter's to log). Null: nothing to start.
  bool (*start_vendor)() = nullptr;
  // The adapter's own workers, not yet started, for WorkerSet::kOwn; start_threads
  // starts them in the order given.
  std::vector<std::unique_ptr<ThreadBase>> (*create_workers)() = nullptr;
};

namespace skeleton {

// Installs the adapter's traits (and sets the queues' bound from its settings); the
// adapter library does it while it loads, before any export is called. The traits object
// must outlive the library.
void install_traits(const AdapterTraits* traits);
const AdapterTraits& traits();

// ---- the exported interface (adapter_exports.h forwards the exports here) ----

// The next request id: the first call seeds the counter from the time of day
// (kOwnRequestIdBase + request_id_seed with the settings' factor), every call adds 1. Any
// thread; takes the request-id lock only.
int Fut_GetNextRequestID();
// Routes one request record by type (settings.route): market-data queue, order queue
// (its worker is woken at once) or the query queue; 800001 is echoed to every callback
// before this returns where the route says so. Writes a new id into the caller's record
// when its rid is 0, and logs the request when settings.request_log_format is set.
// Returns 0 when queued, -1 for an empty account, the echo, or a full queue (logged, at
// most once a second per queue). Any thread; never blocks on a delivery of another thread except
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
// Purges old logs, makes the folders and opens the adapter log (unless the settings leave
// that to the library's load), reads [APP] LIMIT and the adapter's own keys (unless the
// settings read no config), starts the vendor library (start_vendor) and a set of the
// settings' workers unless a set runs already. Always true.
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

// Creates and starts the settings' workers: ReporterThread, QueryThread and MDThread (in
// this order), the first two only, or the adapter's own. While workers run (a second
// start_tradeapi before a stop) it starts none and logs it.
void start_threads();
// Stops every started worker in start order, waiting for each, and frees them.
void stop_threads();
// Signals the order queue's event (the queue itself signals it for every record entering).
void signal_order_event();
// Runs one periodic scan: one query record of spec.rt per logged-in reporter still
// under the scan's cap, through Fut_Request (so it is paced like any query), each
// logged with the scan's line. Returns how many were queued. QueryThread (tests).
int submit_periodic_queries(const ScanSpec& spec);
// Queues a subscription of one instrument's quotes for account (a 500003 record, one
// instrument) through Fut_Request, for the market-data handler. Any thread.
void submit_quote_subscription(const std::string& account, const std::string& instrument);

PackQueue& md_queue();
PackQueue& order_queue();
PackQueue& query_queue();
// Hands a record to a reporter's DoRequest (logging "R:" first where the settings say
// so) and returns its result. The workers.
int run_reporter_request(ReporterBase* reporter, st_cpack* pack);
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

// The seed of the first request id for a local time of day hhmmss:
// (hhmmss % 100000) * factor (100 for the CTP builds, 1000 for the other adapters).
int request_id_seed(int hhmmss, int factor = 100);

// Where the adapter's own ids start, above the seed. Every other caller takes its ids from
// the gateway's counter, seeded the same way from the same clock: without the base, a
// request the adapter makes itself (a login chain's order query) and one of a caller sent
// in the same second carry the same id, and the caller takes the other's answer for its
// own. The gateway's ids stay below 100,000,000 plus what a day hands out; these start at
// 1,000,000,000 and stay within an int.
constexpr int kOwnRequestIdBase = 1000000000;

}  // namespace skeleton
