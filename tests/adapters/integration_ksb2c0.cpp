// BA_KSB2C0.so through Tradehub.so against the simulated broker (KSInterB2C.so and
// thostmduserapi.so beside it in the program folder): connect, the authenticate answer
// and the login, refused and accepted.
#include <gtest/gtest.h>

#include <string>

#include "tests/adapters/ctp_integration_support.h"

namespace {

using namespace adapter_test;

constexpr const char* kIntf = "KSB2C0";

class Ksb2c0Integration : public CtpIntegration {
 protected:
  void Login(const char* password) {
    st_cpack login = gateway_request(TID_ReqUserLogin, kIntf);
    CThostFtdcReqUserLoginField body{};
    copy_field(body.UserID, kSimAccount);
    copy_field(body.Password, password);
    put_body(login, body);
    ASSERT_EQ(lib_->Fut_Request(&login), 0);
  }
};

TEST_F(Ksb2c0Integration, ConnectAuthenticateAndLogin) {
  StartScene("BA_KSB2C0", "KSInterB2C.so", "");
  ASSERT_NE(identities_.find("KSB2C0|"), std::string::npos);
  SendConnect(kIntf);
  ASSERT_TRUE(wait_until([&] { return !records().Of(TID_OnFrontConnected).empty(); }));
  st_cpack auth = gateway_request(TID_ReqAuthenticate, kIntf);
  ASSERT_EQ(lib_->Fut_Request(&auth), 0);
  ASSERT_TRUE(wait_until([&] { return !records().Of(TID_ReqAuthenticate).empty(); }));
  EXPECT_EQ(+records().Of(TID_ReqAuthenticate)[0].error_id, 0);

  Login("wrong");
  ASSERT_TRUE(wait_until([&] { return records().Of(TID_ReqUserLogin).size() == 1; }, 30000));
  st_cpack refused = records().Of(TID_ReqUserLogin)[0];
  EXPECT_NE(+refused.error_id, 0);
  EXPECT_NE(refused.body.vsmess[0], '\0');  // the broker's text

  Login(kSimPassword);
  ASSERT_TRUE(wait_until([&] { return records().Of(TID_ReqUserLogin).size() == 2; }, 30000));
  st_cpack good = records().Of(TID_ReqUserLogin)[1];
  EXPECT_EQ(+good.error_id, 0) << good.body.vsmess;
  CThostFtdcRspUserLoginField field;
  get_body(good, &field);
  EXPECT_NE(field.SessionID, 0);
}

}  // namespace
