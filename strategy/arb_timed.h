// The one-leg engines of the built-in types 101 (ArbPolicyMyBase: timed or breakout
// opens) and 800 (ArbPolicyPreOrder: a pre-placed open at base_price), with their exits:
// end of day, time stop, take profit, stop loss and trailing stop, profit wait.
//
// Intervals (hold, open interval, refresh) come from clock_now_ms() and scaled_ms, never
// from differences of wall-clock times, which jump. Times of day (09:00, 15:00,
// open_from, open_until) come from local_now(). "Seconds before 15:00" count only before
// 15:00: at night no end-of-day exit fires and no close guard holds.
//
// Runs under the built-in strategies' lock, as ArbPolicy.
#pragma once

#include <cstdint>
#include <set>

#include "strategy/arb_policy.h"

class ArbPolicyMyBase : public ArbPolicy {
 public:
  ArbPolicyMyBase(ArbStrategy* strategy, ArbServices* services);

  bool CloseCheck() override;
  bool OpenCheck() override;
  bool enabled() const { return enabled_; }
  double stop_price() const { return stop_price_; }

 protected:
  size_t HistoryLimit() const override;
  // Slot 3: type 101 the breakout check.
  virtual bool EntryCheck();
  // Slot 4: type 101 nothing.
  virtual bool ExtraCloseCheck() { return false; }
  // Opens a group on leg 0 in direction ('0' buy, '1' sell) at price (0: off the book).
  // signal, when given, is logged first. Nothing changes while the group waits
  // (GroupReady); false then.
  bool CustomDoOpen(char direction, double price, const char* signal = nullptr);
  // Closes what the group traded; its close is recorded only when the order went out.
  bool SendCloseOrder(const OrderGroup& group, double price);
  // Whether leg 0's last price is usable; otherwise the wait is logged (once).
  bool LastPriceUsable();
  // Cancels the pending groups' leg-0 orders and refreshes their records from the cache.
  void Refresh(std::deque<OrderGroup>& groups);
  // The stop before a position (step 3 of the exits): true when it holds.
  bool StopBeforePosition() const;
  void Finish(const char* text);
  // No group opening, fewer open than max_groups (at least 1) and fewer than max_rounds
  // opened (max_rounds 0: no limit, as everywhere in these engines).
  bool MayOpen();
  bool Elapsed(uint64_t since_ms, int seconds) const;
  int BarsNow() const;

  const ArbLeg& leg0() const { return block_.legs[0]; }
  double last() const { return block_.legs[0].quote.LastPrice; }
  double tick() const { return block_.legs[0].tick; }

  bool enabled_ = true;
  bool opened_once_ = false;
  uint64_t last_open_ms_ = 0;
  uint64_t last_close_ms_ = 0;
  bool closed_once_ = false;
  uint64_t last_refresh_ms_ = 0;
  double base_price_ = 0;  // leg 0's price when the engine first opens
  double open_ref_ = 0;
  double stop_price_ = 0;
  int bars_at_open_ = 0;
  int refresh_seconds_ = 1200;
  std::set<int> closing_sent_;  // BrokerOrderSeq of groups sent for closing
};

class ArbPolicyPreOrder : public ArbPolicyMyBase {
 public:
  ArbPolicyPreOrder(ArbStrategy* strategy, ArbServices* services);

 protected:
  bool EntryCheck() override;
  bool ExtraCloseCheck() override;
};
