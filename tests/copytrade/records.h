// Builders of the records the copy-trading tests feed the engine.
#pragma once

#include <string>
#include <utility>

#include "api/ctp/ctp_fields.h"
#include "common/text_helpers.h"
#include "gateway/st_cpack.h"

namespace copytrade_test {

// Every builder below starts from this, so clear_cpack runs before any field is written and a
// field that a builder leaves alone keeps its cleared value. Set fields only after this call,
// because clearing again would lose them.
inline st_cpack Record(uint32_t rt) {
  st_cpack record;
  clear_cpack(record);
  record.rt = rt;
  return record;
}

// A record with a marker in rid, to follow it through the queues.
inline st_cpack Marked(uint32_t rt, uint32_t marker) {
  st_cpack record = Record(rt);
  // The marker goes into rid and not into the body, so it can be read back without knowing what
  // the record carries.
  record.rid = marker;
  return record;
}

// 900200 as the GUI sends it for one grid row (fields not named stay zero).
struct SetParamRow {
  // The constructor is not explicit, so a test can write SetParamRecord({"8001", "9001"}) and get
  // a row with the defaults below. Both accounts are required; either may be an empty string.
  SetParamRow(std::string order, std::string sample)
      : order_account(std::move(order)), sample_account(std::move(sample)) {}
  std::string order_account;
  std::string sample_account;
  int fixed_volume = 0;
  double ratio = 1.0;
  int active = 1;
  bool first = false;  // success 1: the first 900200 of a start sequence
  std::string include;
  std::string exclude;
  int reverse = 0;
  int side_filter = 0;
  int market = 0;
  int open_mode = 0;
  int open_ticks = 0;
  int open_interval = 0;
  int open_reorder_ticks = 0;
  int open_reorder_limit = 0;
  int close_mode = 0;
  int close_ticks = 0;
  int close_interval = 0;
  int close_reorder_ticks = 0;
  int close_reorder_limit = 0;
};

// Maps a row onto the generic body fields. The numbered slots do not follow the order of the row,
// so check each pair when adding a setting.
inline st_cpack SetParamRecord(const SetParamRow& p) {
  st_cpack record = Record(TID_GDSetParam);
  record.success = p.first ? 1 : 0;
  // Set to 1 for every row, whatever its contents; only success changes with the row.
  record.more = 1;
  copy_field(record.body.sname, p.order_account.c_str());
  copy_field(record.body.sname2, p.sample_account.c_str());
  record.body.lvol0 = p.fixed_volume;
  record.body.damt0 = p.ratio;
  record.body.lwithdraw_flag = p.active;
  // A constant with no counterpart in SetParamRow, so a test that needs another value must change
  // the returned record.
  record.body.lbank_acc_type = 1;
  copy_field(record.body.vsvarstr2, p.include.c_str());
  copy_field(record.body.vsvarstr3, p.exclude.c_str());
  record.body.lsafe_level = p.reverse;
  record.body.lbank_acc_type2 = p.side_filter;
  record.body.lvol10 = p.market;
  record.body.lvol1 = p.open_mode;
  record.body.lvol2 = p.open_ticks;
  record.body.lvol3 = p.open_interval;
  record.body.lvol4 = p.open_reorder_ticks;
  // The numbering jumps here: the opening limit uses lvol11 and the closing limit lvol12, while
  // lvol10 already holds market and lvol5 is not written.
  record.body.lvol11 = p.open_reorder_limit;
  record.body.lvol6 = p.close_mode;
  record.body.lvol7 = p.close_ticks;
  record.body.lvol8 = p.close_interval;
  record.body.lvol9 = p.close_reorder_ticks;
  record.body.lvol12 = p.close_reorder_limit;
  return record;
}

// 900201 / 900202 naming an instance (and a link when sample is not empty).
inline st_cpack ControlRecord(uint32_t rt, const std::string& order_account,
                              const std::string& sample_account = "") {
  // With an empty order_account the record names no instance, which is how the tests ask for a
  // stop of everything.
  st_cpack record = Record(rt);
  record.success = 1;
  copy_field(record.body.sname, order_account.c_str());
  copy_field(record.body.sname2, sample_account.c_str());
  return record;
}

inline st_cpack InstrumentRecord(const std::string& id, double price_tick, bool last = true,
                                 const std::string& exchange = "CFFEX") {
  // Value initialisation zeroes the whole struct, so strings and prices that are not set below
  // reach the engine as empty or 0.
  CThostFtdcInstrumentField instrument = {};
  copy_field(instrument.InstrumentID, id.c_str());
  copy_field(instrument.ExchangeID, exchange.c_str());
  instrument.PriceTick = price_tick;
  st_cpack record = Record(TID_ReqQryInstrument);
  record.success = 1;
  record.rec_count = 1;
  // The flag is inverted: last = true gives more = 0, which ends an answer, and last = false gives
  // more = 1.
  record.more = last ? 0 : 1;
  put_body(record, instrument);
  return record;
}

// Sets only the contract and the last price; price limits and the day's extremes stay 0.
// LimitQuoteRecord fills those as well.
inline st_cpack QuoteRecord(const std::string& id, double last_price) {
  CThostFtdcDepthMarketDataField quote = {};
  copy_field(quote.InstrumentID, id.c_str());
  quote.LastPrice = last_price;
  st_cpack record = Record(TID_OnRtnDepthMarketData);
  record.rec_count = 1;
  put_body(record, quote);
  return record;
}

// Returns the bare CTP struct and not a record, so a test can change status or volumes before
// passing it to OrderReturnRecord, and can send the same order again in a later state.
inline CThostFtdcOrderField Order(const std::string& day, const std::string& investor,
                                  const std::string& instrument, int broker_order_seq) {
  CThostFtdcOrderField order = {};
  copy_field(order.TradingDay, day.c_str());
  copy_field(order.InvestorID, investor.c_str());
  copy_field(order.UserID, investor.c_str());
  copy_field(order.InstrumentID, instrument.c_str());
  // Together with day, investor and instrument this number makes up the order's cache key, so two
  // orders meant to be distinct must differ in at least one of the four.
  order.BrokerOrderSeq = broker_order_seq;
  // In CTP '3' means nothing is traded yet and the order is still queueing.
  order.OrderStatus = '3';
  return order;
}

inline st_cpack OrderReturnRecord(const CThostFtdcOrderField& order) {
  st_cpack record = Record(TID_OnRtnOrder);
  record.success = 1;
  record.rec_count = 1;
  put_body(record, order);
  return record;
}

// Takes a trade the test has filled itself, since there is no builder for the trade struct here.
inline st_cpack TradeReturnRecord(const CThostFtdcTradeField& trade) {
  st_cpack record = Record(TID_OnRtnTrade);
  record.success = 1;
  record.rec_count = 1;
  put_body(record, trade);
  return record;
}

// A quote with price limits (and the day's extremes).
inline st_cpack LimitQuoteRecord(const std::string& id, double last, double lower, double upper,
                                 double lowest = 0.0, double highest = 0.0) {
  // The five prices are all doubles in the order last, lower, upper, lowest, highest, so swapped
  // arguments still compile.
  CThostFtdcDepthMarketDataField quote = {};
  copy_field(quote.InstrumentID, id.c_str());
  quote.LastPrice = last;
  quote.LowerLimitPrice = lower;
  quote.UpperLimitPrice = upper;
  quote.LowestPrice = lowest;
  quote.HighestPrice = highest;
  st_cpack record = Record(TID_OnRtnDepthMarketData);
  record.rec_count = 1;
  put_body(record, quote);
  return record;
}

}  // namespace copytrade_test
