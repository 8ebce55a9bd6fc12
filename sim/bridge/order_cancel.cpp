/*
 * Builds the cancel request for an order and the matcher that decides which received frame
 * finishes the waiting call. The request copies the order's identifying fields and adds the
 * caller's request id and action reference. The matcher looks for those same two values in a
 * refusal, so both functions must be given the same pair.
 */
#include "sim/bridge/order_cancel.h"

#include <cstring>

#include "api/ctp/ctp_constants.h"
#include "common/text_helpers.h"

namespace simbridge {

namespace kind = simbroker::kind;

CThostFtdcInputOrderActionField CancelRequest(const CThostFtdcOrderField& order,
                                              const std::string& broker_id, const std::string& user,
                                              int32_t request_id, int action_ref) {
  CThostFtdcInputOrderActionField a{};
  copy_field(a.BrokerID, broker_id.c_str());
  copy_field(a.InvestorID, user.c_str());
  copy_field(a.UserID, user.c_str());
  a.OrderActionRef = action_ref;
  a.RequestID = request_id;
  a.FrontID = order.FrontID;
  a.SessionID = order.SessionID;
  std::memcpy(a.OrderRef, order.OrderRef, sizeof(a.OrderRef));
  std::memcpy(a.ExchangeID, order.ExchangeID, sizeof(a.ExchangeID));
  std::memcpy(a.OrderSysID, order.OrderSysID, sizeof(a.OrderSysID));
  std::memcpy(a.InstrumentID, order.InstrumentID, sizeof(a.InstrumentID));
  a.ActionFlag = ctp::kActionFlagDelete;
  return a;
}

Matcher CancelEnds(int32_t request_id, int action_ref, int broker_order_seq) {
  return [request_id, action_ref, broker_order_seq](const Frame& f) {
    if (f.header.flow == simbroker::kFlowNone) {
      return f.header.request_id == request_id &&
                     (f.header.kind == kind::kReqOrderAction || f.header.kind == kind::kRspError)
                 ? Match::kTakeAndEnd
                 : Match::kSkip;
    }
    // An error return arrives on a flow, so it is tied to this call by the ids inside its record
    // and not by the header's request id.
    if (f.header.kind == kind::kErrRtnOrderAction) {
      CThostFtdcOrderActionField e;
      return f.Get(&e) && e.RequestID == request_id && e.OrderActionRef == action_ref
                 ? Match::kTakeAndEnd
                 : Match::kSkip;
    }
    // Success is judged by order and status alone: a cancelled return for this order ends the call
    // whoever asked for the cancel.
    CThostFtdcOrderField ret;
    return f.header.kind == kind::kRtnOrder && f.Get(&ret) &&
                   ret.BrokerOrderSeq == broker_order_seq &&
                   ret.OrderStatus == ctp::kOrderStatusCanceled
               ? Match::kTakeAndEnd
               : Match::kSkip;
  };
}

}  // namespace simbridge
