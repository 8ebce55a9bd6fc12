// CCTPReporter with a fake trader API: connect, authenticate, the login-failed gate,
// the login chain, front events and the automatic re-login, NextOrderRef.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "adapters/ctp/local_errors.h"
#include "adapters/skeleton/response_builder.h"
#include "common/gbk.h"
#include "common/platform.h"
#include "tests/adapters/ctp_order_support.h"
#include "tests/adapters/ctp_test_support.h"
#include "tests/adapters/fake_md_api.h"

using namespace adapter_test;

namespace {

// ---- connect ----

// Whether another thread finds the API-creation lock taken (the calling thread may hold it).
bool creation_lock_held_elsewhere() {
  // The probe needs a thread of its own because try_to_lock on a std::mutex that the calling
  // thread already owns is undefined. When the probe does get the lock, its unique_lock gives it
  // back as the thread ends, so asking leaves the mutex as it was.
  bool held = false;
  std::thread probe([&] {
    std::unique_lock<std::mutex> lock(api_creation_mutex(), std::try_to_lock);
    held = !lock.owns_lock();
  });
  // The join orders the probe's write to held before the read below, so a plain bool is enough.
  probe.join();
  return held;
}

// Kept at namespace scope because the two creation functions below are plain functions and cannot
// capture a counter of the test.
std::atomic<int> g_created_unlocked{0};
// The lock is checked before the call is passed on, so the count describes the moment of creation.
// The object is still an ordinary fake that FakeTraderApi::Last() finds.
CThostFtdcTraderApi* create_trader_checked(const char* flow_path) {
  if (!creation_lock_held_elsewhere()) ++g_created_unlocked;
  return FakeTraderApi::Create(flow_path);
}
CThostFtdcMdApi* create_md_checked(const char* flow_path, bool udp, bool multicast) {
  if (!creation_lock_held_elsewhere()) ++g_created_unlocked;
  return FakeMdApi::Create(flow_path, udp, multicast);
}

// The market-data and the trader connect create and start their API objects under one
// lock: a vendor library need not create two at once.
TEST_F(CtpReporterTest, ConnectsCreateAndStartTheirApiUnderOneLock) {
  // The counter outlives a single test run, so it starts from 0 here, for instance when the test
  // is repeated in the same process.
  g_created_unlocked = 0;
  std::atomic<int> init_unlocked{0};
  // The hook sees the calls made on the fake, and only Init counts here because creation is
  // counted by the functions above. init_unlocked is declared before the reporter, so it still
  // exists if the reporter's destructor makes calls that reach the hook.
  FakeTraderApi::SetHook([&](FakeTraderApi&, const ApiCall& call) {
    if (call.method == "Init" && !creation_lock_held_elsewhere()) ++init_unlocked;
  });
  build_.create_trader_api = &create_trader_checked;
  CCTPReporter reporter(build_);
  st_cpack connect = Connect("8001", "127.0.0.1:41205");
  ASSERT_EQ(reporter.DoRequest(&connect), 0);
  ASSERT_NE(FakeTraderApi::Last(), nullptr);

  // The market-data side takes its creation function through the constructor, where the reporter
  // takes it from build_. Both functions add to the same counter.
  CMdSpi md(&create_md_checked);
  st_cpack md_connect = make_request(TID_MdConnect, "8001", 3);
  copy_field(md_connect.body.vsvarstr0, "127.0.0.1:41213");
  ASSERT_EQ(md.DoRequest(&md_connect), 0);
  ASSERT_NE(FakeMdApi::Last(), nullptr);

  // The null checks above give these zeros their meaning: if no API object had been created, both
  // counters would also have stayed at 0.
  EXPECT_EQ(g_created_unlocked.load(), 0);
  EXPECT_EQ(init_unlocked.load(), 0);
  // Released once the connects are done.
  EXPECT_FALSE(creation_lock_held_elsewhere());
}

struct FrontCase {
  const char* given;
  const char* registered;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the address for a failing
// case instead of the raw bytes of the struct.
void PrintTo(const FrontCase& c, std::ostream* os) { *os << c.given; }

class ConnectTest : public CtpReporterTest, public ::testing::WithParamInterface<FrontCase> {};

TEST_P(ConnectTest, CreatesTheApiInTheAccountFolderAndRegistersTheFront) {
  CCTPReporter reporter(build_);
  st_cpack connect = Connect("8001", GetParam().given);
  EXPECT_EQ(reporter.DoRequest(&connect), 0);

  FakeTraderApi* api = FakeTraderApi::Last();
  ASSERT_NE(api, nullptr);
  // The expected path ends in a slash because the CTP library puts its flow file names directly
  // after it. Without the slash the files would land beside tradedir rather than in it.
  EXPECT_EQ(api->flow_path(), folder_.path() + "accounts/8001/tradedir/");
  EXPECT_TRUE(folder_.exists("accounts/8001/tradedir"));
  // The cast gives the address of the CThostFtdcTraderSpi base within the reporter, which is the
  // pointer type the API holds.
  EXPECT_EQ(api->spi(), static_cast<CThostFtdcTraderSpi*>(&reporter));
  // The list is exact, so it also fixes the order. Init starts the connection, so the callback
  // object, both topic subscriptions and the front must be in place before it.
  EXPECT_EQ(api->Methods(),
            (std::vector<std::string>{"RegisterSpi", "SubscribePublicTopic",
                                      "SubscribePrivateTopic", "RegisterFront", "Init"}));
  // RESUME continues the public stream from what was last received, while QUICK on the private
  // stream delivers only what comes after the login. Swapping the two would change which returns
  // arrive after a restart.
  EXPECT_EQ(api->CallsOf("SubscribePublicTopic")[0].As<int>(), THOST_TERT_RESUME);
  EXPECT_EQ(api->CallsOf("SubscribePrivateTopic")[0].As<int>(), THOST_TERT_QUICK);
  EXPECT_STREQ(api->CallsOf("RegisterFront")[0].body.data(), GetParam().registered);
  EXPECT_EQ(reporter.Account(), "8001");
}

INSTANTIATE_TEST_SUITE_P(Fronts, ConnectTest,
                         ::testing::Values(FrontCase{"tcp://10.0.0.1:41205",
                                                     "tcp://10.0.0.1:41205"},
                                           FrontCase{"10.0.0.1:41205", "tcp://10.0.0.1:41205"}));

// The account names the flow folder accounts/<account>/tradedir: only a bare account is
// taken; any other is refused with an error record before anything is created.
struct AccountCase {
  // The name becomes part of the test name through the generator at the end of the suite, so it
  // may hold only letters, digits and underscores. The account itself can then contain slashes,
  // control bytes or GBK text.
  const char* name;
  std::string account;
  bool accepted;
};
void PrintTo(const AccountCase& c, std::ostream* os) { *os << c.name; }

class ConnectAccountTest : public CtpReporterTest,
                           public ::testing::WithParamInterface<AccountCase> {};

TEST_P(ConnectAccountTest, OnlyABareAccountNamesAFlowFolder) {
  const AccountCase& c = GetParam();
  // Listed before the reporter exists, so that a folder made by the constructor or by the connect
  // would show up as a difference.
  const auto before = folder_.list("");
  CCTPReporter reporter(build_);
  st_cpack connect = Connect("", "127.0.0.1:1");
  // The raw bytes are copied without a terminator, so the end of the string comes from the bytes
  // that the empty account left in the field. A new case must therefore be shorter than the field.
  std::memcpy(connect.account, c.account.data(), c.account.size());
  // Accepted and refused cases are judged by how this count changes, so the result does not depend
  // on how many objects existed before.
  const size_t apis_before = FakeTraderApi::All().size();
  const int result = reporter.DoRequest(&connect);

  auto answers = ResponseLog::instance().OfType(TID_Connect);
  // An accepted connect gives no TID_Connect answer at this point; only a refusal is answered
  // straight away.
  if (c.accepted) {
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(FakeTraderApi::All().size(), apis_before + 1);
    EXPECT_TRUE(folder_.exists("accounts/" + c.account + "/tradedir"));
    return;
  }
  // The caller gets the same code twice: as the return value here and as error_id in the posted
  // answer below.
  EXPECT_EQ(result, ctp_local::kBadAccount);
  EXPECT_EQ(FakeTraderApi::All().size(), apis_before) << "no API object, no flow files";
  EXPECT_EQ(folder_.list(""), before) << "no folder created";
  // This is where the "parent" case would end up: accounts/../escaped resolves to escaped directly
  // under the test folder.
  EXPECT_FALSE(folder_.exists("escaped"));
  ASSERT_EQ(answers.size(), 1u);
  // The unary plus hands the macro a copy of the value, so no reference is bound to a field inside
  // the record.
  EXPECT_EQ(+answers[0].error_id, ctp_local::kBadAccount);
  EXPECT_EQ(answers[0].success, 0);
  EXPECT_EQ(+answers[0].rid, 1u);
  EXPECT_EQ(answers[0].more, 0);
  // The message travels as GBK and is converted with the size of its field as the limit. Only its
  // presence is checked, so the wording can change freely.
  EXPECT_FALSE(gbk_to_utf8(answers[0].body.vsmess, sizeof answers[0].body.vsmess).empty());
}

// The cases mark the edges of the rule. Dots within a name pass but ".." alone does not, both
// kinds of slash are refused, and GBK bytes above 0x7f pass while 0x7f itself and a newline are
// refused.
INSTANTIATE_TEST_SUITE_P(
    Accounts, ConnectAccountTest,
    ::testing::Values(
        AccountCase{"plain", "8001", true}, AccountCase{"gbk", utf8_to_gbk("张三"), true},
        AccountCase{"dots_inside", "a.b", true}, AccountCase{"empty", "", false},
        AccountCase{"parent", "../escaped", false},
        AccountCase{"grandparent", "../../escaped", false}, AccountCase{"dot_dot", "..", false},
        AccountCase{"slash", "a/b", false}, AccountCase{"absolute", "/tmp/escaped", false},
        AccountCase{"backslash", "a\\b", false}, AccountCase{"control", "80\n01", false},
        AccountCase{"delete", "80\x7f", false}),
    [](const ::testing::TestParamInfo<AccountCase>& info) { return info.param.name; });

TEST_F(CtpReporterTest, SecondConnectReleasesTheFirstApi) {
  CCTPReporter reporter(build_);
  st_cpack connect = Connect("8001", "127.0.0.1:1");
  reporter.DoRequest(&connect);
  FakeTraderApi* first = FakeTraderApi::Last();
  reporter.DoRequest(&connect);
  FakeTraderApi* second = FakeTraderApi::Last();

  // The first object is still read after its release, so the fake must keep released objects alive
  // for the tests.
  ASSERT_NE(first, second);
  EXPECT_TRUE(first->released());
  auto methods = first->Methods();
  ASSERT_GE(methods.size(), 2u);
  // Unregistered before it is released, so no callback reaches the reporter afterwards.
  EXPECT_EQ(methods[methods.size() - 2], "RegisterSpi(null)");
  EXPECT_EQ(methods.back(), "Release");
  EXPECT_FALSE(second->released());
}

TEST_F(CtpReporterTest, DestructionReleasesTheApi) {
  auto reporter = Connected();
  FakeTraderApi* api = FakeTraderApi::Last();
  reporter.reset();
  EXPECT_TRUE(api->released());
  // A null callback pointer shows that the destructor unregistered the reporter as well, so the
  // API keeps no pointer to a destroyed object.
  EXPECT_EQ(api->spi(), nullptr);
}

// ---- secrets ----

TEST_F(CtpReporterTest, AuthCodeAndPasswordNeverReachTheLog) {
  auto reporter = std::make_unique<CCTPReporter>(build_);
  st_cpack connect = Connect("8001", "127.0.0.1:1");
  reporter->DoRequest(&connect);

  st_cpack auth = make_request(TID_ReqAuthenticate, "8001", 3);
  CThostFtdcReqAuthenticateField request{};
  copy_field(request.BrokerID, "9999");
  copy_field(request.UserID, "8001");
  copy_field(request.UserProductInfo, "corvane");
  copy_field(request.AuthCode, "AUTHCODE4711");
  put_body(auth, request);

  // The capture begins after the connect, so the text holds only what the authentication and the
  // login print.
  testing::internal::CaptureStdout();
  reporter->DoRequest(&auth);
  st_cpack login = Login("8001", "PASSWORD0815");
  reporter->DoRequest(&login);
  std::string out = testing::internal::GetCapturedStdout();

  // The mask is six stars for a code of twelve characters, so not even the length shows. Finding
  // this line also proves that the capture worked, without which the two searches below would pass
  // on empty output.
  EXPECT_NE(out.find("=====TID_ReqAuthenticate 9999|8001|corvane|******===="), std::string::npos)
      << out;
  EXPECT_EQ(out.find("AUTHCODE4711"), std::string::npos) << out;
  EXPECT_EQ(out.find("PASSWORD0815"), std::string::npos) << out;
  // The code itself still goes to the broker.
  FakeTraderApi* api = FakeTraderApi::Last();
  EXPECT_STREQ(api->CallsOf("ReqAuthenticate")[0].As<CThostFtdcReqAuthenticateField>().AuthCode,
               "AUTHCODE4711");
  // The login carries the authenticated product.
  EXPECT_STREQ(api->CallsOf("ReqUserLogin")[0].As<CThostFtdcReqUserLoginField>().UserProductInfo,
               "corvane");
}

// ---- login ----

TEST_F(CtpReporterTest, RefusedLoginClosesTheGateUntilTheNextConnect) {
  auto reporter = Connected();
  FakeTraderApi* api = FakeTraderApi::Last();
  // Connected() has already sent one login that is still unanswered. The test plays the broker by
  // calling OnRspUserLogin itself.
  ASSERT_EQ(api->CallsOf("ReqUserLogin").size(), 1u);

  CThostFtdcRspInfoField refused{};
  refused.ErrorID = 3;
  reporter->OnRspUserLogin(nullptr, &refused, 2, true);
  EXPECT_TRUE(reporter->LoginFailed());
  EXPECT_FALSE(reporter->IsLoggedIn());

  // Not sent, but answered: the terminal learns why nothing happens.
  st_cpack login = Login("8001");
  EXPECT_EQ(reporter->DoRequest(&login), ctp_local::kLoginGateClosed);
  EXPECT_EQ(api->CallsOf("ReqUserLogin").size(), 1u);
  auto answers = ResponseLog::instance().OfType(TID_ReqUserLogin);
  // The first answer is the broker's refusal with error 3, and the second is the reporter's own
  // for the login it held back.
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(+answers[1].error_id, ctp_local::kLoginGateClosed);
  EXPECT_EQ(+answers[1].rid, 2u);

  // Nor does a new front connection log in by itself.
  reporter->OnFrontConnected();
  // An automatic login would be placed in the order queue, so an empty queue shows that none was
  // started.
  EXPECT_EQ(skeleton::order_queue().Size(), 0u);

  st_cpack connect = Connect("8001", "127.0.0.1:41205");
  reporter->DoRequest(&connect);
  EXPECT_FALSE(reporter->LoginFailed());
  reporter->DoRequest(&login);
  // The count is 1 and not 2 because the second connect created a new API object, whose record of
  // calls starts empty.
  EXPECT_EQ(FakeTraderApi::Last()->CallsOf("ReqUserLogin").size(), 1u);
}

// One wrong password must not lock the account out: a refused login is never kept, so
// the next connect does not replay it, and the user's right password logs in. The fake
// broker answers every login at once: "right-pw" is accepted, anything else refused.
TEST_F(CtpReporterTest, WrongPasswordThenConnectThenRightPasswordLogsIn) {
  FakeTraderApi::SetHook([](FakeTraderApi& api, const ApiCall& call) {
    // The hook answers from inside the ReqUserLogin call, so the answer has been handled by the
    // time DoRequest returns and the steps below need no waiting.
    if (call.method != "ReqUserLogin") return;
    if (std::string(call.As<CThostFtdcReqUserLoginField>().Password) == "right-pw") {
      CThostFtdcRspUserLoginField answer = GoodAnswer("8001", "12");
      api.spi()->OnRspUserLogin(&answer, nullptr, call.rid, true);
    } else {
      CThostFtdcRspInfoField refused{};
      refused.ErrorID = 3;
      api.spi()->OnRspUserLogin(nullptr, &refused, call.rid, true);
    }
  });
  CCTPReporter reporter(build_);

  enum class Action { kConnect, kFrontConnected, kLogin };
  // The rows run in order on one reporter, and each builds on the state left by those before it:
  // the gate closed by the wrong password is what stops the next row, and the second connect is
  // what opens it again.
  struct Step {
    const char* name;
    Action action;
    const char* password;
    bool login_sent;   // a ReqUserLogin reached the current API object
    int answer_error;  // the 600005 answer's error; -1: no answer
    bool logged_in;
    bool relogin_queued;  // the reporter queued a login of its own
  } steps[] = {
      {"connect", Action::kConnect, nullptr, false, -1, false, false},
      {"first_front", Action::kFrontConnected, nullptr, false, -1, false, false},
      {"wrong_password", Action::kLogin, "wrong-pw", true, 3, false, false},
      {"right_password_gate_closed", Action::kLogin, "right-pw", false, ctp_local::kLoginGateClosed,
       false, false},
      {"connect_again", Action::kConnect, nullptr, false, -1, false, false},
      {"front_again_replays_nothing", Action::kFrontConnected, nullptr, false, -1, false, false},
      {"right_password", Action::kLogin, "right-pw", true, 0, true, false},
      {"reconnection_replays_the_good_login", Action::kFrontConnected, nullptr, false, -1, true,
       true},
  };
  // The three logins in the table get the ids 11, 12 and 13, so comparing rid proves that an
  // answer belongs to its own request and not to an earlier one.
  uint32_t rid = 10;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Emptied for each step, so that a login found in the queue afterwards was put there by this
    // step.
    skeleton::order_queue().Clear();
    const size_t answers_before = ResponseLog::instance().OfType(TID_ReqUserLogin).size();
    FakeTraderApi* api = FakeTraderApi::Last();
    // Before the first connect there may be no API object at all, which counts as nothing sent.
    const size_t sent_before = api ? api->CallsOf("ReqUserLogin").size() : 0;
    switch (step.action) {
      case Action::kConnect: {
        st_cpack connect = Connect("8001", "127.0.0.1:41205");
        reporter.DoRequest(&connect);
        break;
      }
      case Action::kFrontConnected:
        reporter.OnFrontConnected();
        break;
      case Action::kLogin: {
        st_cpack login = Login("8001", step.password);
        login.rid = ++rid;
        reporter.DoRequest(&login);
        break;
      }
    }
    // A connect replaces the API object, so the count taken before it belongs to a different
    // object and cannot be compared.
    if (step.action != Action::kConnect) {
      EXPECT_EQ(FakeTraderApi::Last()->CallsOf("ReqUserLogin").size(),
                sent_before + (step.login_sent ? 1 : 0));
    }
    auto answers = ResponseLog::instance().OfType(TID_ReqUserLogin);
    if (step.answer_error < 0) {
      EXPECT_EQ(answers.size(), answers_before);
    } else {
      ASSERT_EQ(answers.size(), answers_before + 1);
      EXPECT_EQ(+answers.back().error_id, step.answer_error);
      EXPECT_EQ(+answers.back().rid, rid);
      EXPECT_STREQ(answers.back().account, "8001");
    }
    EXPECT_EQ(reporter.IsLoggedIn(), step.logged_in);
    auto queued = skeleton::order_queue().Snapshot();
    bool relogin = false;
    for (const st_cpack& p : queued) {
      if (+p.rt != TID_ReqUserLogin) continue;
      relogin = true;
      CThostFtdcReqUserLoginField body{};
      get_body(p, &body);
      EXPECT_STREQ(body.Password, "right-pw") << "only an accepted login is repeated";
    }
    EXPECT_EQ(relogin, step.relogin_queued);
  }
}

// Answers go back under the account the terminal routes by, whatever the login's UserID.
TEST_F(CtpReporterTest, LoginAnswerCarriesTheRoutingAccount) {
  CCTPReporter reporter(build_);
  st_cpack connect = Connect("8001", "127.0.0.1:41205");
  reporter.DoRequest(&connect);
  st_cpack login = Login("8001");
  CThostFtdcReqUserLoginField body{};
  get_body(login, &body);
  // Only the UserID in the body changes. The account in the record's header stays 8001, which
  // makes the two differ.
  copy_field(body.UserID, "someone-else");
  put_body(login, body);
  reporter.DoRequest(&login);
  CThostFtdcRspInfoField refused{};
  refused.ErrorID = 3;
  // With a null body the broker's answer names no user, so the account must come from what the
  // reporter itself has kept.
  reporter.OnRspUserLogin(nullptr, &refused, 2, true);
  EXPECT_EQ(reporter.Account(), "8001");
  auto answers = ResponseLog::instance().OfType(TID_ReqUserLogin);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_STREQ(answers[0].account, "8001");
}

// The terminal may send its own connect, authenticate and login for an account that the
// reporter logs in by itself after the new connection: the second login is refused as a
// duplicate while the first is in force. That must not close the gate, or the next
// reconnection would not log in again.
TEST_F(CtpReporterTest, DuplicateLoginRefusalKeepsTheGateOpen) {
  auto reporter = LoggedIn("8001");
  CThostFtdcRspInfoField duplicate{};
  duplicate.ErrorID = 8;
  put_gbk(duplicate.ErrorMsg, "CTP:重复的登录");
  reporter->OnRspUserLogin(nullptr, &duplicate, 3, true);
  EXPECT_FALSE(reporter->LoginFailed());
  EXPECT_TRUE(reporter->IsLoggedIn());
  auto answers = ResponseLog::instance().OfType(TID_ReqUserLogin);
  // The first of the two answers is the accepted login from LoggedIn().
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(+answers[1].error_id, 8) << "the terminal still learns of the refusal";

  skeleton::order_queue().Clear();
  // From here the earlier login is no longer in force on the connection, although the reporter
  // keeps it for the automatic login.
  reporter->OnFrontDisconnected(0x1001);
  reporter->OnFrontConnected();
  ASSERT_EQ(skeleton::order_queue().Size(), 1u) << "the automatic login still runs";

  // A refusal on a connection without a good login is a real one: the gate closes.
  CThostFtdcRspInfoField refused{};
  refused.ErrorID = 3;
  // The duplicate above was refused while a login was in force. This refusal comes after a new
  // front connection on which no login has been accepted, so it counts against the account.
  reporter->OnRspUserLogin(nullptr, &refused, 4, true);
  EXPECT_TRUE(reporter->LoginFailed());
}

TEST_F(CtpReporterTest, RefusedLoginAnswerCarriesTheLastGoodAnswer) {
  auto reporter = LoggedIn("8001", "12");
  CThostFtdcRspInfoField refused{};
  refused.ErrorID = 3;
  // The refusal brings no body, yet the answer still holds one record: the one from the accepted
  // login, with MaxOrderRef 12 and session 77. The failure shows only in success and error_id.
  reporter->OnRspUserLogin(nullptr, &refused, 9, true);

  auto answers = ResponseLog::instance().OfType(TID_ReqUserLogin);
  ASSERT_EQ(answers.size(), 2u);
  const st_cpack& good = answers[0];
  EXPECT_EQ(good.success, 1);
  EXPECT_EQ(+good.rid, 2u);
  EXPECT_STREQ(good.account, "8001");
  const st_cpack& bad = answers[1];
  EXPECT_EQ(bad.success, 0);
  EXPECT_EQ(+bad.rec_count, 1u);
  EXPECT_EQ(+bad.error_id, 3);
  CThostFtdcRspUserLoginField body{};
  get_body(bad, &body);
  EXPECT_STREQ(body.MaxOrderRef, "12");
  EXPECT_EQ(body.SessionID, 77);
}

TEST_F(CtpReporterTest, GoodLoginConfirmsTheSettlementAndQueuesTheChainInOrder) {
  auto reporter = Connected("8001");
  CThostFtdcRspUserLoginField answer = GoodAnswer("8001", "12");
  // The confirmation is sent and the queries are queued before this callback returns, so both can
  // be checked at once.
  reporter->OnRspUserLogin(&answer, nullptr, 2, true);

  EXPECT_TRUE(reporter->IsLoggedIn());
  EXPECT_EQ(reporter->FrontID(), 1);
  EXPECT_EQ(reporter->SessionID(), 77);

  auto confirms = FakeTraderApi::Last()->CallsOf("ReqSettlementInfoConfirm");
  ASSERT_EQ(confirms.size(), 1u);
  auto confirm = confirms[0].As<CThostFtdcSettlementInfoConfirmField>();
  EXPECT_STREQ(confirm.BrokerID, "9999");
  EXPECT_STREQ(confirm.InvestorID, "8001");
  char today[80];
  EXPECT_STREQ(confirm.ConfirmDate, format_time(nullptr, 3, today));
  // The time comes from the clock at the moment of the login, so only its length can be compared.
  EXPECT_EQ(std::strlen(confirm.ConfirmTime), 6u);
  EXPECT_NE(+confirms[0].rid, 0);

  auto queued = skeleton::query_queue().Snapshot();
  std::vector<uint32_t> types;
  for (const st_cpack& p : queued) types.push_back(+p.rt);
  // The order is part of the check. 600026 is the entry that drops out in the next test, once
  // instruments are cached.
  EXPECT_EQ(types, (std::vector<uint32_t>{600021, 600045, 600020, 600026, 600019, 600017, 600018}));
  for (size_t i = 0; i < queued.size(); ++i) {
    EXPECT_STREQ(queued[i].account, "8001");
    if (i > 0) {
      // Consecutive ids keep the queries of the chain distinct, so each answer can be matched to
      // its own query.
      EXPECT_EQ(+queued[i].rid, +queued[i - 1].rid + 1);
    }
  }
  CThostFtdcQryInvestorField q_investor{};
  get_body(queued[0], &q_investor);
  EXPECT_STREQ(q_investor.BrokerID, "9999");
  EXPECT_STREQ(q_investor.InvestorID, "8001");
  CThostFtdcQryAccountregisterField q_register{};
  get_body(queued[1], &q_register);
  EXPECT_STREQ(q_register.AccountID, "8001");
  CThostFtdcQryInvestorPositionField q_position{};
  // Index 4 is the 600019 entry of the list above. Its empty InstrumentID asks for the positions
  // in every instrument.
  get_body(queued[4], &q_position);
  EXPECT_STREQ(q_position.BrokerID, "9999");
  EXPECT_STREQ(q_position.InvestorID, "8001");
  EXPECT_STREQ(q_position.InstrumentID, "");
}

TEST_F(CtpReporterTest, LaterAccountSkipsTheInstrumentsOnceTheyAreCached) {
  // The instrument is cached without naming an account, so a login of 8002 benefits from it
  // although 8002 never asked for instruments.
  cache_instrument("cu2501", "SHFE");

  auto reporter = Connected("8002");
  CThostFtdcRspUserLoginField answer = GoodAnswer("8002", "0");
  reporter->OnRspUserLogin(&answer, nullptr, 2, true);
  std::vector<uint32_t> types;
  for (const st_cpack& p : skeleton::query_queue().Snapshot()) types.push_back(+p.rt);
  EXPECT_EQ(types, (std::vector<uint32_t>{600021, 600045, 600020, 600019, 600017, 600018}));
}

TEST_F(CtpReporterTest, NextOrderRefCountsFromTheLoginAnswer) {
  auto reporter = LoggedIn("8001", "12");
  // The answer's MaxOrderRef of 12 is the highest reference already used, so the first new one is
  // 13.
  EXPECT_EQ(reporter->NextOrderRef(), 13);
  EXPECT_EQ(reporter->NextOrderRef(), 14);
  // A new session starts again from its own answer.
  CThostFtdcRspUserLoginField answer = GoodAnswer("8001", "40");
  reporter->OnRspUserLogin(&answer, nullptr, 3, true);
  // The count follows the new answer, 40 + 1 = 41, and does not go on to 15 from the earlier
  // session.
  EXPECT_EQ(reporter->NextOrderRef(), 41);
}

// ---- front events ----

TEST_F(CtpReporterTest, FrontEventsArePostedAndADisconnectionKeepsTheLogin) {
  auto reporter = LoggedIn("8001");
  // The login in LoggedIn() may already have posted records, so the two events are found by their
  // offset from this count.
  size_t before = ResponseLog::instance().Of('a').size();
  reporter->OnFrontDisconnected(0x1001);
  reporter->OnHeartBeatWarning(30);

  auto got = ResponseLog::instance().Of('a');
  ASSERT_EQ(got.size(), before + 2);
  struct Expected {
    uint32_t rt;
    int32_t value;
  } expected[] = {{TID_OnFrontDisconnected, 0x1001}, {TID_OnHeartBeatWarning, 30}};
  for (size_t i = 0; i < 2; ++i) {
    const st_cpack& pack = got[before + i].pack;
    EXPECT_EQ(+pack.rt, +expected[i].rt);
    EXPECT_EQ(+pack.rid, 0u);
    EXPECT_EQ(pack.more, 0);
    EXPECT_EQ(pack.success, 1);
    EXPECT_STREQ(pack.account, "8001");
    // The body of both events is a bare int32: the reason code for the disconnection and the
    // elapsed time for the heartbeat warning.
    int32_t value = 0;
    get_body(pack, &value);
    EXPECT_EQ(value, expected[i].value);
  }
  EXPECT_TRUE(reporter->IsLoggedIn());
}

TEST_F(CtpReporterTest, FirstFrontConnectionWaitsForTheGuiLogin) {
  CCTPReporter reporter(build_);
  st_cpack connect = Connect("8001", "127.0.0.1:1");
  reporter.DoRequest(&connect);
  reporter.OnFrontConnected();
  EXPECT_EQ(ResponseLog::instance().Types(), (std::vector<uint32_t>{TID_OnFrontConnected}));
  // No login has been accepted yet, so there is nothing to repeat, and posting the event is all
  // that happens.
  EXPECT_EQ(skeleton::order_queue().Size(), 0u);
}

// The whole reconnection through the running adapter: a lost front, its return, and an
// authentication and a login that nobody asked for.
TEST_F(CtpReporterTest, ReconnectionLogsInAgainWithoutARequest) {
  // The fake broker accepts every authentication and login at once, on the requesting
  // thread.
  FakeTraderApi::SetHook([](FakeTraderApi& api, const ApiCall& call) {
    if (call.method == "ReqAuthenticate") {
      auto auth = call.As<CThostFtdcReqAuthenticateField>();
      CThostFtdcRspAuthenticateField answer{};
      copy_field(answer.UserID, auth.UserID);
      api.spi()->OnRspAuthenticate(&answer, nullptr, call.rid, true);
    } else if (call.method == "ReqUserLogin") {
      auto login = call.As<CThostFtdcReqUserLoginField>();
      CThostFtdcRspUserLoginField answer{};
      copy_field(answer.BrokerID, login.BrokerID);
      copy_field(answer.UserID, login.UserID);
      copy_field(answer.MaxOrderRef, "5");
      api.spi()->OnRspUserLogin(&answer, nullptr, call.rid, true);
    }
  });
  // The hook is set before the adapter starts. From here on requests go in through Fut_Request and
  // are handled on other threads, which is why the test waits for results instead of reading them
  // directly.
  skeleton::start_tradeapi();

  st_cpack connect = Connect("8001", "127.0.0.1:41205");
  ASSERT_EQ(skeleton::Fut_Request(&connect), 0);
  // Both conditions are needed: the API object exists a moment before its callback is registered,
  // and the test calls that callback next.
  ASSERT_TRUE(wait_until([] { return FakeTraderApi::Last() && FakeTraderApi::Last()->spi(); }));
  FakeTraderApi* api = FakeTraderApi::Last();
  CThostFtdcTraderSpi* spi = api->spi();
  spi->OnFrontConnected();  // the first connection: the GUI authenticates and logs in
  st_cpack auth = make_request(TID_ReqAuthenticate, "8001");
  CThostFtdcReqAuthenticateField auth_body{};
  copy_field(auth_body.BrokerID, "9999");
  copy_field(auth_body.UserID, "8001");
  copy_field(auth_body.AuthCode, "0000000000000000");
  put_body(auth, auth_body);
  ASSERT_EQ(skeleton::Fut_Request(&auth), 0);
  st_cpack login = Login("8001");
  ASSERT_EQ(skeleton::Fut_Request(&login), 0);
  // The front may be lost only after this answer, because a login is kept for repetition once it
  // has been accepted.
  ASSERT_TRUE(
      wait_until([] { return ResponseLog::instance().OfType(TID_ReqUserLogin).size() == 1; }));

  // Everything up to the first login answer lies before this mark, so the list compared below
  // covers the reconnection alone.
  size_t before = ResponseLog::instance().Types().size();
  spi->OnFrontDisconnected(0x1001);
  spi->OnFrontConnected();
  ASSERT_TRUE(
      wait_until([] { return ResponseLog::instance().OfType(TID_ReqUserLogin).size() == 2; }));

  auto types = ResponseLog::instance().Types();
  std::vector<uint32_t> after(types.begin() + static_cast<long>(before), types.end());
  // The comparison is exact, so it also rules out a second login or any other record in between.
  EXPECT_EQ(after, (std::vector<uint32_t>{TID_OnFrontDisconnected, TID_OnFrontConnected,
                                          TID_ReqAuthenticate, TID_ReqUserLogin}));

  // The saved requests, sent again on the same API object, authentication first.
  std::vector<std::string> requests;
  // Init, the subscriptions and the other calls are left out, so only the order of authentications
  // and logins is compared.
  for (const std::string& m : api->Methods())
    if (m == "ReqAuthenticate" || m == "ReqUserLogin") requests.push_back(m);
  EXPECT_EQ(requests, (std::vector<std::string>{"ReqAuthenticate", "ReqUserLogin",
                                                "ReqAuthenticate", "ReqUserLogin"}));
  auto logins = api->CallsOf("ReqUserLogin");
  // The whole request bodies are compared, so no field, the password included, may be lost or
  // changed between saving and repeating.
  EXPECT_EQ(logins[0].body, logins[1].body);
  auto auths = api->CallsOf("ReqAuthenticate");
  EXPECT_EQ(auths[0].body, auths[1].body);
  auto answer = ResponseLog::instance().OfType(TID_ReqUserLogin)[1];
  EXPECT_EQ(answer.success, 1);
  EXPECT_STREQ(answer.account, "8001");
  // The front events carry rid 0, so a value other than 0 shows that the automatic login was given
  // a request id of its own.
  EXPECT_NE(+answer.rid, 0u);
}

TEST_F(CtpReporterTest, ReconnectionWithoutAnAuthenticationOnlyLogsIn) {
  auto reporter = LoggedIn("8001");
  skeleton::order_queue().Clear();
  // LoggedIn() sent no authentication, so none was saved to go first. The connection event alone
  // triggers the repeat; no disconnection has to come before it.
  reporter->OnFrontConnected();
  auto queued = skeleton::order_queue().Snapshot();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(+queued[0].rt, TID_ReqUserLogin);
  EXPECT_STREQ(queued[0].account, "8001");
  CThostFtdcReqUserLoginField login{};
  get_body(queued[0], &login);
  EXPECT_STREQ(login.UserID, "8001");
  // The queued login must hold the real password, since the broker would refuse a masked or
  // emptied one.
  EXPECT_STREQ(login.Password, "secret-pw");
}

}  // namespace
