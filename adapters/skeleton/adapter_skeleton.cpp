/*
 * Requests enter through Fut_Request, which gives each record an id and puts it in the
 * market-data, order or query queue; worker threads take records out and hand them to an account's
 * reporter or to the market-data handler. Everything hangs off one process-wide state object,
 * whose queues, registry, handler, id counter, limit table and worker list each have their own
 * lock. The traits have to be installed first, because routing, the factories and the start-up
 * steps read them. Starting the trading side prepares logs and limits before the workers run, and
 * stopping it ends the workers before the reporters are destroyed.
 */
#include "adapters/skeleton/adapter_skeleton.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "adapters/skeleton/adapter_state.h"
#include "adapters/skeleton/response_builder.h"
#include "adapters/skeleton/worker_threads.h"
#include "common/clock.h"
#include "common/gbk.h"
#include "common/ini_reader.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/stage_times.h"
#include "common/string_list.h"
#include "common/text_helpers.h"

namespace skeleton {

namespace {

// Returned by traits() until an adapter installs its own, so callers get null factories and
// default settings instead of having to test a pointer.
const AdapterTraits kNoTraits{};

// The account field may fill all its bytes without a terminator, so the length is bounded by the
// field size.
std::string account_text(const char* account) {
  return std::string(account, strnlen(account, kCpackAccountSize));
}

std::string account_log_text(const char* account) {
  return gbk_to_utf8(account, kCpackAccountSize);
}

// A refused record is reported at most once a second per queue, with the number of
// refusals since the last report, so a flooded queue cannot flood the log.
class RefusalLog {
 public:
  explicit RefusalLog(const char* queue_name) : queue_name_(queue_name) {}

  // Only the counters are touched under the mutex; converting and printing happen after it is
  // released, so other refusing threads do not wait for the log. Refusals at 5000, 5300, 5900 and
  // 6100 ms print twice: "1 refused" at 5000, then "3 refused" at 6100, covering the two silent
  // ones and itself.
  void Report(const st_cpack& pack, size_t bound) {
    uint64_t now = clock_now_ms();
    int refused;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++refused_;
      // reported_ lets the very first refusal through whatever the clock reads; a silent refusal
      // stays counted in refused_ for the next line.
      if (reported_ && now - last_report_ms_ < 1000) return;
      reported_ = true;
      last_report_ms_ = now;
      refused = refused_;
      refused_ = 0;
    }
    std::string account = gbk_to_utf8(pack.account, kCpackAccountSize);
    print_log("%s queue full (%zu records): record refused RT=%u RID=%u [%s], %d refused",
              queue_name_, bound, static_cast<unsigned>(pack.rt), static_cast<unsigned>(pack.rid),
              account.c_str(), refused);
  }

 private:
  const char* queue_name_;
  std::mutex mutex_;
  bool reported_ = false;
  uint64_t last_report_ms_ = 0;
  int refused_ = 0;
};

// The queue is recognised by its address inside the state object, so each queue has its own
// one-second window. A queue that is neither of the first two is logged as QRY.
RefusalLog& refusal_log(const PackQueue& queue) {
  static RefusalLog* md = new RefusalLog("MD");
  static RefusalLog* order = new RefusalLog("ORDER");
  static RefusalLog* query = new RefusalLog("QRY");
  if (&queue == &state().md_queue) return *md;
  if (&queue == &state().order_queue) return *order;
  return *query;
}

bool push_or_report(PackQueue& queue, const st_cpack& pack) {
  if (queue.Push(pack)) return true;
  refusal_log(queue).Report(pack, queue.Bound());
  return false;
}

}  // namespace

AdapterState& state() {
  // Never destroyed: threads may still use it while static destructors run.
  static AdapterState* the_state = new AdapterState;
  return *the_state;
}

void install_traits(const AdapterTraits* traits) {
  AdapterState& s = state();
  // Stored before the bound is read, since the lookup on the next line goes through this pointer.
  // That call is qualified because the parameter hides the function of the same name. A null
  // pointer gives the default settings.
  s.traits = traits;
  const size_t bound = skeleton::traits().settings.queue_bound;
  s.md_queue.SetBound(bound);
  s.order_queue.SetBound(bound);
  s.query_queue.SetBound(bound);
}

const AdapterTraits& traits() {
  const AdapterTraits* t = state().traits;
  return t ? *t : kNoTraits;
}

PackQueue& md_queue() { return state().md_queue; }
PackQueue& order_queue() { return state().order_queue; }
PackQueue& query_queue() { return state().query_queue; }

// There is no result to check: a record the queue refuses here is not queued again, and the log
// line is its only trace.
void requeue_front(PackQueue& queue, const st_cpack& pack) {
  if (!queue.PushFront(pack)) refusal_log(queue).Report(pack, queue.Bound());
}

void signal_order_event() { state().order_event.Signal(); }

// ---- request ids ----

int request_id_seed(int hhmmss, int factor) { return (hhmmss % 100000) * factor; }

// Zero means "not seeded yet", which the base keeps a seeded counter from being. At 14:30:15 with
// factor 100 the seed is 143015 % 100000 = 43015, times 100 = 4301500; with the base added, the
// first id returned is 1004301501. Seeding and counting share one lock, so two first callers
// cannot both seed.
int Fut_GetNextRequestID() {
  AdapterState& s = state();
  std::lock_guard<std::mutex> lock(s.id_mutex);
  if (s.request_id == 0)
    s.request_id =
        kOwnRequestIdBase + request_id_seed(now_hhmmss(), traits().settings.request_id_factor);
  return ++s.request_id;
}

// ---- routing ----

int Fut_Request(st_cpack* pack) {
  if (!pack) return 0;
  // Tested before an id is drawn, so a record without an account uses up no request id and its rid
  // is left as it was.
  if (pack->account[0] == 0) return -1;
  // Filled in before the log line and the push, so the log, the queued record and the caller's own
  // copy all carry the same id.
  if (pack->rid == 0) pack->rid = static_cast<uint32_t>(Fut_GetNextRequestID());

  const uint32_t rt = pack->rt;
  const AdapterSettings& settings = traits().settings;
  if (settings.request_log_format) {
    print_log(settings.request_log_format, static_cast<unsigned>(rt),
              static_cast<unsigned>(pack->rid), account_log_text(pack->account).c_str());
  }
  AdapterState& s = state();
  switch (settings.route(rt)) {
    case Route::kMarketData:
      return push_or_report(s.md_queue, *pack) ? 0 : -1;
    case Route::kOrder:
      // Marked before the push, because the worker may take the record as soon as it is in the
      // queue.
      CORVANE_STAGE_MARK(kAdapterQueue);
      // The queue wakes ReporterThread.
      return push_or_report(s.order_queue, *pack) ? 0 : -1;
    case Route::kEcho:
      // The echo: no error record and no account, so it carries an empty account.
      post_response(rt, true, pack->rid, &pack->body, static_cast<int>(kCpackBodySize), nullptr,
                    nullptr);
      return -1;
    case Route::kQuery:
      // Leaves the switch for the shared push below, where any route value without a case of its
      // own would end up too.
      break;
  }
  return push_or_report(s.query_queue, *pack) ? 0 : -1;
}

void RegOnResponse(OnResponseCallback callback) {
  if (!callback) return;
  AdapterState& s = state();
  CPCritSec lock(&s.adapter_lock);
  s.callbacks.insert(callback);
}

// No size is passed, so the caller must provide room for the text and its terminator: "CTP|CTP"
// needs 8 bytes.
void get_intface(char* buffer) {
  if (!buffer) return;
  const char* identity = traits().identity;
  std::memcpy(buffer, identity, std::strlen(identity) + 1);
}

// ---- market-data handler ----

bool start_mdapi() {
  AdapterState& s = state();
  // Held over both the test and the creation, so two starts cannot build two handlers. The factory
  // runs under this lock, which is not recursive, so it must not call start_mdapi or stop_mdapi.
  std::lock_guard<std::mutex> lock(s.md_mutex);
  if (!s.md_handler && traits().create_md_handler) s.md_handler.reset(traits().create_md_handler());
  // Records queued while there was no handler can run now.
  if (s.md_handler) s.md_event.Signal();
  return true;
}

bool stop_mdapi() {
  AdapterState& s = state();
  std::unique_ptr<MdHandlerBase> old;
  {
    // Waits while MDThread is inside the handler's DoRequest.
    std::lock_guard<std::mutex> lock(s.md_mutex);
    // From here MDThread's step finds no handler and leaves its records queued, even while the old
    // handler is still being destroyed.
    old = std::move(s.md_handler);
  }
  // Destroyed outside the lock: releasing its API waits for the API's thread, which may
  // be delivering a response.
  old.reset();
  return true;
}

bool run_one_md_request() {
  AdapterState& s = state();
  std::lock_guard<std::mutex> lock(s.md_mutex);
  // Tested before the Pop: the other way round, a record would be taken out with nobody to execute
  // it.
  if (!s.md_handler) return false;
  st_cpack pack;
  if (!s.md_queue.Pop(&pack)) return false;
  // Runs with md_mutex held, which keeps the handler alive for the whole call. DoRequest must
  // therefore not start or stop the market-data side on this thread, as the mutex is not
  // recursive.
  s.md_handler->DoRequest(&pack);
  return true;
}

// ---- trading side ----

bool start_tradeapi() {
  const AdapterTraits& t = traits();
  const AdapterSettings& settings = t.settings;
  // The log path is settled and the log folder made before the log is opened.
  if (settings.prepare_files_at_start) {
    purge_old_files("log/", ".log", 10);
    purge_old_files("log/", ".cdd", 10);
    if (settings.klg_purge_days > 0) purge_old_files("./", ".klg", settings.klg_purge_days);
    std::string log_path = make_log_path(t.log_word);
    platform::make_dirs("log");
    platform::make_dirs("data");
    if (settings.make_accounts_folder) platform::make_dirs("accounts");
    open_log(log_path.c_str());
  }

  if (settings.read_config) {
    IniReader ini;
    // Stays empty when config.ini does not open, and is installed all the same, so limits from an
    // earlier start do not survive.
    std::map<std::string, int> limits;
    if (ini.SetFile("./config.ini")) {
      char value[1024] = {0};
      ini.ReadString("APP", "LIMIT", "", value, sizeof value);
      limits = parse_open_limits(value);
      if (t.read_extra_config) t.read_extra_config(ini);
    }
    set_open_limits(std::move(limits));
  }

  if (t.start_vendor && !t.start_vendor()) return true;
  // Comes last so that the workers find the log, the limits and the vendor library ready. On a
  // repeated start the steps above run again, but no second set of workers is added.
  start_threads();
  return true;
}

bool stop_tradeapi() {
  if (traits().before_stop_tradeapi) traits().before_stop_tradeapi();
  // Must come before the reporters are destroyed: workers use plain reporter pointers that nothing
  // keeps alive for them.
  stop_threads();
  if (traits().destroy_reporters_on_stop) ClearTraderSpi();
  if (traits().after_stop_tradeapi) traits().after_stop_tradeapi();
  return true;
}

// ---- registry ----

ReporterBase* GetTraderSpi(const char* account) {
  if (!account || account[0] == 0) return nullptr;
  std::string key = account_text(account);
  AdapterState& s = state();
  // Held from the lookup to the insert, so two threads asking for a new account cannot each create
  // a reporter. The factory runs under this lock.
  CPCritSec lock(&s.registry_lock);
  auto it = s.G_List_TraderSpi.find(key);
  // An entry that ClearTraderSpi emptied is found here too and yields null, so a destroyed
  // reporter is not created anew for that account.
  if (it != s.G_List_TraderSpi.end()) return it->second;
  // Returns without inserting, so the account is not left with a null entry and can still get a
  // reporter once a factory is installed.
  if (!traits().create_reporter) return nullptr;
  ReporterBase* reporter = traits().create_reporter(key.c_str());
  s.G_List_TraderSpi.emplace(key, reporter);
  switch (traits().settings.registry_log) {
    case RegistryLog::kNone:
      break;
    case RegistryLog::kAccount:
      print_log("[%s] G_List_TraderSpi insert.", gbk_to_utf8(key).c_str());
      break;
    case RegistryLog::kAccountAndAddress:
      print_log("[%s|%p] G_List_TraderSpi insert.", gbk_to_utf8(key).c_str(),
                static_cast<void*>(reporter));
      break;
  }
  return reporter;
}

void ClearTraderSpi() {
  AdapterState& s = state();
  std::vector<ReporterBase*> doomed;
  {
    CPCritSec lock(&s.registry_lock);
    // reporter is a reference into the map, so clearing it empties the entry while the account key
    // stays. Once the lock is released no lookup can hand out a pointer that is about to be
    // deleted.
    for (auto& [account, reporter] : s.G_List_TraderSpi) {
      if (reporter) doomed.push_back(reporter);
      reporter = nullptr;
    }
  }
  // Destroyed outside the registry lock: a reporter releases its broker API, which waits
  // for the API's thread to leave a callback.
  for (ReporterBase* reporter : doomed) delete reporter;
}

std::vector<ReporterView> ReporterSnapshot() {
  AdapterState& s = state();
  std::vector<ReporterView> views;
  // Also keeps the reporters alive while they are read, since ClearTraderSpi needs this lock to
  // take them out before deleting.
  CPCritSec lock(&s.registry_lock);
  for (const auto& [key, reporter] : s.G_List_TraderSpi) {
    if (!reporter) continue;
    views.push_back({key, reporter->Account(), reporter->BrokerId(), reporter->IsLoggedIn()});
  }
  return views;
}

namespace {

// The accounts a scan queues a record for: every live, logged-in reporter still under
// the scan's cap, whose count is taken here (under the registry lock, which guards the
// counts). Also the number of registry entries, for the scan's log line.
std::vector<ReporterView> claim_scan_targets(const ScanSpec& spec, int* entries) {
  AdapterState& s = state();
  std::vector<ReporterView> targets;
  CPCritSec lock(&s.registry_lock);
  *entries = static_cast<int>(s.G_List_TraderSpi.size());
  for (const auto& [key, reporter] : s.G_List_TraderSpi) {
    if (!reporter || !reporter->IsLoggedIn()) continue;
    // A cap of 0 or less means no limit, and nothing is counted. With a cap of 3, the count goes
    // 0, 1, 2 to 3 over three scans and the fourth skips the reporter. It counts claims, not
    // answers.
    if (spec.cap_per_reporter > 0) {
      int& count = reporter->PeriodicCount(spec.rt);
      if (count >= spec.cap_per_reporter) continue;
      ++count;
    }
    targets.push_back({key, reporter->Account(), reporter->BrokerId(), true});
  }
  return targets;
}

template <class Query>
void put_query_body(st_cpack& pack, const ReporterView& view) {
  // Zeroed first, so every field other than the broker and investor ids goes out empty.
  Query query{};
  copy_field(query.BrokerID, view.broker_id.c_str());
  copy_field(query.InvestorID, view.account.c_str());
  put_body(pack, query);
}

}  // namespace

int submit_periodic_queries(const ScanSpec& spec) {
  int entries = 0;
  int queued = 0;
  // The targets are copies and the registry lock is already released, so queueing and logging
  // below do not hold up GetTraderSpi.
  for (const ReporterView& view : claim_scan_targets(spec, &entries)) {
    st_cpack pack;
    clear_cpack(pack);
    pack.rt = spec.rt;
    pack.rid = static_cast<uint32_t>(Fut_GetNextRequestID());
    copy_field(pack.account, view.account.c_str());
    switch (spec.rt) {
      case TID_ReqQryTradingAccount:
        put_query_body<CThostFtdcQryTradingAccountField>(pack, view);
        break;
      case TID_ReqQryInvestorPosition:
        put_query_body<CThostFtdcQryInvestorPositionField>(pack, view);
        break;
      case TID_ReqQryOrder:
        put_query_body<CThostFtdcQryOrderField>(pack, view);
        break;
      case TID_ReqQryTrade:
        put_query_body<CThostFtdcQryTradeField>(pack, view);
        break;
      default:
        break;  // the instrument query (600026) goes with an empty body
    }
    // A refused record lowers only the returned number; the scan's line below is printed for it as
    // well.
    if (Fut_Request(&pack) == 0) ++queued;
    if (spec.log_format) print_log(spec.log_format, gbk_to_utf8(view.account).c_str(), entries);
  }
  return queued;
}

int run_reporter_request(ReporterBase* reporter, st_cpack* pack) {
  if (traits().settings.log_do_request)
    print_log("R: RT=%u RID=%u", static_cast<unsigned>(pack->rt), static_cast<unsigned>(pack->rid));
  return reporter->DoRequest(pack);
}

void submit_quote_subscription(const std::string& account, const std::string& instrument) {
  st_cpack pack;
  clear_cpack(pack);
  pack.rt = TID_SubscribeMarketData;
  copy_field(pack.account, account.c_str());
  pack.body.lserial0 = 1;
  copy_field(pack.body.vsvarstr0, instrument.c_str());
  // The result is dropped, so a caller learns of a full queue only from the log.
  Fut_Request(&pack);
}

// ---- workers ----

void start_threads() {
  const AdapterTraits& t = traits();
  AdapterState& s = state();
  // Held throughout, so that two starts cannot both find no workers.
  std::lock_guard<std::mutex> lock(s.threads_mutex);
  if (!s.threads.empty()) {
    // One set per account's requests: a second set would run them twice at once.
    print_log("start_threads: %zu workers are running, none started", s.threads.size());
    return;
  }
  std::vector<std::unique_ptr<ThreadBase>> workers;
  switch (t.settings.workers) {
    case WorkerSet::kThree:
      workers.push_back(std::make_unique<ReporterThread>());
      workers.push_back(std::make_unique<QueryThread>(t.settings.scans));
      workers.push_back(std::make_unique<MDThread>());
      break;
    case WorkerSet::kNoMarketData:
      workers.push_back(std::make_unique<ReporterThread>());
      workers.push_back(std::make_unique<QueryThread>(t.settings.scans));
      break;
    case WorkerSet::kOwn:
      if (t.create_workers)
        workers = t.create_workers();
      else
        print_log("start_threads: the adapter has no workers of its own");
      break;
  }
  for (auto& worker : workers) {
    // A worker that is null or fails to start is not kept and is freed with the local vector. If
    // none starts, the list stays empty and a later start may try again.
    if (worker && worker->Start()) s.threads.push_back(std::move(worker));
  }
}

void stop_threads() {
  AdapterState& s = state();
  std::vector<std::unique_ptr<ThreadBase>> stopping;
  {
    std::lock_guard<std::mutex> lock(s.threads_mutex);
    // Taken out under the lock but stopped after it is released, so the lock is not held during
    // the waits. A second stop finds an empty list and does nothing.
    stopping.swap(s.threads);
  }
  for (auto& worker : stopping) worker->Stop();
  // Each has ended; the objects go with the vector.
}

// ---- open limits ----

std::map<std::string, int> parse_open_limits(const char* value) {
  std::map<std::string, int> table;
  CSList items;
  items.Split(value ? value : "", ',');
  for (int i = 0; i < items.GetCount(); ++i) {
    char item[4096];
    copy_field(item, items.GetItem(i));
    trim(item);
    CSList fields;
    fields.Split(item, '|');
    char product[4096];
    copy_field(product, fields.GetItem(0));
    trim(product);
    if (product[0] == 0) continue;
    // CSList gives " " for a missing or empty field, so a product without a number
    // gets atoi(" ") = 0.
    const char* number = fields.GetItem(1);
    if (number[0] == 0) continue;
    // atoi skips leading blanks, so "cu | 5" gives 5, and text that is not a number gives 0.
    table[product] = std::atoi(number);
  }
  return table;
}

// limit may be null when only the presence of an entry matters; it is left untouched when there is
// none.
bool open_limit(const std::string& product, int* limit) {
  AdapterState& s = state();
  std::lock_guard<std::mutex> lock(s.limit_mutex);
  auto it = s.open_limits.find(product);
  if (it == s.open_limits.end()) return false;
  if (limit) *limit = it->second;
  return true;
}

void set_open_limits(std::map<std::string, int> table) {
  AdapterState& s = state();
  std::lock_guard<std::mutex> lock(s.limit_mutex);
  // Swaps in the whole table under the lock, so a reader sees either the old limits or the new
  // ones, not a mixture.
  s.open_limits = std::move(table);
}

}  // namespace skeleton
