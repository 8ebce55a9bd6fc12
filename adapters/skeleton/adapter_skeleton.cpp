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
#include "common/string_list.h"
#include "common/text_helpers.h"

namespace skeleton {

namespace {

const AdapterTraits kNoTraits{};

std::string account_text(const char* account) {
  return std::string(account, strnlen(account, kCpackAccountSize));
}

// A refused record is reported at most once a second per queue, with the number of
// refusals since the last report, so a flooded queue cannot flood the log.
class RefusalLog {
 public:
  explicit RefusalLog(const char* queue_name) : queue_name_(queue_name) {}

  void Report(const st_cpack& pack) {
    uint64_t now = clock_now_ms();
    int refused;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++refused_;
      if (reported_ && now - last_report_ms_ < 1000) return;
      reported_ = true;
      last_report_ms_ = now;
      refused = refused_;
      refused_ = 0;
    }
    std::string account = gbk_to_utf8(pack.account, kCpackAccountSize);
    print_log("%s queue full (%zu records): record refused RT=%u RID=%u [%s], %d refused",
              queue_name_, PackQueue::kMaxRecords, static_cast<unsigned>(pack.rt),
              static_cast<unsigned>(pack.rid), account.c_str(), refused);
  }

 private:
  const char* queue_name_;
  std::mutex mutex_;
  bool reported_ = false;
  uint64_t last_report_ms_ = 0;
  int refused_ = 0;
};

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
  refusal_log(queue).Report(pack);
  return false;
}

}  // namespace

AdapterState& state() {
  // Never destroyed: threads may still use it while static destructors run.
  static AdapterState* the_state = new AdapterState;
  return *the_state;
}

void install_traits(const AdapterTraits* traits) { state().traits = traits; }

const AdapterTraits& traits() {
  const AdapterTraits* t = state().traits;
  return t ? *t : kNoTraits;
}

PackQueue& md_queue() { return state().md_queue; }
PackQueue& order_queue() { return state().order_queue; }
PackQueue& query_queue() { return state().query_queue; }

void requeue_front(PackQueue& queue, const st_cpack& pack) {
  if (!queue.PushFront(pack)) refusal_log(queue).Report(pack);
}

void signal_order_event() { state().order_event.Signal(); }

// ---- request ids ----

int request_id_seed(int hhmmss) { return (hhmmss % 100000) * 100; }

int Fut_GetNextRequestID() {
  AdapterState& s = state();
  std::lock_guard<std::mutex> lock(s.id_mutex);
  if (s.request_id == 0) s.request_id = request_id_seed(now_hhmmss());
  return ++s.request_id;
}

// ---- routing ----

int Fut_Request(st_cpack* pack) {
  if (!pack) return 0;
  if (pack->account[0] == 0) return -1;
  if (pack->rid == 0) pack->rid = static_cast<uint32_t>(Fut_GetNextRequestID());

  const uint32_t rt = pack->rt;
  AdapterState& s = state();
  if (is_md_request(rt)) return push_or_report(s.md_queue, *pack) ? 0 : -1;
  if (is_order_request(rt)) {
    if (!push_or_report(s.order_queue, *pack)) return -1;
    s.order_event.Signal();
    return 0;
  }
  if (rt == TID_WriteLog) {
    // The echo: no error record and no account, so it carries an empty account.
    post_response(TID_WriteLog, true, pack->rid, &pack->body, static_cast<int>(kCpackBodySize),
                  nullptr, nullptr);
    return -1;
  }
  return push_or_report(s.query_queue, *pack) ? 0 : -1;
}

void RegOnResponse(OnResponseCallback callback) {
  if (!callback) return;
  AdapterState& s = state();
  CPCritSec lock(&s.adapter_lock);
  s.callbacks.insert(callback);
}

void get_intface(char* buffer) {
  if (!buffer) return;
  const char* identity = traits().identity;
  std::memcpy(buffer, identity, std::strlen(identity) + 1);
}

// ---- market-data handler ----

bool start_mdapi() {
  AdapterState& s = state();
  std::lock_guard<std::mutex> lock(s.md_mutex);
  if (!s.md_handler && traits().create_md_handler) s.md_handler.reset(traits().create_md_handler());
  return true;
}

bool stop_mdapi() {
  AdapterState& s = state();
  std::unique_ptr<MdHandlerBase> old;
  {
    // Waits while MDThread is inside the handler's DoRequest.
    std::lock_guard<std::mutex> lock(s.md_mutex);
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
  if (!s.md_handler) return false;
  st_cpack pack;
  if (!s.md_queue.Pop(&pack)) return false;
  s.md_handler->DoRequest(&pack);
  return true;
}

// ---- trading side ----

bool start_tradeapi() {
  purge_old_files("log/", ".log", 10);
  purge_old_files("log/", ".cdd", 10);
  purge_old_files("./", ".klg", 10);
  std::string log_path = make_log_path(traits().log_word);
  platform::make_dirs("log");
  platform::make_dirs("data");
  platform::make_dirs("accounts");
  open_log(log_path.c_str());

  IniReader ini;
  std::map<std::string, int> limits;
  if (ini.SetFile("./config.ini")) {
    char value[1024] = {0};
    ini.ReadString("APP", "LIMIT", "", value, sizeof value);
    limits = parse_open_limits(value);
  }
  set_open_limits(std::move(limits));

  start_threads();
  return true;
}

bool stop_tradeapi() {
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
  CPCritSec lock(&s.registry_lock);
  auto it = s.G_List_TraderSpi.find(key);
  if (it != s.G_List_TraderSpi.end()) return it->second;
  if (!traits().create_reporter) return nullptr;
  ReporterBase* reporter = traits().create_reporter(key.c_str());
  s.G_List_TraderSpi.emplace(key, reporter);
  print_log("[%s|%p] G_List_TraderSpi insert.", gbk_to_utf8(key).c_str(),
            static_cast<void*>(reporter));
  return reporter;
}

void ClearTraderSpi() {
  AdapterState& s = state();
  std::vector<ReporterBase*> doomed;
  {
    CPCritSec lock(&s.registry_lock);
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
  CPCritSec lock(&s.registry_lock);
  for (const auto& [key, reporter] : s.G_List_TraderSpi) {
    if (!reporter) continue;
    views.push_back({key, reporter->Account(), reporter->BrokerId(), reporter->IsLoggedIn()});
  }
  return views;
}

int submit_periodic_queries(uint32_t rt) {
  int queued = 0;
  for (const ReporterView& view : ReporterSnapshot()) {
    if (!view.logged_in) continue;
    st_cpack pack;
    clear_cpack(pack);
    pack.rt = rt;
    pack.rid = static_cast<uint32_t>(Fut_GetNextRequestID());
    copy_field(pack.account, view.account.c_str());
    if (rt == TID_ReqQryTradingAccount) {
      CThostFtdcQryTradingAccountField query{};
      copy_field(query.BrokerID, view.broker_id.c_str());
      copy_field(query.InvestorID, view.account.c_str());
      put_body(pack, query);
    } else {
      CThostFtdcQryInvestorPositionField query{};
      copy_field(query.BrokerID, view.broker_id.c_str());
      copy_field(query.InvestorID, view.account.c_str());
      put_body(pack, query);
    }
    if (Fut_Request(&pack) == 0) ++queued;
  }
  return queued;
}

void submit_quote_subscription(const std::string& account, const std::string& instrument) {
  st_cpack pack;
  clear_cpack(pack);
  pack.rt = TID_SubscribeMarketData;
  copy_field(pack.account, account.c_str());
  pack.body.lserial0 = 1;
  copy_field(pack.body.vsvarstr0, instrument.c_str());
  Fut_Request(&pack);
}

// ---- workers ----

void start_threads() {
  AdapterState& s = state();
  std::lock_guard<std::mutex> lock(s.threads_mutex);
  std::unique_ptr<ThreadBase> workers[] = {std::make_unique<ReporterThread>(),
                                           std::make_unique<QueryThread>(),
                                           std::make_unique<MDThread>()};
  for (auto& worker : workers) {
    if (worker->Start()) s.threads.push_back(std::move(worker));
  }
}

void stop_threads() {
  AdapterState& s = state();
  std::vector<std::unique_ptr<ThreadBase>> stopping;
  {
    std::lock_guard<std::mutex> lock(s.threads_mutex);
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
    table[product] = std::atoi(number);
  }
  return table;
}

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
  s.open_limits = std::move(table);
}

}  // namespace skeleton
