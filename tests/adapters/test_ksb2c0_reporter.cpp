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
#include "tests/adapters/adapter_test_support.h"

namespace {

using adapter_test::ResponseLog;

// ---- the scripted library ----

struct Sent {
  std::string function;  // "login" or "request"
  std::string host;
  int port;
  std::string text;
};

struct Script {
  std::deque<std::pair<int, std::string>> replies;  // code, reply text
  std::vector<Sent> sent;
  int resets = 0;
};
Script g_script;

int fake_error_text(int code, char* text, int size) {
  snprintf(text, static_cast<size_t>(size), "lib error %d", code);
  return 0;
}

int next_reply(char* reply) {
  if (g_script.replies.empty()) return -99;
  auto [code, text] = g_script.replies.front();
  g_script.replies.pop_front();
  snprintf(reply, kB2cTextSize, "%s", text.c_str());
  return code;
}

int fake_login(const char*, const char* host, int port, int, const char*, int, const char*,
               const char*, const char* request, char* reply) {
  g_script.sent.push_back({"login", host, port, request});
  return next_reply(reply);
}

int fake_reset() {
  ++g_script.resets;
  return 0;
}

int fake_request(const char* request, char* reply) {
  g_script.sent.push_back({"request", "", 0, request});
  return next_reply(reply);
}

KsB2cFunctions fake_functions() {
  KsB2cFunctions f;
  f.error_text = fake_error_text;
  f.login = fake_login;
  f.reset_login = fake_reset;
  f.request = fake_request;
  return f;
}

// A login reply of 42 items: SystemName "SYS", LoginTime, settlement indicators 2/0,
// TradingDay, FrontID 5 and SessionID session.
std::string login_reply(int session) {
  std::vector<std::string> items(42, "x");
  items[3] = "Y";
  items[4] = "SYS";
  items[11] = "09:00:01";
  items[13] = "2";
  items[14] = "0";
  items[21] = "20261217";
  items[40] = "5";
  items[41] = std::to_string(session);
  std::string out;
  for (const auto& item : items) out += item + "|";
  return out;
}

uint64_t g_now_ms = 1000;
uint64_t fake_now() { return g_now_ms; }
std::tm fake_local() {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 17;
  t.tm_hour = 10;
  t.tm_isdst = -1;
  return t;
}

AdapterTraits g_traits;

class Ksb2c0ReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_script = Script{};
    g_now_ms = 1000;
    set_clock_source(fake_now);
    set_local_time_source(fake_local);
    g_traits.identity = "KSB2C0|test";
    g_traits.log_word = "KSBC";
    g_traits.settings = adapter_settings(AdapterKind::kKsb2c0);
    skeleton::install_traits(&g_traits);
    skeleton::RegOnResponse(ResponseLog::callback_a);
    queued_types();  // nothing left from an earlier case
  }
  void TearDown() override {
    set_clock_source(nullptr);
    set_local_time_source(nullptr);
  }

  static st_cpack request(uint32_t rt, const char* account, uint32_t rid = 11) {
    st_cpack pack{};
    pack.rt = rt;
    pack.rid = rid;
    copy_field(pack.account, account);
    return pack;
  }
  static void connect(KSB2C0Reporter& r, const char* account, const char* front) {
    st_cpack pack = request(TID_Connect, account);
    copy_field(pack.body.vsvarstr0, front);
    r.DoRequest(&pack);
  }
  static int login(KSB2C0Reporter& r, const char* user, const char* password, uint32_t rid = 12) {
    st_cpack pack = request(TID_ReqUserLogin, user, rid);
    CThostFtdcReqUserLoginField field{};
    copy_field(field.UserID, user);
    copy_field(field.Password, password);
    put_body(pack, field);
    return r.DoRequest(&pack);
  }
  static std::string message(const st_cpack& pack) {
    return gbk_to_utf8(ctp_text::field_text(pack.body.vsmess));
  }
  // The records delivered since the mark.
  static std::vector<st_cpack> since(size_t mark) {
    std::vector<st_cpack> out;
    auto all = ResponseLog::instance().Of('a');
    for (size_t i = mark; i < all.size(); ++i) out.push_back(all[i].pack);
    return out;
  }
  static std::vector<uint32_t> types(const std::vector<st_cpack>& packs) {
    std::vector<uint32_t> out;
    for (const st_cpack& p : packs) out.push_back(+p.rt);
    return out;
  }
  static size_t mark() { return ResponseLog::instance().Of('a').size(); }
  static std::vector<uint32_t> queued_types() {
    std::vector<uint32_t> out;
    st_cpack pack;
    while (skeleton::query_queue().Pop(&pack)) out.push_back(+pack.rt);
    return out;
  }

  KsB2cFunctions functions_ = fake_functions();
};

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
      {":9000", nullptr, 0},
      {"", nullptr, 0},
  };
  for (const auto& c : cases) {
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
  };
  for (const auto& c : cases) {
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
    EXPECT_EQ(queued_types().empty(), c.error_id != 0) << c.what;
  }
  EXPECT_EQ(g_script.resets, 5);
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
  EXPECT_EQ(r.FrontValue() % 10000, 0);
  EXPECT_EQ(r.SettlementIndicator(0), 2);
  EXPECT_EQ(r.SettlementIndicator(1), 0);
  EXPECT_EQ(KSB2C0Reporter::NextOrderRef(), r.FrontValue() + 1);
  EXPECT_EQ(queued_types(),
            (std::vector<uint32_t>{TID_ReqQryTradingAccount, TID_ReqQryInstrument,
                                   TID_ReqSettlementInfoConfirm, TID_ReqQryTradingCode,
                                   TID_ReqQryTrade, TID_ReqQryOrder, TID_ReqQryInvestorPosition}));
}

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
    g_script = Script{};
    KSB2C0Reporter r(functions_, "8001");
    if (c.front) connect(r, "8001", c.front);
    r.SetLoggedIn(c.logged_in);
    g_script.replies = {{c.code, utf8_to_gbk(c.reply)}};
    b2c::AnswerStatus status;
    EXPECT_EQ(r.SendRequest("R|x| |0||other#C#|8001|pw|", status), c.result) << c.what;
    EXPECT_EQ(status.error_id, c.error_id) << c.what;
    EXPECT_EQ(gbk_to_utf8(status.text), c.text) << c.what;
    EXPECT_EQ(g_script.sent.size(), c.sent ? 1u : 0u) << c.what;
  }
}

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
  EXPECT_GE(r.HeartbeatSeconds(), 60);
  EXPECT_LE(r.HeartbeatSeconds(), 89);
  g_script.replies = {{0, login_reply(77)}};
  connect(r, "8001", "tcp://127.0.0.1:9000");
  ASSERT_EQ(login(r, "8001", "pw9"), 0);  // the first tick runs at once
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
  for (const auto& s : steps) {
    g_now_ms = start + s.at_ms;
    EXPECT_EQ(r.OnTimer(), 0);
    EXPECT_EQ(queued_types(), s.queued) << s.at_ms;
  }
  // A reply keeps the session busy: no heartbeat query until a period after it.
  g_script.replies = {{0, "A|B|C|Y|0|"}};
  b2c::AnswerStatus status;
  r.SendRequest("R|x|", status);
  g_now_ms += heartbeat_ms - 1;
  r.OnTimer();
  EXPECT_TRUE(queued_types().empty());
}

}  // namespace
