/*
 * Builds the broker's configuration, either from sample accounts and generated contracts or from a
 * sectioned text file laid over a configuration passed in. LoadConfigFile first splits the text
 * into sections, then applies them in file order to a copy, which it hands back only when
 * everything succeeded. Product sections become rules that generate expands into contract months.
 * That expansion waits until all sections are read, because the trading day it starts from may be
 * set by one of them.
 */
#include "sim/broker/config.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

#include "sim/broker/bank.h"
#include "sim/broker/file_text.h"
#include "sim/broker/local_time.h"

namespace simbroker {

// Goes to the nearest multiple of tick: with tick 0.5, 800.3 is 1600.6 ticks, which rounds to 1601
// and gives 800.5. Without a positive tick the price comes back unchanged, which also keeps the
// division away from zero.
double InstrumentSpec::round_to_tick(double price) const {
  if (tick <= 0) return price;
  return std::round(price / tick) * tick;
}

double InstrumentSpec::upper_limit() const {
  if (tick <= 0) return pre_settlement * (1 + limit_ratio);
  // Rounded down onto the tick grid so the limit is itself a valid price.
  return std::floor(pre_settlement * (1 + limit_ratio) / tick + 1e-9) * tick;
}

// Mirror of upper_limit: rounded up, so the limit stays within the ratio, and with 1e-9 subtracted
// so that a quotient a hair above a whole number does not gain a tick. With pre_settlement 3501,
// limit_ratio 0.07 and tick 1, 3255.93 becomes 3256.
double InstrumentSpec::lower_limit() const {
  if (tick <= 0) return pre_settlement * (1 - limit_ratio);
  return std::ceil(pre_settlement * (1 - limit_ratio) / tick - 1e-9) * tick;
}

namespace {

// A product and the rule that lists its contract months.
struct ProductRule {
  InstrumentSpec base;      // id empty; product, exchange, rates and prices set
  std::vector<int> months;  // empty: every month
  // Number of contracts to list, not the number of months to look ahead.
  int count = 3;
  // false starts with the month after the trading day's, true with that month itself.
  bool from_current = false;
};

// Leaves the fees to by_money or by_lot and the id to generate. limit and margin are fractions, so
// 0.07 means 7 percent.
InstrumentSpec product(const char* id, const char* exchange, const char* name, double tick,
                       int multiplier, double price, double limit, double margin) {
  InstrumentSpec s;
  s.product = id;
  s.exchange = exchange;
  s.name = name;
  s.tick = tick;
  s.multiplier = multiplier;
  s.pre_settlement = price;
  s.limit_ratio = limit;
  s.margin_ratio = margin;
  return s;
}

// Completes a rule with the money-based fees; the per-lot fees keep the defaults of
// InstrumentSpec. Only this helper can start a rule at the current month.
ProductRule by_money(InstrumentSpec s, double open, double close, double today,
                     std::vector<int> months, int count, bool from_current = false) {
  s.fee_open_money = open;
  s.fee_close_money = close;
  s.fee_today_money = today;
  return ProductRule{s, std::move(months), count, from_current};
}

// Counterpart of by_money for the per-lot fees; its rules start with the month after the trading
// day's.
ProductRule by_lot(InstrumentSpec s, double open, double close, double today,
                   std::vector<int> months, int count) {
  s.fee_open_lot = open;
  s.fee_close_lot = close;
  s.fee_today_lot = today;
  return ProductRule{s, std::move(months), count, false};
}

std::vector<ProductRule> built_in_products() {
  // Left empty, which generate reads as every month.
  const std::vector<int> all;
  const std::vector<int> jan_may_sep = {1, 5, 9};
  return {
      by_money(product("cu", "SHFE", "沪铜", 10, 5, 72000, 0.07, 0.10), 0.00005, 0.00005, 0.0001,
               all, 3),
      by_lot(product("al", "SHFE", "沪铝", 5, 5, 19500, 0.07, 0.10), 3, 3, 0, all, 3),
      by_money(product("rb", "SHFE", "螺纹钢", 1, 10, 3500, 0.07, 0.10), 0.0001, 0.0001, 0.0001,
               {1, 5, 10}, 3),
      by_lot(product("au", "SHFE", "沪金", 0.02, 1000, 560, 0.08, 0.10), 10, 10, 0,
             {2, 4, 6, 8, 10, 12}, 3),
      by_lot(product("sc", "INE", "原油", 0.1, 1000, 560, 0.08, 0.10), 20, 20, 0, all, 3),
      by_lot(product("m", "DCE", "豆粕", 1, 10, 3000, 0.06, 0.08), 1.5, 1.5, 1.5, jan_may_sep, 3),
      by_money(product("i", "DCE", "铁矿石", 0.5, 100, 800, 0.10, 0.12), 0.0001, 0.0001, 0.0001,
               jan_may_sep, 3),
      by_lot(product("p", "DCE", "棕榈油", 2, 10, 8000, 0.06, 0.08), 2.5, 2.5, 2.5, jan_may_sep, 3),
      by_lot(product("SR", "CZCE", "白糖", 1, 10, 6000, 0.06, 0.07), 3, 3, 0, jan_may_sep, 3),
      by_lot(product("TA", "CZCE", "PTA", 2, 5, 5800, 0.06, 0.07), 3, 3, 0, jan_may_sep, 3),
      by_lot(product("MA", "CZCE", "甲醇", 1, 10, 2500, 0.07, 0.08), 2, 2, 6, jan_may_sep, 3),
      by_money(product("IF", "CFFEX", "沪深300", 0.2, 300, 3800, 0.10, 0.12), 0.000023, 0.000023,
               0.00023, all, 2, true),
      by_money(product("IC", "CFFEX", "中证500", 0.2, 200, 5500, 0.10, 0.12), 0.000023, 0.000023,
               0.00023, all, 2, true),
      by_money(product("IH", "CFFEX", "上证50", 0.2, 300, 2600, 0.10, 0.12), 0.000023, 0.000023,
               0.00023, all, 2, true),
      by_money(product("si", "GFEX", "工业硅", 5, 5, 12000, 0.05, 0.09), 0.0001, 0.0001, 0, all, 3),
  };
}

// Lists a product's contracts after (or from) the trading day's month.
void generate(const ProductRule& rule, const std::string& trading_day,
              std::vector<InstrumentSpec>* out) {
  // Expects YYYYMMDD with at least four characters, since substr(4, 2) throws on a shorter text. A
  // year or month that makes no sense lists nothing.
  int year = std::atoi(trading_day.substr(0, 4).c_str());
  int month = std::atoi(trading_day.substr(4, 2).c_str());
  if (year <= 0 || month < 1 || month > 12) return;
  if (!rule.from_current) {
    // December rolls over into January of the next year; the step at the end of the loop does the
    // same.
    if (++month > 12) {
      month = 1;
      ++year;
    }
  }
  int made = 0;
  // Walks month by month until enough contracts are made. A trading day in March 2025 with months
  // 1, 5, 10 and count 3 starts at April and lists 2505, 2510 and 2601. The 48 steps bound the
  // walk, so a rule with a single month yields at most four contracts whatever its count.
  for (int step = 0; step < 48 && made < rule.count; ++step) {
    bool listed = rule.months.empty() ||
                  std::find(rule.months.begin(), rule.months.end(), month) != rule.months.end();
    if (listed) {
      InstrumentSpec s = rule.base;
      char code[32];
      // CZCE codes carry one digit of the year: May 2025 gives SR505 there, but rb2505 on SHFE.
      if (s.exchange == "CZCE") {
        snprintf(code, sizeof(code), "%d%02d", year % 10, month);
      } else {
        snprintf(code, sizeof(code), "%02d%02d", year % 100, month);
      }
      // The name takes the four-digit month at every exchange, so the name of SR505 ends in 2505.
      char yymm[32];
      snprintf(yymm, sizeof(yymm), "%02d%02d", year % 100, month);
      s.id = s.product + code;
      s.name = s.name + yymm;
      s.delivery_year = year;
      s.delivery_month = month;
      out->push_back(s);
      ++made;
    }
    if (++month > 12) {
      month = 1;
      ++year;
    }
  }
}

// A comment starts with ';' or '#' at the start of the line or after a blank.
std::string strip_comment(const std::string& line) {
  // A marker glued to other text stays part of the value: "pw#1 # note" becomes "pw#1 ", and the
  // caller trims the blank that is left.
  for (size_t i = 0; i < line.size(); ++i) {
    if ((line[i] == ';' || line[i] == '#') &&
        (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
      return line.substr(0, i);
    }
  }
  return line;
}

// One bracketed block of the file, still as text; the values are converted and checked only when
// the section is applied.
struct Section {
  std::string kind;                           // "broker", "account", "product", "instrument"
  std::string arg;                            // the id after the kind
  std::map<std::string, std::string> values;  // keys lower-case; first occurrence wins
  // Line of the section's header. Errors about a key report this line, not the key's own.
  int line = 0;
};

// Succeeds only when strtod uses up the whole text and the result is finite, so "12x", "inf" and
// empty text fail and leave out untouched. Exponent forms such as "1e3" are accepted.
bool parse_number(const std::string& text, double* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// Typed access to the keys of one section. An absent key counts as success and leaves the target
// as it was, so callers preset the default and chain reads with &&; the first failure stops the
// chain with its reason in error. Only a reference and a pointer are held, so the section and the
// error string must outlive the reader.
class SectionReader {
 public:
  SectionReader(const Section& s, std::string* error) : s_(s), error_(error) {}

  // Cannot fail; it returns true so that it fits into the same && chains as Number and Int.
  bool Text(const char* key, std::string* out) {
    auto it = s_.values.find(key);
    if (it != s_.values.end()) *out = it->second;
    return true;
  }
  bool Number(const char* key, double* out) {
    auto it = s_.values.find(key);
    if (it == s_.values.end()) return true;
    if (!parse_number(it->second, out)) return Fail(key, it->second);
    return true;
  }
  // Reads through a double, so "1e3" gives 1000 while "2.5" is refused. The range is checked
  // before the cast because converting a double that does not fit into int is undefined. The
  // lookup with at() finds its key: an absent one leaves v equal to *out, which passes the check.
  bool Int(const char* key, int* out) {
    double v = *out;
    if (!Number(key, &v)) return false;
    if (v != std::floor(v) || v < -2147483648.0 || v > 2147483647.0) {
      return Fail(key, s_.values.at(key));
    }
    *out = static_cast<int>(v);
    return true;
  }
  // Returns false in every case, so a caller can store the reason and leave with one return
  // statement.
  bool Fail(const char* key, const std::string& value) {
    std::ostringstream why;
    why << "line " << s_.line << ": invalid value '" << value << "' for " << key;
    *error_ = why.str();
    return false;
  }

 private:
  const Section& s_;
  std::string* error_;
};

// Lays the section's keys over spec and then checks the merged result, so values the section left
// out are checked as well. A failure can leave spec partly changed; the caller has to discard it.
bool read_instrument_keys(const Section& s, InstrumentSpec* spec, std::string* error) {
  SectionReader r(s, error);
  int multiplier = spec->multiplier;
  bool ok = r.Text("exchange", &spec->exchange) && r.Text("name", &spec->name) &&
            r.Text("product", &spec->product) && r.Number("tick", &spec->tick) &&
            r.Int("multiplier", &multiplier) && r.Number("price", &spec->pre_settlement) &&
            r.Number("limit", &spec->limit_ratio) && r.Number("margin", &spec->margin_ratio) &&
            r.Number("fee_open_money", &spec->fee_open_money) &&
            r.Number("fee_close_money", &spec->fee_close_money) &&
            r.Number("fee_today_money", &spec->fee_today_money) &&
            r.Number("fee_open_lot", &spec->fee_open_lot) &&
            r.Number("fee_close_lot", &spec->fee_close_lot) &&
            r.Number("fee_today_lot", &spec->fee_today_lot);
  if (!ok) return false;
  spec->multiplier = multiplier;
  // An exchange id goes into 9-byte record fields: 1-8 capital letters or digits.
  if (spec->exchange.empty() || spec->exchange.size() > 8 ||
      spec->exchange.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") !=
          std::string::npos) {
    return r.Fail("exchange", spec->exchange);
  }
  // -1 stands for a key that was not given. Then the exchange decides: the ones IsDomesticExchange
  // knows are not net, all others are.
  int net = -1;
  if (!(r.Text("currency", &spec->currency) && r.Int("net", &net) &&
        r.Text("quote_exchange", &spec->quote_exchange))) {
    return false;
  }
  if (spec->currency.size() != 3 ||
      spec->currency.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos) {
    return r.Fail("currency", spec->currency);
  }
  if (net != -1 && net != 0 && net != 1) return r.Fail("net", std::to_string(net));
  spec->net = net == -1 ? !IsDomesticExchange(spec->exchange) : net == 1;
  if (spec->quote_exchange.size() > 8) return r.Fail("quote_exchange", spec->quote_exchange);
  if (spec->tick <= 0) return r.Fail("tick", std::to_string(spec->tick));
  if (spec->multiplier <= 0) return r.Fail("multiplier", std::to_string(spec->multiplier));
  if (spec->pre_settlement <= 0) return r.Fail("price", std::to_string(spec->pre_settlement));
  if (spec->limit_ratio <= 0 || spec->limit_ratio >= 1) {
    return r.Fail("limit", std::to_string(spec->limit_ratio));
  }
  // Must follow the tick check and uses the tick just read: a price of 3500.4 with tick 1 is
  // stored as 3500.
  spec->pre_settlement = spec->round_to_tick(spec->pre_settlement);
  return true;
}

bool parse_positions(const std::string& text, std::vector<YesterdayPosition>* out,
                     std::string* error) {
  // Items have the form instrument:long or short:volume, with an optional fourth part for the
  // price. "rb2505:long:3:3480" gives direction '2', volume 3 and price 3480; without the last
  // part the price keeps its default. Empty items are skipped, so a trailing comma does no harm.
  // Items before a bad one have already been appended to out.
  std::stringstream items(text);
  std::string item;
  while (std::getline(items, item, ',')) {
    item = TrimText(item);
    if (item.empty()) continue;
    std::vector<std::string> parts;
    std::stringstream fields(item);
    std::string f;
    while (std::getline(fields, f, ':')) parts.push_back(TrimText(f));
    YesterdayPosition p;
    double volume = 0;
    // The count of parts is tested first, so parts[2] is read only when it exists. The volume must
    // be a positive whole number.
    if (parts.size() < 3 || parts.size() > 4 || parts[0].empty() ||
        !parse_number(parts[2], &volume) || volume <= 0 || volume != std::floor(volume) ||
        (parts.size() == 4 && !parse_number(parts[3], &p.price))) {
      *error = "invalid position '" + item + "'";
      return false;
    }
    std::string dir = LowerText(parts[1]);
    if (dir == "long") {
      p.direction = '2';
    } else if (dir == "short") {
      p.direction = '3';
    } else {
      *error = "invalid position direction '" + parts[1] + "'";
      return false;
    }
    p.instrument = parts[0];
    p.volume = static_cast<int>(volume);
    out->push_back(p);
  }
  return true;
}

// "currency:amount" items separated by ',' (HKD:500000,USD:100000).
bool parse_currencies(const std::string& text, std::vector<std::pair<std::string, double>>* out,
                      std::string* error) {
  std::stringstream items(text);
  std::string item;
  while (std::getline(items, item, ',')) {
    item = TrimText(item);
    if (item.empty()) continue;
    size_t colon = item.find(':');
    // Without a colon, substr(0, npos) takes the whole item; ok is then false at its first test
    // and the amount is not parsed.
    std::string currency = TrimText(item.substr(0, colon));
    double amount = 0;
    bool ok = colon != std::string::npos && currency.size() == 3 &&
              currency.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos &&
              currency != "CNY" && parse_number(TrimText(item.substr(colon + 1)), &amount) &&
              amount >= 0;
    // Refuses a currency given twice: "USD:100,USD:200" fails at its second item. Starting from ok
    // keeps an earlier failure from being overwritten.
    for (const auto& [given, money] : *out) ok = ok && given != currency;
    if (!ok) {
      *error = "invalid currency funds '" + item + "': expected CUR:amount (CNY is `balance`)";
      return false;
    }
    out->emplace_back(currency, amount);
  }
  return true;
}

// "bank id:account:password:balance" items separated by ','. The reason never quotes
// an item, since items hold bank passwords.
bool parse_banks(const std::string& text, std::vector<BankAccountSpec>* out, std::string* error) {
  std::stringstream items(text);
  std::string item;
  int index = 0;
  while (std::getline(items, item, ',')) {
    item = TrimText(item);
    if (item.empty()) continue;
    // Counts from 1 and skips empty items, so a message can point to an item by its position.
    ++index;
    std::vector<std::string> parts;
    std::stringstream fields(item);
    std::string f;
    while (std::getline(fields, f, ':')) parts.push_back(TrimText(f));
    BankAccountSpec b;
    // The password is the one text part that may be empty. It cannot contain ':' or ',', because
    // those separate parts and items; a ':' in it would make five parts and be refused here.
    if (parts.size() != 4 || parts[0].empty() || parts[0].size() > 3 || parts[1].empty() ||
        parts[1].size() > 40 || parts[2].size() > 40 || !parse_number(parts[3], &b.balance) ||
        b.balance < 0) {
      *error = "invalid bank account (item " + std::to_string(index) +
               "): expected bank id:account:password:balance";
      return false;
    }
    // BankName answers an unknown id with an empty name, so the first character is enough to tell.
    if (BankName(parts[0])[0] == '\0') {
      *error = "unknown bank id " + parts[0] + " (item " + std::to_string(index) + ")";
      return false;
    }
    b.bank_id = parts[0];
    b.account = parts[1];
    b.password = parts[2];
    out->push_back(b);
  }
  return true;
}

// Empty text gives an empty list with ok true, which a rule reads as every month. A bad item also
// gives an empty list, so the caller must look at ok before using the result. Order and repeats do
// not matter, since generate only searches the list.
std::vector<int> parse_months(const std::string& text, bool* ok) {
  std::vector<int> months;
  std::stringstream items(text);
  std::string item;
  *ok = true;
  while (std::getline(items, item, ',')) {
    item = TrimText(item);
    if (item.empty()) continue;
    double m = 0;
    if (!parse_number(item, &m) || m < 1 || m > 12 || m != std::floor(m)) {
      *ok = false;
      return {};
    }
    months.push_back(static_cast<int>(m));
  }
  return months;
}

}  // namespace

// With a night session, 20:00 or later belongs to the next weekday: three days ahead on Friday,
// two on Saturday, one otherwise. Only weekends are skipped; holidays are not known here.
std::string TradingDayOf(const struct tm& local, bool night_session) {
  struct tm day = local;
  day.tm_hour = 12;  // away from any daylight-saving edge
  day.tm_min = day.tm_sec = 0;
  day.tm_isdst = -1;
  if (night_session && local.tm_hour >= 20) {
    int ahead = local.tm_wday == 5 ? 3 : (local.tm_wday == 6 ? 2 : 1);
    day.tm_mday += ahead;
  }
  // Brings an overrun day back into the calendar: Friday the 31st plus 3 is day 34, which becomes
  // the 3rd of the next month.
  mktime(&day);
  char text[16];
  strftime(text, sizeof(text), "%Y%m%d", &day);
  return text;
}

// A configured day wins over the clock. Otherwise the local date is used, and only with
// trading_hours on does an evening from 20:00 count towards the next trading day.
std::string SimBrokerConfig::ResolvedTradingDay() const {
  if (!trading_day.empty()) return trading_day;
  if (!trading_hours) return LocalTimeText("%Y%m%d");
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  return TradingDayOf(local, true);
}

std::vector<InstrumentSpec> BuiltInInstruments(const std::string& trading_day) {
  std::vector<InstrumentSpec> out;
  for (const ProductRule& rule : built_in_products()) generate(rule, trading_day, &out);
  return out;
}

// Supplies the default for net when a section does not give it. The comparison is exact, so the id
// must be in capitals.
bool IsDomesticExchange(const std::string& exchange) {
  for (const char* e : {"SHFE", "INE", "DCE", "CZCE", "CFFEX", "GFEX"}) {
    if (exchange == e) return true;
  }
  return false;
}

std::vector<InstrumentSpec> ForeignInstruments(const std::string& trading_day) {
  // Adds what sets these contracts apart from the domestic ones, before by_lot fills in the fees
  // and generate copies the spec for each month.
  auto foreign = [](InstrumentSpec s, const char* currency, const char* quote_exchange) {
    s.currency = currency;
    s.quote_exchange = quote_exchange;
    s.net = true;
    return s;
  };
  const std::vector<int> all;
  const std::vector<ProductRule> rules = {
      by_lot(foreign(product("HSI", "HKEX", "恒生指数", 1, 50, 20000, 0.10, 0.08), "HKD", "HKFE"),
             30, 30, 30, all, 2),
      by_lot(foreign(product("MHI", "HKEX", "小型恒指", 1, 10, 20000, 0.10, 0.08), "HKD", "HKFE"),
             10, 10, 10, all, 2),
      by_lot(foreign(product("CN", "SGX", "富时中国A50", 1, 1, 13000, 0.10, 0.08), "USD", ""), 1, 1,
             1, all, 2),
      by_lot(foreign(product("CL", "NYMEX", "原油", 0.01, 1000, 70, 0.10, 0.10), "USD", ""), 2, 2,
             2, all, 2),
  };
  std::vector<InstrumentSpec> out;
  for (const ProductRule& rule : rules) generate(rule, trading_day, &out);
  return out;
}

SimBrokerConfig SimBrokerConfig::Defaults() {
  SimBrokerConfig c;
  struct Sample {
    const char* investor;
    const char* password;
    const char* name;
  };
  // Settings of the simulated accounts only; they open nothing outside the simulator.
  const Sample samples[] = {{"000101", "sim101", "样本账户一"},
                            {"000102", "sim102", "样本账户二"},
                            {"000201", "sim201", "下单账户一"},
                            {"000202", "sim202", "下单账户二"}};
  for (const Sample& s : samples) {
    AccountSpec a;
    a.broker_id = "9999";
    a.investor_id = s.investor;
    a.password = s.password;
    a.app_id = "simclient";
    a.auth_code = "0000000000000000";
    a.name = s.name;
    a.balance = 1000000;
    c.accounts.push_back(a);
  }
  // The contract months depend on the trading day, so the list is built from the day this
  // configuration resolves to.
  c.instruments = BuiltInInstruments(c.ResolvedTradingDay());
  return c;
}

// out is both the base and the result: settings the file does not mention keep the values it came
// with, and on failure it is left untouched. Each failing path stores a reason in error, and
// reading stops at the first one.
bool LoadConfigFile(const std::string& path, SimBrokerConfig* out, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::vector<Section> sections;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // A UTF-8 byte order mark would otherwise sit in front of the first '[' and hide the section
    // header.
    if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    // The comment is cut off before trimming, so the blanks in front of it disappear as well.
    line = TrimText(strip_comment(line));
    if (line.empty()) continue;
    if (line.front() == '[') {
      if (line.back() != ']') {
        *error = "line " + std::to_string(number) + ": unterminated section";
        return false;
      }
      std::string head = TrimText(line.substr(1, line.size() - 2));
      Section s;
      size_t blank = head.find_first_of(" \t");
      // "[instrument SR505]" gives kind "instrument" and arg "SR505". Only the kind is lowered;
      // the case of an id is kept. Without a blank, find_first_of returns npos and the whole head
      // is the kind.
      s.kind = LowerText(head.substr(0, blank));
      if (blank != std::string::npos) s.arg = TrimText(head.substr(blank));
      s.line = number;
      if (s.kind != "broker" && s.kind != "account" && s.kind != "product" &&
          s.kind != "instrument") {
        *error = "line " + std::to_string(number) + ": unknown section [" + head + "]";
        return false;
      }
      if (s.kind != "broker" && s.arg.empty()) {
        *error = "line " + std::to_string(number) + ": section [" + head + "] needs an id";
        return false;
      }
      sections.push_back(s);
      continue;
    }
    // Only the first '=' separates, so a value may contain further ones. A key before the first
    // section header is an error, as there is no section to hold it.
    size_t eq = line.find('=');
    if (eq == std::string::npos || sections.empty()) {
      *error = "line " + std::to_string(number) + ": expected key = value inside a section";
      return false;
    }
    std::string key = LowerText(TrimText(line.substr(0, eq)));
    // emplace does not replace an existing entry, which is what makes the first of two equal keys
    // win. A key that no reader asks for is stored without an error.
    sections.back().values.emplace(key, TrimText(line.substr(eq + 1)));
  }

  SimBrokerConfig c = *out;
  std::vector<ProductRule> rules;
  std::vector<InstrumentSpec> explicit_instruments;
  bool accounts_given = false;
  bool store_given = false;
  for (const Section& s : sections) {
    SectionReader r(s, error);
    if (s.kind == "broker") {
      // Settings whose own type is not int go through int locals. They start with the current
      // values, so an absent key changes nothing, and they are checked where needed before being
      // narrowed, as with port and uint16_t.
      int port = c.port;
      int interval = c.quote_interval_ms;
      int seed = static_cast<int>(c.seed);
      int hours = c.trading_hours ? 1 : 0;
      int front = c.front_id;
      int loop = c.replay_loop ? 1 : 0;
      int autostart = c.replay_autostart ? 1 : 0;
      int foreign = c.foreign ? 1 : 0;
      // Presence counts here, not the value: an empty `store` must not receive the default name
      // further down.
      if (s.values.count("store")) store_given = true;
      if (!(r.Int("hello_timeout_ms", &c.hello_timeout_ms) &&
            r.Int("max_connections", &c.max_connections) &&
            r.Int("max_output_mb", &c.max_output_mb) && r.Int("sessions_kept", &c.sessions_kept) &&
            r.Text("store", &c.store_file))) {
        return false;
      }
      if (c.hello_timeout_ms < 1)
        return r.Fail("hello_timeout_ms", std::to_string(c.hello_timeout_ms));
      if (c.max_connections < 1)
        return r.Fail("max_connections", std::to_string(c.max_connections));
      if (c.max_output_mb < 1) return r.Fail("max_output_mb", std::to_string(c.max_output_mb));
      if (c.sessions_kept < 0) return r.Fail("sessions_kept", std::to_string(c.sessions_kept));
      if (!(r.Text("listen", &c.listen_address) && r.Int("port", &port) &&
            r.Text("trading_day", &c.trading_day) && r.Int("quote_interval_ms", &interval) &&
            r.Int("seed", &seed) && r.Int("trading_hours", &hours) && r.Int("front_id", &front) &&
            r.Text("control_secret", &c.control_secret) && r.Text("replay_file", &c.replay_file) &&
            r.Number("replay_speed", &c.replay_speed) && r.Int("replay_loop", &loop) &&
            r.Int("replay_start", &autostart) && r.Int("foreign", &foreign))) {
        return false;
      }
      c.foreign = foreign != 0;
      if (!(c.replay_speed > 0)) return r.Fail("replay_speed", std::to_string(c.replay_speed));
      // Builds its own message because Fail would quote the secret in it.
      if (c.control_secret.size() > 256) {
        *error = "line " + std::to_string(s.line) + ": control_secret longer than 256 bytes";
        return false;
      }
      c.replay_loop = loop != 0;
      c.replay_autostart = autostart != 0;
      // A relative name is taken from the directory of the configuration file: "conf/sim.ini" with
      // "day.csv" gives "conf/day.csv". When path has no slash, the name stays relative to the
      // working directory.
      if (!c.replay_file.empty() && c.replay_file.front() != '/') {
        size_t slash = path.find_last_of('/');
        if (slash != std::string::npos) c.replay_file = path.substr(0, slash + 1) + c.replay_file;
      }
      if (port < 0 || port > 65535) return r.Fail("port", std::to_string(port));
      if (interval < 0) return r.Fail("quote_interval_ms", std::to_string(interval));
      // Checks the shape only, eight digits; generate depends on it when it cuts out the year and
      // month.
      if (!c.trading_day.empty() &&
          (c.trading_day.size() != 8 ||
           c.trading_day.find_first_not_of("0123456789") != std::string::npos)) {
        return r.Fail("trading_day", c.trading_day);
      }
      c.port = static_cast<uint16_t>(port);
      c.quote_interval_ms = interval;
      c.seed = static_cast<uint32_t>(seed);
      c.trading_hours = hours != 0;
      c.front_id = front;
    } else if (s.kind == "account") {
      // The first account section drops the accounts that out came with, such as the samples of
      // Defaults; later sections add to the new list.
      if (!accounts_given) c.accounts.clear();
      accounts_given = true;
      AccountSpec a;
      a.investor_id = s.arg;
      std::string positions, banks, currencies;
      if (!(r.Text("broker_id", &a.broker_id) && r.Text("password", &a.password) &&
            r.Text("currencies", &currencies) && r.Text("app_id", &a.app_id) &&
            r.Text("auth_code", &a.auth_code) && r.Text("name", &a.name) &&
            r.Number("balance", &a.balance) && r.Text("positions", &positions) &&
            r.Text("fund_password", &a.fund_password) && r.Text("banks", &banks))) {
        return false;
      }
      if (a.broker_id.empty()) return r.Fail("broker_id", "");
      // The item parsers do not know the line, so it is put in front of their message here. The ||
      // chain stops at the first failure, which leaves a single reason in error.
      if (!parse_positions(positions, &a.positions, error) ||
          !parse_banks(banks, &a.banks, error) ||
          !parse_currencies(currencies, &a.currencies, error)) {
        *error = "line " + std::to_string(s.line) + ": " + *error;
        return false;
      }
      c.accounts.push_back(a);
    } else if (s.kind == "product") {
      ProductRule rule;
      rule.base.product = s.arg;
      std::string months, first;
      int count = rule.count;
      if (!(read_instrument_keys(s, &rule.base, error) && r.Text("months", &months) &&
            r.Int("count", &count) && r.Text("first", &first))) {
        return false;
      }
      bool ok = true;
      rule.months = parse_months(months, &ok);
      if (!ok) return r.Fail("months", months);
      // generate looks 48 months ahead, so 24 contracts are reached only with at least six listed
      // months a year; three months a year give at most 12.
      if (count < 1 || count > 24) return r.Fail("count", std::to_string(count));
      rule.count = count;
      if (!first.empty() && first != "next" && first != "current") return r.Fail("first", first);
      // An absent `first` means the same as "next".
      rule.from_current = first == "current";
      rules.push_back(rule);
    } else {
      InstrumentSpec spec;
      spec.id = s.arg;
      if (!read_instrument_keys(s, &spec, error)) return false;
      // Derives the product from the leading letters of the id, so "rb2505" belongs to "rb". A
      // product given in the section is kept.
      if (spec.product.empty()) {
        size_t n = 0;
        while (n < spec.id.size() && std::isalpha(static_cast<unsigned char>(spec.id[n]))) ++n;
        spec.product = spec.id.substr(0, n);
      }
      explicit_instruments.push_back(spec);
    }
  }
  // One product or instrument section is enough to replace the whole list, so a file that wants
  // built-in products beside its own must list them too. Rules are expanded before the single
  // instruments are added, whatever their order in the file. Without such sections an existing
  // list is kept.
  if (!rules.empty() || !explicit_instruments.empty()) {
    c.instruments.clear();
    std::string day = c.ResolvedTradingDay();
    for (const ProductRule& rule : rules) generate(rule, day, &c.instruments);
    for (const InstrumentSpec& spec : explicit_instruments) c.instruments.push_back(spec);
  } else if (c.instruments.empty()) {
    c.instruments = BuiltInInstruments(c.ResolvedTradingDay());
  }
  if (c.foreign) {
    for (const InstrumentSpec& spec : ForeignInstruments(c.ResolvedTradingDay())) {
      // A contract already in the list wins over the generated one with the same id, so settings
      // from the file are kept and no id is added twice.
      bool listed = false;
      for (const InstrumentSpec& given : c.instruments) listed = listed || given.id == spec.id;
      if (!listed) c.instruments.push_back(spec);
    }
  }
  // A broker run from a file keeps its day beside the file unless the file says otherwise
  // (an empty `store` keeps nothing).
  if (!store_given && c.store_file.empty()) {
    c.store_file = "simbroker.db";
    // Lets the default name pass through the next step, which places it in the directory of the
    // configuration file. A store_file that came with out and is not mentioned in the file skips
    // that step and stays as it is.
    store_given = true;
  }
  if (store_given && !c.store_file.empty() && c.store_file.front() != '/') {
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos) c.store_file = path.substr(0, slash + 1) + c.store_file;
  }
  *out = c;
  return true;
}

}  // namespace simbroker
