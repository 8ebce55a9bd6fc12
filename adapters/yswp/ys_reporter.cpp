#include "adapters/yswp/ys_reporter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "adapters/skeleton/adapter_skeleton.h"
#include "adapters/skeleton/field_text.h"
#include "adapters/skeleton/front_address.h"
#include "adapters/skeleton/order_check.h"
#include "adapters/yswp/ys_config_file.h"
#include "adapters/yswp/yswp_convert.h"
#include "adapters/yswp/yswp_tables.h"
#include "api/esunny/es_record_io.h"
#include "common/gbk.h"
#include "common/log.h"
#include "common/text_helpers.h"

using ctp_text::field_text;

namespace {

std::string format_code(const char* fmt, const std::string& account, int code) {
  char text[256];
  snprintf(text, sizeof text, fmt, account.c_str(), code);
  return text;
}

}  // namespace

CYSReporter::CYSReporter(const YswpFunctions& functions, const char* account)
    : functions_(functions) {
  SetAccount(account);
}

CYSReporter::~CYSReporter() {
  StopRetry();
  {
    std::lock_guard<std::mutex> lock(login_mutex_);
    if (pending_login_) std::memset(&*pending_login_, 0, sizeof(st_cpack));
  }
  {
    std::lock_guard<std::mutex> lock(connection_mutex_);
    replacing_ = true;
  }
  ESForeign::IEsunnyTradeApi* api = nullptr;
  {
    std::lock_guard<std::mutex> lock(api_mutex_);
    std::swap(api, api_);
  }
  // Outside every lock: Release waits for a callback in progress.
  if (api) api->Release();
}

std::string CYSReporter::ConfigFile() const {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return config_file_;
}

std::string CYSReporter::UserId() const {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return user_id_;
}

template <class Call>
int CYSReporter::WithApi(Call call) {
  std::lock_guard<std::mutex> lock(api_mutex_);
  if (!api_) return ESForeign::kEsNotConnected;
  return call(api_);
}

int CYSReporter::DoRequest(st_cpack* pack) {
  const uint32_t rt = pack->rt;
  if (rt == TID_Connect) {
    Connect(*pack);
    return 0;
  }
  bool has_api = false;
  {
    std::lock_guard<std::mutex> lock(api_mutex_);
    has_api = api_ != nullptr;
  }
  if (!has_api) {
    // Nothing before the first connect. After a connect that failed, a login waits for
    // the retries after a loss, if they go on; else it is answered: no connection is
    // coming for it to wait for.
    if (rt != TID_ReqUserLogin || !connect_asked_.load()) return 0;
    if (Retrying()) return Login(*pack);
    RefuseLogin(*pack, ESForeign::kEsNotConnected);
    return 0;
  }
  if (rt < TID_ReqAuthenticate || rt > TID_ReqQryInvestorPositionCombineDetail) return 0;
  int rid = static_cast<int>(pack->rid);
  switch (rt) {
    case TID_ReqAuthenticate: {
      CThostFtdcReqAuthenticateField auth;
      get_body(*pack, &auth);
      print_log("=====TID_ReqAuthenticate BrokerID=%s UserID=%s UserProductInfo=%s",
                field_text(auth.BrokerID).c_str(), field_text(auth.UserID).c_str(),
                field_text(auth.UserProductInfo).c_str());
      Post(TID_ReqAuthenticate, true, 0, nullptr, 0);
      return 0;
    }
    case TID_ReqUserLogin:
      return Login(*pack);
    case TID_ReqUserLogout:
      WithApi([&](ESForeign::IEsunnyTradeApi* api) { return api->Logout(&rid); });
      return 0;
    case TID_ReqOrderInsert:
      return DoReqOrderInsert(pack);
    case TID_ReqOrderAction:
      return Cancel(pack);
    case TID_ReqQryOrder: {
      CThostFtdcQryOrderField q;
      get_body(*pack, &q);
      ESForeign::TEsOrderQryReqField req = yswp::ToOrderQuery(q);
      WithApi([&](ESForeign::IEsunnyTradeApi* api) { return api->QryOrder(&req, &rid); });
      return 0;
    }
    case TID_ReqQryTrade: {
      CThostFtdcQryTradeField q;
      get_body(*pack, &q);
      ESForeign::TEsMatchQryReqField req = yswp::ToMatchQuery(q);
      WithApi([&](ESForeign::IEsunnyTradeApi* api) { return api->QryMatch(&req, &rid); });
      return 0;
    }
    case TID_ReqQryInvestorPosition: {
      CThostFtdcQryInvestorPositionField q;
      get_body(*pack, &q);
      print_log("查询持仓 %s", field_text(q.InvestorID).c_str());
      ESForeign::TEsHoldQryReqField req = yswp::ToHoldQuery(q);
      WithApi([&](ESForeign::IEsunnyTradeApi* api) { return api->QryHold(&req, &rid); });
      return 0;
    }
    case TID_ReqQryTradingAccount: {
      CThostFtdcQryTradingAccountField q;
      get_body(*pack, &q);
      ESForeign::TEsMoneyQryReqField req = yswp::ToMoneyQuery(q);
      WithApi([&](ESForeign::IEsunnyTradeApi* api) { return api->QryMoney(&req, &rid); });
      return 0;
    }
    case TID_ReqQryInstrument:
      return InstrumentQuery(*pack);
    default:
      return 0;
  }
}

void CYSReporter::Connect(const st_cpack& pack) {
  if (pack.body.lserial0 == kReporterOwn && connected_.load()) {
    // A retry queued before the connection came back: the connection stays.
    print_log("[%s] connected again: the queued retry is dropped", Account().c_str());
    return;
  }
  {
    // From here until the new object is in place, the old object's connection events
    // (its connection coming up while released) are not taken for the new one's.
    std::lock_guard<std::mutex> lock(connection_mutex_);
    replacing_ = true;
    last_rid_.store(pack.rid);
  }
  connect_asked_.store(true);
  SetLoggedIn(false);
  const std::string account = field_text(pack.account);
  SetAccount(account.c_str());
  const std::string front = field_text(pack.body.vsvarstr0);
  std::string file;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    front_ = front;
    config_file_ =
        yswp::choose_config_file(field_text(pack.body.scusttypes), config_file_, account);
    file = config_file_;
  }
  yswp::set_account_config_file(account, file);
  print_log("[%s] settings file %s", account.c_str(), file.c_str());
  yswp::warn_if_readable_by_others(file);
  const std::string app_id = yswp::read_app_value(file, "AppID", 200);
  const std::string certificate = yswp::read_app_value(file, "Cer", 1000);

  // The old object goes first, outside every lock (Release waits for its callbacks).
  ESForeign::IEsunnyTradeApi* old = nullptr;
  {
    std::lock_guard<std::mutex> lock(api_mutex_);
    std::swap(old, api_);
  }
  if (old) old->Release();
  connected_.store(false);
  login_sent_.store(false);

  // The address is checked before an object is made for it: a port that is not one
  // ("70000", "abc") would connect to another server or to none, and never say so.
  const std::optional<front_address::Front> parsed = front_address::first_front(front);
  ESForeign::TEsAddressField address{};
  if (!parsed || parsed->host.size() >= sizeof address.Ip) {
    print_log("[%s] bad front [%s]", account.c_str(), ctp_text::log_text(front).c_str());
    ConnectFailed(pack, ESForeign::kEsBadArgument, account + "前置地址无效:" + front);
    return;
  }
  ESForeign::set_text(address.Ip, parsed->host);
  address.Port = static_cast<uint16_t>(parsed->port);

  int error = 0;
  ESForeign::IEsunnyTradeApi* api =
      functions_.create_trade_api
          ? functions_.create_trade_api(certificate.c_str(), &error, "log/", app_id.c_str())
          : nullptr;
  if (!api) {
    print_log("[%s] trade API not created, error %d", account.c_str(), error);
    const int code = error != 0 ? error : ESForeign::kEsNotConnected;
    ConnectFailed(pack, code, format_code("%s连接失败。errCode=%d", account, code));
    return;
  }
  api->RegisterSpi(this);
  int result = 0;
  {
    std::lock_guard<std::mutex> lock(api_mutex_);
    api_ = api;
    {
      std::lock_guard<std::mutex> current(connection_mutex_);
      replacing_ = false;  // before SetAddress: the new object's events follow it
    }
    result = api_->SetAddress(&address);
    if (result == 0) return;
    api_ = nullptr;
  }
  // The object took no address and will never connect: it goes (nothing of it is
  // posted), and the connect failed.
  {
    std::lock_guard<std::mutex> lock(connection_mutex_);
    replacing_ = true;
  }
  api->Release();
  print_log("[%s] front %s refused by the API: %d", account.c_str(),
            front_address::to_text(*parsed).c_str(), result);
  ConnectFailed(pack, result, format_code("%s连接失败。errCode=%d", account, result));
}

int CYSReporter::Login(const st_cpack& pack) {
  const std::string account = Account();
  if (login_sent_.load()) {
    // One login per connection: the back end refuses a second one. The reporter's own
    // login again after a reconnection and the caller's (the terminal logs in again on
    // the 400001) meet here; whichever came second is answered from the first.
    if (pack.body.lserial0 == kReporterOwn) {
      print_log("%s重新登录: a login went out on this connection already", account.c_str());
      return 0;
    }
    if (IsLoggedIn()) {
      CThostFtdcRspUserLoginField answer{};
      Post(TID_ReqUserLogin, true, pack.rid, &answer, sizeof answer);
      print_log("%s已登录: login RID=%u answered from this connection's", account.c_str(),
                pack.rid);
      return 0;
    }
    last_rid_.store(pack.rid);  // the login under way answers with the caller's id
    print_log("%s登录中: login RID=%u waits for this connection's", account.c_str(), pack.rid);
    return 0;
  }
  {
    std::lock_guard<std::mutex> lock(login_mutex_);
    if (!connected_.load()) {
      if (pack.body.lserial0 == kReporterOwn) {
        // The reporter's own, for a connection lost again since: the next one queues its own.
        print_log("%s重新登录: no connection, dropped", account.c_str());
        return 0;
      }
      // The connection is not up yet (the connect's object is still connecting, or the
      // retries after a loss go on): the login goes out on it once it is (OnConnect), a
      // later login taking this one's place. A connect that fails answers it.
      if (pending_login_) {
        print_log("%s登录: login RID=%u replaced by RID=%u", account.c_str(), pending_login_->rid,
                  pack.rid);
        std::memset(&*pending_login_, 0, sizeof(st_cpack));
      }
      pending_login_ = pack;
      print_log("%s登录: login RID=%u waits for the connection", account.c_str(), pack.rid);
      return 0;
    }
  }
  last_rid_.store(pack.rid);
  CThostFtdcReqUserLoginField login;
  get_body(pack, &login);
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    user_id_ = field_text(login.UserID);
    password_ = field_text(login.Password);
  }
  ESForeign::TEsLoginReqField req{};
  req.IsForcePassword = 'N';
  req.LoginKind = 'c';
  req.IsCaLogin = 'N';
  ESForeign::set_text(req.UserNo, field_text(login.UserID));
  ESForeign::set_text(req.Password, field_text(login.Password));
  int rid = static_cast<int>(pack.rid);
  const int result =
      WithApi([&](ESForeign::IEsunnyTradeApi* api) { return api->Login(&req, &rid); });
  std::memset(&req, 0, sizeof req);
  if (result == 0) {
    login_sent_.store(true);
    return 0;
  }
  // Not sent (the connection was lost since): answered, never left waiting.
  RefuseLogin(pack, result);
  return 0;
}

void CYSReporter::RefuseLogin(const st_cpack& pack, int code) {
  CThostFtdcRspUserLoginField answer{};
  Post(TID_ReqUserLogin, true, pack.rid, &answer, sizeof answer, code,
       format_code("%s登录失败。errCode=%d", Account(), code));
}

void CYSReporter::ConnectFailed(const st_cpack& connect, int code, const std::string& text) {
  std::optional<st_cpack> waiting;
  {
    std::lock_guard<std::mutex> lock(login_mutex_);
    waiting.swap(pending_login_);
  }
  // A retry of the reporter's own after a loss (posted then) goes on quietly, unless a
  // caller's login waited for it.
  if (connect.body.lserial0 == kReporterOwn && !waiting) return;
  const char connected = 0;
  Post(TID_OnFrontDisconnected, true, connect.rid, &connected, 1, code, text);
  CThostFtdcRspUserLoginField answer{};
  // Copied by value: the record is packed, and a reference to its field would be misaligned.
  uint32_t rid = connect.rid;
  if (waiting) rid = waiting->rid;
  Post(TID_ReqUserLogin, true, rid, &answer, sizeof answer, code, text);
  if (waiting) std::memset(&*waiting, 0, sizeof(st_cpack));
}

int CYSReporter::DoReqOrderInsert(st_cpack* pack) {
  last_rid_.store(pack->rid);
  CThostFtdcInputOrderField order;
  get_body(*pack, &order);
  copy_field(order.BrokerID, BrokerId().c_str());
  if (order.RequestID == 0) order.RequestID = static_cast<int>(pack->rid);
  print_log("=====下单 F=%d|S=%d|%s|%c|%c|%f|%d====", 0, 0, field_text(order.InstrumentID).c_str(),
            order.Direction, order.CombOffsetFlag[0], order.LimitPrice, order.VolumeTotalOriginal);
  const std::string flag = field_text(order.BusinessUnit);
  std::memset(order.BusinessUnit, 0, sizeof order.BusinessUnit);
  if (order.OrderRef[0] == '\0')
    snprintf(order.OrderRef, sizeof order.OrderRef, "%d", ++order_ref_);
  // A price or volume the order check refuses is answered and never sent; what passes
  // fits the price text below.
  if (const int fault = order_check::check_order(order, pack->rid)) {
    const CThostFtdcRspInfoField error = order_check::fault_record(fault);
    Respond(TID_ReqOrderInsert, true, pack->rid, &order, sizeof order, &error);
    return fault;
  }
  order.LimitPrice = order_check::text_rounded_price(order.LimitPrice, 3);
  if (!(order.LimitPrice > 0.001)) order.OrderPriceType = '1';
  print_log("DoReqOrderInsert %u [orderflag=%s|%s|%f|vol=%d|d=%c|of=%s]", pack->rid, flag.c_str(),
            field_text(order.InstrumentID).c_str(), order.LimitPrice, order.VolumeTotalOriginal,
            order.Direction, field_text(order.CombOffsetFlag).c_str());
  put_body(*pack, order);

  ESForeign::TEsOrderInsertReqField es = yswp::ToEsOrder(order);
  int rid = static_cast<int>(pack->rid);
  const int result =
      WithApi([&](ESForeign::IEsunnyTradeApi* api) { return api->OrderInsert(&es, &rid); });
  if (result != 0) {
    // A refused call is answered like a refused order: the caller never waits in vain.
    CThostFtdcInputOrderField refused = yswp::ToInputOrder(es);
    copy_field(refused.UserID, UserId().c_str());
    char text[64];
    snprintf(text, sizeof text, "委托错误。errCode=%d", result);
    Post(TID_OnErrRtnOrderInsert, true, pack->rid, &refused, sizeof refused, result, text);
  }

  // Quotes of every traded instrument: MDThread's handler subscribes them.
  const std::string instrument = yswp::FormatInstrumentId(ESForeign::get_text(es.CommodityNo),
                                                          ESForeign::get_text(es.ContractNo));
  if (!yswp::is_subscribed(instrument)) skeleton::submit_quote_subscription(Account(), instrument);
  return result;
}

int CYSReporter::Cancel(st_cpack* pack) {
  last_rid_.store(pack->rid);
  CThostFtdcInputOrderActionField action;
  get_body(*pack, &action);
  copy_field(action.BrokerID, BrokerId().c_str());
  action.FrontID = 0;
  action.SessionID = 0;
  print_log("=====撤单 F=%d|S=%d|REF=%s|EX=%s|系统号=%s|%s====", action.FrontID, action.SessionID,
            field_text(action.OrderRef).c_str(), field_text(action.ExchangeID).c_str(),
            field_text(action.OrderSysID).c_str(), field_text(action.InstrumentID).c_str());
  put_body(*pack, action);
  ESForeign::TEsOrderActionReqField req{};
  req.OrderNo = action.OrderActionRef;
  int rid = static_cast<int>(pack->rid);
  const int result =
      WithApi([&](ESForeign::IEsunnyTradeApi* api) { return api->OrderAction(&req, &rid); });
  if (result != 0) {
    // Not sent (the connection is down): answered, as a refused insert is.
    char text[64];
    snprintf(text, sizeof text, "撤单错误。errCode=%d", result);
    Post(TID_ReqOrderAction, true, pack->rid, nullptr, 0, result, text);
  }
  return result;
}

int CYSReporter::InstrumentQuery(const st_cpack& pack) {
  int rid = static_cast<int>(pack.rid);
  if (pack.body.lserial0 == kContractQueryStep) {
    ESForeign::TEsContractQryReqField req{};
    WithApi([&](ESForeign::IEsunnyTradeApi* api) { return api->QryContract(&req, &rid); });
    return 0;
  }
  ESForeign::TEsCommodityQryReqField req{};
  WithApi([&](ESForeign::IEsunnyTradeApi* api) { return api->QryCommodity(&req, &rid); });
  // The contracts follow through the query queue, whose pacing gives the commodities
  // their second; no thread sleeps for it.
  QueueOwn(TID_ReqQryInstrument, nullptr, 0, pack.rid, kContractQueryStep);
  return 0;
}
