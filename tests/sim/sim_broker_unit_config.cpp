// The broker's configuration: the shipped file, the built-in instruments and the
// refusal of invalid files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "sim/broker/config.h"

namespace simbroker {
namespace {

// Checks what the broker is configured with: settings read from a file, and instruments generated
// for a trading day. LoadConfigFile fills a SimBrokerConfig or returns false with a reason, and
// the tests feed it the shipped file, texts written to a temporary file and a path that does not
// exist. BuiltInInstruments is checked apart from any file, for its contract months and price
// limits, and TradingDayOf for the day a local time belongs to. The parameterised tests take their
// examples from the tables that follow them.
std::vector<std::string> IdsOf(const std::vector<InstrumentSpec>& specs,
                               const std::string& product) {
  std::vector<std::string> ids;
  for (const InstrumentSpec& s : specs) {
    if (s.product == product) ids.push_back(s.id);
  }
  return ids;
}

// Ties the shipped file to the built-in lists: a change to an account id, an instrument or a fee
// on one side has to be made on the other too, or this fails.
TEST(SimBrokerConfig, ShippedFileHasTheAccountsAndTheBuiltInInstruments) {
  SimBrokerConfig c;
  std::string error;
  ASSERT_TRUE(LoadConfigFile(SIMBROKER_DEFAULT_CONFIG, &c, &error)) << error;
  EXPECT_TRUE(c.trading_day.empty());  // today
  EXPECT_EQ(c.port, 41205);
  EXPECT_EQ(c.listen_address, "127.0.0.1");
  EXPECT_FALSE(c.trading_hours);
  std::vector<std::string> accounts;
  for (const AccountSpec& a : c.accounts) {
    accounts.push_back(a.investor_id);
    EXPECT_EQ(a.broker_id, "9999");
    EXPECT_FALSE(a.password.empty());
  }
  // Vectors are compared in order, so the accounts must also stand in this sequence in the file.
  // The index 4 used next is therefore 000301.
  EXPECT_EQ(accounts,
            (std::vector<std::string>{"000101", "000102", "000201", "000202", "000301", "000302"}));
  EXPECT_EQ(c.accounts[4].currencies,
            (std::vector<std::pair<std::string, double>>{{"HKD", 500000}, {"USD", 100000}}));

  // The file and the built-in set describe the same instruments, then the foreign set.
  std::vector<InstrumentSpec> built_in = BuiltInInstruments(c.ResolvedTradingDay());
  // Both lists are made for the resolved day because the configured one is empty here, and the
  // contract months depend on the day.
  std::vector<InstrumentSpec> foreign = ForeignInstruments(c.ResolvedTradingDay());
  // The loops below index c.instruments by the sizes of the other two lists, so a mismatch has to
  // end the test here.
  ASSERT_EQ(c.instruments.size(), built_in.size() + foreign.size());
  for (size_t i = 0; i < foreign.size(); ++i) {
    EXPECT_EQ(c.instruments[built_in.size() + i].id, foreign[i].id);
  }
  std::set<std::string> exchanges;
  for (size_t i = 0; i < built_in.size(); ++i) {
    const InstrumentSpec& a = c.instruments[i];
    const InstrumentSpec& b = built_in[i];
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.exchange, b.exchange) << a.id;
    EXPECT_EQ(a.name, b.name) << a.id;
    EXPECT_DOUBLE_EQ(a.tick, b.tick) << a.id;
    EXPECT_EQ(a.multiplier, b.multiplier) << a.id;
    EXPECT_DOUBLE_EQ(a.pre_settlement, b.pre_settlement) << a.id;
    EXPECT_DOUBLE_EQ(a.margin_ratio, b.margin_ratio) << a.id;
    // Each fee has a part by money and a part by lot; what is compared is their sum.
    EXPECT_DOUBLE_EQ(a.fee_open_money + a.fee_open_lot, b.fee_open_money + b.fee_open_lot) << a.id;
    EXPECT_DOUBLE_EQ(a.fee_today_money + a.fee_today_lot, b.fee_today_money + b.fee_today_lot)
        << a.id;
    exchanges.insert(a.exchange);
  }
  // Only exchanges of the built-in instruments were collected, so those of the foreign set do not
  // belong in this list.
  EXPECT_EQ(exchanges, (std::set<std::string>{"SHFE", "INE", "DCE", "CZCE", "CFFEX", "GFEX"}));
}

struct MonthsCase {
  const char* trading_day;
  const char* product;
  // Expected contracts in the order they are generated; the comparison is by position, not as a
  // set.
  std::vector<std::string> ids;
};
void PrintTo(const MonthsCase& c, std::ostream* os) { *os << c.product << "@" << c.trading_day; }

class ContractMonths : public ::testing::TestWithParam<MonthsCase> {};

TEST_P(ContractMonths, FollowTheTradingDay) {
  const MonthsCase& p = GetParam();
  EXPECT_EQ(IdsOf(BuiltInInstruments(p.trading_day), p.product), p.ids);
}

// The rows show that products follow different rules on the same day: on 20251216 cu begins with
// 2601 while IF still lists 2512, rb uses months 1, 5 and 10, and au the even months. SR writes
// its year with one digit, SR601. For m in June 2025 the list runs over the year's end, from 2509
// to 2601 and 2605.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContractMonths,
    ::testing::Values(MonthsCase{"20251216", "cu", {"cu2601", "cu2602", "cu2603"}},
                      MonthsCase{"20251216", "rb", {"rb2601", "rb2605", "rb2610"}},
                      MonthsCase{"20251216", "au", {"au2602", "au2604", "au2606"}},
                      MonthsCase{"20251216", "SR", {"SR601", "SR605", "SR609"}},
                      MonthsCase{"20251216", "IF", {"IF2512", "IF2601"}},
                      MonthsCase{"20250603", "m", {"m2509", "m2601", "m2605"}},
                      MonthsCase{"20250603", "si", {"si2507", "si2508", "si2509"}}));

// Limits must be whole ticks and lie inside the permitted band. With a previous settlement of
// 3001, a tick of 1 and a ratio of 0.05 the band is 2850.95 to 3151.05, so the lower limit may be
// no less than 2851 and the upper no more than 3151.
TEST(SimBrokerConfig, PriceLimitsLieOnTheTickGrid) {
  for (const InstrumentSpec& s : BuiltInInstruments("20250103")) {
    double up = s.upper_limit() / s.tick, down = s.lower_limit() / s.tick;
    // The quotient is compared with a tolerance because a tick such as 0.2 has no exact binary
    // form.
    EXPECT_NEAR(up, std::round(up), 1e-6) << s.id;
    EXPECT_NEAR(down, std::round(down), 1e-6) << s.id;
    EXPECT_LE(s.upper_limit(), s.pre_settlement * (1 + s.limit_ratio) + 1e-9) << s.id;
    EXPECT_GE(s.lower_limit(), s.pre_settlement * (1 - s.limit_ratio) - 1e-9) << s.id;
    EXPECT_GT(s.lower_limit(), 0) << s.id;
  }
}

struct DayCase {
  // Calendar values as people write them, months from 1; the test converts them to what struct tm
  // expects.
  int year, month, day, hour;
  bool night_session;
  const char* trading_day;
};
void PrintTo(const DayCase& c, std::ostream* os) {
  *os << c.year << "-" << c.month << "-" << c.day << " " << c.hour << "h";
}

class TradingDay : public ::testing::TestWithParam<DayCase> {};

TEST_P(TradingDay, EveningsBelongToTheNextWeekdayWithTheNightSession) {
  const DayCase& p = GetParam();
  struct tm local {};
  // struct tm counts years from 1900 and months from 0.
  local.tm_year = p.year - 1900;
  local.tm_mon = p.month - 1;
  local.tm_mday = p.day;
  // Noon is used while mktime normalises the date, so that a daylight saving shift cannot move it
  // to a neighbouring day.
  local.tm_hour = 12;
  local.tm_isdst = -1;
  mktime(&local);  // fills the weekday
  // The real hour goes in only after mktime; the weekday it worked out still holds, as the date is
  // unchanged.
  local.tm_hour = p.hour;
  EXPECT_EQ(TradingDayOf(local, p.night_session), p.trading_day);
}

// Friday 10 January 2025 at 22h belongs to Monday the 13th, and so does Saturday evening. With no
// night session, 21h on the 6th stays on the 6th. The last row gives New Year's Day as a trading
// day: weekends are skipped, public holidays are not.
INSTANTIATE_TEST_SUITE_P(Cases, TradingDay,
                         ::testing::Values(DayCase{2025, 1, 6, 10, true, "20250106"},
                                           DayCase{2025, 1, 6, 21, true, "20250107"},
                                           DayCase{2025, 1, 6, 21, false, "20250106"},
                                           DayCase{2025, 1, 10, 22, true, "20250113"},
                                           DayCase{2025, 1, 11, 21, true, "20250113"},
                                           DayCase{2024, 12, 31, 23, true, "20250101"}));

class ConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to the literal, because mkstemp writes the final name into it.
    char name[] = "/tmp/simbroker-config-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    // Only the name is needed; the empty file stays, which keeps the name taken until Load writes
    // to it.
    close(fd);
    path_ = name;
  }
  void TearDown() override { std::remove(path_.c_str()); }
  bool Load(const std::string& text, SimBrokerConfig* c, std::string* error) {
    // The temporary stream is closed at the end of this statement, so the whole text is on disk
    // before it is read. Each call replaces the former text.
    std::ofstream(path_) << text;
    return LoadConfigFile(path_, c, error);
  }
  std::string path_;
};

TEST_F(ConfigFile, ReadsAccountsPositionsAndExplicitInstruments) {
  SimBrokerConfig c;
  std::string error;
  ASSERT_TRUE(
      Load("[broker]\nport = 5000 ; comment\ntrading_day = 20250103\n"
           "quote_interval_ms = 0\n"
           "[account 8001]\nbroker_id = 1\npassword = a;b\n"
           "positions = cu2502:long:3:71000, cu2502:short:1\n"
           "[instrument cu2502]\nexchange = SHFE\ntick = 10\nmultiplier = 5\n"
           "price = 72003\nlimit = 0.05\n",
           &c, &error))
      << error;
  EXPECT_EQ(c.port, 5000);
  EXPECT_EQ(c.quote_interval_ms, 0);
  ASSERT_EQ(c.accounts.size(), 1u);
  EXPECT_EQ(c.accounts[0].password, "a;b");  // ';' inside a value is no comment
  ASSERT_EQ(c.accounts[0].positions.size(), 2u);
  // '2' is long and '3' is short, the position direction codes of the CTP interface.
  EXPECT_EQ(c.accounts[0].positions[0].direction, '2');
  EXPECT_EQ(c.accounts[0].positions[0].volume, 3);
  EXPECT_EQ(c.accounts[0].positions[1].direction, '3');
  ASSERT_EQ(c.instruments.size(), 1u);
  // The section gives no product, so it has to come from the letters of the id cu2502.
  EXPECT_EQ(c.instruments[0].product, "cu");
  // The price 72003 is no multiple of the tick 10, so it is moved to 72000.
  EXPECT_DOUBLE_EQ(c.instruments[0].pre_settlement, 72000);  // put on the tick grid
}

// One refused file: the name labels the test and must be letters and digits, the text is the whole
// content of the file.
struct BadConfigCase {
  const char* name;
  const char* text;
};
void PrintTo(const BadConfigCase& c, std::ostream* os) { *os << c.name; }

// The Test base comes through ConfigFile, together with Load and the temporary file, so only the
// parameter interface is added.
class BadConfig : public ConfigFile, public ::testing::WithParamInterface<BadConfigCase> {};

TEST_P(BadConfig, IsRefusedWithAReason) {
  SimBrokerConfig c;
  std::string error;
  EXPECT_FALSE(Load(GetParam().text, &c, &error));
  // A bare refusal is not enough: the reason is what tells the user which setting to mend, though
  // its wording is left open here.
  EXPECT_FALSE(error.empty());
}

// Some of the bounds: a port must fit in 16 bits, so 70000 is too large; months end at 12; and a
// limit of 1 on a price of 10 would put the lower limit at 10 * (1 - 1) = 0, while limits have to
// stay above zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadConfig,
    ::testing::Values(
        BadConfigCase{"UnknownSection", "[exchange]\n"},
        BadConfigCase{"KeyOutsideSection", "port = 1\n"},
        BadConfigCase{"AccountWithoutId", "[account]\nbroker_id = 1\n"},
        BadConfigCase{"AccountWithoutBroker", "[account 1]\npassword = x\n"},
        BadConfigCase{"PortNotANumber", "[broker]\nport = high\n"},
        BadConfigCase{"PortTooLarge", "[broker]\nport = 70000\n"},
        BadConfigCase{"TradingDayNotADate", "[broker]\ntrading_day = 2025-01-03\n"},
        BadConfigCase{"MalformedExchange",
                      "[instrument x1]\nexchange = N.Y.\ntick = 1\nmultiplier = 1\nprice = 1\n"},
        BadConfigCase{"NoExchange", "[instrument x1]\ntick = 1\nmultiplier = 1\nprice = 1\n"},
        BadConfigCase{"ZeroTick",
                      "[instrument x1]\nexchange = DCE\ntick = 0\nmultiplier = 1\nprice = 1\n"},
        BadConfigCase{"LimitOfAHundredPercent",
                      "[instrument x1]\nexchange = DCE\ntick = 1\n"
                      "multiplier = 1\nprice = 10\nlimit = 1\n"},
        BadConfigCase{"BadMonths",
                      "[product x]\nexchange = DCE\ntick = 1\nmultiplier = 1\n"
                      "price = 10\nmonths = 1, 13\n"},
        BadConfigCase{"PositionWithoutVolume", "[account 1]\nbroker_id = 1\npositions = cu:long\n"},
        BadConfigCase{"PositionSideless", "[account 1]\nbroker_id = 1\npositions = cu:up:1\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// SetUp has created path_ itself, so a suffix is added to get a name that does not exist. Here the
// reason must contain the file's name.
TEST_F(ConfigFile, MissingFileIsRefused) {
  SimBrokerConfig c;
  std::string error;
  EXPECT_FALSE(LoadConfigFile(path_ + ".missing", &c, &error));
  EXPECT_NE(error.find(".missing"), std::string::npos);
}

}  // namespace
}  // namespace simbroker
