#include "adapters/zdwp/zdwp_reporter.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "adapters/skeleton/adapter_skeleton.h"
#include "adapters/skeleton/error_record.h"
#include "adapters/skeleton/field_text.h"
#include "adapters/skeleton/front_address.h"
#include "adapters/zdwp/zd_tables.h"
#include "common/gbk.h"
#include "common/log.h"
#include "gateway/type_codes.h"

using ctp_text::field_text;
using ctp_text::log_text;

namespace {

// The code of the local answers to requests while a session is down (the texts say
// which: "未连接" no open session, "未登录" no login on it).
constexpr int kNotReady = -1;

bool is_quote_request(uint32_t rt) {
  return rt == TID_SubscribeMarketData || rt == TID_UnSubscribeMarketData;
}

}  // namespace

CZDWPReporter::CZDWPReporter(ZdLibraryFactory factory, const char* account) : factory_(factory) {
  SetAccount(account);
}

CZDWPReporter::~CZDWPReporter() {
  IShZdTradeLib* api = nullptr;
  {
    std::lock_guard<std::mutex> lock(api_mutex_);
    std::swap(api, api_);
  }
  if (api) api->Release();  // waits for the library's thread: nothing calls us after it
}

std::string CZDWPReporter::DefaultCurrencyAccount() const {
  std::lock_guard<std::mutex> lock(text_mutex_);
  return default_currency_account_;
}

bool CZDWPReporter::Wants(const std::string& instrument) const {
  std::lock_guard<std::mutex> lock(text_mutex_);
  return wanted_.count(instrument) != 0;
}

bool CZDWPReporter::Send(const CShZdMessage& message, bool market) {
  std::lock_guard<std::mutex> lock(api_mutex_);
  if (!api_) return false;
  if (market)
    api_->SendMarketMessage(&message);
  else
    api_->SendTradeMessage(&message);
  return true;
}

int CZDWPReporter::DoRequest(st_cpack* pack) {
  const uint32_t rt = pack->rt;
  if (rt == TID_Connect) {
    Connect(*pack);
    return 0;
  }
  if (rt == TID_ReqAuthenticate) {
    // No authentication step with this back end; answered at once, since the terminal
    // waits for the answer before it logs in.
    CThostFtdcReqAuthenticateField auth{};
    get_body(*pack, &auth);
    print_log("=====TID_ReqAuthenticate BrokerID=%s UserID=%s UserProductInfo=%s",
              log_text(auth.BrokerID).c_str(), log_text(auth.UserID).c_str(),
              log_text(auth.UserProductInfo).c_str());
    Respond(rt, true, pack->rid, nullptr, 0, nullptr);
    return 0;
  }
  {
    std::lock_guard<std::mutex> lock(api_mutex_);
    if (!api_) return 0;  // nothing is served before the first connect
  }
  if (RefusedWhileDown(*pack)) return 0;
  const std::string account = Account();
  switch (rt) {
    case TID_MdConnect:
      ConnectQuotes(*pack);
      break;
    case TID_SubscribeMarketData:
    case TID_UnSubscribeMarketData: {
      const std::string instrument = field_text(pack->body.vsvarstr0);
      const bool subscribe = rt == TID_SubscribeMarketData;
      SendSubscription(instrument, subscribe);
      std::lock_guard<std::mutex> lock(text_mutex_);
      if (subscribe)
        wanted_.insert(instrument);
      else
        wanted_.erase(instrument);  // a later instrument answer must not subscribe it again
      break;
    }
    case TID_ReqUserLogin:
      Login(*pack);
      break;
    case TID_ReqOrderInsert:
      OrderInsert(pack);
      break;
    case TID_ReqOrderAction:
      Cancel(*pack);
      break;
    case TID_ReqQryOrder:
      QueryEachCurrency("ORS", *pack);
      break;
    case TID_ReqQryTrade:
      QueryEachCurrency("FS", *pack);
      break;
    case TID_ReqQryInvestorPosition:
      QueryEachCurrency("OS", *pack);
      break;
    case TID_ReqQryTradingAccount: {
      CThostFtdcQryTradingAccountField query{};
      get_body(*pack, &query);
      std::string investor = field_text(query.InvestorID);
      CShZdMessage m;
      m.SetMsgType("AC");
      m.SetTag(12, investor.empty() ? account.c_str() : investor.c_str());
      m.SetTag(11, DefaultCurrencyAccount().c_str());
      Send(m);
      break;
    }
    case TID_ReqQryInstrument: {
      CShZdMessage m;
      m.SetMsgType("HY");
      m.SetTag(11, DefaultCurrencyAccount().c_str());
      m.SetTag(305, "");
      Send(m);
      break;
    }
    default:
      break;
  }
  return 0;
}

bool CZDWPReporter::RefusedWhileDown(const st_cpack& pack) {
  const uint32_t rt = pack.rt;
  const char* why = nullptr;
  if (is_quote_request(rt)) {
    if (!quote_up_.load()) why = "未连接";
  } else if (rt >= TID_ReqAuthenticate && rt != TID_ReqAuthenticate && rt != TID_Connect) {
    if (!trade_up_.load())
      why = "未连接";
    else if (rt != TID_ReqUserLogin && !IsLoggedIn())
      why = "未登录";
  }
  if (!why) return false;
  print_log("[%s] RT=%u RID=%u refused: %s", log_text(Account()).c_str(), rt, pack.rid, why);
  const std::string text = utf8_to_gbk(why);
  if (is_quote_request(rt)) {
    // The instrument stays wanted: the next quote connect subscribes it.
    const std::string instrument = field_text(pack.body.vsvarstr0);
    {
      std::lock_guard<std::mutex> lock(text_mutex_);
      if (rt == TID_SubscribeMarketData)
        wanted_.insert(instrument);
      else
        wanted_.erase(instrument);
    }
  }
  if (rt == TID_ReqOrderInsert) {
    CThostFtdcInputOrderField order{};
    get_body(pack, &order);
    if (order.RequestID == 0) order.RequestID = static_cast<int>(pack.rid);
    RefuseOrder(order, pack.rid, text, kNotReady);
    return true;
  }
  const CThostFtdcRspInfoField error = gbk_error_record(kNotReady, text);
  if (rt == TID_ReqOrderAction) {
    CThostFtdcInputOrderActionField action{};
    get_body(pack, &action);
    Respond(rt, true, pack.rid, &action, sizeof action, &error);
  } else if (rt == TID_ReqUserLogin) {
    CThostFtdcRspUserLoginField login{};
    Respond(rt, true, pack.rid, &login, sizeof login, &error);
  } else {
    Respond(rt, true, pack.rid, nullptr, 0, &error);
  }
  return true;
}

void CZDWPReporter::Connect(const st_cpack& pack) {
  last_rid_.store(pack.rid);
  SetLoggedIn(false);
  trade_up_.store(false);
  quote_up_.store(false);  // the new object opens its quote session afresh
  SetAccount(field_text(pack.account).c_str());
  const std::string front = field_text(pack.body.vsvarstr0);
  {
    std::lock_guard<std::mutex> lock(text_mutex_);
    front_ = front;
  }
  IShZdTradeLib* fresh = factory_ ? factory_() : nullptr;
  if (fresh) {
    fresh->Init();
    fresh->RegisterOutLib(this);
  }
  IShZdTradeLib* old = nullptr;
  {
    std::lock_guard<std::mutex> lock(api_mutex_);
    old = api_;
    api_ = fresh;
  }
  // Outside every lock: the release waits for the old object's thread, which may be
  // about to send through this reporter.
  if (old) old->Release();

  const std::string account = Account();
  int result = -1;
  // A front without a usable host and port is never handed to the library (a port read
  // as 0 or wrapped to another server's): the connect fails, and says so below.
  const std::optional<front_address::Front> address = front_address::first_front(front);
  if (fresh && address) {
    // Only ReporterThread replaces the object, so it stays valid without the lock while
    // the connect blocks.
    result = fresh->ConnectTrade(address->host.c_str(), address->port);
  }
  if (result == 0) {
    trade_up_.store(true);
    Respond(TID_OnFrontConnected, true, pack.rid, nullptr, 0, nullptr);
    print_log("%s连接已成功。", log_text(account).c_str());
    return;
  }
  // A failed connect is said, so the terminal's row does not wait for ever.
  print_log("%s连接失败。[%d]%s", log_text(account).c_str(), result, log_text(front).c_str());
  Respond(TID_OnFrontDisconnected, true, pack.rid, nullptr, 0, nullptr);
  const CThostFtdcRspInfoField error =
      gbk_error_record(result, utf8_to_gbk("连接交易服务器失败:") + front);
  Respond(TID_ReqUserLogin, true, pack.rid, nullptr, 0, &error);
}

void CZDWPReporter::ConnectQuotes(const st_cpack& pack) {
  last_rid_.store(pack.rid);
  SetAccount(field_text(pack.account).c_str());
  const std::string front = field_text(pack.body.vsvarstr0);
  const std::optional<front_address::Front> address = front_address::first_front(front);
  IShZdTradeLib* api = nullptr;
  {
    std::lock_guard<std::mutex> lock(api_mutex_);
    api = api_;
  }
  // ReporterThread, like every connect: the object cannot be replaced meanwhile. A front
  // without a usable host and port fails as a refused connect does.
  const int result = api && address ? api->ConnectMarket(address->host.c_str(), address->port) : -1;
  const std::string account = Account();
  quote_up_.store(result == 0);
  if (result == 0) {
    Respond(TID_MdConnect, true, pack.rid, nullptr, 0, nullptr);
    print_log("%s行情连接已成功。", log_text(account).c_str());
    // What was wanted while the session was down (or lost) is subscribed on it now.
    std::set<std::string> wanted;
    {
      std::lock_guard<std::mutex> lock(text_mutex_);
      wanted = wanted_;
    }
    for (const std::string& instrument : wanted) SendSubscription(instrument, true);
    return;
  }
  print_log("%s行情连接失败。[%d]%s", log_text(account).c_str(), result, log_text(front).c_str());
  const CThostFtdcRspInfoField error =
      gbk_error_record(result, utf8_to_gbk("连接行情服务器失败:") + front);
  Respond(TID_MdOnFrontDisconnected, true, pack.rid, nullptr, 0, &error);
}

void CZDWPReporter::Login(const st_cpack& pack) {
  last_rid_.store(pack.rid);
  CThostFtdcReqUserLoginField body{};
  get_body(pack, &body);
  const std::string user = field_text(body.UserID);
  {
    std::lock_guard<std::mutex> lock(text_mutex_);
    user_id_ = user;
    password_ = field_text(body.Password);
  }
  if (!user.empty()) SetAccount(user.c_str());
  CShZdMessage m;
  m.SetMsgType("A");
  m.SetTag(12, user.c_str());
  m.SetTag(16, field_text(body.Password).c_str());
  Send(m);
}

void CZDWPReporter::QueryEachCurrency(const char* type, const st_cpack& pack) {
  CThostFtdcQryOrderField query{};  // BrokerID and InvestorID lead every query record
  get_body(pack, &query);
  const std::string account = Account();
  std::string investor = field_text(query.InvestorID);
  if (investor.empty()) investor = account;
  // This account's own currency accounts, copied under the currency lock and sent
  // outside it.
  const std::vector<std::string> currency_accounts = zd::currency_accounts_of(account);
  const bool positions = std::strcmp(type, "OS") == 0;
  if (positions && !currency_accounts.empty()) StartPositionPass();
  for (const std::string& currency_account : currency_accounts) {
    if (positions)
      print_log("查询持仓 %s, %s", log_text(investor).c_str(), log_text(currency_account).c_str());
    CShZdMessage m;
    m.SetMsgType(type);
    m.SetTag(12, investor.c_str());
    m.SetTag(11, currency_account.c_str());
    Send(m);
  }
}

void CZDWPReporter::StartPositionPass() {
  const std::string account = Account();
  std::vector<CThostFtdcInvestorPositionField> closed;
  {
    zd::Tables& t = zd::tables();
    CPCritSec lock(&t.position_lock);
    for (auto it = t.positions.begin(); it != t.positions.end();) {
      if (std::get<0>(it->first) != account) {
        ++it;
        continue;
      }
      if (!it->second.refreshed) {
        CThostFtdcInvestorPositionField zero = it->second.record;
        zero.Position = 0;
        zero.PositionCost = 0;
        zero.CashIn = 0;
        closed.push_back(zero);
        it = t.positions.erase(it);
        continue;
      }
      it->second.refreshed = false;
      ++it;
    }
  }
  for (const auto& p : closed)
    Respond(TID_ReqQryInvestorPosition, true, LastRid(), &p, sizeof p, nullptr);
}

bool CZDWPReporter::SendSubscription(const std::string& instrument, bool subscribe) {
  if (!quote_up_.load()) return false;  // the next quote connect subscribes what is wanted
  std::string exchange;
  if (!zd::exchange_of_contract(instrument, &exchange)) return false;
  const std::string pair = exchange + "," + instrument;
  CShZdMessage m;
  m.SetMsgType("MA");
  m.SetTag(11, DefaultCurrencyAccount().c_str());
  m.SetTag(201, subscribe ? "+" : "-");
  m.SetTag(307, (pair + ";" + pair).c_str());
  return Send(m, true);
}

void CZDWPReporter::QueuePositionQuery() {
  st_cpack work;
  clear_cpack(work);
  work.rt = TID_ReqQryInvestorPosition;
  const std::string account = Account();
  copy_field(work.account, account.c_str());
  CThostFtdcQryInvestorPositionField query{};
  copy_field(query.InvestorID, account.c_str());
  put_body(work, query);
  skeleton::Fut_Request(&work);
}

int CZDWPReporter::OnReceiveErrorInfo(int code, const char* text) {
  const std::string reason = text ? text : "";
  print_log("RT:OnReceiveErrorInfo %d %s", code, log_text(reason).c_str());
  // A lost session is said at once, with the library's reason; the library does not
  // open it again, and neither does the reporter: the caller connects and logs in anew.
  const bool trade = code == kShZdErrSessionLost;
  if (!trade && code != kShZdErrQuoteSessionLost) return 0;
  if (!(trade ? trade_up_ : quote_up_).exchange(false)) return 0;  // said already
  if (trade) SetLoggedIn(false);
  const std::string account = Account();
  print_log("%s%s连接已断开。", log_text(account).c_str(), trade ? "交易" : "行情");
  const CThostFtdcRspInfoField error = gbk_error_record(code, reason);
  const char connected = 0;
  Respond(trade ? TID_OnFrontDisconnected : TID_MdOnFrontDisconnected, true, LastRid(), &connected,
          1, &error);
  return 0;
}
