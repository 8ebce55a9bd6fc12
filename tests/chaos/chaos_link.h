// What the chaos run's program and its driver agree on: the accounts, their logins and the
// copy-trading link between them.
#pragma once

#include "copytrade/demo/copytrade_rig.h"

namespace chaos {

inline constexpr const char* kSampleAccount = "000101";
inline constexpr const char* kOrderAccount = "000201";
inline constexpr const char* kSamplePassword = "sim101";
inline constexpr const char* kOrderPassword = "sim201";

// A CTP login of the simulated broker's account (the rig's defaults: broker 9999, the
// simulator's app id and auth code).
inline copytrade_rig::AccountLogin Login(const char* account, const char* password) {
  copytrade_rig::AccountLogin login;
  login.account = account;
  login.password = password;
  return login;
}
inline copytrade_rig::AccountLogin SampleLogin() { return Login(kSampleAccount, kSamplePassword); }
inline copytrade_rig::AccountLogin OrderLogin() { return Login(kOrderAccount, kOrderPassword); }

// Mode 0 (every sample order), ratio 1, both directions; a resting hedge is re-ordered
// after 3 s (the run divides it), two ticks further each time, and after two re-orders at
// the market.
inline copytrade_rig::LinkRow Link() {
  copytrade_rig::LinkRow row;
  row.order_account = kOrderAccount;
  row.sample_account = kSampleAccount;
  row.ratio = 1.0;
  row.open_interval = 3;
  row.open_reorder_ticks = 2;
  row.open_reorder_limit = 2;
  row.close_interval = 3;
  row.close_reorder_ticks = 2;
  row.close_reorder_limit = 2;
  return row;
}

}  // namespace chaos
