// HedgeOrder: one hedge order placed by a StrategyGD and its re-order state.
#pragma once

#include <cstdint>
#include <string>

#include "api/ctp/ctp_fields.h"
#include "copytrade/follow_link.h"

// States of a hedge order.
enum HedgeOrderState : uint32_t {
  kHedgeWorking = 0,          // placed; re-ordered once its interval has passed
  kHedgeAwaitingReorder = 1,  // a cancel for re-ordering was requested
  kHedgeToCancel = 2,         // the sample order was cancelled: cancel this one too
  kHedgeCancelling = 3,       // the cancel of state 2 was accepted
  // Refused before it reached the broker (the order account was down): sent again under a
  // new request id once the account may be back, until account_wait_until_ms.
  kHedgeAwaitingAccount = 4,
};

// How many of its re-order intervals (at least kMinReorderIntervalSeconds each) a chain
// waits for its order account before it ends reported unhedged.
inline constexpr int32_t kAccountWaitIntervals = 10;

// How often the broker may refuse the cancel of one hedge order it still holds working
// before the engine stops trying and reports it.
inline constexpr int32_t kMaxCancelTries = 3;

// Kept in StrategyGD::hedge_orders under the request id of its 600009.
struct HedgeOrder {
  FollowLink link;                             // copy of the link at the time of placing
  std::string tag;                             // the follow key (a TradeKey can be ~90 characters)
  char sample_account[24] = {};                // the sample's InvestorID
  CThostFtdcInputOrderField input_order = {};  // as sent; replaced by the 600009 answer
  CThostFtdcOrderField order = {};             // latest order return; all zero until the first
  uint64_t placed_at_ms = 0;                   // clock_now_ms() at placing (monotonic)
  uint64_t answered_at_ms = 0;                 // at its request's first answer (0: none yet)
  uint32_t interval = 0;                       // seconds it may rest before re-ordering (0 = never)
  uint32_t state = kHedgeWorking;
  int32_t reorder_ticks = 0;
  double price_tick = 0.0;
  int32_t reorder_count = 0;  // re-orders done so far in this chain
  int32_t market = 0;         // 1 = price the next re-order in market mode
  // Request id of the cancel sent last and not answered by a refusal yet (0: none). A
  // refusal (600012 with an error, 400006) is matched to the hedge through it.
  int32_t cancel_request_id = 0;
  // Cancels of this order the broker refused; at kMaxCancelTries no further cancel is
  // sent.
  int32_t cancel_refusals = 0;
  // clock_now_ms() when the pending cancel went out or last heard of (an order return).
  uint64_t cancel_heard_at_ms = 0;
  // clock_now_ms() before which no cancel is sent again (after a local refusal).
  uint64_t cancel_not_before_ms = 0;
  // A cancel the broker refused says that its view of the order and the engine's differ
  // (the order may have finished and its return been lost): clock_now_ms() of that refusal
  // (0: none to settle), and the engine's order query (600017) sent since, whose answer
  // settles it (0: none out yet). No cancel is sent again before that answer.
  uint64_t cancel_refused_at_ms = 0;
  int32_t refusal_query_id = 0;
  // clock_now_ms() before which a hedge waiting for its account is not sent again, and
  // after which its chain stops waiting (0: not waiting). A re-order refused by
  // Fut_Request waits under the same bound.
  uint64_t resend_not_before_ms = 0;
  uint64_t account_wait_until_ms = 0;
  // The engine's order query (600017) that is to say whether the broker holds this hedge,
  // which has had no order return for its re-order interval (0: none asked).
  int32_t unheard_query_id = 0;
  // Its request was refused with a fate unknown (the connection lost while waiting, no
  // answer in time): the broker's answer to the order query settles it. Found there, it is
  // followed; not found, its chain ends reported unhedged (never sent again: it may have
  // reached the broker and finished unrecognised).
  bool outcome_unknown = false;
  // Taken from the journal at a start: tracked from its next order return on, and not
  // re-ordered before one arrives.
  bool restored = false;
  // For one restored: the time of an order answer that left it undecided (an order of its
  // contents there could be a hedge's just sent, whose returns were still on their way);
  // the broker is asked again from then on. 0: none.
  uint64_t recheck_from_ms = 0;
  // The broker's number of this hedge's order (BrokerOrderSeq, and OrderSysID when the
  // return named one) as journalled; 0: not journalled yet. After a restart a return or
  // answer that names no request id is this hedge's when it names this number.
  int32_t journalled_order_seq = 0;
  std::string journalled_sys_id;
  // A number its order is known to be above: for a hedge placed by this process the
  // highest order number of the account seen before it went out; for one restored, the
  // highest journalled before its record (its order went out after the record was
  // written). 0: none known.
  int32_t order_seq_floor = 0;
  // Its place in the order of this process's hedges (FollowBook::placements); 0: restored.
  uint64_t placement = 0;
};
