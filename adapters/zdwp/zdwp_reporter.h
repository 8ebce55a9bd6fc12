// CZDWPReporter: one account of the ZhiDa adapter. It owns one ZhiDa trade-library
// object, turns the system's requests into tag/value messages (zdwp_reporter.cpp,
// zdwp_orders.cpp) and the library's messages back into CTP records (zdwp_messages.cpp),
// keeping the library-wide tables of zd_tables.h.
//
// Threads: DoRequest runs on ReporterThread (connects, logins, orders, cancels, quote
// requests) and on QueryThread (queries) at the same time. The library calls the
// OnReceive* slots on its own thread. The library object is used only under api_mutex_
// (a leaf lock: held while a message is handed to the library, which only queues it);
// a connect swaps the object under it and releases the old one outside every lock, since
// a release waits for the library's thread, which may be about to call this reporter.
// Records are always posted with no table lock held.
#pragma once

#include <atomic>
#include <mutex>
#include <set>
#include <string>

#include "adapters/skeleton/reporter_base.h"
#include "api/ctp/ctp_fields.h"
#include "api/zhida/shzd_trade_lib.h"
#include "gateway/st_cpack.h"

// Makes a new trade-library object (GetShZdTradeLib, or a test's fake).
using ZdLibraryFactory = IShZdTradeLib* (*)();

class CZDWPReporter : public IShZdTradeOutLib, public ReporterBase {
 public:
  CZDWPReporter(ZdLibraryFactory factory, const char* account);
  ~CZDWPReporter() override;

  // The library's slots (its thread).
  int OnReceiveTradeInfo(const CShZdMessage* message) override;
  int OnReceiveMarketInfo(const CShZdMessage* message) override;
  int OnReceiveErrorInfo(int code, const char* text) override;
  void SetOption(int value) override { option_.store(value); }

  // Serves one request record; always 0 (what the library refused it answers itself).
  int DoRequest(st_cpack* pack) override;

  // Whether the trader and the quote session of the current library object are open (a
  // connect opened it and the library has not reported it lost). Any thread.
  bool TradeSessionUp() const { return trade_up_.load(); }
  bool QuoteSessionUp() const { return quote_up_.load(); }

  // The default currency account (the first one a good login named).
  std::string DefaultCurrencyAccount() const;
  // Whether a 500003 asked for the instrument's quotes and no 500004 took it back.
  bool Wants(const std::string& instrument) const;

 private:
  // ---- requests (zdwp_reporter.cpp; orders and cancels in zdwp_orders.cpp) ----
  void Connect(const st_cpack& pack);
  void ConnectQuotes(const st_cpack& pack);
  void Login(const st_cpack& pack);
  void OrderInsert(st_cpack* pack);
  void DoReqOrderInsert(CThostFtdcInputOrderField& order, uint32_t rid);
  void Cancel(const st_cpack& pack);
  // One message of the type per currency account of this account (600017-600019).
  void QueryEachCurrency(const char* type, const st_cpack& pack);
  // Posts once with zero quantities, and drops, every position of this account that no
  // position answer carried since the last pass began; marks the rest not refreshed.
  void StartPositionPass();
  // Sends "MA" ("+" or "-") for an instrument whose exchange is known; false otherwise.
  bool SendSubscription(const std::string& instrument, bool subscribe);
  // Hands a message to the library (slot 4, or slot 5 for quotes) under api_mutex_;
  // false when there is no library object.
  bool Send(const CShZdMessage& message, bool market = false);
  // Answers a request the session cannot serve now (a lost or never opened session, or
  // no login) with a local error record of its type; false when it may go on. Nothing
  // is sent. ReporterThread or QueryThread.
  bool RefusedWhileDown(const st_cpack& pack);
  // The order refused before it reached the library: 400005 with the order and rid.
  void RefuseOrder(const CThostFtdcInputOrderField& order, uint32_t rid, const std::string& text,
                   int code = 999);

  // ---- messages (zdwp_messages.cpp) ----
  void OnLoginAnswer(const CShZdMessage& m);
  void OnOrder(const CShZdMessage& m, bool pushed);
  void OnFill(const CShZdMessage& m, bool pushed);
  void OnCancelAnswer(const CShZdMessage& m);
  void OnPositions(const CShZdMessage& m);
  void OnInstrument(const CShZdMessage& m);
  void OnAccount(const CShZdMessage& m);
  void OnQuote(const CShZdMessage& m);
  // Queues a position query of this account (after a fill) through Fut_Request.
  void QueuePositionQuery();

  uint32_t LastRid() const { return last_rid_.load(); }

  ZdLibraryFactory factory_;
  std::mutex api_mutex_;  // guards api_
  IShZdTradeLib* api_ = nullptr;
  std::atomic<int> option_{0};
  std::atomic<uint32_t> last_rid_{0};
  std::atomic<bool> trade_up_{false};
  std::atomic<bool> quote_up_{false};

  mutable std::mutex text_mutex_;  // leaf: the texts below
  std::string front_;
  std::string user_id_;
  std::string password_;
  std::string default_currency_account_;
  std::set<std::string> wanted_;
  CThostFtdcRspUserLoginField login_{};

  std::mutex order_ref_mutex_;
  int order_ref_ = 0;
};
