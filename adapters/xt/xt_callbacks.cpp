// CXTReporter's callbacks (the XT API's thread): connection, login, login status, the
// query answers, pushed deals and money, and the position passes with their snapshot.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "adapters/skeleton/adapter_skeleton.h"
#include "adapters/skeleton/field_text.h"
#include "adapters/xt/xt_convert.h"
#include "adapters/xt/xt_errors.h"
#include "adapters/xt/xt_exchanges.h"
#include "adapters/xt/xt_reporter.h"
#include "common/gbk.h"
#include "common/log.h"
#include "common/sound_player.h"
#include "common/text_helpers.h"

using ctp_text::field_text;
using ctp_text::log_text;

namespace {

// The sound played for every pushed deal, in the working folder.
constexpr const char* kTradeSound = "trade.wav";

// The text of a login status; empty for values XT does not define.
const char* login_status_text(int status) {
  // These words reach only the log line of onRtnLoginStatus; the payload sent to the caller
  // carries the raw status number instead.
  switch (status) {
    case xti::kLoginInvalid:
      return "登录无效";
    case xti::kLoginReady:
      return "可用，初始化完成";
    case xti::kLoginConnecting:
      return "连接中";
    case xti::kLoginLoggingIn:
      return "登录中";
    case xti::kLoginFailed:
      return "失败";
    case xti::kLoginInitialising:
      return "在初始化中 ";
    case xti::kLoginRefreshing:
      return "数据刷新校正中";
    case xti::kLoginClosed:
      return "收盘后（休市中）";
    default:
      return "";
  }
}

// "InvestorID-InstrumentID-PositionDate-PosiDirection-HedgeFlag".
std::string position_key(const CThostFtdcInvestorPositionField& p) {
  // PositionDate is part of the key, and to_position sets it to '1' or '2', so the today and
  // history parts of one holding stay separate entries and are never added together. An unset
  // hedge flag goes in as a zero byte, which std::string keeps as a character like any other.
  return field_text(p.InvestorID) + "-" + field_text(p.InstrumentID) + "-" +
         std::string(1, p.PositionDate) + "-" + std::string(1, p.PosiDirection) + "-" +
         std::string(1, p.HedgeFlag);
}

// A snapshot entry of a position no longer held: its identity and nothing else.
CThostFtdcInvestorPositionField emptied(const CThostFtdcInvestorPositionField& p) {
  // Value initialisation makes every quantity and amount zero. The fields copied afterwards
  // include all five that position_key reads, so the zeroed entry has the same key as the position
  // it closes.
  CThostFtdcInvestorPositionField e{};
  std::memcpy(e.InstrumentID, p.InstrumentID, sizeof e.InstrumentID);
  std::memcpy(e.BrokerID, p.BrokerID, sizeof e.BrokerID);
  std::memcpy(e.InvestorID, p.InvestorID, sizeof e.InvestorID);
  e.PosiDirection = p.PosiDirection;
  e.HedgeFlag = p.HedgeFlag;
  e.PositionDate = p.PositionDate;
  return e;
}

}  // namespace

void CXTReporter::PlayTradeSound() {
  // With the error_code overload a failed lookup yields false instead of throwing, so a missing or
  // unreachable sound file just means silence and the deal callback goes on.
  std::error_code error;
  if (std::filesystem::exists(kTradeSound, error)) play_sound(kTradeSound);
}

// Handles both the arrival and the loss of a connection. The loss is reported as a disconnection
// and also as a failed login; a connection that follows an earlier login queues the saved login
// again, and a first connection only reports itself.
void CXTReporter::onConnected(bool success, const char* error_msg) {
  // A new session, or none: the next login is its first.
  const int session = session_.fetch_add(1) + 1;
  login_sent_.store(false);
  if (success) {
    Respond(TID_OnFrontConnected, true, 0, nullptr, 0, nullptr);
    print_log("[%s] CXTReporter::OnFrontConnected", log_text(LoginUser()).c_str());
    // The loss branch below leaves the logged-in flag set, so a flag still set here means a login
    // had succeeded before this connection. Without one there is nothing to repeat, and the login
    // is left to the caller.
    if (!IsLoggedIn()) return;
    // A reconnection: XT wants the login again on the new session.
    CThostFtdcReqUserLoginField saved;
    {
      // The saved login is copied out under the lock, so logging and queueing the request happen
      // without holding session_mutex_.
      std::lock_guard<std::mutex> lock(session_mutex_);
      if (!has_saved_login_) return;
      saved = saved_login_;
    }
    print_log("[%s] 重连后 重新登陆交易服务器", log_text(LoginUser()).c_str());
    // From here until onUserLogin reports success, HandleOneQuery passes over this account's
    // queued queries and leaves them in their places.
    SetLoggedIn(false);
    st_cpack pack;
    clear_cpack(pack);
    pack.rt = TID_ReqUserLogin;
    copy_field(pack.account, LoginUser().c_str());
    put_body(pack, saved);
    // The record is marked as the reporter's own login and tied to the connection it was made for,
    // since session_ may move on before it is handled. With session_ at 1 before this callback,
    // fetch_add returns 1 and the record carries 2.
    pack.body.lserial0 = kOwnLogin;
    pack.body.lserial1 = session;
    skeleton::Fut_Request(&pack);
    return;
  }
  const std::string text = error_msg ? error_msg : "";
  const CThostFtdcRspInfoField error = xt_local::error_record(1, text);
  const char connected = 0;
  Respond(TID_OnFrontDisconnected, true, 0, &connected, 1, &error);
  // The loss also answers the login request, under the id stored in login_rid_, so a caller still
  // waiting for its login gets an error instead of waiting on.
  int login_rid;
  {
    std::lock_guard<std::mutex> lock(session_mutex_);
    login_rid = login_rid_;
  }
  const CThostFtdcRspUserLoginField answer{};
  Respond(TID_ReqUserLogin, true, static_cast<uint32_t>(login_rid), &answer, sizeof answer, &error);
  print_log("[%s] CXTReporter::OnFrontDisconnected [%s]", log_text(LoginUser()).c_str(),
            log_text(text).c_str());
}

// Resets the caches before it looks at the result, so a refused login empties them too. It then
// sets the login flags and answers under the request id stored in login_rid_. The order, position
// and session locks are taken one after another, never nested.
void CXTReporter::onUserLogin(const char* user, const char*, int, const xti::XtError& error) {
  // Every login starts the caches of orders and positions again.
  {
    std::lock_guard<std::mutex> lock(order_mutex_);
    orders_.clear();
    by_sys_id_.clear();
    // Refusals whose error push the ended session never sent. Orders still working keep
    // their requests: their returns after this login still name them.
    for (auto it = by_request_.begin(); it != by_request_.end();)
      it = it->second.refused ? by_request_.erase(it) : std::next(it);
  }
  {
    // With snapshot_ empty, the next pass posts no zeroed entries for positions of the earlier
    // login. With positions_seen_ empty, it submits the quote subscriptions of the held
    // instruments again.
    std::lock_guard<std::mutex> lock(position_mutex_);
    snapshot_.clear();
    positions_seen_.clear();
  }
  CThostFtdcRspInfoField rsp{};
  if (error.isSuccess()) {
    SetLoggedIn(true);
  } else {
    login_sent_.store(false);  // refused: the caller may log in again on this session
    // The literals are UTF-8 and are converted to GBK on their own; the vendor's message goes
    // between them as it came, without conversion.
    rsp = xt_local::error_record(
        error.id, utf8_to_gbk("登录失败[") + field_text(error.msg) + utf8_to_gbk("]"));
  }
  int login_rid;
  {
    std::lock_guard<std::mutex> lock(session_mutex_);
    login_rid = login_rid_;
  }
  print_log("[%s] CXTReporter::OnRspUserLogin %d", log_text(user ? user : "").c_str(), error.id);
  const CThostFtdcRspUserLoginField answer{};
  Respond(TID_ReqUserLogin, true, static_cast<uint32_t>(login_rid), &answer, sizeof answer,
          error.isSuccess() ? nullptr : &rsp);
}

// Passes the status on to the caller, whatever it is, and on kLoginReady starts the four queries
// that load the account's state. A status without an account id is dropped, because neither the
// payload nor the queries could name their account.
void CXTReporter::onRtnLoginStatus(const char* account_id, int status, const char* msg) {
  if (!account_id || account_id[0] == 0) return;
  const std::string account = account_id;
  const std::string message = msg ? msg : "";
  print_log("onRtnLoginStatus[%s|%d|%s] %s", log_text(account).c_str(), status,
            log_text(message).c_str(), login_status_text(status));

  // UserID names the reporter's login and SystemName the account the status is about. Status and
  // message travel as text in the error record, whose id 0 marks no error: account "A1", status 3
  // and message "ok" give "[A1|3|ok]". snprintf cuts a longer text to the size of ErrorMsg.
  CThostFtdcRspUserLoginField payload{};
  copy_field(payload.UserID, LoginUser().c_str());
  copy_field(payload.SystemName, account.c_str());
  char text[sizeof(CThostFtdcRspInfoField::ErrorMsg)];
  std::snprintf(text, sizeof text, "[%s|%d|%s]", account.c_str(), status, message.c_str());
  const CThostFtdcRspInfoField error = xt_local::error_record(0, text, 79);
  Respond(TID_XtOnRtnLoginStatus, true, 1, &payload, sizeof payload, &error);

  if (status != xti::kLoginReady) return;
  // Ready: what the account holds, in this order (answers in the query slots).
  xti::XtTraderApi* api = api_.load();
  // The pointer is loaded once, so the null test and all four requests use the same object.
  if (!api) return;
  // Each request takes a fresh id, and the matching onReq callback passes that id on as the rid of
  // its answers.
  api->reqAccountDetail(account.c_str(), skeleton::Fut_GetNextRequestID());
  api->reqPositionStatics(account.c_str(), skeleton::Fut_GetNextRequestID());
  api->reqDealDetail(account.c_str(), skeleton::Fut_GetNextRequestID());
  api->reqOrderDetail(account.c_str(), skeleton::Fut_GetNextRequestID());
}

void CXTReporter::onReqAccountDetail(const char*, int request_id, const xti::CAccountDetail* data,
                                     bool is_last, const xti::XtError& error) {
  const CThostFtdcRspInfoField rsp = xt_local::error_record(error);
  const CThostFtdcRspInfoField* err = error.isSuccess() ? nullptr : &rsp;
  // An answer without a record is still sent, with no body, so that the end of the query and any
  // error reach the caller. The order and deal answers below do the same.
  if (!data) {
    Respond(TID_ReqQryTradingAccount, is_last, static_cast<uint32_t>(request_id), nullptr, 0, err);
    return;
  }
  const CThostFtdcTradingAccountField account = xt_convert::to_account(*data);
  {
    std::lock_guard<std::mutex> lock(account_mutex_);
    // The newest record replaces the older one of the same account; the pushed records in
    // onRtnAccountDetail go into the same map.
    accounts_[field_text(account.AccountID)] = account;
  }
  print_log("onReqAccountDetail[%s|%f|%f]", log_text(account.AccountID).c_str(), account.Balance,
            account.Available);
  Respond(TID_ReqQryTradingAccount, is_last, static_cast<uint32_t>(request_id), &account,
          sizeof account, err);
}

void CXTReporter::onRtnAccountDetail(const char*, const xti::CAccountDetail* data) {
  if (!data) return;
  const CThostFtdcTradingAccountField account = xt_convert::to_account(*data);
  {
    std::lock_guard<std::mutex> lock(account_mutex_);
    accounts_[field_text(account.AccountID)] = account;
  }
  print_log("onRtnAccountDetail[%s|%f|%f]", log_text(account.AccountID).c_str(), account.Balance,
            account.Available);
  // A push belongs to no query, so it goes out as a complete one-record answer under request id 0.
  Respond(TID_ReqQryTradingAccount, true, 0, &account, sizeof account, nullptr);
}

void CXTReporter::onReqOrderDetail(const char*, int request_id, const xti::COrderDetail* data,
                                   bool is_last, const xti::XtError& error) {
  const CThostFtdcRspInfoField rsp = xt_local::error_record(error);
  const CThostFtdcRspInfoField* err = error.isSuccess() ? nullptr : &rsp;
  if (!data) {
    Respond(TID_ReqQryOrder, is_last, static_cast<uint32_t>(request_id), nullptr, 0, err);
    return;
  }
  CThostFtdcOrderField order = xt_convert::to_order(*data, LoginUser());
  xt_exchanges().Learn(field_text(order.InstrumentID), field_text(order.ExchangeID));
  // XT's record carries no request id: the order's own comes from this reporter's
  // caches (0 for another process's order), never the query's.
  order.RequestID = KnownRequestId(order.BrokerOrderSeq);
  Respond(TID_ReqQryOrder, is_last, static_cast<uint32_t>(request_id), &order, sizeof order, err);
}

void CXTReporter::onReqDealDetail(const char*, int request_id, const xti::CDealDetail* data,
                                  bool is_last, const xti::XtError& error) {
  const CThostFtdcRspInfoField rsp = xt_local::error_record(error);
  const CThostFtdcRspInfoField* err = error.isSuccess() ? nullptr : &rsp;
  if (!data) {
    Respond(TID_ReqQryTrade, is_last, static_cast<uint32_t>(request_id), nullptr, 0, err);
    return;
  }
  const CThostFtdcTradeField trade = xt_convert::to_trade(*data, LoginUser());
  xt_exchanges().Learn(field_text(trade.InstrumentID), field_text(trade.ExchangeID));
  Respond(TID_ReqQryTrade, is_last, static_cast<uint32_t>(request_id), &trade, sizeof trade, err);
}

// A pushed deal takes three steps: it is reported as a trade, it queues a position query, and it
// plays the sound. The position query is needed because the deal itself changes neither
// position_pass_ nor snapshot_.
void CXTReporter::onRtnDealDetail(const xti::CDealDetail* data) {
  if (!data) return;
  CThostFtdcTradeField trade = xt_convert::to_trade(*data, LoginUser());
  xt_exchanges().Learn(field_text(trade.InstrumentID), field_text(trade.ExchangeID));
  {
    std::lock_guard<std::mutex> lock(order_mutex_);
    // When the order is cached under its system id, the trade takes that order's BrokerOrderSeq,
    // so both records name the same order. Otherwise it keeps the order id that to_trade copied
    // from the deal.
    auto it = by_sys_id_.find(field_text(trade.OrderSysID));
    if (it != by_sys_id_.end()) trade.BrokerOrderSeq = it->second.BrokerOrderSeq;
  }
  Respond(TID_OnRtnTrade, true, 0, &trade, sizeof trade, nullptr);
  print_log("RT:%u  OnRtnTrade[%s]:%s %s %0.3f %d %c %c", TID_OnRtnTrade,
            log_text(trade.InvestorID).c_str(), log_text(trade.InstrumentID).c_str(),
            log_text(trade.TradeID).c_str(), trade.Price, trade.Volume, trade.Direction,
            trade.OffsetFlag);

  // The positions changed: ask them (the answer posts the snapshot).
  st_cpack pack;
  clear_cpack(pack);
  pack.rt = TID_ReqQryInvestorPosition;
  pack.rid = static_cast<uint32_t>(skeleton::Fut_GetNextRequestID());
  copy_field(pack.account, LoginUser().c_str());
  CThostFtdcQryInvestorPositionField body{};
  copy_field(body.BrokerID, BrokerId().c_str());
  // The query asks for the account of the deal, while pack.account names the login whose reporter
  // has to run it; the two may differ.
  copy_field(body.InvestorID, field_text(data->account_id).c_str());
  put_body(pack, body);
  skeleton::Fut_Request(&pack);
  PlayTradeSound();
}

// Collects the records of one answer in position_pass_ and posts nothing until is_last. The
// finished pass is then compared with snapshot_, replaces it, and goes out under the request id of
// the last callback.
void CXTReporter::onReqPositionStatics(const char*, int request_id,
                                       const xti::CPositionStatics* data, bool is_last,
                                       const xti::XtError& error) {
  const uint32_t rid = static_cast<uint32_t>(request_id);
  // A null record, one without an account, or one whose instrument starts with a digit, such as
  // "600000", is not counted. It does not return early, though: its is_last still has to end the
  // pass below.
  const bool usable = data && data->account_id[0] != 0 &&
                      !(data->instrument[0] >= '0' && data->instrument[0] <= '9');
  if (usable) {
    print_log("onReqPositionStatics[%s|%s|%d]", log_text(data->account_id).c_str(),
              log_text(data->instrument).c_str(), data->volume);
  }
  if (!error.isSuccess()) {
    // A refused answer says nothing about the positions: the snapshot stays, and the
    // caller learns why (the answer ends here).
    if (is_last) {
      {
        // The half-gathered pass is thrown away; left in place, its quantities would be added to
        // those of the next pass.
        std::lock_guard<std::mutex> lock(position_mutex_);
        position_pass_.clear();
      }
      const CThostFtdcRspInfoField rsp = xt_local::error_record(error);
      Respond(TID_ReqQryInvestorPosition, true, rid, nullptr, 0, &rsp);
    }
    return;
  }
  if (usable) {
    const CThostFtdcInvestorPositionField position = xt_convert::to_position(*data);
    // The exchange is taken from the raw record, because to_position fills no ExchangeID.
    xt_exchanges().Learn(field_text(position.InstrumentID), field_text(data->exchange));
    const std::string key = position_key(position);
    bool first_sight = false;
    {
      std::lock_guard<std::mutex> lock(position_mutex_);
      // emplace leaves an existing entry untouched and reports it through inserted. Records of 3
      // lots costing 300 and 2 lots costing 210 under one key end as 5 lots costing 510.
      auto [it, inserted] = position_pass_.emplace(key, position);
      if (!inserted) {
        // Records of one key add up.
        it->second.Position += position.Position;
        it->second.TodayPosition += position.TodayPosition;
        it->second.YdPosition += position.YdPosition;
        it->second.PositionCost += position.PositionCost;
      }
      first_sight = positions_seen_.insert(key).second;
    }
    // True only for the first record of a key since the last login, so later passes do not
    // subscribe again. The call is made after position_mutex_ is released.
    if (first_sight)
      skeleton::submit_quote_subscription(LoginUser(), field_text(position.InstrumentID));
    print_log("[%s]%s PD=%c D=%c %d %d %d %.2f", log_text(position.InvestorID).c_str(),
              log_text(position.InstrumentID).c_str(), position.PositionDate,
              position.PosiDirection, position.Position, position.YdPosition,
              position.TodayPosition, position.PositionCost);
  }
  if (!is_last) return;

  // The pass is complete: it replaces the snapshot. A position it no longer holds is
  // posted once with zero quantities and then dropped.
  std::vector<CThostFtdcInvestorPositionField> posts;
  {
    // Comparison, replacement and the copy into posts happen under one lock, so no other holder of
    // the mutex sees a half-replaced snapshot. Logging and Respond work on the copy afterwards,
    // without the lock.
    std::lock_guard<std::mutex> lock(position_mutex_);
    order_insert::PositionMap to_post;  // by key: the posts go out in key order
    // With A and B in the snapshot and B and C in the pass, A is posted emptied and B and C with
    // their figures. The new snapshot holds only B and C, so the following pass does not post A
    // again.
    for (const auto& [key, entry] : snapshot_)
      if (!position_pass_.count(key)) to_post[key] = emptied(entry);
    order_insert::PositionMap next;
    // Taken by reference so that the computed CashIn lands in both the snapshot and the post: 5
    // lots costing 510 give 102. With no lots the division is skipped and CashIn stays as
    // to_position set it.
    for (auto& [key, detail] : position_pass_) {
      // No instrument table in XT: the volume multiple is 1, CashIn the cost per lot.
      if (detail.Position > 0) detail.CashIn = detail.PositionCost / detail.Position;
      next[key] = detail;
      to_post[key] = detail;
    }
    position_pass_.clear();
    snapshot_ = std::move(next);
    for (const auto& [key, entry] : to_post) posts.push_back(entry);
  }
  if (posts.empty()) {
    // Nothing held and nothing went away: the answer still ends.
    Respond(TID_ReqQryInvestorPosition, true, rid, nullptr, 0, nullptr);
    return;
  }
  for (size_t i = 0; i < posts.size(); ++i) {
    const CThostFtdcInvestorPositionField& p = posts[i];
    print_log("[%s]%s PD=%c D=%c p=%d yp=%d tp=%d %.2f 持仓均价=%0.2f[SUM]",
              log_text(p.InvestorID).c_str(), log_text(p.InstrumentID).c_str(), p.PositionDate,
              p.PosiDirection, p.Position, p.YdPosition, p.TodayPosition, p.PositionCost, p.CashIn);
    // Only the final post carries the last flag: of three posts, the one with i = 2. The caller
    // thus sees one answer with one end, however many XT records went into it.
    Respond(TID_ReqQryInvestorPosition, i + 1 == posts.size(), rid, &p, sizeof p, nullptr);
  }
}
