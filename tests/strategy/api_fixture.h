// A StrategyApi on the fake gateway, a fixed local time, and helpers that deliver the
// gateway's answers to it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "common/clock.h"
#include "common/text_helpers.h"
#include "gateway/st_cpack.h"
#include "strategy/strategy_api.h"
#include "tests/copytrade/fake_gateway.h"
#include "tests/strategy/strategy_fixture.h"

namespace strategy_test {

using copytrade_test::FakeGateway;

// Runs one StrategyApi per test against the fake gateway and feeds it records by hand. The gateway
// callback is a plain function without a context argument, so a static pointer tells it which api
// is under test. SetUp fills that pointer and TearDown empties it, while Deliver skips the
// callback and calls the api on the test's own thread.
inline StrategyApi*& CurrentApi() {
  static StrategyApi* api = nullptr;
  return api;
}

inline void CV_STDCALL ForwardToApi(st_cpack* record) {
  // Outside a running test the pointer is null, and a record is dropped instead of reaching a
  // destroyed api.
  if (StrategyApi* api = CurrentApi()) api->OnResponse(record);
}

// 2025-01-03 10:15:30 local time.
inline std::tm FixedLocalTime() {
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so 125 and 0 give January 2025.
  t.tm_year = 125;
  t.tm_mon = 0;
  t.tm_mday = 3;
  t.tm_hour = 10;
  t.tm_min = 15;
  t.tm_sec = 30;
  return t;
}

class ApiTest : public StrategyFolderTest {
 protected:
  explicit ApiTest(int64_t pid = 4321) : api_(FakeGateway::Link(), pid) {}
  void SetUp() override {
    StrategyFolderTest::SetUp();
    FakeGateway::Reset();
    set_local_time_source(&FixedLocalTime);
    // Set before Init, so that a record arriving while Init runs already finds api_.
    CurrentApi() = &api_;
    api_.Init(&ForwardToApi);
  }
  void TearDown() override {
    CurrentApi() = nullptr;
    set_local_time_source(nullptr);
  }

  template <class T>
  static st_cpack Record(uint32_t rt, const char* account, const T& body, int error_id = 0,
                         uint32_t rid = 0) {
    st_cpack r;
    clear_cpack(r);
    r.rt = rt;
    r.error_id = error_id;
    r.rid = rid;
    copy_field(r.account, account);
    put_body(r, body);
    return r;
  }
  template <class T>
  void Deliver(uint32_t rt, const char* account, const T& body, int error_id = 0,
               uint32_t rid = 0) {
    st_cpack r = Record(rt, account, body, error_id, rid);
    api_.OnResponse(&r);
  }
  void LogIn(const char* account, int session_id, int error_id = 0) {
    CThostFtdcRspUserLoginField login{};
    copy_field(login.BrokerID, "9999");
    copy_field(login.UserID, account);
    login.SessionID = session_id;
    // OrderReturn carries front 1 and session 7, so a login with session_id 7 shares both with
    // those returns.
    login.FrontID = 1;
    Deliver(TID_ReqUserLogin, account, login, error_id);
  }
  static CThostFtdcOrderField OrderReturn(int request_id, int seq, const char* ref,
                                          char status = '3') {
    CThostFtdcOrderField o{};
    copy_field(o.InstrumentID, "IF2503");
    copy_field(o.ExchangeID, "CFFEX");
    copy_field(o.OrderSysID, "      1234");
    copy_field(o.OrderRef, ref);
    o.RequestID = request_id;
    o.BrokerOrderSeq = seq;
    o.OrderStatus = status;
    o.FrontID = 1;
    o.SessionID = 7;
    return o;
  }

  StrategyApi api_;
};

}  // namespace strategy_test
