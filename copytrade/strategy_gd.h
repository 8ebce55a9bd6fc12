// StrategyGD: the following of one order account.
//
// One instance per order account (its name), holding one FollowLink per followed sample
// account. Every method runs on the dispatch thread (StgFutThread); nothing here takes a
// lock.
#pragma once

#include <map>
#include <set>
#include <string>

#include "api/ctp/ctp_fields.h"
#include "copytrade/follow_link.h"
#include "copytrade/hedge_order.h"
#include "gateway/st_cpack.h"

class Engine;

class StrategyGD {
 public:
  // The instance keeps at most 20 characters of name. The engine outlives it.
  StrategyGD(Engine& engine, const std::string& name);
  // Writes "==ST Stop[<name>]" and stops everything (DoStop without a record).
  virtual ~StrategyGD();
  StrategyGD(const StrategyGD&) = delete;
  StrategyGD& operator=(const StrategyGD&) = delete;

  // Routes one record inside the instance (instance_route in record_routing.h).
  void OnRecord(st_cpack& record);

  // 900200: stores one link (see follow_link.h). Every call clears `enabled`; success 1
  // first drops every link and quote. A link without volume or ratio is not stored.
  void DoSet(const st_cpack& record);
  // 900201: reloads the contract map, then starts one link (sname2) or the instance.
  // A per-link start never switches on an instance that is not enabled.
  void DoStart(const st_cpack& record);
  // 900202: stops one link (sname2), the instance (sname), or, without a record or with
  // both names empty, everything (links and quotes dropped). Nothing while not running.
  // Hedge orders already placed are not cancelled.
  void DoStop(const st_cpack* record);

  // Hedge tracking (strategy_gd_hedge.cpp): order answers (600009), order returns
  // (400003), insert errors (400005) and cancel answers (600012).
  void UpdateHedgeOrders(const st_cpack& record);
  // The re-order pass over the hedge orders; on every timer pass and every quote.
  void ReorderPass();
  // Following of sample order (400003) and trade (400004) returns.
  void GD_OnStgData(st_cpack& record);

  Engine& engine() { return engine_; }
  // The name as UTF-8, for log lines.
  const std::string& log_name() const { return log_name_; }

  char name[21] = {};    // the order account; also `account` of every request sent
  bool enabled = false;  // cleared by DoSet, set by an instance start, cleared by stop
  bool running = false;  // the instance follows only while set
  st_cpack work_record;  // reused to build requests and reports
  std::map<std::string, FollowLink> links;                       // by sample account
  std::map<std::string, CThostFtdcDepthMarketDataField> quotes;  // by InstrumentID
  std::map<std::string, int> followed;                     // follow key -> request id of its hedge
  std::map<int, HedgeOrder> hedge_orders;                  // request id -> hedge order
  std::map<std::string, CThostFtdcOrderField> own_orders;  // OrderKey -> latest return
  std::map<std::string, std::set<int>> cancelled_by_instrument;  // -> BrokerOrderSeq
  std::set<int> cancel_requested;                                // BrokerOrderSeq of cancels sent
  std::map<std::string, std::string> contract_map;  // sample contract -> order contract

 private:
  // 300005: keeps the quote when it names an instrument and has a last price.
  void StoreQuote(const st_cpack& record);

  Engine& engine_;
  std::string log_name_;
};
