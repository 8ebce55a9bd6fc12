// What an adapter may send: the one check every adapter's order insert runs on an order
// (plain or quick) before anything of it goes to the broker. A price is finite, not
// negative and at most the back end's bound (AdapterSettings::max_order_price: what its
// record or price text carries, adapter_settings.h); 0, or a price that rounds to 0 from above,
// stays the market order. The volume is at least 1. A refused order is answered by the adapter with
// an error record of the request's type (600009) carrying the code and its text, never with
// silence.
//
// The codes are positive local codes, away from the broker's numbers and from the codes
// that say a request never left (negative returns, "not connected", "not logged in"):
// a refusal here is final, and sending the same order again is refused again.
#pragma once

#include <cstdint>

#include "api/ctp/ctp_fields.h"

namespace order_check {

// A price below 0.
constexpr int kNegativePrice = 992;
// A price that is no number: NaN, infinity or the API's "no value" mark (the largest double).
constexpr int kPriceWithoutValue = 988;
// A price above what the back end's record or text carries.
constexpr int kPriceAboveBound = 987;
// A volume below 1.
constexpr int kVolumeBelowOne = 986;

// 0 when an order of this price and volume may go to a back end whose bound is
// max_price; else the refusal code. Any thread.
int order_fault(double price, int volume, double max_price);

// The text of one of the codes above (UTF-8); null for any other code.
const char* fault_message(int code);

// The error record of a refusal: ErrorID = code, ErrorMsg = its text in GBK.
CThostFtdcRspInfoField fault_record(int code);

// The check of one order with the installed adapter's bound; a refusal is logged with
// the request id, the price and the volume. 0 or the refusal code. ReporterThread.
int check_order(const CThostFtdcInputOrderField& order, uint32_t request_id);

}  // namespace order_check
