// Foreign futures in the broker's engine and configuration: net positions, funds per
// currency, the foreign instrument set and the configuration keys that describe them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "sim/broker/day_codec.h"
#include "sim/broker/engine.h"
#include "sim/broker/protocol.h"
#include "tests/sim/broker_test_fixture.h"

namespace simbroker::test {
namespace {

// kDay is in January 2025: the foreign set lists its contracts from February.
constexpr const char* kHsi = "HSI2502";
constexpr const char* kCl = "CL2502";

SimBrokerConfig ForeignConfig() {
  SimBrokerConfig c = TestConfig();
  for (const InstrumentSpec& s : ForeignInstruments(kDay)) c.instruments.push_back(s);
  for (AccountSpec& a : c.accounts) a.currencies = {{"HKD", 500000}, {"USD", 100000}};
  return c;
}

class ForeignEngine : public ::testing::Test {
 protected:
  ForeignEngine() : engine_(ForeignConfig()) {
    account_ = engine_.FindAccount(kPlain);
    // A wide touch: limit orders between it rest until FillOrder fills them.
    EXPECT_TRUE(engine_.SetQuote(kHsi, Touch(19000, 50, 21000, 50)));
  }

  // Places a resting limit order at 20000 and fills it whole; returns the insert result.
  int Trade(char direction, char offset, int volume) {
    OrderRequest r;
    r.instrument_id = kHsi;
    r.direction = direction;
    r.offset = offset;
    r.limit_price = 20000;
    r.volume = volume;
    std::string why;
    int error = engine_.InsertOrder(account_, r, 1, 1, &why);
    if (error == 0) error = engine_.FillOrder(account_->orders.back(), 20000, volume);
    return error;
  }
  // The account's HSI position: long minus short.
  int Net() const {
    int net = 0;
    for (const PositionRow& r : engine_.Positions(*account_)) {
      if (r.instrument == kHsi) net += (r.direction == '2' ? 1 : -1) * r.position;
    }
    return net;
  }

  Engine engine_;
  Account* account_;
};

struct NetCase {
  const char* name;
  int start;       // the net position before the order: long > 0, short < 0
  char direction;  // of the order
  char offset;     // as sent: ignored on a net product
  int volume;
  int end;     // net position after the fill
  int trades;  // trade returns of the fill: a close and an open when it crosses zero
};
void PrintTo(const NetCase& c, std::ostream* os) { *os << c.name; }

class NetPositions : public ForeignEngine, public ::testing::WithParamInterface<NetCase> {};

TEST_P(NetPositions, BuyReducesTheShortFirstAndOpensTheRest) {
  const NetCase& p = GetParam();
  if (p.start != 0) {
    ASSERT_EQ(Trade(p.start > 0 ? '0' : '1', '0', std::abs(p.start)), 0);
  }
  size_t trades = account_->trades.size();
  ASSERT_EQ(Trade(p.direction, p.offset, p.volume), 0);
  EXPECT_EQ(Net(), p.end);
  ASSERT_EQ(account_->trades.size() - trades, static_cast<size_t>(p.trades));
  // Never a long and a short side at once, and one row per side: no date split.
  int rows = 0;
  for (const PositionRow& r : engine_.Positions(*account_)) {
    if (r.instrument != kHsi || r.position == 0) continue;
    ++rows;
    EXPECT_EQ(r.position_date, '1');
  }
  EXPECT_EQ(rows, p.end == 0 ? 0 : 1);
  if (p.trades == 2) {
    EXPECT_EQ(account_->trades[trades].offset, '1');
    EXPECT_EQ(account_->trades[trades + 1].offset, '0');
    EXPECT_NE(account_->trades[trades].trade_id, account_->trades[trades + 1].trade_id);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Engine, NetPositions,
    ::testing::Values(NetCase{"BuyTwoAgainstShortOne", -1, '0', '0', 2, 1, 2},
                      NetCase{"SellOneAgainstLongThree", 3, '1', '0', 1, 2, 1},
                      NetCase{"SellAllOfTheLong", 3, '1', '1', 3, 0, 1},
                      NetCase{"CloseFlagWithoutPositionOpens", 0, '0', '1', 2, 2, 1},
                      NetCase{"CloseTodayFlagCrossesToShort", 1, '1', '3', 4, -3, 2},
                      NetCase{"BuyAddsToTheLong", 2, '0', '0', 1, 3, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ForeignEngine, FillIsCountedInTheInstrumentsCurrencyOnly) {
  Funds cny_before = engine_.GetFunds(*account_);
  ASSERT_EQ(Trade('0', '0', 1), 0);
  // 1 lot x 20000 x 50 x 8% margin, 30 HKD a lot.
  Funds hkd = engine_.GetFunds(*account_, "HKD");
  EXPECT_DOUBLE_EQ(hkd.pre_balance, 500000);
  EXPECT_DOUBLE_EQ(hkd.curr_margin, 80000);
  EXPECT_DOUBLE_EQ(hkd.commission, 30);
  EXPECT_DOUBLE_EQ(hkd.available, 500000 - 80000 - 30);
  Funds usd = engine_.GetFunds(*account_, "USD");
  EXPECT_DOUBLE_EQ(usd.available, 100000);
  EXPECT_DOUBLE_EQ(usd.curr_margin, 0);
  Funds cny = engine_.GetFunds(*account_);
  EXPECT_DOUBLE_EQ(cny.available, cny_before.available);
  EXPECT_DOUBLE_EQ(cny.commission, 0);

  // Closing at a profit of 10 points: 10 x 50 HKD, and another 30 HKD of fees.
  ASSERT_TRUE(engine_.SetQuote(kHsi, Touch(20010, 5, 21000, 5)));
  OrderRequest sell;
  sell.instrument_id = kHsi;
  sell.direction = '1';
  sell.limit_price = 20010;
  sell.volume = 1;
  std::string why;
  ASSERT_EQ(engine_.InsertOrder(account_, sell, 1, 1, &why), 0);
  hkd = engine_.GetFunds(*account_, "HKD");
  EXPECT_DOUBLE_EQ(hkd.close_profit, 500);
  EXPECT_DOUBLE_EQ(hkd.commission, 60);
  EXPECT_DOUBLE_EQ(hkd.curr_margin, 0);
  EXPECT_DOUBLE_EQ(hkd.balance, 500000 + 500 - 60);
  EXPECT_DOUBLE_EQ(engine_.GetFunds(*account_).close_profit, 0);
}

TEST_F(ForeignEngine, OrderBeyondTheCurrencysFundsIsRefusedWhateverOtherCurrenciesHold) {
  // 7 lots need 560000 HKD of margin; the account holds 500000 HKD (and 1000000 CNY).
  EXPECT_EQ(Trade('0', '0', 7), err::kInsufficientMoney);
  EXPECT_EQ(Trade('0', '0', 6), 0);
  // An account without USD funds cannot open CL.
  Account* trader = engine_.FindAccount(kTrader);
  trader->spec.currencies.clear();
  ASSERT_TRUE(engine_.SetQuote(kCl, Touch(60, 5, 80, 5)));
  OrderRequest r;
  r.instrument_id = kCl;
  r.limit_price = 70;
  r.volume = 1;
  std::string why;
  EXPECT_EQ(engine_.InsertOrder(trader, r, 1, 1, &why), err::kInsufficientMoney);
}

TEST_F(ForeignEngine, NetCloseHoldsNoMoneyForWhatItCloses) {
  ASSERT_EQ(Trade('0', '0', 6), 0);  // 480000 HKD of margin: 20000 HKD left
  OrderRequest r;
  r.instrument_id = kHsi;
  r.direction = '1';
  r.limit_price = 20000;
  r.volume = 6;
  std::string why;
  ASSERT_EQ(engine_.InsertOrder(account_, r, 1, 1, &why), 0);
  EXPECT_DOUBLE_EQ(engine_.GetFunds(*account_, "HKD").frozen_margin, 0);
  // The long is spoken for: a second sell would open a short of 6 lots, and the 20000 HKD
  // left do not hold its 480000.
  r.order_ref = "second";
  EXPECT_EQ(engine_.InsertOrder(account_, r, 1, 1, &why), err::kInsufficientMoney);
}

TEST(ForeignInstrumentSet, IsNetAndPricedInItsCurrency) {
  struct Expected {
    const char* id;
    const char* exchange;
    const char* currency;
    double tick;
    const char* quote_exchange;
  };
  const Expected expected[] = {{"HSI2701", "HKEX", "HKD", 1, "HKFE"},
                               {"MHI2701", "HKEX", "HKD", 1, "HKFE"},
                               {"CN2701", "SGX", "USD", 1, ""},
                               {"CL2701", "NYMEX", "USD", 0.01, ""}};
  std::vector<InstrumentSpec> set = ForeignInstruments("20261217");
  for (const Expected& e : expected) {
    auto it =
        std::find_if(set.begin(), set.end(), [&](const InstrumentSpec& s) { return s.id == e.id; });
    ASSERT_NE(it, set.end()) << e.id;
    EXPECT_EQ(it->exchange, e.exchange);
    EXPECT_EQ(it->currency, e.currency);
    EXPECT_DOUBLE_EQ(it->tick, e.tick);
    EXPECT_EQ(it->quote_exchange, e.quote_exchange);
    EXPECT_TRUE(it->net) << e.id;
  }
  for (const InstrumentSpec& s : BuiltInInstruments("20261217")) {
    EXPECT_EQ(s.currency, "CNY") << s.id;
    EXPECT_FALSE(s.net) << s.id;
  }
}

// A configuration file in a temporary folder.
class ForeignConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (std::filesystem::temp_directory_path() / "simbroker-cfg-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    folder_ = templ;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  bool Load(const std::string& text, SimBrokerConfig* out, std::string* error) {
    std::string path = folder_ + "/sim.ini";
    std::ofstream(path) << "[broker]\ntrading_day = 20261217\n" << text;
    *out = SimBrokerConfig{};
    return LoadConfigFile(path, out, error);
  }
  std::string folder_;
};

TEST_F(ForeignConfigFile, ReadsCurrenciesNetAndQuoteExchange) {
  SimBrokerConfig c;
  std::string error;
  ASSERT_TRUE(
      Load("[account 1]\nbroker_id = 9\ncurrencies = HKD:500000, USD:100000\n"
           "[product HSI]\nexchange = HKEX\ncurrency = HKD\nquote_exchange = HKFE\n"
           "price = 20000\ncount = 1\n"
           "[product m]\nexchange = DCE\nprice = 3000\ncount = 1\n"
           "[product XX]\nexchange = SGX\nnet = 0\nprice = 100\ncount = 1\n",
           &c, &error))
      << error;
  ASSERT_EQ(c.accounts.size(), 1u);
  ASSERT_EQ(c.accounts[0].currencies.size(), 2u);
  EXPECT_EQ(c.accounts[0].currencies[1].first, "USD");
  EXPECT_DOUBLE_EQ(c.accounts[0].currencies[1].second, 100000);
  ASSERT_EQ(c.instruments.size(), 3u);
  EXPECT_EQ(c.instruments[0].id, "HSI2701");
  EXPECT_TRUE(c.instruments[0].net);  // a foreign exchange: net unless told
  EXPECT_EQ(c.instruments[0].currency, "HKD");
  EXPECT_EQ(c.instruments[0].quote_exchange, "HKFE");
  EXPECT_FALSE(c.instruments[1].net);
  EXPECT_EQ(c.instruments[1].currency, "CNY");
  EXPECT_FALSE(c.instruments[2].net);

  ASSERT_TRUE(Load("[broker]\nforeign = 1\n", &c, &error)) << error;
  size_t foreign = 0;
  for (const InstrumentSpec& s : c.instruments) foreign += s.currency != "CNY";
  EXPECT_EQ(foreign, ForeignInstruments("20261217").size());
  EXPECT_EQ(c.instruments.size(), BuiltInInstruments("20261217").size() + foreign);
}

TEST_F(ForeignConfigFile, RefusesBadForeignValuesWithTheirKey) {
  struct Bad {
    const char* text;
    const char* key;
  };
  const Bad cases[] = {
      {"[product HSI]\nexchange = hkex\n", "exchange"},
      {"[product HSI]\nexchange = HKEXCHANGE\n", "exchange"},
      {"[product HSI]\nexchange = HKEX\ncurrency = HK\n", "currency"},
      {"[product HSI]\nexchange = HKEX\nnet = 2\n", "net"},
      {"[account 1]\nbroker_id = 9\ncurrencies = HKD\n", "currency funds"},
      {"[account 1]\nbroker_id = 9\ncurrencies = HKD:-1\n", "currency funds"},
      {"[account 1]\nbroker_id = 9\ncurrencies = HKD:1,HKD:2\n", "currency funds"},
      {"[account 1]\nbroker_id = 9\ncurrencies = CNY:1\n", "currency funds"},
  };
  for (const Bad& bad : cases) {
    SimBrokerConfig c;
    std::string error;
    EXPECT_FALSE(Load(bad.text, &c, &error)) << bad.text;
    EXPECT_NE(error.find(bad.key), std::string::npos) << bad.text << ": " << error;
  }
}

TEST(ForeignDayState, CurrencyMoneyIsKeptAndOldRecordsReadAsNone) {
  AccountDayState s;
  s.commission = 5;
  s.bank_balances = {100};
  std::string old_layout = EncodeDayState(s);
  s.other_money["HKD"] = {30, 500};
  s.other_money["USD"] = {2, -10};
  AccountDayState back;
  ASSERT_TRUE(DecodeDayState(EncodeDayState(s), &back));
  ASSERT_EQ(back.other_money.size(), 2u);
  EXPECT_DOUBLE_EQ(back.other_money["HKD"].close_profit, 500);
  EXPECT_DOUBLE_EQ(back.other_money["USD"].commission, 2);
  ASSERT_TRUE(DecodeDayState(old_layout, &back));
  EXPECT_TRUE(back.other_money.empty());
  EXPECT_DOUBLE_EQ(back.commission, 5);
  // A record cut inside the currencies is refused, not half-read.
  std::string full = EncodeDayState(s);
  EXPECT_FALSE(DecodeDayState(full.substr(0, full.size() - 3), &back));
}

}  // namespace
}  // namespace simbroker::test
