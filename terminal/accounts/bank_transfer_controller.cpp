/*
 * Builds the transfer and query requests for one chosen account and reads the results back from
 * the data module. The shared state is a copied account list, an index into it and the number of
 * the chosen bank account; the number is cleared when the account changes, so it is not carried
 * over to another one. Transfer, QueryBank and QueryLog check the choice, fill a field and pass it
 * to Send, which wraps it in an st_cpack and calls Fut_Request. No method waits for an answer:
 * BankBalance and WithdrawQuota read whatever the datasets hold when they are called.
 */
#include "terminal/accounts/bank_transfer_controller.h"

#include <string.h>

#include <cmath>
#include <cstring>

#include "common/gbk.h"
#include "common/text_helpers.h"
#include "gateway/type_codes.h"
#include "terminal/bridge/library_link.h"
#include "terminal/data/data_module.h"
#include "terminal/widgets/prompts.h"

namespace terminal {

namespace {

// Overwrites memory that held a password; the compiler may not drop it as a dead store.
template <class T>
void wipe(T& object) {
  // Through the reference, sizeof covers the whole object. T must be a flat struct: zeroing the
  // bytes of something like a std::string would corrupt it.
  explicit_bzero(&object, sizeof object);
}

const QString kTitle = QStringLiteral("提示");

}  // namespace

BankTransferController::BankTransferController(TdmData& data, const LibraryLink& link,
                                               Prompts& prompts)
    : data_(data), link_(link), prompts_(prompts), request_id_(link) {
  ReloadAccounts();
}

const std::vector<LoggedInAccount>& BankTransferController::ReloadAccounts() {
  // Copied as text because the next assignment replaces the elements account() points into.
  // Example: with A and B listed and B chosen, a new list of B and C moves chosen_ from 1 to 0 and
  // keeps the bank account; a list of only A and C falls back to index 0, A, and clears it.
  const std::string kept = account() ? account()->account : std::string();
  accounts_ = LoggedInAccounts(data_);
  chosen_ = accounts_.empty() ? -1 : 0;
  for (size_t i = 0; i < accounts_.size(); ++i)
    if (accounts_[i].account == kept) chosen_ = static_cast<int>(i);
  if (!account() || account()->account != kept) bank_account_.clear();
  return accounts_;
}

// An index outside the list, such as the -1 of an empty combo box, is refused and leaves both
// choices as they were. Choosing the same account again keeps its bank account.
bool BankTransferController::ChooseAccount(int index) {
  if (index < 0 || index >= static_cast<int>(accounts_.size())) return false;
  if (index != chosen_) bank_account_.clear();
  chosen_ = index;
  return true;
}

// The pointer leads into accounts_ and is valid only until the next ReloadAccounts.
const LoggedInAccount* BankTransferController::account() const {
  if (chosen_ < 0 || chosen_ >= static_cast<int>(accounts_.size())) return nullptr;
  return &accounts_[static_cast<size_t>(chosen_)];
}

std::vector<BankTransferController::Bank> BankTransferController::Banks() const {
  std::vector<Bank> out;
  const LoggedInAccount* chosen = account();
  if (!chosen) return out;
  Dataset& banks = data_.ds("mdAccRegister");
  const int account_field = banks.field_index("AccountID");
  const int number_field = banks.field_index("BankAccount");
  const int id_field = banks.field_index("BankID");
  const int info_field = banks.field_index("BankInfo");
  for (int row = 0; row < banks.record_count(); ++row) {
    if (banks.display_text_at(row, account_field) != chosen->account) continue;
    out.push_back({banks.display_text_at(row, number_field), banks.display_text_at(row, id_field),
                   banks.display_text_at(row, info_field)});
  }
  return out;
}

// Only the rows of the chosen account are searched, so a number registered for another account is
// refused. On false the earlier choice stays.
bool BankTransferController::ChooseBank(const std::string& bank_account) {
  for (const Bank& bank : Banks()) {
    if (bank.bank_account == bank_account) {
      bank_account_ = bank_account;
      return true;
    }
  }
  return false;
}

void BankTransferController::FormShow() {
  ReloadAccounts();
  const std::vector<Bank> banks = Banks();
  // ChooseBank serves as the test here: an earlier choice that is still registered stays, and only
  // otherwise does the first bank account take its place.
  if (!banks.empty() && !ChooseBank(bank_account_)) bank_account_ = banks.front().bank_account;
  QueryLog(true);
}

// Callers must have checked that account() is not null, since it is dereferenced here. A true
// result means that Fut_Request took the request, not that the transfer or query succeeded.
template <class Field>
bool BankTransferController::Send(uint32_t rt, const Field& body, const QString& what) {
  st_cpack record;
  // A local st_cpack starts with indeterminate bytes, so it is cleared before the fields are set.
  clear_cpack(record);
  record.rt = rt;
  record.rid = static_cast<uint32_t>(request_id_.Next());
  put_body(record, body);
  copy_field(record.account, account()->account.c_str());
  const int result = link_.Fut_Request(&record);
  // The record holds its own copy of the body, passwords included. It is wiped before the result
  // is looked at, so the refusal path is covered too; the caller wipes its field itself.
  wipe(record);
  if (result != 0) {
    prompts_.Error(QStringLiteral("错误"),
                   QStringLiteral("%1请求未能发送！ErrID=%2").arg(what).arg(result));
    return false;
  }
  return true;
}

bool BankTransferController::Transfer(Direction direction, const std::string& fund_password,
                                      const std::string& bank_password, double amount) {
  const bool to_futures = direction == Direction::kBankToFutures;
  const QString what = to_futures ? QStringLiteral("银行转期货") : QStringLiteral("期货转银行");
  const LoggedInAccount* chosen = account();
  if (!chosen) {
    prompts_.Warning(kTitle, QStringLiteral("请先登录并选择资金账号！"));
    return false;
  }
  const std::vector<Bank> banks = Banks();
  const Bank* bank = nullptr;
  // The number is looked up again because the rows may have changed since it was chosen. bank
  // points into the local vector banks, which therefore has to stay alive until the fields are
  // copied.
  for (const Bank& b : banks)
    if (b.bank_account == bank_account_) bank = &b;
  if (!bank) {
    prompts_.Warning(kTitle, QStringLiteral("请选择银行账户！"));
    return false;
  }
  // Written as a negation so that NaN is refused as well: every ordered comparison with NaN is
  // false. Infinity passes the first test and is caught by isfinite.
  if (!(amount > 0) || !std::isfinite(amount)) {
    prompts_.Warning(kTitle, QStringLiteral("请输入转账金额！"));
    return false;
  }
  CThostFtdcReqTransferField field{};
  // The trade code and the request type passed to Send both follow from to_futures, so the two
  // cannot disagree: 202001 goes with bank to futures, 202002 with the reverse.
  copy_field(field.TradeCode, to_futures ? "202001" : "202002");
  copy_field(field.BankID, bank->bank_id.c_str());
  copy_field(field.BankBranchID, "0000");
  copy_field(field.BrokerID, chosen->login.BrokerID);
  put_gbk(field.BankPassWord, bank_password);
  copy_field(field.AccountID, chosen->account.c_str());
  put_gbk(field.Password, fund_password);
  field.SecuPwdFlag = '1';
  copy_field(field.CurrencyID, "RMB");
  field.TradeAmount = amount;
  const bool sent = Send(
      to_futures ? TID_ReqFromBankToFutureByFuture : TID_ReqFromFutureToBankByFuture, field, what);
  // Comes before the early return, so the passwords in field are cleared after a refused request
  // too.
  wipe(field);
  if (!sent) return false;
  prompts_.Information(kTitle, what + QStringLiteral("请求已提交！"));
  // The outcome of this log query does not change the result: the transfer itself has already been
  // taken.
  QueryLog();
  return true;
}

bool BankTransferController::QueryBank(const std::string& fund_password,
                                       const std::string& bank_password) {
  const LoggedInAccount* chosen = account();
  if (!chosen) {
    prompts_.Warning(kTitle, QStringLiteral("请先登录并选择资金账号！"));
    return false;
  }
  std::string bank_id;
  for (const Bank& b : Banks())
    if (b.bank_account == bank_account_) bank_id = b.bank_id;
  // Covers both a bank account that is no longer registered and a row without a bank ID.
  if (bank_id.empty()) {
    prompts_.Warning(kTitle, QStringLiteral("请选择银行账户！"));
    return false;
  }
  CThostFtdcReqQueryAccountField field{};
  copy_field(field.TradeCode, "204002");
  copy_field(field.BankID, bank_id.c_str());
  copy_field(field.BankBranchID, "0000");
  copy_field(field.BrokerID, chosen->login.BrokerID);
  put_gbk(field.BankPassWord, bank_password);
  copy_field(field.AccountID, chosen->account.c_str());
  put_gbk(field.Password, fund_password);
  field.SecuPwdFlag = '1';
  const bool sent =
      Send(TID_ReqQueryBankAccountMoneyByFuture, field, QStringLiteral("查询银行余额"));
  wipe(field);
  return sent;
}

// quiet silences only the warning about a missing account; a refusal by Fut_Request is still
// reported by Send. The field carries no password, so it is not wiped here.
bool BankTransferController::QueryLog(bool quiet) {
  const LoggedInAccount* chosen = account();
  if (!chosen) {
    if (!quiet) prompts_.Warning(kTitle, QStringLiteral("请先登录并选择资金账号！"));
    return false;
  }
  CThostFtdcQryTransferSerialField field{};
  copy_field(field.BrokerID, chosen->login.BrokerID);
  copy_field(field.AccountID, chosen->account.c_str());
  return Send(TID_ReqQryTransferSerial, field, QStringLiteral("查询转账流水"));
}

std::optional<double> BankTransferController::BankBalance() const {
  const LoggedInAccount* chosen = account();
  if (!chosen || bank_account_.empty()) return std::nullopt;
  Dataset& banks = data_.ds("mdAccRegister");
  const int account_field = banks.field_index("AccountID");
  const int number_field = banks.field_index("BankAccount");
  const int amount_field = banks.field_index("BankAmt");
  for (int row = 0; row < banks.record_count(); ++row) {
    if (banks.display_text_at(row, account_field) != chosen->account ||
        banks.display_text_at(row, number_field) != bank_account_)
      continue;
    const Value& v = banks.value_at(row, amount_field);
    // A matching row whose BankAmt holds no double also gives nullopt, so an unknown balance is
    // not taken for zero.
    if (const auto* d = std::get_if<double>(&v)) return *d;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<double> BankTransferController::WithdrawQuota() const {
  const LoggedInAccount* chosen = account();
  if (!chosen) return std::nullopt;
  for (const char* name : {"mdTradingAccount", "mdTradingAccount2"}) {
    Dataset& funds = data_.ds(name);
    const int account_field = funds.field_index("AccountID");
    const int quota_field = funds.field_index("WithdrawQuota");
    for (int row = 0; row < funds.record_count(); ++row) {
      if (funds.display_text_at(row, account_field) != chosen->account) continue;
      const Value& v = funds.value_at(row, quota_field);
      // Unlike in BankBalance, a matching row without a double does not end the search: the
      // remaining rows and then the second funds table are still tried.
      if (const auto* d = std::get_if<double>(&v)) return *d;
    }
  }
  return std::nullopt;
}

}  // namespace terminal
