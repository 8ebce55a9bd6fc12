// CYSReporter: one account of the Esunny foreign-futures adapter. It owns one trade API
// object, turns the system's requests into trade API calls (ys_reporter.cpp) and the
// API's callbacks into CTP records it posts with Respond (ys_callbacks.cpp).
//
// Threads: DoRequest runs on ReporterThread (connect, login, orders, cancels) and
// QueryThread (queries); every call into the API object is made under api_mutex_, and a
// connect swaps the object under it and releases the old one outside every lock. The
// callbacks run on the API object's threads, one at a time; they never call the API and
// never sleep: what they need done (the re-login, the instrument query, the position query
// after a fill) is queued through the adapter's Fut_Request. A lost connection is posted
// at once (400001) and starts the reporter's one retry thread, which queues a connect
// every 5 s until a connection is up or the reporter is destroyed (stop_tradeapi destroys
// the reporters); once logged in before, the reporter logs in again on every new
// connection, and a caller's login on a connection that has one already is answered
// from it, never sent twice. A caller's login that comes before the connection is up
// waits for it (OnConnect queues it); a connect that makes no connection (a bad front,
// no API object, an address the API refuses) is posted as 400001 and a 600005 error.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "adapters/skeleton/reporter_base.h"
#include "adapters/yswp/yswp_functions.h"
#include "api/esunny/es_foreign_trade_api.h"
#include "gateway/st_cpack.h"

// lserial0 of a 600026 record the reporter queued behind its commodity query: the
// contract query of the same request.
constexpr int kContractQueryStep = 1;
// lserial0 of the 600002 and 600005 records the reporter queues itself (its retries after
// a lost connection, its login again on a new connection), as against the caller's.
constexpr int kReporterOwn = 1;

class CYSReporter : public ReporterBase, public ESForeign::IEsunnyTradeSpi {
 public:
  CYSReporter(const YswpFunctions& functions, const char* account);
  ~CYSReporter() override;

  int DoRequest(st_cpack* pack) override;

  // The settings file the last connect chose ("" before any connect). Any thread.
  std::string ConfigFile() const;
  bool IsConnected() const { return connected_.load(); }

  // ---- callbacks (API threads) ----
  void OnConnect() override;
  void OnDisconnect(int reason) override;
  void OnRspLogin(int err_code, int request_id) override;
  void OnInitFinished(int err_code) override;
  void OnRspQryMoney(const ESForeign::TEsMoneyQryRspField* rsp, bool is_last,
                     int request_id) override;
  void OnRspOrderInsert(const ESForeign::TEsOrderInsertRspField* rsp, int err_code,
                        int request_id) override;
  void OnRspOrderAction(const ESForeign::TEsOrderActionRspField* rsp, int err_code,
                        int request_id) override;
  void OnRspQryOrder(const ESForeign::TEsOrderDataNoticeField* rsp, bool is_last, int err_code,
                     int request_id) override;
  void OnRtnOrderState(const ESForeign::TEsOrderStateNoticeField* rtn) override;
  void OnRtnOrderInfo(const ESForeign::TEsOrderDataNoticeField* rtn) override;
  void OnRspQryMatch(const ESForeign::TEsMatchInfoNoticeField* rsp, bool is_last,
                     int request_id) override;
  void OnRtnMatchState(const ESForeign::TEsMatchInfoNoticeField* rtn) override;
  void OnRtnMatchInfo(const ESForeign::TEsMatchInfoNoticeField* rtn) override;
  void OnRspQryHold(const ESForeign::TEsHoldQryRspField* rsp, bool is_last,
                    int request_id) override;
  void OnRspQryCommodity(const ESForeign::TEsCommodityQryRspField* rsp, bool is_last,
                         int request_id) override;
  void OnRspQryContract(const ESForeign::TEsContractQryRspField* rsp, bool is_last,
                        int request_id) override;

 private:
  // ---- requests (ys_reporter.cpp) ----
  void Connect(const st_cpack& pack);
  int Login(const st_cpack& pack);
  // Answers a login with 600005 and an error record of code.
  void RefuseLogin(const st_cpack& pack, int code);
  // A connect that made no connection (a bad front, no API object, an address the API
  // refused): 400001 and a 600005 error with code and text, the 600005 under the id of a
  // login that waited for the connection, else under the connect's.
  void ConnectFailed(const st_cpack& connect, int code, const std::string& text);
  int DoReqOrderInsert(st_cpack* pack);
  int Cancel(st_cpack* pack);
  int InstrumentQuery(const st_cpack& pack);
  // Runs call on the current API object under api_mutex_; kEsNotConnected without one.
  template <class Call>
  int WithApi(Call call);

  // ---- callbacks' helpers (ys_callbacks.cpp) ----
  // Whether a connection event (connect, loss, login answer) comes from the current API
  // object; false while a connect or the reporter's end releases the object (its callbacks
  // may still run then). *rid: the id the event is posted under.
  bool FromCurrentConnection(uint32_t* rid);
  // Posts with an error record of code (0: none) and text (UTF-8, posted in GBK).
  void Post(uint32_t rt, bool last, uint32_t rid, const void* payload, int length, int code = 0,
            const std::string& text = std::string());
  void PostTrade(const ESForeign::TEsMatchInfoNoticeField& match, const char* slot);
  // Whether a record is damaged (yswp::Damage); logs what, with the callback's name.
  template <class Record>
  static bool Damaged(const Record& record, const char* callback);
  // True the first time a (client number, match number) is seen.
  bool FirstFill(const ESForeign::TEsMatchInfoNoticeField& match);
  void QueueOwn(uint32_t rt, const void* body, size_t size, uint32_t rid = 0, int serial = 0);
  std::string UserId() const;

  // ---- the retry loop ----
  void StartRetry();
  void StopRetry();
  bool Retrying();  // the retry loop runs
  void RetryLoop();

  YswpFunctions functions_;

  std::mutex api_mutex_;  // guards api_ and every call into it
  ESForeign::IEsunnyTradeApi* api_ = nullptr;

  std::atomic<bool> connected_{false};
  std::atomic<bool> relogin_{false};
  // A login went out on the current connection (cleared by a new connection and by a
  // refused login): one login per connection, whoever asks for it.
  std::atomic<bool> login_sent_{false};
  std::atomic<uint32_t> last_rid_{0};
  std::atomic<bool> connect_asked_{false};  // a connect came, whatever became of it

  // leaf: a caller's login that came before the connection was up, and connected_ as
  // the login and OnConnect decide on it
  std::mutex login_mutex_;
  std::optional<st_cpack> pending_login_;

  std::mutex connection_mutex_;  // leaf: replacing_, and last_rid_ with it in a connect
  // An API object is being replaced or released: its connection events are not posted.
  bool replacing_ = false;
  std::atomic<int> order_ref_{0};

  mutable std::mutex state_mutex_;  // leaf: the texts below
  std::string config_file_;
  std::string front_;
  std::string user_id_;
  std::string password_;  // kept for the automatic re-login; never logged

  std::mutex position_mutex_;  // leaf: positions_ and pending_
  std::map<std::string, CThostFtdcInvestorPositionField> positions_;
  std::vector<CThostFtdcInvestorPositionField> pending_;

  std::mutex fill_mutex_;  // leaf: fills seen
  std::set<std::pair<std::string, int>> fills_seen_;

  std::mutex retry_mutex_;  // leaf: the retry thread's state
  std::condition_variable retry_cv_;
  bool retry_running_ = false;
  bool retry_stop_ = false;
  std::thread retry_thread_;
};
