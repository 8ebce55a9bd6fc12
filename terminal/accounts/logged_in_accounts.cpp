#include "terminal/accounts/logged_in_accounts.h"

#include <algorithm>
#include <set>

#include "terminal/data/data_module.h"

namespace terminal {

QString LoggedInAccount::caption() const {
  return QStringLiteral("%1 (%2)").arg(
      QString::fromStdString(account),
      kind == 0 ? QStringLiteral("下单账号") : QStringLiteral("样本账号"));
}

std::vector<LoggedInAccount> LoggedInAccounts(TdmData& data) {
  std::vector<LoggedInAccount> out;
  std::set<std::string> taken;
  auto add = [&](const std::string& account, int kind) {
    auto login = data.AccountLoginRsp.find(account);
    if (account.empty() || login == data.AccountLoginRsp.end() || !taken.insert(account).second)
      return;
    out.push_back({account, kind, login->second});
  };
  // The lists' order first; the cursor of each list stays where it is.
  const char* lists[] = {"mdAccountInfo", "mdAccountInfo2"};
  for (int kind = 0; kind < 2; ++kind) {
    Dataset& accounts = data.ds(lists[kind]);
    const int field = accounts.field_index("accno");
    for (int row = 0; field >= 0 && row < accounts.record_count(); ++row) {
      const Value& v = accounts.value_at(row, field);
      if (const auto* s = std::get_if<std::string>(&v)) add(*s, kind);
    }
  }
  // Accounts logged in without a list row (requests of other parts of the program): by
  // group, then by number.
  std::vector<std::string> rest;
  for (const auto& [account, login] : data.AccountLoginRsp)
    if (!taken.count(account)) rest.push_back(account);
  std::sort(rest.begin(), rest.end());
  for (int kind = 0; kind < 2; ++kind)
    for (const std::string& account : rest)
      if ((data.OrderAccounts.count(account) != 0) == (kind == 0)) add(account, kind);
  return out;
}

}  // namespace terminal
