// The account lists' controller over the data module and a recording link: the check of
// both lists before a login, the answers that move a row through its login states, and
// the requests byte by byte.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QTableView>
#include <QTest>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "api/ctp/ctp_fields.h"
#include "common/gbk.h"
#include "common/text_helpers.h"
#include "gateway/type_codes.h"
#include "terminal/accounts/account_list_controller.h"
#include "terminal/accounts/account_list_view.h"
#include "terminal/data/data_module.h"
#include "terminal/data/dataset_table_model.h"
#include "terminal/data/server_status.h"
#include "tests/support/program_folder.h"
#include "tests/terminal/support/recording_link.h"
#include "tests/terminal/support/recording_prompts.h"
#include "tests/terminal/support/terminal_test_support.h"

namespace {

using corvane::test::ProgramFolder;
using terminal::AccountListController;
using terminal::Dataset;
using terminal::Value;
using terminal_test::link_recorder;

// Server "期货A" needs an authentication (auth1 longer than the product info, auth2
// longer than an auth code); "期货B" needs none.
constexpr const char* kAuthServer = "期货A";
// Rows on this server go straight from connected to login, which keeps the reconnect cases one
// step shorter.
constexpr const char* kPlainServer = "期货B";
// Sixteen characters, longer than the ten that UserProductInfo can hold, so the request test can
// tell the cut field from the full AppID.
constexpr const char* kAppId = "simclient_app_01";
// The ending XYZ lies beyond what the AuthCode field takes; it shows in the request test which
// fields carry the whole text and which a cut one.
constexpr const char* kAuthCode = "0000000000000000XYZ";

// One account row for either list. With the defaults, {"A1"} alone is a complete row: it has a
// password, uses the server with authentication and is ticked for both trading and market data.
// Cases spell out further values, in this order, only where they depart from that.
struct AccountRow {
  std::string accno;
  std::string password = "pw1";
  std::string server = kAuthServer;
  bool selected = true;
  bool loginmd = true;
};

// Joins a real data module to a link that records requests instead of sending them. A test fills
// the lists, builds its controller or view, and feeds answers in by hand, so no broker or back end
// is involved.
class AccountListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The recorder and the server status are shared by the whole process, so they are reset here;
    // otherwise requests or status texts of an earlier test would show up in this one.
    link_recorder().reset();
    link_ = terminal_test::recording_link();
    data_ = std::make_unique<TdmData>(folder_.path(), link_, options_);
    AddServer(kAuthServer, kAppId, kAuthCode, "某期货公司");
    AddServer(kPlainServer, "", "", "");
    ClearServerStatus();
  }
  void TearDown() override { ClearServerStatus(); }

  // Both servers share broker and addresses and differ only in name and in the three auth fields,
  // so a difference in the requests sent can be traced to authentication.
  void AddServer(const char* name, const char* auth1, const char* auth2, const char* auth3) {
    Dataset& servers = data_->ds("mdFutServers");
    ASSERT_TRUE(servers.append());
    servers.set_value("name", Value(name));
    servers.set_value("interfacetype", Value("CTP"));
    ASSERT_TRUE(servers.set_text(servers.field_index("BrokerID"), "9999"));
    // add1 is the trading address and add2 the market data address; the request test finds the
    // first in the trading connect and the second in the market data connect.
    servers.set_value("add1", Value("127.0.0.1:41205"));
    servers.set_value("add2", Value("127.0.0.1:41206"));
    servers.set_value("auth1", Value(auth1));
    servers.set_value("auth2", Value(auth2));
    servers.set_value("auth3", Value(auth3));
    ASSERT_TRUE(servers.post());
  }

  void AddAccounts(const char* list, const std::vector<AccountRow>& rows) {
    Dataset& ds = data_->ds(list);
    for (const AccountRow& row : rows) {
      ASSERT_TRUE(ds.append());
      ds.set_value("accno", Value(row.accno));
      // An empty password leaves the field untouched, which gives the row that the check reports
      // as having no password.
      if (!row.password.empty()) {
        ASSERT_TRUE(ds.set_text(ds.field_index("password"), row.password));
      }
      ds.set_value("server", Value(row.server));
      ds.set_value("selected", Value(row.selected));
      ds.set_value("loginmd", Value(row.loginmd));
      ASSERT_TRUE(ds.post());
    }
  }

  // Puts a row into a login state directly: 0 is not logged in or connecting, 1 connected and
  // logging in, 2 failed and 3 logged in. The message is set to "before", so a test can tell a
  // record that was ignored from one that rewrote the message.
  void SetStatus(const char* list, const std::string& accno, int status) {
    Dataset& ds = data_->ds(list);
    ASSERT_TRUE(ds.locate("accno", Value(accno)));
    ds.edit();
    ds.set_value("status", Value(int64_t{status}));
    ds.set_value("errmsg", Value("before"));
    ASSERT_TRUE(ds.post());
  }

  std::string Field(const char* list, const std::string& accno, const char* field) {
    Dataset& ds = data_->ds(list);
    const terminal::Bookmark b = ds.find("accno", {Value(accno)});
    if (b == 0) return "<none>";
    return ds.format_value(ds.field_index(field), ds.record_value(b, ds.field_index(field)));
  }

  // The requests sent, as "rt account".
  static std::vector<std::string> Sent() {
    // Keeps the order of sending, which the cases compare as well. The numbers are 600002 for the
    // trading connect, 600000 for the authentication, 600005 for the trading login, 500002 for the
    // market data connect and 500005 for the market data login.
    std::vector<std::string> out;
    for (const st_cpack& p : link_recorder().requests)
      out.push_back(std::to_string(p.rt) + " " + p.account);
    return out;
  }

  static st_cpack Answer(uint32_t rt, const std::string& account, int error = 0,
                         const char* text = "") {
    st_cpack record = terminal_test::make_record(rt, 7, account.c_str());
    record.error_id = error;
    // The text goes in as GBK, as the back end delivers it, so the expected messages also show
    // that the controller converts it.
    put_gbk(record.body.vsmess, text);
    return record;
  }

  // Members are destroyed in reverse order, so the data module goes before the options, the link
  // and the folder it was built from.
  ProgramFolder folder_;
  LibraryLink link_;
  TIniOptions options_;
  terminal_test::RecordingPrompts prompts_;
  std::unique_ptr<TdmData> data_;
};

// ---- the check before a login ----

struct CheckCase {
  const char* name;
  // 0 is the order accounts' list, mdAccountInfo, and 1 the sample accounts' list, mdAccountInfo2.
  int kind;
  std::vector<AccountRow> rows;               // of the controller's list
  std::vector<AccountRow> other;              // of the other list
  // 0 lets each request through; -1 makes the link refuse it.
  int request_result;                         // what Fut_Request answers
  std::vector<std::string> sent;              // "rt account"
  const char* message;                        // the warning, or "" for none
  // Only the accounts named here are checked; rows left out of the map may hold anything.
  std::map<std::string, std::string> errmsg;  // accno -> errmsg afterwards
  std::map<std::string, bool> loginmd;        // accno -> loginmd afterwards
};

// Gives a failing case by name; without it GoogleTest would print the raw bytes of the struct.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class LoginCheck : public AccountListTest, public ::testing::WithParamInterface<CheckCase> {};

// Fills both lists, presses login once and compares everything the check may change: requests,
// warning, row messages, market data ticks and the set of order accounts.
TEST_P(LoginCheck, SendsWhatTheListsAllowAndSaysWhatIsMissing) {
  const CheckCase& c = GetParam();
  const char* own = c.kind == 0 ? "mdAccountInfo" : "mdAccountInfo2";
  const char* other = c.kind == 0 ? "mdAccountInfo2" : "mdAccountInfo";
  AddAccounts(own, c.rows);
  AddAccounts(other, c.other);
  // The marker shows whether the set was replaced or left alone.
  data_->OrderAccounts = {"before"};
  link_recorder().request_result = c.request_result;
  // With nullptr as the last argument the controller is not tied to the dispatcher; tests that
  // need answers call HandleRecord themselves.
  AccountListController controller(*data_, link_, prompts_, c.kind, nullptr);

  controller.LoginSelected();

  EXPECT_EQ(Sent(), c.sent);
  if (std::string(c.message).empty()) {
    EXPECT_TRUE(prompts_.shown.empty());
  } else {
    // A fatal check, because the next line reads the first entry.
    ASSERT_EQ(prompts_.shown.size(), 1u);
    EXPECT_EQ(prompts_.shown[0].text.toStdString(), c.message);
  }
  for (const auto& [accno, text] : c.errmsg) EXPECT_EQ(Field(own, accno, "errmsg"), text) << accno;
  for (const auto& [accno, tick] : c.loginmd)
    EXPECT_EQ(Field(own, accno, "loginmd"), tick ? "True" : "False") << accno;
  // A warning stops the login of the order list before the set is touched, so the marker survives.
  // Without a warning the set is replaced, and "before" has to be gone. For the sample list the
  // set is not checked.
  if (c.kind == 0 && !std::string(c.message).empty()) {
    EXPECT_EQ(data_->OrderAccounts, (std::unordered_set<std::string>{"before"}));
  } else if (c.kind == 0) {
    std::unordered_set<std::string> expected;
    // Every numbered row counts, also one that is not ticked or has failed the check: in
    // MarketDataTickWithoutLoginIsCleared the set is A1 and A2, although only A2 is logged in.
    for (const AccountRow& r : c.rows)
      if (!r.accno.empty()) expected.insert(r.accno);
    EXPECT_EQ(data_->OrderAccounts, expected);
  }
}

// A number found in both lists stops the whole login: with A1 and A2 in one list and A2 in the
// other, A1 is not sent either. Market data goes to one account: when A1 and A2 are both ticked,
// 500002 is sent for A1 and the tick of A2 is cleared; when A1 is not selected, its tick is
// cleared and A2 gets it. Missing entries are reported in the row without a warning, and a row
// that is not selected, such as A4, gets no message. After a refused 600002 no 500002 follows.
INSTANTIATE_TEST_SUITE_P(
    AccountList, LoginCheck,
    ::testing::Values(CheckCase{"OrderNumberAlsoSample",
                                0,
                                {{"A1"}, {"A2"}},
                                {{"A2"}},
                                0,
                                {},
                                "A2 和样本账号重复，请检查！",
                                {{"A1", ""}},
                                {{"A1", true}, {"A2", true}}},
                      CheckCase{"SampleNumberAlsoOrder",
                                1,
                                {{"S1"}},
                                {{"S1"}},
                                0,
                                {},
                                "S1 和下单账号重复，请检查！",
                                {{"S1", ""}},
                                {}},
                      CheckCase{"OnlyTheFirstMarketDataTickSends",
                                0,
                                {{"A1"}, {"A2"}},
                                {},
                                0,
                                {"600002 A1", "500002 A1", "600002 A2"},
                                "",
                                {{"A1", "正在连接服务器..."}, {"A2", "正在连接服务器..."}},
                                {{"A1", true}, {"A2", false}}},
                      CheckCase{"MarketDataTickWithoutLoginIsCleared",
                                0,
                                {{"A1", "pw", kAuthServer, false, true}, {"A2"}},
                                {},
                                0,
                                {"600002 A2", "500002 A2"},
                                "",
                                {{"A1", ""}},
                                {{"A1", false}, {"A2", true}}},
                      CheckCase{"SampleListNeverLogsInMarketData",
                                1,
                                {{"S1"}},
                                {},
                                0,
                                {"600002 S1"},
                                "",
                                {{"S1", "正在连接服务器..."}},
                                {}},
                      CheckCase{"MissingFieldsAndEntriesAreNamed",
                                0,
                                {{"A1", ""},
                                 {"A2", "pw", ""},
                                 {"A3", "pw", "无此服务器"},
                                 {"A4", "pw", kPlainServer, false}},
                                {},
                                0,
                                {},
                                "",
                                {{"A1", "未填写密码"},
                                 {"A2", "未填写期货公司服务器"},
                                 {"A3", "找不到期货公司服务器[无此服务器]"},
                                 {"A4", ""}},
                                {}},
                      CheckCase{"RefusedConnectFailsTheRow",
                                0,
                                {{"A1"}},
                                {},
                                -1,
                                {"600002 A1"},
                                "",
                                {{"A1", "连接请求未能发出(返回-1)"}},
                                {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A row stopped by the check and one refused by the link end in the same failed state: A1 lacks a
// password, while A2 is complete and meets the result of -1.
TEST_F(AccountListTest, CheckStatesOfRefusedAndMissingRows) {
  AddAccounts("mdAccountInfo", {{"A1", ""}, {"A2"}});
  link_recorder().request_result = -1;
  AccountListController controller(*data_, link_, prompts_, 0, nullptr);
  controller.LoginSelected();
  EXPECT_EQ(Field("mdAccountInfo", "A1", "status"), "2");
  EXPECT_EQ(Field("mdAccountInfo", "A2", "status"), "2");
}

// ---- answers ----

struct AnswerCase {
  const char* name;
  const char* server;
  // The state the row is put into before the record arrives; the same record can be acted on in
  // one state and ignored in another.
  int status_before;
  uint32_t rt;
  int error;
  const char* account;  // the record's account
  int status_after;
  // "before" means the record must leave the row's message alone.
  const char* errmsg_after;
  std::vector<std::string> sent;
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class LoginAnswers : public AccountListTest, public ::testing::WithParamInterface<AnswerCase> {};

// Sends one record to a row in a known state and checks its new state, its message and the next
// request.
TEST_P(LoginAnswers, MoveTheRowAndSendTheNextStep) {
  const AnswerCase& c = GetParam();
  AddAccounts("mdAccountInfo", {{"A1", "pw1", c.server}});
  // A second list with an account of its own shows that this controller leaves the other list
  // alone, even when the record names S1.
  AddAccounts("mdAccountInfo2", {{"S1", "pw1", c.server}});
  SetStatus("mdAccountInfo", "A1", c.status_before);
  AccountListController controller(*data_, link_, prompts_, 0, nullptr);

  // Each record carries the broker's text, also the good ones, so the cases show that the text is
  // added to the message only for an error.
  controller.HandleRecord(Answer(c.rt, c.account, c.error, "经纪商的说明"));

  EXPECT_EQ(Field("mdAccountInfo", "A1", "status"), std::to_string(c.status_after));
  EXPECT_EQ(Field("mdAccountInfo", "A1", "errmsg"), c.errmsg_after);
  EXPECT_EQ(Sent(), c.sent);
  EXPECT_EQ(Field("mdAccountInfo2", "S1", "errmsg"), "");
}

// The normal path is 0, connected, 1, then 600000 if the server has authentication, 600005 after
// its good answer, and 3 after a good login. An error at authentication or login gives 2. Late or
// repeated records must not pull a row back: a refused login with error 8 leaves a row in state 3
// as it is, and a connected record is ignored in states 2 and 3. A loss matters in state 3, where
// both connects go out again. Of the market data records, only a refused login changes the row.
INSTANTIATE_TEST_SUITE_P(
    AccountList, LoginAnswers,
    ::testing::Values(
        AnswerCase{"ConnectedAuthenticates",
                   kAuthServer,
                   0,
                   TID_OnFrontConnected,
                   0,
                   "A1",
                   1,
                   "交易接口已连接",
                   {"600000 A1"}},
        AnswerCase{"ConnectedWithoutAuthLogsIn",
                   kPlainServer,
                   0,
                   TID_OnFrontConnected,
                   0,
                   "A1",
                   1,
                   "交易接口已连接",
                   {"600005 A1"}},
        AnswerCase{"ConnectedWhileFailedIsIgnored",
                   kAuthServer,
                   2,
                   TID_OnFrontConnected,
                   0,
                   "A1",
                   2,
                   "before",
                   {}},
        AnswerCase{"ConnectedWhileLoggedInIsIgnored",
                   kAuthServer,
                   3,
                   TID_OnFrontConnected,
                   0,
                   "A1",
                   3,
                   "before",
                   {}},
        AnswerCase{"AuthenticatedLogsIn",
                   kAuthServer,
                   1,
                   TID_ReqAuthenticate,
                   0,
                   "A1",
                   1,
                   "交易接口认证成功",
                   {"600005 A1"}},
        AnswerCase{"AuthenticationRefusedFails",
                   kAuthServer,
                   1,
                   TID_ReqAuthenticate,
                   63,
                   "A1",
                   2,
                   "交易接口认证失败-经纪商的说明",
                   {}},
        AnswerCase{"AuthenticateWhileLoggedInIsIgnored",
                   kAuthServer,
                   3,
                   TID_ReqAuthenticate,
                   0,
                   "A1",
                   3,
                   "before",
                   {}},
        AnswerCase{"AuthenticateRefusedWhileLoggedInIsIgnored",
                   kAuthServer,
                   3,
                   TID_ReqAuthenticate,
                   63,
                   "A1",
                   3,
                   "before",
                   {}},
        AnswerCase{"LoginGood", kAuthServer, 1, TID_ReqUserLogin, 0, "A1", 3, "交易接口已登录", {}},
        AnswerCase{"LoginRefused",
                   kAuthServer,
                   1,
                   TID_ReqUserLogin,
                   3,
                   "A1",
                   2,
                   "交易接口登录失败-经纪商的说明",
                   {}},
        AnswerCase{"DuplicateLoginWhileLoggedInIsIgnored",
                   kAuthServer,
                   3,
                   TID_ReqUserLogin,
                   8,
                   "A1",
                   3,
                   "before",
                   {}},
        AnswerCase{"DisconnectedWhileLoggedInConnectsAgain",
                   kAuthServer,
                   3,
                   TID_OnFrontDisconnected,
                   0,
                   "A1",
                   0,
                   "正在连接服务器...",
                   {"600002 A1", "500002 A1"}},
        AnswerCase{"DisconnectedWhileLoggingInIsIgnored",
                   kAuthServer,
                   1,
                   TID_OnFrontDisconnected,
                   0,
                   "A1",
                   1,
                   "before",
                   {}},
        AnswerCase{"DisconnectedWhileIdleIsIgnored",
                   kAuthServer,
                   0,
                   TID_OnFrontDisconnected,
                   0,
                   "A1",
                   0,
                   "before",
                   {}},
        AnswerCase{"MarketDataConnectedLogsIn",
                   kAuthServer,
                   3,
                   TID_MdOnFrontConnected,
                   0,
                   "A1",
                   3,
                   "before",
                   {"500005 A1"}},
        AnswerCase{"MarketDataLoginGoodKeepsTheRow",
                   kAuthServer,
                   3,
                   TID_MdReqUserLogin,
                   0,
                   "A1",
                   3,
                   "before",
                   {}},
        AnswerCase{"MarketDataLoginRefusedFails",
                   kAuthServer,
                   3,
                   TID_MdReqUserLogin,
                   3,
                   "A1",
                   2,
                   "行情接口登录失败-经纪商的说明",
                   {}},
        AnswerCase{"ConfirmQueryIsIgnored",
                   kAuthServer,
                   1,
                   TID_ReqQrySettlementInfoConfirm,
                   0,
                   "A1",
                   1,
                   "before",
                   {}},
        AnswerCase{"AnotherListsAccountChangesNothing",
                   kAuthServer,
                   0,
                   TID_OnFrontConnected,
                   0,
                   "S1",
                   0,
                   "before",
                   {}},
        AnswerCase{"UnknownAccountChangesNothing",
                   kAuthServer,
                   0,
                   TID_ReqUserLogin,
                   0,
                   "X9",
                   0,
                   "before",
                   {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- reconnecting after a lost session ----

// One record the row receives and what follows it: the row's state and the requests sent.
struct ReconnectStep {
  uint32_t rt;
  int error;
  // When false, the record keeps the rid from Answer and so stands for the answer to a login that
  // the list did not send itself.
  bool answers_list_login;  // the 600005 carries the rid of the list's last login request
  int status_after;
  // Requests caused by this step alone; an empty list means the record must not trigger a request
  // at once.
  std::vector<std::string> sent;
};

struct ReconnectCase {
  const char* name;
  std::vector<ReconnectStep> steps;
  // True for cases that end while the row is still trying, where the next connect comes from a
  // timed retry and not from a record.
  bool connects_again;  // after the steps: a new connect follows after the interval
};

void PrintTo(const ReconnectCase& c, std::ostream* os) { *os << c.name; }

class ReconnectAfterLoss : public AccountListTest,
                           public ::testing::WithParamInterface<ReconnectCase> {};

// A logged-in row (no authentication) loses its session: whatever the back end says
// while it reconnects (a further loss, a failed connect, the lost session's login
// refused), the row keeps reconnecting until it is logged in again; only a refusal of
// the list's own login ends it failed.
TEST_P(ReconnectAfterLoss, KeepsReconnectingUntilLoggedIn) {
  // Set before the controller is built, so the value is in place by the time a retry interval
  // starts.
  setenv("CORVANE_TIME_DIVISOR", "10", 1);
  const ReconnectCase& c = GetParam();
  AddAccounts("mdAccountInfo", {{"A1", "pw1", kPlainServer}});
  // The loss of a session only starts a reconnection from state 3, so the row begins as logged in.
  SetStatus("mdAccountInfo", "A1", 3);
  AccountListController controller(*data_, link_, prompts_, 0, nullptr);
  uint32_t login_rid = 0;  // of the list's last login request
  // Keeps the rid of the last login among the recorded requests. A step that sends no login leaves
  // the old value standing, which matters because the recorder is emptied at each step.
  auto note_login = [&] {
    for (const st_cpack& p : link_recorder().requests)
      if (p.rt == TID_ReqUserLogin) login_rid = p.rid;
  };
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const ReconnectStep& step = c.steps[i];
    SCOPED_TRACE(i);
    // Emptied before the record is handled, so the comparison below sees this step's requests
    // only.
    link_recorder().requests.clear();
    st_cpack record = Answer(step.rt, "A1", step.error, "连接断开");
    // The controller tells its own login's refusal from a foreign one by this number, so the step
    // has to carry the one actually sent. In the first case step 1 sends 600005, note_login stores
    // its rid, and step 2 answers with it.
    if (step.answers_list_login) record.rid = login_rid;
    controller.HandleRecord(record);
    EXPECT_EQ(Field("mdAccountInfo", "A1", "status"), std::to_string(step.status_after));
    EXPECT_EQ(Sent(), step.sent);
    note_login();
  }
  if (!c.connects_again) return;
  auto connects = [] {
    for (const st_cpack& p : link_recorder().requests)
      if (p.rt == TID_Connect) return true;
    return false;
  };
  // Runs the event loop so that the retry timer can fire. The recorder needs no clearing first:
  // the last step of each case that gets here was checked to have sent nothing, so a connect found
  // now is a new one.
  QTRY_VERIFY_WITH_TIMEOUT(connects(), 30000);
  // State 0 is required for what follows, since a connected record is ignored for a failed row.
  EXPECT_EQ(Field("mdAccountInfo", "A1", "status"), "0");
  // Connected now: the login goes out, its good answer ends the reconnection.
  link_recorder().requests.clear();
  controller.HandleRecord(Answer(TID_OnFrontConnected, "A1"));
  ASSERT_EQ(Sent(), std::vector<std::string>{"600005 A1"});
  // The retry's login has a new rid, and the good answer below has to carry that one and not the
  // rid of an earlier attempt.
  note_login();
  st_cpack good = Answer(TID_ReqUserLogin, "A1");
  good.rid = login_rid;
  controller.HandleRecord(good);
  EXPECT_EQ(Field("mdAccountInfo", "A1", "status"), "3");
}

// The trading and market data connects that follow at once on the loss of a logged-in session; the
// market data one is there because the row's tick is on by default.
const std::vector<std::string> kReconnectSent = {"600002 A1", "500002 A1"};

// The rid decides what a refusal means. In LostSessionsLoginRefusedAfterTheLoss error 1 comes
// without the list's rid, and the row stays in state 0 and goes on; in ListsLoginRefusedEndsFailed
// error 3 carries it, and the row goes to 2, where a further loss no longer starts a connect. A
// second loss during reconnection sends nothing at once, which keeps a broker that is down from
// being flooded with connects; the retry waits for the interval.
INSTANTIATE_TEST_SUITE_P(
    AccountList, ReconnectAfterLoss,
    ::testing::Values(
        ReconnectCase{"SecondLossAfterAGoodReconnect",
                      {{TID_OnFrontDisconnected, 0, false, 0, kReconnectSent},
                       {TID_OnFrontConnected, 0, false, 1, {"600005 A1"}},
                       {TID_ReqUserLogin, 0, true, 3, {}},
                       {TID_OnFrontDisconnected, 0, false, 0, kReconnectSent},
                       {TID_OnFrontConnected, 0, false, 1, {"600005 A1"}},
                       {TID_ReqUserLogin, 0, true, 3, {}}},
                      false},
        // The adapter answers the lost session's login with an error after the loss.
        ReconnectCase{"LostSessionsLoginRefusedAfterTheLoss",
                      {{TID_OnFrontDisconnected, 0, false, 0, kReconnectSent},
                       {TID_ReqUserLogin, 1, false, 0, {}},
                       {TID_OnFrontConnected, 0, false, 1, {"600005 A1"}},
                       {TID_ReqUserLogin, 0, true, 3, {}}},
                      false},
        // The broker is still down: the new connect fails (a loss and a refused 600005).
        ReconnectCase{"ConnectFailsWhileTheBrokerIsDown",
                      {{TID_OnFrontDisconnected, 0, false, 0, kReconnectSent},
                       {TID_OnFrontDisconnected, 0, false, 0, {}},
                       {TID_ReqUserLogin, 90002, false, 0, {}}},
                      true},
        ReconnectCase{"LostAgainWhileLoggingIn",
                      {{TID_OnFrontDisconnected, 0, false, 0, kReconnectSent},
                       {TID_OnFrontConnected, 0, false, 1, {"600005 A1"}},
                       {TID_OnFrontDisconnected, 0, false, 0, {}}},
                      true},
        // The broker refuses the list's own login: the row fails and stays failed.
        ReconnectCase{"ListsLoginRefusedEndsFailed",
                      {{TID_OnFrontDisconnected, 0, false, 0, kReconnectSent},
                       {TID_OnFrontConnected, 0, false, 1, {"600005 A1"}},
                       {TID_ReqUserLogin, 3, true, 2, {}},
                       {TID_OnFrontDisconnected, 0, false, 2, {}}},
                      false}),
    [](const auto& info) { return std::string(info.param.name); });

// Follows the side effects of login answers beyond the row itself: the login block kept for each
// account, the last trading login and errors, and the shared status texts.
TEST_F(AccountListTest, LoginAnswersFillTheStatusAndTheKeptBlocks) {
  AddAccounts("mdAccountInfo", {{"A1"}, {"A2"}});
  SetStatus("mdAccountInfo", "A1", 1);
  SetStatus("mdAccountInfo", "A2", 1);
  AccountListController controller(*data_, link_, prompts_, 0, nullptr);

  // Only the fields checked below are filled; the rest of the body stays zero from its
  // initialisation.
  st_cpack good = Answer(TID_ReqUserLogin, "A1");
  CThostFtdcRspUserLoginField body{};
  copy_field(body.TradingDay, "20261217");
  copy_field(body.UserID, "A1");
  body.FrontID = 3;
  put_body(good, body);
  controller.HandleRecord(good);
  // The count is checked first because the [] in the next line would itself create an empty entry.
  ASSERT_EQ(data_->AccountLoginRsp.count("A1"), 1u);
  EXPECT_STREQ(data_->AccountLoginRsp["A1"].TradingDay, "20261217");
  EXPECT_EQ(data_->TradeLoginRsp.FrontID, 3);
  EXPECT_EQ(ServerStatus().TradeStatus, "交易接口已登录");

  // At 100 characters the text is longer than what the error block keeps, so the kept message and
  // the status text have to differ.
  const std::string long_text(100, 'x');
  controller.HandleRecord(Answer(TID_ReqUserLogin, "A2", 3, long_text.c_str()));
  // A refused login must leave no login block, since code that looks for the account here takes an
  // entry to mean that it is logged in.
  EXPECT_EQ(data_->AccountLoginRsp.count("A2"), 0u);
  // The trading error block gets -1, not the record's error 3, while the market data block further
  // down keeps the broker's number 5.
  EXPECT_EQ(data_->TradeLoginErr.ErrorID, -1);
  // The kept message is cut to 75 characters; the status text checked next carries all 100.
  EXPECT_EQ(std::string(data_->TradeLoginErr.ErrorMsg), std::string(75, 'x'));
  EXPECT_EQ(ServerStatus().TradeStatus.toStdString(), "交易接口登录失败-" + long_text);

  // Market data has a status text of its own. It follows each record in turn, so the good answer
  // at the end replaces the refusal before it.
  controller.HandleRecord(Answer(TID_MdOnFrontConnected, "A1"));
  EXPECT_EQ(ServerStatus().MdStatus, "行情接口已连接");
  controller.HandleRecord(Answer(TID_MdReqUserLogin, "A1", 5, "行情错误"));
  EXPECT_EQ(data_->MdLoginErr.ErrorID, 5);
  EXPECT_EQ(ServerStatus().MdStatus, "行情接口登录失败-行情错误");
  controller.HandleRecord(Answer(TID_MdReqUserLogin, "A1"));
  EXPECT_EQ(ServerStatus().MdStatus, "行情接口已登录");
}

// The one test here that takes the path of the running program: records enter through
// FutRspCallback and reach the controller through the manager's filter, not by a direct call.
TEST_F(AccountListTest, AnswersArriveThroughTheBridgeFilter) {
  AddAccounts("mdAccountInfo", {{"A1", "pw1", kPlainServer}});
  AccountListController controller(*data_, link_, prompts_, 0, TFutRspManager::Instance());
  st_cpack funds = Answer(TID_ReqQryTradingAccount, "A1");
  // Sent ahead of the connected record, so it had its turn before the row's change ends the wait.
  // The single 600005 then shows that it caused no request.
  FutRspCallback(&funds);  // outside the filter
  st_cpack connected = Answer(TID_OnFrontConnected, "A1");
  FutRspCallback(&connected);
  // Delivery goes through the event loop, so the state has to be awaited and cannot be read
  // straight after the callback.
  ASSERT_TRUE(terminal_test::process_events_until(
      [&] { return Field("mdAccountInfo", "A1", "status") == "1"; }));
  EXPECT_EQ(Sent(), (std::vector<std::string>{"600005 A1"}));
}

// ---- the requests, byte by byte ----

template <size_t N>
std::string text(const char (&field)[N]) {
  // A field filled to its last byte may have no terminating zero, so the length is limited to the
  // size of the array.
  return std::string(field, strnlen(field, N));
}

// Takes one account through the whole login and then reads each recorded request field by field.
// The password contains Chinese characters, which shows that it is sent as GBK and readable, not
// in the form in which the list keeps it.
TEST_F(AccountListTest, RequestsCarryTheEntryTheOpenedPasswordAndTheCuts) {
  AddAccounts("mdAccountInfo", {{"A1", "密码pw"}});
  AccountListController controller(*data_, link_, prompts_, 0, nullptr);
  controller.LoginSelected();
  // Puts the row into the state in which a connected record is accepted; the next two records then
  // take it through authentication to the login.
  SetStatus("mdAccountInfo", "A1", 0);
  controller.HandleRecord(Answer(TID_OnFrontConnected, "A1"));
  controller.HandleRecord(Answer(TID_ReqAuthenticate, "A1"));
  controller.HandleRecord(Answer(TID_MdOnFrontConnected, "A1"));
  const std::vector<st_cpack>& sent = link_recorder().requests;
  ASSERT_EQ(Sent(), (std::vector<std::string>{"600002 A1", "500002 A1", "600000 A1", "600005 A1",
                                              "500005 A1"}));
  std::vector<uint32_t> rids;
  for (const st_cpack& p : sent) rids.push_back(uint32_t{p.rid});  // a copy: the field is packed
  // All kinds of requests draw on one counter: five requests in a row give 1001 to 1005, without a
  // gap or a repeat.
  EXPECT_EQ(rids, (std::vector<uint32_t>{1001, 1002, 1003, 1004, 1005}));

  // The trading connect takes the add1 address and carries the server's three auth texts uncut,
  // the third of them in GBK.
  const st_cpack& connect = sent[0];
  EXPECT_EQ(text(connect.intf_id), "CTP");
  EXPECT_EQ(text(connect.body.vsvarstr0), "127.0.0.1:41205");
  EXPECT_EQ(gbk_to_utf8(text(connect.body.vsvarstr2)), "某期货公司");
  EXPECT_EQ(text(connect.body.scusttypes), kAppId);
  EXPECT_EQ(text(connect.body.ssectypes), kAuthCode);
  EXPECT_EQ(static_cast<int>(connect.body.lsafe_level), 1);

  // The market data connect differs in two ways: its interface name stays empty, and it uses the
  // add2 address.
  const st_cpack& md_connect = sent[1];
  EXPECT_EQ(text(md_connect.intf_id), "");
  EXPECT_EQ(text(md_connect.body.vsvarstr0), "127.0.0.1:41206");
  // The account chosen for market data is also kept in the data module's own login request.
  EXPECT_STREQ(data_->MdLoginReq.UserID, "A1");

  CThostFtdcReqAuthenticateField auth;
  get_body(sent[2], &auth);
  EXPECT_EQ(text(auth.BrokerID), "9999");
  EXPECT_EQ(text(auth.UserID), "A1");
  // The product info is the app id cut to the ten characters its field holds, while AppID has room
  // for the full text.
  EXPECT_EQ(text(auth.UserProductInfo), "simclient_");
  // Cut to the field's length as well: the ending XYZ of the server entry must be gone.
  EXPECT_EQ(text(auth.AuthCode), "0000000000000000");
  EXPECT_EQ(text(auth.AppID), kAppId);

  CThostFtdcReqUserLoginField login;
  get_body(sent[3], &login);
  EXPECT_EQ(text(login.BrokerID), "9999");
  EXPECT_EQ(text(login.UserID), "A1");
  EXPECT_EQ(gbk_to_utf8(text(login.Password)), "密码pw");
  EXPECT_EQ(text(login.UserProductInfo), "simclient_");
  // The login body has the cut product info, so the full app id and auth code travel beside it in
  // the record's text fields.
  EXPECT_EQ(text(sent[3].body.vsvarstr0), kAppId);
  EXPECT_EQ(text(sent[3].body.vsvarstr1), kAuthCode);
  EXPECT_EQ(gbk_to_utf8(text(sent[3].body.vsvarstr2)), "某期货公司");

  // The market data login repeats the broker, the password and the two uncut texts of the trading
  // login.
  CThostFtdcReqUserLoginField md_login;
  get_body(sent[4], &md_login);
  EXPECT_EQ(text(md_login.BrokerID), "9999");
  EXPECT_EQ(gbk_to_utf8(text(md_login.Password)), "密码pw");
  EXPECT_EQ(text(sent[4].body.vsvarstr0), kAppId);
  EXPECT_EQ(text(sent[4].body.vsvarstr1), kAuthCode);
}

// Selecting is limited to the controller's own list, while saving covers both.
TEST_F(AccountListTest, SelectAllAndNoneAndSaveWriteBothLists) {
  // The rows start out different, A1 unselected and A2 selected, so each of the two calls has a
  // row that it must change.
  AddAccounts("mdAccountInfo", {{"A1", "pw", kAuthServer, false}, {"A2"}});
  AddAccounts("mdAccountInfo2", {{"S1"}});
  AccountListController controller(*data_, link_, prompts_, 0, nullptr);
  controller.SelectAll(true);
  EXPECT_EQ(Field("mdAccountInfo", "A1", "selected"), "True");
  controller.SelectAll(false);
  EXPECT_EQ(Field("mdAccountInfo", "A2", "selected"), "False");
  EXPECT_EQ(Field("mdAccountInfo2", "S1", "selected"), "True");  // the other list stays

  // The controller belongs to the order list, yet the file of the sample list has to be written
  // too.
  ASSERT_TRUE(controller.SaveLists());
  EXPECT_TRUE(folder_.exists("dat/mdAccountInfo.dat"));
  EXPECT_TRUE(folder_.exists("dat/mdAccountInfo2.dat"));
  // Nothing of the passwords is stored in clear.
  EXPECT_EQ(folder_.read_file("dat/mdAccountInfo.dat").find("pw1"), std::string::npos);
}

// ---- the view ----

namespace view_test {

using terminal::AccountListView;

// Adds a look at the grid to the account fixture; the recorded requests show whether an action of
// the window reached the controller.
class AccountListViewTest : public AccountListTest {
 protected:
  // Lists the captions of the visible columns from left to right, so a hidden column counts as
  // absent.
  static std::vector<std::string> Captions(AccountListView& view) {
    std::vector<std::string> out;
    for (int c = 0; c < view.model().columnCount(); ++c) {
      if (!view.grid()->isColumnHidden(c))
        out.push_back(view.model().headerData(c, Qt::Horizontal).toString().toStdString());
    }
    return out;
  }
};

// Builds both lists' windows over the same data module, compares their columns and then logs in
// from the bar of the first.
TEST_F(AccountListViewTest, CaptionsBarAndLoginButtonDriveTheController) {
  AddAccounts("mdAccountInfo", {{"A1"}});
  AccountListView orders(*data_, link_, prompts_, 0, nullptr);
  AccountListView samples(*data_, link_, prompts_, 1, nullptr);
  EXPECT_EQ(Captions(orders),
            (std::vector<std::string>{"资金账号", "密码", "期货公司服务器", "登录状态", "登录信息",
                                      "登录交易", "登录行情", "客户名称"}));
  // The sample list has no column for the market data login, which fits the check above, where a
  // sample account is sent no 500002.
  EXPECT_EQ(Captions(samples),
            (std::vector<std::string>{"资金账号", "密码", "期货公司服务器", "登录状态", "登录信息",
                                      "登录交易", "客户名称"}));
  const int status = orders.model().column_of("status");
  // Read from the grid's own model, so this is the text a user sees: the status is shown in words
  // and not as its number.
  EXPECT_EQ(orders.grid()->model()->index(0, status).data().toString(), "未登录");
  const int password = orders.model().column_of("password");
  // The password cell must not show the text that was typed in.
  EXPECT_EQ(orders.grid()->model()->index(0, password).data().toString().toStdString().find("pw1"),
            std::string::npos);
  auto* hint = orders.findChild<QLabel*>("lbHint");
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->text().toStdString(), terminal::kAccountListHint);
  for (const char* name : {"btnselectall", "dbSelnone"})
    EXPECT_NE(orders.findChild<QAction*>(name), nullptr);
  EXPECT_EQ(orders.export_action()->text(), "保存(&S)");

  auto* login = orders.findChild<QAction*>("btnLogin");
  ASSERT_NE(login, nullptr);
  EXPECT_EQ(login->text(), "登录选中账号");
  // The trigger runs the same check and requests as LoginSelected: one complete row with both
  // ticks gives the two connects, and the message reaches the grid through the dataset.
  login->trigger();
  EXPECT_EQ(Sent(), (std::vector<std::string>{"600002 A1", "500002 A1"}));
  EXPECT_EQ(orders.grid()->model()->index(0, orders.model().column_of("errmsg")).data().toString(),
            "正在连接服务器...");
}

// Works on the sample list through the navigator's actions; messages and questions go to the
// recording prompts, so no dialog stops the test.
TEST_F(AccountListViewTest, NavigatorAppendsAndDeletesAfterAQuestion) {
  AccountListView view(*data_, link_, prompts_, 1, nullptr);
  Dataset& list = data_->ds("mdAccountInfo2");
  view.findChild<QAction*>("navInsert")->trigger();
  ASSERT_EQ(list.record_count(), 1);
  // A row made by the navigator starts out selected for login.
  EXPECT_EQ(list.as_string("selected"), "True");
  // A second empty row would duplicate the empty account number: refused with a message.
  view.findChild<QAction*>("navInsert")->trigger();
  EXPECT_EQ(list.record_count(), 1);
  // Exactly one message: the first insert has to pass silently and the second to be refused.
  ASSERT_EQ(prompts_.shown.size(), 1u);

  // The recorded prompts take their reply from this list. A no must keep the row, and only the yes
  // further down may remove it.
  prompts_.answers = {false};
  view.findChild<QAction*>("navDelete")->trigger();
  EXPECT_EQ(list.record_count(), 1);
  prompts_.answers = {true};
  view.findChild<QAction*>("navDelete")->trigger();
  EXPECT_EQ(list.record_count(), 0);
}

}  // namespace view_test

}  // namespace
