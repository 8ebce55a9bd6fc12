// CCTPReporter: the trade reporter of one account over the CTP trader API.
//
// Created by the skeleton (GetTraderSpi) when an account is first seen, destroyed by
// stop_tradeapi. It owns the account's trader API object, executes the account's trade
// and query requests (DoRequest, on ReporterThread and QueryThread), turns the API's
// callbacks (on the API's own thread) into st_cpack records, and after a good login
// queues the login chain: 600021, 600045, 600020, (600026), 600019, 600017, 600018
// (KingstarAPI: 600026 first).
// After a reconnection of the API it logs in again by itself with the saved requests:
// the authenticate request first (brokers authenticate each connection), then the login.
//
// Threads and locks:
// - api_ is replaced only by a connect request (ReporterThread). Worker threads call the
//   API only under api_mutex_, and a connect swaps the pointer under it, so no worker can
//   still be using an object that is being released. The old object is released outside
//   the lock: Release waits for the API's thread, which may be inside a callback.
// - Callbacks read api_ without api_mutex_ (the settlement confirmation after a login):
//   the object that delivers a callback cannot be released before the callback returns,
//   and a newer object stays alive while ReporterThread waits for that release.
// - session_mutex_ guards the saved and pending login requests, the saved answer, the
//   front list, the login password and FrontID/SessionID; order_ref_mutex_ guards
//   MaxOrderRef and the request ids of the orders sent. Both are leaves.
// - followup_mutex_ guards the last follow-up query of each type; it is held while the
//   query queue is looked through and one query is queued (queue locks after it).
// - The caches: position_mutex_ guards the position answer being collected, the
//   positions seen, the position snapshot, the opening trades not yet covered and the
//   position queries sent; order_book_mutex_ guards the order book.
//   The API's thread writes them, ReporterThread reads them (the open limit and the
//   quick close). Neither is held while a record is delivered or a request is queued,
//   and neither is taken while the other is held.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "adapters/ctp/ctp_build.h"
#include "adapters/ctp/order_insert_steps.h"
#include "adapters/skeleton/reporter_base.h"
#include "api/ctp/ctp_trader_api.h"
#include "common/text_helpers.h"

// Callback slots that only post their record: (slot, record type, type code).
#define CTP_REPORTER_PLAIN_ANSWERS(X)                                                            \
  X(OnRspUserLogout, CThostFtdcUserLogoutField, TID_ReqUserLogout)                               \
  X(OnRspParkedOrderInsert, CThostFtdcParkedOrderField, TID_ReqParkedOrderInsert)                \
  X(OnRspParkedOrderAction, CThostFtdcParkedOrderActionField, TID_ReqParkedOrderAction)          \
  X(OnRspQueryMaxOrderVolume, CThostFtdcQueryMaxOrderVolumeField, TID_ReqQueryMaxOrderVolume)    \
  X(OnRspSettlementInfoConfirm, CThostFtdcSettlementInfoConfirmField,                            \
    TID_ReqSettlementInfoConfirm)                                                                \
  X(OnRspRemoveParkedOrder, CThostFtdcRemoveParkedOrderField, TID_ReqRemoveParkedOrder)          \
  X(OnRspRemoveParkedOrderAction, CThostFtdcRemoveParkedOrderActionField,                        \
    TID_ReqRemoveParkedOrderAction)                                                              \
  X(OnRspQryInvestor, CThostFtdcInvestorField, TID_ReqQryInvestor)                               \
  X(OnRspQryTradingCode, CThostFtdcTradingCodeField, TID_ReqQryTradingCode)                      \
  X(OnRspQryInstrumentMarginRate, CThostFtdcInstrumentMarginRateField,                           \
    TID_ReqQryInstrumentMarginRate)                                                              \
  X(OnRspQryInstrumentCommissionRate, CThostFtdcInstrumentCommissionRateField,                   \
    TID_ReqQryInstrumentCommissionRate)                                                          \
  X(OnRspQryExchange, CThostFtdcExchangeField, TID_ReqQryExchange)                               \
  X(OnRspQryDepthMarketData, CThostFtdcDepthMarketDataField, TID_ReqQryDepthMarketData)          \
  X(OnRspQrySettlementInfo, CThostFtdcSettlementInfoField, TID_ReqQrySettlementInfo)             \
  X(OnRspQryTransferBank, CThostFtdcTransferBankField, TID_ReqQryTransferBank)                   \
  X(OnRspQryInvestorPositionDetail, CThostFtdcInvestorPositionDetailField,                       \
    TID_ReqQryInvestorPositionDetail)                                                            \
  X(OnRspQryNotice, CThostFtdcNoticeField, TID_ReqQryNotice)                                     \
  X(OnRspQrySettlementInfoConfirm, CThostFtdcSettlementInfoConfirmField,                         \
    TID_ReqQrySettlementInfoConfirm)                                                             \
  X(OnRspQryInvestorPositionCombineDetail, CThostFtdcInvestorPositionCombineDetailField,         \
    TID_ReqQryInvestorPositionCombineDetail)                                                     \
  X(OnRspQryCFMMCTradingAccountKey, CThostFtdcCFMMCTradingAccountKeyField,                       \
    TID_ReqQryCFMMCTradingAccountKey)                                                            \
  X(OnRspQryTransferSerial, CThostFtdcTransferSerialField, TID_ReqQryTransferSerial)             \
  X(OnRspQryAccountregister, CThostFtdcAccountregisterField, TID_ReqQryAccountregister)          \
  X(OnRspQryContractBank, CThostFtdcContractBankField, TID_ReqQryContractBank)                   \
  X(OnRspQryParkedOrder, CThostFtdcParkedOrderField, TID_ReqQryParkedOrder)                      \
  X(OnRspQryParkedOrderAction, CThostFtdcParkedOrderActionField, TID_ReqQryParkedOrderAction)    \
  X(OnRspQryTradingNotice, CThostFtdcTradingNoticeField, TID_ReqQryTradingNotice)                \
  X(OnRspQryBrokerTradingParams, CThostFtdcBrokerTradingParamsField,                             \
    TID_ReqQryBrokerTradingParams)                                                               \
  X(OnRspQryBrokerTradingAlgos, CThostFtdcBrokerTradingAlgosField, TID_ReqQryBrokerTradingAlgos) \
  X(OnRspFromBankToFutureByFuture, CThostFtdcReqTransferField, TID_ReqFromBankToFutureByFuture)  \
  X(OnRspFromFutureToBankByFuture, CThostFtdcReqTransferField, TID_ReqFromFutureToBankByFuture)  \
  X(OnRspQueryBankAccountMoneyByFuture, CThostFtdcReqQueryAccountField,                          \
    TID_ReqQueryBankAccountMoneyByFuture)

// Pushes that only post their record (no error record).
#define CTP_REPORTER_PLAIN_PUSHES(X)                                                          \
  X(OnRtnInstrumentStatus, CThostFtdcInstrumentStatusField, TID_OnRtnInstrumentStatus)        \
  X(OnRtnTradingNotice, CThostFtdcTradingNoticeInfoField, TID_OnRtnTradingNotice)             \
  X(OnRtnErrorConditionalOrder, CThostFtdcErrorConditionalOrderField,                         \
    TID_OnRtnErrorConditionalOrder)                                                           \
  X(OnRtnFromBankToFutureByBank, CThostFtdcRspTransferField, TID_OnRtnFromBankToFutureByBank) \
  X(OnRtnFromFutureToBankByBank, CThostFtdcRspTransferField, TID_OnRtnFromFutureToBankByBank) \
  X(OnRtnRepealFromBankToFutureByBank, CThostFtdcRspRepealField,                              \
    TID_OnRtnRepealFromBankToFutureByBank)                                                    \
  X(OnRtnRepealFromFutureToBankByBank, CThostFtdcRspRepealField,                              \
    TID_OnRtnRepealFromFutureToBankByBank)                                                    \
  X(OnRtnRepealFromBankToFutureByFutureManual, CThostFtdcRspRepealField,                      \
    TID_OnRtnRepealFromBankToFutureByFutureManual)                                            \
  X(OnRtnRepealFromFutureToBankByFutureManual, CThostFtdcRspRepealField,                      \
    TID_OnRtnRepealFromFutureToBankByFutureManual)                                            \
  X(OnRtnQueryBankBalanceByFuture, CThostFtdcNotifyQueryAccountField,                         \
    TID_OnRtnQueryBankBalanceByFuture)                                                        \
  X(OnRtnRepealFromBankToFutureByFuture, CThostFtdcRspRepealField,                            \
    TID_OnRtnRepealFromBankToFutureByFuture)                                                  \
  X(OnRtnRepealFromFutureToBankByFuture, CThostFtdcRspRepealField,                            \
    TID_OnRtnRepealFromFutureToBankByFuture)

// Pushes that carry an error record.
#define CTP_REPORTER_ERROR_PUSHES(X)                                                            \
  X(OnErrRtnBankToFutureByFuture, CThostFtdcReqTransferField, TID_OnErrRtnBankToFutureByFuture) \
  X(OnErrRtnFutureToBankByFuture, CThostFtdcReqTransferField, TID_OnErrRtnFutureToBankByFuture) \
  X(OnErrRtnRepealBankToFutureByFutureManual, CThostFtdcReqRepealField,                         \
    TID_OnErrRtnRepealBankToFutureByFutureManual)                                               \
  X(OnErrRtnRepealFutureToBankByFutureManual, CThostFtdcReqRepealField,                         \
    TID_OnErrRtnRepealFutureToBankByFutureManual)                                               \
  X(OnErrRtnQueryBankBalanceByFuture, CThostFtdcReqQueryAccountField,                           \
    TID_OnErrRtnQueryBankBalanceByFuture)

class CCTPReporter : public CThostFtdcTraderSpi, public ReporterBase {
 public:
  explicit CCTPReporter(const CtpBuild& build);
  // Unregisters from and releases the trader API object, if any. Must not run on the
  // API's own thread.
  ~CCTPReporter() override;

  // Executes one request of the account (ReporterThread: 600000-600012, 600014-600016;
  // QueryThread: the rest). Returns the trader API's result for the types that call a
  // request function, else 0. Without an API object every type but 600002 is dropped.
  int DoRequest(st_cpack* pack) override;

  // The next order reference: MaxOrderRef + 1, remembered. None when MaxOrderRef is the
  // largest int already (the order must be refused: a reference never wraps). Any thread.
  std::optional<int> NextOrderRef();
  // MaxOrderRef as it stands (the login answer's, or the last reference handed out).
  int MaxOrderRef();

  // How many more lots of instrument may be opened in direction (the order's Direction)
  // with hedge flag: the [APP] LIMIT of its product (else of "*"; without either 5000,
  // positions not considered) minus what the account holds and has under way in that
  // product on that side: the snapshot's positions (this hedge flag), the lots of opening
  // trades that no position answer covers yet (this hedge flag), and the lots still
  // working in open orders of the product. Never negative. Any thread; takes the position
  // lock, then (after releasing it) the order-book lock.
  int OpenRemaining(const std::string& instrument, char direction, char hedge_flag);
  // What may still be closed of the position (instrument, position direction '2' long /
  // '3' short, hedge flag): the total and today's lots of the snapshot, less the working
  // orders of the closing side (close-today orders also less today's). Any thread.
  using Closable = order_insert::Closable;
  Closable ClosableToday(const std::string& instrument, char posi_direction, char hedge_flag);

  // The key of a position in the maps: "InvestorID-InstrumentID-PositionDate-
  // PosiDirection-HedgeFlag" ("8001-cu1105-1-2-1"); texts read up to their width.
  static std::string PositionKey(const CThostFtdcInvestorPositionField& position);
  // Copies of the caches, for the adapter's own checks and tests. Any thread.
  std::map<std::string, CThostFtdcInvestorPositionField> PositionSnapshot() const;
  std::map<int, CThostFtdcOrderField> OrderBook() const;

  // State for the adapter's own checks and tests. Any thread.
  bool LoginFailed() const { return login_failed_.load(); }
  int FrontID() const;
  int SessionID() const;

  // ---- callbacks (the API's thread) ----
  void OnFrontConnected() override;
  void OnFrontDisconnected(int reason) override;
  void OnHeartBeatWarning(int time_lapse) override;
  void OnRspAuthenticate(CThostFtdcRspAuthenticateField* rsp_authenticate,
                         CThostFtdcRspInfoField* rsp_info, int request_id, bool is_last) override;
  void OnRspUserLogin(CThostFtdcRspUserLoginField* rsp_user_login, CThostFtdcRspInfoField* rsp_info,
                      int request_id, bool is_last) override;
  // The password answers leave the adapter without the passwords.
  void OnRspUserPasswordUpdate(CThostFtdcUserPasswordUpdateField* update,
                               CThostFtdcRspInfoField* rsp_info, int request_id,
                               bool is_last) override;
  void OnRspTradingAccountPasswordUpdate(CThostFtdcTradingAccountPasswordUpdateField* update,
                                         CThostFtdcRspInfoField* rsp_info, int request_id,
                                         bool is_last) override;
  // The broker's refusals of an order (KSB2C: RequestID read from OrderRef).
  void OnRspOrderInsert(CThostFtdcInputOrderField* input_order, CThostFtdcRspInfoField* rsp_info,
                        int request_id, bool is_last) override;
  void OnErrRtnOrderInsert(CThostFtdcInputOrderField* input_order,
                           CThostFtdcRspInfoField* rsp_info) override;
  void OnRspOrderAction(CThostFtdcInputOrderActionField* input_order_action,
                        CThostFtdcRspInfoField* rsp_info, int request_id, bool is_last) override;
  void OnRspQryOrder(CThostFtdcOrderField* order, CThostFtdcRspInfoField* rsp_info, int request_id,
                     bool is_last) override;
  void OnRspQryTrade(CThostFtdcTradeField* trade, CThostFtdcRspInfoField* rsp_info, int request_id,
                     bool is_last) override;
  void OnRspQryInvestorPosition(CThostFtdcInvestorPositionField* investor_position,
                                CThostFtdcRspInfoField* rsp_info, int request_id,
                                bool is_last) override;
  void OnRspQryTradingAccount(CThostFtdcTradingAccountField* trading_account,
                              CThostFtdcRspInfoField* rsp_info, int request_id,
                              bool is_last) override;
  void OnRspQryInstrument(CThostFtdcInstrumentField* instrument, CThostFtdcRspInfoField* rsp_info,
                          int request_id, bool is_last) override;
  void OnRspError(CThostFtdcRspInfoField* rsp_info, int request_id, bool is_last) override;
  void OnRtnOrder(CThostFtdcOrderField* order) override;
  void OnRtnTrade(CThostFtdcTradeField* trade) override;
  void OnErrRtnOrderAction(CThostFtdcOrderActionField* order_action,
                           CThostFtdcRspInfoField* rsp_info) override;
  void OnRtnFromBankToFutureByFuture(CThostFtdcRspTransferField* rsp_transfer) override;
  void OnRtnFromFutureToBankByFuture(CThostFtdcRspTransferField* rsp_transfer) override;

#define CTP_DECLARE_ANSWER(slot, record, code) \
  void slot(record* field, CThostFtdcRspInfoField* rsp_info, int request_id, bool is_last) override;
#define CTP_DECLARE_PUSH(slot, record, code) void slot(record* field) override;
#define CTP_DECLARE_ERROR_PUSH(slot, record, code) \
  void slot(record* field, CThostFtdcRspInfoField* rsp_info) override;
  CTP_REPORTER_PLAIN_ANSWERS(CTP_DECLARE_ANSWER)
  CTP_REPORTER_PLAIN_PUSHES(CTP_DECLARE_PUSH)
  CTP_REPORTER_ERROR_PUSHES(CTP_DECLARE_ERROR_PUSH)
#undef CTP_DECLARE_ANSWER
#undef CTP_DECLARE_PUSH
#undef CTP_DECLARE_ERROR_PUSH

 protected:
  // The order insert (600009): completes the order, checks the open limit, splits a
  // quick close on SHFE and INE into close-today and close, sends the order(s) and
  // answers each at once with a 600009 record. Returns the API's result of the last
  // order sent, the adapter's code when it refused the order itself (999: the open
  // limit; a negative price), 0 when nothing was sent.
  // ReporterThread.
  virtual int DoReqOrderInsert(CThostFtdcInputOrderField* order, uint32_t request_id);
  // Called after a good login answer, before the login chain is queued. The positions
  // seen start again (their quotes are subscribed anew). The position snapshot and the
  // order book stay until the chain's answers replace them, so the open limit never
  // works blind over a re-login; on a new trading day the order book, the uncounted
  // opening trades and the order references sent are dropped.
  void OnNewSession(bool new_trading_day);

 private:
  friend class CtpOrderInsertHost;  // the order insert's steps (ctp_order_insert.cpp)

  // Calls fn(api) under api_mutex_; 0 (dropped) when there is no API object.
  template <class Fn>
  int CallApi(Fn&& fn);

  int Connect(const st_cpack& pack);
  int CancelOrder(const st_cpack& pack);
  // A bank request's empty futures password means "the one this account logged in
  // with": fills it in. Takes session_mutex_.
  void FillLoginPassword(TThostFtdcPasswordType& password);
  // Sends one order and answers it with a 600009 record (result in its error record).
  int SendOrder(CThostFtdcInputOrderField* order, uint32_t request_id);
  // Answers an order with a 600009 record whose error is result (an adapter's own code
  // carries its message, local_errors.h).
  void AnswerOrder(const CThostFtdcInputOrderField& order, uint32_t request_id, int result);
  // The back end's changes to an order record (query answer or return). false: the
  // record has no BrokerOrderSeq and must be dropped.
  // is_return: an order return (not a query answer).
  bool AdaptOrder(CThostFtdcOrderField* order, bool is_return);
  void AdaptTrade(CThostFtdcTradeField* trade);
  // Plays "trade.wav" of the working folder when it exists.
  void PlayTradeSound();
  int Authenticate(const st_cpack& pack);
  int Login(const st_cpack& pack);
  int Logout(const st_cpack& pack);
  // Queues the login chain through the adapter's Fut_Request (the API's thread).
  void QueueLoginChain(const CThostFtdcRspUserLoginField& answer);
  // Submits one request of this account through the adapter's Fut_Request. Returns the
  // record's request id, 0 when the queue refused it.
  template <class Field>
  uint32_t SubmitQuery(uint32_t rt, const Field& body);
  // Queues the funds query (600020) that follows an order return or the position query
  // (600019) that follows a trade return, unless the last one of that type is still
  // waiting in the query queue: a burst of returns asks once. The API's thread.
  void SubmitFollowUp(uint32_t rt);
  // Remembers which opening trades a position query sent now will cover (its answer
  // comes with rid). QueryThread, before the query goes out.
  void NotePositionQuery(int rid);
  // Counts an opening trade return until a position answer covers it. The API's thread.
  void NoteOpenTrade(const CThostFtdcTradeField& trade);
  // The request id an order return carries on a back end that reports it only through
  // the order reference: the id the order was sent with, when this adapter sent it.
  int ReturnedRequestId(const CThostFtdcOrderField& order);

  const CtpBuild& build_;
  std::mutex api_mutex_;
  std::atomic<CThostFtdcTraderApi*> api_{nullptr};
  std::atomic<bool> login_failed_{false};

  mutable std::mutex session_mutex_;
  CThostFtdcReqUserLoginField saved_login_{};  // last login request the broker accepted
  // Login requests sent and not yet answered, by request id (a few at most).
  std::map<int, CThostFtdcReqUserLoginField> pending_logins_;
  CThostFtdcReqAuthenticateField saved_auth_{};  // last authenticate request sent
  bool has_saved_auth_ = false;
  CThostFtdcRspUserLoginField saved_login_answer_{};  // last good login answer
  std::string front_list_;
  std::string login_password_;     // the futures password, for bank transfers
  std::string auth_product_info_;  // UserProductInfo of the last authenticate request
  int front_id_ = 0;
  int session_id_ = 0;

  std::mutex order_ref_mutex_;
  int max_order_ref_ = 0;
  // The request id of every order sent, by (FrontID, SessionID, OrderRef), for the back
  // end whose returns carry it only through the reference. Dropped on a new trading day.
  std::map<std::tuple<int, int, int>, int> sent_request_ids_;

  // The last follow-up query queued of each type (its request id; 0: none yet).
  std::mutex followup_mutex_;
  uint32_t followup_funds_rid_ = 0;
  uint32_t followup_positions_rid_ = 0;

  // Caches (see the class comment for their locks).
  using PositionMap = std::map<std::string, CThostFtdcInvestorPositionField>;
  mutable std::recursive_mutex position_mutex_;
  PositionMap position_answer_;  // the position answer being collected, by key
  PositionMap positions_seen_;   // every key seen since the last good login
  PositionMap snapshot_;         // the last complete answer, aggregated
  // Opening trades returned since the last position answer that covers them, by
  // exchange, trade id and direction (a replayed trade counts once).
  struct OpenTrade {
    std::string product;
    char direction = 0;
    char hedge_flag = 0;
    int volume = 0;
    uint64_t seq = 0;  // the value of open_trades_seen_ when it was counted
  };
  std::map<std::string, OpenTrade> open_trades_;
  uint64_t open_trades_seen_ = 0;
  // Position queries sent: request id -> open_trades_seen_ when it went out. Their
  // answer covers every opening trade counted up to then.
  std::map<int, uint64_t> position_queries_;
  mutable std::recursive_mutex order_book_mutex_;
  std::map<int, CThostFtdcOrderField> order_book_;  // by BrokerOrderSeq, since the login

  // Whether the current trader API object has a good login on its present connection
  // (cleared when a connect request creates a new object, and by a disconnection). A
  // refused login while it is set is a duplicate of a login already in force and does
  // not close the login gate.
  std::atomic<bool> session_logged_in_{false};
};

template <class Fn>
int CCTPReporter::CallApi(Fn&& fn) {
  std::lock_guard<std::mutex> lock(api_mutex_);
  CThostFtdcTraderApi* api = api_.load();
  return api ? fn(api) : 0;
}

template <class Field>
uint32_t CCTPReporter::SubmitQuery(uint32_t rt, const Field& body) {
  st_cpack pack;
  clear_cpack(pack);
  pack.rt = rt;
  pack.rid = static_cast<uint32_t>(skeleton::Fut_GetNextRequestID());
  copy_field(pack.account, Account().c_str());
  put_body(pack, body);
  return skeleton::Fut_Request(&pack) == 0 ? pack.rid : 0;
}
