// One account's session of KSInterB2C: logs in over the simulated broker's protocol,
// serves the B2C request functions with calls on that session and turns the account's
// private flow into pushed texts.
//
// Threads: Login and Request run on the caller's thread (one at a time per account,
// serialised by the library); the push side runs on the session's link thread. The
// order table is shared by both under mutex_.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/ctp/ctp_fields.h"
#include "sim/bridge/bridge_session.h"

namespace ksb2c {

// Where an account's private flow stopped, so that its next session continues there.
struct FlowStart {
  bool known = false;
  std::string day;
  uint32_t last = 0;
};

class Account {
 public:
  // Takes one pushed text (GBK); called on the link's thread.
  using PushSink = std::function<void(std::string)>;
  // An instrument the account holds or has an order in (for quote pushes).
  using QuoteInterest = std::function<void(const std::string& instrument)>;

  Account(std::string account, std::string password, PushSink push, QuoteInterest quotes);
  ~Account();
  Account(const Account&) = delete;
  Account& operator=(const Account&) = delete;

  // Opens the session at front and logs in with the 6011 request's items. Returns 0 and
  // the login reply, or a library code (a refusal: the broker's number, with its "N"
  // reply in *reply).
  int Login(const std::string& front, const std::vector<std::string>& request,
            const FlowStart& start, std::string* reply);
  // One request text's items (function in item 3). 0 and the reply, or a library code.
  int Request(const std::vector<std::string>& request, std::string* reply);

  bool Owns(const std::string& account, const std::string& password) const {
    return account == account_ && password == password_;
  }
  const std::string& account() const { return account_; }
  bool alive() const;
  FlowStart flow() const;

 private:
  struct OrderState {
    CThostFtdcOrderField order{};
    int traded = 0;  // volume of the trades seen
  };

  // Sends one request and collects its answers. Returns 0 with the frames, a library code,
  // or 0 with *refused set and the "N" reply in *reply when an answer carries an error.
  int Ask(uint32_t kind, const void* record, size_t size, const std::string& station,
          const std::string& function, std::vector<simbridge::Frame>* frames, std::string* reply,
          bool* refused);
  template <class Rec>
  int Ask(uint32_t kind, const Rec& record, const std::string& station, const std::string& function,
          std::vector<simbridge::Frame>* frames, std::string* reply, bool* refused) {
    return Ask(kind, &record, sizeof(Rec), station, function, frames, reply, refused);
  }
  int CallStatusCode(int status) const;

  // The functions; each fills *reply and returns a library code.
  int Logout(const std::vector<std::string>& r, std::string* reply);
  int InsertOrder(const std::vector<std::string>& r, std::string* reply);
  int CancelOrder(const std::vector<std::string>& r, std::string* reply);
  int MaxVolume(const std::vector<std::string>& r, std::string* reply);
  int QueryAccount(const std::vector<std::string>& r, std::string* reply);
  int QueryTrades(const std::vector<std::string>& r, std::string* reply);
  int QueryPositions(const std::vector<std::string>& r, std::string* reply);
  int QueryInstruments(const std::vector<std::string>& r, std::string* reply);
  int QueryOrders(const std::vector<std::string>& r, std::string* reply);
  int QueryOrderStatus(const std::vector<std::string>& r, std::string* reply);
  int QueryExchanges(const std::vector<std::string>& r, std::string* reply);
  int QueryTradingCodes(const std::vector<std::string>& r, std::string* reply);
  int ConfirmSettlement(const std::vector<std::string>& r, std::string* reply);
  int QueryStatement(const std::vector<std::string>& r, std::string* reply);
  int FetchNext(const std::vector<std::string>& r, std::string* reply);

  // Keeps the records of a multi-record answer and answers the head ("Y", count).
  int KeepRecords(const std::string& station, const std::string& function,
                  std::vector<std::string> records, std::string* reply);
  // Volume multiples of instruments, asked of the broker once each.
  int Multiple(const std::string& instrument);
  // Positions of the account (one query), all dates.
  int Positions(std::vector<CThostFtdcInvestorPositionField>* out, std::string* reply,
                const std::string& station, const std::string& function, bool* refused);
  // The latest return of an order, from the flow or a query.
  bool FindOrder(int broker_order_seq, CThostFtdcOrderField* out);

  // Link thread.
  void OnPush(const simbridge::Frame& frame);
  void OnClosed(int reason);

  const std::string account_;
  const std::string password_;
  const PushSink push_;
  const QuoteInterest quotes_;
  std::string station_;    // of the login request; pushes carry it
  std::string broker_id_;  // learnt from the trading account after the login
  std::unique_ptr<simbridge::Session> session_;
  std::deque<std::string> records_;  // the last multi-record answer still to fetch
  std::map<std::string, int> multiples_;

  std::mutex serial_;                 // one Login or Request at a time
  mutable std::mutex mutex_;          // guards orders_ and dead_
  std::map<int, OrderState> orders_;  // by BrokerOrderSeq
  bool dead_ = false;
};

}  // namespace ksb2c
