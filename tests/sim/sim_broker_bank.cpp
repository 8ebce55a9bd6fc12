// Bank-futures transfers over loopback sessions: both directions with their answers and
// returns, the password and amount checks, the bank balance query, and the transfer
// serial, banks and account registers answered from the same data.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "common/gbk.h"
#include "tests/sim/broker_test_fixture.h"

namespace simbroker::test {
namespace {

CThostFtdcReqTransferField Transfer(const char* trade_code, double amount,
                                    const std::string& bank_password = kBankPassword,
                                    const std::string& password = kFundPassword,
                                    const std::string& bank_id = kBankId) {
  CThostFtdcReqTransferField f{};
  Put(f.TradeCode, trade_code);
  Put(f.BankID, bank_id);
  Put(f.BankBranchID, "0000");
  Put(f.BrokerID, kBroker);
  Put(f.BankPassWord, bank_password);
  Put(f.AccountID, kTrader);
  Put(f.Password, password);
  f.SecuPwdFlag = '1';
  Put(f.CurrencyID, "RMB");
  f.TradeAmount = amount;
  return f;
}

// Every password field of a record the broker sent is empty.
template <class T>
void ExpectNoPasswords(const T& f) {
  EXPECT_STREQ(f.BankPassWord, "");
  EXPECT_STREQ(f.Password, "");
}

struct TransferCase {
  const char* name;
  uint32_t kind;  // kReqFromBankToFutureByFuture or kReqFromFutureToBankByFuture
  double amount;
  const char* bank_password;
  const char* password;
  const char* bank_id;
  int error;
};

void PrintTo(const TransferCase& c, std::ostream* os) { *os << c.name; }

class TransferTest : public BrokerTest, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(TransferTest, AnswersReturnsAndMovesTheMoneyOnlyWhenTaken) {
  const TransferCase& p = GetParam();
  auto c = Trader();
  auto other = Trader();  // a second session of the account hears the return too
  Funds before = *broker_->GetFunds(kTrader);
  bool to_future = p.kind == kind::kReqFromBankToFutureByFuture;

  c->Send(
      p.kind, 21,
      Transfer(to_future ? "202001" : "202002", p.amount, p.bank_password, p.password, p.bank_id));
  auto answer = c->TakeAnswers(p.kind, 21);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].error_id(), p.error) << answer[0].error_msg();
  auto echo = answer[0].As<CThostFtdcReqTransferField>();
  ExpectNoPasswords(echo);
  EXPECT_DOUBLE_EQ(echo.TradeAmount, p.amount);
  EXPECT_NE(echo.PlateSerial, 0);

  Funds after = *broker_->GetFunds(kTrader);
  double bank_after = broker_->GetBanks(kTrader)[0].balance;
  for (BrokerClient* s : {c.get(), other.get()}) {
    if (p.error == 0) {
      auto ret = s->TakeKind(to_future ? kind::kRtnFromBankToFutureByFuture
                                       : kind::kRtnFromFutureToBankByFuture);
      ASSERT_TRUE(ret);
      auto r = ret->As<CThostFtdcRspTransferField>();
      ExpectNoPasswords(r);
      EXPECT_EQ(r.ErrorID, 0);
      EXPECT_DOUBLE_EQ(r.TradeAmount, p.amount);
      EXPECT_STREQ(r.AccountID, kTrader);
      EXPECT_STREQ(r.BankAccount, kBankAccount);
      EXPECT_STREQ(r.TradeCode, to_future ? "202001" : "202002");
      EXPECT_EQ(r.PlateSerial, echo.PlateSerial);
    } else {
      auto ret = s->TakeKind(to_future ? kind::kErrRtnBankToFutureByFuture
                                       : kind::kErrRtnFutureToBankByFuture);
      ASSERT_TRUE(ret);
      EXPECT_EQ(ret->error_id(), p.error);
      ExpectNoPasswords(ret->As<CThostFtdcReqTransferField>());
    }
  }
  double moved = p.error ? 0 : p.amount;
  EXPECT_DOUBLE_EQ(after.deposit, before.deposit + (to_future ? moved : 0));
  EXPECT_DOUBLE_EQ(after.withdraw, before.withdraw + (to_future ? 0 : moved));
  EXPECT_DOUBLE_EQ(after.balance, before.balance + (to_future ? moved : -moved));
  EXPECT_DOUBLE_EQ(bank_after, kBankBalance + (to_future ? -moved : moved));

  // The transfer serial lists it, refused or taken, with its outcome.
  CThostFtdcQryTransferSerialField q{};
  c->Send(kind::kReqQryTransferSerial, 22, q);
  auto serial = c->TakeAnswers(kind::kReqQryTransferSerial, 22);
  ASSERT_EQ(serial.size(), 1u);
  auto row = serial[0].As<CThostFtdcTransferSerialField>();
  EXPECT_EQ(row.PlateSerial, echo.PlateSerial);
  EXPECT_EQ(row.ErrorID, p.error);
  EXPECT_DOUBLE_EQ(row.TradeAmount, p.amount);
  if (p.error) {
    EXPECT_FALSE(gbk_to_utf8(row.ErrorMsg, sizeof(row.ErrorMsg)).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TransferTest,
    ::testing::Values(
        TransferCase{"BankToFutures", kind::kReqFromBankToFutureByFuture, 20000, kBankPassword,
                     kFundPassword, kBankId, 0},
        TransferCase{"FuturesToBank", kind::kReqFromFutureToBankByFuture, 30000.5, kBankPassword,
                     kFundPassword, kBankId, 0},
        TransferCase{"WrongBankPassword", kind::kReqFromBankToFutureByFuture, 100, "nope",
                     kFundPassword, kBankId, err::kBankPasswordWrong},
        TransferCase{"WrongFundPassword", kind::kReqFromFutureToBankByFuture, 100, kBankPassword,
                     "nope", kBankId, err::kFundPasswordWrong},
        // The login password is not the fund password of this account.
        TransferCase{"LoginPasswordIsNotTheFundPassword", kind::kReqFromFutureToBankByFuture, 100,
                     kBankPassword, kTraderPassword, kBankId, err::kFundPasswordWrong},
        TransferCase{"EmptyPasswords", kind::kReqFromBankToFutureByFuture, 100, "", "", kBankId,
                     err::kBankPasswordWrong},
        TransferCase{"BankNotRegistered", kind::kReqFromBankToFutureByFuture, 100, kBankPassword,
                     kFundPassword, "4", err::kBankAccountNotFound},
        TransferCase{"MoreThanTheBankHolds", kind::kReqFromBankToFutureByFuture, 50000.01,
                     kBankPassword, kFundPassword, kBankId, err::kBankBalanceShort},
        TransferCase{"MoreThanCanBeWithdrawn", kind::kReqFromFutureToBankByFuture, 5000000,
                     kBankPassword, kFundPassword, kBankId, err::kWithdrawQuotaShort},
        TransferCase{"ZeroAmount", kind::kReqFromBankToFutureByFuture, 0, kBankPassword,
                     kFundPassword, kBankId, err::kTransferAmountWrong},
        TransferCase{"FractionOfAFen", kind::kReqFromBankToFutureByFuture, 10.001, kBankPassword,
                     kFundPassword, kBankId, err::kTransferAmountWrong}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BrokerTest, TransfersEachWayAddUpInFundsAndBank) {
  auto c = Trader();
  c->Send(kind::kReqFromBankToFutureByFuture, 1, Transfer("202001", 12000));
  c->Send(kind::kReqFromFutureToBankByFuture, 2, Transfer("202002", 2000));
  ASSERT_EQ(c->TakeAnswers(kind::kReqFromBankToFutureByFuture, 1).size(), 1u);
  ASSERT_EQ(c->TakeAnswers(kind::kReqFromFutureToBankByFuture, 2).size(), 1u);

  CThostFtdcQryTradingAccountField q{};
  c->Send(kind::kReqQryTradingAccount, 3, q);
  auto funds = c->TakeAnswers(kind::kReqQryTradingAccount, 3);
  ASSERT_EQ(funds.size(), 1u);
  auto f = funds[0].As<CThostFtdcTradingAccountField>();
  EXPECT_DOUBLE_EQ(f.Deposit, 12000);
  EXPECT_DOUBLE_EQ(f.Withdraw, 2000);
  EXPECT_DOUBLE_EQ(broker_->GetBanks(kTrader)[0].balance, kBankBalance - 10000);
  auto transfers = broker_->GetTransfers(kTrader);
  ASSERT_EQ(transfers.size(), 2u);
  EXPECT_LT(transfers[0].plate_serial, transfers[1].plate_serial);
}

struct BalanceCase {
  const char* name;
  const char* bank_password;
  const char* password;
  int error;
};

void PrintTo(const BalanceCase& c, std::ostream* os) { *os << c.name; }

class BankBalance : public BrokerTest, public ::testing::WithParamInterface<BalanceCase> {};

TEST_P(BankBalance, AnswersAndReturnsTheBalanceWhenThePasswordsMatch) {
  const BalanceCase& p = GetParam();
  auto c = Trader();
  CThostFtdcReqQueryAccountField q{};
  Put(q.TradeCode, "204002");
  Put(q.BankID, kBankId);
  Put(q.BankBranchID, "0000");
  Put(q.BrokerID, kBroker);
  Put(q.BankPassWord, p.bank_password);
  Put(q.AccountID, kTrader);
  Put(q.Password, p.password);
  q.SecuPwdFlag = '1';
  c->Send(kind::kReqQueryBankAccountMoneyByFuture, 5, q);
  auto answer = c->TakeAnswers(kind::kReqQueryBankAccountMoneyByFuture, 5);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].error_id(), p.error);
  ExpectNoPasswords(answer[0].As<CThostFtdcReqQueryAccountField>());
  if (p.error == 0) {
    auto ret = c->TakeKind(kind::kRtnQueryBankBalanceByFuture);
    ASSERT_TRUE(ret);
    auto n = ret->As<CThostFtdcNotifyQueryAccountField>();
    ExpectNoPasswords(n);
    EXPECT_DOUBLE_EQ(n.BankFetchAmount, kBankBalance);
    EXPECT_DOUBLE_EQ(n.BankUseAmount, kBankBalance);
    EXPECT_STREQ(n.BankAccount, kBankAccount);
  } else {
    auto ret = c->TakeKind(kind::kErrRtnQueryBankBalanceByFuture);
    ASSERT_TRUE(ret);
    EXPECT_EQ(ret->error_id(), p.error);
  }
  EXPECT_TRUE(broker_->GetTransfers(kTrader).empty());  // a query is no transfer
}

INSTANTIATE_TEST_SUITE_P(Cases, BankBalance,
                         ::testing::Values(BalanceCase{"Good", kBankPassword, kFundPassword, 0},
                                           BalanceCase{"WrongBankPassword", "x", kFundPassword,
                                                       err::kBankPasswordWrong},
                                           BalanceCase{"WrongFundPassword", kBankPassword, "x",
                                                       err::kFundPasswordWrong}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BrokerTest, BanksAndRegistersAreAnsweredFromTheConfiguration) {
  auto c = Trader();
  CThostFtdcQryAccountregisterField reg_q{};
  c->Send(kind::kReqQryAccountregister, 1, reg_q);
  auto reg = c->TakeAnswers(kind::kReqQryAccountregister, 1);
  ASSERT_EQ(reg.size(), 1u);
  auto r = reg[0].As<CThostFtdcAccountregisterField>();
  EXPECT_STREQ(r.BankID, kBankId);
  EXPECT_STREQ(r.BankAccount, kBankAccount);
  EXPECT_STREQ(r.AccountID, kTrader);

  CThostFtdcQryTransferBankField bank_q{};
  c->Send(kind::kReqQryTransferBank, 2, bank_q);
  auto banks = c->TakeAnswers(kind::kReqQryTransferBank, 2);
  ASSERT_GE(banks.size(), 2u);
  bool registered_bank_listed = false;
  for (const Frame& f : banks) {
    auto b = f.As<CThostFtdcTransferBankField>();
    EXPECT_FALSE(gbk_to_utf8(b.BankName, sizeof(b.BankName)).empty());
    registered_bank_listed = registered_bank_listed || std::string(b.BankID) == kBankId;
  }
  EXPECT_TRUE(registered_bank_listed);

  CThostFtdcQryContractBankField contract_q{};
  Put(contract_q.BankID, kBankId);
  c->Send(kind::kReqQryContractBank, 3, contract_q);
  auto contract = c->TakeAnswers(kind::kReqQryContractBank, 3);
  ASSERT_EQ(contract.size(), 1u);
  EXPECT_STREQ(contract[0].As<CThostFtdcContractBankField>().BrokerID, kBroker);
  EXPECT_STREQ(contract[0].As<CThostFtdcContractBankField>().BankID, kBankId);

  // An account without banks has no register and refuses transfers.
  auto plain = Connect();
  plain->Login(kBroker, kPlain, kPlainPassword);
  plain->Send(kind::kReqQryAccountregister, 4, reg_q);
  auto none = plain->TakeAnswers(kind::kReqQryAccountregister, 4);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].record_size(), 0u);
}

TEST_F(BrokerTest, TransferNeedsALoggedInSession) {
  auto c = Connect();
  c->Send(kind::kReqFromBankToFutureByFuture, 1, Transfer("202001", 100));
  auto answer = c->TakeAnswers(kind::kReqFromBankToFutureByFuture, 1);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].error_id(), err::kNotLoggedIn);
  ExpectNoPasswords(answer[0].As<CThostFtdcReqTransferField>());
  EXPECT_TRUE(broker_->GetTransfers(kTrader).empty());
}

}  // namespace
}  // namespace simbroker::test
