// Conversion between the simulated broker's CTP-style records and the Esunny foreign
// trade records, on the stand-in's side.
#pragma once

#include <string>

#include "api/ctp/ctp_fields.h"
#include "api/esunny/es_foreign_records.h"

namespace esunny {

// The Esunny order state of a CTP-style order status: '3' queued, '8' part traded and
// queued, '6' part traded and no longer queued, '9' all traded, '7' cancelled (also an
// order that ended with nothing traded), '0' for an order the exchange has not yet taken.
char EsOrderState(char ctp_status);
// "YYYY-MM-DD HH:MM:SS" of a date "YYYYMMDD" and a time "HH:MM:SS".
std::string EsDateTime(const std::string& date, const std::string& time);

// The order part of the records.
ESForeign::TEsOrderInsertReqField ToEsOrder(const CThostFtdcOrderField& o);
ESForeign::TEsOrderInsertReqField ToEsOrder(const CThostFtdcInputOrderField& o);

// An Esunny order as a CTP-style order insert (OrderRef, RequestID and BrokerID are the
// caller's). False when the order is unusable (no commodity or contract, a side other
// than 'B'/'S', an order type other than '1'/'2', no volume, a limit order without a
// price).
bool ToCtpInputOrder(const ESForeign::TEsOrderInsertReqField& es, CThostFtdcInputOrderField* out);

ESForeign::TEsOrderInsertRspField ToEsInsertAnswer(const CThostFtdcOrderField& o);
ESForeign::TEsOrderStateNoticeField ToEsOrderState(const CThostFtdcOrderField& o);
ESForeign::TEsOrderDataNoticeField ToEsOrderData(const CThostFtdcOrderField& o);
ESForeign::TEsMatchInfoNoticeField ToEsMatch(const CThostFtdcTradeField& t);
ESForeign::TEsMoneyQryRspField ToEsMoney(const CThostFtdcTradingAccountField& a);
// A position row with its instrument's multiplier and exchange; the row must hold lots.
ESForeign::TEsHoldQryRspField ToEsHold(const CThostFtdcInvestorPositionField& p, int multiplier,
                                       const std::string& exchange);
ESForeign::TEsCommodityQryRspField ToEsCommodity(const CThostFtdcInstrumentField& i);
ESForeign::TEsContractQryRspField ToEsContract(const CThostFtdcInstrumentField& i);

// A tick as numerator and denominator (0.01 -> 1 / 100, 5 -> 5 / 1, 0.25 -> 25 / 100).
void TickFraction(double tick, double* numerator, int* denominator);

}  // namespace esunny
