// A ZhiDa session the library reports lost: the loss is posted at once, every request
// while it is down is answered with a local error and nothing is sent, and a new connect
// (and login) from the caller brings it back. The trade and the quote session are rows.
#include <gtest/gtest.h>

#include <ostream>

#include "common/gbk.h"
#include "tests/adapters/zdwp/zdwp_test_support.h"

namespace zdwp_test {
namespace {

struct LostSession {
  const char* name;
  int code;          // what the library reports (OnReceiveErrorInfo)
  const char* text;  // its reason
  uint32_t posted;   // the record the loss is posted as
  // A request the lost session would serve, the record that answers it, and one the
  // other session still serves (its message type, sent).
  uint32_t request;
  uint32_t answer;
  uint32_t other;
  const char* other_sent;
};

const LostSession kSessions[] = {
    {"trade", kShZdErrSessionLost, "交易连接断开", TID_OnFrontDisconnected, TID_ReqOrderInsert,
     TID_OnErrRtnOrderInsert, TID_SubscribeMarketData, "MA"},
    {"quote", kShZdErrQuoteSessionLost, "行情连接断开", TID_MdOnFrontDisconnected,
     TID_SubscribeMarketData, TID_SubscribeMarketData, TID_ReqOrderInsert, "O"},
};

// Names the case in test names and failure messages.
void PrintTo(const LostSession& c, std::ostream* os) { *os << c.name; }

class ZdwpLostSession : public ZdwpTest, public ::testing::WithParamInterface<LostSession> {
 protected:
  st_cpack Request(uint32_t rt, uint32_t rid) {
    if (rt == TID_ReqOrderInsert) return Order("8001", "HSI1612", 21000, 2, rid);
    st_cpack pack = adapter_test::make_request(rt, "8001", rid);
    copy_field(pack.body.vsvarstr0, "MHI1612");
    return pack;
  }
};

TEST_P(ZdwpLostSession, IsPostedAtOnceRequestsAreAnsweredAndANewConnectServesAgain) {
  const LostSession& c = GetParam();
  CZDWPReporter* r = Trading();
  ConnectQuotes(r);
  FakeLibrary* lib = LastLibrary();
  ASSERT_TRUE(r->IsLoggedIn());

  lib->out->OnReceiveErrorInfo(c.code, utf8_to_gbk(c.text).c_str());
  lib->out->OnReceiveErrorInfo(c.code, utf8_to_gbk(c.text).c_str());  // said once
  const auto lost = Posted(c.posted);
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(+lost[0].error_id, c.code);
  EXPECT_EQ(gbk_to_utf8(lost[0].body.vsmess), c.text);
  EXPECT_EQ(r->IsLoggedIn(), c.posted != TID_OnFrontDisconnected);

  // While down: answered here, nothing sent. The other session still serves.
  const size_t sent = lib->sent.size();
  st_cpack request = Request(c.request, 900);
  r->DoRequest(&request);
  EXPECT_EQ(lib->sent.size(), sent);
  const auto answer = Posted(c.answer);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(+answer[0].rid, 900u);
  EXPECT_EQ(+answer[0].error_id, -1);
  EXPECT_EQ(gbk_to_utf8(answer[0].body.vsmess), "未连接");
  st_cpack other = Request(c.other, 901);
  r->DoRequest(&other);
  ASSERT_EQ(lib->sent.size(), sent + 1);
  EXPECT_EQ(lib->sent.back().type(), c.other_sent);

  // The caller's new connect (and login) serves the request again.
  if (c.posted == TID_OnFrontDisconnected) {
    st_cpack connect = adapter_test::make_request(TID_Connect, "8001", 902);
    copy_field(connect.body.vsvarstr0, "127.0.0.1:9000");
    r->DoRequest(&connect);
    Login(r, "8001", 903);
    Feed(r, "A1", {{12, "8001"}, {11, "8001HKD"}, {404, "00000"}});
    ASSERT_TRUE(r->IsLoggedIn());
  } else {
    ConnectQuotes(r, 902);
  }
  lib = LastLibrary();
  const size_t before = lib->sent.size();
  request = Request(c.request, 904);
  r->DoRequest(&request);
  EXPECT_EQ(lib->sent.size(), before + 1);
  EXPECT_EQ(Posted(c.answer).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Sessions, ZdwpLostSession, ::testing::ValuesIn(kSessions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZdwpTest, RequestsWhileDownAreAnsweredByTheirOwnTypes) {
  CZDWPReporter* r = Trading();
  FakeLibrary* lib = LastLibrary();
  lib->out->OnReceiveErrorInfo(kShZdErrSessionLost, "");
  const size_t sent = lib->sent.size();
  const uint32_t types[] = {TID_ReqUserLogin, TID_ReqOrderAction, TID_ReqQryTradingAccount,
                            TID_ReqQryInvestorPosition};
  uint32_t rid = 910;
  for (uint32_t rt : types) {
    st_cpack pack = adapter_test::make_request(rt, "8001", ++rid);
    r->DoRequest(&pack);
    const st_cpack answer = Posted(rt).back();
    EXPECT_EQ(+answer.rid, rid) << rt;
    EXPECT_EQ(+answer.error_id, -1) << rt;
  }
  EXPECT_EQ(lib->sent.size(), sent);

  // Connected again but not logged in: "未登录" for all but the login.
  st_cpack connect = adapter_test::make_request(TID_Connect, "8001", 920);
  copy_field(connect.body.vsvarstr0, "127.0.0.1:9000");
  r->DoRequest(&connect);
  st_cpack order = Order("8001", "HSI1612", 21000, 1, 921);
  r->DoRequest(&order);
  const st_cpack refused = Posted(TID_OnErrRtnOrderInsert).at(0);
  EXPECT_EQ(gbk_to_utf8(refused.body.vsmess), "未登录");
  EXPECT_EQ(body_of<CThostFtdcInputOrderField>(refused).RequestID, 921);
  EXPECT_TRUE(LastLibrary()->OfType("O").empty());
}

TEST_F(ZdwpTest, AQuoteConnectSubscribesWhatWasWantedWhileDown) {
  CZDWPReporter* r = Trading();
  st_cpack subscribe = adapter_test::make_request(TID_SubscribeMarketData, "8001", 930);
  copy_field(subscribe.body.vsvarstr0, "HSI1612");
  r->DoRequest(&subscribe);  // before any quote connect: answered, kept
  EXPECT_EQ(+Posted(TID_SubscribeMarketData).at(0).error_id, -1);
  EXPECT_TRUE(LastLibrary()->OfType("MA").empty());
  ConnectQuotes(r);
  const auto ma = LastLibrary()->OfType("MA");
  ASSERT_EQ(ma.size(), 1u);
  EXPECT_EQ(ma[0][307], "HKEX,HSI1612;HKEX,HSI1612");
}

}  // namespace
}  // namespace zdwp_test
