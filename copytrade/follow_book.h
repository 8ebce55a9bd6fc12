// FollowBook: what an order account has followed and hedged, kept by the engine across the
// re-creation of its StrategyGD instance (a stop of all following destroys every instance;
// a later 900200 creates a new one, which takes up the same book).
//
// Dispatch thread only; nothing here takes a lock.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api/ctp/ctp_fields.h"
#include "copytrade/hedge_order.h"
#include "gateway/st_cpack.h"

// How a mode 1 ("成交") follow key was sized so far. While the sample order's volume is
// unknown (its trade came before any return of it), each trade is hedged by its own volume;
// once the order is known, only what is still missing of its volume is hedged.
struct FollowCoverage {
  int sample_lots = 0;           // sample lots covered by the hedges sent
  int hedge_lots = 0;            // lots of the hedges sent (re-orders not counted)
  bool order_known = false;      // the hedges were sized from the order's volume
  std::set<std::string> trades;  // trade keys already counted (a replay counts once)
};

// Tracking records that arrived while the account had no instance are held (at most this
// many) and handed to the next instance, so that a hedge placed before a stop of all
// following is still tracked afterwards.
inline constexpr size_t kMaxHeldRecords = 1000;

struct FollowBook {
  // (TradingDay, InstrumentID) and (TradingDay, BrokerOrderSeq); see StrategyGD.
  using DayInstrument = std::pair<std::string, std::string>;
  using DayOrder = std::pair<std::string, int>;

  std::map<std::string, int> followed;                     // follow key -> request id of its hedge
  std::map<std::string, FollowCoverage> coverage;          // mode 1 follow keys
  std::map<int, HedgeOrder> hedge_orders;                  // request id -> hedge order
  std::map<std::string, CThostFtdcOrderField> own_orders;  // OrderKey -> latest return
  std::map<DayInstrument, std::set<int>> cancelled_by_instrument;  // -> BrokerOrderSeq
  std::set<DayOrder> cancel_requested;  // orders with a cancel sent and not refused
  // Request ids of the day's journalled hedges (every process's): a new hedge never takes
  // one, so no return of an earlier process's order is taken for it.
  std::set<int> journalled_ids;
  // The broker's orders journalled that day as some hedge's (every process's): never taken
  // by its contents for another hedge.
  std::set<DayOrder> journalled_orders;
  // The engine's own order query (600017) for hedges without any return, awaiting its
  // answer (0: none), and when it went out (clock_now_ms()). Kept with the hedges, so an
  // instance made anew still matches the answer.
  int order_query_id = 0;
  uint64_t order_query_at_ms = 0;
  // The order account's adapter answers an insert it has handed on (some hedge's 600009
  // came without an error): until a hedge's answer comes, its request may still wait in
  // the adapter, behind which a query on another of its threads can overtake it.
  bool answers_inserts = false;
  // The highest order number of the order account's own returns seen by this process, and
  // its trading day: a hedge placed now gets a higher one.
  std::string highest_order_day;
  int32_t highest_order_seq = 0;
  // Hedges placed by this process so far (HedgeOrder::placement), and their count when
  // the order answer now arriving began (order_answer_open).
  uint64_t placements = 0;
  bool order_answer_open = false;
  uint64_t order_answer_placements = 0;
  // The own orders of the order answer under way that named no hedge's request id. Kept
  // here: a stop of all that ends the instance in the middle of an answer must not lose
  // the part the old instance read.
  std::vector<CThostFtdcOrderField> unnamed_answer_orders;
  std::vector<st_cpack> held;  // tracking records seen while no instance existed
  size_t held_dropped = 0;     // held records refused at kMaxHeldRecords
};
