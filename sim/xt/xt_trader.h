// XtTrader: the XT trader API object of the stand-in library. It translates the XT calls
// into simbrokerd's protocol on a simbridge session (hello flavour 3) and the account's
// flow back into the XT callbacks.
//
// Threads: the calls return at once. An order that needs nothing asked of the broker
// first leaves from the caller's thread (no thread hop on its way out) and is answered
// from the flow; every other call queues work for the dispatch thread, which does it
// (its broker exchanges block that thread only). Callbacks run as the dispatch thread's
// jobs, one at a time and in the broker's order: the flow's records and the answers of
// orders on the session's link thread itself while no job runs or waits, everything
// else on the dispatch thread.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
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
// An order sent whose answer was still awaited when the connection was lost: it may have
// reached the broker (its returns come on the flow after the reconnection) or not.
constexpr int kErrAnswerLost = 2005;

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
  // An order sent and not yet answered (slot 18).
  struct PendingInsert {
    int request_id = 0;   // the client's
    int32_t wire_id = 0;  // the request id on the wire, which the error return echoes
    int front_id = 0;
    int session_id = 0;
  };

  // Any thread: prepares the order, registers it as pending and sends it. false when it
  // did not leave: not logged in, no session, or (unless from_queue) orders queued
  // before it that must leave first.
  bool SendInsert(const xti::COrdinaryOrder& order, int request_id, bool close_today,
                  bool from_queue);

  // Dispatch thread.
  void Login(const std::string& user, const std::string& password, int request_id);
  void Logout(const std::string& user, const std::string& password, int request_id);
  void Insert(const xti::COrdinaryOrder& order, int request_id);
  void Cancel(int order_id, int request_id);
  void QueryAccount(const std::string& account, int request_id);
  void QueryOrders(const std::string& account, int request_id);
  void QueryDeals(const std::string& account, int request_id);
  void QueryPositions(const std::string& account, int request_id);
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

  // Jobs of the dispatch thread (run there or delivered on the link's thread).
  void OnFlow(const simbridge::Frame& frame);
  // A refusal answered to an order request (no flow).
  void OnInsertAnswer(const simbridge::Frame& frame);
  // Answers every pending order with error (the session ended).
  void FailInserts(const xti::XtError& error);
  // Runs job on the dispatch thread: at once when there, else as the next event (it may
  // block on the broker, which the link's thread must not).
  void OnDispatch(simbridge::DispatchThread::Job job);

  const std::string front_;
  std::atomic<xti::XtTraderApiCallback*> callback_{nullptr};
  simbridge::DispatchThread dispatch_;
  // Set by init, reset by stop; the client calls neither while other calls run.
  std::unique_ptr<simbridge::Session> session_;

  // Written by the dispatch thread's jobs under state_mutex_, read there freely and
  // elsewhere under it.
  std::string user_;  // the logged-in account, empty before a good login
  std::string broker_id_;

  // Any thread, under state_mutex_.
  std::mutex state_mutex_;
  int next_order_ref_ = 1;
  std::map<int, PendingInsert> pending_;  // by OrderRef
  // Orders whose refusal was answered and whose error return has not come yet, by
  // OrderRef (this session's; emptied when it ends).
  std::map<int, PendingInsert> refused_;
  int queued_inserts_ = 0;  // orders handed to the dispatch thread and not sent yet

  // Dispatch thread's jobs only.
  int next_action_ref_ = 1;
  std::map<int, CThostFtdcOrderField> orders_;  // by XT order id (BrokerOrderSeq)
};

}  // namespace xtsim
