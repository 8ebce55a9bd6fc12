// XtTrader: the XT trader API object of the stand-in library. It translates the XT calls
// into simbrokerd's protocol on a simbridge session (hello flavour 3) and the account's
// flow back into the XT callbacks.
//
// Threads: the calls only queue work and return at once. One dispatch thread does the
// work (its broker exchanges block that thread only) and makes every callback, one at a
// time; the session's link thread only queues what arrives. All state below is the
// dispatch thread's alone.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "api/ctp/ctp_fields.h"
#include "api/xt/xt_trader_api.h"
#include "sim/bridge/bridge_session.h"
#include "sim/bridge/dispatch_thread.h"

namespace xtsim {

// Error ids of the library's own (the broker's refusals keep the broker's ids).
constexpr int kErrNoSession = 2001;     // not connected, or not logged in
constexpr int kErrTimeout = 2002;       // the broker did not answer in time
constexpr int kErrUnknownOrder = 2003;  // a cancel of an XT order id the account lacks
constexpr int kErrBadOrder = 2004;      // an operation type the library does not know

class XtTrader : public xti::XtTraderApi {
 public:
  explicit XtTrader(std::string front);

  void setCallback(xti::XtTraderApiCallback* callback) override;
  bool init() override;
  void stop() override;
  void release() override;

  void reqUserLogin(const char* user, const char* password, int request_id) override;
  void reqUserLogout(const char* user, const char* password, int request_id) override;
  void order(const xti::COrdinaryOrder* order, int request_id) override;
  void cancel(int order_id, int request_id) override;
  void reqAccountDetail(const char* account_id, int request_id) override;
  void reqOrderDetail(const char* account_id, int request_id) override;
  void reqDealDetail(const char* account_id, int request_id) override;
  void reqPositionStatics(const char* account_id, int request_id) override;

 protected:
  ~XtTrader() override;

 private:
  // Dispatch thread.
  void Login(const std::string& user, const std::string& password, int request_id);
  void Logout(const std::string& user, const std::string& password, int request_id);
  void Insert(const xti::COrdinaryOrder& order, int request_id);
  void Cancel(int order_id, int request_id);
  void QueryAccount(const std::string& account, int request_id);
  void QueryOrders(const std::string& account, int request_id);
  void QueryDeals(const std::string& account, int request_id);
  void QueryPositions(const std::string& account, int request_id);
  void OnFlow(const simbridge::Frame& frame);
  void PushAccount();
  // Whether today's lots of the closed side cover a close of `volume` (exchanges that
  // tell today's lots from yesterday's).
  bool CloseToday(const xti::COrdinaryOrder& order);
  // The latest return of an order: from the flow, else from an order query.
  bool FindOrder(int order_id, CThostFtdcOrderField* out);
  // One exchange with the broker; the error of a refusal, a time-out or a lost session.
  int Ask(uint32_t kind, const void* record, size_t size, std::vector<simbridge::Frame>* frames,
          xti::XtError* error);
  static void SetError(xti::XtError* error, int id, const char* msg);
  // One account query of kind: the rows `convert` makes of the broker's records go to
  // `deliver` (row, last) one by one; a refusal or no row gives one call with no row.
  template <class Query, class Record, class Row, class Convert, class Deliver>
  void AnswerQuery(uint32_t kind, const std::string& account, Convert convert, Deliver deliver);

  const std::string front_;
  std::atomic<xti::XtTraderApiCallback*> callback_{nullptr};
  simbridge::DispatchThread dispatch_;
  std::unique_ptr<simbridge::Session> session_;

  std::string user_;  // the logged-in account, empty before a good login
  std::string broker_id_;
  int next_order_ref_ = 1;
  int next_action_ref_ = 1;
  std::map<int, CThostFtdcOrderField> orders_;  // by XT order id (BrokerOrderSeq)
};

}  // namespace xtsim
