// StrategyGD: the following of one order account.
//
// One instance per order account (its name), holding one FollowLink per followed sample
// account. Every method runs on the dispatch thread (StgFutThread); nothing here takes a
// lock. Requests go out through Engine::FutRequest with no engine lock held.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api/ctp/ctp_fields.h"
#include "copytrade/follow_book.h"
#include "copytrade/follow_link.h"
#include "copytrade/hedge_order.h"
#include "gateway/st_cpack.h"

class Engine;

// Distinct cancelled own orders of one instrument on one trading day at which the
// instance stops cancelling that instrument.
inline constexpr size_t kCancelLimit = 500;

class StrategyGD {
 public:
  // (TradingDay, InstrumentID): the cancel guard counts per trading day, since
  // BrokerOrderSeq numbers start again on every trading day.
  using DayInstrument = FollowBook::DayInstrument;
  // (TradingDay, BrokerOrderSeq): one order of the account.
  using DayOrder = FollowBook::DayOrder;

  // The instance keeps at most 20 characters of name. The engine outlives it; the
  // instance works on the engine's book of the name (Engine::BookOf), which outlives it.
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
  // (400003), insert errors (400005), cancel answers (600012) and cancel errors (400006).
  void UpdateHedgeOrders(const st_cpack& record);
  // The re-order pass over the hedge orders, in ascending request id; on every timer pass
  // and every quote. Takes the time from clock_now_ms().
  void ReorderPass();
  // Following of sample order (400003) and trade (400004) returns: places a hedge, marks
  // one for cancelling, or does nothing; each decision is reported as 900203.
  void GD_OnStgData(st_cpack& record);

  // Sends a hedge order (600009) on this account and starts its tracking. Returns the
  // request id; 0 when the instance does not run or has no name (nothing sent); -1 when
  // the volume is below 1 or Fut_Request refused it (nothing recorded). A price of 0.01 or
  // less sends an any-price order, immediate-or-cancel.
  int DoOrder(const FollowLink& link, const std::string& instrument, char direction, double price,
              int32_t market, int volume, char offset, const std::string& tag, uint32_t interval,
              const char* sample_account, double price_tick, int32_t reorder_ticks,
              int32_t reorder_count);
  // The price of a hedge order. base (or fallback when base is not above 0.0001) moved by
  // ticks away from the market and clamped to the quote's price limits; in market mode
  // (mode 1) 0 (an any-price order), or for SHFE and INE, which take no any-price orders,
  // the price limit (10 ticks beyond the base without a quote). Without any price to
  // start from the hedge is priced as in market mode. name is not used.
  double GetOrderPrice(const char* name, const std::string& instrument, char direction, double base,
                       int32_t ticks, double fallback, int32_t mode);
  // The hedge as an order for a report: its latest return, or (before any) what was sent.
  static CThostFtdcOrderField HedgeAsOrder(const HedgeOrder& hedge);
  // The text of an unhedged chain: "【对冲未成】 ID=..|委托号=..|account|...".
  static std::string UnhedgedText(int request_id, const CThostFtdcOrderField& order,
                                  const std::string& account, int rest);
  // PriceTick from the engine's instrument cache; 1.0 when the instrument is not cached.
  double GetPriceTick(const std::string& instrument) const;
  // False (logged) when kCancelLimit or more own orders of the instrument ended cancelled
  // on that trading day.
  bool CanCancel(const std::string& trading_day, const std::string& instrument);
  // Sends a cancel (600012) for the hedge's order. True when the order needs no cancel
  // (finished, or no return yet) or the cancel went out; false when the cancel guard
  // holds, a cancel of the order is still pending, or Fut_Request refused it (then
  // nothing is pending and a later pass may try again).
  bool CancelHedgeOrder(HedgeOrder& hedge);
  // Counts an own order return that ended cancelled ('2', '5' or no status) in
  // cancelled_by_instrument.
  void CountCancelled(const CThostFtdcOrderField& order);

  Engine& engine() { return engine_; }
  // The name as UTF-8, for log lines.
  const std::string& log_name() const { return log_name_; }

  char name[21] = {};    // the order account; also `account` of every request sent
  bool enabled = false;  // cleared by DoSet, set by an instance start, cleared by stop
  bool running = false;  // the instance follows only while set
  st_cpack work_record;  // reused to build requests
  std::map<std::string, FollowLink> links;                       // by sample account
  std::map<std::string, CThostFtdcDepthMarketDataField> quotes;  // by InstrumentID
  std::map<std::string, std::string> contract_map;  // sample contract -> order contract
  // What the account followed and hedged: the engine's, so that it outlives the instance.
  FollowBook& book;
  std::map<std::string, int>& followed = book.followed;             // follow key -> request id
  std::map<std::string, FollowCoverage>& coverage = book.coverage;  // mode 1 follow keys
  std::map<int, HedgeOrder>& hedge_orders = book.hedge_orders;      // request id -> hedge
  // OrderKey -> the latest return of an own order.
  std::map<std::string, CThostFtdcOrderField>& own_orders = book.own_orders;
  std::map<DayInstrument, std::set<int>>& cancelled_by_instrument = book.cancelled_by_instrument;
  std::set<DayOrder>& cancel_requested = book.cancel_requested;  // cancels sent, not refused

 private:
  // 300005: keeps the quote when it names an instrument and has a last price.
  void StoreQuote(const st_cpack& record);
  // True when investor or user (fixed fields) is this instance's account.
  bool IsOwn(const char* investor, size_t investor_size, const char* user, size_t user_size) const;
  // The tracked hedge an order insert answer or error return (600009, 400005) names;
  // hedge_orders.end() when the record is not this account's or names no tracked hedge.
  // *input receives the record's input order.
  std::map<int, HedgeOrder>::iterator FindOwnHedge(const st_cpack& record,
                                                   CThostFtdcInputOrderField* input);
  void OnOrderAnswer(const st_cpack& record);
  void OnOwnOrderReturn(const CThostFtdcOrderField& order);
  void OnInsertError(const st_cpack& record);
  // A refused cancel (600012 with an error, 400006): request_id is the cancel's request id
  // (0 when unknown), action_ref its OrderActionRef.
  void OnCancelRefused(int request_id, int action_ref, bool own, int error_id,
                       const std::string& message);
  // Ends the hedge's pending cancel as refused. A refusal by the broker counts one of
  // kMaxCancelTries and asks it for the account's orders (AwaitsBrokersView); a local
  // refusal (RequestNeverLeft: the cancel never reached the broker) does not count, and the
  // cancel is sent again one second later at the earliest; a cancel left without any answer
  // for its bound (error_id 0) does not count either and is sent again at once.
  void EndPendingCancel(int request_id, HedgeOrder& hedge, int error_id,
                        const std::string& message);
  // After the broker refused a cancel of the hedge: true while the answer of an order query
  // sent since that refusal is awaited (asked here when none is out, one query at a time).
  // An answer that says the order finished is taken as its return (OnOrderQueryAnswer);
  // without an answer for an account wait the hedge goes on as if the order still worked.
  bool AwaitsBrokersView(int request_id, HedgeOrder& hedge);
  // Reports that the cancels of a working hedge are given up: "【撤单失败】 ...".
  void ReportCancelGivenUp(int request_id, const HedgeOrder& hedge);
  // Asks the broker for the account's orders (600017), one query at a time, so that the
  // answer shows its state at since_ms or later. Returns the id of such a query: the one
  // out, when it went out at since_ms or later, or a new one, sent when none is out and the
  // last went out an interval ago or more, or when the one out has gone unanswered for an
  // account wait (lost with the connection). 0: none can go yet. why is logged.
  int AskBroker(const HedgeOrder& hedge, uint64_t since_ms, const char* why);
  // Reports a chain that ended with volume unhedged: "【对冲未成】 ...".
  void ReportUnhedged(int request_id, const CThostFtdcOrderField& order, int rest);
  // A hedge refused before it reached the broker (RequestNeverLeft): waits for its account
  // (kHedgeAwaitingAccount). Reported once per chain.
  void WaitForAccount(int request_id, HedgeOrder& hedge, int error_id, const std::string& message);
  // A refusal that says the hedge never left, or that its fate is unknown, while the
  // broker's returns show its order working: logged and ignored (true).
  bool RefusalContradicted(int request_id, const HedgeOrder& hedge, const st_cpack& record);
  // A refusal whose request may still have reached the broker: the hedge waits for the
  // broker's answer (true). False for any other refusal.
  bool AwaitsOutcome(int request_id, HedgeOrder& hedge, int error_id, const std::string& message);
  // A waiting hedge on a re-order pass: sent again under a new request id (true), or its
  // chain ended unhedged at the end of its wait (true), or still waiting (false).
  bool ResendWaiting(int request_id, HedgeOrder& hedge);
  // 600017: an answer's record brings a restored hedge, or one without any return, to the
  // broker's state, and ends the working view of a hedge whose order it shows finished (a
  // finished state is final; a working one never overrides a return). The last record of
  // this account's answer ends every restored hedge it did not name.
  void OnOrderQueryAnswer(const st_cpack& record);
  // At the end of an order answer: a hedge that no return has named yet (restored, or
  // one whose returns were lost with its connection), that no record named by its request
  // id or its journalled order number, and that has no number journalled, takes the state
  // of an unnamed working order of the answer with its contents (instrument, direction,
  // open or close, volume, price), one not followed by another hedge, or of the one
  // finished order nothing else could be (see the body); a back end may answer a close
  // with another close flag than the one sent. Some back ends (XT) know the request id of
  // an order only on the connection that sent it. Returns the hedges left untaken because
  // a matching order may be another hedge's, one just sent of the same contents
  // whose returns are on their way: they are not settled by this answer.
  std::set<int> TakeUpHedgesByContents();
  // The hedge that follows the broker's order (day, number, instrument) of a return that
  // names none of the hedges' request ids: a back end that knows the request id of an
  // order only in the process that sent it pushes an earlier process's order without it.
  // A hedge taken over from the journal, with no return yet, is also the hedge of the
  // order whose number was journalled for it.
  std::map<int, HedgeOrder>::iterator HedgeOfOrder(const CThostFtdcOrderField& order);
  // Whether order is the one whose number was journalled for hedge: the same number, day,
  // contract and direction, and the same exchange number where both name one.
  static bool IsJournalledOrder(const HedgeOrder& hedge, const CThostFtdcOrderField& order);
  // Journals the broker's number of the hedge's order once its return names one (once per
  // hedge), so that a later process knows the order without its request id.
  void JournalOrderNumber(int request_id, HedgeOrder& hedge);
  // A hedge without any order return for its re-order interval (its request may have been
  // lost with a connection): asks the broker for the account's orders, at most once per
  // interval, and marks the hedge to be settled by the answer.
  void AskForUnheard(HedgeOrder& hedge);
  // Journals a mode 1 trade counted without a hedge (a record of request id 0, volume 0).
  void JournalCoverage(const FollowLink& link, const std::string& key, const char* instrument);
  // Journals that the hedge of request_id never reached the broker (volume 0): it is sent
  // again under the next record of its key.
  void JournalNeverSent(int request_id, const HedgeOrder& hedge);
  // Journals that the hedge of request_id is done with (filled, re-ordered, cancelled with
  // its sample, reported unhedged): a record of -request_id, volume 0. A restart takes up
  // no such hedge.
  void JournalEnded(int request_id, const HedgeOrder& hedge);
  // Mode 1 ("成交"): the hedge volume a sample event still needs under key (0: none), after
  // updating the key's coverage. Sets *handled when the event was taken care of (no hedge).
  int TradeFollowVolume(const FollowLink& link, const std::string& key, bool is_trade,
                        const CThostFtdcTradeField& trade, const CThostFtdcOrderField& view,
                        bool order_known, bool* handled);
  // Writes the hedge about to be sent into the link's journal; a failure is reported.
  void Journal(const FollowLink& link, const std::string& tag, int request_id,
               const CThostFtdcInputOrderField& input, uint32_t interval, int32_t reorder_ticks,
               int32_t reorder_count, int32_t market, double price_tick);
  // In state 1 or 3 while the order works and no cancel of it is pending: cancel again,
  // once the broker's view of a refused cancel came (AwaitsBrokersView).
  void RetryCancel(int request_id, HedgeOrder& hedge);
  // Sends one 900203 with the UTF-8 text (GBK in vsmess) to the GUI's callbacks.
  void Report(const std::string& text);
  // Writes the text as a log line and reports it.
  void LogAndReport(const std::string& text);

  Engine& engine_;
  std::string log_name_;
  st_cpack report_record_;  // reused for 900203 reports
  // Bound of FollowBook::unnamed_answer_orders (an answer lists one account's orders of
  // the day).
  static constexpr size_t kMaxUnnamedAnswerOrders = 10000;
};
