/*
 * Translates between XT and CTP records: orders outwards, and orders, deals, accounts and
 * positions inwards. The functions keep no state, and each returns a new record by value. The
 * inward ones start from a zeroed record, so a field XT does not supply, or a code outside the
 * accepted range, stays zero. Request ids and the final cost per lot are not known here; the
 * reporter's callbacks add them.
 */
#include "adapters/xt/xt_convert.h"

#include "adapters/skeleton/field_text.h"
#include "api/ctp/ctp_constants.h"
#include "common/text_helpers.h"

using ctp_text::field_text;

namespace xt_convert {

namespace {

bool in_range(char c, char low, char high) { return c >= low && c <= high; }

}  // namespace

// The market is passed in by the caller, and the order's own ExchangeID is not consulted.
xti::COrdinaryOrder to_ordinary_order(const CThostFtdcInputOrderField& order,
                                      const std::string& market) {
  xti::COrdinaryOrder x;
  copy_field(x.account_id, field_text(order.InvestorID).c_str());
  copy_field(x.market, market.c_str());
  copy_field(x.instrument, field_text(order.InstrumentID).c_str());
  x.price = order.LimitPrice;
  x.volume = order.VolumeTotalOriginal;
  // Any other price type matches neither line and leaves price_type as COrdinaryOrder initialises
  // it.
  if (order.OrderPriceType == ctp::kPriceTypeAnyPrice) x.price_type = xti::kPriceAny;
  if (order.OrderPriceType == ctp::kPriceTypeLimitPrice) x.price_type = xti::kPriceLimit;

  const bool buy = order.Direction == ctp::kDirectionBuy;
  const bool sell = order.Direction == ctp::kDirectionSell;
  const char offset = order.CombOffsetFlag[0];
  // A buy closes a short position and a sell closes a long one, so the names cross: buy with '1'
  // gives kCloseShort, sell with '4' gives kCloseLongHistory. Only '4' selects the history
  // variants. An unknown direction or offset leaves operation_type at its initial value.
  if (buy || sell) {
    if (offset == '0')
      x.operation_type = buy ? xti::kOpenLong : xti::kOpenShort;
    else if (offset == '4')
      x.operation_type = buy ? xti::kCloseShortHistory : xti::kCloseLongHistory;
    else if (offset == '1' || offset == '2' || offset == '3' || offset == '5' || offset == '6')
      x.operation_type = buy ? xti::kCloseShort : xti::kCloseLong;
  }
  const char hedge = order.CombHedgeFlag[0];
  if (in_range(hedge, '1', '3')) x.hedge_flag = hedge;  // 49-51
  return x;
}

// Both sides use the same digits for different states, so a status must never be copied through:
// XT '5' becomes '0', while XT '6' becomes '5'. XT '5' and '8' share one result, so the mapping
// cannot be reversed. Any status not listed becomes 'a', CTP's unknown.
char order_status(char xt_status) {
  switch (xt_status) {
    case '2':
      return '3';
    case '3':
      return '4';
    case '4':
      return '2';
    case '5':
    case '8':
      return '0';
    case '6':
      return '5';
    case '7':
      return '1';
    default:
      return 'a';
  }
}

// InvestorID is the XT account and UserID the login passed in. RequestID stays 0 here;
// onReqOrderDetail looks it up by BrokerOrderSeq, which holds XT's order id.
CThostFtdcOrderField to_order(const xti::COrderDetail& d, const std::string& user) {
  CThostFtdcOrderField o{};
  copy_field(o.InvestorID, field_text(d.account_id).c_str());
  copy_field(o.UserID, user.c_str());
  copy_field(o.InstrumentID, field_text(d.instrument).c_str());
  copy_field(o.ExchangeID, field_text(d.exchange).c_str());
  copy_field(o.OrderSysID, field_text(d.order_sys_id).c_str());
  copy_field(o.OrderRef, field_text(d.order_ref).c_str());
  copy_field(o.InsertDate, field_text(d.insert_date).c_str());
  copy_field(o.InsertTime, field_text(d.insert_time).c_str());
  o.LimitPrice = d.limit_price;
  o.VolumeTotalOriginal = d.volume_total_original;
  o.VolumeTraded = d.volume_traded;
  o.VolumeTotal = d.volume_total;
  o.FrontID = d.front_id;
  o.SessionID = d.session_id;
  o.BrokerOrderSeq = d.order_id;
  // Both tests have a default side: a price type other than '1' counts as a limit price, and a
  // direction other than '0' counts as a sell.
  o.OrderPriceType = d.price_type == '1' ? ctp::kPriceTypeAnyPrice : ctp::kPriceTypeLimitPrice;
  o.Direction = d.direction == '0' ? ctp::kDirectionBuy : ctp::kDirectionSell;
  if (in_range(d.offset, '0', '6')) o.CombOffsetFlag[0] = d.offset;
  if (in_range(d.hedge_flag, '1', '3')) o.CombHedgeFlag[0] = d.hedge_flag;
  o.OrderStatus = order_status(d.status);
  copy_field(o.StatusMsg, field_text(d.status_msg).c_str());
  return o;
}

CThostFtdcTradeField to_trade(const xti::CDealDetail& d, const std::string& user) {
  CThostFtdcTradeField t{};
  copy_field(t.InvestorID, field_text(d.account_id).c_str());
  copy_field(t.UserID, user.c_str());
  copy_field(t.InstrumentID, field_text(d.instrument).c_str());
  copy_field(t.ExchangeID, field_text(d.exchange).c_str());
  copy_field(t.OrderRef, field_text(d.order_ref).c_str());
  copy_field(t.TradeID, field_text(d.trade_id).c_str());
  copy_field(t.OrderSysID, field_text(d.order_sys_id).c_str());
  copy_field(t.TradeDate, field_text(d.trade_date).c_str());
  copy_field(t.TradeTime, field_text(d.trade_time).c_str());
  t.Price = d.price;
  t.Volume = d.volume;
  t.BrokerOrderSeq = d.order_id;
  t.Direction = d.direction == '0' ? ctp::kDirectionBuy : ctp::kDirectionSell;
  // Codes outside the range are not copied, so the flag stays zero instead of holding a character
  // CTP readers do not expect.
  if (in_range(d.offset, '0', '6')) t.OffsetFlag = d.offset;
  if (in_range(d.hedge_flag, '1', '3')) t.HedgeFlag = d.hedge_flag;
  return t;
}

// The amounts are copied unchanged, with no conversion or recalculation. AccountID becomes the key
// under which the callbacks store the record.
CThostFtdcTradingAccountField to_account(const xti::CAccountDetail& d) {
  CThostFtdcTradingAccountField a{};
  copy_field(a.AccountID, field_text(d.account_id).c_str());
  a.PreMortgage = d.pre_mortgage;
  a.PreCredit = d.pre_credit;
  a.Deposit = d.deposit;
  a.Withdraw = d.withdraw;
  a.FrozenMargin = d.frozen_margin;
  a.FrozenCash = d.frozen_cash;
  a.FrozenCommission = d.frozen_commission;
  a.PreBalance = d.pre_balance;
  a.CurrMargin = d.curr_margin;
  a.Commission = d.commission;
  a.CloseProfit = d.close_profit;
  a.PositionProfit = d.position_profit;
  a.Balance = d.balance;
  a.Available = d.available;
  a.Credit = d.credit;
  a.Mortgage = d.mortgage;
  return a;
}

CThostFtdcInvestorPositionField to_position(const xti::CPositionStatics& d) {
  CThostFtdcInvestorPositionField p{};
  copy_field(p.InvestorID, field_text(d.account_id).c_str());
  copy_field(p.InstrumentID, field_text(d.instrument).c_str());
  p.PosiDirection = d.direction == '0' ? ctp::kPosiDirectionLong : ctp::kPosiDirectionShort;
  // The flag decides both the date code and which part receives the volume: 5 lots that are not of
  // today give PositionDate '2', Position 5, YdPosition 5 and TodayPosition 0. Position therefore
  // equals the sum of the two parts, and still does after the pass adds records up.
  p.PositionDate = d.is_today ? '1' : '2';
  p.Position = d.volume;
  if (d.is_today)
    p.TodayPosition = d.volume;
  else
    p.YdPosition = d.volume;
  if (in_range(d.hedge_flag, '1', '3')) p.HedgeFlag = d.hedge_flag;
  p.PositionCost = d.position_cost;
  p.OpenCost = d.open_cost;
  p.UseMargin = d.use_margin;
  p.FrozenMargin = d.frozen_margin;
  p.FrozenCommission = d.frozen_commission;
  // Provisional: when the pass ends with lots held, onReqPositionStatics replaces it with the cost
  // per lot.
  p.CashIn = d.cash_in;
  p.Commission = d.commission;
  p.PositionProfit = d.position_profit;
  p.SettlementPrice = d.settlement_price;
  return p;
}

}  // namespace xt_convert
