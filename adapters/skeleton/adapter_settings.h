// The settings in which the adapter libraries differ, with the six presets they start
// from. The skeleton's code is the same for every adapter; what varies is read from
// these values (docs/adapter.md, "Settings").
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Where Fut_Request puts a record.
enum class Route {
  kMarketData,  // the market-data queue (MDThread)
  kOrder,       // the order queue; ReporterThread is woken at once
  kQuery,       // the query queue (QueryThread; paced per account where the workers pace)
  kEcho,        // answered at once to every callback (800001), Fut_Request returns -1
};

// Market-data types to the market-data queue, order types (600000-600012, 600014-600016)
// to the order queue, 800001 echoed, everything else to the query queue.
Route route_standard(uint32_t rt);
// As route_standard, but market-data types go to the order queue (an adapter whose
// reporters serve market data over their trade connection).
Route route_market_data_as_orders(uint32_t rt);
// 500001-599999 to the market-data queue; 600002, 600005, 600009 and 600012 to the order
// queue; everything else (800001 too: it is not echoed) to the general queue (kQuery).
Route route_kingstar_b2c(uint32_t rt);

// One periodic query of QueryThread: for every logged-in reporter, one record of type rt
// (BrokerID = the reporter's broker id, InvestorID = its account) through the adapter's
// own Fut_Request, so it is paced like any query.
struct ScanSpec {
  enum class When {
    kAtLeast,   // due when at least `seconds` have passed since the scan's last run
    kMoreThan,  // due when more than `seconds` whole seconds have passed: seconds + 1
  };
  uint32_t rt = 0;  // 600017, 600018, 600019, 600020 or 600026 (body left empty)
  int seconds = 0;  // taken through scaled_ms
  When when = When::kAtLeast;
  // At most this many records of this scan per reporter object, ever (0: no cap).
  int cap_per_reporter = 0;
  // Only until the first scan that queued a record; never again in this run of the
  // workers.
  bool once_per_run = false;
  // The interval counts from the last scan that queued a record: while nobody is logged
  // in, every pass scans. (Otherwise a scan that found nobody also restarts it.)
  bool interval_from_queued = false;
  // A line logged per record queued: printf format with the account (%s) and the
  // number of registry entries (%d, may be left out). Null: no line.
  const char* log_format = nullptr;
};

// Which worker threads start_tradeapi starts.
enum class WorkerSet {
  kThree,         // ReporterThread, QueryThread, MDThread
  kNoMarketData,  // ReporterThread, QueryThread
  kOwn,           // the adapter's own (AdapterTraits::create_workers)
};

// How GetTraderSpi logs a reporter it creates.
enum class RegistryLog {
  kNone,
  kAccount,            // "[%s] G_List_TraderSpi insert."
  kAccountAndAddress,  // "[%s|%p] G_List_TraderSpi insert."
};

// The highest order price of back ends that carry the price as a double in their records
// (the CTP builds, Kingstar, XT): every finite double below the API's "no value" mark (the
// largest double).
constexpr double kRecordPriceBound = 0x1.ffffffffffffep+1023;
// The highest order price of back ends that carry the price as text (Kingstar B2C, ZhiDa,
// Esunny): a double written with 3 decimals reads back to the thousandth only below
// 2^53 / 1000, and 13 digits before the point fit every price text of those protocols.
constexpr double kTextPriceBound = 1e12;

// Default-constructed settings are those of the CTP builds.
struct AdapterSettings {
  // Request ids: the first is (hhmmss % 100000) * factor + 1.
  int request_id_factor = 100;

  // start_tradeapi. false: it neither purges nor opens the log nor makes folders (the
  // library does that while it loads).
  bool prepare_files_at_start = true;
  int klg_purge_days = 10;           // ".klg" files in the working folder; 0: none purged
  bool make_accounts_folder = true;  // "log/" and "data/" are always made
  // Read config.ini: [APP] LIMIT, then AdapterTraits::read_extra_config.
  bool read_config = true;

  Route (*route)(uint32_t rt) = route_standard;
  // Logged for every accepted request, before it is routed: printf format with rt
  // (%u), rid (%u) and the account (%s, may be left out). Null: no line.
  const char* request_log_format = nullptr;
  // Records each queue holds; a push beyond is refused (Fut_Request returns -1).
  size_t queue_bound = 6000;
  WorkerSet workers = WorkerSet::kThree;
  // QueryThread's periodic scans, run in this order on every pass.
  std::vector<ScanSpec> scans = {
      {600020, 10, ScanSpec::When::kAtLeast},
      {600019, 10, ScanSpec::When::kMoreThan},
  };

  // The CTP market-data handler (CMdSpi) subscribes with one call per id (false) or one
  // call with all the ids of a request (true).
  bool md_batch_subscribe = false;

  // "R: RT=%u RID=%u" before a worker hands a record to a reporter's DoRequest.
  bool log_do_request = false;
  // "P: RT=%u RID=%u" at the start of every ReporterBase::Respond.
  bool log_respond = false;
  // Logged by post_response for an error record (ErrorID != 0): printf format with rt
  // (%d), rid (%d), the error id (%d) and the text (%s, UTF-8).
  const char* response_error_log_format = "RSP[RT=%d RID=%d]%d:%s";
  RegistryLog registry_log = RegistryLog::kAccountAndAddress;
  // The highest price an order may carry to this back end (order_check.h).
  double max_order_price = kRecordPriceBound;
};

// The adapter libraries whose settings differ.
enum class AdapterKind { kCtp, kKsb2c, kXt, kZdwp, kYswp, kKsb2c0 };

// The settings of one kind of adapter library (every CTP build shares kCtp's).
AdapterSettings adapter_settings(AdapterKind kind);
