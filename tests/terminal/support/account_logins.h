// Logged-in accounts for the settlement and transfer tests: a row in the order or sample
// account list and a kept good login answer, as the account list leaves them.
#pragma once

#include <string>

#include "common/text_helpers.h"
#include "terminal/data/data_module.h"

namespace terminal_test {

inline void add_logged_in_account(TdmData& data, const std::string& account, int kind,
                                  const char* broker_id, const char* trading_day) {
  terminal::Dataset& list = data.ds(kind == 0 ? "mdAccountInfo" : "mdAccountInfo2");
  list.append();
  list.set_value("accno", terminal::Value(account));
  list.post();
  CThostFtdcRspUserLoginField login{};
  copy_field(login.BrokerID, broker_id);
  copy_field(login.UserID, account.c_str());
  copy_field(login.TradingDay, trading_day);
  data.AccountLoginRsp[account] = login;
  if (kind == 0) data.OrderAccounts.insert(account);
}

}  // namespace terminal_test
