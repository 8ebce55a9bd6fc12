// The account lists and the funds grid over the real Tradehub.so, BA_CTP.so and
// Followcore.so, logged in to accountsvcd on the run's rabbitmq-server, against a
// simbrokerd started by the test on a loopback port: accounts log in from their lists
// and their funds land in their groups, refusals show the broker's text, a dropped
// connection logs in again without a failure, and a loss rule closes a position at the
// broker once the price moves against it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "api/ctp/ctp_fields.h"
#include "common/clock.h"
#include "common/text_helpers.h"
#include "gateway/type_codes.h"
#include "terminal/accounts/account_list_controller.h"
#include "terminal/app/terminal_units.h"
#include "terminal/data/data_module.h"
#include "terminal/data/data_monitor.h"
#include "terminal/data/server_status.h"
#include "terminal/trading/funds_grid_controller.h"
#include "tests/terminal/support/broker_scene.h"
#include "tests/terminal/support/recording_prompts.h"
#include "tests/terminal/support/terminal_test_support.h"

namespace {

using terminal::AccountListController;
using terminal::Dataset;
using terminal::Value;

// kOrder goes into the first account list (mdAccountInfo) and kSample into the second
// (mdAccountInfo2). Both numbers also name account sections in the simulated broker's
// configuration.
constexpr const char* kOrder = "000201";
constexpr const char* kSample = "000101";
constexpr const char* kInstrument = "m2609";
// Joins the tables: AddServer stores it as the server's name and AddAccount refers to it from each
// account.
constexpr const char* kServer = "模拟期货";
// The limit for each single wait, not for a whole test; a wait ends as soon as its condition
// holds.
constexpr int kWaitSeconds = 90;

// Moved on only by the loss rule test, and read through fake_clock once set_clock_source has
// installed it.
uint64_t g_fake_ms = 1000000;
uint64_t fake_clock() { return g_fake_ms; }

// Builds the terminal's data layer without its windows and drives it against the simulated broker.
// Answers arrive through the Qt event loop, so tests wait with process_events_until, which keeps
// events running, and never with a plain sleep. Each test gets a fresh scene and fresh lists.
class AccountLoginAgainstTheBroker : public ::testing::Test {
 protected:
  void SetUp() override {
    // Account 000201 begins with two long lots of m2609 opened at 3000, and 000101 with none. The
    // passwords and the instrument's multiplier of 10 are what the tests below count on.
    scene_.Start(
        "[account 000201]\nbroker_id = 9999\npassword = sim201\n"
        "app_id = simclient\nauth_code = 0000000000000000\n"
        "balance = 1000000\npositions = m2609:long:2:3000\n\n"
        "[account 000101]\nbroker_id = 9999\npassword = sim101\n"
        "app_id = simclient\nauth_code = 0000000000000000\n"
        "balance = 1000000\n\n"
        "[instrument m2609]\nexchange = DCE\ntick = 1\nmultiplier = 10\n"
        "price = 3000\nlimit = 0.07\nmargin = 0.1\n",
        kWaitSeconds);
    // A fatal assertion inside Start only returns from Start, so SetUp has to check for it before
    // going on.
    ASSERT_FALSE(HasFatalFailure());
    // The quote begins at the position's opening price, so there is no profit or loss until a test
    // moves it.
    Control({"quote", kInstrument, "--last", "3000", "--bid", "2999:100", "--ask", "3001:100"});
    units_ = std::make_unique<TerminalUnits>(scene_.folder().path());
    ASSERT_TRUE(units_->Initialise(prompts_));
    data_ = std::make_unique<TdmData>(scene_.folder().path(), units_->link(), units_->options());
    monitor_ = std::make_unique<TFrmDataMonitor>(*data_);
    data_->StartApis();
    // The tests begin with the service login done. If it fails, GoogleTest skips the test body.
    ServiceLogin();
  }

  // Runs even when SetUp stopped half way, hence the check of data_. Objects go in the reverse
  // order of their construction: controllers and monitor before the data they were built on, and
  // that before the units whose link it was given.
  void TearDown() override {
    orders_.reset();
    samples_.reset();
    if (data_) data_->StopApis();
    monitor_.reset();
    data_.reset();
    units_.reset();
    scene_.Stop();
    // Puts the normal clock back for the tests that follow in the same process.
    set_clock_source(nullptr);
  }

  std::string Control(const std::vector<std::string>& words) { return scene_.Control(words); }

  void ServiceLogin() {
    st_cpack request;
    clear_cpack(request);
    request.rt = TID_SvcLogin;
    request.rid = static_cast<uint32_t>(units_->link().Fut_GetNextRequestID());
    copy_field(request.body.sname, "u8001");
    copy_field(request.body.sname2, "pw8001");
    // A result of 0 only says the request was sent; the answer shows up later as ServiceLoggedIn.
    ASSERT_EQ(units_->link().Fut_Request(&request), 0);
    ASSERT_TRUE(
        terminal_test::process_events_until([&] { return data_->ServiceLoggedIn; }, kWaitSeconds));
  }

  // Adds the one server entry both accounts use, so a different auth_code affects the two of them
  // alike.
  void AddServer(const std::string& auth_code) {
    Dataset& servers = data_->ds("mdFutServers");
    ASSERT_TRUE(servers.append());
    servers.set_value("name", Value(kServer));
    servers.set_value("interfacetype", Value("CTP"));
    ASSERT_TRUE(servers.set_text(servers.field_index("BrokerID"), "9999"));
    // The scene has a single front address, which fills both address fields.
    const std::string front = scene_.front();
    servers.set_value("add1", Value(front));
    servers.set_value("add2", Value(front));
    // auth1 carries the app_id from the broker's configuration, and auth2 the code that goes with
    // it.
    servers.set_value("auth1", Value("simclient"));
    servers.set_value("auth2", Value(auth_code));
    ASSERT_TRUE(servers.post());
  }

  // The list name decides the account's group. The server named here has to exist already, so
  // LogInBoth calls AddServer first.
  void AddAccount(const char* list, const char* accno, const char* password, bool loginmd) {
    Dataset& ds = data_->ds(list);
    ASSERT_TRUE(ds.append());
    ds.set_value("accno", Value(accno));
    ASSERT_TRUE(ds.set_text(ds.field_index("password"), password));
    ds.set_value("server", Value(kServer));
    ds.set_value("loginmd", Value(loginmd));
    ASSERT_TRUE(ds.post());
  }

  // Both lists with their controllers; the order account also logs in to market data.
  void LogInBoth(const char* order_password = "sim201",
                 const std::string& auth_code = "0000000000000000") {
    AddServer(auth_code);
    AddAccount("mdAccountInfo", kOrder, order_password, true);
    AddAccount("mdAccountInfo2", kSample, "sim101", false);
    // The index picks the list: 0 works on mdAccountInfo, 1 on mdAccountInfo2. The rows are posted
    // before the controllers are made.
    orders_ = std::make_unique<AccountListController>(*data_, units_->link(), prompts_, 0,
                                                      TFutRspManager::Instance());
    samples_ = std::make_unique<AccountListController>(*data_, units_->link(), prompts_, 1,
                                                       TFutRspManager::Instance());
    // The outcome of a login is not known on return; tests follow it with WaitStatus.
    orders_->LoginSelected();
    samples_->LoginSelected();
  }

  std::string Field(const char* list, const char* accno, const char* field) {
    Dataset& ds = data_->ds(list);
    const terminal::Bookmark b = ds.find("accno", {Value(std::string(accno))});
    if (b == 0) return "<none>";
    const int f = ds.field_index(field);
    return ds.format_value(f, ds.record_value(b, f));
  }
  std::string StatusName(const char* list, const char* accno) {
    const Value status(static_cast<int64_t>(std::stoi(Field(list, accno, "status"))));
    const Value name = data_->ds("mdLoginStatus").lookup("name", status, "value");
    return std::get<std::string>(name);
  }
  // False when the status has not been reached within kWaitSeconds. A state that is passed through
  // between two checks can be missed; a test that needs them all has to hook the dataset.
  bool WaitStatus(const char* list, const char* accno, const char* status_name) {
    return terminal_test::process_events_until(
        [&] { return StatusName(list, accno) == status_name; }, kWaitSeconds);
  }
  // What the status bar's trade panel shows.
  static std::string TradePanel() { return ServerStatus().TradeStatus.toStdString(); }

  // Declared in the order they are built, each after the objects it is constructed from, so
  // implicit destruction also runs the right way round.
  terminal_test::BrokerScene scene_;
  terminal_test::RecordingPrompts prompts_;
  std::unique_ptr<TerminalUnits> units_;
  std::unique_ptr<TdmData> data_;
  std::unique_ptr<TFrmDataMonitor> monitor_;
  std::unique_ptr<AccountListController> orders_;
  std::unique_ptr<AccountListController> samples_;
};

// Checks the good path and also that the groups stay apart: each account's funds must be in its
// own table and absent from the other.
TEST_F(AccountLoginAgainstTheBroker, BothListsLogInAndTheirFundsLandInTheirGroups) {
  LogInBoth();
  ASSERT_TRUE(WaitStatus("mdAccountInfo", kOrder, "登录成功"))
      << Field("mdAccountInfo", kOrder, "errmsg");
  ASSERT_TRUE(WaitStatus("mdAccountInfo2", kSample, "登录成功"))
      << Field("mdAccountInfo2", kSample, "errmsg");
  EXPECT_EQ(Field("mdAccountInfo", kOrder, "errmsg"), "交易接口已登录");
  EXPECT_EQ(data_->AccountLoginRsp.count(kOrder), 1u);
  EXPECT_EQ(data_->AccountLoginRsp.count(kSample), 1u);
  // The set holds the first list's account only; the sample account must not be counted among
  // those that trade.
  EXPECT_EQ(data_->OrderAccounts, (std::unordered_set<std::string>{kOrder}));

  Dataset& order_funds = data_->ds("mdTradingAccount");
  Dataset& sample_funds = data_->ds("mdTradingAccount2");
  ASSERT_TRUE(terminal_test::process_events_until(
      [&] {
        // Called by hand on each check, so the test does not depend on a timer of the monitor.
        monitor_->FundsTimer();
        return order_funds.find("AccountID", {Value(std::string(kOrder))}) != 0 &&
               sample_funds.find("AccountID", {Value(std::string(kSample))}) != 0;
      },
      kWaitSeconds));
  // A bookmark of 0 means no such record.
  EXPECT_EQ(order_funds.find("AccountID", {Value(std::string(kSample))}), 0u);
  EXPECT_EQ(sample_funds.find("AccountID", {Value(std::string(kOrder))}), 0u);
  // Only the order account was added with loginmd set, so this answer comes from its market data
  // login.
  EXPECT_TRUE(terminal_test::process_events_until([&] { return data_->MdLoginRsp.UserID[0] != 0; },
                                                  kWaitSeconds));
}

TEST_F(AccountLoginAgainstTheBroker, WrongPasswordShowsTheBrokersText) {
  LogInBoth("wrong");
  ASSERT_TRUE(WaitStatus("mdAccountInfo", kOrder, "登录失败"));
  const std::string text = Field("mdAccountInfo", kOrder, "errmsg");
  // rfind with position 0 tests for a prefix. The size check after it makes sure that the broker's
  // own text follows the terminal's wording.
  EXPECT_EQ(text.rfind("交易接口登录失败-", 0), 0u) << text;
  EXPECT_GT(text.size(), std::string("交易接口登录失败-").size()) << text;
  // One account's refusal must not hold up the other.
  ASSERT_TRUE(WaitStatus("mdAccountInfo2", kSample, "登录成功"));
}

// Covers both directions of the trade panel: a success elsewhere does not hide a refusal, and the
// refusal disappears once that account is logged in.
TEST_F(AccountLoginAgainstTheBroker, TradePanelShowsLoggedInOnceTheRefusedAccountLogsIn) {
  LogInBoth("wrong");
  ASSERT_TRUE(WaitStatus("mdAccountInfo", kOrder, "登录失败"));
  ASSERT_TRUE(WaitStatus("mdAccountInfo2", kSample, "登录成功"));
  // The worst state of the accounts, whichever answer came last.
  EXPECT_EQ(TradePanel(), Field("mdAccountInfo", kOrder, "errmsg"));

  Dataset& list = data_->ds("mdAccountInfo");
  // edit() works on the current record, so the row has to be located first.
  ASSERT_TRUE(list.locate("accno", Value(std::string(kOrder))));
  list.edit();
  ASSERT_TRUE(list.set_text(list.field_index("password"), "sim201"));
  ASSERT_TRUE(list.post());
  // Only the first list logs in again; the sample account has stayed logged in.
  orders_->LoginSelected();
  ASSERT_TRUE(WaitStatus("mdAccountInfo", kOrder, "登录成功"))
      << Field("mdAccountInfo", kOrder, "errmsg");
  EXPECT_EQ(TradePanel(), "交易接口已登录");
}

TEST_F(AccountLoginAgainstTheBroker,
       DuplicateLoginRefusedAfterAGoodOneLeavesTheTradePanelLoggedIn) {
  LogInBoth();
  ASSERT_TRUE(WaitStatus("mdAccountInfo", kOrder, "登录成功"));
  ASSERT_TRUE(WaitStatus("mdAccountInfo2", kSample, "登录成功"));
  ASSERT_EQ(TradePanel(), "交易接口已登录");

  // A second login on the session in force, as after a reconnection where the adapter
  // logged in by itself: the broker refuses it as a duplicate.
  data_->TradeLoginErr = {};
  // Built by hand and sent straight over the link, since the request has to go out while the
  // account is already logged in.
  st_cpack request;
  clear_cpack(request);
  request.rt = TID_ReqUserLogin;
  request.rid = static_cast<uint32_t>(units_->link().Fut_GetNextRequestID());
  copy_field(request.account, kOrder);
  // The CTP login structure has the same broker, user and password as the first login, so being a
  // duplicate is the only reason left to refuse it.
  CThostFtdcReqUserLoginField body{};
  copy_field(body.BrokerID, "9999");
  copy_field(body.UserID, kOrder);
  copy_field(body.Password, "sim201");
  copy_field(body.UserProductInfo, "simclient");
  put_body(request, body);
  // App id and authentication code travel beside the CTP structure, in two spare text fields of
  // the packet.
  copy_field(request.body.vsvarstr0, "simclient");
  copy_field(request.body.vsvarstr1, "0000000000000000");
  ASSERT_EQ(units_->link().Fut_Request(&request), 0);
  // TradeLoginErr was cleared above, so a non-zero ErrorID can only come from an answer received
  // since then.
  ASSERT_TRUE(terminal_test::process_events_until([&] { return data_->TradeLoginErr.ErrorID != 0; },
                                                  kWaitSeconds));
  // The account lists were handed the answer with the dispatcher; let them act on it.
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(StatusName("mdAccountInfo", kOrder), "登录成功");
  EXPECT_EQ(TradePanel(), "交易接口已登录");
}

// Authentication comes before the login, so the text has a different prefix from that of a wrong
// password, and no login answer may be recorded for the account.
TEST_F(AccountLoginAgainstTheBroker, WrongAuthCodeShowsTheAuthenticationFailure) {
  LogInBoth("sim201", "1111111111111111");
  ASSERT_TRUE(WaitStatus("mdAccountInfo", kOrder, "登录失败"));
  const std::string text = Field("mdAccountInfo", kOrder, "errmsg");
  EXPECT_EQ(text.rfind("交易接口认证失败-", 0), 0u) << text;
  EXPECT_GT(text.size(), std::string("交易接口认证失败-").size()) << text;
  EXPECT_EQ(data_->AccountLoginRsp.count(kOrder), 0u);
  // The server entry is both accounts': the order account's failure is the one shown.
  ASSERT_TRUE(WaitStatus("mdAccountInfo2", kSample, "登录失败"));
  EXPECT_EQ(TradePanel(), text);
}

// A reconnection has to go from disconnected to logged in without showing a failure on the way.
// Polling could miss a short-lived state, so a hook records the status at each post of the row.
TEST_F(AccountLoginAgainstTheBroker, DroppedConnectionLogsInAgainWithoutAFailure) {
  LogInBoth();
  ASSERT_TRUE(WaitStatus("mdAccountInfo", kOrder, "登录成功"));
  // Every state the row passes through from here on.
  std::vector<int64_t> states;
  Dataset& list = data_->ds("mdAccountInfo");
  // The dataset's own hook is kept and called from the new one, so whatever depends on it goes on
  // working during the test.
  Dataset::Hook mirror = list.after_post;
  list.after_post = [&](Dataset& d) {
    if (d.as_string("accno") == kOrder) states.push_back(d.as_int("status"));
    if (mirror) mirror(d);
  };
  // Dropped only after the hook is in place; otherwise the first state recorded might not be the
  // disconnection.
  Control({"drop-account", kOrder});
  // Status 3 is the logged-in state, the same one StatusName gives as 登录成功 further down.
  ASSERT_TRUE(terminal_test::process_events_until(
      [&] { return !states.empty() && states.back() == 3; }, kWaitSeconds));
  EXPECT_EQ(states.front(), 0);  // the disconnection was seen
  for (int64_t s : states) EXPECT_NE(s, 2) << Field("mdAccountInfo", kOrder, "errmsg");
  // Answers still on the way (the adapter's own login, duplicates) leave it logged in.
  terminal_test::process_events_until([] { return false; }, 3);
  EXPECT_EQ(StatusName("mdAccountInfo", kOrder), "登录成功");
  // Checked a second time because the list may have grown during those three seconds.
  for (int64_t s : states) EXPECT_NE(s, 2);
  // The recording hook refers to local variables of this test, while the dataset lives on until
  // TearDown.
  list.after_post = mirror;
}

// Two long lots opened at 3000 with a multiplier of 10 lose (2950 - 3000) * 2 * 10 = -1000 when
// the price falls to 2950. That is below the rule's limit of -500, so the position has to be
// closed.
TEST_F(AccountLoginAgainstTheBroker, LossRuleClosesThePositionWhenThePriceFalls) {
  LogInBoth();
  ASSERT_TRUE(WaitStatus("mdAccountInfo", kOrder, "登录成功"));
  Dataset& positions = data_->ds("mdPosition");
  // The position must have reached the terminal before the rule can have anything to act on.
  ASSERT_TRUE(terminal_test::process_events_until(
      [&] { return positions.locate("InvestorID", Value(std::string(kOrder))); }, kWaitSeconds));

  Dataset& accounts = data_->ds("mdAccountInfo");
  ASSERT_TRUE(accounts.locate("accno", Value(std::string(kOrder))));
  accounts.edit();
  // The rule is stored in the account's row as three parts: the quantity to watch, the comparison
  // and the limit.
  accounts.set_value("str0", Value("平仓+持仓盈亏"));
  accounts.set_value("str1", Value("<"));
  accounts.set_value("dbl0", Value(-500.0));
  ASSERT_TRUE(accounts.post());

  // Installed only now, so the logins above ran on the normal clock.
  set_clock_source(&fake_clock);
  terminal::FundsGridController funds(*data_, 0);
  funds.timer().stop();  // ticks come from the loop below, on the fake clock
  funds.SetRiskEnabled(true);
  // 2950 is within the daily limit of 7 percent around 3000, which allows 2790 to 3210.
  Control({"quote", kInstrument, "--last", "2950", "--bid", "2949:100", "--ask", "2951:100"});

  // One pass a second of real time: the fake clock moves past both intervals each time.
  QElapsedTimer paced;
  paced.start();
  // Makes the first pass run at once: 0 - (-1000) is not less than 1000.
  int64_t last_pass = -1000;
  // The lots the broker holds for the account in the instrument (its positions table:
  // instrument, exchange, direction, date, position, ...).
  auto broker_position = [&] {
    // Asks the broker itself, so the test does not rely on the terminal's own view of the
    // position. Reading ends at "open lots:", and a heading is skipped because its fifth word is
    // not a number. Rows of the same instrument are added up.
    std::istringstream text(Control({"positions", kOrder}));
    std::string line;
    int lots = 0;
    while (std::getline(text, line) && line != "open lots:") {
      std::istringstream row(line);
      std::string instrument, exchange, direction, date;
      int position = 0;
      if (row >> instrument >> exchange >> direction >> date >> position &&
          instrument == kInstrument)
        lots += position;
    }
    return lots;
  };
  // Proves that the table is read correctly; a parser that found nothing would return 0 and look
  // like a closed position.
  ASSERT_EQ(broker_position(), 2);
  int held = 2;
  ASSERT_TRUE(terminal_test::process_events_until(
      [&] {
        // The condition is checked far more often than once a second, and each full pass queries
        // the broker.
        if (paced.elapsed() - last_pass < 1000) return false;
        last_pass = paced.elapsed();
        // Six seconds of fake time for each real second.
        g_fake_ms += 6000;
        // Tick applies the rule and FundsTimer keeps the funds coming. The closing order takes
        // time to fill, so several passes may be needed before held reaches 0.
        funds.Tick();
        monitor_->FundsTimer();
        held = broker_position();
        return held == 0;
      },
      kWaitSeconds))
      << held << " lots still held:\n"
      << Control({"positions", kOrder});
}

}  // namespace
