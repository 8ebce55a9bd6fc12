// Where each record type goes inside the engine: which queue takes it, what the
// engine-wide dispatch does with it and what an instance does with it. The queues, the
// dispatch and the instances switch on these functions, so this file is the routing
// table of the engine.
#pragma once

#include <cstdint>

#include "gateway/type_codes.h"

// The three record queues of the engine.
enum class QueueKind {
  kRequest,     // control records from the GUI (STGF_Request)
  kResponse,    // every other record: orders, trades, answers, events
  kMarketData,  // quotes (300005)
};

// The control records the GUI sends: 900100-900102 (accepted, not acted on) and
// 900200-900202.
constexpr bool is_control_type(uint32_t rt) {
  return (rt >= TID_StgfReserved100 && rt <= TID_StgfReserved102) ||
         (rt >= TID_GDSetParam && rt <= TID_GDStop);
}

// A record delivered by the gateway: quotes to the market-data queue, everything else to
// the response queue.
constexpr QueueKind queue_for_response(uint32_t rt) {
  return rt == TID_OnRtnDepthMarketData ? QueueKind::kMarketData : QueueKind::kResponse;
}

// A record given to STGF_Request: control records to the request queue; any other code
// is taken exactly as if the gateway had delivered it.
constexpr QueueKind queue_for_request(uint32_t rt) {
  return is_control_type(rt) ? QueueKind::kRequest : queue_for_response(rt);
}

// The timer record the dispatch thread makes every 500 ms: only its rt is meaningful.
constexpr uint32_t kTimerType = 0;

// What the engine-wide dispatch (Engine::DispatchRecord) does with a record.
enum class EngineRoute {
  kIgnore,         // nothing (900100-900102 and every code not listed)
  kSetOrStart,     // 900200/900201: to the instance named by sname (900200 creates it)
  kStop,           // 900202: the named instance, or every instance and empty the registry
  kInstrument,     // 600026: instrument cache and the IF/IC/IH subscriptions
  kOrderReturn,    // 400003: order cache and log line, then every instance
  kTradeReturn,    // 400004: log line, then every instance
  kEveryInstance,  // timer, 300005, 400005, 400006, 600009, 600012, 600017: every instance
  kQuoteSession,   // 500002, 500005 answers (a market-data session opened), 500004 answers
                   // (an instrument unsubscribed): what the engine subscribed is forgotten
};

constexpr EngineRoute engine_route(uint32_t rt) {
  switch (rt) {
    case TID_GDSetParam:
    case TID_GDStart:
      return EngineRoute::kSetOrStart;
    case TID_GDStop:
      return EngineRoute::kStop;
    case TID_ReqQryInstrument:
      return EngineRoute::kInstrument;
    case TID_OnRtnOrder:
      return EngineRoute::kOrderReturn;
    case TID_OnRtnTrade:
      return EngineRoute::kTradeReturn;
    case kTimerType:
    case TID_OnRtnDepthMarketData:
    case TID_OnErrRtnOrderInsert:
    case TID_OnErrRtnOrderAction:
    case TID_ReqOrderInsert:
    case TID_ReqOrderAction:
    case TID_ReqQryOrder:
      return EngineRoute::kEveryInstance;
    case TID_MdConnect:
    case TID_MdReqUserLogin:
    case TID_UnSubscribeMarketData:
      return EngineRoute::kQuoteSession;
    default:
      return EngineRoute::kIgnore;
  }
}

// What one instance (StrategyGD::OnRecord) does with a record.
enum class InstanceRoute {
  kIgnore,          // nothing (every code not listed)
  kReorder,         // timer: the re-order pass
  kQuote,           // 300005: keep the quote, then the re-order pass
  kTrackAndFollow,  // 400003, 400004: hedge tracking, then following of the sample
  kTrack,           // 400005, 400006, 600009, 600012, 600017: hedge tracking only
  kSet,             // 900200: DoSet
  kStart,           // 900201: DoStart
  kStop,            // 900202: DoStop
};

constexpr InstanceRoute instance_route(uint32_t rt) {
  switch (rt) {
    case kTimerType:
      return InstanceRoute::kReorder;
    case TID_OnRtnDepthMarketData:
      return InstanceRoute::kQuote;
    case TID_OnRtnOrder:
    case TID_OnRtnTrade:
      return InstanceRoute::kTrackAndFollow;
    case TID_OnErrRtnOrderInsert:
    case TID_OnErrRtnOrderAction:
    case TID_ReqOrderInsert:
    case TID_ReqOrderAction:
    case TID_ReqQryOrder:
      return InstanceRoute::kTrack;
    case TID_GDSetParam:
      return InstanceRoute::kSet;
    case TID_GDStart:
      return InstanceRoute::kStart;
    case TID_GDStop:
      return InstanceRoute::kStop;
    default:
      return InstanceRoute::kIgnore;
  }
}
