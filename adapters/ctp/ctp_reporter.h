// CCTPReporter: the trade reporter of one account over the CTP trader API.
//
// Created by the skeleton (GetTraderSpi) when an account is first seen, destroyed by
// stop_tradeapi. It owns the account's trader API object, executes the account's trade
// and query requests (DoRequest, on ReporterThread and QueryThread), turns the API's
// callbacks (on the API's own thread) into st_cpack records, and after a good login
// queues the login chain: 600021, 600045, 600020, (600026), 600019, 600017, 600018.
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
// - session_mutex_ guards the saved login request and answer, the front list, the login
//   password and FrontID/SessionID; order_ref_mutex_ guards MaxOrderRef. Both are leaves.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "adapters/ctp/ctp_build.h"
#include "adapters/ctp/reporter_base.h"
#include "api/ctp/ctp_trader_api.h"
#include "common/text_helpers.h"

// Callback slots that only post their record: (slot, record type, type code).
#define CTP_REPORTER_PLAIN_ANSWERS(X)                                                            \
  X(OnRspUserLogout, CThostFtdcUserLogoutField, TID_ReqUserLogout)                               \
  X(OnRspUserPasswordUpdate, CThostFtdcUserPasswordUpdateField, TID_ReqUserPasswordUpdate)       \
  X(OnRspTradingAccountPasswordUpdate, CThostFtdcTradingAccountPasswordUpdateField,              \
    TID_ReqTradingAccountPasswordUpdate)                                                         \
  X(OnRspOrderInsert, CThostFtdcInputOrderField, TID_ReqOrderInsert)                             \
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
  X(OnErrRtnOrderInsert, CThostFtdcInputOrderField, TID_OnErrRtnOrderInsert)                    \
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

  // The next order reference: MaxOrderRef + 1, remembered. Any thread.
  int NextOrderRef();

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
  // The order insert (600009): completes the order and sends it, answering it at once
  // with a 600009 record. ReporterThread.
  virtual int DoReqOrderInsert(CThostFtdcInputOrderField* order, uint32_t request_id);
  // Called after a good login answer, before the login chain is queued: empties what
  // belongs to the previous session (order book, positions).
  virtual void OnNewSession() {}

 private:
  // Calls fn(api) under api_mutex_; 0 (dropped) when there is no API object.
  template <class Fn>
  int CallApi(Fn&& fn);

  int Connect(const st_cpack& pack);
  int Authenticate(const st_cpack& pack);
  int Login(const st_cpack& pack);
  int Logout(const st_cpack& pack);
  // Queues the login chain through the adapter's Fut_Request (the API's thread).
  void QueueLoginChain(const CThostFtdcRspUserLoginField& answer);
  // Submits one request of this account through the adapter's Fut_Request.
  template <class Field>
  void SubmitQuery(uint32_t rt, const Field& body);

  const CtpBuild& build_;
  std::mutex api_mutex_;
  std::atomic<CThostFtdcTraderApi*> api_{nullptr};
  std::atomic<bool> login_failed_{false};

  mutable std::mutex session_mutex_;
  CThostFtdcReqUserLoginField saved_login_{};    // last login request sent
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
};

template <class Fn>
int CCTPReporter::CallApi(Fn&& fn) {
  std::lock_guard<std::mutex> lock(api_mutex_);
  CThostFtdcTraderApi* api = api_.load();
  return api ? fn(api) : 0;
}

template <class Field>
void CCTPReporter::SubmitQuery(uint32_t rt, const Field& body) {
  st_cpack pack;
  clear_cpack(pack);
  pack.rt = rt;
  pack.rid = static_cast<uint32_t>(skeleton::Fut_GetNextRequestID());
  copy_field(pack.account, Account().c_str());
  put_body(pack, body);
  skeleton::Fut_Request(&pack);
}
