/*
 * Turns CTP order, trade, account, instrument and quote records into tagged text messages. Each
 * builder sets the message type, then writes text values under integer tags, using the small
 * formatters for numbers, dates, sides and statuses. The builders keep no state and do not clear
 * the caller's message first, so a reused message keeps old tags that the new type does not write.
 */
#include "sim/zhida/zd_messages.h"

#include <cfloat>
#include <cstdio>

#include "sim/broker/protocol.h"

namespace zdsim {

namespace {
using simbroker::GetText;

std::string Int(int value) { return std::to_string(value); }

// CTP codes sell as '1', which becomes "2"; anything else counts as a buy, "1".
const char* Side(char direction) { return direction == '1' ? "2" : "1"; }
}  // namespace

// Zero-pads to five digits: 0, success, reads "00000" and 42 reads "00042".
std::string Code(int error_id) {
  char text[16];
  std::snprintf(text, sizeof(text), "%05d", error_id);
  return text;
}

// CTP marks an unset price with DBL_MAX, so values that large, of either sign, become "0". Others
// keep ten significant digits, which hides binary noise: 0.1 + 0.2 prints as "0.3".
std::string Number(double value) {
  if (value >= DBL_MAX / 2 || value <= -DBL_MAX / 2) return "0";
  char text[64];
  std::snprintf(text, sizeof(text), "%.10g", value);
  return text;
}

// "20240315" becomes "2024-03-15"; any other length, an empty date included, passes unchanged.
std::string DashedDate(const std::string& date) {
  if (date.size() != 8) return date;
  return date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2);
}

// Strips spaces only, and only at the ends, since CTP ids can come padded; all spaces give "".
std::string Trim(const std::string& text) {
  size_t from = text.find_first_not_of(' ');
  if (from == std::string::npos) return "";
  size_t to = text.find_last_not_of(' ');
  return text.substr(from, to - from + 1);
}

// 'a' is CTP's unknown status and gives empty text, so it must stay apart from the default.
std::string StatusText(char ctp_status) {
  switch (ctp_status) {
    case '3':
      return "2";  // no trade, queueing
    case '1':
      return "3";  // part traded, queueing
    case '0':
      return "4";  // all traded
    case '2':
    case '4':
      return "5";  // not queueing (part or nothing traded)
    case '5':
      return "6";  // cancelled
    case 'a':
      return "";
    default:
      return "1";  // conditional orders: not touched / touched
  }
}

// Drops the part before the first '_' or space and joins the next two: "X_CL_2412" gives "CL2412".
// With fewer than two separators the code comes back unchanged.
std::string TransformCode(const std::string& code) {
  size_t first = code.find_first_of("_ ");
  if (first == std::string::npos) return code;
  size_t second = code.find_first_of("_ ", first + 1);
  if (second == std::string::npos) return code;
  return Trim(code.substr(first + 1, second - first - 1)) + Trim(code.substr(second + 1));
}

// Tag 309 is the original volume, not what is still open.
void OrderMessage(const char* type, const CThostFtdcOrderField& o,
                  const std::string& currency_account, CShZdMessage* m) {
  m->SetMsgType(type);
  m->SetTag(12, GetText(o.InvestorID).c_str());
  m->SetTag(11, currency_account.c_str());
  m->SetTag(301, Int(o.BrokerOrderSeq).c_str());
  m->SetTag(300, Trim(GetText(o.OrderSysID)).c_str());
  m->SetTag(306, GetText(o.ExchangeID).c_str());
  m->SetTag(307, GetText(o.InstrumentID).c_str());
  m->SetTag(308, Side(o.Direction));
  m->SetTag(309, Int(o.VolumeTotalOriginal).c_str());
  m->SetTag(310, Number(o.LimitPrice).c_str());
  // CTP price type '1' is a market order, written "2"; the rest, limit included, become "1".
  m->SetTag(401, o.OrderPriceType == '1' ? "2" : "1");
  m->SetTag(405, StatusText(o.OrderStatus).c_str());
  m->SetTag(305, Int(o.RequestID).c_str());
  m->SetTag(345, DashedDate(GetText(o.InsertDate)).c_str());
  m->SetTag(346, GetText(o.InsertTime).c_str());
  m->SetTag(404, Code(0).c_str());
}

// Tags 301 and 300 are filled as in OrderMessage, which ties a fill to its order.
void FillMessage(const char* type, const CThostFtdcTradeField& t,
                 const std::string& currency_account, CShZdMessage* m) {
  m->SetMsgType(type);
  m->SetTag(12, GetText(t.InvestorID).c_str());
  m->SetTag(11, currency_account.c_str());
  m->SetTag(301, Int(t.BrokerOrderSeq).c_str());
  m->SetTag(300, Trim(GetText(t.OrderSysID)).c_str());
  m->SetTag(304, Trim(GetText(t.TradeID)).c_str());
  m->SetTag(306, GetText(t.ExchangeID).c_str());
  m->SetTag(307, GetText(t.InstrumentID).c_str());
  m->SetTag(308, Side(t.Direction));
  m->SetTag(315, Int(t.Volume).c_str());
  m->SetTag(313, Number(t.Price).c_str());
  m->SetTag(328, DashedDate(GetText(t.TradeDate)).c_str());
  m->SetTag(326, GetText(t.TradeTime).c_str());
  m->SetTag(404, Code(0).c_str());
}

void CancelMessage(const CThostFtdcOrderField& o, const std::string& currency_account,
                   CShZdMessage* m) {
  m->SetMsgType("C1");
  m->SetTag(12, GetText(o.InvestorID).c_str());
  m->SetTag(11, currency_account.c_str());
  m->SetTag(301, Int(o.BrokerOrderSeq).c_str());
  m->SetTag(300, Trim(GetText(o.OrderSysID)).c_str());
  m->SetTag(306, GetText(o.ExchangeID).c_str());
  m->SetTag(307, GetText(o.InstrumentID).c_str());
  m->SetTag(308, Side(o.Direction));
  m->SetTag(309, Int(o.VolumeTotalOriginal).c_str());
  m->SetTag(404, Code(0).c_str());
}

// Tag 11 is joined here, "1001" and "USD" giving "1001USD"; the order, fill and cancel builders
// get theirs from the caller.
void AccountMessage(const CThostFtdcTradingAccountField& a, const std::string& account,
                    const std::string& currency, CShZdMessage* m) {
  m->SetMsgType("AC1");
  m->SetTag(12, account.c_str());
  m->SetTag(11, (account + currency).c_str());
  m->SetTag(200, currency.c_str());
  m->SetTag(201, Number(a.Available).c_str());
  m->SetTag(204, Number(a.PreBalance).c_str());
  m->SetTag(214, Number(a.Deposit).c_str());
  m->SetTag(215, Number(a.Withdraw).c_str());
  m->SetTag(210, Number(a.FrozenMargin).c_str());
  m->SetTag(212, Number(a.CurrMargin).c_str());
  m->SetTag(205, Number(a.CloseProfit).c_str());
  m->SetTag(221, Number(a.Commission).c_str());
  m->SetTag(404, Code(0).c_str());
}

// The instrument code goes under 227 here, not 307 as in the order, fill and quote messages.
void InstrumentMessage(const CThostFtdcInstrumentField& i, const std::string& currency,
                       CShZdMessage* m) {
  m->SetMsgType("HY");
  m->SetTag(227, GetText(i.InstrumentID).c_str());
  m->SetTag(306, GetText(i.ExchangeID).c_str());
  m->SetTag(332, GetText(i.InstrumentName).c_str());
  m->SetTag(337, Number(i.PriceTick).c_str());
  m->SetTag(200, currency.c_str());
}

// Prices CTP leaves unset come out as "0" through Number, indistinguishable from a real zero.
void QuoteMessage(const CThostFtdcDepthMarketDataField& d, CShZdMessage* m) {
  m->SetMsgType("MA1");
  m->SetTag(307, GetText(d.InstrumentID).c_str());
  m->SetTag(306, GetText(d.ExchangeID).c_str());
  m->SetTag(509, Number(d.PreSettlementPrice).c_str());
  m->SetTag(504, Number(d.LastPrice).c_str());
  m->SetTag(508, Number(d.OpenPrice).c_str());
  m->SetTag(506, Number(d.HighestPrice).c_str());
  m->SetTag(507, Number(d.LowestPrice).c_str());
  m->SetTag(500, Number(d.BidPrice1).c_str());
  m->SetTag(501, Int(d.BidVolume1).c_str());
  m->SetTag(502, Number(d.AskPrice1).c_str());
  m->SetTag(503, Int(d.AskVolume1).c_str());
}

// The caller picks the type, so tag 404 is what tells a refusal from a success.
void RefusalMessage(const char* type, const std::string& account, int error_id,
                    const std::string& text, CShZdMessage* m) {
  m->SetMsgType(type);
  m->SetTag(12, account.c_str());
  m->SetTag(404, Code(error_id).c_str());
  m->SetTag(409, text.c_str());
}

}  // namespace zdsim
