/*
 * Translates between the broker's CTP-style records and the XT ones, field by field, holding no
 * state and taking no locks. Order, trade, account and position records become the XT details a
 * callback carries, and a refusal is paired with its error id and text. In the other direction an
 * XT operation type is split into a direction and an offset, and the order insert is built around
 * the two. An output record is reset before it is filled, so a reused one carries nothing over;
 * for the same reason a caller sets the session's own fields after ToInputOrder, not before it.
 */
#include "sim/xt/xt_records.h"

#include <cstring>

#include "api/ctp/ctp_constants.h"
#include "common/text_helpers.h"

namespace xtsim {

namespace {
// A source array that is full to its last byte has no terminator. The text therefore goes through
// a buffer one byte longer, so that copy_field reads a terminated string and cannot run on into
// the next field of the record.
template <size_t N, size_t M>
void Copy(char (&dest)[N], const char (&src)[M]) {
  char text[M + 1];
  std::memcpy(text, src, M);
  text[M] = '\0';
  copy_field(dest, text);
}

// Builds the XT record for volume lots out of the position p, which may hold more.
// ToPositionStatics calls it once for each date it finds.
xti::CPositionStatics Part(const CThostFtdcInvestorPositionField& p, int volume, bool today) {
  xti::CPositionStatics s;
  Copy(s.account_id, p.InvestorID);
  Copy(s.instrument, p.InstrumentID);
  // Only the short side gives '1'; whatever else PosiDirection holds comes out as '0'.
  s.direction = p.PosiDirection == ctp::kPosiDirectionShort ? '1' : '0';
  s.is_today = today;
  s.hedge_flag = p.HedgeFlag ? p.HedgeFlag : ctp::kHedgeSpeculation;
  s.volume = volume;
  // The fraction of the position that these lots make up. For 2 lots out of 5 it is 0.4, so a
  // margin of 1000 is reported as 400 here and the other 3 lots carry 600. The test keeps an empty
  // position from dividing by zero.
  double share = p.Position > 0 ? static_cast<double>(volume) / p.Position : 0;
  s.position_cost = p.PositionCost * share;
  s.open_cost = p.OpenCost * share;
  s.use_margin = p.UseMargin * share;
  s.frozen_margin = p.FrozenMargin * share;
  s.frozen_commission = p.FrozenCommission * share;
  s.cash_in = p.CashIn * share;
  s.commission = p.Commission * share;
  s.position_profit = p.PositionProfit * share;
  // A price, not an amount, so it is not scaled by the share.
  s.settlement_price = p.SettlementPrice;
  return s;
}
}  // namespace

char XtStatus(char ctp_status) {
  switch (ctp_status) {
    case ctp::kOrderStatusAllTraded:
      return '5';
    case ctp::kOrderStatusPartTradedQueueing:
      return '7';
    case ctp::kOrderStatusPartTradedNotQueueing:
      return '4';
    case ctp::kOrderStatusNoTradeQueueing:
      return '2';
    case ctp::kOrderStatusNoTradeNotQueueing:
      return '3';
    case ctp::kOrderStatusCanceled:
      return '6';
    // A status byte left at zero lands here too, so the client gets a digit whatever the broker
    // sent.
    default:
      return '0';
  }
}

void ToOrderDetail(const CThostFtdcOrderField& o, xti::COrderDetail* d) {
  *d = xti::COrderDetail{};
  Copy(d->account_id, o.InvestorID);
  Copy(d->instrument, o.InstrumentID);
  Copy(d->exchange, o.ExchangeID);
  Copy(d->order_sys_id, o.OrderSysID);
  Copy(d->order_ref, o.OrderRef);
  Copy(d->insert_date, o.InsertDate);
  Copy(d->insert_time, o.InsertTime);
  Copy(d->status_msg, o.StatusMsg);
  // This number is the order's id for the XT client: XtTrader keeps its orders under it, and
  // cancel() takes it back.
  d->order_id = o.BrokerOrderSeq;
  d->front_id = o.FrontID;
  d->session_id = o.SessionID;
  d->limit_price = o.LimitPrice;
  d->volume_total_original = o.VolumeTotalOriginal;
  d->volume_traded = o.VolumeTraded;
  d->volume_total = o.VolumeTotal;
  // Any price gives '1' and every other price type is shown as '2', limit or not.
  d->price_type = o.OrderPriceType == ctp::kPriceTypeAnyPrice ? '1' : '2';
  d->direction = o.Direction;
  // The combination flags hold one character per leg; only the first leg is passed on.
  d->offset = o.CombOffsetFlag[0];
  d->hedge_flag = o.CombHedgeFlag[0];
  d->status = XtStatus(o.OrderStatus);
}

void ToDealDetail(const CThostFtdcTradeField& t, xti::CDealDetail* d) {
  *d = xti::CDealDetail{};
  Copy(d->account_id, t.InvestorID);
  Copy(d->instrument, t.InstrumentID);
  Copy(d->exchange, t.ExchangeID);
  Copy(d->order_ref, t.OrderRef);
  Copy(d->trade_id, t.TradeID);
  Copy(d->order_sys_id, t.OrderSysID);
  Copy(d->trade_date, t.TradeDate);
  Copy(d->trade_time, t.TradeTime);
  // The same sequence that ToOrderDetail gives as order_id, so a client can join a deal to its
  // order.
  d->order_id = t.BrokerOrderSeq;
  d->price = t.Price;
  d->volume = t.Volume;
  d->direction = t.Direction;
  d->offset = t.OffsetFlag;
  d->hedge_flag = t.HedgeFlag;
}

void ToAccountDetail(const CThostFtdcTradingAccountField& a, xti::CAccountDetail* d) {
  *d = xti::CAccountDetail{};
  Copy(d->account_id, a.AccountID);
  d->pre_mortgage = a.PreMortgage;
  d->pre_credit = a.PreCredit;
  d->deposit = a.Deposit;
  d->withdraw = a.Withdraw;
  d->frozen_margin = a.FrozenMargin;
  d->frozen_cash = a.FrozenCash;
  d->frozen_commission = a.FrozenCommission;
  d->pre_balance = a.PreBalance;
  d->curr_margin = a.CurrMargin;
  d->commission = a.Commission;
  d->close_profit = a.CloseProfit;
  d->position_profit = a.PositionProfit;
  d->balance = a.Balance;
  d->available = a.Available;
  d->credit = a.Credit;
  d->mortgage = a.Mortgage;
}

void ToOrderError(const CThostFtdcInputOrderField& o, int request_id, int error_id,
                  const char* error_msg, xti::COrderError* e) {
  *e = xti::COrderError{};
  Copy(e->account_id, o.InvestorID);
  Copy(e->order_ref, o.OrderRef);
  e->request_id = request_id;
  e->error_id = error_id;
  copy_field(e->error_msg, error_msg);
}

void ToCancelError(const CThostFtdcOrderActionField& a, int error_id, const char* error_msg,
                   xti::CCancelError* e) {
  *e = xti::CCancelError{};
  Copy(e->account_id, a.InvestorID);
  Copy(e->order_ref, a.OrderRef);
  e->request_id = a.RequestID;
  e->front_id = a.FrontID;
  e->session_id = a.SessionID;
  e->error_id = error_id;
  copy_field(e->error_msg, error_msg);
}

std::vector<xti::CPositionStatics> ToPositionStatics(const CThostFtdcInvestorPositionField& p) {
  std::vector<xti::CPositionStatics> out;
  if (p.Position <= 0) return out;
  // A history record holds no lots of today, so TodayPosition is not looked at and the whole
  // volume goes out as yesterday's.
  if (p.PositionDate == ctp::kPositionDateHistory) {
    out.push_back(Part(p, p.Position, false));
    return out;
  }
  // Capped at the position, so the two parts add up to Position. With Position 5 and TodayPosition
  // 2 the result is 2 lots of today and 3 of yesterday; with TodayPosition 7 it is 5 of today and
  // no second record.
  int today = p.TodayPosition < p.Position ? p.TodayPosition : p.Position;
  if (today > 0) out.push_back(Part(p, today, true));
  if (p.Position - today > 0) out.push_back(Part(p, p.Position - today, false));
  return out;
}

// Closing a short position buys and closing a long one sells, so each close shares its case with
// the opposite open. XtTrader also uses the 0 as its test for an unsupported operation.
char DirectionOf(int operation_type) {
  switch (operation_type) {
    case xti::kOpenLong:
    case xti::kCloseShort:
    case xti::kCloseShortHistory:
      return ctp::kDirectionBuy;
    case xti::kOpenShort:
    case xti::kCloseLong:
    case xti::kCloseLongHistory:
      return ctp::kDirectionSell;
    default:
      return 0;
  }
}

bool ClosesAny(int operation_type) {
  return operation_type == xti::kCloseLong || operation_type == xti::kCloseShort;
}

// close_today matters only to the two closes that ClosesAny accepts; opens and the history closes
// have a fixed offset and ignore it.
char OffsetOf(int operation_type, bool close_today) {
  switch (operation_type) {
    case xti::kOpenLong:
    case xti::kOpenShort:
      return ctp::kOffsetOpen;
    case xti::kCloseLong:
    case xti::kCloseShort:
      return close_today ? ctp::kOffsetCloseToday : ctp::kOffsetClose;
    case xti::kCloseLongHistory:
    case xti::kCloseShortHistory:
      return ctp::kOffsetCloseYesterday;
    default:
      return 0;
  }
}

void ToInputOrder(const xti::COrdinaryOrder& x, char offset, CThostFtdcInputOrderField* o) {
  *o = CThostFtdcInputOrderField{};
  Copy(o->InvestorID, x.account_id);
  Copy(o->InstrumentID, x.instrument);
  // An any-price order must not rest in the book: it gets immediate-or-cancel, and a price the
  // client filled in, say 3500, is replaced by 0. Every other price type is sent as a limit order
  // at x.price.
  bool any_price = x.price_type == xti::kPriceAny;
  o->OrderPriceType = any_price ? ctp::kPriceTypeAnyPrice : ctp::kPriceTypeLimitPrice;
  o->TimeCondition = any_price ? ctp::kTimeConditionIOC : ctp::kTimeConditionGFD;
  o->LimitPrice = any_price ? 0 : x.price;
  o->Direction = DirectionOf(x.operation_type);
  o->CombOffsetFlag[0] = offset;
  switch (x.hedge_flag) {
    case xti::kHedgeArbitrage:
      o->CombHedgeFlag[0] = ctp::kHedgeArbitrage;
      break;
    case xti::kHedgeHedge:
      o->CombHedgeFlag[0] = ctp::kHedgeHedge;
      break;
    default:
      o->CombHedgeFlag[0] = ctp::kHedgeSpeculation;
  }
  o->VolumeTotalOriginal = x.volume;
  o->VolumeCondition = ctp::kVolumeConditionAny;
  // Together with the any-volume condition this lets the order fill in parts, down to a single
  // lot.
  o->MinVolume = 1;
  o->ContingentCondition = ctp::kContingentImmediately;
  o->ForceCloseReason = ctp::kForceCloseNotForceClose;
}

}  // namespace xtsim
