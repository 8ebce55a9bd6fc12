// The logins of a terminal integration test, sent through the real libraries as the login
// dialog and the account lists send them, each waiting for its answer at the response
// bridge (never a fixed time). Header only; GUI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/text_helpers.h"
#include "gateway/type_codes.h"
#include "terminal/bridge/library_link.h"
#include "terminal/bridge/rtn_data_command.h"
#include "terminal/data/data_module.h"
#include "tests/terminal/support/broker_scene.h"
#include "tests/terminal/support/record_owner.h"
#include "tests/terminal/support/terminal_test_support.h"

namespace terminal_test {

// A request of an account list for an account: the connect names the front and the CTP
// interface, the logins carry the broker, the account and its password.
inline st_cpack account_request(uint32_t rt, const char* account, const char* broker,
                                const char* password, const char* front = nullptr) {
  st_cpack r = make_record(rt, 0, account);
  if (rt == TID_Connect) copy_field(r.intf_id, "CTP");
  if (front) copy_field(r.body.vsvarstr0, front);
  if (rt == TID_ReqUserLogin || rt == TID_MdReqUserLogin) {
    CThostFtdcReqUserLoginField login{};
    copy_field(login.BrokerID, broker);
    copy_field(login.UserID, account);
    copy_field(login.Password, password);
    put_body(r, login);
  }
  return r;
}

class TerminalLogins {
 public:
  explicit TerminalLogins(const LibraryLink& link) : link_(link) {
    answers_.listener = std::make_unique<TRtnDataCommand>(&answers_);
  }

  // Sends the request with a fresh request id; Fut_Request's result.
  int Send(st_cpack request) {
    request.rid = static_cast<uint32_t>(link_.Fut_GetNextRequestID());
    return link_.Fut_Request(&request);
  }
  // Whether a record of rt (of the account, when one is named) came, waiting for it.
  bool Answered(uint32_t rt, const std::string& account = "") {
    return process_events_until([&] {
      for (const st_cpack& r : answers_.records)
        if (r.rt == rt && (account.empty() || account == r.account)) return true;
      return false;
    });
  }

  // The service login of the scene's service user, as the login dialog sends it; true
  // once the dispatcher has seen it succeed.
  bool ServiceLogin(TdmData& dm) {
    st_cpack service = make_record(TID_SvcLogin, 0, BrokerScene::kServiceUser);
    copy_field(service.body.sname, BrokerScene::kServiceUser);
    copy_field(service.body.sname2, BrokerScene::kServicePassword);
    return Send(service) == 0 && process_events_until([&] { return dm.ServiceLoggedIn; });
  }
  // An account's trading connect and login at front; true once both were answered.
  bool TradeLogin(const char* account, const char* broker, const char* password,
                  const std::string& front) {
    return Send(account_request(TID_Connect, account, broker, password, front.c_str())) == 0 &&
           Answered(TID_OnFrontConnected, account) &&
           Send(account_request(TID_ReqUserLogin, account, broker, password)) == 0 &&
           Answered(TID_ReqUserLogin, account);
  }
  // The market-data connect and login of the account, which becomes the account of every
  // subscription; true once both were answered.
  bool MarketDataLogin(TdmData& dm, const char* account, const char* broker,
                       const char* password, const std::string& front) {
    copy_field(dm.MdLoginReq.UserID, account);
    return Send(account_request(TID_MdConnect, account, broker, password, front.c_str())) == 0 &&
           Answered(TID_MdOnFrontConnected) &&
           Send(account_request(TID_MdReqUserLogin, account, broker, password)) == 0 &&
           Answered(TID_MdReqUserLogin);
  }

  const std::vector<st_cpack>& records() const { return answers_.records; }

 private:
  const LibraryLink& link_;
  RecordOwner answers_;
};

}  // namespace terminal_test
