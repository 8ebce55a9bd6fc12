/*
 * Runs the session of one account against the back end's function table and turns its text replies
 * into CTP-style answers. DoRequest settles the account and request number and dispatches by
 * request type; Connect only stores the address, Login makes the first contact, and later requests
 * pass through Transmit, which insists on both. The latest reply stays in reply_ for the caller to
 * parse, so requests of one reporter must not overlap. Answers leave through PostAnswer. OnTimer
 * sends nothing itself: it puts the heartbeat and the periodic queries on the query queue.
 */
#include "adapters/ksb2c0/ksb2c0_reporter.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>

#include "adapters/skeleton/adapter_skeleton.h"
#include "adapters/skeleton/field_text.h"
#include "adapters/skeleton/front_address.h"
#include "adapters/skeleton/response_builder.h"
#include "adapters/skeleton/text_number.h"
#include "common/clock.h"
#include "common/gbk.h"
#include "common/intervals.h"
#include "common/log.h"
#include "common/string_list.h"
#include "common/text_helpers.h"

namespace {

constexpr int kFullQuerySeconds = 1800;
// A zero-based index, so the login reply must hold at least 42 items before this one may be read.
constexpr int kLoginReplySessionItem = 41;

// One counter for all reporters of the process, hence atomic. A good login of any of them moves it
// to that login's base.
std::atomic<int> g_order_ref{0};

// (epoch seconds mod 10000) x 10000, the base of the front, session and order-reference
// values of a good login.
int login_base() {
  std::tm now = local_now();
  long long seconds = static_cast<long long>(mktime(&now));
  return static_cast<int>(seconds % 10000) * 10000;
}

std::string gbk(const char* utf8) { return utf8_to_gbk(utf8); }

}  // namespace

KSB2C0Reporter::KSB2C0Reporter(const KsB2cFunctions& functions, const char* account)
    : functions_(functions) {
  SetAccount(account);
  // A period of 60-89 s that differs between the reporters of one process.
  std::minstd_rand random(static_cast<unsigned>(reinterpret_cast<uintptr_t>(this) >> 4));
  heartbeat_s_ = static_cast<int>(random() % 30) + 60;
  print_log("HeartBeat = %ds", heartbeat_s_);
}

// Computed once per process and shared by all reporters. Only the first address of the
// comma-separated list is kept, without its dashes: "00-1A-2B-3C-4D-5E,..." becomes
// "001A2B3C4D5E". An empty list gives an empty station.
const std::string& KSB2C0Reporter::Station() {
  static const std::string station = [] {
    char list[256] = "";
    get_mac_list(list, sizeof list);
    std::string first(list, strcspn(list, ","));
    std::string out;
    for (char c : first)
      if (c != '-') out += c;
    return out;
  }();
  return station;
}

// Increments first, so the first reference after a login with base 12340000 is 12340001.
int KSB2C0Reporter::NextOrderRef() { return ++g_order_ref; }

// Built anew for each request from the current account and the password stored by a successful
// Login.
b2c::LoginHead KSB2C0Reporter::Head() const { return {Station(), Account(), password_}; }

// Sends one request and leaves the raw reply in reply_. The result tells only whether the library
// call succeeded; whether the broker accepted is for read_reply to find out. Clearing reply_ first
// keeps a failed call from leaving the previous answer to be parsed again.
bool KSB2C0Reporter::Transmit(const std::string& request, b2c::AnswerStatus& status) {
  reply_.clear();
  if (host_.empty() || port_ == 0 || !IsLoggedIn()) {
    status.error_id = -1;
    status.text = gbk(host_.empty() || port_ == 0 ? "未连接" : "未登录");
    return false;
  }
  char reply[kB2cTextSize] = {};
  // A library without this function counts as a failed call with code -1. The last byte is then
  // forced to zero, so the text ends inside the buffer.
  int code = functions_.request ? functions_.request(request.c_str(), reply) : -1;
  reply[sizeof reply - 1] = '\0';
  reply_ = reply;
  status.error_id = code;
  // The request's head contains the password, so the log gets the masked form.
  print_log("[%s]****[%s]", ctp_text::log_text(b2c::masked_request(request, password_)).c_str(),
            ctp_text::log_text(reply_).c_str());
  if (code != 0) {
    status.text = b2c::library_error_text(functions_, code);
    return false;
  }
  // Only a successful call counts as activity. After failures the old time stands, so the
  // heartbeat in OnTimer still falls due.
  any_activity_ = true;
  last_activity_ms_ = clock_now_ms();
  return true;
}

// Returns the record count announced by the reply, and 0 when nothing was transmitted. Callers
// have to check status.error_id before they trust the count.
int KSB2C0Reporter::SendRequest(const std::string& request, b2c::AnswerStatus& status) {
  if (!Transmit(request, status)) return 0;
  return b2c::read_reply(reply_.c_str(), status);
}

// The error structure goes with every answer, successful ones included. A null payload forces the
// length to 0, which is how the opening and closing answers are sent.
void KSB2C0Reporter::PostAnswer(uint32_t rt, const void* payload, int length,
                                const b2c::AnswerStatus& status) {
  CThostFtdcRspInfoField error{};
  error.ErrorID = status.error_id;
  copy_field(error.ErrorMsg, status.text.c_str());
  // Straight to post_response: this adapter logs no line per answer, only its errors.
  const std::string account = Account();
  post_response(rt, status.last, status.rid, payload, payload ? length : 0, &error,
                account.c_str());
}

void KSB2C0Reporter::NotImplemented(uint32_t rt, uint32_t rid) {
  b2c::AnswerStatus status;
  status.rid = rid;
  status.text = gbk("未实现的功能");
  PostAnswer(rt, nullptr, 0, status);
}

// Posted before the request is sent, so the terminal sees that a query with many records has
// started.
void KSB2C0Reporter::BeginAnswer(uint32_t rt, uint32_t rid) {
  b2c::AnswerStatus status;
  status.rid = rid;
  status.text = gbk("开始处理");
  PostAnswer(rt, nullptr, 0, status);
}

// The pack's rid stays 0, which makes DoRequest assign a number when the pack reaches it. If the
// queue is full the request is dropped and only logged; the caller is not told.
void KSB2C0Reporter::QueueOwn(uint32_t rt, int serial, const std::string& text) {
  st_cpack pack{};
  pack.rt = rt;
  copy_field(pack.account, Account().c_str());
  pack.body.lserial0 = serial;
  copy_field(pack.body.vsvarstr0, text.c_str());
  if (!skeleton::query_queue().Push(pack))
    print_log("[%s] general queue full, RT=%u dropped", Account().c_str(), rt);
}

// Returns -1 without a login, otherwise 0. Both intervals pass through scaled_ms, and each has a
// flag because its time stamp means nothing before the first run: the first call after the first
// login queues the funds query and a full round at once.
int KSB2C0Reporter::OnTimer() {
  if (!IsLoggedIn()) return -1;
  uint64_t now = clock_now_ms();
  if (!any_activity_ ||
      now - last_activity_ms_ >= static_cast<uint64_t>(scaled_ms(heartbeat_s_ * 1000))) {
    QueueOwn(TID_ReqQryTradingAccount);
    any_activity_ = true;
    // Stamped when the query is queued, not when it is answered; otherwise each tick would queue
    // another one while the first is waiting.
    last_activity_ms_ = now;
  }
  if (!any_full_query_ ||
      now - last_full_query_ms_ >= static_cast<uint64_t>(scaled_ms(kFullQuerySeconds * 1000))) {
    print_log("========  全查  ==========");
    // Needed once per reporter and queued ahead of the rest: instruments supply the multiples for
    // positions, and trading codes are used by orders. The settlement statement is also confirmed
    // here without the terminal asking.
    if (!first_full_query_done_) {
      QueueOwn(TID_ReqQryInstrument);
      QueueOwn(TID_ReqSettlementInfoConfirm);
      QueueOwn(TID_ReqQryTradingCode);
    }
    QueueOwn(TID_ReqQryTrade);
    QueueOwn(TID_ReqQryOrder);
    QueueOwn(TID_ReqQryInvestorPosition);
    any_full_query_ = true;
    last_full_query_ms_ = now;
    first_full_query_done_ = true;
  }
  return 0;
}

// Opens no connection: it keeps the first usable address and reports the front as connected. The
// server is first reached in Login, so a wrong but well-formed address shows up only there.
void KSB2C0Reporter::Connect(const st_cpack& pack) {
  std::string front = ctp_text::field_text(pack.body.vsvarstr0);
  const std::optional<front_address::Front> address = front_address::first_front(front);
  if (!address) {
    // No server to log in to: the connection failed, and the login waiting for it is
    // answered with the reason.
    host_.clear();
    port_ = 0;
    b2c::AnswerStatus status;
    status.error_id = 1;
    status.rid = pack.rid;
    status.text = b2c::cut_text(gbk("前置地址无效:") + front, b2c::kStatusTextMax);
    print_log("[%s] bad front [%s]", Account().c_str(), ctp_text::log_text(front).c_str());
    const char connected = 0;
    PostAnswer(TID_OnFrontDisconnected, &connected, 1, status);
    CThostFtdcRspUserLoginField login{};
    PostAnswer(TID_ReqUserLogin, &login, sizeof login, status);
    return;
  }
  host_ = address->host;
  port_ = address->port;
  b2c::AnswerStatus status;
  PostAnswer(TID_OnFrontConnected, nullptr, 0, status);
}

// Returns 0 for a good login, otherwise the error code that was also posted. It relies on Connect
// having stored the address and on DoRequest having stored the branch. Failed attempts are
// answered with a login structure that is still all zero.
int KSB2C0Reporter::Login(const st_cpack& pack) {
  CThostFtdcReqUserLoginField request;
  get_body(pack, &request);
  std::string user = ctp_text::field_text(request.UserID);
  std::string password = ctp_text::field_text(request.Password);
  b2c::AnswerStatus status;
  status.rid = pack.rid;
  CThostFtdcRspUserLoginField login{};
  if (user.empty()) {
    status.error_id = -1;
    status.text = gbk("用户名为空");
    PostAnswer(TID_ReqUserLogin, &login, sizeof login, status);
    return -1;
  }
  if (b2c::holds_separator(user) || b2c::holds_separator(password)) {
    // The separator would shift every later item of the login and of each request's head
    // (only the part before it went out as the password): refused, nothing sent.
    status.error_id = b2c::kSeparatorInSecret;
    status.text = gbk("用户名或密码含有分隔符'|'");
    print_log("ReqUserLogin refused: separator in user id or password");
    PostAnswer(TID_ReqUserLogin, &login, sizeof login, status);
    return status.error_id;
  }
  if (functions_.reset_login) functions_.reset_login();
  print_log("ReqUserLogin |%s|******|", ctp_text::log_text(user).c_str());
  unsigned char ip[4] = {};
  get_local_ip(ip);
  char address[16];
  snprintf(address, sizeof address, "%u.%u.%u.%u", ip[0], ip[1], ip[2], ip[3]);
  std::string text = b2c::login_text(Station(), user, password, address);
  char reply[kB2cTextSize] = {};
  int code = functions_.login ? functions_.login(branch_.c_str(), host_.c_str(), port_, 0, "", 0,
                                                 "", "", text.c_str(), reply)
                              : -1;
  reply[sizeof reply - 1] = '\0';
  reply_ = reply;
  // A reply is read as every reply is: a refusal ("N") carries the broker's error and
  // text, whatever code came with it; only a code without a readable refusal takes the
  // library's text.
  b2c::AnswerStatus read;
  b2c::read_reply(reply, read);
  if (code == 0 && read.error_id == 0) {
    CSList items;
    items.Split(reply, '|');
    copy_field(login.TradingDay, items.GetItem(21));
    copy_field(login.LoginTime, items.GetItem(11));
    // The posted user id joins the login name and item 4, as in "80012345-AB", cut to 15 bytes
    // because the CTP field holds 16 with its terminator.
    std::string user_id = user + "-" + items.GetItem(4);
    copy_field(login.UserID, user_id.substr(0, 15).c_str());
    copy_field(login.SystemName, items.GetItem(4));
    // Kept for LocalConfirmation; an unreadable indicator counts as 0.
    settlement_[0] = text_number::read_int(items.GetItem(13)).value_or(0);
    settlement_[1] = text_number::read_int(items.GetItem(14)).value_or(0);
    print_log("登陆成功！[%s]", ctp_text::log_text(reply_).c_str());
    SetAccount(user.c_str());
    // Stored only now, so a refused attempt does not replace the password that Head() puts into
    // requests.
    password_ = password;
    int base = login_base();
    front_value_ = base;
    session_value_ = base;
    // The reply's session number is used when the item exists and reads as a number of at least 1;
    // otherwise the time-based value stands in for it.
    if (items.GetCount() >= kLoginReplySessionItem + 1)
      session_value_ =
          text_number::read_int(items.GetItem(kLoginReplySessionItem), 1).value_or(base);
    login.FrontID = front_value_;
    login.SessionID = session_value_;
    g_order_ref = base;
  } else if (code == 0 || (read.error_id != 0 && read.error_id != b2c::kMalformedReply)) {
    status.error_id = read.error_id;
    status.text = read.text;
    print_log("登陆失败！[%s]", ctp_text::log_text(reply_).c_str());
  } else {
    status.error_id = code;
    status.text = b2c::library_error_text(functions_, code);
    print_log("登陆失败！[%s]", ctp_text::log_text(reply_).c_str());
  }
  PostAnswer(TID_ReqUserLogin, &login, sizeof login, status);
  bool good = status.error_id == 0;
  // A failed attempt also ends an earlier login, after which Transmit refuses requests. The flag
  // must be set before OnTimer, which does nothing without it, and the login answer is posted
  // before the first own queries are queued.
  SetLoggedIn(good);
  if (good) OnTimer();
  return status.error_id;
}

// The answer repeats the request's structure and carries the error of the logout request, if there
// was one.
void KSB2C0Reporter::Logout(const st_cpack& pack) {
  b2c::AnswerStatus status;
  status.rid = pack.rid;
  SendRequest(b2c::logout_text(Head()), status);
  CThostFtdcUserLogoutField logout;
  get_body(pack, &logout);
  PostAnswer(TID_ReqUserLogout, &logout, sizeof logout, status);
  print_log("%s", ctp_text::log_text(reply_).c_str());
}

// The account and the number are settled before the dispatch and written back to the pack, so
// handlers that take the whole pack answer under the same rid. Login, order insert, cancel and
// maximum volume return their handler's code; the other requests return 0 and report errors only
// through their answers.
int KSB2C0Reporter::DoRequest(st_cpack* pack) {
  if (pack->account[0]) SetAccount(ctp_text::field_text(pack->account).c_str());
  if (pack->rid == 0) pack->rid = static_cast<uint32_t>(skeleton::Fut_GetNextRequestID());
  uint32_t rt = pack->rt;
  uint32_t rid = pack->rid;
  switch (rt) {
    case TID_ReqAuthenticate: {
      // No authentication step on this back end: answered at once so that a terminal
      // that authenticates before its login goes on.
      b2c::AnswerStatus status;
      status.rid = rid;
      PostAnswer(rt, nullptr, 0, status);
      return 0;
    }
    case TID_Connect:
      Connect(*pack);
      return 0;
    case TID_ReqUserLogin: {
      // Must be stored before Login, which passes it to the library.
      branch_ = ctp_text::field_text(pack->body.vsvarstr2);
      CThostFtdcReqUserLoginField request;
      get_body(*pack, &request);
      print_log("%s", ctp_text::log_text(request.UserID).c_str());
      print_log("-------DoRequest ReqUserLoginField--------");
      return Login(*pack);
    }
    case TID_ReqUserLogout: {
      CThostFtdcUserLogoutField logout;
      get_body(*pack, &logout);
      print_log("%s", ctp_text::log_text(logout.UserID).c_str());
      Logout(*pack);
      return 0;
    }
    case TID_ReqOrderInsert:
      return DoReqOrderInsert(pack);
    case TID_ReqOrderAction:
      return Cancel(*pack);
    case TID_ReqQueryMaxOrderVolume:
      return MaxVolume(*pack);
    case TID_ReqQryOrder:
      QueryOrders(rid);
      return 0;
    case TID_ReqQryTrade:
      QueryTrades(rid);
      return 0;
    case TID_ReqQryInvestorPosition:
      QueryPositions(rid);
      return 0;
    case TID_ReqQryTradingAccount:
      QueryAccount(rid);
      return 0;
    case TID_ReqQryTradingCode:
      QueryTradingCodes(rid);
      return 0;
    case TID_ReqQryExchange:
      QueryExchanges(rid);
      return 0;
    case TID_ReqQryInstrument:
      QueryInstruments(rid);
      return 0;
    case TID_ReqQrySettlementInfo:
      QueryStatement(*pack);
      return 0;
    case TID_ReqSettlementInfoConfirm:
      ConfirmSettlement(*pack);
      return 0;
    case TID_ReqQrySettlementInfoConfirm:
      LocalConfirmation(rid);
      return 0;
    case TID_ReqQryOrderStatus:
      QueryOrderStatus(*pack);
      return 0;
    // These are answered explicitly as not available, so a terminal waiting on one of them can go
    // on.
    case TID_ReqQryInvestor:
    case TID_ReqQryInstrumentMarginRate:
    case TID_ReqQryInstrumentCommissionRate:
    case TID_ReqQryDepthMarketData:
    case TID_ReqQryInvestorPositionDetail:
    case TID_ReqQryInvestorPositionCombineDetail:
      NotImplemented(rt, rid);
      return 0;
    default:
      return 0;
  }
}
