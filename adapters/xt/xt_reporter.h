// CXTReporter: the trade reporter of one account over the XT trader API.
//
// Created by the skeleton (GetTraderSpi) when an account is first seen, destroyed by
// stop_tradeapi. It owns the account's XT API object (made by a connect request), turns
// the terminal's requests into XT calls (DoRequest, on ReporterThread and QueryThread)
// and the API's callbacks (on the API's own thread) into CTP records: the terminal and
// the copy-trading engine see an XT account like a CTP one. XT pushes orders, deals,
// money and login status itself; the reporter asks the account, positions, deals and
// orders once each time XT reports the account ready (login status 0).
//
// Threads and locks:
// - api_ is replaced only by a connect request (ReporterThread). Worker threads call the
//   API only under api_mutex_, and a connect swaps the pointer under it, so a query on
//   QueryThread never runs on an object a connect is releasing. The old object is
//   stopped and released outside the lock (release waits for the API's thread).
// - Callbacks read api_ without the lock: the object delivering a callback cannot be
//   released before the callback returns.
// - session_mutex_ guards the saved login, the login password and the login request id;
//   order_mutex_ guards the request-id, XT-order-id, order and order-sys-id caches;
//   position_mutex_ the position pass, the snapshot and the positions seen;
//   account_mutex_ the account cache. All are leaves: none is held while a record is
//   posted, a request queued or another of them taken.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "adapters/ctp/order_insert_steps.h"
#include "adapters/skeleton/reporter_base.h"
#include "adapters/xt/xt_api_factory.h"
#include "api/ctp/ctp_fields.h"

class CXTReporter : public xti::XtTraderApiCallback, public ReporterBase {
 public:
  CXTReporter(XtApiFactory create_api, const char* account);
  // Stops and releases the API object, if any. Must not run on the API's thread.
  ~CXTReporter() override;

  // Executes one request of the account: 600002 connect, 600005 login, 600006 logout,
  // 600009 order, 600012 cancel, 600017/600018/600019/600020 queries, 600000 answered at
  // once; every other type is dropped. Without an API object only 600002 is executed.
  // Returns the order insert's result for 600009, else 0.
  int DoRequest(st_cpack* pack) override;

  // What the caches hold, for the adapter's checks and tests. Any thread.
  struct SentOrder {
    CThostFtdcInputOrderField input{};
    xti::COrdinaryOrder xt{};
    int xt_order_id = -1;  // -1 until the API answers the order
    bool refused = false;  // answered with a refusal; its error push may follow
  };
  std::map<std::string, CThostFtdcInvestorPositionField> PositionSnapshot() const;
  std::map<int, CThostFtdcOrderField> Orders() const;
  // How many orders the request-id and the XT-order-id caches hold. An order leaves both
  // once it is finished and its last return posted, or, refused, once its error push
  // came (or at the next login, when the session that refused it ended first).
  size_t RequestCacheSize() const;
  size_t XtIdCacheSize() const;

  // Lots of instrument's product that may still be opened on a side (the [APP] LIMIT of
  // the product less the account's held lots and working opens). Any thread.
  int OpenRemaining(const std::string& account, const std::string& instrument, char direction,
                    char hedge_flag);
  order_insert::Closable ClosableToday(const std::string& account, const std::string& instrument,
                                       char posi_direction, char hedge_flag);

  // ---- callbacks (the API's thread) ----
  void onConnected(bool success, const char* error_msg) override;
  void onUserLogin(const char* user, const char* password, int request_id,
                   const xti::XtError& error) override;
  void onReqAccountDetail(const char* account_id, int request_id, const xti::CAccountDetail* data,
                          bool is_last, const xti::XtError& error) override;
  void onReqOrderDetail(const char* account_id, int request_id, const xti::COrderDetail* data,
                        bool is_last, const xti::XtError& error) override;
  void onReqDealDetail(const char* account_id, int request_id, const xti::CDealDetail* data,
                       bool is_last, const xti::XtError& error) override;
  void onReqPositionStatics(const char* account_id, int request_id,
                            const xti::CPositionStatics* data, bool is_last,
                            const xti::XtError& error) override;
  void onRtnOrderDetail(const xti::COrderDetail* data) override;
  void onRtnDealDetail(const xti::CDealDetail* data) override;
  void onRtnOrderError(const xti::COrderError* data) override;
  void onRtnCancelError(const xti::CCancelError* data) override;
  void onRtnLoginStatus(const char* account_id, int status, const char* msg) override;
  void onRtnAccountDetail(const char* account_id, const xti::CAccountDetail* data) override;
  void onOrder(int request_id, int order_id, const xti::XtError& error) override;
  void onCancel(int request_id, const xti::XtError& error) override;

 private:
  friend class XtOrderInsertHost;  // the order insert's steps (xt_orders.cpp)

  // Calls fn(api) under api_mutex_; false (nothing called) when there is no API object.
  template <class Fn>
  bool CallApi(Fn&& fn);

  int Connect(const st_cpack& pack);
  void Authenticate(const st_cpack& pack);
  void Login(const st_cpack& pack);
  void Logout(const st_cpack& pack);
  int InsertOrder(const st_cpack& pack);
  void CancelOrder(const st_cpack& pack);
  // 600017-600020: the XT query of the same kind for the body's InvestorID (else the
  // login user).
  void Query(const st_cpack& pack);

  // Sends one order (600009's steps): the market learned for its instrument, else the
  // request's reserved3; none refuses it. Answers it at once.
  int SendOrder(CThostFtdcInputOrderField* order, uint32_t request_id);
  void AnswerOrder(const CThostFtdcInputOrderField& order, uint32_t request_id,
                   const CThostFtdcRspInfoField& error);
  // The exchange of an instrument: learned, else the current request's reserved3.
  std::string MarketOf(const std::string& instrument) const;

  std::string LoginUser() const { return Account(); }
  // The order-cache side of an order push: restores RequestID, stores the order, and
  // forgets the request of a finished order (its last return is the one being posted).
  void CacheOrder(CThostFtdcOrderField* order);
  // The request id this reporter sent an order with, by its XT order id (from the order
  // answer or a return it restored); 0 when unknown (another process's order).
  int KnownRequestId(int xt_order_id) const;
  // Plays "trade.wav" of the working folder when it exists.
  static void PlayTradeSound();

  const XtApiFactory create_api_;
  std::mutex api_mutex_;
  std::atomic<xti::XtTraderApi*> api_{nullptr};

  // lserial0 of the 600005 the reporter queues itself after XT reconnected, as against the
  // caller's (the terminal's login on the 400001); lserial1 carries its session number.
  static constexpr int kOwnLogin = 1;
  // A login went out on the current session (cleared by a connect, by XT's report of a
  // new or lost session and by a refused login): one login per session, whoever asks
  // first; a second is answered from the first, never sent (XT refuses it).
  std::atomic<bool> login_sent_{false};
  // The session number: one more at each connect and each session XT reports. The own
  // login carries the number of the session it was queued for (lserial1); one that finds
  // another session (the caller connected since) is dropped.
  std::atomic<int> session_{0};

  mutable std::mutex session_mutex_;
  CThostFtdcReqUserLoginField saved_login_{};  // the last login request
  bool has_saved_login_ = false;
  std::string password_;
  int login_rid_ = 0;

  // The order insert's state (ReporterThread only).
  std::string order_market_hint_;  // reserved3 of the 600009 being executed
  int next_order_ref_ = 0;

  mutable std::mutex order_mutex_;
  std::map<int, SentOrder> by_request_;  // the request id the order was sent with
  std::map<int, SentOrder> by_xt_id_;    // XT order id, from the order answer
  order_insert::OrderMap orders_;        // XT order id -> the order's last push
  std::map<std::string, CThostFtdcOrderField> by_sys_id_;

  mutable std::mutex position_mutex_;
  order_insert::PositionMap position_pass_;  // the answer being collected
  order_insert::PositionMap snapshot_;       // the last complete answer
  std::set<std::string> positions_seen_;     // keys whose quotes were subscribed

  mutable std::mutex account_mutex_;
  std::map<std::string, CThostFtdcTradingAccountField> accounts_;  // by AccountID
};

template <class Fn>
bool CXTReporter::CallApi(Fn&& fn) {
  std::lock_guard<std::mutex> lock(api_mutex_);
  xti::XtTraderApi* api = api_.load();
  if (!api) return false;
  fn(api);
  return true;
}
