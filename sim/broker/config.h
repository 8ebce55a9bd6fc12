// The simulated broker's configuration: listening address, trading day, quote walk,
// accounts and instruments. Plain values; the broker copies what it keeps.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace simbroker {

// One tradable contract with the exchange's rules and the broker's rates.
struct InstrumentSpec {
  std::string id;        // "cu2501"
  std::string exchange;  // "SHFE", "INE", "DCE", "CZCE", "CFFEX", "GFEX", or a foreign one
  std::string product;   // "cu"
  std::string name;      // UTF-8, e.g. "沪铜2501"
  double tick = 1;
  int multiplier = 1;
  double pre_settlement = 0;  // previous settlement price: centre of the price limits
  double limit_ratio = 0.05;  // upper/lower limit = pre_settlement * (1 +/- ratio), on ticks
  double margin_ratio = 0.1;
  double fee_open_money = 0, fee_close_money = 0, fee_today_money = 0;  // of the turnover
  double fee_open_lot = 0, fee_close_lot = 0, fee_today_lot = 0;        // yuan per lot
  int delivery_year = 0;
  int delivery_month = 0;
  // Margin, fees and profit are counted in this currency.
  std::string currency = "CNY";
  // A net product has one position per instrument: the offset flag is ignored, a buy
  // first reduces a short position and opens a long one with the rest (and the other way
  // round), and there is no today/yesterday split.
  bool net = false;
  // The exchange name the quote fronts use for it (empty: `exchange`).
  std::string quote_exchange;

  double upper_limit() const;
  double lower_limit() const;
  // Rounds a price to the nearest tick.
  double round_to_tick(double price) const;
};

// Yesterday's position of an account at the start of the trading day.
struct YesterdayPosition {
  std::string instrument;
  char direction = '2';  // '2' long, '3' short (CTP position directions)
  int volume = 0;
  double price = 0;  // open price (0: the instrument's previous settlement)
};

// A bank account registered for bank-futures transfers.
struct BankAccountSpec {
  std::string bank_id;  // a bank of the transfer-bank table ("1" .. "8")
  std::string branch_id = "0000";
  std::string account;   // the bank account number
  std::string password;  // the bank password: a setting of the simulated bank only
  double balance = 0;    // the bank balance when the broker starts
};

struct AccountSpec {
  std::string broker_id;
  std::string investor_id;
  std::string password;  // a setting of the simulated account only
  std::string app_id;
  std::string auth_code;  // empty: no authentication needed
  std::string name;       // UTF-8
  double balance = 1000000;
  std::vector<YesterdayPosition> positions;
  // The futures (fund) password that transfers check; empty: the login password.
  std::string fund_password;
  std::vector<BankAccountSpec> banks;
  // Opening funds in currencies other than CNY (`balance` is the CNY one), in the order
  // the configuration gives them.
  std::vector<std::pair<std::string, double>> currencies;

  const std::string& transfer_password() const {
    return fund_password.empty() ? password : fund_password;
  }
};

struct SimBrokerConfig {
  std::string listen_address = "127.0.0.1";
  uint16_t port = 41205;
  std::string trading_day;      // "YYYYMMDD"; empty: today's local date
  int quote_interval_ms = 500;  // period of the random walk; 0: no walk
  uint32_t seed = 1;
  bool trading_hours = false;  // false: orders are taken at any hour
  int front_id = 1;
  // Control connections must present this secret first; empty: none is asked (control
  // connections are taken from loopback addresses only either way).
  std::string control_secret;
  // Quote replay: a CSV file (columns in README.md) whose instruments are quoted from
  // the file instead of the random walk. Empty: no replay.
  std::string replay_file;
  double replay_speed = 1;       // 2: twice as fast as the file's times
  bool replay_loop = false;      // start again from the first row after the last
  bool replay_autostart = true;  // false: wait for the replay control to start it
  // Limits that keep a misbehaving client from taking the broker down.
  int hello_timeout_ms = 10000;  // a connection without a hello by then is closed
  int max_connections = 1000;    // more are closed as soon as they are accepted
  int max_output_mb = 256;       // output waiting for all clients together, in MiB
  int sessions_kept = 1000;      // closed sessions Sessions() still reports
  // The day's store (SQLite file): the trading day's state survives a restart. Empty:
  // nothing is kept (in-process brokers of tests).
  std::string store_file;
  // The foreign instruments (ForeignInstruments) are listed beside the others.
  bool foreign = false;
  std::vector<AccountSpec> accounts;
  std::vector<InstrumentSpec> instruments;

  // Two sample accounts (000101, 000102) and two order accounts (000201, 000202) of
  // broker 9999, and the built-in instruments of the trading day (today).
  static SimBrokerConfig Defaults();
  // The trading day this configuration resolves to: trading_day, else today; with
  // trading_hours on, an evening (from 20:00) belongs to the next weekday's trading day,
  // as the night session does.
  std::string ResolvedTradingDay() const;
};

// The trading day of a local time: its date, or with night_session and a time from
// 20:00 on, the next weekday (Friday evening -> Monday). "YYYYMMDD".
std::string TradingDayOf(const struct tm& local, bool night_session);

// The built-in instruments (SHFE cu al rb au, INE sc, DCE m i p, CZCE SR TA MA,
// CFFEX IF IC IH, GFEX si) with contract months that follow the given trading day.
std::vector<InstrumentSpec> BuiltInInstruments(const std::string& trading_day);

// The foreign set: HKEX HSI and MHI (HKD), SGX CN (USD), NYMEX CL (USD), net products with
// ids of product + YYMM following the given trading day.
std::vector<InstrumentSpec> ForeignInstruments(const std::string& trading_day);

// The six Chinese futures exchanges (their products are not net by default).
bool IsDomesticExchange(const std::string& exchange);

// Reads a configuration file (format in README.md). Keys missing from the file keep the
// values of *out. A relative replay file is taken from the configuration file's folder.
// Returns false with a reason in *error when the file cannot be read or a value is
// invalid; the reason never holds a password or secret.
bool LoadConfigFile(const std::string& path, SimBrokerConfig* out, std::string* error);

}  // namespace simbroker
