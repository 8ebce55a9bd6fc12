/*
 * Keeps the gateway's answers in caches and serves strategies from them, sending requests under
 * the account that logged in last. Gateway threads enter through OnResponse, which files the
 * records it knows; strategy threads send requests and read copies. One mutex, lock_, covers the
 * binding, the caches and the local ids, and it is released before a request goes to the gateway,
 * because the answer may arrive on another thread that needs it. Until Bind has seen a successful
 * login, account records are dropped and account requests refused. The series lock is never taken
 * inside lock_.
 */
#include "strategy/strategy_api.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/clock.h"
#include "common/gbk.h"
#include "common/intervals.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text_helpers.h"
#include "strategy/md_center.h"
#include "strategy/md_tick.h"
#include "strategy/record_text.h"
#include "strategy/series_lock.h"

namespace {

constexpr int kLogLevelStrategy = 90000;
constexpr int kQuoteWaitMs = 30000;
// The largest 32-bit int, since local ids travel as int in RequestID.
constexpr int64_t kMaxLocalId = 2147483647;

// A caller's UTF-8 id converted into a fixed GBK field; false when it does not fit whole.
template <size_t N>
bool put_id(char (&field)[N], const char* utf8) {
  const std::string gbk = utf8_to_gbk(utf8 ? utf8 : "");
  // Equal size is refused too, because the field needs one byte for the closing NUL. Refusing
  // beats cutting: a shortened id could name another contract.
  if (gbk.size() >= N) return false;
  copy_field(field, gbk.c_str());
  return true;
}

template <size_t N>
std::string shown(const char (&field)[N]) {
  return gbk_to_utf8(field, N);
}

bool blank_or_empty(const char* field) { return field[0] == '\0' || field[0] == ' '; }

}  // namespace

StrategyApi::StrategyApi(GatewayLink gateway, int64_t process_id)
    : gateway_(gateway), process_id_(process_id) {}

// The log is opened before the gateway is checked, so that the message about a missing gateway has
// somewhere to go. In that case no callback is registered and the caches stay empty.
void StrategyApi::Init(OnResponseCallback callback) {
  platform::make_dirs(module_dir() + "log");
  platform::make_dirs("log");
  const std::string path = module_dir() + make_log_path("tradeapi");
  open_log(path.c_str());
  print_log("STAPI_Init");
  if (!gateway_.complete()) {
    print_log("STAPI_Init: 没有交易网关");
    return;
  }
  gateway_.reg_on_response(callback);
}

// ---- answers (the gateway's delivering threads) ----

bool StrategyApi::IsBoundAccount(const st_cpack& record) const {
  // The length is bounded by the field, as a full account field may have no NUL. Before the first
  // login this is false for every record.
  return bound_ && std::string(record.account, strnlen(record.account, sizeof record.account)) ==
                       binding_.account;
}

// REQUIRES: lock_ held. A repeated login of the same account keeps the caches and just refreshes
// the broker, user and session ids. Quotes and instruments survive an account change too, because
// they do not belong to an account.
void StrategyApi::Bind(const st_cpack& record) {
  CThostFtdcRspUserLoginField login;
  get_body(record, &login);
  const std::string account(record.account, strnlen(record.account, sizeof record.account));
  if (account.empty()) return;
  if (!bound_ || account != binding_.account) {
    // Another account: its predecessor's records must not mix with the new ones.
    orders_by_local_id_.clear();
    orders_by_ref_.clear();
    orders_by_seq_.clear();
    positions_.clear();
    position_details_.clear();
    accounts_.clear();
    registers_.clear();
    if (bound_)
      print_log(
          "STAPI: 交易账号由[%s]改为[%s]：此后的请求都用新账号，旧账号的委托、持仓和资金缓存已清空",
          gbk_to_utf8(binding_.account).c_str(), gbk_to_utf8(account).c_str());
    else
      print_log("STAPI: 绑定账号[%s]", gbk_to_utf8(account).c_str());
  }
  bound_ = true;
  binding_.account = account;
  binding_.broker_id = field_string(login.BrokerID);
  binding_.user_id = field_string(login.UserID);
  binding_.session_id = login.SessionID;
}

// REQUIRES: lock_ held. Files the order under three keys as separate copies: the local id and the
// reference serve GetOrder's single lookup, the broker's sequence number its listing. An order
// without a positive sequence number is ignored, so it cannot overwrite the record SendOrderEx
// cached.
void StrategyApi::StoreOrder(const CThostFtdcOrderField& order) {
  if (order.BrokerOrderSeq < 1) return;
  orders_by_local_id_[order.RequestID] = order;
  orders_by_ref_[field_string(order.OrderRef)] = order;
  orders_by_seq_[std::to_string(order.BrokerOrderSeq)] = order;
}

void StrategyApi::OnResponse(const st_cpack* record) {
  if (!record) return;
  const st_cpack& r = *record;

  // Quotes are handled apart from the other answers because they go on to the bar builder, which
  // must run after lock_ is released.
  if (r.rt == TID_OnRtnDepthMarketData) {
    // Our own copy: later receivers of the record must see it as it came.
    CThostFtdcDepthMarketDataField quote;
    get_body(r, &quote);
    const std::tm now = local_now();
    char text[32];
    // A missing day or time is filled from the local clock before the quote is cached, so readers
    // and the bar builder get the same completed values.
    if (blank_or_empty(quote.TradingDay) && std::strftime(text, sizeof text, "%Y%m%d", &now))
      copy_field(quote.TradingDay, text);
    if (blank_or_empty(quote.UpdateTime) && std::strftime(text, sizeof text, "%H:%M:%S", &now))
      copy_field(quote.UpdateTime, text);
    {
      std::lock_guard<std::mutex> guard(lock_);
      quotes_[field_string(quote.InstrumentID)] = quote;
    }
    on_market_data_locked(&quote);  // the series lock, never under the cache lock
    return;
  }

  std::lock_guard<std::mutex> guard(lock_);
  switch (r.rt) {
    case TID_ReqUserLogin:
      if (r.error_id == 0) Bind(r);
      break;
    case TID_OnRtnOrder:
    case TID_ReqQryOrder: {
      if (!IsBoundAccount(r)) break;
      CThostFtdcOrderField order;
      get_body(r, &order);
      StoreOrder(order);
      break;
    }
    case TID_ReqOrderInsert:
    case TID_OnErrRtnOrderInsert: {
      if (!IsBoundAccount(r)) break;
      CThostFtdcInputOrderField input;
      get_body(r, &input);
      // RequestID carries the local id given by SendOrderEx. An id not in the cache is skipped, so
      // no order is created from an insert answer alone.
      auto found = orders_by_local_id_.find(input.RequestID);
      if (found == orders_by_local_id_.end()) break;
      // This reference is the link GetOrder follows from the local record to the order returns
      // filed in orders_by_ref_.
      if (r.rt == TID_ReqOrderInsert) copy_field(found->second.OrderRef, input.OrderRef);
      // 'x' marks a refused insert. GetOrder tests for it, so both places must use the same
      // letter.
      if (r.rt == TID_OnErrRtnOrderInsert || r.error_id != 0) found->second.OrderStatus = 'x';
      break;
    }
    case TID_ReqQryInvestorPosition: {
      if (!IsBoundAccount(r)) break;
      CThostFtdcInvestorPositionField position;
      get_body(r, &position);
      if (!position.InstrumentID[0]) break;  // an empty answer
      char key[64];
      // Instrument, direction and hedge flag form the key, such as "rb01_2_1", so long and short
      // positions in one contract stay apart. GetPosition builds the same text for its lookup;
      // change both together.
      std::snprintf(key, sizeof key, "%s_%c_%c", field_string(position.InstrumentID).c_str(),
                    position.PosiDirection, position.HedgeFlag);
      positions_[key] = position;
      break;
    }
    case TID_ReqQryTradingAccount: {
      if (!IsBoundAccount(r)) break;
      CThostFtdcTradingAccountField account;
      get_body(r, &account);
      if (account.AccountID[0]) accounts_[field_string(account.AccountID)] = account;
      break;
    }
    case TID_ReqQryInstrument: {
      CThostFtdcInstrumentField instrument;
      get_body(r, &instrument);
      if (instrument.InstrumentID[0])
        instruments_[field_string(instrument.InstrumentID)] = instrument;
      break;
    }
    case TID_ReqQryInvestorPositionDetail: {
      if (!IsBoundAccount(r)) break;
      CThostFtdcInvestorPositionDetailField detail;
      get_body(r, &detail);
      if (!detail.InstrumentID[0]) break;
      // The date and instrument keep equal trade ids of different days or contracts apart. A
      // detail delivered again replaces its earlier entry.
      const std::string key = field_string(detail.OpenDate) + "_" +
                              field_string(detail.InstrumentID) + "_" +
                              field_string(detail.TradeID);
      position_details_[key] = detail;
      break;
    }
    case TID_ReqQryAccountregister: {
      if (r.error_id != 0 || !IsBoundAccount(r)) break;
      CThostFtdcAccountregisterField bank;
      get_body(r, &bank);
      if (bank.BankAccount[0]) registers_[field_string(bank.BankAccount)] = bank;
      break;
    }
    case TID_ReqQryDepthMarketData: {
      CThostFtdcDepthMarketDataField quote;
      get_body(r, &quote);
      // The quote is stored before the waiter is woken. An error answer stores nothing but still
      // wakes it, so GetMarketData returns -1 at once instead of waiting for the timeout.
      if (r.error_id == 0 && quote.InstrumentID[0])
        queried_quotes_[field_string(quote.InstrumentID)] = quote;
      auto waiting = pending_quotes_.find(uint32_t{r.rid});
      if (waiting != pending_quotes_.end()) {
        waiting->second->answered = true;
        waiting->second->answered_cv.notify_all();
      }
      break;
    }
    default:
      break;
  }
}

// ---- requests (strategy threads) ----

int StrategyApi::NextLocalId() {
  // REQUIRES: lock_ held. The first call derives a start from session and process: session -5 and
  // process 1234 give 5 + 1234000 = 1234005, so the first id is 1234006. Processes with the same
  // session and neighbouring numbers start 1000 apart. A later login does not move the counter.
  if (seed_ == 0) {
    const int64_t session = std::llabs(static_cast<int64_t>(binding_.session_id));
    seed_ = std::llabs((session + process_id_ * 1000) % kMaxLocalId);
    counter_ = seed_;
  }
  // After the largest int the ids continue at 1, so 0 and negative values, among them the -1 that
  // means failure, are never given out.
  counter_ = counter_ >= kMaxLocalId ? 1 : counter_ + 1;
  return static_cast<int>(counter_);
}

// Hands out a copy, so a request is built from one consistent login even if another account logs
// in meanwhile. The parameter what names the calling function in the log.
bool StrategyApi::CurrentBinding(const char* what, Binding* out) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!bound_) {
    print_log("%s: 还没有交易账号登录成功，请求未发送", what);
    return false;
  }
  *out = binding_;
  return true;
}

st_cpack StrategyApi::Request(uint32_t rt, const Binding& binding, bool new_rid) {
  st_cpack pack;
  clear_cpack(pack);
  pack.rt = rt;
  // Without new_rid the request id keeps the value clear_cpack gave it; the transfer and log
  // requests use that form.
  if (new_rid) pack.rid = static_cast<uint32_t>(gateway_.next_request_id());
  copy_field(pack.account, binding.account.c_str());
  return pack;
}

// Returns as soon as the gateway has taken the order; whether the broker accepted it shows later
// through GetOrder. When -1 is returned, no order stays cached.
int StrategyApi::SendOrderEx(const char* instrument, double price, int volume, char direction,
                             char offset, char hedge, const char* tag) {
  if (volume <= 0 || !gateway_.complete()) return -1;
  CThostFtdcInputOrderField input{};
  if (!instrument || !*instrument || !put_id(input.InstrumentID, instrument) ||
      (tag && !put_id(input.BusinessUnit, tag))) {
    print_log("STAPI_SendOrderEx: 合约或标记太长，拒绝下单");
    return -1;
  }
  Binding binding;
  if (!CurrentBinding("STAPI_SendOrderEx", &binding)) return -1;

  copy_field(input.BrokerID, binding.broker_id.c_str());
  copy_field(input.InvestorID, binding.user_id.c_str());
  copy_field(input.UserID, binding.user_id.c_str());
  // In CTP's codes these settings mean a limit price, good for the day, any volume filled, active
  // at once and not a forced close.
  input.OrderPriceType = '2';
  input.Direction = direction;
  input.CombOffsetFlag[0] = offset;
  input.CombHedgeFlag[0] = hedge;
  input.LimitPrice = price;
  input.VolumeTotalOriginal = volume;
  input.TimeCondition = '3';
  input.VolumeCondition = '1';
  input.MinVolume = 1;
  input.ContingentCondition = '1';
  input.StopPrice = 0;
  input.ForceCloseReason = '0';

  // Cached before sending: the answer may arrive before Fut_Request returns.
  CThostFtdcOrderField order{};
  {
    // Taking the id and storing the record under one hold of the lock means no other sender can
    // get the same id, and an answer finds the record in place.
    std::lock_guard<std::mutex> guard(lock_);
    input.RequestID = NextLocalId();
    copy_field(order.BrokerID, input.BrokerID);
    copy_field(order.InvestorID, input.InvestorID);
    copy_field(order.InstrumentID, input.InstrumentID);
    copy_field(order.UserID, input.UserID);
    order.OrderPriceType = input.OrderPriceType;
    order.Direction = input.Direction;
    copy_field(order.CombOffsetFlag, input.CombOffsetFlag);
    copy_field(order.CombHedgeFlag, input.CombHedgeFlag);
    order.TimeCondition = input.TimeCondition;
    order.VolumeCondition = input.VolumeCondition;
    order.LimitPrice = input.LimitPrice;
    order.VolumeTotalOriginal = input.VolumeTotalOriginal;
    order.RequestID = input.RequestID;
    // A provisional status. BrokerOrderSeq is still 0, so GetOrder does not return this record
    // itself until an order return replaces it or the insert is refused.
    order.OrderStatus = 'a';
    orders_by_local_id_[input.RequestID] = order;
  }
  const int local_id = input.RequestID;

  st_cpack pack = Request(TID_ReqOrderInsert, binding, true);
  put_body(pack, input);
  if (gateway_.request(&pack) != 0) {
    std::lock_guard<std::mutex> guard(lock_);
    // Without this the refused order would stay in the cache under an id the caller never
    // received.
    orders_by_local_id_.erase(local_id);
    print_log("STAPI_SendOrderEx: 网关拒绝下单 LocalID=%d", local_id);
    return -1;
  }
  write_log(kLogLevelStrategy, 0, "策略下单 LocalID=%d [%s BS=%c|Offset=%s|%d|%s|%0.4f|%d|%d|%c]",
            local_id, offset == '0' ? "开仓" : "平仓", input.Direction,
            field_string(input.CombOffsetFlag).c_str(), local_id, shown(input.InstrumentID).c_str(),
            price, volume, 0, order.OrderStatus);
  return local_id;
}

int StrategyApi::CancelOrder(const CThostFtdcOrderField* order) {
  if (!order || !gateway_.complete()) return -1;
  Binding binding;
  if (!CurrentBinding("STAPI_CancelOrder", &binding)) return -1;
  CThostFtdcInputOrderActionField action{};
  copy_field(action.BrokerID, binding.broker_id.c_str());
  copy_field(action.InvestorID, binding.user_id.c_str());
  copy_field(action.UserID, binding.user_id.c_str());
  action.ActionFlag = '0';
  // The fields are copied as raw bytes and the last byte is then set to NUL, so a caller's field
  // without an end mark cannot run into the next one.
  std::memcpy(action.InstrumentID, order->InstrumentID, sizeof action.InstrumentID);
  std::memcpy(action.ExchangeID, order->ExchangeID, sizeof action.ExchangeID);
  std::memcpy(action.OrderSysID, order->OrderSysID, sizeof action.OrderSysID);
  std::memcpy(action.OrderRef, order->OrderRef, sizeof action.OrderRef);
  action.InstrumentID[sizeof action.InstrumentID - 1] = '\0';
  action.ExchangeID[sizeof action.ExchangeID - 1] = '\0';
  action.OrderSysID[sizeof action.OrderSysID - 1] = '\0';
  action.OrderRef[sizeof action.OrderRef - 1] = '\0';
  action.FrontID = order->FrontID;
  action.SessionID = order->SessionID;
  // Adapters that find the order by this reference (not by the exchange's ids) need it.
  action.OrderActionRef = order->BrokerOrderSeq;

  write_log(kLogLevelStrategy, 0, "策略撤单[%s]  [%d|%d|%s|%s|%s|%d|%s]",
            shown(action.InstrumentID).c_str(), action.FrontID, action.SessionID,
            shown(action.OrderRef).c_str(), shown(action.ExchangeID).c_str(),
            shown(action.OrderSysID).c_str(), order->BrokerOrderSeq,
            shown(action.InstrumentID).c_str());
  // An order the broker has not numbered, or one without an exchange, cannot be cancelled. The
  // check follows the log line, so a refused attempt is recorded with its values.
  if (order->BrokerOrderSeq == 0 || !action.ExchangeID[0]) {
    write_log(kLogLevelStrategy, 0, "撤单失败！！！  定单信息不全！");
    return -1;
  }
  st_cpack pack = Request(TID_ReqOrderAction, binding, true);
  put_body(pack, action);
  gateway_.request(&pack);
  return 0;
}

int StrategyApi::CashInOut(const char* account_password, const char* bank_password, double amount,
                           int direction) {
  if (!gateway_.complete()) return -1;
  Binding binding;
  if (!CurrentBinding("STAPI_CashInOut", &binding)) return -1;
  CThostFtdcAccountregisterField bank{};
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (registers_.empty()) {
      print_log("STAPI_CashInOut: 没有银行签约信息");
      return -1;
    }
    // Copied out so the lock need not be held while sending. With several banks registered, the
    // map's first entry is used.
    bank = registers_.begin()->second;
  }
  CThostFtdcReqTransferField transfer{};
  // Both directions are sent under the same request type below; TradeCode is the one field that
  // differs.
  copy_field(transfer.TradeCode, direction == 1 ? "202001" : "202002");
  copy_field(transfer.BankID, bank.BankID);
  copy_field(transfer.BankBranchID, bank.BankBranchID);
  copy_field(transfer.CurrencyID, bank.CurrencyID);
  copy_field(transfer.BrokerID, binding.broker_id.c_str());
  copy_field(transfer.AccountID, binding.user_id.c_str());
  if ((account_password && !put_id(transfer.Password, account_password)) ||
      (bank_password && !put_id(transfer.BankPassWord, bank_password))) {
    // The first password may already be in the struct when the second turns out too long, so it is
    // wiped here as well.
    explicit_bzero(&transfer, sizeof transfer);
    print_log("STAPI_CashInOut: 密码太长，拒绝转账");
    return -1;
  }
  transfer.SecuPwdFlag = '1';
  transfer.TradeAmount = amount;

  st_cpack pack = Request(TID_ReqFromBankToFutureByFuture, binding, false);
  put_body(pack, transfer);
  // The struct can go once its content is in the pack; the pack itself must last until the gateway
  // has read it. explicit_bzero is used because a plain memset before the end of a lifetime may be
  // optimised away.
  explicit_bzero(&transfer, sizeof transfer);
  const int result = gateway_.request(&pack);
  explicit_bzero(&pack, sizeof pack);  // the passwords leave no copy here
  print_log("STAPI_CashInOut: %s %.2f 结果=%d", direction == 1 ? "银行转期货" : "期货转银行",
            amount, result);
  return result;
}

int StrategyApi::WriteLog(const char* text) {
  const char* line = text ? text : "";
  // Logged locally first, so the text is kept even when it cannot be sent. Passing it through "%s"
  // keeps percent signs in it from being read as formats.
  write_log(kLogLevelStrategy, 0, "%s", line);
  if (!gateway_.complete()) return -1;
  Binding binding;
  if (!CurrentBinding("STAPI_WriteLog", &binding)) return -1;
  st_cpack pack = Request(TID_WriteLog, binding, false);
  pack.body.lsafe_level = kLogLevelStrategy;
  put_gbk(pack.body.vsvarstr0, line);  // cut on a character boundary
  return gateway_.request(&pack);
}

// ---- reads ----

int StrategyApi::GetOrder(CThostFtdcOrderField* out, int local_id, int capacity) {
  std::lock_guard<std::mutex> guard(lock_);
  // Listing uses the orders the broker has numbered, so orders still waiting for a return are not
  // counted. With 5 cached and capacity 3, three are copied and 5 is returned; a null out just
  // counts.
  if (local_id == -1) {
    int copied = 0;
    for (const auto& [key, order] : orders_by_seq_) {
      if (!out || copied >= capacity) break;
      out[copied++] = order;
    }
    return static_cast<int>(orders_by_seq_.size());
  }
  auto found = orders_by_local_id_.find(local_id);
  if (found == orders_by_local_id_.end()) return 0;
  // A refused insert never gets an order return: its own record carries the refusal.
  if (found->second.BrokerOrderSeq > 0 || found->second.OrderStatus == 'x') {
    if (out) *out = found->second;
    return 1;
  }
  // The local record has no broker number yet, so the order return is looked up by the reference
  // the insert answer brought. Until one is filed the result is 0.
  auto by_ref = orders_by_ref_.find(field_string(found->second.OrderRef));
  if (by_ref == orders_by_ref_.end()) return 0;
  if (out) *out = by_ref->second;
  return 1;
}

// REQUIRES: lock_ held. With a multiplier of 10, 2 lots, an open price of 3500 and a last price of
// 3520, a long position gains 20 * 20 = 400 and a short one loses 400. A position without a pushed
// quote or known multiplier keeps its previous profit, which still counts in the total.
void StrategyApi::RecomputeProfit() {
  double total = 0;
  for (auto& [key, position] : positions_) {
    const std::string id = field_string(position.InstrumentID);
    auto instrument = instruments_.find(id);
    auto quote = quotes_.find(id);
    if (instrument != instruments_.end() && instrument->second.VolumeMultiple > 0 &&
        position.Position > 0 && quote != quotes_.end()) {
      const double lots =
          static_cast<double>(instrument->second.VolumeMultiple) * position.Position;
      // CashIn carries the position's average open price (the adapter fills it).
      if (position.PosiDirection == '2')
        position.PositionProfit = (quote->second.LastPrice - position.CashIn) * lots;
      else if (position.PosiDirection == '3')
        position.PositionProfit = (position.CashIn - quote->second.LastPrice) * lots;
    }
    total += position.PositionProfit;
  }
  if (!accounts_.empty()) accounts_.begin()->second.PositionProfit = total;
}

int StrategyApi::GetPosition(CThostFtdcInvestorPositionField* out, const char* instrument,
                             char direction, char hedge, int capacity) {
  std::lock_guard<std::mutex> guard(lock_);
  // Quotes do not touch the positions when they arrive, so the profit is brought up to date on
  // reading.
  RecomputeProfit();
  if (instrument && *instrument) {
    char key[128];
    std::snprintf(key, sizeof key, "%s_%c_%c", utf8_to_gbk(instrument).c_str(), direction, hedge);
    auto found = positions_.find(key);
    if (found == positions_.end()) return 0;
    if (out) *out = found->second;
    return 1;
  }
  int copied = 0;
  for (const auto& [key, position] : positions_) {
    if (!out || copied >= capacity) break;
    out[copied++] = position;
  }
  return static_cast<int>(positions_.size());
}

int StrategyApi::GetPositionDetail(CThostFtdcInvestorPositionDetailField* out,
                                   const char* instrument, char direction, int capacity) {
  const std::string id = instrument ? utf8_to_gbk(instrument) : std::string();
  std::lock_guard<std::mutex> guard(lock_);
  int matching = 0;
  for (const auto& [key, detail] : position_details_) {
    if (!id.empty() && field_string(detail.InstrumentID) != id) continue;
    if (direction != 0 && detail.Direction != direction) continue;
    // Counting goes on past capacity, so the caller learns how large a buffer a full copy needs.
    if (out && matching < capacity) out[matching] = detail;
    ++matching;
  }
  return matching;
}

int StrategyApi::GetAccount(CThostFtdcTradingAccountField* out) {
  std::lock_guard<std::mutex> guard(lock_);
  // Renews just the account's PositionProfit; its other amounts stay as last delivered.
  RecomputeProfit();
  if (accounts_.empty()) return -1;
  if (out) *out = accounts_.begin()->second;
  return 0;
}

int StrategyApi::GetInstrument(CThostFtdcInstrumentField* out, const char* instrument) {
  if (!instrument) return -1;
  const std::string id = utf8_to_gbk(instrument);
  std::lock_guard<std::mutex> guard(lock_);
  auto found = instruments_.find(id);
  if (found == instruments_.end()) return -1;
  if (out) *out = found->second;
  return 0;
}

// Tries the pushed quotes first and sends a query when there is none, so a first call for a
// contract may block. The waiting thread sleeps on its own condition variable, which OnResponse
// finds through the request id.
int StrategyApi::GetMarketData(CThostFtdcDepthMarketDataField* out, const char* instrument) {
  if (!instrument || !*instrument) return -1;
  CThostFtdcQryDepthMarketDataField query{};
  if (!put_id(query.InstrumentID, instrument)) {
    print_log("STAPI_GetMarketData: 合约代码太长");
    return -1;
  }
  const std::string id = field_string(query.InstrumentID);
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto pushed = quotes_.find(id);
    if (pushed != quotes_.end()) {
      if (out) *out = pushed->second;
      return 0;
    }
  }
  if (!gateway_.complete()) return -1;

  // Subscribe (the gateway routes an empty account to a market-data login), then query.
  st_cpack subscribe;
  clear_cpack(subscribe);
  subscribe.rt = TID_SubscribeMarketData;
  subscribe.rid = static_cast<uint32_t>(gateway_.next_request_id());
  copy_field(subscribe.body.vsvarstr0, id.c_str());
  subscribe.body.lserial0 = 1;
  // Sent before the login check, so pushed quotes can start, and answer later calls, even while no
  // trading account is bound.
  gateway_.request(&subscribe);

  Binding binding;
  if (!CurrentBinding("STAPI_GetMarketData", &binding)) return -1;
  st_cpack pack = Request(TID_ReqQryDepthMarketData, binding, true);
  put_body(pack, query);
  const uint32_t rid = pack.rid;
  auto wait = std::make_shared<QuoteWait>();
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Dropping the previous answer keeps a failed or late query from returning an old quote. The
    // waiter is registered before sending because the answer may come before the request call
    // returns.
    queried_quotes_.erase(id);
    pending_quotes_[rid] = wait;
  }
  if (gateway_.request(&pack) != 0) {
    std::lock_guard<std::mutex> guard(lock_);
    pending_quotes_.erase(rid);
    return -1;
  }

  std::unique_lock<std::mutex> guard(lock_);
  // One fixed end time, so that early wakeups do not lengthen the wait; the steady clock ignores
  // changes of the system time.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(scaled_ms(kQuoteWaitMs));
  while (!wait->answered) {
    if (wait->answered_cv.wait_until(guard, deadline) == std::cv_status::timeout) break;
    ++wakeups_;
  }
  // Needed after a timeout too, or the entry would stay behind. Success is then judged by the
  // stored quote and not by the answered flag, which an error answer also sets.
  pending_quotes_.erase(rid);
  auto queried = queried_quotes_.find(id);
  if (queried == queried_quotes_.end()) return -1;
  if (out) *out = queried->second;
  return 0;
}

int StrategyApi::GetKData(const char* instrument, int ktype, st_kdata* out, int count) {
  if (!instrument) return 0;
  // Held from lookup to copy, so no quote can add or change bars in between. The nested calls may
  // take it again, as it is re-entrant.
  CPCritSec guard(&series_lock());
  KData* series = Get_mdcenter()->GetKData(instrument, ktype);
  // An empty series is first built from the instrument's minute bars.
  if (series->GetSize() == 0)
    Get_mdcenter()->GetKData(instrument, kKindMinute)->Convert(series, ktype, -1);
  if (count <= 0 || count > series->GetSize()) return 0;
  // GetAt counts back from the newest bar: for count 3 the indexes are 2, 1, 0, which puts the
  // oldest bar first in out.
  if (out)
    for (int i = 0; i < count; ++i) series->GetAt(count - 1 - i, &out[i]);
  return count;
}
