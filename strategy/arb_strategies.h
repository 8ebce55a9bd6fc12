// ArbStrategies: the host's built-in strategies, by name, and the trigger map.
//
// Locks: one re-entrant lock (the built-in strategies' lock) guards the maps, every
// strategy, the status records waiting to be posted and the local order ids. The
// controller's thread (start, stop, trigger) and ArbThread (records, triggers) take it;
// engines send requests under it (the adapters' locks come after it). Status records are
// only queued under it: each public operation posts them after it has released the lock,
// so a controller callback runs with no lock of the host held and may start or stop any
// strategy (or stop the host). No gateway delivery takes it: records reach it only
// through the host's built-in queue.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "strategy/arb_services.h"
#include "strategy/arb_strategy.h"
#include "strategy/builtin_strategies.h"

class StrategyHost;

class ArbStrategies : public BuiltinStrategies, public ArbServices {
 public:
  explicit ArbStrategies(StrategyHost* host);
  ~ArbStrategies() override;

  // Start, Stop, Trigger, RunTrigger, OnRecord and AfterPass post the status records
  // they produced before they return. REQUIRES: the lock not held by the caller.
  bool Start(const st_cpack& request) override;
  bool Stop(const st_cpack& request) override;
  bool Trigger(const st_cpack& request) override;
  bool RunTrigger() override;
  void OnRecord(const st_cpack& record) override;
  // Starts the grid levels the pass produced, through the host's own 700100.
  void AfterPass() override;
  void StopAll() override;

  int Request(st_cpack* record) override;
  int NextRequestId() override;
  bool Binding(HostBinding* out) override;
  // Queues the block; posted when the operation that produced it ends.
  void PostStatus(const ArbParam& block) override;
  int NextLocalOrderId() override;
  bool CachedInstrument(const std::string& id, CThostFtdcInstrumentField* out) override;
  bool CachedOrder(int broker_order_seq, CThostFtdcOrderField* out) override;
  bool CachedPosition(const std::string& key, CThostFtdcInvestorPositionField* out) override;
  int PositionAnswers() override;

  // Runs fn(strategy) under the lock for the named strategy; false when unknown (tests).
  template <class Fn>
  bool With(const std::string& name, Fn fn) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto found = strategies_.find(name);
    if (found == strategies_.end()) return false;
    fn(*found->second);
    return true;
  }
  size_t size();

 private:
  // REQUIRES: lock_ held. Removes the strategy and its trigger entry.
  void Remove(const std::string& name);
  // REQUIRES: lock_ held. A successful trading login of another account than the
  // previous one is logged with the strategies left holding groups of the previous one.
  void NoteLogin(const st_cpack& record);
  // REQUIRES: lock_ held. Hands one record of the built-in queue to the strategies.
  void Dispatch(const st_cpack& record);
  // Posts the queued status records. REQUIRES: lock_ not held.
  void PostQueuedStatus();

  StrategyHost* host_;
  std::recursive_mutex lock_;
  std::map<std::string, std::unique_ptr<ArbStrategy>> strategies_;
  std::map<std::string, ArbStrategy*> triggers_;
  std::vector<ArbParam> queued_status_;
  std::string login_account_;  // GBK: the account of the newest trading login seen
  int64_t local_id_ = 0;
  bool local_id_seeded_ = false;
};

// The name of a parameter block as the maps key it (its bytes up to the terminator).
std::string arb_name(const ArbParam& block);
