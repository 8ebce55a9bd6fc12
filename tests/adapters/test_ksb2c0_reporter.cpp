// KSB2C0Reporter against a scripted KSInterB2C table: connect, login, logout, the reply
// reading of every request, the answers given at once and the periodic tick.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "adapters/ksb2c0/ksb2c0_reporter.h"
#include "adapters/skeleton/adapter_skeleton.h"
#include "adapters/skeleton/field_text.h"
#include "common/clock.h"
#include "common/gbk.h"
#include "tests/adapters/ksb2c0_test_support.h"

namespace {

using namespace ksb2c0_test;

TEST_F(Ksb2c0ReporterTest, ConnectTakesTheFirstFrontOrAnswersABadOne) {
  struct Case {
    const char* front;
    const char* host;  // null: refused
    int port;
  } cases[] = {
      {"tcp://10.1.1.1:9000", "10.1.1.1", 9000},
      {"10.0.0.5:17993,10.0.0.6:17993", "10.0.0.5", 17993},
      {"tcp://127.0.0.1:65535", "127.0.0.1", 65535},
      {"tcp://10.1.1.1", nullptr, 0},
      {"10.1.1.1:0", nullptr, 0},
      {"10.1.1.1:65536", nullptr, 0},
      {"10.1.1.1:9000abc", nullptr, 0},      // atoi read 9000
      {"10.1.1.1:99999999999", nullptr, 0},  // beyond int: atoi's value was undefined
      {"10.1.1.1:abc", nullptr, 0},
      {":9000", nullptr, 0},
      {"", nullptr, 0},
  };
  for (const auto& c : cases) {
    // mark and since cut the answer log to this row: the log keeps growing over the loop, so an
    // absolute count would depend on the rows before.
    size_t before = mark();
    KSB2C0Reporter r(functions_, "8001");
    connect(r, "8001", c.front);
    auto answers = since(before);
    if (c.host) {
      EXPECT_EQ(types(answers), (std::vector<uint32_t>{TID_OnFrontConnected})) << c.front;
      EXPECT_EQ(r.Host(), c.host);
      EXPECT_EQ(r.Port(), c.port);
      continue;
    }
    // A refused front is answered twice, in this order: the disconnect, then a login answer with
    // the same error, so a caller waiting for its login gets a result too. Both carry the
    // connect's request id 11, not the 12 a real login is answered with.
    EXPECT_EQ(types(answers), (std::vector<uint32_t>{TID_OnFrontDisconnected, TID_ReqUserLogin}))
        << c.front;
    for (const st_cpack& p : answers) {
      EXPECT_EQ(int32_t{p.error_id}, 1);
      EXPECT_NE(message(p).find(c.front), std::string::npos) << message(p);
      EXPECT_EQ(uint32_t{p.rid}, 11u);
    }
    EXPECT_TRUE(r.Host().empty());
  }
}

// The fourth item of a reply decides: Y is success, N a refusal whose code and text are the fifth
// and sixth items. Each row checks that the same code comes out as login's return value, as the
// error of the single answer, and as the logged-in state.
TEST_F(Ksb2c0ReporterTest, LoginRepliesAreReadAsEveryReply) {
  struct Case {
    const char* what;
    int code;
    std::string reply;
    int error_id;
    const char* text;
  } cases[] = {
      {"good", 0, login_reply(77), 0, ""},
      {"refused with code 0", 0, "A|B|C|N|-10|密码错误|", -10, "密码错误"},
      {"refused with the broker's code", 1003, "A|B|C|N|1003|密码错误|", 1003, "密码错误"},
      {"library error", -5, "", -5, "lib error -5"},
      {"three items", 0, "A|B|C|", b2c::kMalformedReply, "-8005-recv text error![A|B|C|]"},
      // A refusal whose code is 0 or no number, and a reply that is neither Y nor N,
      // never log the account in.
      {"refused, error 0", 0, "A|B|C|N|0|密码错误|", b2c::kRefusalWithoutCode, "密码错误"},
      {"refused, error no number", 0, "A|B|C|N|x|密码错误|", b2c::kRefusalWithoutCode, "密码错误"},
      {"garbage", 0, "||||", b2c::kMalformedReply, "-8005-recv text error![||||]"},
  };
  for (const auto& c : cases) {
    // One reply per row is enough because connecting sends nothing; the login is the first call to
    // read the script. The text goes in as GBK, the encoding in which the adapter expects the
    // library's replies.
    g_script.replies = {{c.code, utf8_to_gbk(c.reply)}};
    KSB2C0Reporter r(functions_, "8001");
    connect(r, "8001", "tcp://127.0.0.1:9000");
    size_t before = mark();
    EXPECT_EQ(login(r, "8001", "pw9"), c.error_id) << c.what;
    auto answers = since(before);
    ASSERT_EQ(answers.size(), 1u) << c.what;
    EXPECT_EQ(uint32_t{answers[0].rt}, TID_ReqUserLogin);
    EXPECT_EQ(uint32_t{answers[0].rid}, 12u);
    EXPECT_EQ(int32_t{answers[0].error_id}, c.error_id) << c.what;
    if (c.error_id != 0) {
      EXPECT_EQ(message(answers[0]), c.text) << c.what;
    }
    EXPECT_EQ(r.IsLoggedIn(), c.error_id == 0) << c.what;
    // Only a good login queues the first queries. Reading the queue also empties it, or the
    // records of the first row would show up in the refused rows after it.
    EXPECT_EQ(queued_types().empty(), c.error_id != 0) << c.what;
  }
  // Every login resets once before its outcome matters: eight rows, eight resets, although only
  // the first row succeeds. The counter adds up because the loop replaces only the replies, not
  // the whole script.
  EXPECT_EQ(g_script.resets, 8);
}

TEST_F(Ksb2c0ReporterTest, GoodLoginFillsTheAnswerAndStartsTheTick) {
  g_script.replies = {{0, login_reply(77)}};
  KSB2C0Reporter r(functions_, "8001");
  connect(r, "8001", "tcp://127.0.0.1:9000");
  size_t before = mark();
  ASSERT_EQ(login(r, "8001", "pw9"), 0);
  ASSERT_EQ(g_script.sent.size(), 1u);
  EXPECT_EQ(g_script.sent[0].host, "127.0.0.1");
  EXPECT_EQ(g_script.sent[0].port, 9000);
  // rfind with position 0 can match only at the start, so this is a prefix test; whatever follows
  // the password in the request is left open.
  EXPECT_EQ(g_script.sent[0].text.rfind(
                "R|" + KSB2C0Reporter::Station() + "| |6011| |other#C#|8001|pw9|", 0),
            0u);
  auto answers = since(before);
  ASSERT_EQ(answers.size(), 1u);
  CThostFtdcRspUserLoginField field;
  get_body(answers[0], &field);
  EXPECT_STREQ(field.UserID, "8001-SYS");
  EXPECT_STREQ(field.SystemName, "SYS");
  EXPECT_STREQ(field.TradingDay, "20261217");
  EXPECT_STREQ(field.LoginTime, "09:00:01");
  EXPECT_EQ(field.SessionID, 77);
  EXPECT_EQ(field.FrontID, r.FrontValue());
  // The front value is a multiple of 10000 and the first order reference is one above it: a front
  // value of 120000 would give 120001. NextOrderRef is static, so the sequence belongs to the
  // class and not to one account's reporter.
  EXPECT_EQ(r.FrontValue() % 10000, 0);
  EXPECT_EQ(r.SettlementIndicator(0), 2);
  EXPECT_EQ(r.SettlementIndicator(1), 0);
  EXPECT_EQ(KSB2C0Reporter::NextOrderRef(), r.FrontValue() + 1);
  // The test never calls OnTimer; the login itself runs the first tick. The order of the seven
  // records is part of the check, with the account query in front.
  EXPECT_EQ(queued_types(),
            (std::vector<uint32_t>{TID_ReqQryTradingAccount, TID_ReqQryInstrument,
                                   TID_ReqSettlementInfoConfirm, TID_ReqQryTradingCode,
                                   TID_ReqQryTrade, TID_ReqQryOrder, TID_ReqQryInvestorPosition}));
}

// An empty user id is turned down before the library is touched: no reset and no request. The
// caller still gets exactly one answer with an error, so it is not left waiting.
TEST_F(Ksb2c0ReporterTest, EmptyUserIdIsAnsweredAndNothingIsSent) {
  KSB2C0Reporter r(functions_, "8001");
  connect(r, "8001", "tcp://127.0.0.1:9000");
  size_t before = mark();
  EXPECT_EQ(login(r, "", "pw9"), -1);
  auto answers = since(before);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(uint32_t{answers[0].rt}, TID_ReqUserLogin);
  EXPECT_NE(int32_t{answers[0].error_id}, 0);
  EXPECT_TRUE(g_script.sent.empty());
  EXPECT_EQ(g_script.resets, 0);
}

TEST_F(Ksb2c0ReporterTest, TwoAccountsKeepTheirOwnSessions) {
  KSB2C0Reporter a(functions_, "8001");
  KSB2C0Reporter b(functions_, "8002");
  connect(a, "8001", "tcp://127.0.0.1:9001");
  connect(b, "8002", "tcp://127.0.0.2:9002");
  // Both reporters share one script, and replies are used up in order, so the logins must run a
  // first, then b, for 71 and 72 to reach the right object. Host, port and session are then read
  // back per reporter to show that neither login overwrote the other's.
  g_script.replies = {{0, login_reply(71)}, {0, login_reply(72)}};
  ASSERT_EQ(login(a, "8001", "pa"), 0);
  ASSERT_EQ(login(b, "8002", "pb"), 0);
  ASSERT_EQ(g_script.sent.size(), 2u);
  EXPECT_EQ(g_script.sent[0].host, "127.0.0.1");
  EXPECT_EQ(g_script.sent[0].port, 9001);
  EXPECT_EQ(g_script.sent[1].host, "127.0.0.2");
  EXPECT_EQ(g_script.sent[1].port, 9002);
  EXPECT_EQ(a.SessionValue(), 71);
  EXPECT_EQ(b.SessionValue(), 72);
}

// On Y the result is the fifth item, as the 3 in "A|B|C|Y|3|". Every failing row returns 0, so a
// caller has to look at status.error_id to tell a failure. Without a connection or a login the
// request stops before the library, with error -1.
TEST_F(Ksb2c0ReporterTest, SendRequestReadsEveryKindOfReply) {
  struct Case {
    const char* what;
    const char* front;  // null: no connect
    bool logged_in;
    int code;
    const char* reply;
    int result;
    int error_id;
    const char* text;
    bool sent;
  } cases[] = {
      {"not connected", nullptr, false, 0, "", 0, -1, "未连接", false},
      {"not logged in", "127.0.0.1:9000", false, 0, "", 0, -1, "未登录", false},
      {"result", "127.0.0.1:9000", true, 0, "A|B|C|Y|3|", 3, 0, "", true},
      {"refusal", "127.0.0.1:9000", true, 0, "A|B|C|N|-10|不允许|", 0, -10, "不允许", true},
      {"three items", "127.0.0.1:9000", true, 0, "A|B|C|", 0, b2c::kMalformedReply,
       "-8005-recv text error![A|B|C|]", true},
      {"library error", "127.0.0.1:9000", true, 1004, "", 0, 1004, "lib error 1004", true},
  };
  for (const auto& c : cases) {
    // A fresh script per row clears the sent list and also the reply that a row which sends
    // nothing leaves unread; the next row would otherwise read it.
    g_script = Script{};
    KSB2C0Reporter r(functions_, "8001");
    if (c.front) connect(r, "8001", c.front);
    // The flag is set directly because a real login would use up the scripted reply and add its
    // own entry to the sent list.
    r.SetLoggedIn(c.logged_in);
    g_script.replies = {{c.code, utf8_to_gbk(c.reply)}};
    b2c::AnswerStatus status;
    EXPECT_EQ(r.SendRequest("R|x| |0||other#C#|8001|pw|", status), c.result) << c.what;
    EXPECT_EQ(status.error_id, c.error_id) << c.what;
    EXPECT_EQ(gbk_to_utf8(status.text), c.text) << c.what;
    EXPECT_EQ(g_script.sent.size(), c.sent ? 1u : 0u) << c.what;
  }
}

// No connect or login comes first, so none of these requests depends on a session. The answered
// ones get an empty success: error 0, no records, nothing more to follow. DoRequest returns 0 in
// both groups, so its result does not tell whether an answer came.
TEST_F(Ksb2c0ReporterTest, RequestsAnsweredAtOnceOrNotAtAll) {
  struct Case {
    uint32_t rt;
    bool answered;
  } cases[] = {
      {TID_ReqAuthenticate, true},
      {TID_ReqQryInvestor, true},
      {TID_ReqQryInstrumentMarginRate, true},
      {TID_ReqQryInstrumentCommissionRate, true},
      {TID_ReqQryDepthMarketData, true},
      {TID_ReqQryInvestorPositionDetail, true},
      {TID_ReqQryInvestorPositionCombineDetail, true},
      {TID_GetTradingDay, false},
      {TID_SubscribePrivateTopic, false},
      {TID_ReqUserPasswordUpdate, false},
      {TID_ReqQryNotice, false},
      {800001, false},
  };
  KSB2C0Reporter r(functions_, "8001");
  for (const auto& c : cases) {
    size_t before = mark();
    st_cpack pack = request(c.rt, "8001", 21);
    EXPECT_EQ(r.DoRequest(&pack), 0);
    auto answers = since(before);
    ASSERT_EQ(answers.size(), c.answered ? 1u : 0u) << c.rt;
    if (!c.answered) continue;
    EXPECT_EQ(uint32_t{answers[0].rt}, c.rt);
    EXPECT_EQ(uint32_t{answers[0].rid}, 21u);
    EXPECT_EQ(int32_t{answers[0].error_id}, 0);
    EXPECT_EQ(uint32_t{answers[0].rec_count}, 0u);
    EXPECT_EQ(uint8_t{answers[0].more}, 0);
  }
  EXPECT_TRUE(g_script.sent.empty());
}

TEST_F(Ksb2c0ReporterTest, LogoutSendsItsTextAndAnswers) {
  g_script.replies = {{0, login_reply(77)}, {0, "A|B|C|Y|0|"}};
  KSB2C0Reporter r(functions_, "8001");
  connect(r, "8001", "tcp://127.0.0.1:9000");
  ASSERT_EQ(login(r, "8001", "pw9"), 0);
  size_t before = mark();
  st_cpack pack = request(TID_ReqUserLogout, "8001", 31);
  CThostFtdcUserLogoutField field{};
  // The logout body carries the user id alone. The "pw9" in the text sent below is therefore the
  // password the reporter kept from the login.
  copy_field(field.UserID, "8001");
  put_body(pack, field);
  r.DoRequest(&pack);
  ASSERT_EQ(g_script.sent.size(), 2u);
  EXPECT_EQ(g_script.sent[1].text,
            "R|" + KSB2C0Reporter::Station() + "| |6061||other#C#|8001|pw9| ||");
  auto answers = since(before);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(uint32_t{answers[0].rt}, TID_ReqUserLogout);
  EXPECT_EQ(int32_t{answers[0].error_id}, 0);
  CThostFtdcUserLogoutField back;
  get_body(answers[0], &back);
  EXPECT_STREQ(back.UserID, "8001");
}

TEST_F(Ksb2c0ReporterTest, OnTimerQueuesTheHeartbeatAndTheFullReQuery) {
  KSB2C0Reporter r(functions_, "8001");
  EXPECT_EQ(r.OnTimer(), -1);  // not logged in
  EXPECT_TRUE(queued_types().empty());
  // The period lies between 60 and 89 seconds, so the steps below are computed from this
  // reporter's own value instead of a fixed number.
  EXPECT_GE(r.HeartbeatSeconds(), 60);
  EXPECT_LE(r.HeartbeatSeconds(), 89);
  g_script.replies = {{0, login_reply(77)}};
  connect(r, "8001", "tcp://127.0.0.1:9000");
  ASSERT_EQ(login(r, "8001", "pw9"), 0);  // the first tick runs at once
  // Besides counting the login's seven records, this empties the queue for the first step.
  EXPECT_EQ(queued_types().size(), 7u);
  const uint64_t heartbeat_ms = static_cast<uint64_t>(r.HeartbeatSeconds()) * 1000;
  const uint64_t start = g_now_ms;
  struct Step {
    uint64_t at_ms;  // after the login
    std::vector<uint32_t> queued;
  } steps[] = {
      {20000, {}},
      {heartbeat_ms - 1, {}},
      {heartbeat_ms, {TID_ReqQryTradingAccount}},
      {heartbeat_ms + 20000, {}},
      {1800000 - 1, {TID_ReqQryTradingAccount}},
      {1800000, {TID_ReqQryTrade, TID_ReqQryOrder, TID_ReqQryInvestorPosition}},
  };
  // The steps must run in rising time, since each depends on the last heartbeat. With a 60 s
  // period: nothing at 59999, the account query at 60000, nothing at 80000, and the query again at
  // 1799999. At 1800000, 30 minutes after the login, the three re-queries come without an account
  // query, which was queued 1 ms before.
  for (const auto& s : steps) {
    g_now_ms = start + s.at_ms;
    EXPECT_EQ(r.OnTimer(), 0);
    EXPECT_EQ(queued_types(), s.queued) << s.at_ms;
  }
  // A reply keeps the session busy: no heartbeat query until a period after it.
  g_script.replies = {{0, "A|B|C|Y|0|"}};
  b2c::AnswerStatus status;
  r.SendRequest("R|x|", status);
  // With a 60 s period the clock goes from 1800000 to 1859999. Counted from the account query at
  // 1799999 a heartbeat would be due now; counted from the reply at 1800000 it is 1 ms short, so
  // an empty queue proves that the reply moved the start of the period.
  g_now_ms += heartbeat_ms - 1;
  r.OnTimer();
  EXPECT_TRUE(queued_types().empty());
}

}  // namespace
