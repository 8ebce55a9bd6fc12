// The cancel of an order placed through the bridge, as the stand-in libraries that name
// orders by their broker sequence send it: the request and the matcher that ends its call.
#pragma once

#include <cstdint>
#include <string>

#include "api/ctp/ctp_fields.h"
#include "sim/bridge/bridge_session.h"

namespace simbridge {

// Names the order by its front, session and reference and by its exchange number, so
// the broker finds it whichever it looks up.
CThostFtdcInputOrderActionField CancelRequest(const CThostFtdcOrderField& order,
                                              const std::string& broker_id, const std::string& user,
                                              int32_t request_id, int action_ref);

// Ends the call with the refusal (the answer or error answer to request_id, or the error
// return naming request_id and action_ref) or with the order's cancelled return, each
// taken.
Matcher CancelEnds(int32_t request_id, int action_ref, int broker_order_seq);

}  // namespace simbridge
