#include "copytrade/order_keys.h"

#include "copytrade/follow_link.h"

// Built as strings from the fixed fields (each read up to its width), so no id is cut
// however long the fields are.
std::string OrderKey(const CThostFtdcOrderField& order) {
  std::string key = FieldText(order.TradingDay);
  key += '-';
  key += FieldText(order.InvestorID);
  key += '-';
  key += FieldText(order.InstrumentID);
  key += '-';
  key += std::to_string(order.BrokerOrderSeq);
  return key;
}

std::string TradeKey(const CThostFtdcTradeField& trade) {
  std::string key = FieldText(trade.TradingDay);
  key += '-';
  key += FieldText(trade.InvestorID);
  key += '-';
  key += FieldText(trade.InstrumentID);
  key += '-';
  key += FieldText(trade.OrderSysID);
  key += '-';
  key += FieldText(trade.TradeID);
  return key;
}
