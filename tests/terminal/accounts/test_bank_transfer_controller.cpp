// The transfer window's controller on a recording link: the transfer, balance and log
// requests byte-checked for the chosen account and bank, every transfer followed by the
// log query, local refusals (amount, account, bank) and a refused Fut_Request, and the
// chosen account's banks, balance and withdrawable funds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "terminal/accounts/bank_transfer_controller.h"
#include "terminal/data/data_module.h"
#include "tests/support/program_folder.h"
#include "tests/terminal/support/account_logins.h"
#include "tests/terminal/support/recording_link.h"
#include "tests/terminal/support/recording_prompts.h"

namespace {

using corvane::test::ProgramFolder;
using terminal::BankTransferController;
using terminal::Dataset;
using terminal::Value;
using terminal_test::body_of;
using terminal_test::link_recorder;
using Direction = BankTransferController::Direction;

// Each test starts with two logged-in accounts and three registered banks, two of them under
// 000201, so that a choice of bank exists there. Results are read in three places: the requests
// kept by the shared link recorder, the messages kept by prompts_, and the controller's own
// getters.
class BankTransferControllerTest : public ::testing::Test {
 protected:
  // The recorder is reached through a free function and outlives a single test, so it is reset
  // first. The controller is built last because it takes *dm_ by reference, already holding its
  // accounts, banks and funds.
  void SetUp() override {
    link_recorder().reset();
    link_ = terminal_test::recording_link();
    dm_ = std::make_unique<TdmData>(folder_.path(), link_, options_);
    terminal_test::add_logged_in_account(*dm_, "000201", 0, "9999", "20261217");
    terminal_test::add_logged_in_account(*dm_, "000101", 1, "8888", "20261217");
    // 000201's rows are the first and the third, with 000101's between them, so a bank list has to
    // be filtered by AccountID and cannot be taken as one run of rows.
    bank("000201", "1", "6222000011112222", "工商银行(****2222)", 5000);
    bank("000101", "3", "6216000033334444", "中国银行(****4444)", 700);
    bank("000201", "4", "6227000055556666", "建设银行(****6666)", 9000);
    // The accounts keep their funds in different datasets, and the amounts differ, so a read from
    // the wrong table shows up as 800 in place of 123456.5.
    funds("mdTradingAccount", "000201", 123456.5);
    funds("mdTradingAccount2", "000101", 800);
    controller_ = std::make_unique<BankTransferController>(*dm_, link_, prompts_);
  }
  void bank(const char* account, const char* id, const char* number, const char* info,
            double amount) {
    Dataset& ds = dm_->ds("mdAccRegister");
    ds.append();
    ds.set_value("AccountID", Value(account));
    ds.set_value("BankID", Value(id));
    ds.set_value("BankAccount", Value(number));
    ds.set_value("BankInfo", Value(info));
    ds.set_value("BankAmt", Value(amount));
    // A fatal assertion leaves only this helper: SetUp goes on with its next row, and googletest
    // then skips the test body because SetUp recorded a fatal failure.
    ASSERT_TRUE(ds.post());
  }
  void funds(const char* dataset, const char* account, double quota) {
    Dataset& ds = dm_->ds(dataset);
    ds.append();
    ds.set_value("AccountID", Value(account));
    ds.set_value("WithdrawQuota", Value(quota));
    ASSERT_TRUE(ds.post());
  }
  // Keeps the order of sending, so one comparison with an expected vector checks the number, the
  // types and the order of the requests.
  std::vector<uint32_t> sent_types() const {
    std::vector<uint32_t> out;
    for (const st_cpack& r : link_recorder().requests) out.push_back(uint32_t{r.rt});
    return out;
  }
  // The braces zero the whole struct. The tests compare it with memcmp, so bytes after each
  // string's end and fields not set here must be zero in the sent body too.
  static CThostFtdcQryTransferSerialField log_query(const char* broker, const char* account) {
    CThostFtdcQryTransferSerialField q{};
    std::strcpy(q.BrokerID, broker);
    std::strcpy(q.AccountID, account);
    return q;
  }

  ProgramFolder folder_;
  LibraryLink link_;
  TIniOptions options_;
  terminal_test::RecordingPrompts prompts_;
  std::unique_ptr<TdmData> dm_;
  // Members are destroyed in reverse order, so the controller goes before the data module, prompts
  // and link it was built with.
  std::unique_ptr<BankTransferController> controller_;
};

TEST_F(BankTransferControllerTest, OpeningChoosesTheFirstBankOfTheAccountAndQueriesTheLogOnce) {
  controller_->FormShow();
  ASSERT_NE(controller_->account(), nullptr);
  EXPECT_EQ(controller_->account()->account, "000201");
  const auto banks = controller_->Banks();
  ASSERT_EQ(banks.size(), 2u);  // 000101's bank is not among them
  EXPECT_EQ(banks[0].info, "工商银行(****2222)");
  EXPECT_EQ(controller_->chosen_bank(), "6222000011112222");
  EXPECT_EQ(controller_->BankBalance(), 5000);
  EXPECT_EQ(controller_->WithdrawQuota(), 123456.5);
  // A one-element vector also fails on a second log query, or on a transfer sent merely by opening
  // the window.
  ASSERT_EQ(sent_types(), std::vector<uint32_t>{TID_ReqQryTransferSerial});
  const auto sent = body_of<CThostFtdcQryTransferSerialField>(link_recorder().requests[0]);
  const auto expected = log_query("9999", "000201");
  EXPECT_EQ(std::memcmp(&sent, &expected, sizeof expected), 0);
  EXPECT_STREQ(link_recorder().requests[0].account, "000201");

  // The sample account: its own bank, balance and funds (from the sample funds table).
  ASSERT_TRUE(controller_->ChooseAccount(1));
  // The getters are read after both ChooseAccount and FormShow, so the checks below fix the result
  // of the pair and not which of the two calls replaces the bank.
  controller_->FormShow();
  EXPECT_EQ(controller_->chosen_bank(), "6216000033334444");
  EXPECT_EQ(controller_->BankBalance(), 700);
  EXPECT_EQ(controller_->WithdrawQuota(), 800);
  // This bank is still registered, so the refusal can only come from its belonging to the account
  // that is no longer chosen.
  EXPECT_FALSE(controller_->ChooseBank("6222000011112222"));  // 000201's
}

TEST_F(BankTransferControllerTest, TransfersAndTheBalanceQueryCarryTheChosenAccountAndBank) {
  controller_->FormShow();
  // Picks the bank with BankID 4 instead of the default first one. A request built from the
  // default would carry BankID 1 and fail the byte comparison.
  ASSERT_TRUE(controller_->ChooseBank("6227000055556666"));
  link_recorder().requests.clear();
  struct Case {
    Direction direction;
    uint32_t rt;
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {Direction::kBankToFutures, TID_ReqFromBankToFutureByFuture, "202001",
       "银行转期货请求已提交！"},
      {Direction::kFuturesToBank, TID_ReqFromFutureToBankByFuture, "202002",
       "期货转银行请求已提交！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Each transfer leaves two requests and one message. Without clearing, the second direction
    // would find four requests and two messages.
    link_recorder().requests.clear();
    prompts_.shown.clear();
    ASSERT_TRUE(controller_->Transfer(c.direction, "fund-pw", "bank-pw", 1234.5));
    // The transfer has to come first, with the log query after it. The fatal form also guards the
    // access to requests[0] below.
    ASSERT_EQ(sent_types(), (std::vector<uint32_t>{c.rt, TID_ReqQryTransferSerial}));
    const st_cpack& request = link_recorder().requests[0];
    EXPECT_STREQ(request.account, "000201");
    CThostFtdcReqTransferField expected{};
    std::strcpy(expected.TradeCode, c.code);
    std::strcpy(expected.BankID, "4");
    std::strcpy(expected.BankBranchID, "0000");
    std::strcpy(expected.BrokerID, "9999");
    // The two passwords differ so that swapping them between BankPassWord and Password is caught.
    std::strcpy(expected.BankPassWord, "bank-pw");
    std::strcpy(expected.AccountID, "000201");
    std::strcpy(expected.Password, "fund-pw");
    // The character '1', not the number 1: the two are different bytes to memcmp.
    expected.SecuPwdFlag = '1';
    std::strcpy(expected.CurrencyID, "RMB");
    expected.TradeAmount = 1234.5;
    const auto sent = body_of<CThostFtdcReqTransferField>(request);
    EXPECT_EQ(std::memcmp(&sent, &expected, sizeof expected), 0);
    ASSERT_EQ(prompts_.shown.size(), 1u);
    EXPECT_EQ(prompts_.shown[0].text, QString::fromUtf8(c.message));
  }

  link_recorder().requests.clear();
  ASSERT_TRUE(controller_->QueryBank("fund-pw", "bank-pw"));
  // Unlike a transfer, a balance query is not followed by a log query, so exactly one request is
  // expected.
  ASSERT_EQ(sent_types(), std::vector<uint32_t>{TID_ReqQueryBankAccountMoneyByFuture});
  CThostFtdcReqQueryAccountField expected{};
  std::strcpy(expected.TradeCode, "204002");
  std::strcpy(expected.BankID, "4");
  std::strcpy(expected.BankBranchID, "0000");
  std::strcpy(expected.BrokerID, "9999");
  std::strcpy(expected.BankPassWord, "bank-pw");
  std::strcpy(expected.AccountID, "000201");
  std::strcpy(expected.Password, "fund-pw");
  expected.SecuPwdFlag = '1';
  const auto sent = body_of<CThostFtdcReqQueryAccountField>(link_recorder().requests[0]);
  EXPECT_EQ(std::memcmp(&sent, &expected, sizeof expected), 0);
}

TEST_F(BankTransferControllerTest, BadAmountsMissingChoicesAndRefusalsAreReported) {
  controller_->FormShow();
  struct Case {
    const char* name;
    double amount;
    int request_result;
    const char* message;
    std::vector<uint32_t> sent;
  };
  // The first three cases leave the link willing (result 0), so their refusal must come from the
  // amount check, before anything is sent. NaN needs its own case because a test such as amount <=
  // 0 is false for it. In the last case the transfer is recorded and then refused with -1, which
  // reappears as ErrID=-1.
  const Case cases[] = {
      {"zero", 0, 0, "请输入转账金额！", {}},
      {"negative", -100, 0, "请输入转账金额！", {}},
      {"not a number", std::nan(""), 0, "请输入转账金额！", {}},
      {"refused by Fut_Request",
       100,
       -1,
       "银行转期货请求未能发送！ErrID=-1",
       {TID_ReqFromBankToFutureByFuture}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    link_recorder().requests.clear();
    link_recorder().request_result = c.request_result;
    prompts_.shown.clear();
    EXPECT_FALSE(controller_->Transfer(Direction::kBankToFutures, "f", "b", c.amount));
    EXPECT_EQ(sent_types(), c.sent);  // no log query after a refusal either
    ASSERT_EQ(prompts_.shown.size(), 1u);
    EXPECT_EQ(prompts_.shown[0].text, QString::fromUtf8(c.message));
  }

  // No bank registered for the account; no logged-in account at all.
  link_recorder().request_result = 0;
  // The bank chosen at the first FormShow was valid until now. Showing the form again over the
  // emptied table must leave no bank chosen.
  dm_->ds("mdAccRegister").empty();
  controller_->FormShow();
  prompts_.shown.clear();
  link_recorder().requests.clear();
  // The amount is valid and the link accepts again, so the missing bank is the only ground left
  // for refusing.
  EXPECT_FALSE(controller_->Transfer(Direction::kFuturesToBank, "f", "b", 10));
  EXPECT_FALSE(controller_->QueryBank("f", "b"));
  EXPECT_EQ(prompts_.shown.back().text, QStringLiteral("请选择银行账户！"));
  dm_->AccountLoginRsp.clear();
  controller_->FormShow();  // says nothing: the window may open before any login
  EXPECT_FALSE(controller_->QueryLog());
  EXPECT_EQ(prompts_.shown.back().text, QStringLiteral("请先登录并选择资金账号！"));
  // The requests were last cleared before the Transfer without a bank, so this covers every call
  // since then, including FormShow without a login.
  EXPECT_TRUE(link_recorder().requests.empty());
  // An absent balance is an empty optional, which stays distinct from a real balance of zero.
  EXPECT_FALSE(controller_->BankBalance().has_value());
}

}  // namespace
