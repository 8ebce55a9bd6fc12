/*
 * Answers lookups on instruments and currency accounts from the shared maps, returning copies.
 * Finding a currency account goes from instrument code to currency to account text, so both the
 * instrument and the currency account must have been stored first. The order and position maps are
 * reached through tables() and are only emptied here.
 */
#include "adapters/zdwp/zd_tables.h"

#include "adapters/skeleton/field_text.h"
#include "common/log.h"

namespace zd {

Tables& tables() {
  static Tables* t = new Tables;
  return *t;
}

bool exchange_of_contract(const std::string& code, std::string* exchange) {
  Tables& t = tables();
  CPCritSec lock(&t.instrument_lock);
  auto it = t.instruments.find(code);
  if (it == t.instruments.end()) return false;
  *exchange = ctp_text::field_text(it->second.ExchangeID);
  return true;
}

double price_tick_of(const std::string& code) {
  Tables& t = tables();
  CPCritSec lock(&t.instrument_lock);
  auto it = t.instruments.find(code);
  // The 0 for an unknown code fits tick_decimals in zd_text.cpp, which takes a tick not above 0 as
  // no tick.
  return it == t.instruments.end() ? 0 : it->second.PriceTick;
}

void store_instrument(const CThostFtdcInstrumentField& instrument) {
  Tables& t = tables();
  CPCritSec lock(&t.instrument_lock);
  t.instruments[ctp_text::field_text(instrument.InstrumentID)] = instrument;
}

std::string currency_account_of(const std::string& account, const std::string& code) {
  // The currency is copied out in an inner scope so that the instrument lock is released before
  // the currency lock is taken. The log line likewise comes after both are free.
  std::string currency;
  {
    Tables& t = tables();
    CPCritSec lock(&t.instrument_lock);
    auto it = t.instruments.find(code);
    if (it != t.instruments.end()) currency = ctp_text::field_text(it->second.UnderlyingInstrID);
  }
  if (!currency.empty()) {
    Tables& t = tables();
    CPCritSec lock(&t.currency_lock);
    auto it = t.currency_accounts.find({account, currency});
    if (it != t.currency_accounts.end()) return it->second;
  }
  print_log("获取合约 %s 对应的account失败。", ctp_text::log_text(code).c_str());
  return "";
}

void store_currency_account(const std::string& account, const std::string& currency,
                            const std::string& currency_account) {
  Tables& t = tables();
  CPCritSec lock(&t.currency_lock);
  t.currency_accounts[{account, currency}] = currency_account;
}

std::vector<std::string> currency_accounts_of(const std::string& account) {
  Tables& t = tables();
  CPCritSec lock(&t.currency_lock);
  std::vector<std::string> out;
  // Pairs sort by account first and the empty text sorts before any currency, so the search lands
  // on the account's first entry and the loop stops at the next account.
  for (auto it = t.currency_accounts.lower_bound({account, std::string()});
       it != t.currency_accounts.end() && it->first.first == account; ++it)
    out.push_back(it->second);
  return out;
}

void clear_tables() {
  Tables& t = tables();
  {
    CPCritSec lock(&t.instrument_lock);
    t.instruments.clear();
  }
  {
    CPCritSec lock(&t.currency_lock);
    t.currency_accounts.clear();
  }
  {
    // The three order collections are emptied under one hold, so no thread sees counted or early
    // fills left over from orders already gone.
    CPCritSec lock(&t.order_lock);
    t.orders.clear();
    t.counted_fills.clear();
    t.early_fills.clear();
  }
  {
    CPCritSec lock(&t.position_lock);
    t.positions.clear();
  }
}

}  // namespace zd
