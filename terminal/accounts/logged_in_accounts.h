// The accounts the settlement and transfer windows may act for: every account with a
// good trading login answer kept by the data module, order accounts ("下单账号") first,
// then sample accounts ("样本账号"), each group in the order of its account list.
//
// GUI thread only (reads the data module).
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "api/ctp/ctp_fields.h"

class TdmData;

namespace terminal {

struct LoggedInAccount {
  std::string account;                  // the account number (the routing key of its requests)
  int kind = 0;                         // 0 order account, 1 sample account
  CThostFtdcRspUserLoginField login{};  // its last good login answer

  // "000201 (下单账号)": the text of the account drop-downs.
  QString caption() const;
};

std::vector<LoggedInAccount> LoggedInAccounts(TdmData& data);

}  // namespace terminal
