// The keys by which the engine recognises orders and trades.
#pragma once

#include <string>

#include "api/ctp/ctp_fields.h"

// "TradingDay-InvestorID-InstrumentID-BrokerOrderSeq" of an order return.
std::string OrderKey(const CThostFtdcOrderField& order);
// "TradingDay-InvestorID-InstrumentID-OrderSysID-TradeID" of a trade return.
std::string TradeKey(const CThostFtdcTradeField& trade);
