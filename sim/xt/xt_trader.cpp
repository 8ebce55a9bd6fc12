/*
 * Implements the XT trading API on top of a session with the simulated broker. Client calls become
 * jobs on the dispatch thread, where a job may wait for the broker's answer; only an order that
 * needs no position query leaves directly on the client's thread. An insert is not waited for: it
 * is registered in pending_ under its order reference, and the order return, the refusal or the
 * loss of the connection takes it out again and answers it through onOrder. state_mutex_ guards
 * what both sides use: login, references, pending orders and the queue count. init() must come
 * first, then a login, before orders can leave.
 */
#include "sim/xt/xt_trader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/ctp/ctp_constants.h"
#include "common/gbk.h"
#include "common/intervals.h"
#include "common/text_helpers.h"
#include "sim/bridge/order_cancel.h"
#include "sim/broker/protocol.h"
#include "sim/ctp/front_link.h"
#include "sim/xt/xt_records.h"

namespace xtsim {

namespace {
namespace kind = simbroker::kind;
using simbridge::Frame;
using simbridge::RecordsOf;
using simbroker::GetText;

constexpr const char* kLibraryName = "XtTraderApi.so";
// Bound of one exchange with the broker.
constexpr int kCallBoundMs = 10000;

// Exchanges that tell today's lots from yesterday's: a close there asks the position first.
bool SplitsToday(const xti::COrdinaryOrder& order) {
  std::string market = GetText(order.market);
  return market == "SHFE" || market == "INE";
}

}  // namespace

// Only keeps the address; it is parsed in init(), so a bad one shows up there as false.
XtTrader::XtTrader(std::string front) : front_(std::move(front)) {}

XtTrader::~XtTrader() { stop(); }

void XtTrader::setCallback(xti::XtTraderApiCallback* callback) { callback_ = callback; }

// Returns false while a session exists, even one whose Connect failed; stop() drops it and makes
// another init() possible. Handlers are set and the dispatch thread is started before Connect, so
// that the first event finds both in place.
bool XtTrader::init() {
  simctp::FrontAddress address;
  if (session_ || !simctp::ParseFrontAddress(front_, &address)) return false;
  simbridge::SessionOptions options;
  options.library_name = kLibraryName;
  options.flavour = simbroker::kFlavourXt;
  options.reconnect = true;  // a lost session comes back by itself; the flow continues
  session_ = std::make_unique<simbridge::Session>(options);
  // Flow records reach the client on the link's thread when nothing else is under way.
  session_->SetPushHandler([this](const Frame& f) {
    // The frame is captured by value, since the job may run after this handler has returned.
    if (f.header.flow == simbroker::kFlowPrivate) dispatch_.DeliverEvent([this, f] { OnFlow(f); });
  });
  // Refusals of orders sent without waiting; every other answer belongs to a call.
  session_->SetAnswerHandler([this](const Frame& f) {
    // An accepted insert is ignored here, because its first order return in OnFlow answers it.
    if ((f.header.kind == kind::kReqOrderInsert || f.header.kind == kind::kRspError) &&
        f.error_id() != 0) {
      dispatch_.DeliverEvent([this, f] { OnInsertAnswer(f); });
    }
  });
  session_->SetOpenedHandler([this] {
    dispatch_.PostEvent([this] {
      if (auto* cb = callback_.load()) cb->onConnected(true, "");
    });
  });
  session_->SetClosedHandler([this](int reason) {
    dispatch_.PostEvent([this, reason] {
      {
        // Cleared before FailInserts runs: SendInsert refuses while user_ is empty, so no fresh
        // order can slip into pending_ and be failed with the old ones. The session reconnects by
        // itself, but orders are refused until the client logs in again.
        std::lock_guard<std::mutex> lock(state_mutex_);
        user_.clear();  // a new session logs in again
      }
      // Orders that left and were not answered yet: their fate is not known here.
      xti::XtError lost;
      SetError(&lost, kErrAnswerLost, utf8_to_gbk("连接断开，委托结果未知").c_str());
      FailInserts(lost);
      char text[64];
      // The reason is shown in hexadecimal, so 4097 ends the text with 0x1001.
      std::snprintf(text, sizeof(text), "%s 0x%x", utf8_to_gbk("连接断开").c_str(), reason);
      if (auto* cb = callback_.load()) cb->onConnected(false, text);
    });
  });
  dispatch_.Start();
  return session_->Connect(front_);
}

// The order matters: the shutdown frees a job that waits in an exchange, then the dispatch thread
// ends, and only then is the session destroyed, because jobs still use it. Also run by the
// destructor, where session_ may be null already.
void XtTrader::stop() {
  if (session_) session_->Shutdown();  // a waiting exchange returns at once
  dispatch_.Stop();
  session_.reset();
}

// The object must come from new, as createXtTraderApi makes it, and must not be touched after this
// call.
void XtTrader::release() { delete this; }

void XtTrader::reqUserLogin(const char* user, const char* password, int request_id) {
  // The texts are copied because the job runs after the call has returned, when the client may
  // have reused its buffers. Null becomes an empty string. The other requests below do the same.
  dispatch_.PostRequest([this, u = std::string(user ? user : ""),
                         p = std::string(password ? password : ""),
                         request_id] { Login(u, p, request_id); });
}

void XtTrader::reqUserLogout(const char* user, const char* password, int request_id) {
  dispatch_.PostRequest([this, u = std::string(user ? user : ""),
                         p = std::string(password ? password : ""),
                         request_id] { Logout(u, p, request_id); });
}

void XtTrader::order(const xti::COrdinaryOrder* order, int request_id) {
  if (!order) return;
  // An order that needs no position asked first leaves from here; the others, and every
  // order while one of them waits (orders leave in the client's order), queue.
  bool asks_first = ClosesAny(order->operation_type) && SplitsToday(*order);
  // An unknown operation type also goes to the queue, so that Insert reports it through onOrder
  // instead of calling back from inside this call. So does an order that SendInsert could not
  // send.
  if (DirectionOf(order->operation_type) && !asks_first &&
      SendInsert(*order, request_id, false, false)) {
    return;
  }
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    // Counted before the job is posted, and taken back by Insert only after its send. If a close
    // on SHFE waits for its position query and an open follows, the open sees a count of 1 and
    // queues behind it rather than overtaking.
    ++queued_inserts_;
  }
  dispatch_.PostRequest([this, o = *order, request_id] { Insert(o, request_id); });
}

void XtTrader::cancel(int order_id, int request_id) {
  // Always queued: the order may have to be looked up at the broker, and the cancel waits for its
  // outcome.
  dispatch_.PostRequest([this, order_id, request_id] { Cancel(order_id, request_id); });
}

void XtTrader::reqAccountDetail(const char* account_id, int request_id) {
  dispatch_.PostRequest([this, a = std::string(account_id ? account_id : ""), request_id] {
    QueryAccount(a, request_id);
  });
}

void XtTrader::reqOrderDetail(const char* account_id, int request_id) {
  dispatch_.PostRequest([this, a = std::string(account_id ? account_id : ""), request_id] {
    QueryOrders(a, request_id);
  });
}

void XtTrader::reqDealDetail(const char* account_id, int request_id) {
  dispatch_.PostRequest([this, a = std::string(account_id ? account_id : ""), request_id] {
    QueryDeals(a, request_id);
  });
}

void XtTrader::reqPositionStatics(const char* account_id, int request_id) {
  dispatch_.PostRequest([this, a = std::string(account_id ? account_id : ""), request_id] {
    QueryPositions(a, request_id);
  });
}

void XtTrader::SetError(xti::XtError* error, int id, const char* msg) {
  error->id = id;
  copy_field(error->msg, msg);
}

// One exchange with the broker that blocks until the answers are in or the bound runs out, so it
// is used from dispatch jobs. Returns 0 on success, otherwise the id also stored in error: the
// library's own for a timeout or a missing session, the broker's for a refusal.
int XtTrader::Ask(uint32_t k, const void* record, size_t size, std::vector<Frame>* frames,
                  xti::XtError* error) {
  *error = xti::XtError{};
  int status = session_->CallAnswers(k, record, size, frames, scaled_ms(kCallBoundMs));
  if (status == simbridge::kCallTimeout) {
    SetError(error, kErrTimeout, utf8_to_gbk("应答超时").c_str());
  } else if (status != simbridge::kCallDone) {
    SetError(error, kErrNoSession, utf8_to_gbk("未连接交易服务器").c_str());
  } else {
    // The first frame with an error decides the result; later ones are not looked at.
    for (const Frame& f : *frames) {
      if (f.error_id() != 0) {
        SetError(error, f.error.error_id, f.error.error_msg);
        break;
      }
    }
  }
  return error->id;
}

void XtTrader::Login(const std::string& user, const std::string& password, int request_id) {
  auto* cb = callback_.load();
  CThostFtdcReqUserLoginField req{};
  copy_field(req.UserID, user.c_str());
  copy_field(req.Password, password.c_str());
  std::vector<Frame> frames;
  xti::XtError error;
  if (Ask(kind::kReqUserLogin, &req, sizeof(req), &frames, &error) != 0) {
    if (cb) cb->onUserLogin(user.c_str(), password.c_str(), request_id, error);
    return;
  }
  auto answers = RecordsOf<CThostFtdcRspUserLoginField>(frames);
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    // Numbering goes on after the highest reference the broker knows for this login, so a
    // MaxOrderRef of "12" makes the next order 13. Without a login record the counter stays as it
    // was.
    if (!answers.empty()) next_order_ref_ = std::atoi(answers.back().MaxOrderRef) + 1;
    // Set before onUserLogin, so the login already counts when the client reacts to that callback.
    user_ = user;
  }
  if (cb) cb->onUserLogin(user.c_str(), password.c_str(), request_id, error);
  if (cb) cb->onRtnLoginStatus(user.c_str(), xti::kLoginLoggingIn, utf8_to_gbk("登录中").c_str());
  // The broker id the account's orders carry.
  CThostFtdcQryTradingAccountField q{};
  copy_field(q.InvestorID, user.c_str());
  // A failure of this query is not reported: broker_id_ keeps its former value and the ready
  // status still goes out.
  xti::XtError ignored;
  if (Ask(kind::kReqQryTradingAccount, &q, sizeof(q), &frames, &ignored) == 0) {
    auto funds = RecordsOf<CThostFtdcTradingAccountField>(frames);
    if (!funds.empty()) {
      std::lock_guard<std::mutex> lock(state_mutex_);
      broker_id_ = GetText(funds[0].BrokerID);
    }
  }
  // Loaded again because the client may have changed the callback while the query waited.
  cb = callback_.load();
  if (cb) {
    cb->onRtnLoginStatus(user.c_str(), xti::kLoginReady, utf8_to_gbk("可用，初始化完成").c_str());
  }
}

void XtTrader::Logout(const std::string& user, const std::string& password, int request_id) {
  CThostFtdcUserLogoutField req{};
  copy_field(req.BrokerID, broker_id_.c_str());
  copy_field(req.UserID, user.c_str());
  std::vector<Frame> frames;
  xti::XtError error;
  // When the broker refuses the logout, user_ stays and orders can still be sent.
  if (Ask(kind::kReqUserLogout, &req, sizeof(req), &frames, &error) == 0) {
    std::lock_guard<std::mutex> lock(state_mutex_);
    user_.clear();
  }
  if (auto* cb = callback_.load())
    cb->onUserLogout(user.c_str(), password.c_str(), request_id, error);
}

// Decides whether a close names today's lots. If the position cannot be read the answer is false,
// and the order goes out as a plain close.
bool XtTrader::CloseToday(const xti::COrdinaryOrder& order) {
  if (!SplitsToday(order)) return false;
  // A sell closes the long side, a buy the short one.
  char side = DirectionOf(order.operation_type) == ctp::kDirectionSell ? ctp::kPosiDirectionLong
                                                                       : ctp::kPosiDirectionShort;
  CThostFtdcQryInvestorPositionField q{};
  copy_field(q.BrokerID, broker_id_.c_str());
  copy_field(q.InvestorID, user_.c_str());
  copy_field(q.InstrumentID, GetText(order.instrument).c_str());
  std::vector<Frame> frames;
  xti::XtError error;
  if (Ask(kind::kReqQryInvestorPosition, &q, sizeof(q), &frames, &error) != 0) return false;
  int today = 0;
  for (const auto& p : RecordsOf<CThostFtdcInvestorPositionField>(frames)) {
    if (p.PosiDirection == side && p.PositionDate == ctp::kPositionDateToday) {
      // Lots that working closes hold already cannot be closed again.
      today += p.TodayPosition - (side == ctp::kPosiDirectionLong ? p.LongFrozen : p.ShortFrozen);
    }
  }
  // All or nothing, as the order is not split: with 3 of today's lots free, an order for 3 closes
  // today's, while one for 4 goes out with the plain close offset.
  return today >= order.volume;
}

// Sends one insert without waiting for its answer. False means that nothing was sent: no session,
// no login, or, for a direct call, orders still queued ahead of it.
bool XtTrader::SendInsert(const xti::COrdinaryOrder& x, int request_id, bool close_today,
                          bool from_queue) {
  CThostFtdcInputOrderField o;
  ToInputOrder(x, OffsetOf(x.operation_type, close_today), &o);
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (!session_ || user_.empty() || (!from_queue && queued_inserts_ > 0)) return false;
  copy_field(o.BrokerID, broker_id_.c_str());
  copy_field(o.UserID, user_.c_str());
  // Taken under the lock, so two client threads cannot get the same reference. A failed send does
  // not give it back; the retry from the queue uses the next one.
  int ref = next_order_ref_++;
  copy_field(o.OrderRef, std::to_string(ref).c_str());
  PendingInsert p;
  p.request_id = request_id;
  // The wire id is the session's own number and request_id is the client's; PendingInsert ties
  // them together, so that an answer can be given under the id the client knows.
  p.wire_id = session_->NextRequestId();
  o.RequestID = p.wire_id;
  simbroker::Welcome w = session_->welcome();
  p.front_id = w.front_id;
  p.session_id = w.session_id;
  // Registered before it leaves, so that no answer comes first. Sent under the lock (Send
  // only queues the frame), so orders leave in the order they took their references.
  pending_[ref] = p;
  if (session_->Send(kind::kReqOrderInsert, p.wire_id, &o, sizeof(o)) == simbridge::kCallDone) {
    return true;
  }
  // Nothing left, so nothing will answer this entry. Left in place, it would get an onOrder from
  // FailInserts on top of the caller's own error.
  pending_.erase(ref);
  return false;
}

// The queued half of order(): it checks what the direct path could not report, asks the position
// where a close needs it, and sends. Every path must reach the decrement below, or later orders
// would queue for good.
void XtTrader::Insert(const xti::COrdinaryOrder& x, int request_id) {
  xti::XtError error;
  if (!DirectionOf(x.operation_type)) {
    SetError(&error, kErrBadOrder, utf8_to_gbk("不支持的操作类型").c_str());
  } else if (user_.empty()) {
    SetError(&error, kErrNoSession, utf8_to_gbk("未登录").c_str());
  } else {
    bool today = ClosesAny(x.operation_type) && CloseToday(x);
    if (!SendInsert(x, request_id, today, true)) {
      SetError(&error, kErrNoSession, utf8_to_gbk("未连接交易服务器").c_str());
    }
  }
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    --queued_inserts_;
  }
  // A sent order is answered from the flow (OnFlow, OnInsertAnswer).
  if (error.isSuccess()) return;
  // An order that never left has no broker number, so its order id is -1.
  if (auto* cb = callback_.load()) cb->onOrder(request_id, -1, error);
}

void XtTrader::OnInsertAnswer(const Frame& f) {
  int request_id = 0;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    // pending_ is keyed by order reference, but the answer's header holds only the wire id, hence
    // the search.
    auto it = pending_.begin();
    while (it != pending_.end() && it->second.wire_id != f.header.request_id) ++it;
    if (it == pending_.end()) return;  // answered already, or not an order's answer
    request_id = it->second.request_id;
    // Moved rather than dropped: the error return that follows is looked up in refused_. If the
    // error return came first, OnFlow has removed the entry and the search above ends empty, so
    // the client hears one onOrder either way.
    refused_[it->first] = it->second;  // its error return names it by the client's id
    pending_.erase(it);
  }
  // The refusal answers first; its error return follows as a push.
  xti::XtError error;
  SetError(&error, f.error.error_id, f.error.error_msg);
  if (auto* cb = callback_.load()) cb->onOrder(request_id, -1, error);
}

void XtTrader::FailInserts(const xti::XtError& error) {
  std::map<int, PendingInsert> failed;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    // Swapped out so that the callbacks run without the lock. A client may call order() from
    // onOrder, which takes state_mutex_ again and would otherwise deadlock.
    failed.swap(pending_);
    refused_.clear();
  }
  auto* cb = callback_.load();
  if (!cb) return;
  for (const auto& [ref, p] : failed) cb->onOrder(p.request_id, -1, error);
}

// Jobs passed here may wait for a broker answer, and OnFlow can be running on the link's thread,
// so they run in place only when this already is the dispatch thread.
void XtTrader::OnDispatch(simbridge::DispatchThread::Job job) {
  if (dispatch_.OnThread()) {
    job();
  } else {
    dispatch_.PostEvent(std::move(job));
  }
}

// Looks in the orders seen so far and asks the broker only for an unknown id, for example an order
// from before this session.
bool XtTrader::FindOrder(int order_id, CThostFtdcOrderField* out) {
  auto it = orders_.find(order_id);
  if (it == orders_.end()) {
    CThostFtdcQryOrderField q{};
    copy_field(q.BrokerID, broker_id_.c_str());
    copy_field(q.InvestorID, user_.c_str());
    std::vector<Frame> frames;
    xti::XtError error;
    if (Ask(kind::kReqQryOrder, &q, sizeof(q), &frames, &error) != 0) return false;
    for (const auto& o : RecordsOf<CThostFtdcOrderField>(frames)) {
      // Fills gaps only; a record that is already kept, such as one from the flow, is not replaced
      // by the query's.
      if (!orders_.count(o.BrokerOrderSeq)) orders_[o.BrokerOrderSeq] = o;
    }
    it = orders_.find(order_id);
    if (it == orders_.end()) return false;
  }
  *out = it->second;
  return true;
}

void XtTrader::Cancel(int order_id, int request_id) {
  xti::XtError error;
  CThostFtdcOrderField order{};
  if (user_.empty()) {
    SetError(&error, kErrNoSession, utf8_to_gbk("未登录").c_str());
  } else if (order_id <= 0 || !FindOrder(order_id, &order)) {
    SetError(&error, kErrUnknownOrder, utf8_to_gbk("找不到委托").c_str());
  }
  if (!error.isSuccess()) {
    if (auto* cb = callback_.load()) cb->onCancel(request_id, error);
    return;
  }
  // The same id goes into the record, the matcher and the call, and that is how the end of this
  // cancel is told from other traffic.
  int32_t id = session_->NextRequestId();
  int action_ref = next_action_ref_++;
  CThostFtdcInputOrderActionField a =
      simbridge::CancelRequest(order, broker_id_, user_, id, action_ref);
  // The call ends with the refusal (answer or error return) or the cancelled return.
  simbridge::Matcher matcher = simbridge::CancelEnds(id, action_ref, order_id);
  std::vector<Frame> frames;
  int status = session_->Call(kind::kReqOrderAction, id, &a, sizeof(a), matcher, &frames,
                              scaled_ms(kCallBoundMs));
  if (status == simbridge::kCallTimeout) {
    SetError(&error, kErrTimeout, utf8_to_gbk("应答超时").c_str());
  } else if (status != simbridge::kCallDone || frames.empty()) {
    SetError(&error, kErrNoSession, utf8_to_gbk("未连接交易服务器").c_str());
  } else if (frames.back().error_id() != 0) {
    // The last frame is the one that ended the call, so it decides between refusal and success.
    SetError(&error, frames.back().error.error_id, frames.back().error.error_msg);
  }
  if (!error.isSuccess()) {
    if (auto* cb = callback_.load()) cb->onCancel(request_id, error);
    // On a refusal the order is reversed: the answer goes out first, then the waiting events, such
    // as the error return.
    dispatch_.RunEvents();
    return;
  }
  dispatch_.RunEvents();  // the cancelled return goes out before the answer
  if (auto* cb = callback_.load()) cb->onCancel(request_id, error);
}

// Shared course of the four queries: ask, convert every record into rows, hand the rows out one by
// one. Query, Record and Row are named by the caller; the two functors are deduced. The row
// pointers lead into a local vector and are valid only during the callback.
template <class Query, class Record, class Row, class Convert, class Deliver>
void XtTrader::AnswerQuery(uint32_t kind, const std::string& account, Convert convert,
                           Deliver deliver) {
  Query q{};
  copy_field(q.BrokerID, broker_id_.c_str());
  copy_field(q.InvestorID, account.c_str());
  std::vector<Frame> frames;
  xti::XtError error;
  Ask(kind, &q, sizeof(q), &frames, &error);
  std::vector<Row> rows;
  for (const Record& r : RecordsOf<Record>(frames)) convert(r, &rows);
  auto* cb = callback_.load();
  if (!cb) return;
  // The client gets a closing call in any case: a failed or empty result is one call with a null
  // row and last set, and error tells the two apart.
  if (!error.isSuccess() || rows.empty()) {
    deliver(cb, static_cast<Row*>(nullptr), true, error);
    return;
  }
  // Three rows arrive with last false, false, true.
  for (size_t i = 0; i < rows.size(); ++i) deliver(cb, &rows[i], i + 1 == rows.size(), error);
}

void XtTrader::QueryAccount(const std::string& account, int request_id) {
  // The account's one CNY record, the first the broker gives.
  AnswerQuery<CThostFtdcQryTradingAccountField, CThostFtdcTradingAccountField, xti::CAccountDetail>(
      kind::kReqQryTradingAccount, account,
      [](const CThostFtdcTradingAccountField& f, std::vector<xti::CAccountDetail>* rows) {
        if (rows->empty()) ToAccountDetail(f, &rows->emplace_back());
      },
      [&](xti::XtTraderApiCallback* cb, xti::CAccountDetail* d, bool last,
          const xti::XtError& error) {
        cb->onReqAccountDetail(account.c_str(), request_id, d, last, error);
      });
}

void XtTrader::QueryOrders(const std::string& account, int request_id) {
  AnswerQuery<CThostFtdcQryOrderField, CThostFtdcOrderField, xti::COrderDetail>(
      kind::kReqQryOrder, account,
      [](const CThostFtdcOrderField& o, std::vector<xti::COrderDetail>* rows) {
        ToOrderDetail(o, &rows->emplace_back());
      },
      [&](xti::XtTraderApiCallback* cb, xti::COrderDetail* d, bool last,
          const xti::XtError& error) {
        cb->onReqOrderDetail(account.c_str(), request_id, d, last, error);
      });
}

void XtTrader::QueryDeals(const std::string& account, int request_id) {
  AnswerQuery<CThostFtdcQryTradeField, CThostFtdcTradeField, xti::CDealDetail>(
      kind::kReqQryTrade, account,
      [](const CThostFtdcTradeField& t, std::vector<xti::CDealDetail>* rows) {
        ToDealDetail(t, &rows->emplace_back());
      },
      [&](xti::XtTraderApiCallback* cb, xti::CDealDetail* d, bool last, const xti::XtError& error) {
        cb->onReqDealDetail(account.c_str(), request_id, d, last, error);
      });
}

void XtTrader::QueryPositions(const std::string& account, int request_id) {
  AnswerQuery<CThostFtdcQryInvestorPositionField, CThostFtdcInvestorPositionField,
              xti::CPositionStatics>(
      kind::kReqQryInvestorPosition, account,
      [](const CThostFtdcInvestorPositionField& p, std::vector<xti::CPositionStatics>* rows) {
        // One record can give two rows or none, so last is worked out over the converted rows and
        // not over the broker's records.
        for (const auto& s : ToPositionStatics(p)) rows->push_back(s);
      },
      [&](xti::XtTraderApiCallback* cb, xti::CPositionStatics* s, bool last,
          const xti::XtError& error) {
        cb->onReqPositionStatics(account.c_str(), request_id, s, last, error);
      });
}

// Sends the client fresh funds after an order or trade return. Nobody asked for it by request id,
// so a failure is dropped silently.
void XtTrader::PushAccount() {
  if (user_.empty() || !callback_.load()) return;
  CThostFtdcQryTradingAccountField q{};
  copy_field(q.BrokerID, broker_id_.c_str());
  copy_field(q.InvestorID, user_.c_str());
  std::vector<Frame> frames;
  xti::XtError error;
  if (Ask(kind::kReqQryTradingAccount, &q, sizeof(q), &frames, &error) != 0) return;
  auto funds = RecordsOf<CThostFtdcTradingAccountField>(frames);
  if (funds.empty()) return;
  xti::CAccountDetail d;
  ToAccountDetail(funds[0], &d);
  if (auto* cb = callback_.load()) cb->onRtnAccountDetail(user_.c_str(), &d);
}

void XtTrader::OnFlow(const Frame& f) {
  auto* cb = callback_.load();
  switch (f.header.kind) {
    case kind::kRtnOrder: {
      CThostFtdcOrderField o;
      if (!f.Get(&o)) return;
      // Kept even without a callback, since a later cancel looks the order up here.
      orders_[o.BrokerOrderSeq] = o;
      // This session's first return of a pending order answers it.
      bool answers = false;
      int request_id = 0;
      {
        std::lock_guard<std::mutex> lock(state_mutex_);
        auto it = pending_.find(std::atoi(o.OrderRef));
        // The reference alone is not enough, because another session may use the same number. The
        // front and session ids noted at sending show that the order is this session's own.
        if (it != pending_.end() && it->second.front_id == o.FrontID &&
            it->second.session_id == o.SessionID) {
          answers = true;
          request_id = it->second.request_id;
          // Once removed, later returns of the same order, such as fills, are pushed but do not
          // answer it again.
          pending_.erase(it);
        }
      }
      if (cb) {
        xti::COrderDetail d;
        ToOrderDetail(o, &d);
        cb->onRtnOrderDetail(&d);
      }
      // The account push, then the answer: both before the next record.
      OnDispatch([this, answers, request_id, id = o.BrokerOrderSeq] {
        PushAccount();
        if (!answers) return;
        if (auto* c = callback_.load()) c->onOrder(request_id, id, xti::XtError{});
      });
      return;
    }
    case kind::kRtnTrade: {
      CThostFtdcTradeField t;
      if (!cb || !f.Get(&t)) return;
      xti::CDealDetail d;
      ToDealDetail(t, &d);
      cb->onRtnDealDetail(&d);
      OnDispatch([this] { PushAccount(); });
      return;
    }
    case kind::kErrRtnOrderInsert: {
      CThostFtdcInputOrderField o;
      if (!f.Get(&o)) return;
      bool answers = false;
      int request_id = 0;
      {
        std::lock_guard<std::mutex> lock(state_mutex_);
        const int ref = std::atoi(o.OrderRef);
        auto it = pending_.find(ref);
        // The reference finds the entry and the wire id confirms it. If neither map knows the
        // order, request_id stays 0 in the pushed error.
        if (it != pending_.end() && it->second.wire_id == o.RequestID) {
          answers = true;
          request_id = it->second.request_id;
          pending_.erase(it);
        }
        auto refused = refused_.find(ref);
        if (refused != refused_.end() && refused->second.wire_id == o.RequestID) {
          request_id = refused->second.request_id;  // answered already
          refused_.erase(refused);
        }
      }
      if (!cb) return;
      if (answers) {
        // Refused before any answer said so: the answer first, then the push.
        xti::XtError error;
        SetError(&error, f.error_id(), f.error.error_msg);
        cb->onOrder(request_id, -1, error);
      }
      xti::COrderError e;
      ToOrderError(o, request_id, f.error_id(), f.error.error_msg, &e);
      cb->onRtnOrderError(&e);
      return;
    }
    // Only the push: the client's onCancel answer comes from Cancel, whose call ends on this same
    // return.
    case kind::kErrRtnOrderAction: {
      CThostFtdcOrderActionField a;
      if (!cb || !f.Get(&a)) return;
      xti::CCancelError e;
      ToCancelError(a, f.error_id(), f.error.error_msg, &e);
      cb->onRtnCancelError(&e);
      return;
    }
    default:
      return;
  }
}

}  // namespace xtsim
