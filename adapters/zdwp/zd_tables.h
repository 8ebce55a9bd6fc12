// The process-wide tables every ZhiDa reporter of the library shares: instruments,
// currency accounts, orders (with the fills already counted) and positions. Each table
// has its own lock, held only while a map is read or changed: callers copy what they
// need and post it after the lock is released. No two of these locks are ever held
// together.
#pragma once

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "api/ctp/ctp_fields.h"
#include "common/sync.h"

namespace zd {

struct Tables {
  // Instruments by code (tag 227); UnderlyingInstrID holds the three-letter currency.
  CCritSec instrument_lock;
  std::map<std::string, CThostFtdcInstrumentField> instruments;

  // Currency accounts by (account, currency): the tag-11 text of the account answer.
  CCritSec currency_lock;
  std::map<std::pair<std::string, std::string>, std::string> currency_accounts;

  // Orders by (account, order key: zd::order_key of tag 301). `record` is what was
  // posted last; `reported` the status the library's last order message gave, which
  // the record follows as far as the fills counted bear it out (zd::agreed_status).
  struct Order {
    CThostFtdcOrderField record{};
    char reported = 0;
  };
  CCritSec order_lock;
  std::map<std::pair<std::string, std::string>, Order> orders;
  // The fills counted by (account, TradeID), and the lots of fills that came before
  // their order's first message, by (account, order key): added when it comes.
  std::set<std::pair<std::string, std::string>> counted_fills;
  std::map<std::pair<std::string, std::string>, int> early_fills;

  // Positions by (account, instrument, direction); `refreshed` says whether a position
  // answer carried the entry since the account's last position pass began.
  struct Position {
    CThostFtdcInvestorPositionField record{};
    bool refreshed = true;
  };
  CCritSec position_lock;
  std::map<std::tuple<std::string, std::string, char>, Position> positions;
};

// The library's tables (allocated once, never destroyed: library threads may still
// deliver while static destructors run).
Tables& tables();

// The exchange of an instrument of the table; false when it is unknown.
bool exchange_of_contract(const std::string& code, std::string* exchange);
// The price tick of an instrument of the table; 0 when unknown.
double price_tick_of(const std::string& code);
// Stores (or replaces) an instrument.
void store_instrument(const CThostFtdcInstrumentField& instrument);

// The currency account of an account for an instrument: its currency from the instrument
// table, then (account, currency) from the currency-account table; "" when either is
// unknown (logged).
std::string currency_account_of(const std::string& account, const std::string& code);
// Stores (or replaces) the currency account of (account, currency).
void store_currency_account(const std::string& account, const std::string& currency,
                            const std::string& currency_account);
// The account's own currency accounts, in currency order (a copy).
std::vector<std::string> currency_accounts_of(const std::string& account);

// Empties every table (tests), taking each table's lock in turn.
void clear_tables();

}  // namespace zd
