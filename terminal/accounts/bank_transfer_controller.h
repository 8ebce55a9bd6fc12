// BankTransferController: what the transfer window does, without widgets. For one of the
// logged-in accounts it moves money between a registered bank account and the futures
// account (600042 bank to futures, 600043 futures to bank), asks for the bank balance
// (600044) and for the transfer log (600035). The answers reach the data module through
// the dispatcher (mdAccRegister's BankAmt, mdTransferSerial); the controller reads them
// for the chosen account only.
//
// Passwords live only in the request being built: the record and the field are wiped
// once Fut_Request returned, and no password is ever logged.
//
// GUI thread only.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "terminal/accounts/logged_in_accounts.h"
#include "terminal/bridge/request_id.h"

class Prompts;
class TdmData;
struct LibraryLink;

namespace terminal {

class BankTransferController {
 public:
  enum class Direction { kBankToFutures, kFuturesToBank };

  struct Bank {
    std::string bank_account;  // the key of mdAccRegister
    std::string bank_id;
    std::string info;  // BankInfo: "工商银行(****1234)"
  };

  // data, link and prompts must outlive the controller.
  BankTransferController(TdmData& data, const LibraryLink& link, Prompts& prompts);

  // The accounts to choose from, read again; the chosen one stays when it is still there,
  // else the first order account (the first of the list).
  const std::vector<LoggedInAccount>& ReloadAccounts();
  const std::vector<LoggedInAccount>& accounts() const { return accounts_; }
  bool ChooseAccount(int index);
  const LoggedInAccount* account() const;

  // The registered bank accounts of the chosen account (mdAccRegister rows whose AccountID
  // is it), in the dataset's order.
  std::vector<Bank> Banks() const;
  // Chooses a bank account by its number; false when the chosen account has none such.
  bool ChooseBank(const std::string& bank_account);
  const std::string& chosen_bank() const { return bank_account_; }

  // The window was shown: the accounts are read again, the first bank account of the
  // chosen account is chosen, and the transfer log is queried.
  void FormShow();

  // A transfer of amount between the chosen bank account and the chosen futures account.
  // Refused locally, with a message and nothing sent: no account, no bank account, an
  // amount that is not above zero. After sending, the message says whether Fut_Request
  // took the request; a taken one is followed by the log query.
  bool Transfer(Direction direction, const std::string& fund_password,
                const std::string& bank_password, double amount);
  // The balance query for the chosen bank account.
  bool QueryBank(const std::string& fund_password, const std::string& bank_password);
  // The transfer log query of the chosen account. quiet: without an account nothing is
  // said (the window opened before any login).
  bool QueryLog(bool quiet = false);

  // BankAmt of the chosen bank account's row, WithdrawQuota of the chosen account's funds
  // row (either funds table); nullopt when there is no such row.
  std::optional<double> BankBalance() const;
  std::optional<double> WithdrawQuota() const;

 private:
  // Sends a record of type rt with body for the chosen account; a refusal by Fut_Request
  // is reported with what. The record is wiped afterwards.
  template <class Field>
  bool Send(uint32_t rt, const Field& body, const QString& what);

  TdmData& data_;
  const LibraryLink& link_;
  Prompts& prompts_;
  TRequestID request_id_;
  std::vector<LoggedInAccount> accounts_;
  int chosen_ = -1;
  std::string bank_account_;
};

}  // namespace terminal
