// Foreign futures through the broker's protocol: the funds query per currency, the quote
// front's exchange names, and a restart that keeps the currencies' money and net positions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/sim/broker_test_fixture.h"

namespace simbroker::test {
namespace {

namespace fs = std::filesystem;

// Runs a broker whose accounts also hold HKD and USD, and checks how foreign instruments and money
// show in its answers. Each test gets a fresh broker on a store file in its own temporary folder.
// Orders are placed and filled by direct calls on the broker object, while client connections read
// the results through the protocol. The folder outlives the broker object, so starting the broker
// a second time within a test acts as a restart.
constexpr const char* kHsi = "HSI2502";

class ForeignBroker : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this buffer, so folder_ is copied from it only after the
    // call.
    std::string templ = (fs::temp_directory_path() / "simbroker-foreign-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    folder_ = templ;
    ASSERT_TRUE(StartBroker());
  }
  void TearDown() override {
    // The broker goes first, so the folder with its store file is not removed under a running
    // broker.
    broker_.reset();
    fs::remove_all(folder_);
  }
  // Builds the broker from the same configuration and store file on each call, so a second call
  // picks up what the first broker stored.
  bool StartBroker() {
    SimBrokerConfig c = TestConfig();
    for (const InstrumentSpec& s : ForeignInstruments(kDay)) c.instruments.push_back(s);
    for (AccountSpec& a : c.accounts) a.currencies = {{"HKD", 500000}, {"USD", 100000}};
    c.store_file = folder_ + "/day.db";
    // Destroying the old broker before the new one is constructed keeps two brokers from having
    // the same store file at once.
    broker_.reset();
    broker_ = std::make_unique<SimBroker>(c);
    return broker_->Start(0);
  }
  std::unique_ptr<BrokerClient> Trader() {
    auto c = std::make_unique<BrokerClient>();
    EXPECT_TRUE(c->Connect(broker_->port()));
    c->Hello(kClientTrader, "test-client", kResumeQuick, 0, false, kDay);
    Frame login = c->Login(kBroker, kTrader, kTraderPassword, kAppId, kAuthCode);
    EXPECT_EQ(login.error_id(), 0) << login.error_msg();
    return c;
  }
  // Buys (or sells) `volume` HSI lots at 20000 as the account's other terminal.
  void Trade(char direction, int volume) {
    TerminalOrder o;
    o.investor_id = kTrader;
    o.instrument_id = kHsi;
    o.direction = direction;
    o.price = 20000;
    o.volume = volume;
    Order placed;
    // The order is entered first and then filled by its sequence number, so the test decides the
    // fill price and volume.
    ASSERT_EQ(broker_->InsertOrderAs(o, &placed), 0);
    ASSERT_EQ(broker_->FillOrder(placed.broker_order_seq, 20000, volume), 0);
  }

  std::string folder_;
  std::unique_ptr<SimBroker> broker_;
};

TEST_F(ForeignBroker, FundsQueryAnswersTheCurrencyAskedForAndCnyWithoutOne) {
  // Trade's price of 20000 lies between bid 19000 and ask 21000, so the order crosses neither side
  // and waits for FillOrder.
  Quote q = Touch(19000, 5, 21000, 5);
  ASSERT_TRUE(broker_->SetQuote(kHsi, q));
  Trade('0', 1);
  struct Case {
    const char* currency;  // as queried
    const char* answered;  // CurrencyID of the answer; nullptr: no record
    double margin;         // when not 0: the margin the fill left in that currency
  };
  // The HKD margin of 80000 comes from the single lot bought at 20000. A 0 here skips the check
  // against a fixed number, not the comparison with the broker's own figure.
  const Case cases[] = {{"", "CNY", 0},
                        {"CNY", "CNY", 0},
                        {"HKD", "HKD", 80000},
                        {"USD", "USD", 0},
                        {"EUR", nullptr, 0}};
  auto c = Trader();
  int request = 0;
  for (const Case& k : cases) {
    CThostFtdcQryTradingAccountField query{};
    Put(query.CurrencyID, k.currency);
    c->Send(kind::kReqQryTradingAccount, ++request, query);
    auto answers = c->TakeAnswers(kind::kReqQryTradingAccount, request);
    ASSERT_EQ(answers.size(), 1u) << k.currency;
    // A currency the account does not hold still gets one answer, but without a record, so there
    // are no fields to read.
    if (!k.answered) {
      EXPECT_EQ(answers[0].record_size(), 0u) << k.currency;
      continue;
    }
    auto f = answers[0].As<CThostFtdcTradingAccountField>();
    EXPECT_STREQ(f.CurrencyID, k.answered);
    EXPECT_DOUBLE_EQ(f.CurrMargin, broker_->GetFunds(kTrader, k.answered)->curr_margin);
    if (k.margin > 0) {
      EXPECT_DOUBLE_EQ(f.CurrMargin, k.margin) << k.currency;
    }
    // PreBalance stays at the configured opening money: the fill's margin must not change it.
    EXPECT_DOUBLE_EQ(f.PreBalance, std::string(k.answered) == "CNY"   ? 1000000
                                   : std::string(k.answered) == "HKD" ? 500000
                                                                      : 100000);
  }
}

TEST_F(ForeignBroker, QuoteFrontNamesTheExchangeItsOwnWay) {
  auto md = std::make_unique<BrokerClient>();
  ASSERT_TRUE(md->Connect(broker_->port()));
  md->Hello(kClientMd, "test-md", kResumeQuick, 0, false, kDay);
  ASSERT_FALSE(md->Login(kBroker, kTrader, "").has_error());
  CThostFtdcSpecificInstrumentField id{};
  Put(id.InstrumentID, kHsi);
  md->Send(kind::kSubscribeMarketData, 0, &id, sizeof(id));
  // The predicate accepts the first depth record whatever its exchange, so a wrong name fails the
  // expectation at once instead of being waited past.
  ASSERT_TRUE(md->Take([](const Frame& f) {
    if (f.header.kind != kind::kRtnDepthMarketData) return false;
    auto d = f.As<CThostFtdcDepthMarketDataField>();
    EXPECT_STREQ(d.ExchangeID, "HKFE");
    return true;
  }));
  // The trader side keeps the exchange's own name.
  auto c = Trader();
  CThostFtdcQryInstrumentField q{};
  Put(q.InstrumentID, kHsi);
  c->Send(kind::kReqQryInstrument, 1, q);
  auto answers = c->TakeAnswers(kind::kReqQryInstrument, 1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_STREQ(answers[0].As<CThostFtdcInstrumentField>().ExchangeID, "HKEX");
}

// The instrument answer names a foreign instrument's currency where a future has no
// underlying; CNY instruments answer as they did.
TEST_F(ForeignBroker, InstrumentAnswerNamesTheForeignCurrency) {
  std::map<std::string, std::string> want = {{kHsi, "HKD"}, {"cu2502", ""}};
  // The CL ids are taken from the same list the broker was configured with, so the test does not
  // depend on particular contract names.
  for (const InstrumentSpec& s : ForeignInstruments(kDay)) {
    if (s.product == "CL") want[s.id] = "USD";
  }
  auto c = Trader();
  c->Send(kind::kReqQryInstrument, 1, CThostFtdcQryInstrumentField{});
  auto answers = c->TakeAnswers(kind::kReqQryInstrument, 1);
  size_t seen = 0;
  for (const Frame& f : answers) {
    auto i = f.As<CThostFtdcInstrumentField>();
    auto it = want.find(i.InstrumentID);
    if (it == want.end()) continue;
    ++seen;
    EXPECT_STREQ(i.UnderlyingInstrID, it->second.c_str()) << i.InstrumentID;
  }
  // Instruments outside the map are skipped above, so without this count a wanted instrument
  // absent from the answers would go unnoticed.
  EXPECT_EQ(seen, want.size());
}

TEST_F(ForeignBroker, RestartKeepsTheCurrenciesMoneyAndTheNetPosition) {
  ASSERT_TRUE(broker_->SetQuote(kHsi, Touch(19000, 5, 21000, 5)));
  Trade('1', 1);  // short 1
  Trade('0', 3);  // closes it and opens long 2
  // Copied before the restart, because the broker that produced these figures is destroyed by it.
  Funds hkd = *broker_->GetFunds(kTrader, "HKD");
  // The 120 covers all four lots traded, 1 sold and 3 bought.
  ASSERT_DOUBLE_EQ(hkd.commission, 120);
  ASSERT_TRUE(StartBroker());
  Funds again = *broker_->GetFunds(kTrader, "HKD");
  EXPECT_DOUBLE_EQ(again.commission, 120);
  EXPECT_DOUBLE_EQ(again.curr_margin, hkd.curr_margin);
  // Volumes are summed over the rows, so the check holds however many rows the position is split
  // into: -1 + 3 must leave 2 long and nothing short.
  int longs = 0, shorts = 0;
  for (const PositionRow& r : broker_->GetPositions(kTrader)) {
    if (r.instrument != kHsi) continue;
    (r.direction == '2' ? longs : shorts) += r.position;
  }
  EXPECT_EQ(longs, 2);
  EXPECT_EQ(shorts, 0);
  // The HKD commission must not show up in the funds returned when no currency is named.
  EXPECT_DOUBLE_EQ(broker_->GetFunds(kTrader)->commission, 0);
}

}  // namespace
}  // namespace simbroker::test
