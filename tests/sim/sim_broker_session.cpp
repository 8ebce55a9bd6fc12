// Sessions of the simulated broker over loopback: hello and welcome, authentication and
// login, the queries of the login chain, settlement, and what makes the broker close a
// connection.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "common/gbk.h"
#include "sim/broker/records.h"
#include "tests/sim/broker_test_fixture.h"

namespace simbroker::test {
namespace {

// Drives the broker through whole sessions and checks each answer by request kind and id. A client
// connects and says hello, the fixture keeps the welcome, and login follows, after authentication
// where the account needs it; queries are refused until login has succeeded. Later tests send the
// login chain's queries, compare the session list with the libraries the clients announced, and
// send malformed frames as raw bytes to see the connection closed. The last one checks what a
// refusal echoes.
TEST_F(BrokerTest, WelcomeAndLoginAgreeOnSessionAndTradingDay) {
  auto c = Connect();
  EXPECT_EQ(welcome_.protocol_version, kProtocolVersion);
  EXPECT_EQ(GetText(welcome_.trading_day), kDay);
  Frame login = c->Login(kBroker, kTrader, kTraderPassword, kAppId, kAuthCode);
  ASSERT_EQ(login.kind(), kind::kReqUserLogin);
  EXPECT_FALSE(login.has_error());
  auto rsp = login.As<CThostFtdcRspUserLoginField>();
  EXPECT_STREQ(rsp.TradingDay, kDay);
  EXPECT_STREQ(rsp.UserID, kTrader);
  EXPECT_EQ(rsp.FrontID, welcome_.front_id);
  EXPECT_EQ(rsp.SessionID, welcome_.session_id);
  EXPECT_STREQ(rsp.MaxOrderRef, "0");

  // A second connection is a new session.
  auto other = Connect();
  EXPECT_NE(welcome_.session_id, rsp.SessionID);
}

// One login attempt with the answers expected at both steps. The authentication answer is checked
// just when app_id is not empty.
struct LoginCase {
  const char* name;
  const char* user;
  const char* password;
  const char* app_id;  // empty: no authentication
  const char* auth_code;
  int32_t auth_error;   // answer of the authentication
  int32_t login_error;  // answer of the login
};

// Lets GoogleTest print the case name when a case fails.
void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }

class LoginRefusal : public BrokerTest, public ::testing::WithParamInterface<LoginCase> {};

// Authentication and login are sent as separate steps, so a case can fail at either one. After a
// refused login the connection stays open and still answers, but with the not-logged-in error.
TEST_P(LoginRefusal, AnswersWithTheError) {
  const LoginCase& p = GetParam();
  auto c = Connect();
  // Built by hand instead of passing the codes to Login, because Login returns the login's answer
  // and this test also needs the one before it.
  if (p.app_id[0]) {
    CThostFtdcReqAuthenticateField auth{};
    Put(auth.BrokerID, kBroker);
    Put(auth.UserID, p.user);
    Put(auth.AppID, p.app_id);
    Put(auth.AuthCode, p.auth_code);
    c->Send(kind::kReqAuthenticate, 7, auth);
    auto answers = c->TakeAnswers(kind::kReqAuthenticate, 7);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].error_id(), p.auth_error);
  }
  Frame login = c->Login(kBroker, p.user, p.password);
  EXPECT_EQ(login.error_id(), p.login_error) << login.error_msg();
  // The case that logs in without authentication expects no error and skips these checks.
  if (p.login_error) {
    EXPECT_FALSE(login.error_msg().empty());
    // Not logged in: a query is refused.
    CThostFtdcQryTradingAccountField q{};
    c->Send(kind::kReqQryTradingAccount, 9, q);
    auto answers = c->TakeAnswers(kind::kReqQryTradingAccount, 9);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].error_id(), err::kNotLoggedIn);
  }
}

// WrongPassword authenticates correctly first, so the password alone is at fault. WrongAuthCode
// has the right password and fails at both steps: the failed authentication leaves the session
// unauthenticated. UnknownUser gets the invalid-login error, not the missing-authentication one.
// The last case is an account that needs no authentication.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoginRefusal,
    ::testing::Values(
        LoginCase{"WrongPassword", kTrader, "nope", kAppId, kAuthCode, 0, err::kInvalidLogin},
        LoginCase{"UnknownUser", "999999", "pw", "", "", 0, err::kInvalidLogin},
        LoginCase{"NoAuthentication", kTrader, kTraderPassword, "", "", 0, err::kNotAuthenticated},
        LoginCase{"WrongAuthCode", kTrader, kTraderPassword, kAppId, "WRONG",
                  err::kAuthenticateFailed, err::kNotAuthenticated},
        LoginCase{"AccountWithoutAuthCode", kPlain, kPlainPassword, "", "", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The credentials are right, so the refusal comes from the session being logged in already.
TEST_F(BrokerTest, SecondLoginOnOneSessionIsRefused) {
  auto c = Trader();
  Frame again = c->Login(kBroker, kTrader, kTraderPassword);
  EXPECT_EQ(again.error_id(), err::kDuplicateLogin);
}

// Sends the queries in one session, each with its own request id. The settlement confirmation at
// the start is stored by the broker and read back by the query at the end, so that order matters.
TEST_F(BrokerTest, LoginChainQueriesAnswerTheAccountsData) {
  auto c = Trader();

  CThostFtdcSettlementInfoConfirmField confirm{};
  Put(confirm.ConfirmDate, "20250103");
  Put(confirm.ConfirmTime, "08:30:00");
  c->Send(kind::kReqSettlementInfoConfirm, 1, confirm);
  auto confirmed = c->TakeAnswers(kind::kReqSettlementInfoConfirm, 1);
  ASSERT_EQ(confirmed.size(), 1u);
  EXPECT_STREQ(confirmed[0].As<CThostFtdcSettlementInfoConfirmField>().ConfirmDate, "20250103");
  // The request left InvestorID empty; the broker fills it from the logged-in session.
  EXPECT_STREQ(confirmed[0].As<CThostFtdcSettlementInfoConfirmField>().InvestorID, kTrader);

  CThostFtdcQryInvestorField investor_q{};
  c->Send(kind::kReqQryInvestor, 2, investor_q);
  auto investor = c->TakeAnswers(kind::kReqQryInvestor, 2);
  ASSERT_EQ(investor.size(), 1u);
  auto inv = investor[0].As<CThostFtdcInvestorField>();
  EXPECT_STREQ(inv.InvestorID, kTrader);
  // The record holds the name in GBK, so it is converted before being compared with the UTF-8
  // literal.
  EXPECT_EQ(gbk_to_utf8(inv.InvestorName, sizeof(inv.InvestorName)), "下单账户一");

  CThostFtdcQryAccountregisterField register_q{};
  c->Send(kind::kReqQryAccountregister, 3, register_q);
  auto reg = c->TakeAnswers(kind::kReqQryAccountregister, 3);
  ASSERT_EQ(reg.size(), 1u);
  EXPECT_STREQ(reg[0].As<CThostFtdcAccountregisterField>().AccountID, kTrader);
  EXPECT_STREQ(reg[0].As<CThostFtdcAccountregisterField>().BankAccount, kBankAccount);

  CThostFtdcQryTradingAccountField account_q{};
  c->Send(kind::kReqQryTradingAccount, 4, account_q);
  auto account = c->TakeAnswers(kind::kReqQryTradingAccount, 4);
  ASSERT_EQ(account.size(), 1u);
  auto funds = account[0].As<CThostFtdcTradingAccountField>();
  EXPECT_STREQ(funds.AccountID, kTrader);
  EXPECT_DOUBLE_EQ(funds.PreBalance, 1000000);
  EXPECT_GT(funds.CurrMargin, 0);  // yesterday's positions hold margin
  // No order is resting, so nothing is frozen and margin is the sole deduction.
  EXPECT_NEAR(funds.Available, funds.Balance - funds.CurrMargin, 1e-6);

  CThostFtdcQryInstrumentField instrument_q{};
  c->Send(kind::kReqQryInstrument, 5, instrument_q);
  auto instruments = c->TakeAnswers(kind::kReqQryInstrument, 5);
  ASSERT_EQ(instruments.size(), TestConfig().instruments.size());
  // Every answer but the final one must leave the last flag at 0, or a client would stop reading
  // too early. Writing i + 1 < size() avoids the unsigned wrap that size() - 1 gives on an empty
  // list.
  for (size_t i = 0; i + 1 < instruments.size(); ++i) EXPECT_EQ(instruments[i].header.last, 0);
  auto cu = instruments[0].As<CThostFtdcInstrumentField>();
  EXPECT_STREQ(cu.InstrumentID, "cu2502");
  EXPECT_STREQ(cu.ExchangeID, "SHFE");
  EXPECT_EQ(cu.VolumeMultiple, 5);
  EXPECT_DOUBLE_EQ(cu.PriceTick, 10);
  EXPECT_EQ(cu.PositionDateType, '1');

  CThostFtdcQryInvestorPositionField position_q{};
  c->Send(kind::kReqQryInvestorPosition, 6, position_q);
  auto positions = c->TakeAnswers(kind::kReqQryInvestorPosition, 6);
  ASSERT_EQ(positions.size(), 2u);  // yesterday's cu2502 and m2505
  EXPECT_EQ(positions.back().header.last, 1);

  // Both kinds use request id 8; answers are told apart by kind as well as by id.
  for (uint32_t empty_kind : {kind::kReqQryOrder, kind::kReqQryTrade}) {
    // The size comes from the kind, because a request whose record has the wrong size gets its
    // connection closed.
    std::vector<char> query(RequestRecordSize(empty_kind), 0);
    c->Send(empty_kind, 8, query.data(), query.size());
    auto answers = c->TakeAnswers(empty_kind, 8);
    ASSERT_EQ(answers.size(), 1u) << empty_kind;
    EXPECT_EQ(answers[0].header.last, 1);
    // No data is not an error: a single frame without a record but with the last flag tells the
    // client that the query is complete.
    EXPECT_EQ(answers[0].record_size(), 0u);
    EXPECT_FALSE(answers[0].has_error());
  }

  CThostFtdcQrySettlementInfoConfirmField confirm_q{};
  c->Send(kind::kReqQrySettlementInfoConfirm, 9, confirm_q);
  auto confirm_answer = c->TakeAnswers(kind::kReqQrySettlementInfoConfirm, 9);
  ASSERT_EQ(confirm_answer.size(), 1u);
  EXPECT_STREQ(confirm_answer[0].As<CThostFtdcSettlementInfoConfirmField>().ConfirmTime,
               "08:30:00");
}

// The same rule for four more kinds: exactly one answer, flagged last and with an empty payload,
// so a client waiting for the end of the query does not hang.
TEST_F(BrokerTest, QueriesWithoutDataGetOneEmptyLastAnswer) {
  auto c = Trader();
  for (uint32_t k : {kind::kReqQryNotice, kind::kReqQryParkedOrder,
                     kind::kReqQryCFMMCTradingAccountKey, kind::kReqQryBrokerTradingAlgos}) {
    std::vector<char> query(RequestRecordSize(k), 0);
    int32_t rid = c->next_request_id();
    c->Send(k, rid, query.data(), query.size());
    auto answers = c->TakeAnswers(k, rid);
    ASSERT_EQ(answers.size(), 1u) << k;
    EXPECT_EQ(answers[0].header.last, 1);
    EXPECT_EQ(answers[0].payload.size(), 0u);
  }
}

// The market-data client logs in as the same user as the first trader, yet its library must not
// appear in that user's list. Sessions are listed in the order they connected, so the third is the
// market-data one.
TEST_F(BrokerTest, RecordsTheLibraryNameOfEachTraderSession) {
  auto a = Connect(kClientTrader, kResumeQuick, 0, false, "thosttraderapi_wr.so");
  a->Login(kBroker, kTrader, kTraderPassword, kAppId, kAuthCode);
  auto b = Connect(kClientTrader, kResumeQuick, 0, false, "thosttraderapi.so");
  b->Login(kBroker, kPlain, kPlainPassword);
  auto md = Connect(kClientMd, kResumeQuick, 0, false, "thostmduserapi.so");
  md->Login(kBroker, kTrader, "");

  EXPECT_EQ(broker_->TraderLibraries(kTrader), std::vector<std::string>{"thosttraderapi_wr.so"});
  EXPECT_EQ(broker_->TraderLibraries(kPlain), std::vector<std::string>{"thosttraderapi.so"});
  auto sessions = broker_->Sessions();
  ASSERT_EQ(sessions.size(), 3u);
  EXPECT_EQ(sessions[2].client_kind, kClientMd);
  EXPECT_TRUE(sessions[0].logged_in);
}

// Frames that make the broker close the connection they came on, and only that one.
struct BadFrameCase {
  const char* name;
  // False sends the bytes as the very first thing on the connection, true sends them after a
  // proper hello.
  bool after_hello;
  // A plain function pointer, which the lambdas in the case list convert to because they capture
  // nothing.
  std::string (*bytes)();
};

// Encodes a header from the given values without checking them. The defaults are the ordinary
// ones, so a case spells out what it wants to be wrong. The length is not tied to what follows, so
// a header can announce a payload that is never sent.
std::string Header(uint32_t length, uint32_t kind, uint8_t last = 1, uint8_t has_error = 0,
                   uint8_t flow = 0, uint8_t reserved = 0) {
  FrameHeader h;
  h.length = length;
  h.kind = kind;
  h.last = last;
  h.has_error = has_error;
  h.flow = flow;
  h.reserved = reserved;
  uint8_t raw[kHeaderSize];
  EncodeHeader(h, raw);
  return std::string(reinterpret_cast<char*>(raw), kHeaderSize);
}

void PrintTo(const BadFrameCase& c, std::ostream* os) { *os << c.name; }

// Joins the running broker of the fixture with one bad frame per case.
class BadFrame : public BrokerTest, public ::testing::WithParamInterface<BadFrameCase> {};

// A well-behaved trader is connected before the bad client. Once the bad one is closed, the trader
// must still get through a Sync, which shows that the broker and its other connections go on.
TEST_P(BadFrame, ClosesOnlyThatConnection) {
  const BadFrameCase& p = GetParam();
  auto good = Trader();
  // Made directly instead of through the fixture's Connect, so that the test decides whether a
  // hello is sent at all.
  auto bad = std::make_unique<BrokerClient>();
  ASSERT_TRUE(bad->Connect(broker_->port()));
  if (p.after_hello) bad->Hello(kClientTrader);
  std::string bytes = p.bytes();
  bad->SendRaw(bytes.data(), bytes.size());
  EXPECT_TRUE(bad->WaitClosed());

  good->Sync();
  EXPECT_FALSE(good->closed());
}

// RequestBeforeHello is complete and rightly sized, so just its timing is wrong. OversizedFrame
// sends a header and no payload: the announced length of kMaxPayload + 1 must be enough for the
// broker to close, without waiting for bytes. WrongRecordSize does send the five bytes it
// announces, so the frame is whole and the size for its kind is what fails. SecondHello is a
// full-sized hello on a session that already had one.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadFrame,
    ::testing::Values(
        BadFrameCase{"RequestBeforeHello", false,
                     [] {
                       return Header(sizeof(CThostFtdcQryInvestorField), 600021) +
                              std::string(sizeof(CThostFtdcQryInvestorField), '\0');
                     }},
        BadFrameCase{"OversizedFrame", true, [] { return Header(kMaxPayload + 1, 600021); }},
        BadFrameCase{"FlagByteNotBoolean", true, [] { return Header(0, 600021, 7); }},
        BadFrameCase{"ReservedByteSet", true, [] { return Header(0, 600021, 1, 0, 0, 1); }},
        BadFrameCase{"WrongRecordSize", true,
                     [] { return Header(5, 600021) + std::string(5, '\0'); }},
        BadFrameCase{"UnknownKind", true, [] { return Header(0, 777); }},
        BadFrameCase{"MarketDataRequestOnTraderSession", true,
                     [] { return Header(31, 500003) + std::string(31, '\0'); }},
        BadFrameCase{
            "SecondHello", true,
            [] { return Header(sizeof(Hello), kind::kHello) + std::string(sizeof(Hello), '\0'); }},
        BadFrameCase{"ShortHello", false,
                     [] { return Header(3, kind::kHello) + std::string(3, '\0'); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Password changes are not simulated; their refusals echo the request without the old
// and the new password, logged in or not.
TEST_F(BrokerTest, PasswordChangeRefusalsCarryNoPassword) {
  // One client is logged in and the other has only said hello; the loop runs the same two requests
  // on both.
  auto logged_in = Trader();
  auto anonymous = Connect();
  for (BrokerClient* c : {logged_in.get(), anonymous.get()}) {
    // The login check comes before the check for support, so the same request gets a different
    // error on each client.
    int32_t expected = c == logged_in.get() ? err::kNotSupported : err::kNotLoggedIn;
    CThostFtdcUserPasswordUpdateField user{};
    Put(user.BrokerID, kBroker);
    Put(user.UserID, kTrader);
    Put(user.OldPassword, kTraderPassword);
    Put(user.NewPassword, "new-secret");
    c->Send(kind::kReqUserPasswordUpdate, 31, user);
    auto a = c->TakeAnswers(kind::kReqUserPasswordUpdate, 31);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].error_id(), expected);
    auto echo = a[0].As<CThostFtdcUserPasswordUpdateField>();
    // The user must survive in the echo while both passwords come back empty, so the record is
    // blanked field by field and not dropped as a whole.
    EXPECT_STREQ(echo.UserID, kTrader);
    EXPECT_STREQ(echo.OldPassword, "");
    EXPECT_STREQ(echo.NewPassword, "");

    // The fund password uses a different record type, so its two password fields need their own
    // check.
    CThostFtdcTradingAccountPasswordUpdateField account{};
    Put(account.BrokerID, kBroker);
    Put(account.AccountID, kTrader);
    Put(account.OldPassword, kFundPassword);
    Put(account.NewPassword, "new-fund-secret");
    Put(account.CurrencyID, "CNY");
    c->Send(kind::kReqTradingAccountPasswordUpdate, 32, account);
    auto b = c->TakeAnswers(kind::kReqTradingAccountPasswordUpdate, 32);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].error_id(), expected);
    auto echo2 = b[0].As<CThostFtdcTradingAccountPasswordUpdateField>();
    EXPECT_STREQ(echo2.AccountID, kTrader);
    EXPECT_STREQ(echo2.CurrencyID, "CNY");
    EXPECT_STREQ(echo2.OldPassword, "");
    EXPECT_STREQ(echo2.NewPassword, "");
  }
}

}  // namespace
}  // namespace simbroker::test
