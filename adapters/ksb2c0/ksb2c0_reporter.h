// KSB2C0Reporter: one account of the Kingstar B2C adapter. It turns the system's requests
// into B2C text requests, sends them synchronously through the KSInterB2C functions and
// posts the answers (post_response with the account).
//
// Threads: DoRequest runs on ReporterThread only; OnTimer runs there too, under the
// adapter lock (it only queues records). OnPush runs on RecvThread, with no lock held;
// it reads the front and session values (atomics) and its own seen-order set (its own
// leaf mutex). The session values (host, port, branch, front and session values) belong
// to this reporter: two accounts on two servers never mix.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "adapters/ksb2c0/b2c_book.h"
#include "adapters/ksb2c0/b2c_order.h"
#include "adapters/ksb2c0/b2c_protocol.h"
#include "adapters/ksb2c0/ksb2c_functions.h"
#include "adapters/skeleton/reporter_base.h"
#include "gateway/st_cpack.h"

class KSB2C0Reporter : public ReporterBase {
 public:
  KSB2C0Reporter(const KsB2cFunctions& functions, const char* account);

  int DoRequest(st_cpack* pack) override;

  // The periodic tick (about every 20 s, and at once after a good login): queues the
  // heartbeat account query (600020) when the heartbeat period has passed since the last
  // activity, and the full re-query every 1800 s (600026, 600014, 600022 the first time
  // only, then 600018, 600017, 600019). -1 when not logged in, else 0. ReporterThread,
  // under the adapter lock.
  int OnTimer();

  // Sends one request text over the account's session and reads its reply into status;
  // returns the reply's result (item 4) or 0 on any error. Not ready (no server or not
  // logged in): error -1 with "未连接" or "未登录", nothing sent. The reply text is kept
  // (LastReply). ReporterThread.
  int SendRequest(const std::string& request, b2c::AnswerStatus& status);
  // Sends one request text and keeps the reply (LastReply) without reading it: true when
  // the library returned a reply; otherwise status holds the error (not ready, or the
  // library's code and text). The log line masks the password by value. ReporterThread.
  bool Transmit(const std::string& request, b2c::AnswerStatus& status);
  const std::string& LastReply() const { return reply_; }

  // One pushed text (GBK, at most 2047 bytes): a forced logout (15007) of this account,
  // a quote (16001, whatever the account), an order change (16002, 16004) or a trade
  // (16005) of this account; other accounts' texts are logged and skipped. RecvThread.
  void OnPush(const std::string& text);

  // Decides the account's orders whose insert timed out (or whose answer was damaged)
  // and whose push did not come within one answer bound: one order query (6019); an
  // order not yet tied to a request, with the pending order's instrument, side, offset,
  // volume and price, answers it (600009 and 400003); none proves the order absent
  // (OnErrRtnOrderInsert, b2c::kOrderAbsent); more than one: logged, none taken (its
  // push may still answer it); a failed query: asked again one bound later.
  // ReporterThread.
  void ReconcileTimedOut();

  // Subscribes the quotes of every instrument of the quote table again (one 500003 each
  // through the adapter's own Fut_Request). ReporterThread.
  void ResubscribeQuotes();

  int HeartbeatSeconds() const { return heartbeat_s_; }
  const std::string& Host() const { return host_; }
  int Port() const { return port_; }
  int FrontValue() const { return front_value_.load(); }
  int SessionValue() const { return session_value_.load(); }
  // The login reply's settlement indicators (items 13 and 14).
  int SettlementIndicator(int i) const { return settlement_[i & 1]; }

  // The station: the first MAC address without '-' (library-wide, read once).
  static const std::string& Station();
  // The next order reference (library-wide counter, set at every good login).
  static int NextOrderRef();

 private:
  void Connect(const st_cpack& pack);
  int Login(const st_cpack& pack);
  void Logout(const st_cpack& pack);
  // ---- orders (ksb2c0_orders.cpp) ----
  // 600009: a plain order goes out as it is (volume 0: nothing sent, no answer); a quick
  // order ("Q" in BusinessUnit) that opens first closes the opposite position it may
  // close (on SHFE today's lots as close-today), then opens the rest when the last part
  // sent succeeded. Returns the last part's error id (0: sent).
  int DoReqOrderInsert(st_cpack* pack);
  // Sends one order (6021), kept by its OrderRef until answered; a refusal answers 400005,
  // a success 600009 and 400003. A time-out (or an accepted answer that cannot be read)
  // posts nothing: the order's push or ReconcileTimedOut answers it.
  int Insert(CThostFtdcInputOrderField& order, uint32_t rid);
  // Leaves a sent order to its push or the order query (due one answer bound from now);
  // returns the error id of status.
  int AwaitTimedOut(const PendingOrder& pending, const b2c::AnswerStatus& status);
  // Ties the order to the request (origin) and posts the request's answer (600009), then,
  // with_return, the order's return (400003), both with the request's rid.
  void PostInsertAnswer(const PendingOrder& pending, const B2COrder& entry,
                        bool with_return = true);
  // 600012: cancels an order of the table (6022).
  int Cancel(const st_cpack& pack);
  // 600013: the maximum volume of a close (6068).
  int MaxVolume(const st_cpack& pack);
  // The order return of an entry with this session's front and session values and the
  // caller's OrderRef and RequestID when this adapter placed the order.
  CThostFtdcOrderField OrderReturn(const B2COrder& order) const;

  // ---- queries (ksb2c0_queries.cpp) ----
  // Sends a query text and fetches its records (function 0), handing each record's reply
  // to on_record, which returns false for a damaged record (logged, not used). True when
  // every record the head announced arrived and none was damaged; otherwise status holds
  // the error: the head's own, a count that is no number, negative or above
  // b2c::kMaxAnswerRecords (nothing fetched), the fetch that brought no record (the
  // answer cut short: fetching stops there), or kDamagedAnswer.
  bool Exchange(const std::string& text, b2c::AnswerStatus& status,
                const std::function<bool(const char* reply)>& on_record);
  void QueryOrders(uint32_t rid);
  void QueryTrades(uint32_t rid);
  void QueryPositions(uint32_t rid);
  void QueryAccount(uint32_t rid);
  void QueryTradingCodes(uint32_t rid);
  void QueryExchanges(uint32_t rid);
  void QueryInstruments(uint32_t rid);
  void QueryStatement(const st_cpack& pack);
  void ConfirmSettlement(const st_cpack& pack);
  void LocalConfirmation(uint32_t rid);
  void QueryOrderStatus(const st_cpack& pack);

  // ---- pushed records (ksb2c0_push.cpp) ----
  void OnQuotePush(const char* text);
  void OnOrderPush(int type, const char* text);
  void OnTradePush(const char* text);
  // Adds the order number to the seen-order set; true when it was not there.
  bool FirstSight(int order_number);
  // Posts an order return first seen as 'a', then as it is.
  void PostPushedOrder(const B2COrder& entry, bool first_sight, uint32_t rid, const char* what);

  // An empty last answer of type rt with no error (the receiver sees rec_count 0).
  void NotImplemented(uint32_t rt, uint32_t rid);
  void BeginAnswer(uint32_t rt, uint32_t rid);
  void PostAnswer(uint32_t rt, const void* payload, int length, const b2c::AnswerStatus& status);
  // Queues an all-zero request of type rt for this account into the general queue, with
  // lserial0 and vsvarstr0 when given.
  void QueueOwn(uint32_t rt, int serial = 0, const std::string& text = std::string());
  b2c::LoginHead Head() const;

  KsB2cFunctions functions_;
  std::string host_;
  int port_ = 0;
  std::string branch_;
  int heartbeat_s_ = 60;
  bool any_activity_ = false;
  uint64_t last_activity_ms_ = 0;
  bool any_full_query_ = false;
  uint64_t last_full_query_ms_ = 0;
  bool first_full_query_done_ = false;
  std::string password_;
  int settlement_[2] = {0, 0};
  std::atomic<int> front_value_{0};
  std::atomic<int> session_value_{0};
  std::string reply_;
  std::mutex seen_mutex_;  // leaf: guards seen_orders_
  std::set<int> seen_orders_;
};
