#include "copytrade/engine.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <utility>

#include "common/clock.h"
#include "common/gbk.h"
#include "common/log.h"
#include "common/text_helpers.h"
#include "copytrade/order_keys.h"
#include "copytrade/record_routing.h"

namespace {

// Products whose first contract is subscribed as soon as it is seen, once per process.
constexpr const char* kAutoSubscribedProducts[3] = {"IF", "IC", "IH"};

// An instance name keeps at most this many characters of sname.
constexpr size_t kMaxNameLength = 20;

std::string Utf8(const std::string& gbk) { return gbk_to_utf8(gbk); }

template <size_t N>
std::string Utf8Field(const char (&field)[N]) {
  return gbk_to_utf8(field, N);
}

// A status byte for a log line: a missing status shows as a blank, never as a NUL that
// would end the line early.
char StatusChar(char status) { return status ? status : ' '; }

// The instance name a control record names: sname, at most kMaxNameLength characters,
// cut on a character boundary.
std::string InstanceName(const st_cpack& record) {
  const char* sname = record.body.sname;
  size_t length = strnlen(sname, sizeof record.body.sname);
  return std::string(sname, gbk_boundary(sname, length, kMaxNameLength));
}

// The folder of a file path, with its trailing '/' ("" for a bare name).
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The trading day an order or trade return, an order answer or a login answer names
// (empty otherwise).
std::string TradingDayOf(const st_cpack& record) {
  if (record.rt == TID_OnRtnOrder || record.rt == TID_ReqQryOrder) {
    CThostFtdcOrderField order;
    get_body(record, &order);
    return FieldText(order.TradingDay);
  }
  if (record.rt == TID_OnRtnTrade) {
    CThostFtdcTradeField trade;
    get_body(record, &trade);
    return FieldText(trade.TradingDay);
  }
  if (record.rt == TID_ReqUserLogin) {
    CThostFtdcRspUserLoginField login;
    get_body(record, &login);
    return FieldText(login.TradingDay);
  }
  return std::string();
}

bool IsTrackingRecord(uint32_t rt) {
  const InstanceRoute route = instance_route(rt);
  return (route == InstanceRoute::kTrack || route == InstanceRoute::kTrackAndFollow) &&
         rt != TID_OnRtnTrade;
}

}  // namespace

Engine::Engine(const GatewayLink* gateway, ReportHandler* reports, std::string contract_map_path)
    : gateway_(gateway),
      reports_(reports),
      contract_map_path_(std::move(contract_map_path)),
      journal_(FolderOf(contract_map_path_)) {
  clear_cpack(subscribe_record_);
  clear_cpack(report_record_);
}

Engine::~Engine() { DestroyAllStrategies(); }

StrategyGD* Engine::FindStrategy(const std::string& name) {
  auto it = g_strategies.find(name);
  return it == g_strategies.end() ? nullptr : it->second.get();
}

int Engine::FutRequest(st_cpack* record) {
  if (!gateway_ || !gateway_->request) return -1;
  return gateway_->request(record);
}

int Engine::NextRequestId() {
  if (!gateway_ || !gateway_->next_request_id) return -1;
  return gateway_->next_request_id();
}

void Engine::SubscribeInstrument(const char* instrument_id) {
  if (!subscriptions_sent_.insert(instrument_id).second) return;
  clear_cpack(subscribe_record_);
  subscribe_record_.rt = TID_SubscribeMarketData;
  subscribe_record_.body.lserial0 = 1;
  copy_field(subscribe_record_.body.vsvarstr0, instrument_id);
  FutRequest(&subscribe_record_);
}

void Engine::DispatchRecord(st_cpack& record) {
  if (record.rt == kTimerType) {
    std::vector<std::string> problems;
    journal_.Sync(&problems);
    ReportAll(problems);
  } else if (record.rt == TID_OnRtnOrder || record.rt == TID_OnRtnTrade ||
             (record.rt == TID_ReqQryOrder && record.rec_count == 1)) {
    LoadJournals(TradingDayOfReturn(record));
  } else if (record.rt == TID_ReqUserLogin && record.error_id == 0) {
    // A login answer names the trading day too: the journals are in before the login
    // chain's order answer brings the restored hedges to the broker's state.
    const std::string day = TradingDayOf(record);
    if (!day.empty()) {
      known_trading_day_ = day;
      LoadJournals(day);
    }
  }
  switch (engine_route(record.rt)) {
    case EngineRoute::kSetOrStart:
      OnSetOrStart(record);
      break;
    case EngineRoute::kStop:
      OnStop(record);
      break;
    case EngineRoute::kInstrument:
      OnInstrument(record);
      break;
    case EngineRoute::kOrderReturn:
      OnOrderReturn(record);
      ToEveryInstance(record);
      break;
    case EngineRoute::kTradeReturn:
      OnTradeReturn(record);
      ToEveryInstance(record);
      break;
    case EngineRoute::kEveryInstance:
      ToEveryInstance(record);
      break;
    case EngineRoute::kQuoteSession:
      OnQuoteSession(record);
      break;
    case EngineRoute::kIgnore:
      break;
  }
}

void Engine::OnDispatchEnd() {
  DestroyAllStrategies();
  journal_.Close();
}

FollowBook& Engine::BookOf(const std::string& name) { return books[name]; }

void Engine::LogAndReport(const std::string& text) {
  print_log("%s", text.c_str());
  clear_cpack(report_record_);
  report_record_.rt = TID_GDLog;
  report_record_.rec_count = 1;
  put_gbk(report_record_.body.vsmess, text);
  reports_->Report(&report_record_);
}

void Engine::ReportAll(const std::vector<std::string>& problems) {
  for (const std::string& text : problems) LogAndReport("【跟单日志】 " + text);
}

std::string Engine::TradingDayOfReturn(st_cpack& record) {
  std::string day = TradingDayOf(record);
  if (!day.empty()) {
    known_trading_day_ = day;
    return day;
  }
  // Some back ends (ZhiDa, XT, Esunny, Kingstar B2C pushes) name no trading day in their
  // returns. Without one, follow keys and journal names of every day would be alike: the
  // journal never read after a restart (a working sample order hedged again) and a
  // sample order number of the next day taken as followed.
  if (known_trading_day_.empty()) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", &local);
    known_trading_day_ = text;
    print_log("【跟单】 回报未带交易日，按本地日期 %s", text);
  }
  if (record.rt == TID_OnRtnTrade) {
    CThostFtdcTradeField trade;
    get_body(record, &trade);
    copy_field(trade.TradingDay, known_trading_day_.c_str());
    put_body(record, trade);
  } else {
    CThostFtdcOrderField order;
    get_body(record, &order);
    copy_field(order.TradingDay, known_trading_day_.c_str());
    put_body(record, order);
  }
  return known_trading_day_;
}

void Engine::LoadJournals(const std::string& trading_day) {
  std::vector<std::string> problems;
  auto loaded = journal_.LoadDay(trading_day, &problems);
  ReportAll(problems);
  for (const auto& [id, entries] : loaded) RestoreBook(id, entries);
}

void Engine::RestoreBook(const JournalId& id, const std::vector<JournalEntry>& entries) {
  if (entries.empty()) return;
  FollowBook& book = BookOf(id.order_account);
  const uint64_t now = clock_now_ms();
  // Hedges that never reached the broker, by follow key, until a later record of their
  // key (the request sent again) takes them up.
  std::map<std::string, HedgeOrder> never_sent;
  int32_t highest_order_seq = 0;  // of the order numbers read so far
  for (const JournalEntry& e : entries) {
    if (e.kind == JournalKind::kOrderNumber) {
      // The broker's number of a hedge's order: its restored hedge is matched by it.
      book.journalled_orders.insert({id.trading_day, e.broker_order_seq});
      highest_order_seq = std::max(highest_order_seq, e.broker_order_seq);
      auto numbered = book.hedge_orders.find(e.request_id);
      if (numbered != book.hedge_orders.end() && numbered->second.journalled_order_seq == 0) {
        numbered->second.journalled_order_seq = e.broker_order_seq;
        numbered->second.journalled_sys_id = e.order_sys_id;
      }
      continue;
    }
    RestoreCoverage(book, e);
    if (e.volume == 0) {
      // The chain of a request that never reached the broker ended (reported by an
      // earlier process at its loading, below): not reported again.
      auto pending = never_sent.find(e.key);
      if (e.request_id < 0 && pending != never_sent.end() &&
          pending->second.input_order.RequestID == -e.request_id)
        never_sent.erase(pending);
      // No hedge: a mode 1 trade counted without one (request id 0), or a request that
      // never reached the broker (its id; negative once its chain has ended).
      auto refused = book.hedge_orders.find(e.request_id < 0 ? -e.request_id : e.request_id);
      if (e.request_id == 0 || refused == book.hedge_orders.end() || !refused->second.restored)
        continue;
      if (e.request_id > 0) never_sent[e.key] = refused->second;
      book.hedge_orders.erase(refused);
      continue;
    }
    never_sent.erase(e.key);
    book.journalled_ids.insert(e.request_id);
    auto previous = book.followed.find(e.key);
    if (e.reorder_count > 0 && previous != book.followed.end()) {
      // A re-order replaced the hedge before it in its chain: that one is done with.
      auto replaced = book.hedge_orders.find(previous->second);
      if (replaced != book.hedge_orders.end() && replaced->second.restored) {
        book.hedge_orders.erase(replaced);
      }
    }
    book.followed[e.key] = e.request_id;
    // A hedge of this process is tracked already; one of an earlier process is taken up.
    if (book.hedge_orders.count(e.request_id) != 0) continue;
    HedgeOrder hedge;
    copy_field(hedge.link.sample_account, id.sample_account.c_str());
    copy_field(hedge.link.trading_day, id.trading_day.c_str());
    hedge.link.open_reorder_limit = e.reorder_limit;
    hedge.link.close_reorder_limit = e.reorder_limit;
    hedge.tag = e.key;
    copy_field(hedge.sample_account, id.sample_account.c_str());
    CThostFtdcInputOrderField& in = hedge.input_order;
    copy_field(in.InvestorID, id.order_account.c_str());
    copy_field(in.InstrumentID, e.instrument.c_str());
    in.Direction = e.direction;
    in.CombOffsetFlag[0] = e.offset;
    in.LimitPrice = e.price;
    in.VolumeTotalOriginal = e.volume;
    in.RequestID = e.request_id;
    hedge.placed_at_ms = now;
    hedge.interval = e.interval;
    hedge.reorder_ticks = e.reorder_ticks;
    hedge.price_tick = e.price_tick;
    hedge.reorder_count = e.reorder_count;
    hedge.market = e.market;
    hedge.restored = true;
    hedge.order_seq_floor = highest_order_seq;
    book.hedge_orders.emplace(e.request_id, std::move(hedge));
  }
  // A chain whose request never reached the broker and was not sent again: the earlier
  // process ended while it waited for its account.
  for (const auto& [key, hedge] : never_sent) {
    LogAndReport(StrategyGD::UnhedgedText(hedge.input_order.RequestID,
                                          StrategyGD::HedgeAsOrder(hedge), Utf8(id.order_account),
                                          hedge.input_order.VolumeTotalOriginal));
    // Ended: the journal says so, or every later process would report it again.
    JournalEntry ended;
    ended.key = key;
    ended.request_id = -hedge.input_order.RequestID;
    ended.instrument = FieldText(hedge.input_order.InstrumentID);
    ended.direction = hedge.input_order.Direction;
    ended.offset = hedge.input_order.CombOffsetFlag[0];
    ended.price = hedge.input_order.LimitPrice;
    ended.volume = 0;
    ended.interval = hedge.interval;
    ended.reorder_ticks = hedge.reorder_ticks;
    ended.reorder_count = hedge.reorder_count;
    ended.reorder_limit = hedge.link.open_reorder_limit;
    ended.market = hedge.market;
    ended.price_tick = hedge.price_tick;
    std::string error;
    if (!journal_.Append(id, ended, &error))
      LogAndReport("【跟单日志】 写入失败，重启后此对冲可能被重复报告: " + error);
  }
  size_t hedges = 0;
  for (const auto& [rid, hedge] : book.hedge_orders) hedges += hedge.restored ? 1 : 0;
  print_log("跟单日志 [%s|%s|%s] 载入 %d 条记录，接管对冲 %d 笔", Utf8(id.order_account).c_str(),
            Utf8(id.sample_account).c_str(), id.trading_day.c_str(),
            static_cast<int>(entries.size()), static_cast<int>(hedges));
}

void Engine::RestoreCoverage(FollowBook& book, const JournalEntry& e) {
  if (e.hedge_lots == 0 && e.sample_lots == 0 && e.trade_keys.empty()) return;
  FollowCoverage& cov = book.coverage[e.key];
  cov.sample_lots = std::max(cov.sample_lots, e.sample_lots);
  cov.hedge_lots = std::max(cov.hedge_lots, e.hedge_lots);
  cov.order_known = cov.order_known || e.order_known;
  size_t start = 0;
  while (start <= e.trade_keys.size() && !e.trade_keys.empty()) {
    size_t end = e.trade_keys.find('\n', start);
    if (end == std::string::npos) end = e.trade_keys.size();
    cov.trades.insert(e.trade_keys.substr(start, end - start));
    start = end + 1;
  }
}

void Engine::HoldForBooksWithoutInstance(const st_cpack& record) {
  if (!IsTrackingRecord(record.rt)) return;
  for (auto& [name, book] : books) {
    if (book.hedge_orders.empty() || g_strategies.count(name) != 0) continue;
    if (book.held.size() >= kMaxHeldRecords) {
      if (book.held_dropped++ == 0)
        print_log("跟单账户[%s]没有运行的实例，暂存回报已满(%d条)，之后的回报不再暂存",
                  Utf8(name).c_str(), static_cast<int>(kMaxHeldRecords));
      continue;
    }
    book.held.push_back(record);
  }
}

void Engine::OnSetOrStart(st_cpack& record) {
  std::string name = InstanceName(record);
  StrategyGD* strategy = FindStrategy(name);
  // An empty name creates nothing: such an instance could never place an order, and
  // DoSet ignores the record anyway.
  if (!strategy && record.rt == TID_GDSetParam && !name.empty()) {
    auto created = std::make_unique<StrategyGD>(*this, name);
    strategy = created.get();
    g_strategies.emplace(name, std::move(created));
    // What happened to the account's hedges while it had no instance.
    std::vector<st_cpack> held;
    held.swap(strategy->book.held);
    strategy->book.held_dropped = 0;
    for (const st_cpack& r : held) strategy->UpdateHedgeOrders(r);
  }
  if (strategy) strategy->OnRecord(record);
}

void Engine::OnStop(st_cpack& record) {
  std::string name = InstanceName(record);
  if (!name.empty()) {
    if (StrategyGD* strategy = FindStrategy(name)) strategy->OnRecord(record);
    return;
  }
  ToEveryInstance(record);
  DestroyAllStrategies();
}

void Engine::OnInstrument(const st_cpack& record) {
  CThostFtdcInstrumentField instrument;
  get_body(record, &instrument);
  std::string id = FieldText(instrument.InstrumentID);
  // The first copy of an instrument is kept until the last record of an answer (more
  // 0) brings a newer one.
  auto it = g_instruments.find(id);
  if (it == g_instruments.end()) {
    g_instruments.emplace(id, instrument);
  } else if (record.more == 0) {
    it->second = instrument;
  }
  for (size_t i = 0; i < 3; ++i) {
    if (product_subscribed_[i]) continue;
    if (id.compare(0, 2, kAutoSubscribedProducts[i]) == 0) {
      SubscribeInstrument(id.c_str());
      product_subscribed_[i] = true;
    }
  }
}

void Engine::OnQuoteSession(const st_cpack& record) {
  if (record.rt == TID_UnSubscribeMarketData) {
    CThostFtdcSpecificInstrumentField instrument;
    get_body(record, &instrument);
    subscriptions_sent_.erase(FieldText(instrument.InstrumentID));
    return;
  }
  // A refused login or connect opened nothing: asking again would find what it found.
  if (record.error_id != 0 || subscriptions_sent_.empty()) return;
  print_log("行情会话[%s]已建立，已订阅的 %d 个合约在需要时重新订阅",
            Utf8Field(record.account).c_str(), static_cast<int>(subscriptions_sent_.size()));
  subscriptions_sent_.clear();
}

void Engine::OnOrderReturn(const st_cpack& record) {
  CThostFtdcOrderField order;
  get_body(record, &order);
  g_orders[OrderKey(order)] = order;
  print_log(
      "【收到委托回报】 %s|RequestID=%d|%s|BrokerOrderSeq=%d|%s|%s|%s|%0.3f|%d|OrderStatus=%c",
      Utf8Field(order.TradingDay).c_str(), order.RequestID, Utf8Field(order.OrderSysID).c_str(),
      order.BrokerOrderSeq, Utf8Field(order.UserID).c_str(), Utf8Field(order.InvestorID).c_str(),
      Utf8Field(order.InstrumentID).c_str(), order.LimitPrice, order.VolumeTotalOriginal,
      StatusChar(order.OrderStatus));
}

void Engine::OnTradeReturn(const st_cpack& record) {
  CThostFtdcTradeField trade;
  get_body(record, &trade);
  print_log("【收到成交回报】 %s|%s|BrokerOrderSeq=%d|%s|%s|%s|%0.3f|%d",
            Utf8Field(trade.TradingDay).c_str(), Utf8Field(trade.OrderSysID).c_str(),
            trade.BrokerOrderSeq, Utf8Field(trade.UserID).c_str(),
            Utf8Field(trade.InvestorID).c_str(), Utf8Field(trade.InstrumentID).c_str(), trade.Price,
            trade.Volume);
}

void Engine::ToEveryInstance(st_cpack& record) {
  for (auto& [name, strategy] : g_strategies) strategy->OnRecord(record);
  HoldForBooksWithoutInstance(record);
}

void Engine::DestroyAllStrategies() {
  // Each destructor logs and stops its instance; the registry is empty afterwards even
  // when a destructor looks the registry up.
  std::map<std::string, std::unique_ptr<StrategyGD>> doomed;
  doomed.swap(g_strategies);
  doomed.clear();
}
