// CXTReporter's requests (ReporterThread and QueryThread): connect, login, logout,
// cancel, the queries XT answers, and the life of the API object.
#include "adapters/xt/xt_reporter.h"

#include <cstdio>
#include <cstring>

#include "adapters/ctp/local_errors.h"
#include "adapters/skeleton/adapter_skeleton.h"
#include "adapters/skeleton/field_text.h"
#include "adapters/xt/xt_errors.h"
#include "common/gbk.h"
#include "common/log.h"
#include "common/text_helpers.h"

using ctp_text::field_text;
using ctp_text::log_text;

// No API object exists yet; the first connect request creates it.
CXTReporter::CXTReporter(XtApiFactory create_api, const char* account) : create_api_(create_api) {
  SetAccount(account);
}

CXTReporter::~CXTReporter() {
  xti::XtTraderApi* api;
  {
    std::lock_guard<std::mutex> lock(api_mutex_);
    // Emptied under the lock, so a worker in CallApi either finishes with the object first or
    // finds none; stop then runs with the lock free.
    api = api_.exchange(nullptr);
  }
  if (api) {
    api->stop();  // no callback runs after it returns
    api->release();
  }
}

std::map<std::string, CThostFtdcInvestorPositionField> CXTReporter::PositionSnapshot() const {
  std::lock_guard<std::mutex> lock(position_mutex_);
  // Returns a copy made under the lock, so the caller can read it while a new position answer
  // comes in.
  return snapshot_;
}

std::map<int, CThostFtdcOrderField> CXTReporter::Orders() const {
  std::lock_guard<std::mutex> lock(order_mutex_);
  return orders_;
}

int CXTReporter::DoRequest(st_cpack* pack) {
  const uint32_t rt = pack->rt;
  if (rt == TID_Connect) return Connect(*pack);
  if (!api_.load()) return 0;
  switch (rt) {
    case TID_ReqAuthenticate:
      Authenticate(*pack);
      return 0;
    case TID_ReqUserLogin:
      Login(*pack);
      return 0;
    case TID_ReqUserLogout:
      Logout(*pack);
      return 0;
    case TID_ReqOrderInsert:
      return InsertOrder(*pack);
    case TID_ReqOrderAction:
      CancelOrder(*pack);
      return 0;
    case TID_ReqQryOrder:
    case TID_ReqQryTrade:
    case TID_ReqQryInvestorPosition:
    case TID_ReqQryTradingAccount:
      Query(*pack);
      return 0;
    default:
      return 0;
  }
}

int CXTReporter::Connect(const st_cpack& pack) {
  SetLoggedIn(false);
  // Makes a login still queued for the old session stale: one queued with number 3 finds 4 here
  // and Login drops it.
  session_.fetch_add(1);
  login_sent_.store(false);
  xti::XtTraderApi* old;
  {
    std::lock_guard<std::mutex> lock(api_mutex_);
    old = api_.exchange(nullptr);
  }
  // Outside the lock: release waits for the API's thread, which may be in a callback.
  if (old) {
    old->stop();
    old->release();
  }
  // Changed only after the old object has stopped, so none of its callbacks can report under the
  // new account.
  SetAccount(field_text(pack.account).c_str());
  const std::string front = field_text(pack.body.vsvarstr0);
  xti::XtTraderApi* api = create_api_ ? create_api_(front.c_str()) : nullptr;
  if (!api) {
    print_log("[%s] createXtTraderApi(%s) failed", log_text(pack.account).c_str(),
              log_text(front).c_str());
    return 0;
  }
  // Set before init, so that whatever init triggers already has a receiver.
  api->setCallback(this);
  {
    std::lock_guard<std::mutex> lock(api_mutex_);
    api_ = api;
  }
  print_log("[%s]%p XT API for %s", log_text(pack.account).c_str(), static_cast<void*>(api),
            log_text(front).c_str());
  // A failed init is reported through the same callback as a failed connection, but called on this
  // thread. The object stays in api_ and is released by the next connect or the destructor.
  if (!api->init()) onConnected(false, utf8_to_gbk("初始化失败").c_str());
  return 0;
}

void CXTReporter::Authenticate(const st_cpack& pack) {
  CThostFtdcReqAuthenticateField request;
  get_body(pack, &request);
  // The auth code is a secret: only a fixed mask goes to the log, not even its length.
  print_log("=====TID_ReqAuthenticate %s|%s|%s|%s====", log_text(request.BrokerID).c_str(),
            log_text(request.UserID).c_str(), log_text(request.UserProductInfo).c_str(), "******");
  // XT has no authentication; the terminal waits for this answer before it logs in.
  Respond(TID_ReqAuthenticate, true, pack.rid, nullptr, 0, nullptr);
}

void CXTReporter::Login(const st_cpack& pack) {
  CThostFtdcReqUserLoginField request;
  get_body(pack, &request);
  print_log("=====TID_ReqUserLogin %s====", log_text(request.UserID).c_str());
  // Checked before login_sent_ is touched, so a stale login cannot use up the new session's only
  // one.
  if (pack.body.lserial0 == kOwnLogin && pack.body.lserial1 != session_.load()) {
    print_log("[%s] 重新登录: dropped, the session it was queued for has ended",
              log_text(LoginUser()).c_str());
    return;
  }
  // Reads and sets the flag in one step: the first login of a session gets false and goes on, a
  // later one gets true and is settled in this block.
  if (login_sent_.exchange(true)) {
    // The reporter's own login after XT reconnected and the caller's on the 400001 meet
    // here: whichever came second goes no further.
    if (pack.body.lserial0 == kOwnLogin) {
      print_log("[%s] 重新登录: a login went out on this session already",
                log_text(LoginUser()).c_str());
      return;
    }
    if (IsLoggedIn()) {
      // The body is all zeros; the caller sees success from the missing error record.
      const CThostFtdcRspUserLoginField answer{};
      Respond(TID_ReqUserLogin, true, pack.rid, &answer, sizeof answer, nullptr);
      print_log("[%s] 已登录: login RID=%u answered from this session's",
                log_text(LoginUser()).c_str(), pack.rid);
      return;
    }
    // The login under way answers with the caller's id.
    std::lock_guard<std::mutex> lock(session_mutex_);
    // Only the request id is taken over; the saved login and password stay those of the request
    // already sent.
    login_rid_ = static_cast<int>(pack.rid);
    print_log("[%s] 登录中: login RID=%u waits for this session's", log_text(LoginUser()).c_str(),
              pack.rid);
    return;
  }
  const std::string user = field_text(request.UserID);
  const std::string password = field_text(request.Password);
  {
    // Stored before the call below, because the answer comes on the API's thread and may arrive
    // before the call returns.
    std::lock_guard<std::mutex> lock(session_mutex_);
    saved_login_ = request;
    has_saved_login_ = true;
    password_ = password;
    login_rid_ = static_cast<int>(pack.rid);
  }
  // InsertOrder and CancelOrder write this broker id over whatever their requests carry.
  SetBrokerId(field_text(request.BrokerID).c_str());
  // An empty user keeps the account name set by the connect.
  if (!user.empty()) SetAccount(user.c_str());
  const int rid = static_cast<int>(pack.rid);
  CallApi([&](xti::XtTraderApi* api) { api->reqUserLogin(user.c_str(), password.c_str(), rid); });
}

void CXTReporter::Logout(const st_cpack& pack) {
  CThostFtdcUserLogoutField request;
  get_body(pack, &request);
  print_log("=====TID_ReqUserLogout %s====", log_text(request.UserID).c_str());
  std::string password;
  {
    std::lock_guard<std::mutex> lock(session_mutex_);
    // The logout call needs the password, so the one from the login is used. It is copied out so
    // that session_mutex_ is not held during the API call.
    password = password_;
  }
  // The account logged out is the reporter's own; the request's UserID is only logged.
  const std::string user = LoginUser();
  const int rid = static_cast<int>(pack.rid);
  CallApi([&](xti::XtTraderApi* api) { api->reqUserLogout(user.c_str(), password.c_str(), rid); });
}

void CXTReporter::CancelOrder(const st_cpack& pack) {
  CThostFtdcInputOrderActionField action;
  get_body(pack, &action);
  copy_field(action.BrokerID, BrokerId().c_str());
  action.FrontID = 0;  // XT has neither; only logged
  action.SessionID = 0;
  print_log("=====撤单 F=%d|S=%d|REF=%s|EX=%s|系统号=%s|%s====", action.FrontID, action.SessionID,
            log_text(action.OrderRef).c_str(), log_text(action.ExchangeID).c_str(),
            log_text(action.OrderSysID).c_str(), log_text(action.InstrumentID).c_str());
  // OrderActionRef carries the XT order id and wins when it is not zero: with 42 there, order 42
  // is cancelled whatever OrderSysID says. With 0, the system number is looked up among the
  // returns seen so far.
  int order_id = action.OrderActionRef;
  const std::string sys_id = field_text(action.OrderSysID);
  if (order_id == 0 && !sys_id.empty()) {
    std::lock_guard<std::mutex> lock(order_mutex_);
    auto it = by_sys_id_.find(sys_id);
    if (it != by_sys_id_.end()) order_id = it->second.BrokerOrderSeq;
  }
  if (order_id == 0) {
    // Nothing names the order: XT would take id 0 for another order or refuse it late.
    const std::string text = utf8_to_gbk("委托不存在, 撤单未发出:") +
                             (sys_id.empty() ? field_text(action.OrderRef) : sys_id);
    // The OrderRef is never used to find an order; it only names the order in this text when there
    // is no system number.
    const CThostFtdcRspInfoField error = xt_local::error_record(xt_local::kUnknownOrder, text);
    Respond(TID_ReqOrderAction, true, pack.rid, &action, sizeof action, &error);
    return;
  }
  const int rid = static_cast<int>(pack.rid);
  // The result comes later, through onCancel under this request id; a later failure comes through
  // onRtnCancelError.
  CallApi([&](xti::XtTraderApi* api) { api->cancel(order_id, rid); });
}

void CXTReporter::Query(const st_cpack& pack) {
  // Every query body starts with BrokerID and InvestorID.
  CThostFtdcQryInvestorPositionField body;
  get_body(pack, &body);
  std::string account = field_text(body.InvestorID);
  // A query that names no account asks for the login user's.
  if (account.empty()) account = LoginUser();
  const int rid = static_cast<int>(pack.rid);
  switch (+pack.rt) {
    case TID_ReqQryInvestorPosition:
      print_log("查询持仓 %s", log_text(account).c_str());
      // This only starts the query; the records come through onReqPositionStatics with the same
      // request id, and the other three kinds work alike.
      CallApi([&](xti::XtTraderApi* api) { api->reqPositionStatics(account.c_str(), rid); });
      break;
    case TID_ReqQryOrder:
      CallApi([&](xti::XtTraderApi* api) { api->reqOrderDetail(account.c_str(), rid); });
      break;
    case TID_ReqQryTrade:
      CallApi([&](xti::XtTraderApi* api) { api->reqDealDetail(account.c_str(), rid); });
      break;
    case TID_ReqQryTradingAccount:
      CallApi([&](xti::XtTraderApi* api) { api->reqAccountDetail(account.c_str(), rid); });
      break;
    // Not reached from DoRequest, which passes only the four types above.
    default:
      break;
  }
}
