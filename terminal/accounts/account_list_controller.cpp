#include "terminal/accounts/account_list_controller.h"

#include <QTimer>
#include <cstring>
#include <vector>

#include "api/ctp/ctp_fields.h"
#include "common/gbk.h"
#include "common/intervals.h"
#include "common/text_helpers.h"
#include "gateway/type_codes.h"
#include "terminal/bridge/rtn_data_command.h"
#include "terminal/bridge/terminal_events.h"
#include "terminal/data/data_module.h"
#include "terminal/data/sealed_secret.h"
#include "terminal/data/server_status.h"
#include "terminal/data/text_cipher.h"
#include "terminal/widgets/prompts.h"

namespace terminal {

namespace {

constexpr int kStatusIdle = 0;
constexpr int kStatusLoggingIn = 1;
constexpr int kStatusFailed = 2;
constexpr int kStatusLoggedIn = 3;

// The pause before a reconnecting row connects again after a further loss or a failed
// connect (as the Esunny adapter's own retries), through scaled_ms.
constexpr int kReconnectMs = 5000;

// The product info a login and an authenticate carry, and the auth code, in characters.
constexpr int kProductInfoChars = 10;
constexpr int kAuthCodeChars = 16;
// The broker's text kept in the login error blocks, in characters.
constexpr int kErrorTextChars = 75;

template <size_t N>
std::string field_bytes(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// The first n characters of a UTF-8 text.
std::string first_chars(const std::string& text, int n) {
  return QString::fromStdString(text).left(n).toStdString();
}

// The broker's message of an answer, UTF-8.
std::string answer_text(const st_cpack& record) {
  return gbk_to_utf8(field_bytes(record.body.vsmess));
}

// Restores a dataset's cursor when it goes.
class CursorKeeper {
 public:
  explicit CursorKeeper(Dataset& ds) : ds_(ds), mark_(ds.bookmark()) {}
  ~CursorKeeper() {
    if (mark_ != 0) ds_.goto_bookmark(mark_);
  }
  CursorKeeper(const CursorKeeper&) = delete;
  CursorKeeper& operator=(const CursorKeeper&) = delete;

 private:
  Dataset& ds_;
  Bookmark mark_;
};

// Controls disabled for a walk, enabled again when it goes.
class ControlsOff {
 public:
  explicit ControlsOff(Dataset& ds) : ds_(ds) { ds_.disable_controls(); }
  ~ControlsOff() { ds_.enable_controls(); }
  ControlsOff(const ControlsOff&) = delete;
  ControlsOff& operator=(const ControlsOff&) = delete;

 private:
  Dataset& ds_;
};

// What the status bar's trade panel shows once a login or authentication answer was
// handled: the worst
// state of the accounts of both lists. The first failed account's text (order accounts
// first), else "交易接口已登录" when an account is logged in; nullopt when neither (the
// dispatcher's text of the answer stands). Reason: the panel showed the last answer, so
// a duplicate refused after a good login left a failure there while every account was
// logged in.
std::optional<QString> trade_status_of_accounts(TdmData& data) {
  bool logged_in = false;
  for (const char* name : {"mdAccountInfo", "mdAccountInfo2"}) {
    const Dataset& list = data.ds(name);
    const int status_field = list.field_index("status");
    const int text_field = list.field_index("errmsg");
    for (int r = 0; r < list.record_count(); ++r) {
      const auto* status = std::get_if<int64_t>(&list.value_at(r, status_field));
      if (!status) continue;
      if (*status == kStatusFailed) {
        const auto* text = std::get_if<std::string>(&list.value_at(r, text_field));
        return QString::fromStdString(text ? *text : std::string());
      }
      logged_in = logged_in || *status == kStatusLoggedIn;
    }
  }
  if (logged_in) return QStringLiteral("交易接口已登录");
  return std::nullopt;
}

void show_trade_status_of_accounts(TdmData& data) {
  if (std::optional<QString> shown = trade_status_of_accounts(data)) {
    ServerStatus().TradeStatus = *shown;
  }
}

}  // namespace

struct AccountListController::ServerEntry {
  std::string accno;
  std::string password;     // opened, UTF-8
  std::string broker_id;    // deciphered, GBK bytes as the broker takes them
  std::string intf;         // interfacetype
  std::string trade_front;  // add1
  std::string md_front;     // add2
  std::string auth1, auth2, auth3;
};

AccountListController::AccountListController(TdmData& data, const LibraryLink& link,
                                             Prompts& prompts, int kind, TFutRspManager* bridge)
    : data_(data), link_(link), prompts_(prompts), kind_(kind) {
  setObjectName(kind == 0 ? QStringLiteral("AccountList0") : QStringLiteral("AccountList1"));
  listener_ = std::make_unique<TRtnDataCommand>(
      this,
      std::vector<uint32_t>{TID_OnFrontConnected, TID_OnFrontDisconnected, TID_ReqAuthenticate,
                            TID_ReqUserLogin, TID_ReqQrySettlementInfoConfirm,
                            TID_MdOnFrontConnected, TID_MdReqUserLogin},
      bridge);
}

AccountListController::~AccountListController() { listener_.reset(); }

Dataset& AccountListController::accounts() {
  return data_.ds(kind_ == 0 ? "mdAccountInfo" : "mdAccountInfo2");
}

bool AccountListController::event(QEvent* e) {
  if (e->type() == rtn_data_event_type()) {
    st_cpack record;
    if (listener_ && listener_->Take(&record)) HandleRecord(record);
    return true;
  }
  return QObject::event(e);
}

void AccountListController::LoginSelected() {
  Dataset& list = accounts();
  if (list.state() != Dataset::State::kBrowse && !list.post()) return;
  if (list.is_empty()) return;
  Dataset& other = data_.ds(kind_ == 0 ? "mdAccountInfo2" : "mdAccountInfo");
  CursorKeeper keep(list);

  // The check first: nothing changes and nothing is sent when an account stands in both.
  for (int r = 0; r < list.record_count(); ++r) {
    const auto* text = std::get_if<std::string>(&list.value_at(r, list.field_index("accno")));
    const std::string accno = text ? *text : std::string();
    if (accno.empty() || other.find("accno", {Value(accno)}) == 0) continue;
    prompts_.Warning(
        QStringLiteral("提示"),
        QString::fromStdString(accno) + (kind_ == 0 ? QStringLiteral(" 和样本账号重复，请检查！")
                                                    : QStringLiteral(" 和下单账号重复，请检查！")));
    return;
  }

  if (kind_ == 0) {
    ControlsOff off(list);
    data_.OrderAccounts.clear();
    bool md_taken = false;
    for (int r = 0; r < list.record_count(); ++r) {
      list.move_to(r);
      const std::string accno = list.as_string("accno");
      if (!accno.empty()) data_.OrderAccounts.insert(accno);
      if (!list.as_bool("loginmd")) continue;
      if (!list.as_bool("selected") || md_taken) {
        list.edit();
        list.set_value("loginmd", Value(false));
        list.post();
      } else {
        md_taken = true;
      }
    }
    data_.MdLoginReq = {};
  }

  for (int r = 0; r < list.record_count(); ++r) {
    list.move_to(r);
    if (!list.as_bool("selected")) continue;
    reconnecting_.erase(list.as_string("accno"));  // the user's login: no retries
    LoginAccount();
  }
}

void AccountListController::SelectAll(bool selected) {
  Dataset& list = accounts();
  if (list.state() != Dataset::State::kBrowse && !list.post()) return;
  CursorKeeper keep(list);
  ControlsOff off(list);
  for (int r = 0; r < list.record_count(); ++r) {
    list.move_to(r);
    list.edit();
    list.set_value("selected", Value(selected));
    list.post();
  }
}

bool AccountListController::SaveLists() {
  std::string error;
  if (data_.SaveAccountLists(&error)) return true;
  prompts_.Error(QStringLiteral("提示"), QString::fromStdString(error));
  return false;
}

std::optional<AccountListController::ServerEntry> AccountListController::ResolveEntry(
    std::string* why) {
  Dataset& list = accounts();
  ServerEntry entry;
  entry.accno = list.as_string("accno");
  const std::string server = list.as_string("server");
  const std::optional<std::string> password = secret_value(list, "password", data_.sealer());
  std::vector<std::string> missing;
  if (entry.accno.empty()) missing.emplace_back("资金账号");
  if (password && password->empty()) missing.emplace_back("密码");
  if (server.empty()) missing.emplace_back("期货公司服务器");
  if (!missing.empty()) {
    std::string text = "未填写";
    for (size_t i = 0; i < missing.size(); ++i) text += (i ? "、" : "") + missing[i];
    *why = text;
    return std::nullopt;
  }
  if (!password) {
    *why = "密码无法解密, 请重新输入";
    return std::nullopt;
  }
  entry.password = *password;

  Dataset& servers = data_.ds("mdFutServers");
  const Bookmark found = servers.find("name", {Value(server)});
  if (found == 0) {
    *why = "找不到期货公司服务器[" + server + "]";
    return std::nullopt;
  }
  auto text = [&](const char* field) {
    const Value& v = servers.record_value(found, servers.field_index(field));
    const auto* s = std::get_if<std::string>(&v);
    return s ? *s : std::string();
  };
  const std::string stored_broker = text("BrokerID");
  std::optional<std::string> broker =
      stored_broker.empty() ? std::string() : DecryptText(stored_broker, CipherKey());
  if (!broker) {
    *why = "经纪公司代码无法解密, 请重新输入";
    return std::nullopt;
  }
  entry.broker_id = *broker;
  entry.intf = text("interfacetype");
  entry.trade_front = text("add1");
  entry.md_front = text("add2");
  entry.auth1 = text("auth1");
  entry.auth2 = text("auth2");
  entry.auth3 = text("auth3");
  return entry;
}

bool AccountListController::Send(st_cpack& pack, const char* what) {
  pack.rid = static_cast<uint32_t>(link_.Fut_GetNextRequestID ? link_.Fut_GetNextRequestID() : 0);
  last_rid_ = pack.rid;
  const int result = link_.Fut_Request ? link_.Fut_Request(&pack) : -1;
  // The gateway copied it; no password stays behind in the form's record.
  clear_cpack(pack);
  if (result == 0) return true;
  SetFailed(std::string(what) + "请求未能发出(返回" + std::to_string(result) + ")");
  return false;
}

void AccountListController::SetRow(int status, const std::string& errmsg) {
  Dataset& list = accounts();
  list.edit();
  list.set_value("status", Value(int64_t{status}));
  list.set_value("errmsg", Value(errmsg));
  list.post();
}

void AccountListController::LoginAccount() {
  std::string why;
  const std::optional<ServerEntry> entry = ResolveEntry(&why);
  if (!entry) {
    SetFailed(why);
    return;
  }
  clear_cpack(request_);
  request_.rt = TID_Connect;
  copy_field(request_.account, entry->accno.c_str());
  if (!entry->intf.empty()) put_gbk(request_.intf_id, entry->intf);
  if (!entry->trade_front.empty()) put_gbk(request_.body.vsvarstr0, entry->trade_front);
  if (!entry->auth3.empty()) put_gbk(request_.body.vsvarstr2, entry->auth3);
  if (!entry->auth1.empty()) put_gbk(request_.body.scusttypes, entry->auth1);
  if (!entry->auth2.empty()) put_gbk(request_.body.ssectypes, entry->auth2);
  request_.body.lsafe_level = 1;
  SetRow(kStatusIdle, "正在连接服务器...");
  if (!Send(request_, "连接")) return;

  Dataset& list = accounts();
  if (kind_ != 0 || !list.as_bool("loginmd")) return;
  copy_field(data_.MdLoginReq.UserID, entry->accno.c_str());
  clear_cpack(request_);
  request_.rt = TID_MdConnect;
  copy_field(request_.account, entry->accno.c_str());
  put_gbk(request_.body.vsvarstr0, entry->md_front);
  Send(request_, "行情连接");
}

void AccountListController::SendAuthenticate(const ServerEntry& entry) {
  clear_cpack(request_);
  request_.rt = TID_ReqAuthenticate;
  copy_field(request_.account, entry.accno.c_str());
  CThostFtdcReqAuthenticateField body{};
  copy_field(body.BrokerID, entry.broker_id.c_str());
  copy_field(body.UserID, entry.accno.c_str());
  put_gbk(body.UserProductInfo, first_chars(entry.auth1, kProductInfoChars));
  put_gbk(body.AuthCode, first_chars(entry.auth2, kAuthCodeChars));
  // The entry's first authorisation field is the broker-issued application id; its
  // first characters double as the product info, as brokers expect.
  put_gbk(body.AppID, entry.auth1);
  put_body(request_, body);
  Send(request_, "认证");
}

void AccountListController::SendLogin(const ServerEntry& entry) {
  clear_cpack(request_);
  request_.rt = TID_ReqUserLogin;
  copy_field(request_.account, entry.accno.c_str());
  CThostFtdcReqUserLoginField body{};
  copy_field(body.BrokerID, entry.broker_id.c_str());
  copy_field(body.UserID, entry.accno.c_str());
  put_gbk(body.Password, entry.password);
  put_gbk(body.UserProductInfo, first_chars(entry.auth1, kProductInfoChars));
  put_body(request_, body);
  put_gbk(request_.body.vsvarstr0, entry.auth1);
  put_gbk(request_.body.vsvarstr1, entry.auth2);
  if (!entry.auth3.empty()) put_gbk(request_.body.vsvarstr2, entry.auth3);
  if (!Send(request_, "登录")) return;
  if (auto it = reconnecting_.find(entry.accno); it != reconnecting_.end())
    it->second.login_rid = last_rid_;
}

void AccountListController::RetryLater(const std::string& account) {
  Reconnection& r = reconnecting_[account];
  r.login_rid = 0;
  SetRow(kStatusIdle, "交易接口断开!!! 稍后重新连接...");
  if (r.retry_pending) return;
  r.retry_pending = true;
  QTimer::singleShot(scaled_ms(kReconnectMs), this, [this, account] { Retry(account); });
}

void AccountListController::Retry(const std::string& account) {
  auto it = reconnecting_.find(account);
  if (it == reconnecting_.end() || !it->second.retry_pending) return;  // logged in meanwhile
  it->second.retry_pending = false;
  Dataset& list = accounts();
  const Bookmark row = list.find("accno", {Value(account)});
  if (row == 0) {
    reconnecting_.erase(it);
    return;
  }
  if (list.state() != Dataset::State::kBrowse && !list.post()) list.cancel();
  CursorKeeper keep(list);
  if (!list.goto_bookmark(row)) return;
  // Only a row still waiting connects again: one that connected meanwhile (logging in or
  // logged in) or failed keeps its state.
  if (list.as_int("status") != kStatusIdle) return;
  LoginAccount();
}

void AccountListController::SendMdLogin(const ServerEntry& entry) {
  clear_cpack(request_);
  request_.rt = TID_MdReqUserLogin;
  copy_field(request_.account, entry.accno.c_str());
  CThostFtdcReqUserLoginField body{};
  copy_field(body.BrokerID, entry.broker_id.c_str());
  copy_field(body.UserID, entry.accno.c_str());
  put_gbk(body.Password, entry.password);
  put_body(request_, body);
  put_gbk(request_.body.vsvarstr0, entry.auth1);
  put_gbk(request_.body.vsvarstr1, entry.auth2);
  Send(request_, "行情登录");
}

void AccountListController::HandleRecord(const st_cpack& record) {
  Dataset& list = accounts();
  const std::string account = field_bytes(record.account);
  if (account.empty()) return;
  const Bookmark row = list.find("accno", {Value(account)});
  if (row == 0) return;  // another list's account
  if (list.state() != Dataset::State::kBrowse && !list.post()) list.cancel();
  CursorKeeper keep(list);
  if (!list.goto_bookmark(row)) return;
  const int64_t status = list.as_int("status");
  const bool refused = record.error_id != 0;

  // Requests that follow an answer need the entry; one that went missing meanwhile
  // leaves the row failed, with the reason.
  auto entry_or_fail = [&]() -> std::optional<ServerEntry> {
    std::string why;
    std::optional<ServerEntry> entry = ResolveEntry(&why);
    if (!entry) SetFailed(why);
    return entry;
  };

  switch (record.rt) {
    case TID_OnFrontConnected: {
      if (status != kStatusIdle) return;
      SetRow(kStatusLoggingIn, "交易接口已连接");
      std::optional<ServerEntry> entry = entry_or_fail();
      if (!entry) return;
      if (!entry->auth1.empty()) {
        SendAuthenticate(*entry);
      } else {
        SendLogin(*entry);
      }
      return;
    }
    case TID_ReqAuthenticate: {
      // Logged in already: the adapter's own authenticate after a reconnection.
      if (status == kStatusLoggedIn) return;
      if (refused) {
        SetFailed("交易接口认证失败-" + answer_text(record));
        show_trade_status_of_accounts(data_);
        return;
      }
      SetRow(kStatusLoggingIn, "交易接口认证成功");
      if (std::optional<ServerEntry> entry = entry_or_fail()) SendLogin(*entry);
      return;
    }
    case TID_ReqUserLogin: {
      const auto reconnection = reconnecting_.find(account);
      if (refused && status != kStatusLoggedIn) {
        if (reconnection != reconnecting_.end()) {
          // Not the answer to the list's login: the lost session's login or a failed
          // connect said by the adapter. The row keeps reconnecting.
          if (reconnection->second.login_rid != record.rid) {
            RetryLater(account);
            return;
          }
          reconnecting_.erase(reconnection);
        }
        const std::string text = answer_text(record);
        data_.TradeLoginErr = {};
        data_.TradeLoginErr.ErrorID = -1;
        put_gbk(data_.TradeLoginErr.ErrorMsg, first_chars(text, kErrorTextChars));
        SetFailed("交易接口登录失败-" + text);
      } else if (!refused) {
        if (reconnection != reconnecting_.end()) reconnecting_.erase(reconnection);
        get_body(record, &data_.TradeLoginRsp);
        data_.AccountLoginRsp[account] = data_.TradeLoginRsp;
        SetRow(kStatusLoggedIn, "交易接口已登录");
      }
      // A duplicate of a login in force leaves the row logged in.
      show_trade_status_of_accounts(data_);
      return;
    }
    case TID_OnFrontDisconnected:
      if (status != kStatusLoggedIn) {
        // Lost again (or never connected) while reconnecting: connect again later.
        if (reconnecting_.count(account) && status != kStatusFailed) RetryLater(account);
        return;
      }
      reconnecting_[account] = {};
      SetRow(kStatusIdle, "交易接口断开!!!");
      LoginAccount();
      return;
    case TID_MdOnFrontConnected: {
      ServerStatus().MdStatus = QStringLiteral("行情接口已连接");
      if (std::optional<ServerEntry> entry = entry_or_fail()) SendMdLogin(*entry);
      return;
    }
    case TID_MdReqUserLogin: {
      get_body(record, &data_.MdLoginRsp);
      if (!refused) {
        ServerStatus().MdStatus = QStringLiteral("行情接口已登录");
        return;
      }
      const std::string text = answer_text(record);
      data_.MdLoginErr = {};
      data_.MdLoginErr.ErrorID = record.error_id;
      put_gbk(data_.MdLoginErr.ErrorMsg, first_chars(text, kErrorTextChars));
      ServerStatus().MdStatus = QString::fromStdString("行情接口登录失败-" + text);
      SetFailed("行情接口登录失败-" + text);
      return;
    }
    default:
      return;  // 600032 passes the filter and is not acted on
  }
}

}  // namespace terminal
