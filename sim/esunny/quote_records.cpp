/*
 * Converts one depth push of the simulated broker into the fixed-layout quote records of the two
 * Esunny quote interfaces. Both conversions split the instrument id into commodity and contract,
 * take the exchange from the depth itself, and gather the numbered price levels into arrays
 * through one shared helper. The functions keep no state, and each record starts zeroed, so a
 * field that is not assigned reads as zero.
 */
#include "sim/esunny/quote_records.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "api/esunny/es_record_io.h"
#include "sim/esunny/es_instrument.h"

namespace esunny {

using ESForeign::get_text;
using ESForeign::set_text;

namespace {

// Writes count values of type T at offset of a packed record (never through a pointer
// to the packed member).
template <class Rec, class T>
void put_array(Rec* r, size_t offset, const T* values, size_t count) {
  // The copy is bytewise, so T must be exactly the member's element type and count must not exceed
  // its length; nothing here checks either.
  std::memcpy(reinterpret_cast<char*>(r) + offset, values, count * sizeof(T));
}

struct Levels {
  double bid[5], ask[5];
  int bid_volume[5], ask_volume[5];
};

Levels LevelsOf(const CThostFtdcDepthMarketDataField& d) {
  // The braces fill Levels by position, so their order must follow the member declarations: bid,
  // ask, bid volume, ask volume.
  return {{d.BidPrice1, d.BidPrice2, d.BidPrice3, d.BidPrice4, d.BidPrice5},
          {d.AskPrice1, d.AskPrice2, d.AskPrice3, d.AskPrice4, d.AskPrice5},
          {d.BidVolume1, d.BidVolume2, d.BidVolume3, d.BidVolume4, d.BidVolume5},
          {d.AskVolume1, d.AskVolume2, d.AskVolume3, d.AskVolume4, d.AskVolume5}};
}

}  // namespace

TapAPIContract ToTapContract(const std::string& exchange, const std::string& instrument_id) {
  ContractName name = SplitSimId(instrument_id);
  TapAPIContract c{};
  set_text(c.ExchangeNo, exchange);
  // Every contract gets type F and both flags N, whatever the instrument id looks like.
  c.CommodityType = 'F';
  set_text(c.CommodityNo, name.commodity);
  set_text(c.ContractNo1, name.contract);
  c.CallOrPutFlag1 = 'N';
  c.CallOrPutFlag2 = 'N';
  return c;
}

TEsQuotRecord ToEsQuot(const CThostFtdcDepthMarketDataField& d) {
  TEsQuotRecord r{};
  ContractName name = SplitSimId(get_text(d.InstrumentID));
  // Replaces any exchange the split produced, so that Market and Code are both built from the
  // depth's own exchange.
  name.exchange = get_text(d.ExchangeID);
  set_text(r.Market, name.exchange);
  set_text(r.Code, InstrumentText(name));
  r.YClose = static_cast<float>(d.PreClosePrice);
  r.YSettle = static_cast<float>(d.PreSettlementPrice);
  r.Open = static_cast<float>(d.OpenPrice);
  r.High = static_cast<float>(d.HighestPrice);
  r.LimitDown = static_cast<float>(d.LowerLimitPrice);
  r.New = static_cast<float>(d.LastPrice);
  r.Low = static_cast<float>(d.LowestPrice);
  r.LimitUp = static_cast<float>(d.UpperLimitPrice);
  r.Volume = static_cast<float>(d.Volume);
  r.Amount = static_cast<float>(d.Turnover);
  r.Position = static_cast<float>(d.OpenInterest);
  r.Settle = static_cast<float>(d.SettlementPrice);
  Levels l = LevelsOf(d);
  // The record holds ten levels and the depth has five, so entries 5 to 9 stay zero.
  float ask[10] = {}, ask_volume[10] = {}, bid[10] = {}, bid_volume[10] = {};
  for (int i = 0; i < 5; ++i) {
    ask[i] = static_cast<float>(l.ask[i]);
    ask_volume[i] = static_cast<float>(l.ask_volume[i]);
    bid[i] = static_cast<float>(l.bid[i]);
    bid_volume[i] = static_cast<float>(l.bid_volume[i]);
  }
  put_array(&r, offsetof(TEsQuotRecord, Ask), ask, 10);
  put_array(&r, offsetof(TEsQuotRecord, AskVol), ask_volume, 10);
  put_array(&r, offsetof(TEsQuotRecord, Bid), bid, 10);
  put_array(&r, offsetof(TEsQuotRecord, BidVol), bid_volume, 10);
  char time[16];
  // The precision limits UpdateTime to eight characters and the modulo limits the milliseconds to
  // three digits, so the text fits: 09:30:00 and 500 give 09:30:00.500.
  std::snprintf(time, sizeof(time), "%.8s.%03d", d.UpdateTime, d.UpdateMillisec % 1000);
  set_text(r.QuoteTime, time);
  return r;
}

TapAPIQuoteWhole ToTapQuote(const CThostFtdcDepthMarketDataField& d) {
  TapAPIQuoteWhole q{};
  q.Contract = ToTapContract(get_text(d.ExchangeID), get_text(d.InstrumentID));
  q.TradingState = '3';  // continuous trading
  // An empty ActionDay falls back to TradingDay.
  std::string day = get_text(d.ActionDay).empty() ? get_text(d.TradingDay) : get_text(d.ActionDay);
  char stamp[40];
  // Cuts a yyyymmdd day into its parts: 20240115 at 09:30:00 and 500 ms becomes 2024-01-15
  // 09:30:00.500. The size checks keep the offsets 4 and 6 inside a short or empty day, whose
  // missing parts print as nothing.
  std::snprintf(stamp, sizeof(stamp), "%.4s-%.2s-%.2s %.8s.%03d", day.c_str(),
                day.size() >= 6 ? day.c_str() + 4 : "", day.size() >= 8 ? day.c_str() + 6 : "",
                d.UpdateTime, d.UpdateMillisec % 1000);
  set_text(q.DateTimeStamp, stamp);
  q.QPreClosingPrice = d.PreClosePrice;
  q.QPreSettlePrice = d.PreSettlementPrice;
  q.QPrePositionQty = static_cast<uint64_t>(d.PreOpenInterest);
  q.QOpeningPrice = d.OpenPrice;
  q.QLastPrice = d.LastPrice;
  q.QHighPrice = d.HighestPrice;
  q.QLimitDownPrice = d.LowerLimitPrice;
  q.QLowPrice = d.LowestPrice;
  q.QLimitUpPrice = d.UpperLimitPrice;
  // A negative count would wrap to a huge unsigned number, so it becomes 0; the level quantities
  // below are treated the same way.
  q.QTotalQty = static_cast<uint64_t>(d.Volume > 0 ? d.Volume : 0);
  q.QTotalTurnover = d.Turnover;
  q.QPositionQty = static_cast<uint64_t>(d.OpenInterest);
  q.QAveragePrice = d.AveragePrice;
  q.QClosingPrice = d.ClosePrice;
  q.QSettlePrice = d.SettlementPrice;
  Levels l = LevelsOf(d);
  // Twenty levels in the record, of which only the first five are filled; the rest stay zero.
  double bid[20] = {}, ask[20] = {};
  uint64_t bid_qty[20] = {}, ask_qty[20] = {};
  for (int i = 0; i < 5; ++i) {
    bid[i] = l.bid[i];
    ask[i] = l.ask[i];
    bid_qty[i] = static_cast<uint64_t>(l.bid_volume[i] > 0 ? l.bid_volume[i] : 0);
    ask_qty[i] = static_cast<uint64_t>(l.ask_volume[i] > 0 ? l.ask_volume[i] : 0);
  }
  put_array(&q, offsetof(TapAPIQuoteWhole, QBidPrice), bid, 20);
  put_array(&q, offsetof(TapAPIQuoteWhole, QBidQty), bid_qty, 20);
  put_array(&q, offsetof(TapAPIQuoteWhole, QAskPrice), ask, 20);
  put_array(&q, offsetof(TapAPIQuoteWhole, QAskQty), ask_qty, 20);
  return q;
}

}  // namespace esunny
