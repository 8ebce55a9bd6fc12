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
// Clears the password fields of a request record of `kind` (password changes, bank
// requests) in place, so that an answer echoing it carries none. Other kinds and sizes
// other than the kind's record are left alone.
void ClearPasswords(uint32_t kind, char* record, size_t size);

// The error record for one of the err:: numbers (its GBK text); 0 gives "CTP:正确".
// Other numbers (a refusal set by the controls) get "CTP:模拟拒绝".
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

// Bank requests as the futures side sends them (passwords included: the engine checks
// and clears them).
BankRequest FromReqTransfer(const CThostFtdcReqTransferField& f, BankRequest::Type type);
BankRequest FromReqQueryAccount(const CThostFtdcReqQueryAccountField& f);
// The returns of a bank request: a transfer (400014/400015), its error return
// (400019/400020), a bank balance (400018) and its error return (400023). No password
// ever goes back.
void ToRspTransfer(const BankResult& r, const AccountSpec& account, const std::string& trading_day,
                   CThostFtdcRspTransferField* f);
void ToReqTransfer(const BankResult& r, const AccountSpec& account, const std::string& trading_day,
                   CThostFtdcReqTransferField* f);
void ToNotifyQueryAccount(const BankResult& r, const AccountSpec& account,
                          const std::string& trading_day, CThostFtdcNotifyQueryAccountField* f);
void ToReqQueryAccount(const BankResult& r, const AccountSpec& account,
                       const std::string& trading_day, CThostFtdcReqQueryAccountField* f);
void ToTransferSerial(const BankResult& r, const AccountSpec& account,
                      const std::string& trading_day, CThostFtdcTransferSerialField* f);
void ToAccountregister(const BankState& bank, const AccountSpec& account,
                       const std::string& trading_day, CThostFtdcAccountregisterField* f);
void ToPositionDetail(const PositionDetail& lot, const InstrumentSpec& spec, double mark_price,
                      const AccountSpec& account, const std::string& trading_day,
                      CThostFtdcInvestorPositionDetailField* f);

// The exchange's full name (UTF-8), empty for an unknown id.
const char* ExchangeName(const std::string& exchange_id);

}  // namespace simbroker
