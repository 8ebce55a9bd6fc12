/*
 * Moves records between the gateway, the strategies and the controller. The two gateway callbacks
 * filter by record type and push into separate queues; ArbThread empties one into the built-in
 * strategies, MDThread the other into the plug-ins. Controller requests run on the caller's
 * thread, and their answers leave through PostResponse. Start and Stop bracket the queueing with
 * accepting_, which both callbacks read before they push.
 */
#include "strategy/strategy_host.h"

#include <algorithm>
#include <cstring>

#include "common/gbk.h"
#include "common/log.h"
#include "common/platform.h"
#include "gateway/type_codes.h"
#include "strategy/md_tick.h"

namespace {

void drain(RecordQueue& queue) {
  st_cpack record;
  while (queue.Pop(&record)) {
  }
}

// The timeout matters as much as the signal: Run gets to check its stop request and its queue
// again even when nobody signals.
void wait_for_work(CMutexEvent& wake) {
  wake.Lock();
  wake.TimedWait(1);
  wake.Unlock();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Threads

HostQueueThread::HostQueueThread(StrategyHost* host, Kind kind)
    : ThreadBase("ThreadBase"), host_(host), kind_(kind) {}

// Stops here and not in the base destructor, because Run and OnStop are overrides that read host_
// and kind_, which must still exist while the thread ends.
HostQueueThread::~HostQueueThread() { Stop(); }

bool HostQueueThread::OnStart() {
  print_log(kind_ == kArb ? "ArbThread线程启动 %u" : "MDThread线程启动 %u",
            platform::current_thread_id());
  return true;
}

void HostQueueThread::OnStop() {
  print_log(kind_ == kArb ? "ArbThread线程停止 %u" : "MDThread线程停止 %u",
            platform::current_thread_id());
}

// Passes follow one another without a pause while there is work, so a backlog drains at full
// speed; the wait comes only after a pass that found nothing.
void HostQueueThread::Run() {
  CMutexEvent& wake = kind_ == kArb ? host_->arb_wake_ : host_->md_wake_;
  while (!IsStopRequested()) {
    const bool worked = kind_ == kArb ? host_->ArbPass() : host_->MarketDataPass();
    if (!worked) wait_for_work(wake);
  }
}

// ---------------------------------------------------------------------------------------
// Host

StrategyHost::StrategyHost(const HostLink& link, OnResponseCallback on_response,
                           OnResponseCallback on_market_data)
    : link_(link),
      on_response_(on_response),
      on_market_data_(on_market_data),
      builtins_(std::make_unique<BuiltinStrategies>()),
      plugins_(PluginServices{link.gateway.request, link.write_log}) {}

// Does nothing more after an explicit Stop, which leaves started_ false.
StrategyHost::~StrategyHost() { Stop(); }

void StrategyHost::SetBuiltins(std::unique_ptr<BuiltinStrategies> builtins) {
  // Null selects a default set, which keeps builtins_ non-null: Request, ArbPass and Stop use it
  // without a check.
  builtins_ = builtins ? std::move(builtins) : std::make_unique<BuiltinStrategies>();
}

void StrategyHost::RegisterController(OnResponseCallback callback) {
  if (callback == nullptr) return;
  CPCritSec guard(&callbacks_lock_);
  if (std::find(callbacks_.begin(), callbacks_.end(), callback) == callbacks_.end())
    callbacks_.push_back(callback);
}

// Yields 0 when the link carries no such function.
int StrategyHost::NextRequestId() {
  return link_.gateway.next_request_id ? link_.gateway.next_request_id() : 0;
}

void StrategyHost::PostResponse(uint32_t rt, bool last, uint32_t rid, const void* data,
                                size_t length, const CThostFtdcRspInfoField* info) {
  st_cpack answer;
  clear_cpack(answer);
  answer.rt = rt;
  answer.rid = rid;
  answer.rec_count = 1;
  answer.more = last ? 0 : 1;
  if (data != nullptr) {
    // A block longer than the body is cut to the body's size; a shorter one, such as the
    // kStrategyParamBytes of a built-in strategy's answer, fills just its start.
    answer.success = 1;
    std::memcpy(&answer.body, data, std::min(length, sizeof answer.body));
  }
  // Runs after the data copy on purpose: a refusal turns success back to 0 and replaces vsmess,
  // while the rest of the copied body still shows which request failed. Clearing the field and
  // copying at most its size less one keeps the text terminated.
  if (info != nullptr && info->ErrorID != 0) {
    answer.success = 0;
    answer.error_id = info->ErrorID;
    std::memset(answer.body.vsmess, 0, sizeof answer.body.vsmess);
    std::memcpy(answer.body.vsmess, info->ErrorMsg,
                std::min(sizeof answer.body.vsmess - 1, sizeof info->ErrorMsg));
    print_log("RSP[RT=%d RID=%d]%d:%s", static_cast<int>(rt), static_cast<int>(rid), info->ErrorID,
              gbk_to_utf8(info->ErrorMsg, sizeof info->ErrorMsg).c_str());
  }
  // The set only grows: a snapshot taken under the lock is called without it, so a
  // controller callback may send requests of its own.
  std::vector<OnResponseCallback> callbacks;
  {
    CPCritSec guard(&callbacks_lock_);
    callbacks = callbacks_;
  }
  for (OnResponseCallback callback : callbacks) {
    st_cpack copy = answer;  // a callback may change what it is given
    callback(&copy);
  }
}

// The result tells only whether the type is taken. A plug-in that fails to start still gives 0
// here, and its failure arrives as an answer with error -1.
int StrategyHost::Request(const st_cpack* record) {
  if (record == nullptr) return 0;
  const st_cpack& r = *record;
  print_log("REQ: RT=%u RID=%u", r.rt, r.rid);
  switch (r.rt) {
    case TID_StgStart:
      if (r.plugin_flag == 0) {
        if (builtins_->Start(r))
          PostResponse(TID_StgStart, true, r.rid, &r.body, kStrategyParamBytes, nullptr);
      } else {
        PluginRequest(r, true);
      }
      return 0;
    case TID_StgStop:
      if (r.plugin_flag == 0) {
        if (builtins_->Stop(r))
          PostResponse(TID_StgStart, true, r.rid, &r.body, kStrategyParamBytes, nullptr);
      } else {
        PluginRequest(r, false);
      }
      return 0;
    case TID_StgUpdate:
      if (builtins_->Trigger(r)) {
        // The trigger is run by ArbPass on ArbThread, so the signal cuts that thread's idle wait
        // short.
        arb_wake_.Signal();
        PostResponse(TID_StgStart, true, r.rid, &r.body, kStrategyParamBytes, nullptr);
      }
      return 0;
    case TID_StgQry:
      ListPlugins(r, gbk_to_utf8(r.body.sall_name, sizeof r.body.sall_name));
      return 0;
    default:
      return -1;
  }
}

// Each affected instance gets its own answer, followed by the listing: "all" over three instances,
// one of them failing, posts three answers, one with error -1, and then one listing record per
// instance.
void StrategyHost::PluginRequest(const st_cpack& request, bool start) {
  const std::string name = gbk_to_utf8(request.body.sall_name, sizeof request.body.sall_name);
  std::vector<PluginHost::Result> results = start ? plugins_.Start(name) : plugins_.Stop(name);
  for (const PluginHost::Result& result : results) {
    CThostFtdcRspInfoField refused{};
    if (!result.ok) {
      refused.ErrorID = -1;
      put_gbk(refused.ErrorMsg, "启动策略[" + result.name + "]失败");
    }
    PostResponse(start ? TID_StgStart : TID_StgStop, true, request.rid, &request.body,
                 sizeof request.body, result.ok ? nullptr : &refused);
  }
  // The listing that follows shows every instance after "all".
  ListPlugins(request, name == "all" ? std::string() : name);
}

// PostResponse builds a fresh record head, so only the body of the copied request travels on, with
// the entry's fields written over it. Each entry is posted as a last record (more 0), and an empty
// list posts nothing.
void StrategyHost::ListPlugins(const st_cpack& request, const std::string& name) {
  for (const PluginHost::Entry& entry : plugins_.List(name)) {
    st_cpack answer = request;
    put_gbk(answer.body.sall_name, entry.name);
    put_gbk(answer.body.vsvarstr0, entry.listing.strategy);
    put_gbk(answer.body.vsvarstr1, entry.listing.instrument);
    put_gbk(answer.body.vsvarstr2, entry.listing.comment);
    answer.body.lsafe_level = entry.listing.running ? 1 : 0;
    PostResponse(TID_StgQry, true, request.rid, &answer.body, sizeof answer.body, nullptr);
  }
}

bool StrategyHost::Start() {
  std::lock_guard<std::mutex> guard(lifecycle_);
  if (started_) {
    print_log("STG_Start: 策略服务已启动，不再启动第二套线程");
    return false;
  }
  // Each kind of file is purged where it is written: the logs in the program's folder,
  // the tick files of Stratkit in the working folder (the two differ when the program
  // is started from another folder).
  const std::string log_folder = module_dir() + "log/";
  purge_old_files(log_folder.c_str(), ".log", 10);
  purge_old_files(log_folder.c_str(), ".cdd", 10);
  purge_old_files(kTickFileFolder, kTickFileExtension, kTickFileKeepDays);
  open_log((module_dir() + make_log_path("STG")).c_str());
  if (link_.stapi_init) link_.stapi_init();
  if (link_.gateway.reg_on_response) {
    link_.gateway.reg_on_response(on_response_);
    link_.gateway.reg_on_response(on_market_data_);
  }
  cache_.ResetPositionAnswers();
  // Records left from before a stop are stale.
  drain(builtin_queue_);
  drain(plugin_queue_);
  accepting_ = true;
  started_ = true;
  threads_.push_back(std::make_unique<HostQueueThread>(this, HostQueueThread::kMarketData));
  threads_.push_back(std::make_unique<HostQueueThread>(this, HostQueueThread::kArb));
  for (auto& thread : threads_) thread->Start();
  plugins_.Scan();
  return true;
}

// The order carries the shutdown: first no new records, then the queue threads, then the plug-in
// threads. Only then are the instances destroyed and the built-in strategies stopped, since
// MDThread calls into plugins_ and ArbThread into builtins_. A second call returns at the started_
// check.
void StrategyHost::Stop() {
  std::lock_guard<std::mutex> guard(lifecycle_);
  if (!started_) return;
  accepting_ = false;
  for (auto& thread : threads_) thread->Stop();
  plugins_.StopThreads();
  threads_.clear();
  plugins_.DestroyAll();
  builtins_->StopAll();
  started_ = false;
  if (link_.stapi_uninit) link_.stapi_uninit();
}

// Sorts records three ways: queued only (quotes, trades, order answers), cached and queued
// (orders), or cached only (logins, positions, instruments).
void StrategyHost::OnResponse(const st_cpack* record) {
  if (record == nullptr) return;
  switch (record->rt) {
    case TID_OnRtnDepthMarketData:
    case TID_OnRtnTrade:
    case TID_OnErrRtnOrderInsert:
    case TID_ReqOrderInsert:
    case TID_ReqOrderAction:
      break;
    case TID_OnRtnOrder:
    case TID_ReqQryOrder:
      cache_.Update(*record);
      break;
    case TID_ReqUserLogin:
    case TID_ReqQryInvestorPosition:
    case TID_ReqQryInstrument:
      cache_.Update(*record);
      return;
    default:
      return;
  }
  // Checked after the cache update, so the caches follow the gateway even while the host is
  // stopped.
  if (!accepting_) return;
  if (builtin_queue_.Push(*record)) arb_wake_.Signal();
}

// Quotes pass without an account check, while orders and trades must belong to the account that
// cache_ holds as bound.
void StrategyHost::OnMarketData(const st_cpack* record) {
  if (record == nullptr || !accepting_) return;
  switch (record->rt) {
    case TID_OnRtnDepthMarketData:
      break;
    case TID_OnRtnOrder:
    case TID_OnRtnTrade:
      // Plug-ins trade through the bound account and see only its returns.
      if (!cache_.IsBound(*record)) return;
      break;
    default:
      return;
  }
  if (plugin_queue_.Push(*record)) md_wake_.Signal();
}

// Takes at most one record, so triggers and AfterPass get a turn between any two records of a
// burst. AfterPass also runs on an idle pass, but does not count as work, so the thread may still
// wait.
bool StrategyHost::ArbPass() {
  bool worked = builtins_->RunTrigger();
  st_cpack record;
  if (builtin_queue_.Pop(&record)) {
    builtins_->OnRecord(record);
    worked = true;
  }
  builtins_->AfterPass();
  return worked;
}

// Hands on one record per pass; false sends MDThread into its idle wait.
bool StrategyHost::MarketDataPass() {
  st_cpack record;
  if (!plugin_queue_.Pop(&record)) return false;
  plugins_.Offer(record);
  return true;
}
