#include "copytrade/engine.h"

#include <cstring>
#include <utility>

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

}  // namespace

Engine::Engine(const GatewayLink* gateway, ReportHandler* reports, std::string contract_map_path)
    : gateway_(gateway), reports_(reports), contract_map_path_(std::move(contract_map_path)) {
  clear_cpack(subscribe_record_);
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
  clear_cpack(subscribe_record_);
  subscribe_record_.rt = TID_SubscribeMarketData;
  subscribe_record_.body.lserial0 = 1;
  copy_field(subscribe_record_.body.vsvarstr0, instrument_id);
  FutRequest(&subscribe_record_);
}

void Engine::DispatchRecord(st_cpack& record) {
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
    case EngineRoute::kIgnore:
      break;
  }
}

void Engine::OnDispatchEnd() { DestroyAllStrategies(); }

void Engine::OnSetOrStart(st_cpack& record) {
  std::string name = InstanceName(record);
  StrategyGD* strategy = FindStrategy(name);
  // An empty name creates nothing: such an instance could never place an order, and
  // DoSet ignores the record anyway.
  if (!strategy && record.rt == TID_GDSetParam && !name.empty()) {
    auto created = std::make_unique<StrategyGD>(*this, name);
    strategy = created.get();
    g_strategies.emplace(name, std::move(created));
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
}

void Engine::DestroyAllStrategies() {
  // Each destructor logs and stops its instance; the registry is empty afterwards even
  // when a destructor looks the registry up.
  std::map<std::string, std::unique_ptr<StrategyGD>> doomed;
  doomed.swap(g_strategies);
  doomed.clear();
}
