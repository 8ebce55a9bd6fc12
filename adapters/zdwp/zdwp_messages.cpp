// CZDWPReporter's handling of the library's messages (the library's thread): the login
// answer, orders, fills, cancels, positions, instruments, accounts and quotes. Every
// table is changed under its own lock and every record is posted after that lock is
// released.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "adapters/skeleton/error_record.h"
#include "adapters/skeleton/field_text.h"
#include "adapters/skeleton/order_status.h"
#include "adapters/skeleton/response_builder.h"
#include "adapters/skeleton/text_number.h"
#include "adapters/zdwp/zd_tables.h"
#include "adapters/zdwp/zd_text.h"
#include "adapters/zdwp/zdwp_adapter.h"
#include "adapters/zdwp/zdwp_reporter.h"
#include "common/log.h"
#include "gateway/type_codes.h"

using ctp_text::field_text;
using ctp_text::log_text;

namespace {

// Goes on every refused cancel in OnCancelAnswer, whatever result code the message holds; refused
// logins and orders take their id from error_id instead.
constexpr int kCancelRefusal = 999;

// The message's error text (tag 409, GBK) cut on a character boundary.
CThostFtdcRspInfoField message_error(const CShZdMessage& m, int id) {
  return gbk_error_record(id, zd::tag(m, 409));
}

// The error id of a message in error: its result code as a number (never 0: a code that
// is no number, or 0, still is an error).
int error_id(const CShZdMessage& m) {
  // CTP receivers read ErrorID 0 as success, so a message in error must not carry it. A result
  // code of "17" gives 17, while "0" and a text that is no number both give -1.
  const std::optional<int> id = text_number::read_int(zd::result_code(m));
  return id && *id != 0 ? *id : -1;
}

}  // namespace

// Routes a message by its type. Orders and fills each come in two kinds: O1 and O3 are pushed,
// ORS1 and FS1 are handled as query answers, and the flag passed on decides whether a return is
// posted besides the query answer. A null message or an unlisted type is ignored, and the result
// is 0 in every case.
int CZDWPReporter::OnReceiveTradeInfo(const CShZdMessage* message) {
  if (!message) return 0;
  const CShZdMessage& m = *message;
  // Building a std::string from a null pointer is undefined, so a message without a type becomes
  // an empty text, which matches no branch.
  const std::string type = m.GetMesgType() ? m.GetMesgType() : "";
  if (type == "A1") {
    OnLoginAnswer(m);
  } else if (type == "O1") {
    OnOrder(m, true);
  } else if (type == "ORS1") {
    OnOrder(m, false);
  } else if (type == "O3") {
    // Only this path adds lots to an order. The same fill read back through FS1 is posted as a
    // query answer and changes no table.
    OnFill(m, true);
  } else if (type == "FS1") {
    OnFill(m, false);
  } else if (type == "C1") {
    OnCancelAnswer(m);
  } else if (type == "OS1") {
    OnPositions(m);
  } else if (type == "HY") {
    OnInstrument(m);
  } else if (type == "AC1") {
    OnAccount(m);
  }
  return 0;
}

int CZDWPReporter::OnReceiveMarketInfo(const CShZdMessage* message) {
  if (message && std::strcmp(message->GetMesgType() ? message->GetMesgType() : "", "MA1") == 0)
    OnQuote(*message);
  return 0;
}

// A refused login is answered with the record of the last accepted one, if there was any, plus the
// error. An accepted one replaces that record under text_mutex_, which also guards the default
// currency account that ReporterThread reads for its requests.
void CZDWPReporter::OnLoginAnswer(const CShZdMessage& m) {
  const std::string account = Account();
  if (zd::in_error(m)) {
    const CThostFtdcRspInfoField error = message_error(m, error_id(m));
    print_log("%s登录失败。[%d]%s", log_text(account).c_str(), error.ErrorID,
              log_text(error.ErrorMsg).c_str());
    CThostFtdcRspUserLoginField login;
    {
      std::lock_guard<std::mutex> lock(text_mutex_);
      login = login_;
    }
    Respond(TID_ReqUserLogin, true, LastRid(), &login, sizeof login, &error);
    return;
  }
  CThostFtdcRspUserLoginField login{};
  copy_field(login.UserID, zd::tag(m, 12).c_str());
  const std::string currency_account = zd::tag_no_blanks(m, 11);
  {
    std::lock_guard<std::mutex> lock(text_mutex_);
    login_ = login;
    // The first non-empty tag 11 wins and later logins leave it alone. Funds, instrument and
    // subscription requests send this value back as their own tag 11.
    if (!currency_account.empty() && default_currency_account_.empty())
      default_currency_account_ = currency_account;
  }
  // Must come before the answer is posted: a terminal that reacts at once with a query would
  // otherwise still be refused by RefusedWhileDown as not logged in.
  SetLoggedIn(true);
  print_log("%s已登录成功。", log_text(account).c_str());
  Respond(TID_ReqUserLogin, true, LastRid(), &login, sizeof login, nullptr);
}

// Merges one order message with what the table knows. The message supplies the terms and the
// reported status; the table supplies the filled lots and the pending cancel's request id, since a
// plain overwrite would lose both.
void CZDWPReporter::OnOrder(const CShZdMessage& m, bool pushed) {
  const std::string account = Account();
  if (zd::in_error(m)) {
    // The refusal carries what the library gave back of the order, so its receiver can
    // tell which order failed.
    CThostFtdcInputOrderField refused{};
    copy_field(refused.InvestorID, account.c_str());
    copy_field(refused.InstrumentID, zd::tag_trimmed(m, 307).c_str());
    refused.Direction = zd::direction(zd::tag(m, 308));
    refused.RequestID = zd::TagNumbers(m).whole(305);  // 0 when it is no number
    const CThostFtdcRspInfoField error = message_error(m, error_id(m));
    const uint32_t rid =
        refused.RequestID != 0 ? static_cast<uint32_t>(refused.RequestID) : LastRid();
    Respond(TID_OnErrRtnOrderInsert, true, rid, &refused, sizeof refused, &error);
    return;
  }
  if (zd::tag_no_blanks(m, 12).empty()) return;

  std::string key;
  if (!zd::order_key(zd::tag(m, 301), &key))
    print_log("[%s] order number [%s] unreadable: the order is kept apart",
              log_text(account).c_str(), log_text(zd::tag(m, 301)).c_str());
  CThostFtdcOrderField order{};
  copy_field(order.InvestorID, account.c_str());
  // A key that starts with '?' stands for an unreadable number. std::stoi would throw on it, so
  // such an order keeps BrokerOrderSeq 0.
  if (key[0] != '?') order.BrokerOrderSeq = std::stoi(key);
  copy_field(order.OrderSysID, zd::tag(m, 300).c_str());
  copy_field(order.ExchangeInstID, zd::tag(m, 306).c_str());
  copy_field(order.ExchangeID, zd::tag(m, 306).c_str());
  copy_field(order.InstrumentID, zd::tag(m, 307).c_str());
  order.Direction = zd::direction(zd::tag(m, 308));
  zd::TagNumbers numbers(m);
  order.VolumeTotalOriginal = numbers.whole(309, 0);
  order.LimitPrice = numbers.real(310);
  order.MinVolume = numbers.whole(359, 0);
  order.RequestID = numbers.whole(305);
  // One test covers all the reads above it, so a numeric tag added later has to be read before
  // this point. Returning here leaves the table untouched.
  if (numbers.damaged()) {
    print_log("[%s] order %s damaged, not posted: %s", log_text(account).c_str(),
              log_text(key).c_str(), log_text(numbers.what()).c_str());
    return;
  }
  copy_field(order.InsertDate, zd::date_digits(zd::tag(m, 345)).c_str());
  copy_field(order.InsertTime, zd::tag(m, 346).c_str());
  const char reported = zd::order_status(zd::tag(m, 405));

  bool changed = true;
  {
    zd::Tables& t = zd::tables();
    CPCritSec lock(&t.order_lock);
    const auto id = std::make_pair(account, key);
    auto it = t.orders.find(id);
    if (it != t.orders.end() && order_finished(it->second.record.OrderStatus)) {
      // A finished order stays as it ended: a late or repeated message never revives it.
      order = it->second.record;
      changed = false;
    } else {
      // What fills counted is the adapter's: the message does not carry it. Fills that
      // came before the order's first message count from here.
      if (it != t.orders.end()) {
        // InstallID holds the request id that Cancel wrote. Carrying it over keeps an order
        // message that arrives between the cancel and its answer from wiping it.
        order.VolumeTraded = it->second.record.VolumeTraded;
        order.InstallID = it->second.record.InstallID;
      } else if (auto early = t.early_fills.find(id); early != t.early_fills.end()) {
        order.VolumeTraded = early->second;
        // The count moves into the order's record, which holds it from here on; OnFill writes to
        // early_fills only while the order is absent from the table.
        t.early_fills.erase(early);
      }
      // Keeps traded lots within 0 and the order's volume. With 7 early lots against an order of
      // 5, VolumeTraded becomes 5 and VolumeTotal 0.
      order.VolumeTraded = std::min(order.VolumeTraded, std::max(order.VolumeTotalOriginal, 0));
      order.VolumeTotal = order.VolumeTotalOriginal - order.VolumeTraded;
      order.OrderStatus =
          zd::agreed_status(reported, order.VolumeTraded, order.VolumeTotalOriginal);
      // The raw reported status is stored beside the agreed one because OnFill works out a working
      // order's status again from it after each fill.
      t.orders[id] = zd::Tables::Order{order, reported};
    }
  }
  // Tag 305 brings back the RequestID that DoReqOrderInsert sent, so the record goes to the
  // request that placed the order and not to whichever request came last.
  const uint32_t rid = static_cast<uint32_t>(order.RequestID);
  // A repeated message for a finished order yields no order return, only the query answer below,
  // and that answer carries the stored record instead of the message's values.
  if (pushed && changed) Respond(TID_OnRtnOrder, true, rid, &order, sizeof order, nullptr);
  Respond(TID_ReqQryOrder, true, rid, &order, sizeof order, nullptr);
  print_log("RT:%u  TID_ReqQryOrder succ[%s]:%s %d %s %s %0.3f %d %c %s %c %s", TID_ReqQryOrder,
            log_text(order.OrderRef).c_str(), log_text(order.BrokerID).c_str(),
            order.BrokerOrderSeq, log_text(order.OrderSysID).c_str(),
            log_text(order.InstrumentID).c_str(), order.LimitPrice, order.VolumeTotalOriginal,
            order.Direction ? order.Direction : ' ', log_text(order.CombOffsetFlag).c_str(),
            order.OrderStatus, log_text(order.StatusMsg).c_str());
}

// Builds the trade from the message alone. A pushed fill is then counted once per account and
// trade id, added to its order, posted as trade and order returns, and followed by a position
// query. A queried fill skips all of that and is only posted as a query answer.
void CZDWPReporter::OnFill(const CShZdMessage& m, bool pushed) {
  if (zd::in_error(m)) return;
  const std::string trade_id = zd::tag_no_blanks(m, 304);
  // Tag 304 identifies the fill when repeats are filtered and tag 301 leads to its order, so a
  // message lacking either cannot be counted.
  if (zd::tag_no_blanks(m, 12).empty() || zd::tag_no_blanks(m, 301).empty() || trade_id.empty())
    return;
  const std::string account = Account();
  const std::optional<int> read = text_number::read_int(zd::tag(m, 315), 1);
  const int volume = read.value_or(0);
  if (!read) {
    // Neither posted nor counted: the fill delivered again with its volume still counts.
    print_log("[%s] fill %s refused: volume [%s] is not a positive number",
              log_text(account).c_str(), log_text(trade_id).c_str(),
              log_text(zd::tag(m, 315)).c_str());
    return;
  }
  std::string key;
  // The result is not needed: an unreadable number still gives a key to count under, and only
  // BrokerOrderSeq falls back to 0.
  zd::order_key(zd::tag(m, 301), &key);
  CThostFtdcTradeField trade{};
  copy_field(trade.InvestorID, account.c_str());
  copy_field(trade.TradeID, trade_id.c_str());
  copy_field(trade.OrderSysID, zd::tag(m, 300).c_str());
  copy_field(trade.ExchangeInstID, zd::tag(m, 306).c_str());
  copy_field(trade.ExchangeID, zd::tag(m, 306).c_str());
  copy_field(trade.InstrumentID, zd::tag(m, 307).c_str());
  trade.Direction = zd::direction(zd::tag(m, 308));
  trade.Volume = volume;
  zd::TagNumbers numbers(m);
  trade.Price = numbers.real(313);
  // Has to stay ahead of the insert into counted_fills. A fill marked as counted before this
  // return would be dropped as a repeat when it came again with a readable price.
  if (numbers.damaged()) {
    print_log("[%s] fill %s damaged, neither posted nor counted: %s", log_text(account).c_str(),
              log_text(trade_id).c_str(), log_text(numbers.what()).c_str());
    return;
  }
  copy_field(trade.TradeDate, zd::date_digits(zd::tag(m, 328)).c_str());
  copy_field(trade.TradeTime, zd::tag(m, 326).c_str());
  const int number = key[0] == '?' ? 0 : std::stoi(key);
  trade.BrokerOrderSeq = number;

  if (pushed) {
    bool found = false;
    CThostFtdcOrderField order{};
    {
      zd::Tables& t = zd::tables();
      CPCritSec lock(&t.order_lock);
      // A fill delivered again (a replayed flow) is neither posted nor added again.
      if (!t.counted_fills.insert({account, trade_id}).second) return;
      const auto id = std::make_pair(account, key);
      auto it = t.orders.find(id);
      if (it != t.orders.end()) {
        CThostFtdcOrderField& stored = it->second.record;
        const int total = std::max(stored.VolumeTotalOriginal, 0);
        // Summed in 64 bits, because two large int volumes could overflow before the limit below
        // is applied. For an order of 5 with 3 traded, a fill of 4 gives 7, which is logged and
        // stored as 5.
        const long long traded = static_cast<long long>(stored.VolumeTraded) + volume;
        if (traded > total)
          print_log("[%s] fill %s of order %s: %lld lots past the order's %d",
                    log_text(account).c_str(), log_text(trade_id).c_str(), log_text(key).c_str(),
                    traded, total);
        stored.VolumeTraded = static_cast<int>(std::min<long long>(traded, total));
        stored.VolumeTotal = stored.VolumeTotalOriginal - stored.VolumeTraded;
        // A finished order stays finished (a cancelled one with lots is part traded and
        // not queueing); a working one follows its last reported status.
        const char posted = stored.OrderStatus;
        // '0' is CTP's all traded and is kept as it is. Otherwise agreed_status starts from the
        // posted status if the order is finished, or from the last reported one if it still works.
        stored.OrderStatus =
            posted == '0' ? '0'
                          : zd::agreed_status(order_finished(posted) ? posted : it->second.reported,
                                              stored.VolumeTraded, total);
        order = stored;
        found = true;
      } else {
        // Counted when the order's first message comes (never past its volume then).
        int& early = t.early_fills[id];
        early = static_cast<int>(std::min<long long>(static_cast<long long>(early) + volume,
                                                     std::numeric_limits<int>::max()));
      }
    }
    Respond(TID_OnRtnTrade, true, LastRid(), &trade, sizeof trade, nullptr);
    if (found) Respond(TID_OnRtnOrder, true, LastRid(), &order, sizeof order, nullptr);
    // The fill says nothing about the resulting position, so a query is put in through the
    // skeleton's request entry; position answers are handled in OnPositions.
    QueuePositionQuery();
  }
  Respond(TID_ReqQryTrade, true, LastRid(), &trade, sizeof trade, nullptr);
  print_log("RT:%u  TID_ReqQryTrade succ[%s]:%s %d %s %s %0.3f %d %c %c %s", TID_ReqQryTrade,
            log_text(trade.OrderRef).c_str(), log_text(trade.BrokerID).c_str(), number,
            log_text(trade.OrderSysID).c_str(), log_text(trade.InstrumentID).c_str(), trade.Price,
            trade.Volume, trade.Direction ? trade.Direction : ' ',
            trade.OffsetFlag ? trade.OffsetFlag : ' ', log_text(trade.TradeID).c_str());
}

// The order's InstallID links this answer to its request: Cancel stores the request id there and
// both branches read it back. A refusal changes nothing in the table, while an accepted cancel
// updates the status and uses up the id.
void CZDWPReporter::OnCancelAnswer(const CShZdMessage& m) {
  const std::string account = Account();
  std::string key;
  zd::order_key(zd::tag(m, 301), &key);
  const auto id = std::make_pair(account, key);
  if (zd::in_error(m)) {
    CThostFtdcOrderActionField action{};
    const std::string investor = zd::tag(m, 12).substr(0, 13);
    copy_field(action.InvestorID, investor.c_str());
    // Stays the last request's id when the order is unknown or has no cancel request noted.
    uint32_t rid = LastRid();
    {
      // The refused order, when the table holds it: its number, ids and the cancel's id.
      zd::Tables& t = zd::tables();
      CPCritSec lock(&t.order_lock);
      auto it = t.orders.find(id);
      if (it != t.orders.end()) {
        const CThostFtdcOrderField& stored = it->second.record;
        // The order number goes into the same field in which Cancel expects it, so the receiver
        // can match the refusal to its own request.
        action.OrderActionRef = stored.BrokerOrderSeq;
        ctp_text::copy_between(action.OrderSysID, stored.OrderSysID);
        ctp_text::copy_between(action.ExchangeID, stored.ExchangeID);
        ctp_text::copy_between(action.InstrumentID, stored.InstrumentID);
        if (stored.InstallID != 0) rid = static_cast<uint32_t>(stored.InstallID);
      }
    }
    const CThostFtdcRspInfoField error = message_error(m, kCancelRefusal);
    Respond(TID_OnErrRtnOrderAction, true, rid, &action, sizeof action, &error);
    return;
  }
  CThostFtdcOrderField order{};
  uint32_t cancel_rid = 0;
  {
    zd::Tables& t = zd::tables();
    CPCritSec lock(&t.order_lock);
    auto it = t.orders.find(id);
    if (it == t.orders.end()) return;
    CThostFtdcOrderField& stored = it->second.record;
    // '5' is CTP's cancelled. The volumes go along because a cancelled order with filled lots
    // counts as part traded and not queueing.
    stored.OrderStatus = zd::agreed_status('5', stored.VolumeTraded, stored.VolumeTotalOriginal);
    // Only a cancel request is answered: the exchange cancelling the rest of a market
    // order was asked by nobody.
    cancel_rid = static_cast<uint32_t>(stored.InstallID);
    // Used up here, so a second cancel message for this order posts an order return but does not
    // answer the old request again.
    stored.InstallID = 0;
    order = stored;
  }
  if (cancel_rid != 0) Respond(TID_ReqOrderAction, true, cancel_rid, nullptr, 0, nullptr);
  Respond(TID_OnRtnOrder, true, LastRid(), &order, sizeof order, nullptr);
}

// One message describes both sides of one instrument. Both are read and checked before the table
// is touched, so a damaged number on one side leaves the other unchanged too.
void CZDWPReporter::OnPositions(const CShZdMessage& m) {
  const std::string account = Account();
  const std::string instrument = zd::tag_trimmed(m, 307);
  if (instrument.empty()) return;
  struct Side {
    char direction;
    int volume_tag;
    int price_tag;
  };
  // In CTP '2' is the long side and '3' the short. Each row ties a side to its volume tag and
  // price tag.
  static constexpr Side kSides[] = {{'2', 442, 443}, {'3', 445, 447}};
  zd::TagNumbers numbers(m);
  int volumes[2];
  double prices[2];
  for (int i = 0; i < 2; ++i) {
    volumes[i] = numbers.whole(kSides[i].volume_tag, 0);
    prices[i] = numbers.real(kSides[i].price_tag);
  }
  if (numbers.damaged()) {
    print_log("[%s] position %s damaged, not posted: %s", log_text(account).c_str(),
              log_text(instrument).c_str(), log_text(numbers.what()).c_str());
    return;
  }
  std::vector<CThostFtdcInvestorPositionField> posts;
  {
    zd::Tables& t = zd::tables();
    CPCritSec lock(&t.position_lock);
    for (int i = 0; i < 2; ++i) {
      const Side& side = kSides[i];
      const auto key = std::make_tuple(account, instrument, side.direction);
      const int volume = volumes[i];
      if (volume > 0) {
        CThostFtdcInvestorPositionField p{};
        copy_field(p.InvestorID, account.c_str());
        copy_field(p.InstrumentID, instrument.c_str());
        p.PosiDirection = side.direction;
        p.Position = volume;
        p.PositionCost = prices[i];
        p.CashIn = p.PositionCost;  // the average open price, as the other adapters carry it
        // The true marks the row as refreshed. StartPositionPass clears the mark when a new query
        // begins, and a row still unmarked at the following pass is posted as zero and removed.
        t.positions[key] = zd::Tables::Position{p, true};
        posts.push_back(p);
        continue;
      }
      // A side the answer says is flat: posted once with zero and dropped.
      auto it = t.positions.find(key);
      // A flat side that was not in the table posts nothing, so a zero is sent only to correct a
      // position seen earlier.
      if (it == t.positions.end()) continue;
      CThostFtdcInvestorPositionField zero = it->second.record;
      zero.Position = 0;
      zero.PositionCost = 0;
      zero.CashIn = 0;
      posts.push_back(zero);
      t.positions.erase(it);
    }
  }
  for (const auto& p : posts)
    Respond(TID_ReqQryInvestorPosition, true, LastRid(), &p, sizeof p, nullptr);
}

void CZDWPReporter::OnInstrument(const CShZdMessage& m) {
  const std::string id = zd::tag(m, 227);
  if (id.find("_P") != std::string::npos || id.find("_C") != std::string::npos) return;  // options
  CThostFtdcInstrumentField instrument{};
  copy_field(instrument.InstrumentID, id.c_str());
  const std::string exchange = zd::tag(m, 306);
  copy_field(instrument.ExchangeID, exchange.c_str());
  copy_field(instrument.InstrumentName, zd::tag(m, 332).c_str());
  zd::TagNumbers numbers(m);
  instrument.PriceTick = numbers.real(337);
  // One bad tick rejects the whole instrument, since order prices are rounded to a tick. Zero is
  // let through; only negative or unreadable values are refused.
  if (numbers.damaged() || instrument.PriceTick < 0) {
    print_log("[%s] instrument %s damaged, not kept: tick %s", log_text(Account()).c_str(),
              log_text(id).c_str(), log_text(zd::tag(m, 337)).c_str());
    return;
  }
  copy_field(instrument.UnderlyingInstrID, zd::currency_code(zd::tag(m, 200)).c_str());
  // Stored ahead of the exchange filter, so an instrument of an unlisted exchange is kept though
  // not posted. It also has to precede SendSubscription, which looks up the contract's exchange.
  zd::store_instrument(instrument);
  // The empty test is needed because std::string::find reports an empty text as found at position
  // 0, which would let an instrument without an exchange pass.
  if (exchange.empty() || zdwp_exchange_list().find(exchange) == std::string::npos) return;
  Respond(TID_ReqQryInstrument, true, LastRid(), &instrument, sizeof instrument, nullptr);
  // Catches up on a subscription requested before the contract's exchange was known, when
  // SendSubscription had to give up.
  if (Wants(id)) SendSubscription(id, true);
}

void CZDWPReporter::OnAccount(const CShZdMessage& m) {
  const std::string account = Account();
  CThostFtdcTradingAccountField funds{};
  copy_field(funds.AccountID, account.c_str());
  const std::string currency = zd::currency_code(zd::tag_no_blanks(m, 200));
  copy_field(funds.CurrencyID, currency.c_str());
  // Recorded before the funds are checked, so a currency whose funds are damaged or hidden is
  // still registered. Orders and the per-currency queries depend on this mapping.
  zd::store_currency_account(account, currency, zd::tag_no_blanks(m, 11));
  zd::TagNumbers numbers(m);
  funds.Available = numbers.real(201);
  funds.PreBalance = numbers.real(204) + numbers.real(207) + numbers.real(224) + numbers.real(216) +
                     numbers.real(228);
  funds.Deposit = numbers.real(214);
  funds.Withdraw = numbers.real(215);
  funds.FrozenMargin = numbers.real(210);
  funds.CurrMargin = numbers.real(212);
  funds.CloseProfit = numbers.real(205);
  funds.Commission = numbers.real(221);
  // Five finite amounts can still add up to infinity, which the check of the single tags cannot
  // notice, so the sum is tested separately.
  if (numbers.damaged() || !std::isfinite(funds.PreBalance)) {
    print_log("[%s] funds %s damaged, not posted: %s", log_text(account).c_str(),
              log_text(currency).c_str(), log_text(numbers.what()).c_str());
    return;
  }
  // Empty currencies are not shown, USD excepted.
  if (std::fabs(funds.Available) < 0.0001 && currency != "USD") return;
  Respond(TID_ReqQryTradingAccount, true, LastRid(), &funds, sizeof funds, nullptr);
}

// Turns one message into one depth record without using the order or position tables. One
// unreadable number drops the whole quote, so a partly filled record is not mistaken for real
// prices.
void CZDWPReporter::OnQuote(const CShZdMessage& m) {
  CThostFtdcDepthMarketDataField depth{};
  copy_field(depth.InstrumentID, zd::tag(m, 307).c_str());
  zd::TagNumbers numbers(m);
  depth.PreSettlementPrice = numbers.real(509);
  depth.LastPrice = numbers.real(504);
  depth.OpenPrice = numbers.real(508);
  depth.HighestPrice = numbers.real(506);
  depth.LowestPrice = numbers.real(507);  // the day's low (between high and last)
  depth.BidPrice1 = numbers.real(500);
  depth.BidVolume1 = numbers.whole(501, 0);
  depth.AskPrice1 = numbers.real(502);
  depth.AskVolume1 = numbers.whole(503, 0);
  const std::string account = Account();
  if (numbers.damaged()) {
    print_log("[%s] quote %s damaged, not posted: %s", log_text(account).c_str(),
              log_text(depth.InstrumentID).c_str(), log_text(numbers.what()).c_str());
    return;
  }
  // Posted with request id 0 and not through LastRid, as a pushed quote answers no request.
  post_response(TID_OnRtnDepthMarketData, true, 0, &depth, sizeof depth, nullptr, account.c_str());
}
