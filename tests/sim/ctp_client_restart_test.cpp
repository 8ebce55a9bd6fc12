// The trader library against a broker that loses its process or its day: simbrokerd
// killed (SIGKILL) between the orders of a stream and restarted on its store continues the
// day, and a broker whose day was reset by hand is reported by the library.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "api/ctp/ctp_constants.h"
#include "sim/broker/sim_broker.h"
#include "tests/sim/ctp_client_support.h"

namespace ctp_client_test {
namespace {

namespace fs = std::filesystem;

// These values go into the ini file, the in-process configuration and the client's requests, so
// the login and the orders fit either kind of broker.
constexpr const char* kRestartDay = "20250106";
constexpr const char* kRestartBroker = "9999";
constexpr const char* kInvestor = "000301";
constexpr const char* kPassword = "pw301";
constexpr const char* kInstrument = "m2505";  // DCE, tick 1, 10 per lot, limits +-7%
// The reference price of 3000 plus 7% gives 3210, the highest price inside the daily limit.
constexpr double kBuyAnything = 3210;         // the upper limit: fills at the ask at once
// Has to match the margin line in WriteConfig, because the restart test works out the expected
// margin from it.
constexpr double kMarginRatio = 0.1;

// The path ends in a slash, so callers append bare file names. Tests declare the folder first, so
// it is destroyed last, after the client and the broker that use files in it.
class TempFolder {
 public:
  TempFolder() {
    std::string templ = (fs::temp_directory_path() / "simbroker-restart-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer.
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ + "/";
  }
  ~TempFolder() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Leaves the port at 0 in the bind, so the kernel picks a free one, and reads the choice back with
// getsockname. The socket is closed again before the return, so the number is known but not
// reserved. Gives -1 when no port could be had.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

// Probes for a listener by completing a TCP connect and closing at once. No data is sent, so
// success says only that something is accepting on the port.
bool CanConnect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  close(fd);
  return ok;
}

// simbrokerd as a child process in the folder (its log goes there too).
class BrokerProcess {
 public:
  // Also runs when a failed ASSERT leaves the test early, so no child outlives its test.
  ~BrokerProcess() { Kill(SIGKILL); }
  // Starts it; true once it takes connections on port.
  bool Start(const std::string& folder, const std::string& config, int port) {
    Launch(folder, config);
    // Only the sleeps are counted: 10000 ms in steps of 10 ms gives at most 1000 probes.
    for (int waited = 0; waited < kWaitMs; waited += 10) {
      if (CanConnect(port)) return true;
      int status = 0;
      // A child that ended early is noticed here without waiting out the bound. The wait also
      // reaps it, so pid_ is cleared: the system may give that number to another process, which a
      // later Kill would hit.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      usleep(10000);
    }
    // The child still runs at this point and pid_ is kept, so Kill or the destructor can end it.
    return false;
  }
  // Runs it until it ends by itself and gives its exit status; -1 when it is still
  // running at the bound (it is killed then). Asks nothing of the port: a listener of
  // another program that took the same port meanwhile cannot pass for this broker.
  int RunToExit(const std::string& folder, const std::string& config) {
    Launch(folder, config);
    for (int waited = 0; waited < kWaitMs; waited += 10) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        // A child ended by a signal has no exit status and gives -1, the same as a timeout.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(10000);
    }
    Kill(SIGKILL);
    return -1;
  }
  // Does nothing without a child. The guard matters because kill with -1 addresses every process
  // the user may signal, and with 0 the whole process group. The blocking waitpid returns only
  // after the child is gone, so its listening socket and store files are closed before a successor
  // is started on them.
  void Kill(int signal_number) {
    if (pid_ <= 0) return;
    kill(pid_, signal_number);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;

  // The child changes into the folder first, so the relative store name day.db in the
  // configuration resolves there, while the configuration's own path includes the folder. Failures
  // leave through _exit, which skips the exit handlers and stdio flushing the child inherited from
  // the test program.
  void Launch(const std::string& folder, const std::string& config) {
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(folder.c_str()) != 0 || !freopen("/dev/null", "w", stdout)) _exit(127);
      std::string program = std::string(CORVANE_BIN_DIR) + "/simbrokerd";
      // execl returns only when it fails, so the line after it is reached just in that case, and
      // Start or RunToExit then sees status 127.
      execl(program.c_str(), program.c_str(), config.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
};

std::string WriteConfig(const std::string& folder, int port) {
  std::string path = folder + "broker.ini";
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before a broker reads it.
  std::ofstream(path) << "[broker]\nport = " << port << "\ntrading_day = " << kRestartDay
                      << "\nquote_interval_ms = 0\nstore = day.db\n\n"
                      << "[account " << kInvestor << "]\nbroker_id = " << kRestartBroker
                      << "\npassword = " << kPassword << "\nbalance = 10000000\n\n"
                      << "[instrument " << kInstrument
                      << "]\nexchange = DCE\ntick = 1\nmultiplier = 10\nprice = 3000\n"
                         "limit = 0.07\nmargin = 0.1\nfee_open_lot = 1\n";
  return path;
}

// A trader API object that logs in whenever its front connects, as the adapters do.
class AutoLoginTrader {
 public:
  // The callback, topics and front are all set before Init, which starts the connecting. From then
  // on on_connected runs on the API's thread at each connect, so the login is repeated after a
  // broker restart without help from the test.
  AutoLoginTrader(int port, const std::string& flow_folder)
      : api_(library_.CreateTrader(flow_folder)) {
    spi.on_connected = [this] {
      CThostFtdcReqUserLoginField login{};
      Put(login.BrokerID, kRestartBroker);
      Put(login.UserID, kInvestor);
      Put(login.Password, kPassword);
      api_->ReqUserLogin(&login, next_id_++);
    };
    api_->RegisterSpi(&spi);
    // Resume continues the private flow after the last record received, which lets the test demand
    // each return exactly once across a reconnect.
    api_->SubscribePrivateTopic(THOST_TERT_RESUME);
    api_->SubscribePublicTopic(THOST_TERT_QUICK);
    std::string front = "tcp://127.0.0.1:" + std::to_string(port);
    api_->RegisterFront(front.data());
    api_->Init();
  }

  // Waits for the n-th good login answer (1 = the first).
  bool WaitLogins(size_t n) { return WaitNth("OnRspUserLogin", n, true); }
  // The number is the total since this object was made, not since the last call, because the log
  // is never cleared.
  bool WaitTrades(size_t n) { return WaitNth("OnRtnTrade", n, false); }

  // Sends a buy of one lot to open. ASSERT_EQ needs a void function and leaves only this one, so a
  // refused request shows up in the caller as a trade that does not come.
  void Buy(const std::string& ref) {
    CThostFtdcInputOrderField order{};
    Put(order.BrokerID, kRestartBroker);
    Put(order.InvestorID, kInvestor);
    Put(order.InstrumentID, kInstrument);
    Put(order.OrderRef, ref);
    order.OrderPriceType = ctp::kPriceTypeLimitPrice;
    order.Direction = ctp::kDirectionBuy;
    order.CombOffsetFlag[0] = ctp::kOffsetOpen;
    order.CombHedgeFlag[0] = ctp::kHedgeSpeculation;
    order.LimitPrice = kBuyAnything;
    order.VolumeTotalOriginal = 1;
    order.TimeCondition = ctp::kTimeConditionGFD;
    order.VolumeCondition = ctp::kVolumeConditionAny;
    order.MinVolume = 1;
    order.ContingentCondition = ctp::kContingentImmediately;
    order.ForceCloseReason = ctp::kForceCloseNotForceClose;
    ASSERT_EQ(api_->ReqOrderInsert(&order, next_id_++), ctp::kReqSent);
  }

  // Runs a query and returns its answers once the last one is in.
  template <class Query>
  std::vector<Event> Ask(int (CThostFtdcTraderApi::*request)(Query*, int), const char* slot) {
    // The checks in here are EXPECTs because an ASSERT cannot be used in a function that returns a
    // value.
    Query q{};
    Put(q.BrokerID, kRestartBroker);
    Put(q.InvestorID, kInvestor);
    // Earlier answers to the same kind of query stay in the log, so the request id picks out those
    // of this call.
    int id = next_id_++;
    EXPECT_EQ((api_.get()->*request)(&q, id), ctp::kReqSent);
    EXPECT_GE(
        spi.log.WaitFor(slot, 0, [id](const Event& e) { return e.request_id == id && e.last; }), 0);
    std::vector<Event> out;
    for (const Event& e : spi.log.Of(slot)) {
      // An answer without a record is left out, so a query that finds nothing gives an empty
      // vector.
      if (e.request_id == id && e.has_record) out.push_back(e);
    }
    return out;
  }

  // Declared before api_ and so destroyed after it: the API object is released while its receiver
  // still exists.
  RecordingTraderSpi spi;

 private:
  // Each search starts one past the previous match. With a first match at index 4, the second
  // search begins at 5; the initial -1 makes the first begin at 0. Every step has its own kWaitMs
  // bound.
  bool WaitNth(const char* slot, size_t n, bool good_only) {
    int at = -1;
    for (size_t i = 0; i < n; ++i) {
      at = spi.log.WaitFor(slot, static_cast<size_t>(at + 1),
                           [good_only](const Event& e) { return !good_only || e.error_id == 0; });
      if (at < 0) return false;
    }
    return true;
  }

  // Must stay above api_, which the constructor creates through it.
  ClientLibrary library_{"thosttraderapi.so"};
  std::unique_ptr<CThostFtdcTraderApi, ApiReleaser<CThostFtdcTraderApi>> api_;
  int next_id_ = 1;
};

// One client object lives through the whole test while the broker process is replaced under it.
// Each order's trade is awaited before the next order, so the kill falls between orders.
TEST(BrokerRestart, KilledBrokerContinuesTheDayFromItsStore) {
  constexpr int kOrders = 12, kKillAfter = 6;
  TempFolder folder;
  int port = FreePort();
  ASSERT_GT(port, 0);
  std::string config = WriteConfig(folder.path(), port);
  auto broker = std::make_unique<BrokerProcess>();
  ASSERT_TRUE(broker->Start(folder.path(), config, port));

  AutoLoginTrader trader(port, folder.path() + "flow/");
  ASSERT_TRUE(trader.WaitLogins(1));
  for (int i = 1; i <= kOrders; ++i) {
    trader.Buy(std::to_string(i));
    ASSERT_TRUE(trader.WaitTrades(static_cast<size_t>(i))) << "order " << i;
    if (i == kKillAfter) {
      broker->Kill(SIGKILL);
      broker = std::make_unique<BrokerProcess>();
      // The same port is needed because the client keeps the front address it was given at the
      // start.
      ASSERT_TRUE(broker->Start(folder.path(), config, port)) << "restart on the same store";
      // Order 7 may go out only once the library has reconnected and logged in again.
      ASSERT_TRUE(trader.WaitLogins(2));
    }
  }
  auto logins = trader.spi.log.Of("OnRspUserLogin");
  ASSERT_GE(logins.size(), 2u);
  // References 1 to 6 were used before the kill, so the restarted broker can answer "6" only from
  // its store.
  EXPECT_STREQ(logins.back().As<CThostFtdcRspUserLoginField>().MaxOrderRef,
               std::to_string(kKillAfter).c_str());

  // At the client: every return exactly once ('a', '3', '0' and one trade per order).
  std::map<int, int> returns_per_order;
  std::set<std::string> sys_ids;
  for (const Event& e : trader.spi.log.Of("OnRtnOrder")) {
    auto o = e.As<CThostFtdcOrderField>();
    ++returns_per_order[o.BrokerOrderSeq];
    if (o.OrderSysID[0]) sys_ids.insert(o.OrderSysID);  // the first return has none yet
  }
  // Twelve distinct numbers, all within 1 to 12 by the checks below, mean that none was skipped or
  // used for two orders.
  ASSERT_EQ(returns_per_order.size(), static_cast<size_t>(kOrders));
  for (const auto& [seq, count] : returns_per_order) {
    EXPECT_GE(seq, 1);
    EXPECT_LE(seq, kOrders);
    EXPECT_EQ(count, 3) << "BrokerOrderSeq " << seq;
  }
  EXPECT_EQ(sys_ids.size(), static_cast<size_t>(kOrders));
  std::set<std::string> trade_ids;
  double margin = 0;
  for (const Event& e : trader.spi.log.Of("OnRtnTrade")) {
    auto t = e.As<CThostFtdcTradeField>();
    trade_ids.insert(t.TradeID);
    // Price times 10 units per lot times the ratio: a lot filled at 3000 would add 3000.
    margin += t.Price * 10 * kMarginRatio;
  }
  // The event count catches a trade delivered twice, the set of ids catches an id given to two
  // trades.
  EXPECT_EQ(trader.spi.log.Of("OnRtnTrade").size(), static_cast<size_t>(kOrders));
  EXPECT_EQ(trade_ids.size(), static_cast<size_t>(kOrders));

  // At the broker: the same orders and trades, the whole position and its money.
  auto orders = trader.Ask(&CThostFtdcTraderApi::ReqQryOrder, "OnRspQryOrder");
  std::set<int> order_seqs;
  for (const Event& e : orders) order_seqs.insert(e.As<CThostFtdcOrderField>().BrokerOrderSeq);
  EXPECT_EQ(orders.size(), static_cast<size_t>(kOrders));
  EXPECT_EQ(order_seqs.size(), static_cast<size_t>(kOrders));
  auto trades = trader.Ask(&CThostFtdcTraderApi::ReqQryTrade, "OnRspQryTrade");
  std::set<std::string> broker_trade_ids;
  for (const Event& e : trades) broker_trade_ids.insert(e.As<CThostFtdcTradeField>().TradeID);
  EXPECT_EQ(broker_trade_ids, trade_ids);
  auto positions =
      trader.Ask(&CThostFtdcTraderApi::ReqQryInvestorPosition, "OnRspQryInvestorPosition");
  // The twelve fills from both broker processes must add up in a single position record.
  ASSERT_EQ(positions.size(), 1u);
  EXPECT_EQ(positions[0].As<CThostFtdcInvestorPositionField>().Position, kOrders);
  auto funds = trader.Ask(&CThostFtdcTraderApi::ReqQryTradingAccount, "OnRspQryTradingAccount");
  ASSERT_EQ(funds.size(), 1u);
  auto account = funds[0].As<CThostFtdcTradingAccountField>();
  // Twelve lots at a fee of 1 make 12, six of them charged before the kill.
  EXPECT_DOUBLE_EQ(account.Commission, kOrders * 1.0);  // one yuan per lot opened
  EXPECT_NEAR(account.CurrMargin, margin, 1e-6);
  EXPECT_EQ(trader.spi.log.Of("OnErrRtnOrderInsert").size(), 0u);
}

TEST(BrokerRestart, DamagedStoreKeepsTheBrokerFromStarting) {
  TempFolder folder;
  int port = FreePort();
  std::string config = WriteConfig(folder.path(), port);
  std::ofstream(folder.path() + "day.db") << std::string(8192, 'x');
  BrokerProcess broker;
  // Status 1 is the broker's own refusal; 127 would mean that the program was never run.
  EXPECT_EQ(broker.RunToExit(folder.path(), config), 1);
  std::ifstream kept(folder.path() + "day.db");
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string content((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, std::string(8192, 'x')) << "a damaged store is left as it was";
}

// The in-process counterpart of WriteConfig. The store is given as a full path because nothing
// changes the working directory here.
simbroker::SimBrokerConfig InProcessConfig(const std::string& store) {
  simbroker::SimBrokerConfig c;
  c.trading_day = kRestartDay;
  c.quote_interval_ms = 0;
  c.store_file = store;
  simbroker::AccountSpec a;
  a.broker_id = kRestartBroker;
  a.investor_id = kInvestor;
  a.password = kPassword;
  a.balance = 10000000;
  c.accounts = {a};
  simbroker::InstrumentSpec s;
  s.id = kInstrument;
  s.exchange = "DCE";
  s.product = "m";
  s.tick = 1;
  s.multiplier = 10;
  s.pre_settlement = 3000;
  s.limit_ratio = 0.07;
  c.instruments = {s};
  return c;
}

TEST(BrokerRestart, DayResetByHandIsReportedAndItsNewRecordsDelivered) {
  TempFolder folder;
  std::string store = folder.path() + "day.db";
  auto first = std::make_unique<simbroker::SimBroker>(InProcessConfig(store));
  // Port 0 lets the broker choose; the choice is read back so that the second broker can listen on
  // the same one.
  ASSERT_TRUE(first->Start(0));
  uint16_t port = first->port();
  AutoLoginTrader trader(port, folder.path() + "flow/");
  ASSERT_TRUE(trader.WaitLogins(1));
  // Two orders give the client records whose numbers the new day will use again.
  trader.Buy("1");
  trader.Buy("2");
  ASSERT_TRUE(trader.WaitTrades(2));

  // The day is thrown away by hand: a new broker on the same port starts it again.
  first.reset();
  // Removes the database together with the two side files SQLite keeps in WAL mode. A name that
  // does not exist is no error for fs::remove.
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(store + suffix);
  auto second = std::make_unique<simbroker::SimBroker>(InProcessConfig(store));
  ASSERT_TRUE(second->Start(port));
  ASSERT_TRUE(trader.WaitLogins(2));
  auto disconnects = trader.spi.log.Of("OnFrontDisconnected");
  ASSERT_GE(disconnects.size(), 2u) << "the lost connection and the reported reset";
  EXPECT_EQ(disconnects.back().number, ctp::kDisconnectBadMessage);

  // The new day's records reuse the numbers the client saw, and still arrive.
  trader.Buy("3");
  // The third trade overall, the first two being from the discarded day.
  ASSERT_TRUE(trader.WaitTrades(3));
  auto last = trader.spi.log.Of("OnRtnTrade").back().As<CThostFtdcTradeField>();
  EXPECT_STREQ(last.OrderRef, "3");
  // Number 1 shows that the new broker began counting afresh. A client still skipping numbers it
  // had already seen would have dropped this trade, and the wait above would have failed.
  EXPECT_EQ(last.BrokerOrderSeq, 1);
}

}  // namespace
}  // namespace ctp_client_test
