// Conversions between the engine's model and the CTP field records on the wire.
//
// Texts of the model are UTF-8; record texts are GBK. Every To... function fills the
// whole record (zeroed first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "api/ctp/ctp_fields.h"
#include "sim/broker/engine.h"
#include "sim/broker/protocol.h"

namespace simbroker {

// The record size a trader or market-data request of `kind` must carry; 0 for kinds
// the broker does not take. Subscriptions (500003/500004) are multiples of 31 and are
// checked by the caller.
size_t RequestRecordSize(uint32_t kind);

// The error record for one of the err:: numbers (its GBK text); 0 gives "CTP:正确".
ErrorInfo MakeError(int32_t error_id);
// The UTF-8 text of an err:: number.
const char* ErrorText(int32_t error_id);

OrderRequest FromInputOrder(const CThostFtdcInputOrderField& f);
void ToInputOrder(const OrderRequest& r, CThostFtdcInputOrderField* f);
ActionRequest FromInputOrderAction(const CThostFtdcInputOrderActionField& f);
void ToInputOrderAction(const ActionRequest& r, CThostFtdcInputOrderActionField* f);

void ToOrder(const Order& o, const std::string& trading_day, CThostFtdcOrderField* f);
void ToTrade(const Trade& t, const std::string& trading_day, CThostFtdcTradeField* f);
void ToOrderAction(const ActionRecord& a, CThostFtdcOrderActionField* f);
void ToPosition(const PositionRow& r, const AccountSpec& account, const std::string& trading_day,
                CThostFtdcInvestorPositionField* f);
void ToTradingAccount(const Funds& funds, const AccountSpec& account,
                      const std::string& trading_day, CThostFtdcTradingAccountField* f);
void ToInstrument(const InstrumentSpec& s, const std::string& trading_day,
                  CThostFtdcInstrumentField* f);
void ToDepth(const InstrumentSpec& s, const Quote& q, const std::string& trading_day,
             CThostFtdcDepthMarketDataField* f);

// The exchange's full name (UTF-8), empty for an unknown id.
const char* ExchangeName(const std::string& exchange_id);

}  // namespace simbroker
