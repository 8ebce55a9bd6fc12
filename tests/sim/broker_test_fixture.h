// The broker's test set-up: a fixed configuration (trading day, accounts, instruments, no
// random walk) and a fixture that runs the broker in-process on a loopback port.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/broker/sim_broker.h"
#include "tests/sim/broker_test_client.h"

namespace simbroker::test {

constexpr const char* kDay = "20250103";
constexpr const char* kBroker = "9999";
// The order account: authenticates, holds yesterday's cu2502 and m2505 long positions.
constexpr const char* kTrader = "000201";
constexpr const char* kTraderPassword = "pw201";
constexpr const char* kAppId = "testapp";
constexpr const char* kAuthCode = "AUTH0201";
// An account without positions and without authentication.
constexpr const char* kPlain = "000101";
constexpr const char* kPlainPassword = "pw101";
// The order account's bank account and its transfer passwords.
constexpr const char* kBankId = "1";
constexpr const char* kBankAccount = "6222020000000201";
constexpr const char* kBankPassword = "bank201";
constexpr const char* kFundPassword = "fund201";
constexpr double kBankBalance = 50000;

inline InstrumentSpec TestInstrument(const char* id, const char* exchange, double tick,
                                     int multiplier, double price) {
  InstrumentSpec s;
  s.id = id;
  s.exchange = exchange;
  s.product = std::string(id).substr(0, std::string(id).find_first_of("0123456789"));
  s.name = std::string("测试") + id;
  s.tick = tick;
  s.multiplier = multiplier;
  s.pre_settlement = price;
  s.limit_ratio = 0.07;
  s.margin_ratio = 0.1;
  s.fee_open_money = 0.00005;
  s.fee_close_money = 0.00005;
  s.fee_today_money = 0.0001;
  return s;
}

inline SimBrokerConfig TestConfig() {
  SimBrokerConfig c;
  c.trading_day = kDay;
  c.quote_interval_ms = 0;
  c.seed = 7;
  AccountSpec trader;
  trader.broker_id = kBroker;
  trader.investor_id = kTrader;
  trader.password = kTraderPassword;
  trader.app_id = kAppId;
  trader.auth_code = kAuthCode;
  trader.name = "下单账户一";
  trader.balance = 1000000;
  trader.positions = {{"cu2502", '2', 3, 71000}, {"m2505", '2', 2, 2990}};
  trader.fund_password = kFundPassword;
  BankAccountSpec bank;
  bank.bank_id = kBankId;
  bank.account = kBankAccount;
  bank.password = kBankPassword;
  bank.balance = kBankBalance;
  trader.banks = {bank};
  AccountSpec plain;
  plain.broker_id = kBroker;
  plain.investor_id = kPlain;
  plain.password = kPlainPassword;
  plain.name = "样本账户一";
  plain.balance = 1000000;
  c.accounts = {trader, plain};
  c.instruments = {TestInstrument("cu2502", "SHFE", 10, 5, 72000),
                   TestInstrument("sc2502", "INE", 0.1, 1000, 560),
                   TestInstrument("m2505", "DCE", 1, 10, 3000),
                   TestInstrument("IF2501", "CFFEX", 0.2, 300, 3800)};
  return c;
}

// A quote of the best bid and ask only: the deeper levels and the last price stay empty.
inline Quote Touch(double bid, int bid_volume, double ask, int ask_volume) {
  Quote q;
  q.bid[0] = bid;
  q.bid_volume[0] = bid_volume;
  q.ask[0] = ask;
  q.ask_volume[0] = ask_volume;
  return q;
}

class BrokerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    broker_ = std::make_unique<SimBroker>(TestConfig());
    ASSERT_TRUE(broker_->Start(0));
  }
  void TearDown() override { broker_->Stop(); }

  // A connected client that said hello.
  std::unique_ptr<BrokerClient> Connect(uint8_t client_kind = kClientTrader,
                                        uint8_t resume = kResumeQuick, uint32_t last_seq = 0,
                                        bool reconnect = false,
                                        const std::string& library = "test-client") {
    auto c = std::make_unique<BrokerClient>();
    EXPECT_TRUE(c->Connect(broker_->port()));
    welcome_ = c->Hello(client_kind, library, resume, last_seq, reconnect, kDay);
    return c;
  }
  // A trader session logged in as the order account.
  std::unique_ptr<BrokerClient> Trader(uint8_t resume = kResumeQuick, uint32_t last_seq = 0,
                                       bool reconnect = false) {
    auto c = Connect(kClientTrader, resume, last_seq, reconnect);
    Frame login = c->Login(kBroker, kTrader, kTraderPassword, kAppId, kAuthCode);
    EXPECT_EQ(login.error_id(), 0) << login.error_msg();
    return c;
  }

  // Sets the best bid and ask of an instrument; the deeper levels stay empty.
  void SetTouch(const std::string& instrument, double bid, int bid_volume, double ask,
                int ask_volume) {
    Quote q = Touch(bid, bid_volume, ask, ask_volume);
    q.last = bid;
    ASSERT_TRUE(broker_->SetQuote(instrument, q));
  }

  std::unique_ptr<SimBroker> broker_;
  Welcome welcome_{};
};

}  // namespace simbroker::test
