/*
 * Keeps the running built-in strategies by name and routes starts, stops, triggers and queued
 * records to them under one re-entrant lock. A record passes from OnRecord through Dispatch to the
 * strategies, whose engines call back into this object as their ArbServices while the lock is
 * still held. Status blocks raised on the way are only collected in queued_status_, and
 * PostQueuedStatus sends them after the lock is released. A trigger takes two steps: Trigger notes
 * the strategy, and a later RunTrigger evaluates it. AfterPass turns the levels a grid strategy
 * has produced into ordinary start requests to the host.
 */
#include "strategy/arb_strategies.h"

#include <cstring>

#include "common/gbk.h"
#include "common/log.h"
#include "common/platform.h"
#include "gateway/type_codes.h"
#include "strategy/strategy_host.h"

std::string arb_name(const ArbParam& block) {
  // strnlen bounds the read, so a name that fills the whole field without a terminator is still
  // taken correctly.
  return std::string(block.name, strnlen(block.name, sizeof block.name));
}

namespace {

ArbParam block_of(const st_cpack& record) {
  ArbParam block;
  get_body(record, &block);
  return block;
}

// For log text only: the map keys and the account comparison keep the raw GBK bytes.
std::string shown(const std::string& gbk) { return gbk_to_utf8(gbk); }

// The level engines of the strategy hold a group that is opening, open or closing.
bool holds_open_groups(const ArbStrategy& strategy) {
  for (const auto& engine : strategy.engines()) {
    // Opened and closed groups are compared by count: 3 opened and 2 closed leave one group still
    // held.
    if (!engine->opening().empty() || !engine->closing().empty() ||
        engine->opened().size() > engine->closed().size())
      return true;
  }
  return false;
}

}  // namespace

ArbStrategies::ArbStrategies(StrategyHost* host) : host_(host) {}

ArbStrategies::~ArbStrategies() { StopAll(); }

bool ArbStrategies::Start(const st_cpack& request) {
  const ArbParam block = block_of(request);
  const std::string name = arb_name(block);
  bool started = false;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // A start under a running name replaces that strategy. The old one is removed before the new
    // one is tried, so it stays gone even when the new Start returns false.
    if (strategies_.count(name)) {
      print_log("Stop 策略[%s] ", shown(name).c_str());
      Remove(name);
    }
    auto strategy = std::make_unique<ArbStrategy>(block, this);
    if (strategy->Start()) {
      strategies_[name] = std::move(strategy);
      started = true;
    }
  }
  PostQueuedStatus();
  return started;
}

void ArbStrategies::Remove(const std::string& name) {
  auto found = strategies_.find(name);
  if (found == strategies_.end()) return;
  print_log("Stop 策略[%p|%s] ", static_cast<void*>(found->second.get()), shown(name).c_str());
  triggers_.erase(name);  // ArbThread must never evaluate a stopped strategy
  // Has to come last: Stop passes a reference to the map's own key as name, and that string dies
  // with the entry.
  strategies_.erase(found);
}

bool ArbStrategies::Stop(const st_cpack& request) {
  const std::string name = arb_name(block_of(request));
  print_log("Stop 策略[%s] ", shown(name).c_str());
  bool stopped = false;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // An exact name wins over the keyword, so a strategy actually named "all" is stopped alone.
    // The result is false when nothing was stopped.
    if (strategies_.count(name)) {
      Remove(name);
      stopped = true;
    } else if (name == "all" && !strategies_.empty()) {
      while (!strategies_.empty()) Remove(strategies_.begin()->first);
      stopped = true;
    }
  }
  PostQueuedStatus();
  return stopped;
}

bool ArbStrategies::Trigger(const st_cpack& request) {
  const std::string name = arb_name(block_of(request));
  print_log("Trigger 策略[%s] ", shown(name).c_str());
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto found = strategies_.find(name);
  if (found == strategies_.end()) return false;
  print_log("Trigger 策略[%p|%s] ", static_cast<void*>(found->second.get()), shown(name).c_str());
  // Keyed by name, so several triggers that arrive before the next RunTrigger lead to a single
  // evaluation. The raw pointer stays valid because Remove and StopAll drop the entry before they
  // destroy the strategy.
  triggers_[name] = found->second.get();
  return true;
}

// Runs one pending trigger per call, the first in name order. True means a trigger was taken, not
// that an order was sent; false means none was waiting.
bool ArbStrategies::RunTrigger() {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (triggers_.empty()) return false;
    ArbStrategy* strategy = triggers_.begin()->second;
    triggers_.erase(triggers_.begin());
    strategy->Evaluate(true);
  }
  PostQueuedStatus();
  return true;
}

void ArbStrategies::OnRecord(const st_cpack& record) {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Dispatch(record);
  }
  PostQueuedStatus();
}

void ArbStrategies::NoteLogin(const st_cpack& record) {
  if (record.error_id != 0) return;
  const std::string account(record.account, strnlen(record.account, sizeof record.account));
  // Repeated logins of the same account end here, so the message below appears only when the
  // account changes. The first account seen is stored without a message.
  if (account.empty() || account == login_account_) return;
  const std::string previous = login_account_;
  login_account_ = account;
  if (previous.empty()) return;
  // Requests follow the newest trading login: say so, and who is left with groups of
  // the previous account that can no longer be matched.
  std::string holding;
  for (const auto& [name, strategy] : strategies_) {
    if (!holds_open_groups(*strategy)) continue;
    if (!holding.empty()) holding.push_back(',');
    holding.append(shown(name));
  }
  std::string running;
  for (const PluginHost::Entry& entry : host_->plugins().List(std::string())) {
    if (!entry.listing.running) continue;
    if (!running.empty()) running.push_back(',');
    running.append(entry.name);
  }
  print_log(
      "交易账号由[%s]改为[%s]：此后所有策略的委托都用新账号，旧账号的回报不再匹配；"
      "持有未完成组的内置策略[%s]，运行中的插件策略[%s]",
      shown(previous).c_str(), shown(account).c_str(), holding.c_str(), running.c_str());
}

void ArbStrategies::Dispatch(const st_cpack& record) {
  // Handled before the check for an empty map, so the account is tracked even while no strategy
  // runs.
  if (record.rt == TID_ReqUserLogin) {
    NoteLogin(record);
    return;
  }
  if (strategies_.empty()) return;
  switch (record.rt) {
    case TID_OnRtnDepthMarketData: {
      CThostFtdcDepthMarketDataField quote;
      get_body(record, &quote);
      // Quotes go to every strategy without the account check below, since market data belongs to
      // no account.
      for (auto& [name, strategy] : strategies_) strategy->OnQuote(quote);
      return;
    }
    default:
      break;
  }
  // Returns and answers count only for the bound account.
  if (!host_->cache().IsBound(record)) return;
  switch (record.rt) {
    case TID_OnRtnOrder:
    case TID_ReqQryOrder: {
      // An order query may be answered without any record, and then there is no order in the body
      // to read.
      if (record.rec_count == 0) return;
      CThostFtdcOrderField order;
      get_body(record, &order);
      for (auto& [name, strategy] : strategies_) strategy->OnOrder(order);
      return;
    }
    case TID_ReqOrderInsert:
    case TID_OnErrRtnOrderInsert: {
      CThostFtdcInputOrderField input;
      get_body(record, &input);
      // The error return is an error by its type alone; the insert answer is one only with a
      // non-zero error_id.
      const bool error = record.rt == TID_OnErrRtnOrderInsert || record.error_id != 0;
      for (auto& [name, strategy] : strategies_) strategy->OnInsertAnswer(input, error);
      return;
    }
    case TID_ReqOrderAction: {
      if (record.error_id == 0) return;
      CThostFtdcInputOrderActionField action;
      get_body(record, &action);
      for (auto& [name, strategy] : strategies_) strategy->OnCancelRefused(action);
      return;
    }
    default:
      return;
  }
}

void ArbStrategies::PostQueuedStatus() {
  std::vector<ArbParam> queued;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The swap empties the queue under the lock and leaves a private list to post from. A callback
    // may therefore start or stop strategies, which queue new records, without disturbing the loop
    // below.
    queued.swap(queued_status_);
  }
  for (const ArbParam& block : queued)
    host_->PostResponse(TID_StgStatus, true, 0, &block, sizeof block, nullptr);
}

void ArbStrategies::AfterPass() {
  PostQueuedStatus();  // first: a callback that stops everything leaves no grid to start
  std::vector<ArbParam> starts;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (auto& [name, strategy] : strategies_) {
      std::vector<ArbParam> more = strategy->TakeGridStarts();
      starts.insert(starts.end(), more.begin(), more.end());
    }
  }
  for (const ArbParam& block : starts) {
    print_log("启动策略 [%s] PreDoOrder=%d", shown(arb_name(block)).c_str(), block.PreDoOrder);
    st_cpack request;
    clear_cpack(request);
    request.rt = TID_StgStart;
    request.rid = static_cast<uint32_t>(host_->NextRequestId());
    put_body(request, block);
    // Sent without the lock, after all blocks were collected, so strategies_ may change while
    // these starts are handled.
    host_->Request(&request);
  }
}

void ArbStrategies::StopAll() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Triggers go first because they point into strategies_. Status blocks still queued are
  // discarded, not posted.
  triggers_.clear();
  strategies_.clear();
  queued_status_.clear();
}

size_t ArbStrategies::size() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return strategies_.size();
}

int ArbStrategies::Request(st_cpack* record) {
  const GatewayLink& gateway = host_->link().gateway;
  // Without a request function in the gateway link the caller gets -1 and nothing is sent.
  return gateway.request ? gateway.request(record) : -1;
}

int ArbStrategies::NextRequestId() { return host_->NextRequestId(); }

bool ArbStrategies::Binding(HostBinding* out) { return host_->cache().Binding(out); }

void ArbStrategies::PostStatus(const ArbParam& block) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Stores a copy, so what the strategy changes in its block afterwards does not alter the record
  // waiting to be posted.
  queued_status_.push_back(block);
}

int ArbStrategies::NextLocalOrderId() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!local_id_seeded_) {
    // The seed depends on the thread that asks first: thread id 12345 gives 123450, so the first
    // order id is 123451. The remainder keeps the seed below 2000000000, far from the wrap.
    local_id_ = static_cast<int64_t>(platform::current_thread_id()) * 10 % 2000000000;
    local_id_seeded_ = true;
  }
  // The counter is 64 bits wide, so it can step past the largest int and be set back to 1 without
  // signed overflow.
  if (++local_id_ > 2147483647) local_id_ = 1;
  return static_cast<int>(local_id_);
}

bool ArbStrategies::CachedInstrument(const std::string& id, CThostFtdcInstrumentField* out) {
  return host_->cache().Instrument(id, out);
}

bool ArbStrategies::CachedOrder(int broker_order_seq, CThostFtdcOrderField* out) {
  return host_->cache().Order(broker_order_seq, out);
}

bool ArbStrategies::CachedPosition(const std::string& key, CThostFtdcInvestorPositionField* out) {
  return host_->cache().Position(key, out);
}

int ArbStrategies::PositionAnswers() { return host_->cache().PositionAnswers(); }
