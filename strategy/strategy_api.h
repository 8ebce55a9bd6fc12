// StrategyApi: what the STAPI_ exports do. Requests go to the gateway as st_cpack records
// through a GatewayLink; the gateway's answers come back through OnResponse, which keeps
// the caches the read functions answer from and feeds every quote to the bar builder.
//
// Account binding: requests carry in `account` the account of the newest successful
// trading login answer (600005, error_id 0), whose BrokerID, UserID and SessionID the
// bodies use; `intf_id` stays empty. Until such an answer arrived, requests return -1.
// The account caches (orders, positions, position details, funds, bank registers) keep
// only records of the bound account and are cleared when another account binds;
// instruments and quotes are shared.
//
// Texts given by callers are UTF-8; records carry GBK. Ids longer than their field are
// refused, never cut.
//
// Locks: one cache lock (a leaf): OnResponse runs under the delivering adapter's lock, so
// nothing calls the gateway, the bar builder or waits while holding it (a quote waiter
// waits on its own condition, which releases it). The series lock is never taken with it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "api/ctp/ctp_fields.h"
#include "copytrade/gateway_link.h"
#include "gateway/st_cpack.h"
#include "strategy/st_kdata.h"

class StrategyApi {
 public:
  // process_id seeds the local order ids (with the login's SessionID).
  StrategyApi(GatewayLink gateway, int64_t process_id);
  StrategyApi(const StrategyApi&) = delete;
  StrategyApi& operator=(const StrategyApi&) = delete;

  // Opens the log "log/tradeapi<date>-<thread>.log" of the program's folder and registers
  // callback (which must forward to OnResponse) with the gateway.
  void Init(OnResponseCallback callback);
  // One record delivered by the gateway; any thread.
  void OnResponse(const st_cpack* record);

  // A limit order; the local order id, or -1 (volume <= 0, an id too long, no bound
  // account, or the gateway refused it).
  int SendOrderEx(const char* instrument, double price, int volume, char direction, char offset,
                  char hedge, const char* tag);
  // 0 sent; -1 for an order without BrokerOrderSeq or ExchangeID, or without binding.
  int CancelOrder(const CThostFtdcOrderField* order);
  // direction 1: bank to futures, else futures to bank. -1 without a cached bank register.
  int CashInOut(const char* account_password, const char* bank_password, double amount,
                int direction);
  // Logs the text locally and sends it as 800001; the gateway's result, -1 without binding.
  int WriteLog(const char* text);

  // local_id -1: copies up to capacity orders (sequence order) and returns how many are
  // cached. Otherwise 1 and the order, or 0 when it is unknown.
  int GetOrder(CThostFtdcOrderField* out, int local_id, int capacity);
  // Empty instrument: copies up to capacity positions and returns how many are cached.
  // Otherwise 1 and the position of (instrument, direction, hedge), or 0.
  int GetPosition(CThostFtdcInvestorPositionField* out, const char* instrument, char direction,
                  char hedge, int capacity);
  // Copies up to capacity matching details; returns how many match.
  int GetPositionDetail(CThostFtdcInvestorPositionDetailField* out, const char* instrument,
                        char direction, int capacity);
  int GetAccount(CThostFtdcTradingAccountField* out);
  int GetInstrument(CThostFtdcInstrumentField* out, const char* instrument);
  // The pushed quote, or (subscribing and querying it) the queried quote within 30 s.
  int GetMarketData(CThostFtdcDepthMarketDataField* out, const char* instrument);
  // The newest count bars, oldest first; count, or 0 when the series is shorter.
  int GetKData(const char* instrument, int ktype, st_kdata* out, int count);

  // Times a quote waiter was woken before its wait ended (tests).
  int QuoteWaitWakeups() const { return wakeups_.load(); }

 private:
  struct QuoteWait {
    std::condition_variable answered_cv;
    bool answered = false;
  };
  struct Binding {
    std::string account;  // GBK, as in the record head
    std::string broker_id;
    std::string user_id;
    int session_id = 0;
  };

  // REQUIRES: lock_ held.
  bool IsBoundAccount(const st_cpack& record) const;
  void Bind(const st_cpack& record);
  int NextLocalId();
  void RecomputeProfit();
  void StoreOrder(const CThostFtdcOrderField& order);

  // A request record of type rt for the bound account with a new request id.
  st_cpack Request(uint32_t rt, const Binding& binding, bool new_rid);
  // The binding, or false (logged with what) when there is none.
  bool CurrentBinding(const char* what, Binding* out);

  GatewayLink gateway_;
  const int64_t process_id_;
  std::atomic<int> wakeups_{0};

  std::mutex lock_;  // the cache lock
  Binding binding_;
  bool bound_ = false;
  int64_t seed_ = 0;
  int64_t counter_ = 0;
  std::map<std::string, CThostFtdcDepthMarketDataField> quotes_;
  std::map<std::string, CThostFtdcDepthMarketDataField> queried_quotes_;
  std::map<std::string, CThostFtdcInstrumentField> instruments_;
  std::map<int, CThostFtdcOrderField> orders_by_local_id_;
  std::map<std::string, CThostFtdcOrderField> orders_by_ref_;
  std::map<std::string, CThostFtdcOrderField> orders_by_seq_;
  std::map<std::string, CThostFtdcInvestorPositionField> positions_;
  std::map<std::string, CThostFtdcInvestorPositionDetailField> position_details_;
  std::map<std::string, CThostFtdcTradingAccountField> accounts_;
  std::map<std::string, CThostFtdcAccountregisterField> registers_;
  std::map<uint32_t, std::shared_ptr<QuoteWait>> pending_quotes_;
};
