/*
 * Runs one price level of a strategy as groups of orders, one order per leg. DoOrder puts a new
 * group into opening_ or closing_, order returns and insert answers update the stored legs, and
 * Upkeep moves completed groups to opened_ or closed_ and takes out those with a cancelled leg.
 * The sizes of these lists decide how many groups may be opened or closed, which OpenCheck and
 * CloseCheck combine with the price conditions. Dropped groups with orders still working wait in
 * dropped_ until those orders end. Init has to run first, because it counts the legs in use.
 */
#include "strategy/arb_policy.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/gbk.h"
#include "common/log.h"
#include "common/text_helpers.h"
#include "gateway/type_codes.h"
#include "strategy/arb_strategy.h"
#include "strategy/quote_prices.h"

namespace {

template <size_t N>
std::string text(const char (&field)[N]) {
  return gbk_to_utf8(field, N);
}

bool same_text(const char* a, const char* b, size_t n) { return std::strncmp(a, b, n) == 0; }

}  // namespace

// Truncating to thousandths makes 10.0004 and 10.0001 equal, since both become 10000. The bound
// keeps the product within int64_t, and its negated form also turns away NaN.
bool arb_condition(char cond, double price, double level) {
  if (!(std::fabs(price) < 1e15) || !(std::fabs(level) < 1e15)) return false;  // no value
  const int64_t p = static_cast<int64_t>(price * 1000);
  const int64_t l = static_cast<int64_t>(level * 1000);
  switch (cond) {
    case '1':
      return p < l;
    case '2':
      return p > l;
    case '3':
      return p == l;
    default:
      return false;
  }
}

bool order_done(const CThostFtdcOrderField& order) {
  return order.OrderStatus == '0' || order.OrderStatus == '2';
}

// '5' is CTP's cancelled status, while 'x' is set locally by DoOrder and OnInsertAnswer for a
// refused order.
bool order_cancelled(const CThostFtdcOrderField& order) {
  return order.OrderStatus == '5' || order.OrderStatus == 'x';
}

// Reference, instrument and direction form the key, for example 12-ab1234-0. The precision keeps
// the read inside the instrument field, and a zero direction becomes a space because a zero byte
// would end the string there.
std::string order_key(const CThostFtdcOrderField& order) {
  char ref[sizeof order.OrderRef];
  copy_text_trim(ref, order.OrderRef, sizeof ref);
  char key[128];
  std::snprintf(key, sizeof key, "%s-%.*s-%c", ref, static_cast<int>(sizeof order.InstrumentID),
                order.InstrumentID, order.Direction ? order.Direction : ' ');
  return key;
}

ArbPolicy::ArbPolicy(ArbStrategy* strategy, const ArbLevel& level, ArbServices* services)
    : strategy_(strategy), block_(strategy->block()), level_(level), services_(services) {
  Log("Start 策略[%p|ArbPolicy]", static_cast<void*>(this));
}

ArbPolicy::~ArbPolicy() = default;

std::string ArbPolicy::Name() const { return text(block_.name); }

void ArbPolicy::Log(const char* format, ...) const {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  print_log("%s", line);
}

// LegUsed depends on the count taken here: with instruments in legs 0 and 1 it accepts those two
// and rejects leg 2.
void ArbPolicy::Init() {
  inst_count_ = 0;
  for (const ArbLeg& leg : block_.legs) inst_count_ += leg.instrument[0] != '\0';
  block_.state = 1;
  put_gbk(block_.status_text, "已启动");
  services_->PostStatus(block_);
}

bool ArbPolicy::LegUsed(int leg) const {
  if (block_.legs[leg].instrument[0] == '\0') return false;
  return leg == 0 || (leg == 1 && inst_count_ >= 2) || (leg == 2 && inst_count_ >= 3);
}

// Only leg 0's instrument feeds the history, newest quote first and trimmed to HistoryLimit(); a
// limit of 0 adds nothing. A quote without a usable price or volume does not reach OnQuoteHook
// either.
void ArbPolicy::OnQuote(const CThostFtdcDepthMarketDataField& quote) {
  if (!same_text(quote.InstrumentID, block_.legs[0].instrument, sizeof block_.legs[0].instrument))
    return;
  if (!usable_price(quote.LastPrice) || quote.Volume <= 0) return;  // no price: no history
  const size_t limit = HistoryLimit();
  if (limit > 0) {
    history_.push_front(quote);
    while (history_.size() > limit) history_.pop_back();
  }
  OnQuoteHook(quote);
}

// ---- counts and upkeep ----

int ArbPolicy::GroupsToClose() {
  // Upkeep comes first so that a group just completed or cancelled can leave its pending list
  // before the count. With 3 opened, 1 closed and 1 closing, one group is left to close.
  Upkeep();
  return static_cast<int>(opened_.size()) - static_cast<int>(closed_.size()) -
         static_cast<int>(closing_.size());
}

int ArbPolicy::GroupsMayOpen() {
  Upkeep();
  // A pending opening group blocks the next one. Otherwise each closed group frees a place: with
  // max_groups 2, 3 opened and 2 closed, one more may open.
  if (!opening_.empty()) return 0;
  return static_cast<int>(closed_.size()) + static_cast<int>(block_.max_groups) -
         static_cast<int>(opened_.size());
}

// Each pass takes at most one group out of its pending list, looking for a completed one before a
// cancelled one. It returns right after that because the erase has invalidated the iterator; later
// calls handle the rest.
void ArbPolicy::Upkeep() {
  const std::string name = Name();
  auto pass = [&](std::deque<OrderGroup>& pending, std::deque<OrderGroup>& finished,
                  const char* list, bool opening) {
    for (auto it = pending.begin(); it != pending.end(); ++it) {
      bool all_done = true;
      for (int i = 0; i < 3; ++i)
        if (LegUsed(i) && !order_done(it->legs[i])) all_done = false;
      if (!all_done) continue;
      Log("AP[%p|%s] m_InstCount=%d [02] [%c|%c|%c]", static_cast<void*>(this), name.c_str(),
          inst_count_, it->legs[0].OrderStatus, it->legs[1].OrderStatus, it->legs[2].OrderStatus);
      Log("AP[%p|%s] 已完成 移除 委托号=%d|%d|%d", static_cast<void*>(this), name.c_str(),
          it->legs[0].BrokerOrderSeq, it->legs[1].BrokerOrderSeq, it->legs[2].BrokerOrderSeq);
      OrderGroup group = *it;
      pending.erase(it);
      // A single-leg type 1 group gets its closing order as soon as it has opened, at the level's
      // close price. If DoOrder holds that back, the group still enters opened_, so GroupsToClose
      // counts it and CloseCheck can try again.
      if (opening && block_.type == 1 && inst_count_ == 1 && !block_.manual) {
        Log("ClosePrice=%f", level_.close_price);
        DoOrder(level_.close_volume, 0, '1', level_.close_price);
      }
      finished.push_back(group);
      Log("AP[%p|%s] A %s列表：[%zu/%zu]", static_cast<void*>(this), name.c_str(), list,
          pending.size(), finished.size());
      return;
    }
    // One cancelled leg is enough to give up the whole group. Leaving closing_ makes the group
    // count as still to be closed; leaving opening_ ends its block on new openings.
    for (auto it = pending.begin(); it != pending.end(); ++it) {
      bool cancelled = false;
      for (int i = 0; i < 3; ++i)
        if (LegUsed(i) && order_cancelled(it->legs[i])) cancelled = true;
      if (!cancelled) continue;
      Log("AP[%p|%s] C m_InstCount=%d [5x] [%d=%c|%d=%c|%d=%c]", static_cast<void*>(this),
          name.c_str(), inst_count_, it->legs[0].BrokerOrderSeq, it->legs[0].OrderStatus,
          it->legs[1].BrokerOrderSeq, it->legs[1].OrderStatus, it->legs[2].BrokerOrderSeq,
          it->legs[2].OrderStatus);
      Log("AP[%p|%s] 已撤单 移除 委托号=%d|%d|%d", static_cast<void*>(this), name.c_str(),
          it->legs[0].BrokerOrderSeq, it->legs[1].BrokerOrderSeq, it->legs[2].BrokerOrderSeq);
      OrderGroup group = *it;
      pending.erase(it);
      Log("AP[%p|%s] C %s列表：[%zu/%zu]", static_cast<void*>(this), name.c_str(), list,
          pending.size(), finished.size());
      DropGroup(group, list);
      return;
    }
  };
  // closing_ goes first, so a closing group placed by the opening pass is not examined until the
  // next call.
  pass(closing_, closed_, "平仓", false);
  pass(opening_, opened_, "开仓", true);
  CancelDropped();
}

// Only a group with a leg neither done nor cancelled is kept in dropped_, where CancelDropped
// works on it. Lots already traded are logged and enter neither opened_ nor closed_.
void ArbPolicy::DropGroup(OrderGroup group, const char* list) {
  bool working = false;
  for (int i = 0; i < 3; ++i) {
    if (!LegUsed(i)) continue;
    const CThostFtdcOrderField& leg = group.legs[i];
    if (order_cancelled(leg) && leg.VolumeTraded == 0) continue;
    if (leg.VolumeTraded > 0)
      Log("AP[%p|%s] %s组被放弃：[%s]已成交%d手，未对冲", static_cast<void*>(this), Name().c_str(),
          list, text(leg.InstrumentID).c_str(), leg.VolumeTraded);
    if (!order_done(leg) && !order_cancelled(leg)) working = true;
  }
  if (working) dropped_.push_back(group);
}

void ArbPolicy::CancelDropped() {
  // Repeated on each Upkeep, since a cancel may be refused or, without an account binding, not
  // sent. A group is erased once none of its used legs is working.
  for (auto it = dropped_.begin(); it != dropped_.end();) {
    bool working = false;
    for (int i = 0; i < 3; ++i) {
      if (!LegUsed(i)) continue;
      const CThostFtdcOrderField& leg = it->legs[i];
      if (order_done(leg) || order_cancelled(leg)) continue;
      working = true;
      SendCancel(leg);  // once per order; a leg without a broker sequence waits for one
    }
    if (!working) {
      for (int i = 0; i < 3; ++i)
        if (LegUsed(i) && it->legs[i].VolumeTraded > 0 && it->legs[i].OrderStatus == '5')
          Log("AP[%p|%s] 放弃的委托[%d]已撤，成交%d手未对冲", static_cast<void*>(this),
              Name().c_str(), it->legs[i].BrokerOrderSeq, it->legs[i].VolumeTraded);
      it = dropped_.erase(it);
    } else {
      ++it;
    }
  }
}

// ---- orders ----

double ArbPolicy::LegPrice(const ArbLeg& leg, char direction, char offset) const {
  // Closing orders take the opposite side of the book: a buy uses the ask, a sell the bid. Opening
  // orders start from their own side and move by slip_ticks: a bid of 100 with 2 ticks of 0.5
  // gives a buy at 101. The last price stands in when that side has no usable price. The flag
  // tested is the order's own, so an opening group whose leg carries offset '1' is priced like a
  // close.
  const CThostFtdcDepthMarketDataField& q = leg.quote;
  double price = q.LastPrice;
  if (offset == '1') {
    const double side = direction == '0' ? q.AskPrice1 : q.BidPrice1;
    if (usable_price(side)) price = side;
  } else if (direction == '0') {
    if (usable_price(q.BidPrice1)) price = q.BidPrice1 + leg.slip_ticks * leg.tick;
  } else {
    if (usable_price(q.AskPrice1)) price = q.AskPrice1 - leg.slip_ticks * leg.tick;
  }
  return price;
}

bool ArbPolicy::PlanGroup(int multiplier, int volume, char offset, double price,
                          LegOrder (&plan)[3]) {
  for (int i = 0; i < 3; ++i) {
    const ArbLeg& leg = block_.legs[i];
    LegOrder& o = plan[i];
    o = LegOrder{};
    if (leg.instrument[0] == '\0') continue;
    char why[160];
    // A positive volume replaces the leg's own, then the multiplier applies: volume 0, leg volume
    // 3 and multiplier 2 give 6 lots. The 64-bit product lets the range check below catch values
    // too large for an int.
    int64_t lots = volume >= 1 ? volume : leg.volume;
    if (multiplier > 0) lots *= multiplier;
    if (lots < 1 || lots > INT32_MAX) {
      std::snprintf(why, sizeof why, "[%s] 手数%lld", text(leg.instrument).c_str(),
                    static_cast<long long>(lots));
      NoteWait(why);
      return false;
    }
    o.lots = static_cast<int>(lots);
    // Here offset is the group's role: '0' sends the leg as configured, anything else reverses
    // direction and flag. A leg set to sell with flag '1' is thus closed by buying with flag '0'.
    if (offset == '0') {
      o.direction = leg.direction;
      o.offset = leg.offset;
    } else {
      o.direction = leg.direction == '0' ? '1' : '0';
      o.offset = leg.offset == '0' ? '1' : '0';
    }
    // A given price (above 0.001) is taken as it is; otherwise the leg's book prices it.
    double limit = price > 0.001 ? price : LegPrice(leg, o.direction, o.offset);
    // A price outside the day's band is moved to its edge, so 105 becomes 103 when the upper limit
    // is 103. An unusable limit leaves its side unbounded.
    if (usable_price(leg.quote.UpperLimitPrice) && limit > leg.quote.UpperLimitPrice)
      limit = leg.quote.UpperLimitPrice;
    else if (usable_price(leg.quote.LowerLimitPrice) && limit < leg.quote.LowerLimitPrice)
      limit = leg.quote.LowerLimitPrice;
    if (!usable_price(limit)) {
      std::snprintf(why, sizeof why, "[%s] 没有可用价格(%g)", text(leg.instrument).c_str(), limit);
      NoteWait(why);
      return false;
    }
    o.price = limit;
  }
  return true;
}

// A reason that repeats from one check to the next is logged once. DoOrder clears it after a
// successful plan, so a later recurrence is logged again.
void ArbPolicy::NoteWait(const std::string& reason) {
  if (reason == wait_reason_) return;
  wait_reason_ = reason;
  Log("AP[%p|%s] 委托组不下单，等待：%s", static_cast<void*>(this), Name().c_str(), reason.c_str());
}

bool ArbPolicy::GroupReady(int multiplier, int volume, char offset, double price) {
  LegOrder plan[3];
  return PlanGroup(multiplier, volume, offset, price, plan);
}

bool ArbPolicy::DoOrder(int multiplier, int volume, char offset, double price) {
  HostBinding binding;
  if (!services_->Binding(&binding)) {
    Log("DoOrder AP[%p|%s] 还没有交易账号登录成功，不下单", static_cast<void*>(this),
        Name().c_str());
    return false;
  }
  // Every leg or none: a leg without a lot or a price holds the whole group back.
  LegOrder plan[3];
  if (!PlanGroup(multiplier, volume, offset, price, plan)) return false;
  wait_reason_.clear();
  const std::string name = Name();
  OrderGroup group{};
  bool sent = false;
  for (int i = 0; i < 3; ++i) {
    const ArbLeg& leg = block_.legs[i];
    if (leg.instrument[0] == '\0') continue;
    CThostFtdcInputOrderField input{};
    copy_field(input.BrokerID, binding.broker_id.c_str());
    copy_field(input.InvestorID, binding.user_id.c_str());
    copy_field(input.UserID, binding.user_id.c_str());
    std::memcpy(input.InstrumentID, leg.instrument,
                std::min(sizeof input.InstrumentID, sizeof leg.instrument));
    input.InstrumentID[sizeof input.InstrumentID - 1] = '\0';
    // In CTP codes this is a limit order, good for the day, any fill volume, effective at once,
    // not a forced close, and speculative.
    input.OrderPriceType = '2';
    input.TimeCondition = '3';
    input.VolumeCondition = '1';
    input.MinVolume = 1;
    input.ContingentCondition = '1';
    input.ForceCloseReason = '0';
    input.CombHedgeFlag[0] = '1';
    input.BusinessUnit[0] = leg.OrderTag;
    input.VolumeTotalOriginal = plan[i].lots;
    input.Direction = plan[i].direction;
    input.CombOffsetFlag[0] = plan[i].offset;
    Log("DoOrder AP[%p|%s]  %s|%d|%d|%c|%f", static_cast<void*>(this), name.c_str(),
        text(leg.instrument).c_str(), multiplier, plan[i].lots, offset, price);
    input.LimitPrice = plan[i].price;
    // The stored leg keeps this local id, which ties the insert answer to it, and also a return
    // that arrives before the OrderRef is known.
    input.RequestID = services_->NextLocalOrderId();

    st_cpack request;
    clear_cpack(request);
    request.rt = TID_ReqOrderInsert;
    request.rid = static_cast<uint32_t>(services_->NextRequestId());
    copy_field(request.account, binding.account.c_str());
    put_body(request, input);
    const int result = services_->Request(&request);

    CThostFtdcOrderField& order = group.legs[i];
    std::memcpy(order.BrokerID, input.BrokerID, sizeof order.BrokerID);
    std::memcpy(order.InvestorID, input.InvestorID, sizeof order.InvestorID);
    std::memcpy(order.InstrumentID, input.InstrumentID, sizeof order.InstrumentID);
    std::memcpy(order.UserID, input.UserID, sizeof order.UserID);
    order.OrderPriceType = input.OrderPriceType;
    order.Direction = input.Direction;
    order.CombOffsetFlag[0] = input.CombOffsetFlag[0];
    order.CombHedgeFlag[0] = input.CombHedgeFlag[0];
    order.VolumeTotalOriginal = input.VolumeTotalOriginal;
    order.TimeCondition = input.TimeCondition;
    order.VolumeCondition = input.VolumeCondition;
    order.LimitPrice = input.LimitPrice;
    order.RequestID = input.RequestID;
    order.SessionID = binding.session_id;
    // A refused leg is marked, so its group is dropped (and its other legs cancelled)
    // instead of waiting forever for a return that never comes.
    order.OrderStatus = result == 0 ? 'a' : 'x';
    sent = true;
    Log("AP[%p|%s] 最新价[%f]  DoOrder ID=%d[K=%s|%s "
        "BS=%c|Offset=%c||%s|%0.4f|%d|%c|*%.3f|%.3f|%d*]"
        "[OrderTag=%c]%s",
        static_cast<void*>(this), name.c_str(), block_.combined_price, input.RequestID,
        order_key(order).c_str(), offset == '0' ? "开仓" : "平仓", order.Direction,
        order.CombOffsetFlag[0], text(order.InstrumentID).c_str(), order.LimitPrice,
        order.VolumeTotalOriginal, order.OrderStatus, leg.quote.LastPrice, leg.tick, leg.slip_ticks,
        leg.OrderTag ? leg.OrderTag : ' ', result == 0 ? "" : " 被拒绝");
  }
  // sent stays false only when no leg names an instrument. A group with refused legs is still
  // stored and reported as placed; Upkeep drops it later.
  if (!sent) return false;
  (offset == '0' ? opening_ : closing_).push_back(group);
  return true;
}

bool ArbPolicy::MatchIn(std::deque<OrderGroup>& list, const CThostFtdcOrderField& order,
                        const char* what) {
  const std::string key = order_key(order);
  bool replaced = false;
  for (OrderGroup& group : list) {
    for (CThostFtdcOrderField& leg : group.legs) {
      // By the key once the insert answer brought the OrderRef; before that (a return
      // that overtook its answer) by the local order id.
      const bool same =
          leg.OrderRef[0] != '\0'
              ? order_key(leg) == key
              : leg.RequestID > 0 && leg.RequestID == order.RequestID &&
                    same_text(leg.InstrumentID, order.InstrumentID, sizeof leg.InstrumentID);
      if (!same) continue;
      leg = order;
      replaced = true;
      Log("AP[%p|%s] %s OK=%s OID=%d", static_cast<void*>(this), Name().c_str(), what, key.c_str(),
          order.BrokerOrderSeq);
      break;
    }
  }
  return replaced;
}

void ArbPolicy::OnOrder(const CThostFtdcOrderField& order) {
  if (order.BrokerOrderSeq == 0 || !strategy_->HasInstrument(order.InstrumentID)) return;
  // Each list is searched even after a match, as |= does not short-circuit. Upkeep then acts on
  // the new states and may place a closing order within this same call.
  bool replaced = MatchIn(closing_, order, "CloseList");
  replaced |= MatchIn(opening_, order, "OpenList");
  replaced |= MatchIn(dropped_, order, "DroppedList");
  if (replaced)
    Log("AP[%p|%s] UpdateOrder (T)[K=%s|BS=%c|Offset=%c|-|[%d]|%s|%0.4f|%d|%d|%c]",
        static_cast<void*>(this), Name().c_str(), order_key(order).c_str(), order.Direction,
        order.CombOffsetFlag[0], order.BrokerOrderSeq, text(order.InstrumentID).c_str(),
        order.LimitPrice, order.VolumeTotalOriginal, order.VolumeTraded, order.OrderStatus);
  Upkeep();
}

void ArbPolicy::OnInsertAnswer(const CThostFtdcInputOrderField& input, bool error) {
  if (input.RequestID <= 0 || !strategy_->HasInstrument(input.InstrumentID)) return;
  Log("AP[%p|%s] OnRtnOrderInsert %d OrderRef=%s [BS=%c|Offset=%c||%s|%s|%0.4f|%d]",
      static_cast<void*>(this), Name().c_str(), input.RequestID, text(input.OrderRef).c_str(),
      input.Direction, input.CombOffsetFlag[0], text(input.InstrumentID).c_str(),
      error ? "错误" : "", input.LimitPrice, input.VolumeTotalOriginal);
  // dropped_ is searched too, because a group can be dropped while another leg's answer is
  // outstanding. Only the first leg with this id is updated, and a refused group leaves its list
  // at the next Upkeep, not here.
  for (std::deque<OrderGroup>* list : {&closing_, &opening_, &dropped_}) {
    for (OrderGroup& group : *list) {
      for (CThostFtdcOrderField& leg : group.legs) {
        if (leg.RequestID != input.RequestID) continue;
        std::memcpy(leg.OrderRef, input.OrderRef, sizeof leg.OrderRef);
        if (error) leg.OrderStatus = 'x';
        return;
      }
    }
  }
}

void ArbPolicy::OnCancelRefused(const CThostFtdcInputOrderActionField& action) {
  // OrderActionRef holds the BrokerOrderSeq that SendCancel put there, so erasing it allows
  // another cancel for that order.
  cancels_sent_.erase(action.OrderActionRef);
}

bool ArbPolicy::SendCancel(const CThostFtdcOrderField& order) {
  if (order.BrokerOrderSeq == 0 || cancels_sent_.count(order.BrokerOrderSeq)) return false;
  HostBinding binding;
  if (!services_->Binding(&binding)) return false;
  CThostFtdcInputOrderActionField action{};
  copy_field(action.BrokerID, binding.broker_id.c_str());
  copy_field(action.InvestorID, binding.user_id.c_str());
  copy_field(action.UserID, binding.user_id.c_str());
  action.ActionFlag = '0';
  std::memcpy(action.InstrumentID, order.InstrumentID, sizeof action.InstrumentID);
  std::memcpy(action.ExchangeID, order.ExchangeID, sizeof action.ExchangeID);
  std::memcpy(action.OrderSysID, order.OrderSysID, sizeof action.OrderSysID);
  std::memcpy(action.OrderRef, order.OrderRef, sizeof action.OrderRef);
  action.InstrumentID[sizeof action.InstrumentID - 1] = '\0';
  action.ExchangeID[sizeof action.ExchangeID - 1] = '\0';
  action.OrderSysID[sizeof action.OrderSysID - 1] = '\0';
  action.OrderRef[sizeof action.OrderRef - 1] = '\0';
  action.FrontID = order.FrontID;
  action.SessionID = order.SessionID;
  action.OrderActionRef = order.BrokerOrderSeq;
  Log("%s[%s] 撤单 [%d|%d|%s|%s|%s|%d|%s] FrontID 、SessionID、OrderRef，ExchangID、OrderSysID, "
      "BrokerOrderSeq, InstrumentID ",
      Name().c_str(), text(order.InstrumentID).c_str(), action.FrontID, action.SessionID,
      text(action.OrderRef).c_str(), text(action.ExchangeID).c_str(),
      text(action.OrderSysID).c_str(), order.BrokerOrderSeq, text(order.InstrumentID).c_str());
  // The order is not entered in cancels_sent_ on this path or after a failed request, so a later
  // call can try again, for instance once a return has filled in the exchange.
  if (!action.ExchangeID[0]) {
    Log("撤单失败！！！  定单信息不全！");
    return false;
  }
  st_cpack request;
  clear_cpack(request);
  request.rt = TID_ReqOrderAction;
  request.rid = static_cast<uint32_t>(services_->NextRequestId());
  copy_field(request.account, binding.account.c_str());
  put_body(request, action);
  if (services_->Request(&request) != 0) return false;
  cancels_sent_.insert(order.BrokerOrderSeq);
  return true;
}

int ArbPolicy::CancelGroup(const OrderGroup& group) {
  for (int i = 0; i < 3; ++i) {
    if (!LegUsed(i)) continue;
    const CThostFtdcOrderField& leg = group.legs[i];
    if (!order_done(leg) && !order_cancelled(leg)) SendCancel(leg);
  }
  return 0;
}

// ---- checks ----

bool ArbPolicy::CloseCheck() {
  // The result tells that a close was due or attempted, not that an order went out, since
  // DoOrder's answer is not passed on. With PreDoOrder and a group to close, the order is placed
  // at once at the level's price. Otherwise the combined price must meet the condition, and price
  // 0 lets LegPrice choose.
  if (block_.manual) return false;
  const int n = GroupsToClose();
  double price = 0;
  if (block_.PreDoOrder && n > 0) {
    price = level_.close_price;
  } else {
    if (!arb_condition(level_.close_cond, block_.combined_price, level_.close_price)) return false;
    if (n < 1) return true;
  }
  DoOrder(level_.close_volume, 0, '1', price);
  return true;
}

bool ArbPolicy::OpenCheck() {
  double price = 0;
  // Manual mode skips both the count and the condition, so each call tries one group priced from
  // the book.
  if (!block_.manual) {
    const int n = GroupsMayOpen();
    // PreDoOrder does not wait for the condition, but only while a place is free. With none free,
    // the result still reports whether the condition holds, and nothing is placed.
    if (block_.PreDoOrder && n > 0) {
      price = level_.open_price;
    } else {
      if (!arb_condition(level_.open_cond, block_.combined_price, level_.open_price)) return false;
      if (n < 1) return true;
    }
  }
  DoOrder(level_.open_volume, 0, '0', price);
  return true;
}
