/*
 * Lays CTP-style order, trade, instrument and quote records out as numbered B2C items. Each
 * builder sizes an ItemText, fills the head items, converts flags to B2C letters through b2c_text
 * and joins the result; items it does not set go out as one blank. The builders keep no state, so
 * they can run on any thread. Item numbers differ from text to text even for the same field, so a
 * position must never be carried over from one builder to another.
 */
#include "sim/kingstar/b2c_records.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "sim/broker/protocol.h"
#include "sim/kingstar/b2c_text.h"

namespace ksb2c {

namespace {
using simbroker::GetText;

// CTP-style '1' means any price here and immediate-or-cancel in the next function; every other
// value, an unset one included, falls to '0'.
char PriceTypeLetter(char ctp) { return ctp == '1' ? '1' : '0'; }
char TimeConditionLetter(char ctp) { return ctp == '1' ? '1' : '0'; }

// count is the last item's number plus one, so a record whose final field is item 39 needs 40.
ItemText RecordText(const std::string& station, size_t count) {
  ItemText t(count);
  t.Set(0, "A").Set(1, station).Set(2, "0");
  return t;
}

// Item 2 stays blank in a push, where replies and records carry the function number; the type goes
// to item 3 instead.
ItemText PushText(const std::string& station, int type, size_t count) {
  ItemText t(count);
  t.Set(0, "P").Set(1, station).SetInt(3, type);
  return t;
}

}  // namespace

std::string TrimmedSysId(const char* order_sys_id) {
  // strnlen stops at the field's size, so a number that fills the field without a terminator is
  // still read within bounds.
  std::string id(order_sys_id, strnlen(order_sys_id, sizeof(TThostFtdcOrderSysIDType)));
  // For a field of blanks only, find_first_not_of gives npos and erase empties the whole string; "
  // 1234" becomes "1234".
  id.erase(0, id.find_first_not_of(' '));
  while (!id.empty() && id.back() == ' ') id.pop_back();
  return id;
}

std::string CancelField1(const CThostFtdcOrderField& o) { return GetText(o.ExchangeID); }
std::string CancelField2(const CThostFtdcOrderField& o) { return TrimmedSysId(o.OrderSysID); }

// Item 3 has the exchange as a letter, while item 30 has its full id as the first cancel field.
// The system number appears twice, at 21 and as the second cancel field at 35. Only the first
// character of the combined offset and hedge flags is used, the one for the first leg. Item 19 is
// a constant "0.000", not a blank.
std::string OrderRecord(const std::string& station, const CThostFtdcOrderField& o) {
  ItemText t = RecordText(station, 40);
  t.Set(3, ExchangeLetter(GetText(o.ExchangeID)))
      .Set(4, GetText(o.InvestorID))
      .SetInt(5, o.BrokerOrderSeq)
      .Set(6, GetText(o.InstrumentID))
      .Set(8, StatusLetter(o.OrderStatus))
      .Set(10, o.Direction)
      .Set(12, OffsetLetter(o.CombOffsetFlag[0]))
      .Set(14, HedgeLetter(o.CombHedgeFlag[0]))
      .SetInt(16, o.VolumeTotalOriginal)
      .SetNumber(17, o.LimitPrice)
      .SetInt(18, o.VolumeTraded)
      .SetNumber(19, 0)
      .Set(21, TrimmedSysId(o.OrderSysID))
      .Set(22, GetText(o.ClientID))
      .Set(24, GetText(o.InsertTime))
      .Set(28, GetText(o.CancelTime))
      .Set(30, CancelField1(o))
      .Set(35, CancelField2(o))
      .Set(37, PriceTypeLetter(o.OrderPriceType))
      .Set(38, TimeConditionLetter(o.TimeCondition))
      .SetNumber(39, o.StopPrice);
  return t.Join();
}

// atoi skips the blanks in front of a trade number, so "     123" goes out as 123, and an id that
// does not start with a number gives 0. The order's system number fills both 18 and 22, which ties
// the trade to its order together with the sequence in item 5.
std::string TradeRecord(const std::string& station, const CThostFtdcTradeField& tr) {
  ItemText t = RecordText(station, 23);
  t.Set(3, ExchangeLetter(GetText(tr.ExchangeID)))
      .Set(4, GetText(tr.InvestorID))
      .SetInt(5, tr.BrokerOrderSeq)
      .Set(6, GetText(tr.InstrumentID))
      .Set(8, tr.Direction)
      .Set(10, OffsetLetter(tr.OffsetFlag))
      .Set(12, HedgeLetter(tr.HedgeFlag))
      .SetInt(14, tr.Volume)
      .SetNumber(15, tr.Price)
      .Set(16, GetText(tr.TradeDate))
      .Set(17, GetText(tr.ClientID))
      .Set(18, TrimmedSysId(tr.OrderSysID))
      .SetInt(19, std::atoi(tr.TradeID))
      .Set(21, GetText(tr.TradeTime))
      .Set(22, TrimmedSysId(tr.OrderSysID));
  return t.Join();
}

// The tick in item 15 has three decimals like every SetNumber item: 0.2 is written "0.200".
std::string InstrumentRecord(const std::string& station, const CThostFtdcInstrumentField& i) {
  ItemText t = RecordText(station, 16);
  t.Set(3, ExchangeLetter(GetText(i.ExchangeID)))
      .Set(5, GetText(i.InstrumentID))
      .Set(6, GetText(i.InstrumentName))
      .SetInt(7, i.VolumeMultiple)
      .Set(10, GetText(i.ExpireDate))
      .SetInt(11, i.MaxLimitOrderVolume)
      .Set(13, GetText(i.ProductID))
      .SetNumber(15, i.PriceTick);
  return t.Join();
}

// Close to OrderRecord but not the same layout: from the instrument to the first cancel field each
// item sits one later (instrument 7 instead of 6, status 9 instead of 8), whereas the second
// cancel field is at 33 instead of 35 and the price type at 35 instead of 37. There is no stop
// price.
std::string OrderInsertReply(const std::string& station, const CThostFtdcOrderField& o) {
  ItemText t(37);
  t.Set(0, "A").Set(1, station).Set(2, "6021").Set(3, "Y");
  t.SetInt(4, o.BrokerOrderSeq)
      .Set(5, ExchangeLetter(GetText(o.ExchangeID)))
      .Set(7, GetText(o.InstrumentID))
      .Set(9, StatusLetter(o.OrderStatus))
      .Set(11, o.Direction)
      .Set(13, OffsetLetter(o.CombOffsetFlag[0]))
      .Set(15, HedgeLetter(o.CombHedgeFlag[0]))
      .SetInt(17, o.VolumeTotalOriginal)
      .SetNumber(18, o.LimitPrice)
      .SetInt(19, o.VolumeTraded)
      .SetNumber(20, 0)
      .Set(22, TrimmedSysId(o.OrderSysID))
      .Set(23, GetText(o.ClientID))
      .Set(25, GetText(o.InsertTime))
      .Set(29, GetText(o.CancelTime))
      .Set(31, CancelField1(o))
      .Set(33, CancelField2(o))
      .Set(35, PriceTypeLetter(o.OrderPriceType))
      .Set(36, TimeConditionLetter(o.TimeCondition));
  return t.Join();
}

// An order of 10 cancelled after 3 were traded gives 10 in item 9 and 3 in item 11; the untraded 7
// is left for the reader to work out.
std::string CancelReply(const std::string& station, const CThostFtdcOrderField& o) {
  ItemText t(16);
  t.Set(0, "A").Set(1, station).Set(2, "6022").Set(3, "Y").SetInt(4, 0);
  t.Set(7, StatusLetter(o.OrderStatus))
      .SetInt(9, o.VolumeTotalOriginal)
      .SetInt(11, o.VolumeTraded)
      .SetNumber(12, 0)
      .Set(13, GetText(o.CancelTime))
      .Set(15, CancelField2(o));
  return t.Join();
}

// The volumes come in the opposite order to CancelReply: traded in item 5, original in item 7.
std::string OrderStatusReply(const std::string& station, const CThostFtdcOrderField& o) {
  ItemText t(13);
  t.Set(0, "A").Set(1, station).Set(2, "6020").Set(3, "Y");
  t.Set(4, StatusLetter(o.OrderStatus))
      .SetInt(5, o.VolumeTraded)
      .SetInt(7, o.VolumeTotalOriginal)
      .SetNumber(8, 0)
      .Set(9, GetText(o.CancelTime))
      .SetInt(10, o.BrokerOrderSeq)
      .Set(11, CancelField1(o))
      .Set(12, CancelField2(o));
  return t.Join();
}

// Status '5' alone selects 16004, so an order cancelled after a partial fill is pushed as a
// cancel, with the filled part still in item 23. Unlike the query record, the push has the
// exchange only as a letter, and it adds the user, the sequence number and the order reference.
std::string OrderPush(const std::string& station, const CThostFtdcOrderField& o) {
  int type = o.OrderStatus == '5' ? 16004 : 16002;
  ItemText t = PushText(station, type, 48);
  t.Set(6, GetText(o.UserID))
      .Set(7, GetText(o.InvestorID))
      .SetInt(8, o.BrokerOrderSeq)
      .Set(9, ExchangeLetter(GetText(o.ExchangeID)))
      .Set(11, GetText(o.InstrumentID))
      .Set(13, StatusLetter(o.OrderStatus))
      .Set(15, o.Direction)
      .Set(17, OffsetLetter(o.CombOffsetFlag[0]))
      .Set(19, HedgeLetter(o.CombHedgeFlag[0]))
      .SetInt(21, o.VolumeTotalOriginal)
      .SetNumber(22, o.LimitPrice)
      .SetInt(23, o.VolumeTraded)
      .SetNumber(24, 0)
      .Set(26, TrimmedSysId(o.OrderSysID))
      .Set(27, GetText(o.ClientID))
      .Set(30, GetText(o.InsertTime))
      .Set(33, GetText(o.CancelTime))
      .SetInt(38, o.SequenceNo)
      .Set(41, CancelField2(o))
      .Set(43, PriceTypeLetter(o.OrderPriceType))
      .Set(44, TimeConditionLetter(o.TimeCondition))
      .SetNumber(45, o.StopPrice)
      .Set(47, GetText(o.OrderRef));
  return t.Join();
}

std::string TradePush(const std::string& station, const CThostFtdcTradeField& tr,
                      const CThostFtdcOrderField* order, int order_traded) {
  ItemText t = PushText(station, 16005, 45);
  // Without an order the trade stands for the whole of it: volume and traded both equal the
  // trade's volume, the status is '0' and nothing is left to trade.
  int volume = order ? order->VolumeTotalOriginal : tr.Volume;
  // The order's total may lag behind this trade, so at least the trade's own volume counts, and
  // never more than the order's size. For an order of 10, a total of 7 and a trade of 4 give 7; a
  // total of 0 gives 4; a total of 12 gives 10.
  int traded = std::min(volume, std::max(order_traded, tr.Volume));
  char status = order ? order->OrderStatus : '0';
  // The status follows from the volumes instead of the order's last return: 7 of 10 is '1' (letter
  // p), 10 of 10 is '0' (letter c). A cancelled order keeps '5', since a trade reported after the
  // cancel does not revive it.
  if (order && order->OrderStatus != '5') status = traded >= volume ? '0' : '1';
  t.Set(6, GetText(tr.UserID))
      .Set(7, GetText(tr.InvestorID))
      .SetInt(10, tr.BrokerOrderSeq)
      .Set(11, StatusLetter(status))
      .Set(13, GetText(tr.InstrumentID))
      .Set(15, tr.Direction)
      .Set(17, OffsetLetter(tr.OffsetFlag))
      .Set(19, HedgeLetter(tr.HedgeFlag))
      .SetInt(21, tr.Volume)
      .SetInt(22, volume - traded)  // still to trade
      .SetNumber(23, tr.Price)
      .Set(25, GetText(tr.TradeDate))
      .Set(26, GetText(tr.ClientID))
      .Set(27, TrimmedSysId(tr.OrderSysID))
      .SetInt(28, std::atoi(tr.TradeID))
      .Set(30, GetText(tr.TradeTime))
      .Set(36, TrimmedSysId(tr.OrderSysID))
      .SetInt(43, traded)
      .SetInt(44, volume - traded);
  return t.Join();
}

// The best level is at 20 to 23, both prices before both volumes. Levels 2 to 5 are at 40 to 55,
// all bids before all asks, and there each volume comes before its price.
std::string QuotePush(const std::string& station, const CThostFtdcDepthMarketDataField& d) {
  ItemText t = PushText(station, 16001, 63);
  t.Set(8, ExchangeLetter(GetText(d.ExchangeID)))
      .Set(10, GetText(d.InstrumentID))
      .SetNumber(12, d.PreClosePrice)
      .SetNumber(13, d.OpenPrice)
      .SetNumber(14, d.HighestPrice)
      .SetNumber(15, d.LowestPrice)
      .SetNumber(16, d.LastPrice)
      .SetInt(17, d.Volume)
      .SetNumber(18, d.Turnover)
      .SetNumber(20, d.BidPrice1)
      .SetNumber(21, d.AskPrice1)
      .SetInt(22, d.BidVolume1)
      .SetInt(23, d.AskVolume1)
      .SetNumber(24, d.UpperLimitPrice)
      .SetNumber(25, d.LowerLimitPrice)
      .SetNumber(26, d.PreSettlementPrice)
      .SetNumber(27, d.SettlementPrice)
      .SetNumber(30, d.OpenInterest)
      .SetInt(40, d.BidVolume2)
      .SetNumber(41, d.BidPrice2)
      .SetInt(42, d.BidVolume3)
      .SetNumber(43, d.BidPrice3)
      .SetInt(44, d.BidVolume4)
      .SetNumber(45, d.BidPrice4)
      .SetInt(46, d.BidVolume5)
      .SetNumber(47, d.BidPrice5)
      .SetInt(48, d.AskVolume2)
      .SetNumber(49, d.AskPrice2)
      .SetInt(50, d.AskVolume3)
      .SetNumber(51, d.AskPrice3)
      .SetInt(52, d.AskVolume4)
      .SetNumber(53, d.AskPrice4)
      .SetInt(54, d.AskVolume5)
      .SetNumber(55, d.AskPrice5)
      .SetNumber(56, d.ClosePrice)
      .SetNumber(57, d.PreOpenInterest)
      .Set(58, GetText(d.TradingDay))
      .Set(59, GetText(d.UpdateTime))
      .SetInt(60, d.UpdateMillisec)
      .SetNumber(61, d.CurrDelta)
      .SetNumber(62, d.PreDelta);
  return t.Join();
}

// text_gbk must already be GBK, as nothing is converted here.
std::string LogoutPush(const std::string& station, const std::string& account,
                       const std::string& text_gbk) {
  ItemText t = PushText(station, 15007, 9);
  t.Set(7, account).Set(8, text_gbk);
  return t.Join();
}

}  // namespace ksb2c
