// The XT stand-in's record conversions: the broker's CTP-style records into the XT
// records the callbacks carry, and an XT order into the broker's order insert.
#pragma once

#include <string>
#include <vector>

#include "api/ctp/ctp_fields.h"
#include "api/xt/xt_trader_api.h"

namespace xtsim {

// XT's order status for a CTP-style OrderStatus ('0' unknown for 'a', 'b', 'c').
char XtStatus(char ctp_status);

void ToOrderDetail(const CThostFtdcOrderField& o, xti::COrderDetail* d);
void ToDealDetail(const CThostFtdcTradeField& t, xti::CDealDetail* d);
void ToAccountDetail(const CThostFtdcTradingAccountField& a, xti::CAccountDetail* d);
// request_id is the client's id of the refused order (0 when it is not this client's):
// the broker's record carries the id the order had on the wire.
void ToOrderError(const CThostFtdcInputOrderField& o, int request_id, int error_id,
                  const char* error_msg, xti::COrderError* e);
void ToCancelError(const CThostFtdcOrderActionField& a, int error_id, const char* error_msg,
                   xti::CCancelError* e);
// One record per date of a position: a record with both today's and yesterday's lots
// becomes two, the amounts shared by volume; empty positions give none.
std::vector<xti::CPositionStatics> ToPositionStatics(const CThostFtdcInvestorPositionField& p);

// The CTP-style offset of an operation type; 0 for one the library does not know. A close
// of the operation types 6 and 8 (today's or any) is '1' unless close_today is set.
char OffsetOf(int operation_type, bool close_today);
// '0' buy or '1' sell; 0 for an unknown operation type.
char DirectionOf(int operation_type);
// Whether the operation closes without naming yesterday's lots (6, 8).
bool ClosesAny(int operation_type);

// The order insert for an XT order: price type 11 limit (good for the day), 12 any price
// (immediate or cancel, price 0). Fields the broker needs from the session (broker id,
// user, reference, request id) are the caller's.
void ToInputOrder(const xti::COrdinaryOrder& x, char offset, CThostFtdcInputOrderField* o);

}  // namespace xtsim
