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
#include <string>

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

// A price written with `decimals` decimals (as "%.*f" in the C locale), as a text back end
// sends it: zero without a sign (a price of -0 passes the check and must not go out as
// "-0.000").
// Every price the check lets through to a text back end (at most kTextPriceBound) fits and
// reads back as the price rounded to those decimals; a price already on them reads back
// unchanged.
std::string price_text(double price, int decimals);

// The price that price_text(price, decimals) reads back as.
double text_rounded_price(double price, int decimals);

// The check of one order with the installed adapter's bound; a refusal is logged with
// the request id, the price and the volume. 0 or the refusal code. ReporterThread.
int check_order(const CThostFtdcInputOrderField& order, uint32_t request_id);

}  // namespace order_check
