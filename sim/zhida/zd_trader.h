// ZdTrader: the ZhiDa trade-library object of the stand-in. It turns the tag/value
// messages into simbrokerd's protocol on two simbridge sessions (hello flavour 4): a
// trader session (slot 2) and a quote session (slot 3), and the account's flow and the
// quotes back into messages.
//
// Threads: the connect slots wait for their session. An "O" sent while logged in leaves
// from the caller's thread (no thread hop on its way out) and is answered from the flow;
// every other message is copied and queued for the dispatch thread, which does the work
// (its exchanges with the broker block that thread only). The output object is called
// from the dispatch thread's jobs, one call at a time and in the broker's order: the
// trader flow's records and the answers of orders on the session's link thread itself
// while no job runs or waits, everything else on the dispatch thread.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/ctp/ctp_fields.h"
#include "api/zhida/shzd_trade_lib.h"
#include "sim/bridge/bridge_session.h"
#include "sim/bridge/dispatch_thread.h"

namespace zdsim {

// The library's own codes (api/zhida/shzd_trade_lib.h).
constexpr int kErrConnect = kShZdErrConnect;
constexpr int kErrNoSession = kShZdErrNoSession;
constexpr int kErrTimeout = kShZdErrTimeout;
constexpr int kErrSessionLost = kShZdErrSessionLost;
constexpr int kErrUnknownOrder = kShZdErrUnknownOrder;
constexpr int kErrQuoteSessionLost = kShZdErrQuoteSessionLost;

class ZdTrader : public IShZdTradeLib {
 public:
  ZdTrader();

  void Release() override;
  int Init() override;
  int ConnectTrade(const char* host, int port) override;
  int ConnectMarket(const char* host, int port) override;
  int SendTradeMessage(const CShZdMessage* message) override;
  int SendMarketMessage(const CShZdMessage* message) override;
  void RegisterOutLib(IShZdTradeOutLib* out) override;

 protected:
  ~ZdTrader() override;

 private:
  struct Instrument {
    CThostFtdcInstrumentField record{};
    std::string currency;
  };
  // An "O" sent and not yet answered: what its refusal names.
  struct PendingOrder {
    int32_t wire_id = 0;  // the request id on the wire
    int request = 0;      // tag 305 as a number (the RequestID the returns echo)
    std::string tag305;
    std::string account;
    std::string code;
    std::string side;
    int front_id = 0;
    int session_id = 0;
  };

  // Any thread: turns an "O" into the broker's order, registers it as pending and sends
  // it. false when it did not leave: not logged in, no session, or (unless from_queue)
  // orders queued before it that must leave first.
  bool SendOrder(const CShZdMessage& m, bool from_queue);

  // Dispatch thread.
  int Connect(bool market, const std::string& host, int port);
  void OnTradeMessage(const CShZdMessage& m);
  void OnMarketMessage(const CShZdMessage& m);
  void Login(const CShZdMessage& m);
  void Order(const CShZdMessage& m);
  void Cancel(const CShZdMessage& m);
  void QueryOrders(const CShZdMessage& m);
  void QueryFills(const CShZdMessage& m);
  void QueryPositions(const CShZdMessage& m);
  // An order or fill query of the currency account m names: one `answer` message of
  // `type` per broker record of that currency, or the refusal as `type`.
  template <class Query, class Record, class Answer>
  void AnswerInCurrency(const CShZdMessage& m, uint32_t kind, const char* type, Answer answer);
  void QueryAccount(const CShZdMessage& m);
  void QueryInstruments(const CShZdMessage& m);
  // Jobs of the dispatch thread (run there, or delivered on a link's thread).
  void OnFlow(const simbridge::Frame& f);
  void OnQuote(const simbridge::Frame& f);
  // A refusal answered to an order request (no flow).
  void OnOrderAnswer(const simbridge::Frame& f);
  // What the refusal of an "O" that never left names (dispatch thread).
  PendingOrder Unsent(const CShZdMessage& m) const;
  // The O1 refusal of a pending order.
  void RefuseOrder(const PendingOrder& p, int error, const std::string& text);
  // Refuses every pending order (the session ended or was replaced).
  void FailOrders();
  void Emit(const CShZdMessage& m);
  void Refuse(const char* type, const std::string& account, int error_id, const std::string& text);
  void ReportError(int code, const char* utf8_text);
  // One exchange on a session; 0, or the error (*text: GBK) of a refusal, a time-out or a
  // lost session.
  int Ask(simbridge::Session* session, uint32_t kind, const void* record, size_t size,
          std::vector<simbridge::Frame>* frames, std::string* text);
  // Asks the broker's instruments into instruments_; their currencies in answer order.
  std::vector<std::string> LoadInstruments(bool* ok = nullptr);
  std::string CurrencyOf(const std::string& instrument) const;
  std::string CurrencyAccount(const std::string& instrument) const;
  // The currency a tag-11 currency account names ("" when none is named: all currencies);
  // false for another account's currency account.
  bool CurrencyOfAccount(const std::string& currency_account, std::string* currency) const;
  bool FindOrder(int order_number, CThostFtdcOrderField* out);
  bool LoggedIn() const { return trade_ && !user_.empty(); }

  std::atomic<IShZdTradeOutLib*> out_{nullptr};
  simbridge::DispatchThread dispatch_;

  // Written by the dispatch thread under state_mutex_, read by its jobs freely and
  // elsewhere under it.
  std::unique_ptr<simbridge::Session> trade_;
  std::string user_;  // the logged-in account, empty before a good login
  std::string broker_id_;
  std::map<std::string, Instrument> instruments_;

  // Any thread, under state_mutex_.
  std::mutex state_mutex_;
  int next_order_ref_ = 1;
  std::map<int, PendingOrder> pending_;  // by OrderRef
  int queued_orders_ = 0;  // "O" messages handed to the dispatch thread and not sent yet

  // Dispatch thread's jobs only.
  std::unique_ptr<simbridge::Session> market_;
  bool market_logged_in_ = false;
  std::vector<std::string> currencies_;  // the account's currencies, CNY first when held
  std::string default_currency_;
  std::map<int, CThostFtdcOrderField> orders_;  // by order number (BrokerOrderSeq)
  int next_action_ref_ = 1;
};

}  // namespace zdsim
