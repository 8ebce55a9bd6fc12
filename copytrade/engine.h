// Engine: the engine-wide dispatch, the shared caches and the registry of StrategyGD
// instances.
//
// Everything here is touched only by the dispatch thread (StgFutThread), except the
// constructor and destructor, which run while no dispatch thread works on the engine.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "api/ctp/ctp_fields.h"
#include "copytrade/follow_book.h"
#include "copytrade/follow_journal.h"
#include "copytrade/gateway_link.h"
#include "copytrade/report_handler.h"
#include "copytrade/stg_fut_thread.h"
#include "copytrade/strategy_gd.h"
#include "gateway/st_cpack.h"

class Engine : public RecordSink {
 public:
  // gateway: the library's link, completed before any dispatch thread starts; reports:
  // the GUI's callbacks; contract_map_path: the file DoStart reads. All three outlive the
  // engine. The follow journals live in the contract map's folder (the program's dat/).
  Engine(const GatewayLink* gateway, ReportHandler* reports, std::string contract_map_path);
  ~Engine() override;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Every queued record and the timer record (rt 0), by type (engine_route in
  // record_routing.h).
  void DispatchRecord(st_cpack& record) override;
  // Destroys every instance and empties the registry; the caches and books stay. The
  // journals are synced and closed.
  void OnDispatchEnd() override;

  // The book of an order account (created empty on first use). It outlives every
  // instance of the account.
  FollowBook& BookOf(const std::string& name);
  FollowJournal& journal() { return journal_; }
  // Reads the journals of the trading day into the books, once per day: before the first
  // order or trade return of that day is followed. Damaged journals are reported.
  void LoadJournals(const std::string& trading_day);

  // The instance of an order account, or null.
  StrategyGD* FindStrategy(const std::string& name);

  // Asks the gateway for the instrument's quotes: a 500003 with lserial0 1 and the
  // instrument in vsvarstr0 and an empty account (the gateway picks an account logged in
  // to market data). The result is not looked at. An instrument is asked for once per
  // market-data session: again only after a market-data login or connect answer (the
  // session lost and back, or another account's market data logged in, which the
  // gateway may pick instead) or after an unsubscribe answer names it. A contract no
  // market data carries would otherwise be asked for on every return and every price.
  void SubscribeInstrument(const char* instrument_id);
  // The gateway's Fut_Request; -1 when no gateway is bound.
  int FutRequest(st_cpack* record);
  // The gateway's Fut_GetNextRequestID; -1 when no gateway is bound.
  int NextRequestId();

  ReportHandler& reports() { return *reports_; }
  // Writes the text as a log line and sends it to the GUI as a 900203.
  void LogAndReport(const std::string& text);
  const std::string& contract_map_path() const { return contract_map_path_; }

  // The registry, by order account (ascending name order is the order in which
  // instances see records).
  std::map<std::string, std::unique_ptr<StrategyGD>> g_strategies;
  // InstrumentID -> instrument as received in 600026 answers (ExchangeID, PriceTick).
  std::map<std::string, CThostFtdcInstrumentField> g_instruments;
  // OrderKey -> the latest order return (400003) of every account the terminal sees.
  std::map<std::string, CThostFtdcOrderField> g_orders;
  // Order account -> what it followed and hedged.
  std::map<std::string, FollowBook> books;

 private:
  void OnSetOrStart(st_cpack& record);
  void OnStop(st_cpack& record);
  // 600026: caches the instrument and subscribes the first contract of IF, IC and IH.
  void OnInstrument(const st_cpack& record);
  // A good 500002 or 500005 answer forgets every subscription sent; a 500004 answer
  // forgets its instrument's.
  void OnQuoteSession(const st_cpack& record);
  void OnOrderReturn(const st_cpack& record);
  void OnTradeReturn(const st_cpack& record);
  void ToEveryInstance(st_cpack& record);
  // Holds a tracking record for every book that has hedges and no instance.
  void HoldForBooksWithoutInstance(const st_cpack& record);
  void RestoreBook(const JournalId& id, const std::vector<JournalEntry>& entries);
  // Merges a record's mode 1 coverage into the book.
  static void RestoreCoverage(FollowBook& book, const JournalEntry& e);
  void ReportAll(const std::vector<std::string>& problems);
  void DestroyAllStrategies();
  // The trading day of an order or trade return or an order answer record: its own, else
  // (a back end that names none) the day the engine knows, written into the record.
  std::string TradingDayOfReturn(st_cpack& record);

  const GatewayLink* gateway_;
  ReportHandler* reports_;
  std::string contract_map_path_;
  // Once per process: the first contract seen of IF, IC and IH is subscribed.
  bool product_subscribed_[3] = {false, false, false};
  st_cpack subscribe_record_;
  // Instruments SubscribeInstrument asked for since the latest market-data login.
  std::set<std::string> subscriptions_sent_;
  st_cpack report_record_;
  FollowJournal journal_;
  // The latest trading day a login answer or a return named; else the local date the
  // engine first needed one on, kept for the process.
  std::string known_trading_day_;
};
