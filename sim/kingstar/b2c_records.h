// The B2C texts made from the broker's CTP-style records: query records (fetched with
// function 0), order and cancel replies, and pushed records. Each puts its items where
// the B2C reporter reads them (docs/vendor-apis.md lists them), blanks elsewhere.
#pragma once

#include <string>

#include "api/ctp/ctp_fields.h"

namespace ksb2c {

// The cancel fields of an order: the exchange id and the OrderSysID without its blanks.
std::string CancelField1(const CThostFtdcOrderField& o);
std::string CancelField2(const CThostFtdcOrderField& o);
// OrderSysID without the blanks it is right-aligned with.
std::string TrimmedSysId(const char* order_sys_id);

// Function 0 records (items 0-2 "A", station, "0").
std::string OrderRecord(const std::string& station, const CThostFtdcOrderField& o);
std::string TradeRecord(const std::string& station, const CThostFtdcTradeField& t);
std::string InstrumentRecord(const std::string& station, const CThostFtdcInstrumentField& i);

// The 6021 reply of an accepted order.
std::string OrderInsertReply(const std::string& station, const CThostFtdcOrderField& o);
// The 6022 reply of a cancelled order.
std::string CancelReply(const std::string& station, const CThostFtdcOrderField& o);
// The 6020 reply.
std::string OrderStatusReply(const std::string& station, const CThostFtdcOrderField& o);

// Pushes ("P", station, " ", type, ...).
// 16002 for an order's returns, 16004 once it is cancelled.
std::string OrderPush(const std::string& station, const CThostFtdcOrderField& o);
// 16005; order: the latest return of the trade's order (status and volumes), when known.
std::string TradePush(const std::string& station, const CThostFtdcTradeField& t,
                      const CThostFtdcOrderField* order, int order_traded);
// 16001.
std::string QuotePush(const std::string& station, const CThostFtdcDepthMarketDataField& d);
// 15007: the server ended the account's session.
std::string LogoutPush(const std::string& station, const std::string& account,
                       const std::string& text_gbk);

}  // namespace ksb2c
