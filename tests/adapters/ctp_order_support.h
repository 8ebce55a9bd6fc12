// Builders of the records the order-insert and cache tests feed a reporter: positions,
// orders of the book, order requests; and the instruments they put in the cache.
#pragma once

#include <vector>

#include "adapters/ctp/ctp_reporter.h"
#include "adapters/ctp/instrument_cache.h"
#include "api/ctp/ctp_fields.h"
#include "common/text_helpers.h"
#include "tests/adapters/adapter_test_support.h"

namespace adapter_test {

// Puts an instrument of an exchange in the process's instrument cache.
inline void cache_instrument(const char* id, const char* exchange, int multiple = 0) {
  // Value-initialised, so the fields not set below are zero or empty. A caller that leaves out
  // multiple therefore caches an instrument whose VolumeMultiple is 0.
  CThostFtdcInstrumentField instrument{};
  copy_field(instrument.InstrumentID, id);
  copy_field(instrument.ExchangeID, exchange);
  instrument.VolumeMultiple = multiple;
  instrument_cache().Put(instrument);
}

// Filled by position in braces, so the order of the members is part of how callers use it. The
// instrument pointer is not owned and must stay valid until make_position has copied the text.
struct PositionSpec {
  const char* instrument;
  char posi_direction;  // '2' long, '3' short
  char position_date;   // '1' today, '2' yesterday
  int position;
  int today;
  double cost = 0;
  char hedge = ctp::kHedgeSpeculation;
};

inline CThostFtdcInvestorPositionField make_position(const PositionSpec& p,
                                                     const char* investor = "8001") {
  // Fields not assigned here stay zero or empty, the exchange among them, so a position record
  // does not itself say where its instrument trades.
  CThostFtdcInvestorPositionField record{};
  copy_field(record.InstrumentID, p.instrument);
  copy_field(record.BrokerID, "9999");
  copy_field(record.InvestorID, investor);
  record.PosiDirection = p.posi_direction;
  record.HedgeFlag = p.hedge;
  record.PositionDate = p.position_date;
  record.Position = p.position;
  record.TodayPosition = p.today;
  // Yesterday's part is derived, not given: position 5 with today 2 yields 3. It does not look at
  // position_date, and nothing stops a today larger than position from giving a negative number.
  record.YdPosition = p.position - p.today;
  record.PositionCost = p.cost;
  return record;
}

// Delivers one whole position answer (the last record marked), as the API does.
inline void answer_positions(CCTPReporter& reporter, const std::vector<PositionSpec>& positions,
                             int request_id = 9) {
  // The loop below would make no call at all for an empty list. An answer without positions is
  // instead a single call with a null record and the last flag set, which still ends the query.
  if (positions.empty()) {
    reporter.OnRspQryInvestorPosition(nullptr, nullptr, request_id, true);
    return;
  }
  for (size_t i = 0; i < positions.size(); ++i) {
    CThostFtdcInvestorPositionField record = make_position(positions[i]);
    // Only the final record carries the last flag: three positions are delivered with false,
    // false, true. The record lives for one turn of the loop, so its pointer is good only during
    // the callback.
    reporter.OnRspQryInvestorPosition(&record, nullptr, request_id, i + 1 == positions.size());
  }
}

// The status is not worked out from the volumes: an order with volume 5 and traded 5 is still
// marked as queueing unless the caller passes another status.
struct OrderSpec {
  int seq;
  const char* instrument;
  char direction;
  char offset;
  int volume;
  int traded = 0;
  char status = ctp::kOrderStatusNoTradeQueueing;
};

inline CThostFtdcOrderField make_order(const OrderSpec& o) {
  CThostFtdcOrderField order{};
  copy_field(order.BrokerID, "9999");
  copy_field(order.InvestorID, "8001");
  copy_field(order.InstrumentID, o.instrument);
  order.Direction = o.direction;
  // Just the first character of the combined flags is set; the rest stay zero from the
  // initialiser, so the field reads as a one-character string.
  order.CombOffsetFlag[0] = o.offset;
  order.CombHedgeFlag[0] = ctp::kHedgeSpeculation;
  order.VolumeTotalOriginal = o.volume;
  order.VolumeTraded = o.traded;
  order.OrderStatus = o.status;
  order.BrokerOrderSeq = o.seq;
  return order;
}

struct TradeSpec {
  const char* trade_id;
  const char* instrument;
  char direction;
  char offset;
  int volume;
};

inline CThostFtdcTradeField make_trade(const TradeSpec& t) {
  CThostFtdcTradeField trade{};
  copy_field(trade.BrokerID, "9999");
  copy_field(trade.InvestorID, "8001");
  copy_field(trade.InstrumentID, t.instrument);
  copy_field(trade.ExchangeID, "SHFE");
  copy_field(trade.TradeID, t.trade_id);
  trade.Direction = t.direction;
  trade.OffsetFlag = t.offset;
  trade.HedgeFlag = ctp::kHedgeSpeculation;
  trade.Volume = t.volume;
  trade.Price = 3000;
  // The same number that an order made with seq 1 carries. To tie a trade to another order, change
  // BrokerOrderSeq in the returned record.
  trade.BrokerOrderSeq = 1;
  return trade;
}

// An order request of the terminal: body of a 600009 record.
inline st_cpack order_request(const char* instrument, char direction, char offset, int volume,
                              double price = 3000, const char* flag = "",
                              uint32_t request_id = 21) {
  // The account travels in the pack; the broker and investor fields of the order body are left
  // empty.
  st_cpack pack = make_request(TID_ReqOrderInsert, "8001", request_id);
  CThostFtdcInputOrderField order{};
  copy_field(order.InstrumentID, instrument);
  order.Direction = direction;
  order.CombOffsetFlag[0] = offset;
  order.CombHedgeFlag[0] = ctp::kHedgeSpeculation;
  order.OrderPriceType = ctp::kPriceTypeLimitPrice;
  order.TimeCondition = ctp::kTimeConditionGFD;
  order.VolumeCondition = ctp::kVolumeConditionAny;
  order.LimitPrice = price;
  order.VolumeTotalOriginal = volume;
  copy_field(order.BusinessUnit, flag);
  put_body(pack, order);
  return pack;
}

}  // namespace adapter_test
