// ArbPolicy: the order engine of one price level of a built-in strategy. It opens order
// groups (one order per used leg, all at once) when the combined price meets the level's
// open condition and closes them on the close condition; it follows every order through
// its returns and keeps four lists of groups (opening, opened, closing, closed) from
// which it derives how many groups it may still open or must close.
//
// Runs on ArbThread or the controller's thread under the built-in strategies' lock; it
// sends requests under that lock (the adapters' locks come after it).
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <string>

#include "api/ctp/ctp_fields.h"
#include "common/gcc_attributes.h"
#include "strategy/arb_param.h"
#include "strategy/arb_services.h"

class ArbStrategy;

// One order per leg in leg order; an unused leg's record stays zero.
struct OrderGroup {
  CThostFtdcOrderField legs[3];
};

class ArbPolicy {
 public:
  ArbPolicy(ArbStrategy* strategy, const ArbLevel& level, ArbServices* services);
  virtual ~ArbPolicy();
  ArbPolicy(const ArbPolicy&) = delete;
  ArbPolicy& operator=(const ArbPolicy&) = delete;

  // Counts the used legs, marks the block started and sends a status record.
  void Init();
  // Exits; true when handled.
  virtual bool CloseCheck();
  // Entries; true when handled (the strategy's ladder stops at the first true).
  virtual bool OpenCheck();
  // Every quote of the strategy, before the strategy's own handling.
  void OnQuote(const CThostFtdcDepthMarketDataField& quote);

  // Places one order group: volume (the legs' own when below 1) times multiplier (when
  // above 0), offset '0' opens, anything else closes; price 0 prices each leg off its
  // book. Every used leg needs at least 1 lot and a usable price (finite, above 0.001,
  // not the "no value" mark), else nothing is sent and the group waits (GroupReady).
  // Returns whether any leg was sent.
  bool DoOrder(int multiplier, int volume, char offset, double price);
  // Whether DoOrder with these arguments would send its group. When not, logs why the
  // group waits: once, until the reason changes or a group goes out.
  bool GroupReady(int multiplier, int volume, char offset, double price);
  // An order return (400003, 600017) of the bound account.
  void OnOrder(const CThostFtdcOrderField& order);
  // An insert answer (600009) or insert error return (400005) of the bound account.
  void OnInsertAnswer(const CThostFtdcInputOrderField& input, bool error);
  // A cancel answer (600012) with an error: the order may be cancelled again.
  void OnCancelRefused(const CThostFtdcInputOrderActionField& action);

  // After the list upkeep: opened - closed - closing.
  int GroupsToClose();
  // After the list upkeep: 0 while a group is opening, else closed + max_groups - opened.
  int GroupsMayOpen();
  // Cancels every working order of the group once (OrderActionRef := BrokerOrderSeq);
  // 0 when sent or nothing to send.
  int CancelGroup(const OrderGroup& group);

  const std::deque<OrderGroup>& opening() const { return opening_; }
  const std::deque<OrderGroup>& opened() const { return opened_; }
  const std::deque<OrderGroup>& closing() const { return closing_; }
  const std::deque<OrderGroup>& closed() const { return closed_; }
  const std::deque<CThostFtdcDepthMarketDataField>& history() const { return history_; }
  const ArbLevel& level() const { return level_; }

 protected:
  virtual void OnQuoteHook(const CThostFtdcDepthMarketDataField& quote) {}
  // How many leg-0 quotes the history keeps (0: none).
  virtual size_t HistoryLimit() const { return 0; }
  // One pass of the upkeep over closing, then opening (at most one group each).
  void Upkeep();
  bool LegUsed(int leg) const;
  void Log(const char* format, ...) const CV_PRINTF(2, 3);
  std::string Name() const;
  // Logs why nothing is placed, unless the same reason was the last one logged.
  void NoteWait(const std::string& reason);

  ArbStrategy* strategy_;
  ArbParam& block_;
  ArbLevel level_;
  ArbServices* services_;
  int inst_count_ = 0;
  std::deque<CThostFtdcDepthMarketDataField> history_;  // leg-0 quotes, newest first
  std::deque<OrderGroup> opening_, opened_, closing_, closed_;

 private:
  // Drops a group of the pending list list: cancels its other legs still working and
  // logs the volume they traded as unhedged. Groups with orders still to be cancelled
  // stay in dropped_ until every leg is done or cancelled.
  void DropGroup(OrderGroup group, const char* list);
  void CancelDropped();
  bool MatchIn(std::deque<OrderGroup>& list, const CThostFtdcOrderField& order, const char* what);
  // An order action for the record; false (logged) when the record lacks what a cancel
  // needs.
  bool SendCancel(const CThostFtdcOrderField& order);
  double LegPrice(const ArbLeg& leg, char direction, char offset) const;
  // One leg's order as DoOrder sends it (lots 0: an unused leg).
  struct LegOrder {
    int lots;
    double price;
    char direction;
    char offset;
  };
  // Plans every used leg of a group; false (the reason logged by NoteWait) when one
  // cannot go out.
  bool PlanGroup(int multiplier, int volume, char offset, double price, LegOrder (&plan)[3]);

  std::deque<OrderGroup> dropped_;  // dropped groups with legs still to cancel
  std::set<int> cancels_sent_;      // BrokerOrderSeq of orders a cancel was sent for
  std::string wait_reason_;         // the last reason logged for a group that waits
};

// A record counts as done when all is traded ('0') or it stopped part-traded ('2'), as
// cancelled when cancelled ('5') or refused ('x').
bool order_done(const CThostFtdcOrderField& order);
bool order_cancelled(const CThostFtdcOrderField& order);
// "<OrderRef trimmed>-<InstrumentID>-<Direction>".
std::string order_key(const CThostFtdcOrderField& order);
