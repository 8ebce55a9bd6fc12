// The day's store of the in-process broker: a restarted broker continues the trading day
// (money, positions, open lots, orders, trades, transfers, confirmation, the flow and
// every numbering), a damaged or shared store is refused, another day starts afresh.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/sim/broker_test_fixture.h"

namespace simbroker::test {
namespace {

namespace fs = std::filesystem;

// Runs an in-process broker on a SQLite file in a folder of its own, stops it, starts another on
// the same file and compares what the two report. StartBroker swaps the broker, Trader opens a
// logged-in session that fills the day, and Describe turns the account into text for the
// comparison. Prices must be set again with SetTouch after a start, before any comparison or order
// that depends on them. Later tests damage the stopped broker's store, or the journal kept beside
// it under the added name ".journal", and check whether the next start is refused.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so it needs a writable string; afterwards templ holds the
    // real folder name.
    std::string templ = (fs::temp_directory_path() / "simbroker-store-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    folder_ = templ + "/";
    store_ = folder_ + "day.db";
  }
  void TearDown() override {
    // The broker goes first, so that nothing is still using the store when its folder is removed.
    broker_.reset();
    fs::remove_all(folder_);
  }

  // The store path is the same whatever the day, so a test that changes the day still opens the
  // file the earlier day wrote.
  SimBrokerConfig Config(const std::string& day = kDay) const {
    SimBrokerConfig c = TestConfig();
    c.trading_day = day;
    c.store_file = store_;
    return c;
  }
  bool StartBroker(const SimBrokerConfig& config) {
    // Without this reset the new broker would be constructed while the old one still lived,
    // because the assignment destroys the old object only after make_unique has returned.
    broker_.reset();
    broker_ = std::make_unique<SimBroker>(config);
    // After a false result broker_ still holds the refused broker; the next StartBroker or
    // TearDown disposes of it.
    return broker_->Start(0);
  }
  std::unique_ptr<BrokerClient> Trader(uint8_t resume = kResumeQuick) {
    auto c = std::make_unique<BrokerClient>();
    // The checks here are EXPECT because ASSERT returns without a value, which a function that
    // returns the client cannot do.
    EXPECT_TRUE(c->Connect(broker_->port()));
    c->Hello(kClientTrader, "test-client", resume, 0, false, kDay);
    Frame login = c->Login(kBroker, kTrader, kTraderPassword, kAppId, kAuthCode);
    EXPECT_EQ(login.error_id(), 0) << login.error_msg();
    return c;
  }
  void SetTouch(const std::string& instrument, double bid, double ask) {
    // A hundred lots on each side are more than any order in these tests asks for, so the price
    // alone decides whether one trades.
    Quote q = Touch(bid, 100, ask, 100);
    q.last = bid;
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
    ASSERT_TRUE(broker_->SetQuote(instrument, q));
  }
  // Waits until the session has seen the private flow up to sequence n.
  static void WaitFlow(BrokerClient& c, uint32_t n) {
    // Flow and sequence are compared together, so a frame of another flow that happens to carry
    // the same number does not end the wait.
    ASSERT_TRUE(c.Take([n](const Frame& f) {
      return f.header.flow == kFlowPrivate && f.header.sequence == n;
    })) << "flow record "
        << n;
  }

  std::string folder_, store_;
  // Null until StartBroker has run, so a test must start the broker before it calls Trader or
  // SetTouch.
  std::unique_ptr<SimBroker> broker_;
};

// Everything of the account the broker reports, as text, so two days compare whole.
std::string Describe(const SimBroker& b) {
  std::string out;
  char line[512];
  Funds f = *b.GetFunds(kTrader);
  // The position profit follows the quotes, so two texts can agree only if the same touch was set
  // before each was made.
  snprintf(line, sizeof(line), "funds %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f\n", f.deposit,
           f.withdraw, f.curr_margin, f.frozen_margin, f.commission, f.close_profit,
           f.position_profit, f.available);
  out += line;
  // Rows are written in the order the broker returns them, here and in the lists below, so a
  // restart that kept the rows but changed their order would also show as a difference.
  for (const PositionRow& p : b.GetPositions(kTrader)) {
    snprintf(line, sizeof(line), "position %s %c %c %d %d %d %d %.4f\n", p.instrument.c_str(),
             p.direction, p.position_date, p.position, p.yd_position, p.today_position,
             p.long_frozen, p.position_cost);
    out += line;
  }
  for (const PositionDetail& d : b.GetPositionDetails(kTrader)) {
    snprintf(line, sizeof(line), "lot %s %s %d %.2f\n", d.instrument.c_str(), d.trade_id.c_str(),
             d.volume, d.open_price);
    out += line;
  }
  for (const Order& o : b.GetOrders(kTrader)) {
    // FrontID, SessionID and OrderRef are part of the line because together they name an order; a
    // restart must not change them for orders already placed.
    snprintf(line, sizeof(line), "order %d %s %s %c %d %d %d\n", o.broker_order_seq,
             o.order_sys_id.c_str(), o.req.order_ref.c_str(), o.status, o.volume_traded, o.front_id,
             o.session_id);
    out += line;
  }
  for (const Trade& t : b.GetTrades(kTrader)) {
    snprintf(line, sizeof(line), "trade %s %d %.2f %d\n", t.trade_id.c_str(), t.broker_order_seq,
             t.price, t.volume);
    out += line;
  }
  for (const BankResult& t : b.GetTransfers(kTrader)) {
    snprintf(line, sizeof(line), "transfer %d %.2f %d %.2f\n", t.plate_serial, t.req.amount,
             t.error_id, t.bank_balance);
    out += line;
  }
  for (const BankState& bank : b.GetBanks(kTrader)) {
    snprintf(line, sizeof(line), "bank %s %.2f\n", bank.spec.bank_id.c_str(), bank.balance);
    out += line;
  }
  return out;
}

// Builds the bank-to-futures request with both the bank's and the fund account's password. The
// record is zeroed first, so text fields not set here are sent empty.
CThostFtdcReqTransferField Deposit(double amount) {
  CThostFtdcReqTransferField f{};
  Put(f.TradeCode, "202001");
  Put(f.BankID, kBankId);
  Put(f.BankBranchID, "0000");
  Put(f.BrokerID, kBroker);
  Put(f.BankPassWord, kBankPassword);
  Put(f.AccountID, kTrader);
  Put(f.Password, kFundPassword);
  Put(f.CurrencyID, "RMB");
  f.TradeAmount = amount;
  return f;
}

// Works in three stages: fill a day and describe it, restart and compare both the text and the
// replayed flow, then place one more order and transfer to see that each numbering goes on from
// where it stood.
TEST_F(StoreTest, RestartedBrokerContinuesTheDay) {
  ASSERT_TRUE(StartBroker(Config()));
  SetTouch("cu2502", 72000, 72010);
  SetTouch("m2505", 3000, 3001);
  {
    auto c = Trader();
    // Opens, a close of yesterday's SHFE lots, a resting order, a cancel, a refusal, a
    // transfer and the confirmation: every kind of state the day holds.
    c->Send(kind::kReqOrderInsert, 1, MakeOrder("m2505", '0', '0', 3001, 2, "1"));
    // Selling at 72000 meets the bid of 72000, so this close can trade at once.
    c->Send(kind::kReqOrderInsert, 2, MakeOrder("cu2502", '1', '1', 72000, 1, "2"));
    // A buy at 2990 stays below the ask of 3001 and rests; order 4 is its twin and is the one
    // cancelled.
    c->Send(kind::kReqOrderInsert, 3, MakeOrder("m2505", '0', '0', 2990, 1, "3"));
    c->Send(kind::kReqOrderInsert, 4, MakeOrder("m2505", '0', '0', 2990, 1, "4"));
    CThostFtdcInputOrderActionField cancel{};
    Put(cancel.BrokerID, kBroker);
    Put(cancel.InvestorID, kTrader);
    // The cancel names its order by OrderRef alone; the front and session fields stay zero.
    Put(cancel.OrderRef, "4");
    cancel.ActionFlag = '0';
    c->Send(kind::kReqOrderAction, 5, cancel);
    // The instrument does not exist, so this is the refusal. Its OrderRef "6" matters further
    // down, where the next free reference is expected to be "5".
    c->Send(kind::kReqOrderInsert, 6, MakeOrder("nope", '0', '0', 1, 1, "6"));
    c->Send(kind::kReqFromBankToFutureByFuture, 7, Deposit(1000));
    CThostFtdcSettlementInfoConfirmField confirm{};
    Put(confirm.BrokerID, kBroker);
    Put(confirm.InvestorID, kTrader);
    c->Send(kind::kReqSettlementInfoConfirm, 8, confirm);
    // Only the answer to the last request is awaited, since it was sent after all the others on
    // the same session.
    ASSERT_EQ(c->TakeAnswers(kind::kReqSettlementInfoConfirm, 8).size(), 1u);
  }
  SetTouch("cu2502", 72000, 72010);  // positions are valued at the same prices below
  SetTouch("m2505", 3000, 3001);
  std::string before = Describe(*broker_);
  size_t flow = 0;
  {
    // A separate session asks for the flow from its beginning. Private records are numbered from 1
    // without gaps, so their count is also the last sequence number, which is how it is used after
    // the restart.
    auto all = Trader(kResumeRestart);
    all->Sync();
    for (const Frame& f : all->received()) flow += f.header.flow == kFlowPrivate ? 1 : 0;
  }
  ASSERT_GT(flow, 10u);

  ASSERT_TRUE(StartBroker(Config()));
  SetTouch("cu2502", 72000, 72010);  // quotes are not part of the day
  SetTouch("m2505", 3000, 3001);
  EXPECT_EQ(Describe(*broker_), before);

  auto c = Trader(kResumeRestart);
  WaitFlow(*c, static_cast<uint32_t>(flow));  // the whole flow, under its numbers
  CThostFtdcQrySettlementInfoConfirmField q{};
  c->Send(kind::kReqQrySettlementInfoConfirm, 9, q);
  // An account without a confirmation gets an answer with an empty record, so the full record size
  // shows that the confirmation came back from the store.
  EXPECT_EQ(c->TakeAnswers(kind::kReqQrySettlementInfoConfirm, 9).at(0).record_size(),
            sizeof(CThostFtdcSettlementInfoConfirmField));

  // The numbering goes on: the next order, trade, OrderSysID and serial are new.
  std::vector<Order> old_orders = broker_->GetOrders(kTrader);
  // A buy at 3001 meets the ask, so it adds a trade as well as an order. The empty OrderRef leaves
  // the choice of a reference to the broker.
  c->Send(kind::kReqOrderInsert, 10, MakeOrder("m2505", '0', '0', 3001, 1, ""));
  c->Send(kind::kReqFromBankToFutureByFuture, 11, Deposit(10));
  ASSERT_EQ(c->TakeAnswers(kind::kReqFromBankToFutureByFuture, 11).size(), 1u);
  std::vector<Order> orders = broker_->GetOrders(kTrader);
  ASSERT_EQ(orders.size(), old_orders.size() + 1);
  const Order& next = orders.back();
  EXPECT_EQ(next.broker_order_seq, old_orders.back().broker_order_seq + 1);
  // The day holds the references 1 to 4; the refused "6" does not count, so 4 + 1 = 5.
  EXPECT_EQ(next.req.order_ref, "5") << "after the day's largest OrderRef";
  for (const Order& o : old_orders) EXPECT_NE(o.order_sys_id, next.order_sys_id);
  std::vector<Trade> trades = broker_->GetTrades(kTrader);
  // The bound i + 1 < size leaves out the last trade, the new one, which would otherwise be
  // compared with itself.
  for (size_t i = 0; i + 1 < trades.size(); ++i)
    EXPECT_NE(trades[i].trade_id, trades.back().trade_id);
  std::vector<BankResult> transfers = broker_->GetTransfers(kTrader);
  ASSERT_EQ(transfers.size(), 2u);
  EXPECT_EQ(transfers[1].plate_serial, transfers[0].plate_serial + 1);
  // The first record made after the restart takes the next number: had 12 been restored, it would
  // be 13.
  WaitFlow(*c, static_cast<uint32_t>(flow + 1));
}

// Session ids must keep rising across a restart. If one were reused, a client counting its
// OrderRef from the start again could name an order that already exists.
TEST_F(StoreTest, SessionIdsOfTheDayAreNotHandedOutAgain) {
  ASSERT_TRUE(StartBroker(Config()));
  SetTouch("m2505", 3000, 3001);
  int used = 0;
  {
    auto c = Trader();
    c->Send(kind::kReqOrderInsert, 1, MakeOrder("m2505", '0', '0', 2990, 1, "7"));
    c->Sync();
    // The id is read from the order it was stored with, so it is one the restarted broker can know
    // from its store.
    used = broker_->GetOrders(kTrader).back().session_id;
  }
  ASSERT_TRUE(StartBroker(Config()));
  auto c = std::make_unique<BrokerClient>();
  ASSERT_TRUE(c->Connect(broker_->port()));
  // The id arrives with the welcome, so no login is needed here.
  Welcome w = c->Hello(kClientTrader, "test-client", kResumeQuick, 0, false, kDay);
  EXPECT_GT(w.session_id, used) << "the same FrontID, SessionID and OrderRef name one order";
}

// Starts three times on one file: the first day, a later day that must show no orders, then the
// first day again, which must read exactly as it was left.
TEST_F(StoreTest, AnotherTradingDayStartsAfreshAndLeavesTheOldOneKept) {
  ASSERT_TRUE(StartBroker(Config()));
  SetTouch("m2505", 3000, 3001);
  {
    auto c = Trader();
    c->Send(kind::kReqOrderInsert, 1, MakeOrder("m2505", '0', '0', 2990, 1, "1"));
    c->Sync();
  }
  std::string day_one = Describe(*broker_);
  ASSERT_TRUE(StartBroker(Config("20250106")));
  EXPECT_TRUE(broker_->GetOrders(kTrader).empty());
  ASSERT_TRUE(StartBroker(Config()));
  SetTouch("m2505", 3000, 3001);
  EXPECT_EQ(Describe(*broker_), day_one);
}

// An incomplete frame at the journal's end is tolerated, unlike a complete frame with a wrong
// checksum, which the JournalFrameAltered case expects to be refused.
TEST_F(StoreTest, JournalFrameCutShortIsTheUnsentEndAndIsDropped) {
  ASSERT_TRUE(StartBroker(Config()));
  SetTouch("m2505", 3000, 3001);
  {
    auto c = Trader();
    c->Send(kind::kReqOrderInsert, 1, MakeOrder("m2505", '0', '0', 2990, 1, "1"));
    c->Sync();
  }
  std::string before = Describe(*broker_);
  // The broker must be gone before the test writes to its journal.
  broker_.reset();
  // A broker killed inside its last write: the frame's head says more than is there.
  std::string torn("SBJ1\x40\0\0\0\0\0\0\0\0\0\0\0abc", 19);
  // Append mode keeps what the journal already holds. The temporary stream closes at the end of
  // this statement, so the bytes are in the file before the broker starts. The length 19 was given
  // explicitly because a plain C string would end at its first zero byte.
  std::ofstream(store_ + ".journal", std::ios::binary | std::ios::app) << torn;
  ASSERT_TRUE(StartBroker(Config()));
  SetTouch("m2505", 3000, 3001);
  EXPECT_EQ(Describe(*broker_), before);
}

// Both brokers live in one process, so the store has to be held against another object and not
// merely against another process.
TEST_F(StoreTest, SecondBrokerOnTheSameStoreIsRefused) {
  ASSERT_TRUE(StartBroker(Config()));
  SimBroker second(Config());
  EXPECT_FALSE(second.Start(0));
}

// Ways a store file can be damaged; each must stop the broker and leave the file alone.
struct DamageCase {
  // Becomes part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  // A plain function pointer, so the lambdas given for it cannot capture anything. It receives the
  // path of the store and derives the journal's path itself.
  void (*damage)(const std::string& path);
};
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

// sqlite3_open creates a file that is not there, which the SomethingElse case relies on.
void Sql(const std::string& path, const char* statement) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, statement, nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// StoreTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class DamagedStore : public StoreTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedStore, IsRefusedAndLeftAsItIs) {
  ASSERT_TRUE(StartBroker(Config()));
  SetTouch("m2505", 3000, 3001);
  {
    auto c = Trader();
    // This buy meets the ask and trades, which gives the cases an order and several flow records
    // to damage; the gap case needs one numbered 2 with more after it.
    c->Send(kind::kReqOrderInsert, 1, MakeOrder("m2505", '0', '0', 3001, 1, "1"));
    c->Sync();
  }
  broker_.reset();  // closes the store cleanly
  GetParam().damage(store_);
  // Read after the damage and before the start, so the comparison shows only what the refused
  // broker did to the file.
  std::ifstream in(store_, std::ios::binary);
  // The extra parentheses keep this from being parsed as the declaration of a function.
  std::string damaged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  EXPECT_FALSE(StartBroker(Config()));
  std::ifstream again(store_, std::ios::binary);
  std::string after((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(after == damaged) << "the file was changed";
}

// The cases range from a file SQLite cannot read, through a readable database with wrong contents,
// to a sound store with a bad journal. The store holds a single order, so setting every seq to 99
// cannot make two orders collide.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedStore,
    ::testing::Values(
        DamageCase{"NotADatabase",
                   [](const std::string& p) { std::ofstream(p) << std::string(4096, 'x'); }},
        DamageCase{"PagesOverwritten",
                   [](const std::string& p) {
                     // Opening for input and output keeps the contents; output alone would empty
                     // the file.
                     std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
                     // Bytes 4096 to 6143 are overwritten. The SQLite header at the start of the
                     // file stays whole, so the damage lies beyond what a look at the header would
                     // find.
                     f.seekp(4096);
                     f << std::string(2048, '\x5a');
                   }},
        DamageCase{"RecordThatDoesNotDecode",
                   [](const std::string& p) { Sql(p, "UPDATE flow SET record = x'0102'"); }},
        DamageCase{"FlowWithAGap",
                   [](const std::string& p) { Sql(p, "DELETE FROM flow WHERE seq = 2"); }},
        DamageCase{
            "NumberingBehindItsOrders",
            [](const std::string& p) { Sql(p, "UPDATE orders SET seq = 99, record = record"); }},
        DamageCase{
            "JournalOfNoise",
            [](const std::string& p) { std::ofstream(p + ".journal") << std::string(64, '\x33'); }},
        DamageCase{"JournalFrameAltered",
                   [](const std::string& p) {
                     // A whole frame whose checksum does not match its bytes.
                     std::string frame("SBJ1\x04\0\0\0\0\0\0\0\0\0\0\0abcd", 20);
                     // Without append mode this frame replaces whatever the journal held.
                     std::ofstream(p + ".journal", std::ios::binary) << frame;
                   }},
        DamageCase{"LaterLayout", [](const std::string& p) { Sql(p, "PRAGMA user_version = 7"); }},
        DamageCase{"SomethingElse",
                   [](const std::string& p) {
                     fs::remove(p);
                     // Leaves a valid SQLite database that has none of the broker's tables.
                     Sql(p, "CREATE TABLE t(x)");
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace simbroker::test
