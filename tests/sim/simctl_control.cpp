// simctl against a running broker: commands over a control connection, what a terminal
// on the account sees through the trader client library, the control secret and the
// loopback rule, and the simctl program itself.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "sim/broker/control_client.h"
#include "tests/sim/broker_test_fixture.h"
#include "tests/sim/ctp_client_support.h"

namespace simbroker::test {
namespace {

using ctp_client_test::ApiReleaser;
using ctp_client_test::ClientLibrary;
using ctp_client_test::Event;
using ctp_client_test::RecordingTraderSpi;

// The recording receiver with the bank slots as well.
class BankRecordingSpi : public RecordingTraderSpi {
 public:
  void OnRspFromBankToFutureByFuture(CThostFtdcReqTransferField* r, CThostFtdcRspInfoField* e,
                                     int id, bool last) override {
    log.Add("OnRspFromBankToFutureByFuture", r, e, id, last);
  }
  void OnRtnFromBankToFutureByFuture(CThostFtdcRspTransferField* r) override {
    // A return answers no request of this terminal, so it is logged with id 0 and as the last of
    // its kind.
    log.Add("OnRtnFromBankToFutureByFuture", r, nullptr, 0, true);
  }
  void OnErrRtnBankToFutureByFuture(CThostFtdcReqTransferField* r,
                                    CThostFtdcRspInfoField* e) override {
    log.Add("OnErrRtnBankToFutureByFuture", r, e, 0, true);
  }
};

// A terminal on an account through thosttraderapi.so, logged in.
class LibraryTerminal {
 public:
  // Blocks until the login is answered, so a test can use the terminal at once. The receiver,
  // topics and front are set before Init, which starts the connection. Each request then waits for
  // the callback of the step before it, because the library answers on its own thread.
  LibraryTerminal(const ClientLibrary& library, uint16_t port, const char* user,
                  const char* password, const char* app_id = "", const char* auth_code = "")
      : api_(library.CreateTrader("")) {
    api_->RegisterSpi(&spi);
    // Quick mode delivers only what happens after the login, so earlier orders do not mix into the
    // log.
    api_->SubscribePrivateTopic(THOST_TERT_QUICK);
    api_->SubscribePublicTopic(THOST_TERT_QUICK);
    std::string front = "tcp://127.0.0.1:" + std::to_string(port);
    // RegisterFront takes a writable char pointer, hence the named string instead of a temporary's
    // c_str.
    api_->RegisterFront(front.data());
    api_->Init();
    EXPECT_GE(spi.log.WaitFor("OnFrontConnected"), 0);
    // Authentication is sent only when an app id is given; accounts that need none go straight to
    // the login.
    if (app_id[0]) {
      CThostFtdcReqAuthenticateField auth{};
      Put(auth.BrokerID, kBroker);
      Put(auth.UserID, user);
      Put(auth.AppID, app_id);
      Put(auth.AuthCode, auth_code);
      api_->ReqAuthenticate(&auth, 1);
      EXPECT_GE(spi.log.WaitFor("OnRspAuthenticate"), 0);
    }
    CThostFtdcReqUserLoginField login{};
    Put(login.BrokerID, kBroker);
    Put(login.UserID, user);
    Put(login.Password, password);
    api_->ReqUserLogin(&login, 2);
    int at = spi.log.WaitFor("OnRspUserLogin");
    EXPECT_GE(at, 0);
    // Without an answer the index is negative and must not be used; ids then stays zero and the
    // expectation above has already failed the test.
    if (at >= 0) ids = spi.log.At(at).As<CThostFtdcRspUserLoginField>();
  }
  CThostFtdcTraderApi* api() { return api_.get(); }

  // Declared before api_ on purpose: members are destroyed in reverse order, so the library object
  // goes first and cannot call a receiver that no longer exists.
  BankRecordingSpi spi;
  CThostFtdcRspUserLoginField ids{};

 private:
  std::unique_ptr<CThostFtdcTraderApi, ApiReleaser<CThostFtdcTraderApi>> api_;
};

class SimctlTest : public BrokerTest {
 protected:
  void SetUp() override {
    // Cleared before the broker starts, so a secret in the developer's shell cannot change the
    // tests. The simctl processes started later inherit this environment too.
    unsetenv("SIMBROKER_CONTROL_SECRET");
    BrokerTest::SetUp();
    // With a touch of 3000 to 3002, the buy at 2990 and the sell at 3010 used below rest instead
    // of trading.
    SetTouch("m2505", 3000, 10, 3002, 10);
  }
  // A control connection; fails the test when it cannot be made.
  std::unique_ptr<ControlClient> Control(const std::string& secret = "") {
    auto c = std::make_unique<ControlClient>();
    std::string error;
    EXPECT_TRUE(c->Connect("127.0.0.1", broker_->port(), secret, 5000, &error)) << error;
    return c;
  }
  ControlStatus Run(ControlClient& c, const std::vector<std::string>& words, std::string* output) {
    // Starts as a failure, so a run that got no answer cannot look like kControlDone. The bool of
    // Run tells whether an answer came; the status tells what the broker made of the command.
    ControlStatus status = kControlUsage;
    std::string error;
    EXPECT_TRUE(c.Run(words, &status, output, &error)) << error;
    return status;
  }
};

TEST_F(SimctlTest, OrderPlacedByTheControlsReachesTheAccountsTerminalWithItsOwnIds) {
  ClientLibrary library("thosttraderapi.so");
  LibraryTerminal terminal(library, broker_->port(), kPlain, kPlainPassword);
  auto control = Control();
  std::string output;
  ASSERT_EQ(Run(*control,
                {"insert", kPlain, "m2505", "buy", "open", "2990", "2", "--unit", "HS", "--user",
                 "trader9"},
                &output),
            kControlDone)
      << output;
  // Control orders belong to a separate terminal of the account. Its session must differ from the
  // library's login, or the terminal would take these orders for its own.
  TerminalId other = broker_->OtherTerminal(kPlain);
  EXPECT_NE(other.session_id, terminal.ids.SessionID);

  // Waits for the queued state, '3', so that the earlier return is in the log before the loop
  // below reads it.
  int queued = terminal.spi.log.WaitFor("OnRtnOrder", 0, [](const Event& e) {
    return e.As<CThostFtdcOrderField>().OrderStatus == '3';
  });
  ASSERT_GE(queued, 0);
  std::string statuses;
  for (const Event& e : terminal.spi.log.Of("OnRtnOrder")) {
    auto r = e.As<CThostFtdcOrderField>();
    statuses += r.OrderStatus;
    EXPECT_EQ(r.FrontID, other.front_id);
    EXPECT_EQ(r.SessionID, other.session_id);
    // The order did not come from a request of this terminal, so its return carries no request id.
    EXPECT_EQ(r.RequestID, 0);
    EXPECT_STREQ(r.BusinessUnit, "HS");
    EXPECT_STREQ(r.UserID, "trader9");
    EXPECT_STREQ(r.InvestorID, kPlain);
    EXPECT_NE(r.BrokerOrderSeq, 0);
  }
  // Exactly two returns, in this order: first 'a', then '3' once the order is queued. A repeated
  // or missing return would change the string.
  EXPECT_EQ(statuses, "a3");

  // The same terminal cancels it by its reference.
  Order placed = broker_->GetOrders(kPlain).at(0);
  ASSERT_EQ(Run(*control, {"cancel", kPlain, "--ref", placed.req.order_ref}, &output), kControlDone)
      << output;
  EXPECT_GE(terminal.spi.log.WaitFor(
                "OnRtnOrder", 0,
                [](const Event& e) { return e.As<CThostFtdcOrderField>().OrderStatus == '5'; }),
            0);
  ASSERT_EQ(Run(*control, {"orders", kPlain}, &output), kControlDone);
  // The cancelled order stays in the listing, along with the business unit given at insert.
  EXPECT_NE(output.find("HS"), std::string::npos) << output;
}

TEST_F(SimctlTest, TransferAnswerAndReturnsThroughTheClientLibrary) {
  ClientLibrary library("thosttraderapi.so");
  LibraryTerminal terminal(library, broker_->port(), kTrader, kTraderPassword, kAppId, kAuthCode);
  CThostFtdcReqTransferField transfer{};
  Put(transfer.TradeCode, "202001");
  Put(transfer.BankID, kBankId);
  Put(transfer.BankBranchID, "0000");
  Put(transfer.BrokerID, kBroker);
  Put(transfer.BankPassWord, "wrong");
  Put(transfer.AccountID, kTrader);
  Put(transfer.Password, kFundPassword);
  Put(transfer.CurrencyID, "RMB");
  transfer.TradeAmount = 1500;
  // A result of 0 says only that the request was sent. The wrong password shows up later, in the
  // callbacks.
  ASSERT_EQ(terminal.api()->ReqFromBankToFutureByFuture(&transfer, 31), 0);
  // Nothing but the password changes between the two requests, so the refusal can come from it
  // alone. The ids 31 and 32 tell the answers apart.
  Put(transfer.BankPassWord, kBankPassword);
  ASSERT_EQ(terminal.api()->ReqFromBankToFutureByFuture(&transfer, 32), 0);

  auto& log = terminal.spi.log;
  int refused = log.WaitFor("OnRspFromBankToFutureByFuture", 0,
                            [](const Event& e) { return e.request_id == 31; });
  ASSERT_GE(refused, 0);
  EXPECT_EQ(log.At(refused).error_id, err::kBankPasswordWrong);
  // A refused transfer is reported twice: as the response to request 31, and as an error return
  // with the same code.
  int err_return = log.WaitFor("OnErrRtnBankToFutureByFuture");
  ASSERT_GE(err_return, 0);
  EXPECT_EQ(log.At(err_return).error_id, err::kBankPasswordWrong);

  int taken = log.WaitFor("OnRspFromBankToFutureByFuture", 0,
                          [](const Event& e) { return e.request_id == 32; });
  ASSERT_GE(taken, 0);
  EXPECT_FALSE(log.At(taken).has_error);
  // The response only says that the transfer was taken; the amount and result come in this
  // separate return.
  int ret = log.WaitFor("OnRtnFromBankToFutureByFuture");
  ASSERT_GE(ret, 0);
  auto r = log.At(ret).As<CThostFtdcRspTransferField>();
  EXPECT_DOUBLE_EQ(r.TradeAmount, 1500);
  EXPECT_EQ(r.ErrorID, 0);
  // The bank password sent with the request must not come back in the return.
  EXPECT_STREQ(r.BankPassWord, "");
  // Only the accepted transfer counts: if the refused one had been booked as well, this would be
  // 3000.
  EXPECT_DOUBLE_EQ(broker_->GetFunds(kTrader)->deposit, 1500);
}

struct CommandCase {
  const char* name;
  std::vector<std::string> words;
  ControlStatus status;
  const char* output;  // a part of the output
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class Command : public SimctlTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(Command, AnswersItsStatusAndOutput) {
  const CommandCase& p = GetParam();
  auto control = Control();
  std::string output;
  EXPECT_EQ(Run(*control, p.words, &output), p.status) << output;
  EXPECT_NE(output.find(p.output), std::string::npos) << output;
  // The connection goes on after any answer.
  EXPECT_EQ(Run(*control, {"accounts"}, &output), kControlDone);
}

// kControlUsage is expected where the words themselves are wrong, such as a missing volume or a
// level without its ":volume". kControlRefused is expected where the command reads well but cannot
// be carried out, as with an unknown account. For orders, the text after "refused:" is the
// broker's error code.
INSTANTIATE_TEST_SUITE_P(
    Cases, Command,
    ::testing::Values(
        CommandCase{"Accounts", {"accounts"}, kControlDone, kPlain},
        CommandCase{"Instruments", {"instruments", "m"}, kControlDone, "m2505"},
        CommandCase{"Statement", {"statement", kTrader}, kControlDone, "交易结算单"},
        CommandCase{"Banks", {"banks", kTrader}, kControlDone, kBankAccount},
        CommandCase{"Positions", {"positions", kTrader}, kControlDone, "cu2502"},
        CommandCase{"UnknownAccount", {"funds", "999999"}, kControlRefused, "no account"},
        CommandCase{"UnknownCommand", {"explode"}, kControlUsage, "unknown command"},
        CommandCase{"InsertWithoutVolume",
                    {"insert", kPlain, "m2505", "buy", "open", "2990"},
                    kControlUsage,
                    "insert"},
        CommandCase{"InsertRefusedByTheBroker",
                    {"insert", kPlain, "nope", "buy", "open", "1", "1"},
                    kControlRefused,
                    "refused: 16"},
        CommandCase{"FillOfNoOrder", {"fill", "999", "3000"}, kControlRefused, "refused: 25"},
        CommandCase{"RefuseTakesACode", {"refuse", "600009", "31", kPlain}, kControlDone, "600009"},
        CommandCase{"RefuseOfNoRequestKind", {"refuse", "123", "31"}, kControlUsage, "KIND"},
        CommandCase{"DelayOfNoSession", {"delay", "999", "10"}, kControlRefused, "no open"},
        CommandCase{"Quote",
                    {"quote", "m2505", "--bid", "3000:5,2999:3", "--ask", "3001:5"},
                    kControlDone,
                    "quote set"},
        CommandCase{
            "QuoteWithABadLevel", {"quote", "m2505", "--bid", "3000"}, kControlUsage, "--bid"},
        CommandCase{"HoldOfNoInstrument", {"hold", "zz"}, kControlRefused, "no instrument"},
        CommandCase{"TradeFirst", {"trade-first", "all", "on"}, kControlDone, "before"},
        CommandCase{"ReplayWithoutAFile", {"replay", "start"}, kControlRefused, "no replay"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimctlTest, LongOutputArrivesWhole) {
  // Each buy at 2900 lies below the bid, so it rests until its cancel. Cancelled orders stay
  // listed, which is how the output grows to 700 orders.
  for (int i = 0; i < 700; ++i) {
    TerminalOrder o;
    o.investor_id = kPlain;
    o.instrument_id = "m2505";
    o.price = 2900;
    o.volume = 1;
    Order placed;
    ASSERT_EQ(broker_->InsertOrderAs(o, &placed), 0);
    TerminalCancel cancel;  // frees the margin for the next one
    cancel.investor_id = kPlain;
    // Cancels by the broker's own sequence number, taken from the order just placed, so no
    // reference is needed.
    cancel.broker_order_seq = placed.broker_order_seq;
    ASSERT_EQ(broker_->CancelOrderAs(cancel), 0);
  }
  auto control = Control();
  std::string output;
  ASSERT_EQ(Run(*control, {"orders", kPlain}, &output), kControlDone);
  EXPECT_GT(output.size(), 60000u);  // more than one answer frame
  size_t lines = 0;
  for (char ch : output) lines += ch == '\n';
  // One line for each of the 700 orders and one more; a line lost or doubled where two answer
  // frames meet would change the count.
  EXPECT_EQ(lines, 701u);
}

struct SecretCase {
  const char* name;
  const char* given;
  bool connects;
  ControlStatus status;  // of the first command
};

void PrintTo(const SecretCase& c, std::ostream* os) { *os << c.name; }

class ControlSecret : public ::testing::TestWithParam<SecretCase> {};

// A wrong secret already fails in Connect. A missing one lets Connect succeed, but the first
// command is answered with kControlNotAuthorized and the connection is closed, so a second command
// gets no answer.
TEST_P(ControlSecret, IsAskedWhenTheBrokerHasOne) {
  const SecretCase& p = GetParam();
  SimBrokerConfig config = TestConfig();
  config.control_secret = "s3cret-of-the-desk";
  SimBroker broker(config);
  // Port 0 lets the system pick a free port, which port() then reports; tests running side by side
  // do not collide.
  ASSERT_TRUE(broker.Start(0));
  ControlClient client;
  std::string error;
  bool connected = client.Connect("127.0.0.1", broker.port(), p.given, 5000, &error);
  EXPECT_EQ(connected, p.connects) << error;
  // The text searched for begins both the right and the wrong secret, so an error that echoed
  // either one is caught.
  EXPECT_EQ(error.find("s3cret"), std::string::npos);  // never repeated
  if (connected) {
    ControlStatus status = kControlDone;
    std::string output;
    ASSERT_TRUE(client.Run({"accounts"}, &status, &output, &error)) << error;
    EXPECT_EQ(status, p.status);
    if (status == kControlNotAuthorized) {
      EXPECT_FALSE(client.Run({"accounts"}, &status, &output, &error));  // closed
    }
  }
  broker.Stop();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ControlSecret,
    ::testing::Values(SecretCase{"Right", "s3cret-of-the-desk", true, kControlDone},
                      SecretCase{"Wrong", "s3cret-of-the-dusk", false, kControlNotAuthorized},
                      SecretCase{"Missing", "", true, kControlNotAuthorized}),
    [](const auto& info) { return std::string(info.param.name); });

// An IPv4 address of this machine that is not a loopback address, or "".
std::string NonLoopbackAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return "";
  std::string found;
  for (ifaddrs* a = list; a && found.empty(); a = a->ifa_next) {
    // getifaddrs may list an interface without an address, so the pointer is checked before the
    // family is read.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    auto* in = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
    if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
    found = text;
  }
  // The result is a copy in its own string, so the list can be freed before returning.
  freeifaddrs(list);
  return found;
}

TEST(SimctlLoopback, ControlFromAnotherAddressIsRefused) {
  std::string address = NonLoopbackAddress();
  if (address.empty()) GTEST_SKIP() << "this machine has no address besides loopback";
  SimBrokerConfig config = TestConfig();
  // Listening on all addresses lets the remote attempt reach the broker, so the failure comes from
  // the loopback rule and not from a port closed on that address. The local connection then shows
  // that the broker does accept controls.
  config.listen_address = "0.0.0.0";
  SimBroker broker(config);
  ASSERT_TRUE(broker.Start(0));
  ControlClient remote;
  std::string error;
  EXPECT_FALSE(remote.Connect(address, broker.port(), "", 5000, &error));
  ControlClient local;
  EXPECT_TRUE(local.Connect("127.0.0.1", broker.port(), "", 5000, &error)) << error;
  broker.Stop();
}

// Runs build/bin/simctl with arguments; returns the exit code and the output.
int RunSimctl(const std::string& arguments, std::string* output) {
  // Error output is joined to standard output, so refusals and usage texts can be checked as well.
  // The arguments pass through the shell as written, so a value with blanks or shell characters
  // has to be quoted by the caller.
  std::string command = std::string(CORVANE_BIN_DIR) + "/simctl " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  size_t n;
  output->clear();
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output->append(buffer, n);
  int status = pclose(pipe);
  // pclose returns a wait status, not the exit code. A program ended by a signal gives -1, which
  // no exit code can equal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SimctlProgram, HelpDocumentsEveryCommand) {
  std::string output;
  ASSERT_EQ(RunSimctl("--help", &output), 0);
  for (const char* command : {"sessions",    "accounts",
                              "instruments", "funds",
                              "positions",   "orders",
                              "trades",      "banks",
                              "statement",   "terminal",
                              "insert",      "cancel",
                              "fill",        "quote",
                              "hold",        "release",
                              "step",        "replay",
                              "refuse",      "delay",
                              "drop",        "drop-account",
                              "trade-first", "--config",
                              "--port",      "SIMBROKER_CONTROL_SECRET"}) {
    // The two blanks match the indentation of the help's lists, so a word that merely appears in
    // running text is less likely to pass.
    EXPECT_NE(output.find(std::string("  ") + command), std::string::npos) << command;
  }
}

TEST_F(SimctlTest, ProgramExitsWithTheCommandsStatus) {
  std::string port = std::to_string(broker_->port());
  std::string output;
  EXPECT_EQ(RunSimctl("--port " + port + " insert " + kPlain + " m2505 sell open 3010 1", &output),
            0)
      << output;
  EXPECT_NE(output.find("placed"), std::string::npos) << output;
  ASSERT_EQ(broker_->GetOrders(kPlain).size(), 1u);
  // The exit code is the numeric ControlStatus of the answer, which lets scripts tell a refusal
  // from a usage error.
  EXPECT_EQ(RunSimctl("--port " + port + " fill 999 3000", &output), kControlRefused) << output;
  EXPECT_EQ(RunSimctl("--port " + port + " explode", &output), kControlUsage) << output;

  // A port nobody listens on.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so bind picks a free one and getsockname reads it back. Closing the socket,
  // which never listened, leaves a port number where a connection is most likely refused.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  // Exit code 4 is for a broker that could not be reached, where there is no answer to take a
  // status from.
  EXPECT_EQ(RunSimctl("--port " + std::to_string(ntohs(addr.sin_port)) + " accounts", &output), 4)
      << output;
}

}  // namespace
}  // namespace simbroker::test
