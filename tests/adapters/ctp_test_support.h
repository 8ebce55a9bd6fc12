// The fixture of the CTP reporter tests: a program folder, the CTP build with the fake
// trader API, a recorder of delivered responses, and request builders.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "adapters/ctp/ctp_build.h"
#include "adapters/ctp/ctp_reporter.h"
#include "adapters/skeleton/adapter_skeleton.h"
#include "common/text_helpers.h"
#include "tests/adapters/adapter_test_support.h"
#include "tests/adapters/fake_trader_api.h"
#include "tests/support/program_folder.h"

namespace adapter_test {

class CtpReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("CORVANE_TIME_DIVISOR", "20", 1);
    folder_.enter();
    build_ = ctp_profile(CtpBackend::kCtp);
    build_.create_trader_api = &FakeTraderApi::Create;
    skeleton::install_traits(ctp_adapter_traits(&build_));
    skeleton::RegOnResponse(ResponseLog::callback_a);
  }
  void TearDown() override {
    FakeTraderApi::SetHook(nullptr);
    skeleton::stop_tradeapi();
  }

  static st_cpack Connect(const char* account, const char* front) {
    st_cpack pack = make_request(TID_Connect, account, 1);
    copy_field(pack.body.vsvarstr0, front);
    return pack;
  }
  static st_cpack Login(const char* account, const char* password = "secret-pw",
                        const char* broker = "9999") {
    st_cpack pack = make_request(TID_ReqUserLogin, account, 2);
    CThostFtdcReqUserLoginField login{};
    copy_field(login.BrokerID, broker);
    copy_field(login.UserID, account);
    copy_field(login.Password, password);
    put_body(pack, login);
    return pack;
  }
  static CThostFtdcRspUserLoginField GoodAnswer(const char* account, const char* max_order_ref) {
    CThostFtdcRspUserLoginField answer{};
    copy_field(answer.TradingDay, "20250102");
    copy_field(answer.BrokerID, "9999");
    copy_field(answer.UserID, account);
    answer.FrontID = 1;
    answer.SessionID = 77;
    copy_field(answer.MaxOrderRef, max_order_ref);
    return answer;
  }

  // A reporter that has sent its connect and login requests (the API answered nothing).
  std::unique_ptr<CCTPReporter> Connected(const char* account = "8001") {
    auto reporter = std::make_unique<CCTPReporter>(build_);
    st_cpack connect = Connect(account, "127.0.0.1:41205");
    reporter->DoRequest(&connect);
    st_cpack login = Login(account);
    reporter->DoRequest(&login);
    return reporter;
  }
  // A reporter logged in with MaxOrderRef max_order_ref; the login chain is drained from
  // the query queue.
  std::unique_ptr<CCTPReporter> LoggedIn(const char* account = "8001",
                                         const char* max_order_ref = "12") {
    auto reporter = Connected(account);
    CThostFtdcRspUserLoginField answer = GoodAnswer(account, max_order_ref);
    reporter->OnRspUserLogin(&answer, nullptr, 2, true);
    skeleton::query_queue().Clear();
    return reporter;
  }

  corvane::test::ProgramFolder folder_;
  CtpBuild build_;
};

}  // namespace adapter_test
