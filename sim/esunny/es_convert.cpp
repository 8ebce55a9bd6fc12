/*
 * Converts between the CTP-style records of the simulated broker and the Esunny records the client
 * sees. Orders go both ways: ToCtpInputOrder checks a client's order and turns it into a broker
 * insert, while ToEsOrder builds the order part that the insert answer, the state notice and the
 * order data embed. Fills, money, positions, commodities and contracts go only towards Esunny. No
 * state is kept, and the Esunny records start zeroed, so a field not assigned here reaches the
 * client as zero or empty text.
 */
#include "sim/esunny/es_convert.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "api/ctp/ctp_constants.h"
#include "api/esunny/es_record_io.h"
#include "common/text_helpers.h"
#include "sim/esunny/es_instrument.h"

namespace esunny {

namespace es = ESForeign;
using es::get_text;
using es::set_text;

namespace {

// Shared by both ToEsOrder overloads, so it may read only fields that the order and the input
// order have in common. The exchange is a parameter because the input-order overload passes none.
template <class Input>
es::TEsOrderInsertReqField OrderPart(const Input& o, const std::string& exchange) {
  es::TEsOrderInsertReqField r{};
  ContractName name = SplitSimId(get_text(o.InstrumentID));
  set_text(r.ClientNo, get_text(o.InvestorID));
  set_text(r.CommodityNo, name.commodity);
  set_text(r.ContractNo, name.contract);
  set_text(r.ExchangeNo, exchange);
  // Any price type other than any-price is reported as a limit order, and below any direction
  // other than sell as a buy.
  r.OrderType =
      o.OrderPriceType == ctp::kPriceTypeAnyPrice ? es::kOrderTypeMarket : es::kOrderTypeLimit;
  r.OrderMode = 'E';
  r.OrderWay = '3';
  r.IsRiskOrder = es::kNo;
  r.Direct = o.Direction == ctp::kDirectionSell ? es::kSideSell : es::kSideBuy;
  r.Offset = es::kNo;
  r.Hedge = 'T';
  r.OrderPrice = o.LimitPrice;
  r.TriggerPrice = 0;
  r.OrderVol = o.VolumeTotalOriginal;
  r.MinMatchVol = o.MinVolume;
  r.RequestId = o.RequestID;
  return r;
}

}  // namespace

// Statuses not listed fall to the default and are reported as sent. An order that ended with
// nothing traded and a cancelled one cannot be told apart afterwards.
char EsOrderState(char ctp_status) {
  switch (ctp_status) {
    case ctp::kOrderStatusAllTraded:
      return es::kStateFilled;
    case ctp::kOrderStatusPartTradedQueueing:
      return es::kStatePartQueued;
    case ctp::kOrderStatusPartTradedNotQueueing:
      return es::kStatePartDone;
    case ctp::kOrderStatusNoTradeQueueing:
      return es::kStateQueued;
    case ctp::kOrderStatusNoTradeNotQueueing:
    case ctp::kOrderStatusCanceled:
      return es::kStateCancelled;
    default:
      return es::kStateSent;
  }
}

// Only the length of the date is checked, not its digits. Without a full date, "09:30:00" gives
// "0000-00-00 09:30:00", and no time either gives an empty text. A full date with an empty time
// ends in a blank.
std::string EsDateTime(const std::string& date, const std::string& time) {
  if (date.size() != 8) return time.empty() ? std::string() : "0000-00-00 " + time;
  return date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2) + " " + time;
}

es::TEsOrderInsertReqField ToEsOrder(const CThostFtdcOrderField& o) {
  return OrderPart(o, get_text(o.ExchangeID));
}

// Used to echo an insert that was refused or lost; the exchange stays empty.
es::TEsOrderInsertReqField ToEsOrder(const CThostFtdcInputOrderField& o) {
  return OrderPart(o, std::string());
}

// All checks come before the first write, so on false the output is untouched. On true only the
// fields below are set and the rest keep the caller's values, so the caller should pass a zeroed
// record.
bool ToCtpInputOrder(const es::TEsOrderInsertReqField& es_order, CThostFtdcInputOrderField* out) {
  std::string commodity = get_text(es_order.CommodityNo);
  std::string contract = get_text(es_order.ContractNo);
  bool market = es_order.OrderType == es::kOrderTypeMarket;
  // The price test is written as a negated comparison so that a NaN price is refused too. A market
  // order's price is not looked at.
  if (commodity.empty() || contract.empty() || es_order.OrderVol <= 0 ||
      (es_order.Direct != es::kSideBuy && es_order.Direct != es::kSideSell) ||
      (!market && es_order.OrderType != es::kOrderTypeLimit) ||
      (!market && !(es_order.OrderPrice > 0))) {
    return false;
  }
  CThostFtdcInputOrderField& o = *out;
  copy_field(o.InvestorID, get_text(es_order.ClientNo).c_str());
  copy_field(o.UserID, get_text(es_order.ClientNo).c_str());
  copy_field(o.InstrumentID, SimInstrumentId(commodity, contract).c_str());
  o.OrderPriceType = market ? ctp::kPriceTypeAnyPrice : ctp::kPriceTypeLimitPrice;
  // A market order must trade at once and its rest is cancelled; a limit order rests until the end
  // of the day.
  o.TimeCondition = market ? ctp::kTimeConditionIOC : ctp::kTimeConditionGFD;
  o.Direction = es_order.Direct == es::kSideSell ? ctp::kDirectionSell : ctp::kDirectionBuy;
  // Net positions: the broker ignores the offset of a net product.
  o.CombOffsetFlag[0] = ctp::kOffsetOpen;
  o.CombHedgeFlag[0] = ctp::kHedgeSpeculation;
  o.LimitPrice = market ? 0 : es_order.OrderPrice;
  o.VolumeTotalOriginal = es_order.OrderVol;
  o.VolumeCondition = ctp::kVolumeConditionAny;
  // A missing minimum is sent as one lot: 0 becomes 1, while 5 stays 5.
  o.MinVolume = es_order.MinMatchVol > 0 ? es_order.MinMatchVol : 1;
  o.ContingentCondition = ctp::kContingentImmediately;
  o.ForceCloseReason = ctp::kForceCloseNotForceClose;
  return true;
}

// OrderNo is the broker's sequence number. The client hands it back in OrderAction, where it is
// the key to find the order again, so every record about an order must carry the same one.
es::TEsOrderInsertRspField ToEsInsertAnswer(const CThostFtdcOrderField& o) {
  es::TEsOrderInsertRspField r{};
  r.OrderNo = o.BrokerOrderSeq;
  set_text(r.ClientNo, get_text(o.InvestorID));
  set_text(r.OrderDateTime, EsDateTime(get_text(o.InsertDate), get_text(o.InsertTime)));
  r.OrderState = EsOrderState(o.OrderStatus);
  r.OrderField = ToEsOrder(o);
  r.OrderStreamId = o.SequenceNo;
  return r;
}

// MatchVol is what the order has traded so far, not the size of one fill; ToEsMatch reports single
// fills.
es::TEsOrderStateNoticeField ToEsOrderState(const CThostFtdcOrderField& o) {
  es::TEsOrderStateNoticeField r{};
  set_text(r.ClientNo, get_text(o.InvestorID));
  r.OrderNo = o.BrokerOrderSeq;
  set_text(r.OrderDateTime, EsDateTime(get_text(o.InsertDate), get_text(o.InsertTime)));
  r.OrderState = EsOrderState(o.OrderStatus);
  r.MatchVol = o.VolumeTraded;
  r.OrderField = ToEsOrder(o);
  r.OrderStreamId = o.SequenceNo;
  return r;
}

// Carries the same facts as ToEsOrderState, in the record used for the replay after login and for
// order queries.
es::TEsOrderDataNoticeField ToEsOrderData(const CThostFtdcOrderField& o) {
  es::TEsOrderDataNoticeField r{};
  r.OrderField = ToEsOrder(o);
  r.OrderStreamId = o.SequenceNo;
  r.OrderNo = o.BrokerOrderSeq;
  set_text(r.OrderDateTime, EsDateTime(get_text(o.InsertDate), get_text(o.InsertTime)));
  r.OrderState = EsOrderState(o.OrderStatus);
  r.MatchVol = o.VolumeTraded;
  return r;
}

es::TEsMatchInfoNoticeField ToEsMatch(const CThostFtdcTradeField& t) {
  es::TEsMatchInfoNoticeField r{};
  ContractName name = SplitSimId(get_text(t.InstrumentID));
  set_text(r.ClientNo, get_text(t.InvestorID));
  set_text(r.ExchangeNo, get_text(t.ExchangeID));
  set_text(r.CommodityNo, name.commodity);
  set_text(r.ContractNo, name.contract);
  r.Direct = t.Direction == ctp::kDirectionSell ? es::kSideSell : es::kSideBuy;
  r.MatchPrice = t.Price;
  r.MatchVol = t.Volume;
  set_text(r.MatchDateTime, EsDateTime(get_text(t.TradeDate), get_text(t.TradeTime)));
  r.OrderNo = t.BrokerOrderSeq;
  // The number is read from the leading digits of the trade id; an id that does not start with a
  // number gives 0.
  r.MatchNo = std::atoi(get_text(t.TradeID).c_str());
  return r;
}

// The two sides use Deposit differently: the broker's is money paid in and goes to CashIn, while
// the Esunny one is the margin in use and comes from CurrMargin.
es::TEsMoneyQryRspField ToEsMoney(const CThostFtdcTradingAccountField& a) {
  es::TEsMoneyQryRspField r{};
  set_text(r.ClientNo, get_text(a.AccountID));
  set_text(r.CurrencyNo, get_text(a.CurrencyID));
  r.PreBalance = a.PreBalance;
  r.CashIn = a.Deposit;
  r.CashOut = a.Withdraw;
  r.Fee = a.Commission;
  r.CoverProfit = a.CloseProfit;
  r.FloatProfit = a.PositionProfit;
  r.Deposit = a.CurrMargin;
  r.TAvailable = a.Available;
  r.FrozenDeposit = a.FrozenMargin;
  r.FrozenFee = a.FrozenCommission;
  r.TMoney = a.Balance;
  r.TCanCashOut = a.WithdrawQuota;
  return r;
}

es::TEsHoldQryRspField ToEsHold(const CThostFtdcInvestorPositionField& p, int multiplier,
                                const std::string& exchange) {
  es::TEsHoldQryRspField r{};
  ContractName name = SplitSimId(get_text(p.InstrumentID));
  set_text(r.ClientNo, get_text(p.InvestorID));
  set_text(r.CommodityNo, name.commodity);
  set_text(r.ContractNo, name.contract);
  set_text(r.ExchangeNo, exchange);
  bool short_side = p.PosiDirection == ctp::kPosiDirectionShort;
  r.Direct = short_side ? es::kSideSell : es::kSideBuy;
  r.Hedge = 'T';
  r.HoldVol = p.Position;
  // Units rather than lots: 2 lots with a multiplier of 50 are 100 units. A multiplier of zero or
  // less counts as 1.
  double lots = static_cast<double>(p.Position) * (multiplier > 0 ? multiplier : 1);
  // The cost the profit is measured from, per unit; the current price is the one that
  // gives the broker's position profit.
  r.OpenPrice = lots > 0 ? p.PositionCost / lots : 0;
  // A short gains when the price falls, hence the sign. Short 100 units at a cost of 2000000 with
  // a profit of 5000: the open price is 20000 and the current price 20000 - 50 = 19950.
  r.CurrPrice = lots > 0 ? r.OpenPrice + (short_side ? -1 : 1) * p.PositionProfit / lots : 0;
  r.PreSettlePrice = p.PreSettlementPrice;
  r.FloatProfit = p.PositionProfit;
  r.Deposit = p.UseMargin;
  return r;
}

// Multiplies the denominator by ten until tick times denominator is whole. For 0.25 the products
// are 0.25, 2.5 and 25, so it ends at 25 / 100; the fraction is not reduced. The tolerance grows
// with the denominator as rounding errors do. A tick that never fits stops at 1000000, with the
// numerator rounded.
void TickFraction(double tick, double* numerator, int* denominator) {
  int d = 1;
  while (d < 1000000 && std::fabs(tick * d - std::round(tick * d)) > 1e-9 * d) d *= 10;
  *denominator = d;
  *numerator = std::round(tick * d);
}

// Any contract of a product will do as the source, since the trailing digits are cut from its
// name. Only digits at the very end go; a name of digits alone becomes empty.
es::TEsCommodityQryRspField ToEsCommodity(const CThostFtdcInstrumentField& i) {
  es::TEsCommodityQryRspField r{};
  set_text(r.ExchangeNo, get_text(i.ExchangeID));
  r.CommodityType = es::kCommodityFutures;
  set_text(r.CommodityNo, get_text(i.ProductID));
  // The broker names a contract by its commodity's name and the delivery month.
  std::string name = get_text(i.InstrumentName);
  while (!name.empty() && std::isdigit(static_cast<unsigned char>(name.back()))) name.pop_back();
  set_text(r.CommodityName, name);
  r.ProductDot = i.VolumeMultiple;
  double numerator = 0;
  int denominator = 1;
  TickFraction(i.PriceTick, &numerator, &denominator);
  r.UpperTick = numerator;
  r.LowerTick = denominator;
  return r;
}

es::TEsContractQryRspField ToEsContract(const CThostFtdcInstrumentField& i) {
  es::TEsContractQryRspField r{};
  std::string product = get_text(i.ProductID);
  std::string id = get_text(i.InstrumentID);
  ContractName name = SplitSimId(id);
  // The product id is preferred to the split at the first digit because a product may itself
  // contain digits: A502701 with product A50 gives A50 and 2701, where the split would give A and
  // 502701.
  if (!product.empty() && id.compare(0, product.size(), product) == 0) {
    name.commodity = product;
    name.contract = id.substr(product.size());
  }
  set_text(r.CommodityNo, name.commodity);
  set_text(r.ContractNo, name.contract);
  set_text(r.ExchangeNo, get_text(i.ExchangeID));
  set_text(r.ContractName, get_text(i.InstrumentName));
  r.IsTrading = i.IsTrading ? es::kYes : es::kNo;
  std::string expire = get_text(i.ExpireDate);
  // An expiry date of any other length leaves ExpiryDate empty.
  if (expire.size() == 8) {
    set_text(r.ExpiryDate,
             expire.substr(0, 4) + "-" + expire.substr(4, 2) + "-" + expire.substr(6, 2));
  }
  return r;
}

}  // namespace esunny
