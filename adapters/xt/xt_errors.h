// The XT adapter's own refusals (requests answered with an error record, nothing sent),
// and the error record of an XT error. Codes lie beside the CTP adapter's
// (local_errors.h), away from the broker's and the XT library's numbers.
#pragma once

#include <cstring>
#include <string>

#include "adapters/skeleton/error_record.h"
#include "adapters/skeleton/field_text.h"
#include "api/ctp/ctp_fields.h"
#include "api/xt/xt_trader_api.h"
#include "common/gbk.h"

namespace xt_local {

// An order whose instrument's exchange is unknown (XT orders must name their market).
constexpr int kNoMarket = 990;
// A cancel of an order the reporter does not know (no XT order id to cancel).
constexpr int kUnknownOrder = 989;

// An error record: ErrorID = id, ErrorMsg = text (GBK), cut on a character boundary
// within n bytes (at most the field).
inline CThostFtdcRspInfoField error_record(int id, const std::string& gbk_text, size_t n = 80) {
  return gbk_error_record(id, gbk_text, n);
}

// The error record of an XT error: its id and message (at most 80 bytes).
inline CThostFtdcRspInfoField error_record(const xti::XtError& error) {
  return error_record(error.id, ctp_text::field_text(error.msg));
}

}  // namespace xt_local
