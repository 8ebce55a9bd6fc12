// ForeignTradeApi: one Esunny foreign trade session over the simulated broker's protocol.
// Requests are checked on the caller's thread; order inserts are sent from there, the
// other requests carried out, in order, on the object's callback thread. The client's
// callbacks run as tasks of that thread, one at a time and in order: the broker's flow
// records on the session's link thread itself when no task is queued or running (an
// order's returns reach the client without a thread hop), else queued behind them.
//
// Translation: a login is the broker's authentication (the certificate and application id
// given at creation) and login; the day's orders and fills are replayed as OnRtnOrderInfo
// and OnRtnMatchInfo before OnInitFinished; every order return of the account becomes
// OnRtnOrderState and every trade return OnRtnMatchState.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/ctp/ctp_fields.h"
#include "api/esunny/es_foreign_trade_api.h"
#include "sim/bridge/bridge_session.h"
#include "sim/esunny/callback_thread.h"

namespace esunny {

class ForeignTradeApi final : public ESForeign::IEsunnyTradeApi {
 public:
  ForeignTradeApi(std::string certificate, std::string app_id);

  void Release() override;
  int RegisterSpi(ESForeign::IEsunnyTradeSpi* spi) override;
  int SetAddress(const ESForeign::TEsAddressField* address) override;
  int Login(const ESForeign::TEsLoginReqField* login, int* request_id) override;
  int Logout(int* request_id) override;
  int QryMoney(const ESForeign::TEsMoneyQryReqField* req, int* request_id) override;
  int QryOrder(const ESForeign::TEsOrderQryReqField* req, int* request_id) override;
  int QryMatch(const ESForeign::TEsMatchQryReqField* req, int* request_id) override;
  int QryHold(const ESForeign::TEsHoldQryReqField* req, int* request_id) override;
  int QryCommodity(const ESForeign::TEsCommodityQryReqField* req, int* request_id) override;
  int QryContract(const ESForeign::TEsContractQryReqField* req, int* request_id) override;
  int OrderInsert(const ESForeign::TEsOrderInsertReqField* order, int* request_id) override;
  int OrderAction(const ESForeign::TEsOrderActionReqField* action, int* request_id) override;

  int Reserved02() override { return ESForeign::kEsNotSupported; }
  int Reserved03() override { return ESForeign::kEsNotSupported; }
  int Reserved05() override { return ESForeign::kEsNotSupported; }
  int Reserved06() override { return ESForeign::kEsNotSupported; }
  int Reserved09() override { return ESForeign::kEsNotSupported; }
  int Reserved10() override { return ESForeign::kEsNotSupported; }
  int Reserved11() override { return ESForeign::kEsNotSupported; }
  int Reserved16() override { return ESForeign::kEsNotSupported; }
  int Reserved20() override { return ESForeign::kEsNotSupported; }

 private:
  ~ForeignTradeApi();

  // Any thread.
  int TakeRequestId(int* request_id);
  int CheckLoggedIn() const;

  // Callback thread.
  void Connect(const std::string& front);
  void DoLogin(const std::string& user, const std::string& password, int id);
  // Answers the insert an order return or error return belongs to, if any.
  void AnswerInsert(const CThostFtdcOrderField* placed, const CThostFtdcInputOrderField* refused,
                    int error);
  // Answers every insert still waiting with error (the session ended).
  void FailInserts(int error);
  void DoCancel(int order_no, int id);
  void OnFlow(const simbridge::Frame& frame);
  // One request and its answers: 0, the broker's error number, or kEsErrTimeout /
  // kEsErrLost.
  int Ask(uint32_t kind, const void* record, size_t size, std::vector<simbridge::Frame>* frames);
  int Ask(uint32_t kind, const void* record, size_t size, const simbridge::Matcher& matcher, int id,
          std::vector<simbridge::Frame>* frames);
  // The account's orders (kept in orders_), trades and instruments (kept in instruments_).
  int QueryOrders(std::vector<CThostFtdcOrderField>* out);
  int QueryTrades(std::vector<CThostFtdcTradeField>* out);
  int QueryInstruments(std::vector<CThostFtdcInstrumentField>* out);
  std::string ClientOf(const char* client_no) const;
  // The client's callback object; never null.
  ESForeign::IEsunnyTradeSpi* spi() const;

  const std::string certificate_;
  const std::string app_id_;
  std::atomic<ESForeign::IEsunnyTradeSpi*> spi_{nullptr};
  std::atomic<bool> address_set_{false};
  std::atomic<bool> connected_{false};
  std::atomic<bool> logged_in_{false};
  std::atomic<int> next_request_id_{1};

  // An order insert sent and not yet answered.
  struct PendingInsert {
    int id = 0;
    CThostFtdcInputOrderField order{};
    int front_id = 0;
    int session_id = 0;
  };

  // Written on the callback thread under state_mutex_; read there freely and elsewhere
  // under it. Order inserts are sent from the caller's thread (no hop to the callback
  // thread on an order's way out) and answered from the flow on the callback thread.
  std::mutex state_mutex_;
  std::unique_ptr<simbridge::Session> session_;
  std::string user_;
  std::string broker_id_;
  int next_order_ref_ = 1;
  std::map<std::string, PendingInsert> pending_inserts_;  // by OrderRef

  // Callback thread only (and Release after the thread ended).
  std::map<int, CThostFtdcOrderField> orders_;  // by order number (BrokerOrderSeq)
  std::map<std::string, CThostFtdcInstrumentField> instruments_;

  CallbackThread thread_;  // last: its tasks use the members above
};

}  // namespace esunny
