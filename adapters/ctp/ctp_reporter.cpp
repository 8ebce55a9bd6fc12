// CCTPReporter: construction, the connect / authenticate / login / logout requests, the
// front events, the login answer and the login chain.
#include "adapters/ctp/ctp_reporter.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "adapters/ctp/account_text.h"
#include "adapters/ctp/instrument_cache.h"
#include "adapters/ctp/local_errors.h"
#include "adapters/skeleton/adapter_skeleton.h"
#include "adapters/skeleton/field_text.h"
#include "adapters/skeleton/response_builder.h"
#include "common/gbk.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text_helpers.h"

using ctp_text::field_text;
using ctp_text::log_text;

CCTPReporter::CCTPReporter(const CtpBuild& build) : build_(build) {}

CCTPReporter::~CCTPReporter() {
  CThostFtdcTraderApi* api;
  {
    std::lock_guard<std::mutex> lock(api_mutex_);
    api = api_.exchange(nullptr);
  }
  if (api) {
    api->RegisterSpi(nullptr);
    api->Release();
  }
}

std::optional<int> CCTPReporter::NextOrderRef() {
  std::lock_guard<std::mutex> lock(order_ref_mutex_);
  if (max_order_ref_ == std::numeric_limits<int>::max()) return std::nullopt;
  return ++max_order_ref_;
}

int CCTPReporter::MaxOrderRef() {
  std::lock_guard<std::mutex> lock(order_ref_mutex_);
  return max_order_ref_;
}

int CCTPReporter::FrontID() const {
  std::lock_guard<std::mutex> lock(session_mutex_);
  return front_id_;
}

int CCTPReporter::SessionID() const {
  std::lock_guard<std::mutex> lock(session_mutex_);
  return session_id_;
}

// ---- requests (ReporterThread) ----

int CCTPReporter::Connect(const st_cpack& pack) {
  std::string account = field_text(pack.account);
  if (!ctp_text::is_bare_account(account)) {
    // The account names the flow folders: "../x" or "a/b" would put broker files outside
    // accounts/. Refused before anything changes.
    print_log("[%s] connect refused: not a bare account", log_text(account).c_str());
    const CThostFtdcRspInfoField error = ctp_local::error_record(ctp_local::kBadAccount);
    post_response(TID_Connect, true, pack.rid, nullptr, 0, &error, account.c_str());
    return ctp_local::kBadAccount;
  }
  SetLoggedIn(false);
  login_failed_ = false;

  std::string front = field_text(pack.body.vsvarstr0);
  // The trade front is one address (the market-data side takes a list).
  std::string address = front.find("tcp://") == std::string::npos ? "tcp://" + front : front;

  if (build_.differences.reuse_trader_api) {
    // This back end keeps its API object: the new front is registered on it and Init is
    // called again. A new object only when there is none yet.
    std::lock_guard<std::mutex> lock(api_mutex_);
    if (CThostFtdcTraderApi* api = api_.load()) {
      SetAccount(account.c_str());
      {
        std::lock_guard<std::mutex> session(session_mutex_);
        front_list_ = front;
      }
      api->RegisterFront(address.data());
      api->Init();
      print_log("[%s]%p RegisterFront %s (same API)", gbk_to_utf8(account).c_str(),
                static_cast<void*>(api), address.c_str());
      return 0;
    }
  }

  session_logged_in_ = false;
  CThostFtdcTraderApi* old;
  {
    std::lock_guard<std::mutex> lock(api_mutex_);
    old = api_.exchange(nullptr);
  }
  if (old) {
    old->RegisterSpi(nullptr);
    old->Release();
  }

  SetAccount(account.c_str());
  {
    std::lock_guard<std::mutex> lock(session_mutex_);
    front_list_ = front;
  }

  std::string folder = module_dir() + "accounts/" + account;
  platform::make_dirs(folder);
  folder += "/tradedir/";
  platform::make_dirs(folder);

  if (!build_.create_trader_api) {
    print_log("[%s] no trader library", gbk_to_utf8(account).c_str());
    return 0;
  }
  std::lock_guard<std::mutex> creating(api_creation_mutex());
  CThostFtdcTraderApi* api = build_.create_trader_api(folder.c_str());
  if (!api) {
    print_log("[%s] CreateFtdcTraderApi failed", gbk_to_utf8(account).c_str());
    return 0;
  }
  api->RegisterSpi(this);
  api->SubscribePublicTopic(THOST_TERT_RESUME);
  api->SubscribePrivateTopic(build_.differences.private_topic_resume ? THOST_TERT_RESUME
                                                                     : THOST_TERT_QUICK);
  print_log("[%s]%p RegisterSpi %p", gbk_to_utf8(account).c_str(), static_cast<void*>(api),
            static_cast<void*>(this));

  api->RegisterFront(address.data());
  {
    std::lock_guard<std::mutex> lock(api_mutex_);
    api_ = api;
  }
  api->Init();
  return 0;
}

int CCTPReporter::Authenticate(const st_cpack& pack) {
  CThostFtdcReqAuthenticateField request;
  get_body(pack, &request);
  // The auth code is a secret: only a fixed mask goes to the log, not even its length.
  print_log("=====TID_ReqAuthenticate %s|%s|%s|%s====", log_text(request.BrokerID).c_str(),
            log_text(request.UserID).c_str(), log_text(request.UserProductInfo).c_str(), "******");
  {
    std::lock_guard<std::mutex> lock(session_mutex_);
    auth_product_info_ = field_text(request.UserProductInfo);
    saved_auth_ = request;
    has_saved_auth_ = true;
  }
  uint32_t rid = pack.rid;
  return CallApi([&](CThostFtdcTraderApi* api) {
    return api->ReqAuthenticate(&request, static_cast<int>(rid));
  });
}

int CCTPReporter::Login(const st_cpack& pack) {
  CThostFtdcReqUserLoginField request;
  get_body(pack, &request);
  if (login_failed_ && build_.differences.login_gate) {
    // After a refused login only a new connect request allows another one. The request
    // is answered, never dropped silently: the terminal must learn why nothing happens.
    print_log("[%s] login refused: the last login was refused, waiting for a connect",
              log_text(request.UserID).c_str());
    CThostFtdcRspUserLoginField last_answer;
    {
      std::lock_guard<std::mutex> lock(session_mutex_);
      last_answer = saved_login_answer_;
    }
    const CThostFtdcRspInfoField error = ctp_local::error_record(ctp_local::kLoginGateClosed);
    Respond(TID_ReqUserLogin, true, pack.rid, &last_answer, sizeof last_answer, &error);
    return ctp_local::kLoginGateClosed;
  }
  {
    std::lock_guard<std::mutex> lock(session_mutex_);
    // The broker checks the product of a login against the authenticated one, so the
    // login carries the authenticate request's product info when one was sent.
    if (!auth_product_info_.empty())
      copy_field(request.UserProductInfo, auth_product_info_.c_str());
    // Kept for the automatic re-login only once the broker accepts it: a refused login
    // replayed after the next connect would be refused again and lock the account out.
    pending_logins_[static_cast<int>(pack.rid)] = request;
    while (pending_logins_.size() > 8) pending_logins_.erase(pending_logins_.begin());
  }
  print_log("TID_ReqUserLogin [%s]", log_text(request.UserID).c_str());
  SetBrokerId(field_text(request.BrokerID).c_str());
  // The reporter's account stays the routing account of its connect: every answer goes
  // back labelled with the account the terminal routes by, whatever UserID says.
  uint32_t rid = pack.rid;
  return CallApi(
      [&](CThostFtdcTraderApi* api) { return api->ReqUserLogin(&request, static_cast<int>(rid)); });
}

int CCTPReporter::Logout(const st_cpack& pack) {
  CThostFtdcUserLogoutField request;
  get_body(pack, &request);
  print_log("TID_ReqUserLogout [%s]", log_text(request.UserID).c_str());
  uint32_t rid = pack.rid;
  return CallApi([&](CThostFtdcTraderApi* api) {
    return api->ReqUserLogout(&request, static_cast<int>(rid));
  });
}

// ---- front events and the login answer (the API's thread) ----

void CCTPReporter::OnFrontConnected() {
  Respond(TID_OnFrontConnected, true, 0, nullptr, 0, nullptr);
  CThostFtdcReqUserLoginField saved;
  CThostFtdcReqAuthenticateField saved_auth;
  bool has_auth;
  {
    std::lock_guard<std::mutex> lock(session_mutex_);
    saved = saved_login_;
    saved_auth = saved_auth_;
    has_auth = has_saved_auth_;
  }
  std::string user = log_text(saved.UserID);
  print_log("[%s] CCTPReporter::OnFrontConnected", user.c_str());
  if (saved.UserID[0] == 0) return;
  // With the gate, a refused login stops the automatic one until the next connect
  // request; without it, only a reporter still logged in logs in again (a connect
  // request or a refused login cleared the flag).
  if (build_.differences.login_gate ? login_failed_.load() : !IsLoggedIn()) return;

  print_log("[%s] 重连后 重新登陆交易服务器", user.c_str());
  // The broker authenticates each connection: a login on the new connection without it
  // would be refused and would close the login gate until the next connect request.
  // Both go through the order queue, so the authenticate request is sent first.
  st_cpack pack;
  if (has_auth) {
    clear_cpack(pack);
    pack.rt = TID_ReqAuthenticate;
    copy_field(pack.account, Account().c_str());
    put_body(pack, saved_auth);
    skeleton::Fut_Request(&pack);
  }
  clear_cpack(pack);
  pack.rt = TID_ReqUserLogin;
  copy_field(pack.account, Account().c_str());
  put_body(pack, saved);
  skeleton::Fut_Request(&pack);
}

void CCTPReporter::OnFrontDisconnected(int reason) {
  session_logged_in_ = false;
  Respond(TID_OnFrontDisconnected, true, 0, &reason, sizeof reason, nullptr);
  std::string user;
  {
    std::lock_guard<std::mutex> lock(session_mutex_);
    user = log_text(saved_login_.UserID);
  }
  print_log("[%s] CCTPReporter::OnFrontDisconnected [%d]", user.c_str(), reason);
}

void CCTPReporter::OnHeartBeatWarning(int time_lapse) {
  Respond(TID_OnHeartBeatWarning, true, 0, &time_lapse, sizeof time_lapse, nullptr);
}

void CCTPReporter::OnRspUserLogin(CThostFtdcRspUserLoginField* answer,
                                  CThostFtdcRspInfoField* rsp_info, int request_id, bool is_last) {
  if (rsp_info) {
    if (rsp_info->ErrorID != 0 && session_logged_in_) {
      // A second login on a connection that is already logged in (the terminal sent
      // its own after the automatic one, or the other way round) is refused as a
      // duplicate. The login in force stays good, so the gate stays open: closing it
      // would stop the automatic login after the next reconnection.
      print_log("[%s] login refused as a duplicate (%d): the account stays logged in",
                gbk_to_utf8(Account()).c_str(), rsp_info->ErrorID);
    } else {
      login_failed_ = rsp_info->ErrorID != 0;
      // Without a gate the flag is what says whether the account is logged in: queries
      // must not go to a session the broker refused, nor should a later reconnection
      // repeat a refused login.
      if (rsp_info->ErrorID != 0 && !build_.differences.login_gate) SetLoggedIn(false);
    }
  }

  if (answer && (!rsp_info || rsp_info->ErrorID == 0)) {
    SetLoggedIn(true);
    session_logged_in_ = true;
    int max_order_ref;
    {
      std::lock_guard<std::mutex> lock(order_ref_mutex_);
      if (build_.differences.order_ref_from_login)
        max_order_ref_ = ctp_text::field_int(answer->MaxOrderRef);
      max_order_ref = max_order_ref_;
    }
    CThostFtdcReqUserLoginField saved;
    bool new_trading_day;
    {
      std::lock_guard<std::mutex> lock(session_mutex_);
      front_id_ = answer->FrontID;
      session_id_ = answer->SessionID;
      new_trading_day =
          field_text(saved_login_answer_.TradingDay) != field_text(answer->TradingDay);
      saved_login_answer_ = *answer;
      // The accepted login is the one the reporter repeats after a reconnection, and its
      // password the one bank transfers use.
      auto accepted = pending_logins_.find(request_id);
      if (accepted != pending_logins_.end()) saved_login_ = accepted->second;
      login_password_ = field_text(saved_login_.Password);
      saved = saved_login_;
    }
    OnNewSession(new_trading_day);

    // The settlement confirmation goes straight to the API, not through a queue.
    CThostFtdcSettlementInfoConfirmField confirm{};
    copy_field(confirm.BrokerID, saved.BrokerID);
    copy_field(confirm.InvestorID, saved.UserID);
    char text[80];
    copy_field(confirm.ConfirmDate, format_time(nullptr, 3, text));
    copy_field(confirm.ConfirmTime, format_time(nullptr, 4, text));
    if (CThostFtdcTraderApi* api = api_.load())
      api->ReqSettlementInfoConfirm(&confirm, skeleton::Fut_GetNextRequestID());

    QueueLoginChain(*answer);
    print_log("[%s|%s] FrontID=%d|SessionID=%d|MaxOrderRef=%d", log_text(answer->UserID).c_str(),
              log_text(answer->TradingDay).c_str(), answer->FrontID, answer->SessionID,
              max_order_ref);
  }

  CThostFtdcRspUserLoginField saved_answer;
  {
    std::lock_guard<std::mutex> lock(session_mutex_);
    saved_answer = saved_login_answer_;
    // Answered: a refused request is forgotten, an accepted one was saved above.
    if (is_last) pending_logins_.erase(request_id);
  }
  if (build_.differences.login_answer_as_received) {
    Respond(TID_ReqUserLogin, is_last, static_cast<uint32_t>(request_id), answer,
            sizeof(CThostFtdcRspUserLoginField), rsp_info);
    return;
  }
  Respond(TID_ReqUserLogin, is_last, static_cast<uint32_t>(request_id), &saved_answer,
          sizeof saved_answer, rsp_info);
}

void CCTPReporter::QueueLoginChain(const CThostFtdcRspUserLoginField& answer) {
  std::string broker_id = BrokerId();
  std::string account = Account();
  const bool instruments_first = build_.differences.chain_instruments_first;
  auto query_instruments = [&] {
    if (!instrument_cache().Empty()) return;
    CThostFtdcQryInstrumentField instruments{};
    SubmitQuery(TID_ReqQryInstrument, instruments);
  };
  if (instruments_first) query_instruments();

  CThostFtdcQryInvestorField investor{};
  copy_field(investor.BrokerID, answer.BrokerID);
  copy_field(investor.InvestorID, answer.UserID);
  SubmitQuery(TID_ReqQryInvestor, investor);

  if (build_.differences.query_account_register) {
    CThostFtdcQryAccountregisterField account_register{};
    copy_field(account_register.BrokerID, answer.BrokerID);
    copy_field(account_register.AccountID, answer.UserID);
    SubmitQuery(TID_ReqQryAccountregister, account_register);
  }

  CThostFtdcQryTradingAccountField trading_account{};
  copy_field(trading_account.BrokerID, broker_id.c_str());
  copy_field(trading_account.InvestorID, account.c_str());
  SubmitQuery(TID_ReqQryTradingAccount, trading_account);

  if (!instruments_first) query_instruments();

  CThostFtdcQryInvestorPositionField positions{};
  copy_field(positions.BrokerID, broker_id.c_str());
  copy_field(positions.InvestorID, account.c_str());
  SubmitQuery(TID_ReqQryInvestorPosition, positions);

  CThostFtdcQryOrderField orders{};
  copy_field(orders.BrokerID, broker_id.c_str());
  copy_field(orders.InvestorID, account.c_str());
  SubmitQuery(TID_ReqQryOrder, orders);

  CThostFtdcQryTradeField trades{};
  copy_field(trades.BrokerID, broker_id.c_str());
  copy_field(trades.InvestorID, account.c_str());
  SubmitQuery(TID_ReqQryTrade, trades);
}
