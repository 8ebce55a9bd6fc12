// Conversions between the CTP records the rest of the system speaks and the Esunny
// foreign trade API's records. An instrument is named in CTP records by its instrument
// text, exchange, commodity and contract joined by blanks ("HKEX HSI 2701").
//
// Free functions; those that name an instrument read the product table (and a fill the
// order-answer table) under that table's lock. Any thread.
#pragma once

#include <string>

#include "api/ctp/ctp_fields.h"
#include "api/esunny/es_foreign_records.h"
#include "api/esunny/esunny_quot.h"
#include "api/esunny/tap_quote_api.h"

namespace yswp {

// "EXCH COMM CONTRACT"; the exchange is the product table's, empty when the commodity is
// unknown (the text then begins with a blank).
std::string FormatInstrumentId(const std::string& commodity, const std::string& contract);
// The commodity and contract of an instrument text: after the first and the second '_'
// or ' ' (both needed), or without any separator the letters before the first digit and
// the rest. Both empty when the text has neither form.
void SplitContractCode(const std::string& text, std::string* commodity, std::string* contract);
// "YYYY-MM-DD HH:MM:SS" -> "YYYYMMDD", "HH:MM:SS".
void SplitDateTime(const std::string& text, std::string* date, std::string* time);
// An Esunny order state -> CTP OrderStatus ('a' for a state it does not name).
char MapOrderState(char state);
// The exchange code translated by [ESHQ] EXCHTRANSFORM (quote pushes), respectively
// EXCHTRANSFORM_HQ_SUB (subscriptions); unchanged when it has no entry.
void TransformExchange(std::string& exchange);
void TransformExchangeForQuoteSub(std::string& exchange);

// ---- requests ----
ESForeign::TEsOrderInsertReqField ToEsOrder(const CThostFtdcInputOrderField& order);
ESForeign::TEsOrderQryReqField ToOrderQuery(const CThostFtdcQryOrderField& query);
ESForeign::TEsMatchQryReqField ToMatchQuery(const CThostFtdcQryTradeField& query);
ESForeign::TEsHoldQryReqField ToHoldQuery(const CThostFtdcQryInvestorPositionField& query);
ESForeign::TEsMoneyQryReqField ToMoneyQuery(const CThostFtdcQryTradingAccountField& query);

// ---- answers and pushes ----
CThostFtdcInputOrderField ToInputOrder(const ESForeign::TEsOrderInsertReqField& order);
CThostFtdcOrderField ToOrder(const ESForeign::TEsOrderInsertRspField& answer);
CThostFtdcOrderField ToOrder(const ESForeign::TEsOrderStateNoticeField& state);
CThostFtdcOrderField ToOrder(const ESForeign::TEsOrderDataNoticeField& info);
// The order-answer table's entry of a state or info record.
ESForeign::TEsOrderInsertRspField OrderAnswerOf(const ESForeign::TEsOrderStateNoticeField& state);
ESForeign::TEsOrderInsertRspField OrderAnswerOf(const ESForeign::TEsOrderDataNoticeField& info);
// A fill; instrument, direction and flags come from the order-answer table, else from
// the match record's own commodity, contract and side (empty when it has none).
CThostFtdcTradeField ToTrade(const ESForeign::TEsMatchInfoNoticeField& match);
// Money of one currency (SettlementID, Balance and PreBalance are the callback's).
CThostFtdcTradingAccountField ToAccount(const ESForeign::TEsMoneyQryRspField& money);
// A net position; PositionCost and PositionProfit before the volume multiple.
CThostFtdcInvestorPositionField ToPosition(const ESForeign::TEsHoldQryRspField& hold);
CThostFtdcProductField ToProduct(const ESForeign::TEsCommodityQryRspField& commodity);
// ExchangeID, VolumeMultiple and PriceTick are the contract answer's (from the product).
CThostFtdcInstrumentField ToInstrument(const ESForeign::TEsContractQryRspField& contract);

// ---- damaged records ----
// What makes a record unusable, "" when it is usable: a number that is not finite, a
// volume, lot count or multiplier below 0 (a fill's 1) or past what an int carries, a
// tick below 0. A damaged record is logged with this and not posted (nor
// stored); a converter given one anyway never casts out of range (the number reads 0).
std::string Damage(const TEsQuotRecord& quote);
std::string Damage(const TapAPIQuoteWhole& quote);
std::string Damage(const ESForeign::TEsMoneyQryRspField& money);
std::string Damage(const ESForeign::TEsHoldQryRspField& hold);
std::string Damage(const ESForeign::TEsCommodityQryRspField& commodity);
std::string Damage(const ESForeign::TEsMatchInfoNoticeField& match);
// An order answer or return: a price that is not finite, a volume below 1, a traded
// volume below 0 or above the volume.
std::string Damage(const ESForeign::TEsOrderInsertRspField& answer);
std::string Damage(const ESForeign::TEsOrderStateNoticeField& state);
std::string Damage(const ESForeign::TEsOrderDataNoticeField& info);

// ---- quotes ----
// InstrumentID is the quote's own code text. The lower price limit goes to
// LowerLimitPrice, the day's low to LowestPrice; the upper limit stays 0.
CThostFtdcDepthMarketDataField ToDepth(const TEsQuotRecord& quote);
// InstrumentID is "EXCH COMM CONTRACT" with the exchange through TransformExchange.
CThostFtdcDepthMarketDataField ToDepth(const TapAPIQuoteWhole& quote);

}  // namespace yswp
