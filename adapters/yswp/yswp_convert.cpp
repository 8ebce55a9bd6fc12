/*
 * Translates orders, queries, fills, money, positions, products, contracts and quotes between the
 * CTP layouts and the vendor's. Each converter starts from a zeroed record and fills what the
 * source can supply, so an unset field reads 0 or empty. Damage is the gate in front of the
 * converters: it tests the numbers they copy and also the sums, products and quotients derived
 * from them, so the two sides must change together. Instrument texts go out through
 * FormatInstrumentId and come back through SplitContractCode. The product table, the order-answer
 * table and the exchange settings are the only shared state consulted, so a result can depend on
 * what was stored there before.
 */
#include "adapters/yswp/yswp_convert.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <type_traits>

#include "adapters/skeleton/field_text.h"
#include "adapters/yswp/yswp_tables.h"
#include "api/esunny/es_record_io.h"
#include "common/text_helpers.h"

namespace yswp {

using ESForeign::get_text;
using ESForeign::set_text;

namespace {

// Strips blanks and tabs only; a text made of nothing else becomes empty, which also keeps
// find_last_not_of from returning npos below.
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Both targets hold eight characters and the terminator: "2027-01-05 09:30:00" fills them exactly
// as "20270105" and "09:30:00".
void fill_date_time(const std::string& text, char (&date)[9], char (&time)[9]) {
  std::string d, t;
  SplitDateTime(text, &d, &t);
  copy_field(date, d.c_str());
  copy_field(time, t.c_str());
}

// The order-record fields common to every order return.
void fill_order(const ESForeign::TEsOrderInsertReqField& es, CThostFtdcOrderField* o) {
  // Goes through ToInputOrder so that an order return names instrument, side and price type
  // exactly as the input order does. It also sets VolumeTotalOriginal, so it has to run before
  // fill_volumes.
  CThostFtdcInputOrderField in = ToInputOrder(es);
  copy_field(o->InvestorID, in.InvestorID);
  copy_field(o->InstrumentID, in.InstrumentID);
  o->OrderPriceType = in.OrderPriceType;
  o->Direction = in.Direction;
  o->CombOffsetFlag[0] = in.CombOffsetFlag[0];
  o->CombHedgeFlag[0] = in.CombHedgeFlag[0];
  o->LimitPrice = in.LimitPrice;
  o->VolumeTotalOriginal = in.VolumeTotalOriginal;
  o->MinVolume = in.MinVolume;
  o->RequestID = in.RequestID;
}

// VolumeTraded and VolumeTotal of an order record whose VolumeTotalOriginal is set; a
// traded volume outside 0..VolumeTotalOriginal (Damage says so first) leaves both 0.
void fill_volumes(int traded, CThostFtdcOrderField* o) {
  // With a volume of 10 and 4 traded, 6 remain; with 12 traded the record keeps its zeros instead
  // of showing a remainder of -2.
  if (traded < 0 || traded > o->VolumeTotalOriginal) return;
  o->VolumeTraded = traded;
  o->VolumeTotal = o->VolumeTotalOriginal - traded;
}

// A whole number within int of a vendor float, double or count; 0 for one that is not
// finite or lies outside int (Damage says so first).
template <class T>
int whole(T value) {
  if constexpr (std::is_floating_point_v<T>) {
    // NaN has to be turned away by isfinite: it compares false with both bounds and would
    // otherwise reach the cast.
    if (!std::isfinite(value) || value < static_cast<T>(std::numeric_limits<int>::min()) ||
        value > static_cast<T>(std::numeric_limits<int>::max()))
      return 0;
  } else if (value > static_cast<T>(std::numeric_limits<int>::max())) {
    // The integer branch tests the upper bound only; its callers pass unsigned 64-bit book
    // quantities, which have no lower side to check.
    return 0;
  }
  return static_cast<int>(value);
}

// Collects the first damage of a record: "<field> <value>".
class DamageCheck {
 public:
  DamageCheck& finite(const char* field, double value) {
    if (!std::isfinite(value)) Note(field, value);
    return *this;
  }
  // A count: finite, at least `least`, within int.
  DamageCheck& count(const char* field, double value, double least = 0) {
    // The parameter is a double, which holds the int maximum exactly: 2147483647 passes and
    // 2147483648 is noted. NaN needs its own test because both comparisons are false for it.
    if (!std::isfinite(value) || value < least ||
        value > static_cast<double>(std::numeric_limits<int>::max()))
      Note(field, value);
    return *this;
  }
  // For values that stay double in the CTP record, so there is no upper bound beyond being finite.
  DamageCheck& not_negative(const char* field, double value) {
    if (!std::isfinite(value) || value < 0) Note(field, value);
    return *this;
  }
  std::string what() const { return what_; }

 private:
  void Note(const char* field, double value) {
    // The first note wins, so the order of the chained checks decides which field is reported; put
    // a source field before any value derived from it.
    if (!what_.empty()) return;
    char text[96];
    snprintf(text, sizeof text, "%s %g", field, value);
    what_ = text;
  }
  // Empty means that no check has failed, which is what callers test for.
  std::string what_;
};

}  // namespace

// Covers the fields ToDepth copies, with the first book level only. A field added to ToDepth needs
// its check here; volumes use count because they end up in int fields.
std::string Damage(const TEsQuotRecord& q) {
  const float bid = q.Bid[0], ask = q.Ask[0], bid_volume = q.BidVol[0], ask_volume = q.AskVol[0];
  return DamageCheck()
      .finite("YClose", q.YClose)
      .finite("YSettle", q.YSettle)
      .finite("New", q.New)
      .finite("Open", q.Open)
      .finite("High", q.High)
      .finite("LimitDown", q.LimitDown)
      .finite("Low", q.Low)
      .finite("Bid", bid)
      .finite("Ask", ask)
      .count("BidVol", bid_volume)
      .count("AskVol", ask_volume)
      .what();
}

// Same pairing with the TAP overload of ToDepth. Turning the 64-bit quantities into double may
// round very large ones, but these are far past the int limit and are refused either way.
std::string Damage(const TapAPIQuoteWhole& q) {
  const double bid = q.QBidPrice[0], ask = q.QAskPrice[0];
  const uint64_t bid_qty = q.QBidQty[0], ask_qty = q.QAskQty[0];
  return DamageCheck()
      .finite("QPreClosingPrice", q.QPreClosingPrice)
      .finite("QLastPrice", q.QLastPrice)
      .finite("QOpeningPrice", q.QOpeningPrice)
      .finite("QHighPrice", q.QHighPrice)
      .finite("QLimitDownPrice", q.QLimitDownPrice)
      .finite("QLowPrice", q.QLowPrice)
      .finite("QBidPrice", bid)
      .finite("QAskPrice", ask)
      .count("QBidQty", static_cast<double>(bid_qty))
      .count("QAskQty", static_cast<double>(ask_qty))
      .what();
}

// Balance is tested as a sum because two finite amounts can still add up to infinity.
std::string Damage(const ESForeign::TEsMoneyQryRspField& m) {
  return DamageCheck()
      .finite("PreBalance", m.PreBalance)
      .finite("CashIn", m.CashIn)
      .finite("CashOut", m.CashOut)
      .finite("Fee", m.Fee)
      .finite("CoverProfit", m.CoverProfit)
      .finite("FloatProfit", m.FloatProfit)
      .finite("Deposit", m.Deposit)
      .finite("TAvailable", m.TAvailable)
      .finite("FrozenDeposit", m.FrozenDeposit)
      .finite("FrozenFee", m.FrozenFee)
      .finite("TMoney", m.TMoney)
      .finite("TCanCashOut", m.TCanCashOut)
      .finite("Balance", m.TAvailable + m.Deposit)
      .what();
}

// PositionCost and PositionProfit repeat the products ToPosition forms, since finite factors can
// overflow. The sign for a short position is left out because it cannot change whether the result
// is finite. A volume of 0 is accepted.
std::string Damage(const ESForeign::TEsHoldQryRspField& h) {
  const double volume = h.HoldVol;
  return DamageCheck()
      .count("HoldVol", volume)
      .finite("OpenPrice", h.OpenPrice)
      .finite("PreSettlePrice", h.PreSettlePrice)
      .finite("CurrPrice", h.CurrPrice)
      .finite("Deposit", h.Deposit)
      .finite("PositionCost", volume * h.OpenPrice)
      .finite("PositionProfit", volume * (h.CurrPrice - h.OpenPrice))
      .what();
}

std::string Damage(const ESForeign::TEsCommodityQryRspField& c) {
  const int lower = c.LowerTick;
  // PriceTick repeats the rule of ToProduct, including the guard against dividing by a LowerTick
  // of 0. The argument is computed even when LowerTick was already noted, so the guard cannot be
  // dropped.
  return DamageCheck()
      .count("ProductDot", c.ProductDot)
      .not_negative("UpperTick", c.UpperTick)
      .count("LowerTick", lower)
      .not_negative("PriceTick", lower == 0 ? c.UpperTick : c.UpperTick / lower)
      .what();
}

std::string Damage(const ESForeign::TEsMatchInfoNoticeField& match) {
  const int volume = match.MatchVol;
  // A fill must have at least 1 lot, unlike a position, which may be 0.
  return DamageCheck().count("MatchVol", volume, 1).finite("MatchPrice", match.MatchPrice).what();
}

namespace {
// The numbers an order record needs: a finite price, a volume of at least 1 lot and a
// traded volume from 0 to that volume (the remaining volume is their difference).
std::string OrderDamage(const ESForeign::TEsOrderInsertReqField& order, double traded) {
  const double price = order.OrderPrice;
  const double volume = order.OrderVol;
  // The last check catches a traded volume above the order's: 5 lots with 7 traded gives
  // "VolumeTotal -2", although each number passes its own check.
  return DamageCheck()
      .finite("OrderPrice", price)
      .count("OrderVol", volume, 1)
      .count("MatchVol", traded)
      .count("VolumeTotal", volume - traded)
      .what();
}
}  // namespace

std::string Damage(const ESForeign::TEsOrderInsertRspField& answer) {
  // An insert answer is converted without a traded volume, so 0 stands in for it and the remainder
  // equals the order volume.
  return OrderDamage(answer.OrderField, 0);
}

std::string Damage(const ESForeign::TEsOrderStateNoticeField& state) {
  const int traded = state.MatchVol;
  return OrderDamage(state.OrderField, traded);
}

std::string Damage(const ESForeign::TEsOrderDataNoticeField& info) {
  const int traded = info.MatchVol;
  return OrderDamage(info.OrderField, traded);
}

// The exchange comes from the product table, so the same contract yields "HKEX HSI 2701" once its
// commodity is stored and " HSI 2701" before that. Texts made before and after do not compare
// equal.
std::string FormatInstrumentId(const std::string& commodity, const std::string& contract) {
  CThostFtdcProductField product{};
  std::string exchange;
  if (find_product(commodity, &product)) exchange = ctp_text::field_text(product.ExchangeID);
  return exchange + " " + commodity + " " + contract;
}

void SplitContractCode(const std::string& text, std::string* commodity, std::string* contract) {
  commodity->clear();
  contract->clear();
  // "HKEX HSI 2701" gives "HSI" and "2701". " HSI 2701", the form without a known exchange, works
  // too because its leading blank counts as the first separator.
  size_t first = text.find_first_of("_ ");
  if (first != std::string::npos) {
    size_t second = text.find_first_of("_ ", first + 1);
    // A single separator is not enough: "HSI 2701" leaves both outputs empty and does not fall
    // through to the digit rule below.
    if (second == std::string::npos) return;
    *commodity = trim(text.substr(first + 1, second - first - 1));
    *contract = trim(text.substr(second + 1));
    return;
  }
  // Without separators the first digit is the border: "HSI2701" gives "HSI" and "2701". A text
  // without digits leaves both outputs empty.
  for (size_t i = 0; i < text.size(); ++i)
    if (std::isdigit(static_cast<unsigned char>(text[i]))) {
      *commodity = trim(text.substr(0, i));
      *contract = trim(text.substr(i));
      return;
    }
}

void SplitDateTime(const std::string& text, std::string* date, std::string* time) {
  date->clear();
  time->clear();
  // Without a blank this is npos, so the whole text is taken as the date and the time stays empty.
  size_t blank = text.find(' ');
  for (char c : text.substr(0, blank))
    if (c != '-') *date += c;
  if (blank != std::string::npos) *time = text.substr(blank + 1);
}

// Input and output are different code sets that share characters: the vendor's '1' becomes 'c',
// while a returned '1' means part traded and still queued. Applying the mapping to an already
// mapped status would therefore give a wrong one.
char MapOrderState(char state) {
  switch (state) {
    case '1':
      return 'c';
    case ESForeign::kStateQueued:
      return '3';
    case ESForeign::kStatePartDone:
      return '2';
    case ESForeign::kStateCancelled:
      return '5';
    case ESForeign::kStatePartQueued:
      return '1';
    case ESForeign::kStateFilled:
      return '0';
    default:
      return 'a';
  }
}

void TransformExchange(std::string& exchange) {
  // Works on a local copy of the settings, which keeps the iterator valid while it is used. The
  // lookup is done once and not chained: with A to B and B to C configured, A becomes B.
  ExchangeSettings s = exchange_settings();
  auto it = s.transform.find(exchange);
  if (it != s.transform.end()) exchange = it->second;
}

// Uses its own map, so a code may be translated differently for subscribing than for incoming
// quotes.
void TransformExchangeForQuoteSub(std::string& exchange) {
  ExchangeSettings s = exchange_settings();
  auto it = s.quote_sub.find(exchange);
  if (it != s.quote_sub.end()) exchange = it->second;
}

ESForeign::TEsOrderInsertReqField ToEsOrder(const CThostFtdcInputOrderField& order) {
  ESForeign::TEsOrderInsertReqField es{};
  std::string commodity, contract;
  // An instrument text that cannot be split leaves commodity and contract empty in the request;
  // nothing here reports it.
  SplitContractCode(ctp_text::field_text(order.InstrumentID), &commodity, &contract);
  set_text(es.ClientNo, ctp_text::field_text(order.InvestorID));
  set_text(es.CommodityNo, commodity);
  set_text(es.ContractNo, contract);
  // Only '1' makes a market order; every other CTP price type is sent as a limit order with
  // LimitPrice.
  es.OrderType =
      order.OrderPriceType == '1' ? ESForeign::kOrderTypeMarket : ESForeign::kOrderTypeLimit;
  es.OrderMode = 'E';
  es.OrderWay = '3';
  es.IsRiskOrder = ESForeign::kNo;
  // Anything but '0' is sent as a sell, so the direction must be valid before this call.
  es.Direct = order.Direction == '0' ? ESForeign::kSideBuy : ESForeign::kSideSell;
  // Offset and hedge are constants: the open or close flag and the hedge flag of the CTP order are
  // not read.
  es.Offset = 'N';
  es.Hedge = 'T';
  es.OrderPrice = order.LimitPrice;
  es.OrderVol = order.VolumeTotalOriginal;
  es.MinMatchVol = 0;
  es.RequestId = order.RequestID;
  return es;
}

ESForeign::TEsOrderQryReqField ToOrderQuery(const CThostFtdcQryOrderField& query) {
  ESForeign::TEsOrderQryReqField es{};
  std::string commodity, contract;
  // The exchange part of the text is dropped. An empty or unsplittable instrument leaves both
  // names empty, so the request then names the client alone.
  SplitContractCode(ctp_text::field_text(query.InstrumentID), &commodity, &contract);
  set_text(es.ClientNo, ctp_text::field_text(query.InvestorID));
  set_text(es.CommodityNo, commodity);
  set_text(es.ContractNo, contract);
  return es;
}

ESForeign::TEsMatchQryReqField ToMatchQuery(const CThostFtdcQryTradeField& query) {
  ESForeign::TEsMatchQryReqField es{};
  std::string commodity, contract;
  SplitContractCode(ctp_text::field_text(query.InstrumentID), &commodity, &contract);
  set_text(es.ClientNo, ctp_text::field_text(query.InvestorID));
  set_text(es.CommodityNo, commodity);
  set_text(es.ContractNo, contract);
  return es;
}

// Carries the client only; an instrument in the CTP query does not reach the request.
ESForeign::TEsHoldQryReqField ToHoldQuery(const CThostFtdcQryInvestorPositionField& query) {
  ESForeign::TEsHoldQryReqField es{};
  set_text(es.ClientNo, ctp_text::field_text(query.InvestorID));
  return es;
}

ESForeign::TEsMoneyQryReqField ToMoneyQuery(const CThostFtdcQryTradingAccountField& query) {
  ESForeign::TEsMoneyQryReqField es{};
  set_text(es.ClientNo, ctp_text::field_text(query.InvestorID));
  return es;
}

// Inverse of ToEsOrder for the fields both sides know. Offset and hedge are filled with fixed CTP
// values because the outgoing order did not carry the caller's.
CThostFtdcInputOrderField ToInputOrder(const ESForeign::TEsOrderInsertReqField& es) {
  CThostFtdcInputOrderField o{};
  copy_field(o.InvestorID, get_text(es.ClientNo).c_str());
  copy_field(o.InstrumentID,
             FormatInstrumentId(get_text(es.CommodityNo), get_text(es.ContractNo)).c_str());
  o.OrderPriceType = es.OrderType == ESForeign::kOrderTypeMarket ? '1' : '2';
  o.Direction = es.Direct == ESForeign::kSideBuy ? '0' : '1';
  o.CombOffsetFlag[0] = '0';
  o.CombHedgeFlag[0] = '1';
  const double price = es.OrderPrice;
  // A price that is not finite is replaced by 0, so it does not spread into the CTP record even if
  // the caller skipped Damage.
  o.LimitPrice = std::isfinite(price) ? price : 0;
  o.VolumeTotalOriginal = es.OrderVol;
  o.MinVolume = es.MinMatchVol;
  o.RequestID = es.RequestId;
  return o;
}

CThostFtdcOrderField ToOrder(const ESForeign::TEsOrderInsertRspField& answer) {
  CThostFtdcOrderField o{};
  fill_order(answer.OrderField, &o);
  o.BrokerOrderSeq = answer.OrderNo;
  fill_date_time(get_text(answer.OrderDateTime), o.InsertDate, o.InsertTime);
  o.OrderStatus = MapOrderState(answer.OrderState);
  // No traded volume is taken from an insert answer, so the full volume is shown as remaining.
  o.VolumeTotal = o.VolumeTotalOriginal;
  return o;
}

CThostFtdcOrderField ToOrder(const ESForeign::TEsOrderStateNoticeField& state) {
  CThostFtdcOrderField o{};
  fill_order(state.OrderField, &o);
  o.BrokerOrderSeq = state.OrderNo;
  fill_date_time(get_text(state.OrderDateTime), o.InsertDate, o.InsertTime);
  o.OrderStatus = MapOrderState(state.OrderState);
  // Needs the original volume fill_order has just set; called earlier it would compare with 0 and
  // reject every real fill.
  fill_volumes(state.MatchVol, &o);
  return o;
}

CThostFtdcOrderField ToOrder(const ESForeign::TEsOrderDataNoticeField& info) {
  CThostFtdcOrderField o{};
  fill_order(info.OrderField, &o);
  o.BrokerOrderSeq = info.OrderNo;
  fill_date_time(get_text(info.OrderDateTime), o.InsertDate, o.InsertTime);
  o.OrderStatus = MapOrderState(info.OrderState);
  fill_volumes(info.MatchVol, &o);
  return o;
}

// Reduces a state push to what identifies and describes the order. Its state and time stay zero,
// so an entry built here must not be used as a source for the order status; ToTrade reads only its
// OrderField.
ESForeign::TEsOrderInsertRspField OrderAnswerOf(const ESForeign::TEsOrderStateNoticeField& state) {
  ESForeign::TEsOrderInsertRspField a{};
  a.OrderNo = state.OrderNo;
  a.OrderField = state.OrderField;
  a.OrderStreamId = state.OrderStreamId;
  return a;
}

ESForeign::TEsOrderInsertRspField OrderAnswerOf(const ESForeign::TEsOrderDataNoticeField& info) {
  ESForeign::TEsOrderInsertRspField a{};
  a.OrderNo = info.OrderNo;
  a.OrderField = info.OrderField;
  a.OrderStreamId = info.OrderStreamId;
  return a;
}

CThostFtdcTradeField ToTrade(const ESForeign::TEsMatchInfoNoticeField& match) {
  CThostFtdcTradeField t{};
  snprintf(t.TradeID, sizeof t.TradeID, "%d", match.MatchNo);
  t.BrokerOrderSeq = match.OrderNo;
  const std::string client = get_text(match.ClientNo);
  copy_field(t.InvestorID, client.c_str());
  t.Price = match.MatchPrice;
  t.Volume = match.MatchVol;
  fill_date_time(get_text(match.MatchDateTime), t.TradeDate, t.TradeTime);
  // The order's own record where the table has it; else the match's, which names the
  // contract and the side as well (a fill of an order from before this run, or of
  // another session, still says what traded).
  std::string commodity = get_text(match.CommodityNo);
  std::string contract = get_text(match.ContractNo);
  char side = match.Direct;
  ESForeign::TEsOrderInsertRspField answer;
  // The lookup uses client and order number together. A hit replaces commodity, contract and side
  // as a group, so the trade never mixes the order's contract with the match's side.
  if (find_order_answer(client, match.OrderNo, &answer)) {
    const ESForeign::TEsOrderInsertReqField order = answer.OrderField;
    commodity = get_text(order.CommodityNo);
    contract = get_text(order.ContractNo);
    side = order.Direct;
  }
  // Without a commodity or a recognised side the trade keeps its number, price, volume and time
  // but no instrument, direction or flags; a default side would report a buy or sell nobody
  // stated.
  if (commodity.empty() || (side != ESForeign::kSideBuy && side != ESForeign::kSideSell)) return t;
  copy_field(t.InstrumentID, FormatInstrumentId(commodity, contract).c_str());
  t.Direction = side == ESForeign::kSideBuy ? '0' : '1';
  t.OffsetFlag = '0';
  t.HedgeFlag = '1';
  return t;
}

CThostFtdcTradingAccountField ToAccount(const ESForeign::TEsMoneyQryRspField& m) {
  CThostFtdcTradingAccountField a{};
  copy_field(a.AccountID, get_text(m.ClientNo).c_str());
  a.Deposit = m.CashIn;
  a.Withdraw = m.CashOut;
  a.Commission = m.Fee;
  a.CloseProfit = m.CoverProfit;
  a.PositionProfit = m.FloatProfit;
  a.CurrMargin = m.Deposit;
  a.Available = m.TAvailable;
  a.FrozenMargin = m.FrozenDeposit;
  a.FrozenCommission = m.FrozenFee;
  a.WithdrawQuota = m.TCanCashOut;
  // The CTP currency field has room for three characters and the terminator, hence the cut.
  copy_field(a.CurrencyID, get_text(m.CurrencyNo).substr(0, 3).c_str());
  return a;
}

CThostFtdcInvestorPositionField ToPosition(const ESForeign::TEsHoldQryRspField& h) {
  CThostFtdcInvestorPositionField p{};
  copy_field(p.InvestorID, get_text(h.ClientNo).c_str());
  copy_field(p.InstrumentID,
             FormatInstrumentId(get_text(h.CommodityNo), get_text(h.ContractNo)).c_str());
  const bool is_long = h.Direct == ESForeign::kSideBuy;
  // Turns a falling price into a gain for a short position: 2 lots opened at 100 and now at 90
  // give 2 * -10 * -1 = 20. The position itself stays positive, with the side in PosiDirection.
  const double sign = is_long ? 1 : -1;
  p.PosiDirection = is_long ? '2' : '3';
  p.HedgeFlag = '1';
  const int volume = h.HoldVol;
  const double open = h.OpenPrice;
  p.Position = volume;
  p.PositionCost = volume * open;
  p.PreSettlementPrice = h.PreSettlePrice;
  p.PositionProfit = volume * (h.CurrPrice - open) * sign;
  p.UseMargin = h.Deposit;
  return p;
}

CThostFtdcProductField ToProduct(const ESForeign::TEsCommodityQryRspField& c) {
  CThostFtdcProductField p{};
  copy_field(p.ExchangeID, get_text(c.ExchangeNo).c_str());
  copy_field(p.ProductID, get_text(c.CommodityNo).c_str());
  copy_field(p.ProductName, get_text(c.CommodityName).c_str());
  // The conversion to double selects the floating-point branch of whole, which also refuses NaN
  // and infinity.
  p.VolumeMultiple = whole(static_cast<double>(c.ProductDot));
  // A commodity without a denominator states its tick whole.
  const int lower = c.LowerTick;
  // An UpperTick of 10 over a LowerTick of 2 gives 5. Damage computes the same quotient and has to
  // follow any change here.
  p.PriceTick = lower == 0 ? c.UpperTick : c.UpperTick / lower;
  return p;
}

CThostFtdcInstrumentField ToInstrument(const ESForeign::TEsContractQryRspField& c) {
  CThostFtdcInstrumentField i{};
  const std::string commodity = get_text(c.CommodityNo);
  // The exchange in the text depends on the product table, so the commodity has to be stored
  // before its contracts are converted.
  copy_field(i.InstrumentID, FormatInstrumentId(commodity, get_text(c.ContractNo)).c_str());
  copy_field(i.InstrumentName, get_text(c.ContractName).c_str());
  copy_field(i.ProductID, commodity.c_str());
  i.IsTrading = c.IsTrading == ESForeign::kYes ? 1 : 0;
  return i;
}

CThostFtdcDepthMarketDataField ToDepth(const TEsQuotRecord& q) {
  CThostFtdcDepthMarketDataField d{};
  // The vendor's code is taken as it stands, without a product lookup or exchange translation.
  copy_field(d.InstrumentID, get_text(q.Code).c_str());
  d.PreClosePrice = q.YClose;
  d.PreSettlementPrice = q.YSettle;
  d.LastPrice = q.New;
  d.OpenPrice = q.Open;
  d.HighestPrice = q.High;
  d.LowerLimitPrice = q.LimitDown;
  d.LowestPrice = q.Low;
  const float bid = q.Bid[0], bid_volume = q.BidVol[0], ask = q.Ask[0], ask_volume = q.AskVol[0];
  d.BidPrice1 = bid;
  d.BidVolume1 = whole(bid_volume);
  d.AskPrice1 = ask;
  d.AskVolume1 = whole(ask_volume);
  return d;
}

CThostFtdcDepthMarketDataField ToDepth(const TapAPIQuoteWhole& q) {
  CThostFtdcDepthMarketDataField d{};
  const TapAPIContract contract = q.Contract;
  std::string exchange = get_text(contract.ExchangeNo);
  // Has to run before the text is put together, so that the quote carries the configured exchange
  // code instead of the vendor's.
  TransformExchange(exchange);
  const std::string text =
      exchange + " " + get_text(contract.CommodityNo) + " " + get_text(contract.ContractNo1);
  copy_field(d.InstrumentID, text.c_str());
  // PreSettlementPrice is not filled in this overload and stays 0, unlike the one above.
  d.PreClosePrice = q.QPreClosingPrice;
  d.LastPrice = q.QLastPrice;
  d.OpenPrice = q.QOpeningPrice;
  d.HighestPrice = q.QHighPrice;
  d.LowerLimitPrice = q.QLimitDownPrice;
  d.LowestPrice = q.QLowPrice;
  const double bid = q.QBidPrice[0], ask = q.QAskPrice[0];
  const uint64_t bid_qty = q.QBidQty[0], ask_qty = q.QAskQty[0];
  d.BidPrice1 = bid;
  // A quantity past int reads 0 here; a plain cast could wrap 4294967297 to a believable 1.
  d.BidVolume1 = whole(bid_qty);
  d.AskPrice1 = ask;
  d.AskVolume1 = whole(ask_qty);
  return d;
}

}  // namespace yswp
