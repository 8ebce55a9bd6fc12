// The price ladder over the real Tradehub.so and BA_CTP.so, against simbrokerd (a child
// process on a loopback port, quotes set with simctl) and accountsvcd on the run's
// rabbitmq-server. The ladder follows the broker's quotes of an instrument only it
// watches; a click on "卖开" at the bid's row fills; on SHFE a bought lot of today is
// closed by the right "平今" column. The account is logged in with the records the account
// list sends.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/platform.h"
#include "common/text_helpers.h"
#include "terminal/data_module.h"
#include "terminal/data_monitor.h"
#include "terminal/quick_order_controller.h"
#include "terminal/terminal_units.h"
#include "tests/support/account_service_process.h"
#include "tests/support/child_process.h"
#include "tests/support/program_folder.h"
#include "tests/support/rabbitmq_broker.h"
#include "tests/terminal/support/record_owner.h"
#include "tests/terminal/support/recording_prompts.h"
#include "tests/terminal/support/terminal_test_support.h"

namespace {

using corvane::test::ProgramFolder;
using terminal::Dataset;
using terminal::QuickOrderController;
using terminal::Value;

// Drives the price ladder end to end against live processes. The fixture starts the account
// service and the simulated broker, writes the configuration into a temporary program folder and
// enters it. The test then logs in step by step: service, account row, trading front, trading
// login, market-data front, market-data login. The ladder is created after that, once the price
// ticks have arrived. Quotes are set through simctl and come back as records while events are
// processed, so the checks wait on a condition instead of reading once. Fills are read from the
// order dataset.
constexpr const char* kAccount = "000201";
constexpr const char* kPassword = "sim201";
constexpr const char* kBroker = "9999";
constexpr const char* kShfe = "rb2701";
constexpr const char* kDce = "m2701";

// Makes one connection attempt on the loopback address and closes it at once, so it serves as a
// readiness probe. If socket() gives -1, connect fails on it as well and the answer is still
// false.
bool can_connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// Builds the broker's whole configuration from the constants above, so the account, password and
// instruments are the ones the test logs in with and trades. The tick of 1 is what makes
// neighbouring ladder rows differ by 1 in the checks, for example 2810 and 2809.
std::string broker_config(int port) {
  std::string ini = "[broker]\nlisten = 127.0.0.1\nport = " + std::to_string(port) +
                    "\nquote_interval_ms = 0\nstore =\n\n[account " + kAccount +
                    "]\nbroker_id = " + kBroker + "\npassword = " + kPassword +
                    "\nbalance = 10000000\n\n";
  ini += std::string("[instrument ") + kShfe +
         "]\nproduct = rb\nexchange = SHFE\ntick = 1\nmultiplier = 10\nprice = 3500\n"
         "limit = 0.07\nmargin = 0.1\nfee_open_lot = 1\n\n";
  ini += std::string("[instrument ") + kDce +
         "]\nproduct = m\nexchange = DCE\ntick = 1\nmultiplier = 10\nprice = 2800\n"
         "limit = 0.07\nmargin = 0.1\nfee_open_lot = 1\n";
  return ini;
}

class LadderAgainstTheBroker : public ::testing::Test {
 protected:
  // The order matters: the files are linked and written before the broker process starts, because
  // it gets broker.ini as its argument, and the folder is entered before the module directory is
  // reset. A failed ASSERT leaves SetUp early, and googletest then skips the test body but still
  // runs TearDown.
  void SetUp() override {
    std::string why;
    rabbit_ = corvane::test::shared_rabbit_broker(&why);
    ASSERT_NE(rabbit_, nullptr) << why;
    service_ = std::make_unique<corvane::test::AccountServiceProcess>(
        *rabbit_, std::vector<std::pair<std::string, std::string>>{{"u8001", "pw8001"}});
    ASSERT_TRUE(service_->Start(&why)) << why;

    for (const char* lib : {"Tradehub.so", "BA_CTP.so", "thosttraderapi.so", "thostmduserapi.so",
                            "Followcore.so", "simbrokerd", "simctl"})
      folder_.link(lib);
    port_ = corvane::test::free_port();
    folder_.write_file("broker.ini", broker_config(port_));
    folder_.write_file("config.ini",
                       "[MQ]\r\nHOST=127.0.0.1\r\nPORT=" + std::to_string(rabbit_->port()) +
                           "\r\nUSER=" + rabbit_->user() + "\r\nPASSWORD=" + rabbit_->password() +
                           "\r\n");
    folder_.enter();
    platform::reset_module_dir();
    broker_pid_ =
        corvane::test::spawn_process({folder_.file("simbrokerd"), folder_.file("broker.ini")}, {},
                                     folder_.file("simbrokerd.out"));
    ASSERT_GT(broker_pid_, 0);
    // The wait also ends when the broker process has died, so a bad start fails at once instead of
    // using up the timeout. The check that follows tells the two endings apart and prints what the
    // broker wrote.
    ASSERT_TRUE(terminal_test::process_events_until(
        [&] { return can_connect(port_) || !corvane::test::process_running(broker_pid_); }));
    ASSERT_TRUE(can_connect(port_)) << corvane::test::file_text(folder_.file("simbrokerd.out"));
  }
  // Also runs after a SetUp that stopped halfway, hence the tests for a spawned process and an
  // existing service. The service's output has to be read before reset() destroys the object
  // holding it.
  void TearDown() override {
    if (broker_pid_ > 0) corvane::test::stop_process(broker_pid_, 5000);
    if (HasFailure() && service_)
      std::printf("accountsvcd output:\n%s\n", service_->output().c_str());
    service_.reset();
  }

  // simctl quote INSTRUMENT --last L --bid B:100 --ask A:100
  void set_quote(const char* instrument, double last, double bid, double ask) {
    // Cuts the price to a whole number, which loses nothing here because both instruments have a
    // tick of 1 and the test passes whole prices.
    auto price = [](double v) { return std::to_string(static_cast<int>(v)); };
    ASSERT_EQ(
        corvane::test::run_command(
            {folder_.file("simctl"), "--config", folder_.file("broker.ini"), "quote", instrument,
             "--last", price(last), "--bid", price(bid) + ":100", "--ask", price(ask) + ":100"},
            {}, folder_.file("simctl.out")),
        0)
        << corvane::test::file_text(folder_.file("simctl.out"));
  }

  // Shared with other users of the run's broker, so the fixture keeps a plain pointer and does not
  // delete it.
  corvane::test::RabbitBroker* rabbit_ = nullptr;
  std::unique_ptr<corvane::test::AccountServiceProcess> service_;
  ProgramFolder folder_;
  int port_ = 0;
  // Stays at -1 until the broker is spawned; TearDown stops a process for positive values alone.
  pid_t broker_pid_ = -1;
};

// A request of the account list for the order account.
st_cpack account_request(uint32_t rt, const char* front = nullptr) {
  // The record's body holds either the front address or the login fields, so a caller passes a
  // front with the connect requests and leaves it null for the logins. The request id is not set
  // here; the test's send fills it in.
  st_cpack r = terminal_test::make_record(rt, 0, kAccount);
  if (rt == TID_Connect) copy_field(r.intf_id, "CTP");
  if (front) copy_field(r.body.vsvarstr0, front);
  if (rt == TID_ReqUserLogin || rt == TID_MdReqUserLogin) {
    CThostFtdcReqUserLoginField login{};
    copy_field(login.BrokerID, kBroker);
    copy_field(login.UserID, kAccount);
    copy_field(login.Password, kPassword);
    put_body(r, login);
  }
  return r;
}

TEST_F(LadderAgainstTheBroker, ClicksFillAndTheLadderFollowsQuotes) {
  terminal_test::RecordingPrompts prompts;
  TerminalUnits units(folder_.path());
  ASSERT_TRUE(units.Initialise(prompts));
  {
    // This inner block makes the data module, the monitor and the answer recorder go away before
    // units.Finalise(), since they work over the link that units provides.
    TdmData dm(folder_.path(), units.link(), units.options());
    TFrmDataMonitor monitor(dm);
    terminal_test::RecordOwner answers;
    answers.listener = std::make_unique<TRtnDataCommand>(&answers);
    // Searches all records kept so far, so an answer that came in before the wait began still
    // counts. It looks at the record type alone, which is enough because the four types waited for
    // are different; a second wait for the same type would be met by the old record.
    auto answered = [&](uint32_t rt) {
      return terminal_test::process_events_until([&] {
        for (const st_cpack& r : answers.records)
          if (r.rt == rt) return true;
        return false;
      });
    };
    // Takes the request by value, so the fresh request id is stamped on a copy and the caller's
    // record stays unchanged. The checks take 0 as accepted for sending; the answer itself arrives
    // later through the event loop.
    auto send = [&](st_cpack request) {
      request.rid = static_cast<uint32_t>(units.link().Fut_GetNextRequestID());
      return units.link().Fut_Request(&request);
    };

    // The service login, then the order account's trading and market-data logins.
    dm.StartApis();
    st_cpack service = terminal_test::make_record(TID_SvcLogin, 0, "u8001");
    copy_field(service.body.sname, "u8001");
    copy_field(service.body.sname2, "pw8001");
    ASSERT_EQ(send(service), 0);
    ASSERT_TRUE(terminal_test::process_events_until([&] { return dm.ServiceLoggedIn; }));
    // The order account needs its row before its logins start. The status begins at 0 and the test
    // itself raises it to 3 once the trading login has been answered.
    Dataset& accounts = dm.ds("mdAccountInfo");
    accounts.append();
    accounts.set_value("accno", Value(kAccount));
    accounts.set_value("int0", Value(int64_t{1}));
    accounts.set_value("status", Value(int64_t{0}));
    ASSERT_TRUE(accounts.post());
    dm.OrderAccounts = {kAccount};
    const std::string front = "127.0.0.1:" + std::to_string(port_);
    ASSERT_EQ(send(account_request(TID_Connect, front.c_str())), 0);
    ASSERT_TRUE(answered(TID_OnFrontConnected));
    ASSERT_EQ(send(account_request(TID_ReqUserLogin)), 0);
    ASSERT_TRUE(answered(TID_ReqUserLogin));
    // Finds the row again by account number, because events were processed in between and the
    // cursor need not be where append left it.
    ASSERT_TRUE(accounts.locate("accno", Value(kAccount)));
    accounts.edit();
    accounts.set_value("status", Value(int64_t{3}));
    ASSERT_TRUE(accounts.post());
    copy_field(dm.MdLoginReq.UserID, kAccount);
    ASSERT_EQ(send(account_request(TID_MdConnect, front.c_str())), 0);
    ASSERT_TRUE(answered(TID_MdOnFrontConnected));
    ASSERT_EQ(send(account_request(TID_MdReqUserLogin)), 0);
    ASSERT_TRUE(answered(TID_MdReqUserLogin));
    // The login answers do not show that the instruments have arrived, so this waits for a tick
    // entry for both before a ladder is built on them.
    ASSERT_TRUE(terminal_test::process_events_until(
        [&] { return dm.PriceTicks.count(kDce) && dm.PriceTicks.count(kShfe); }));

    // A ladder picked for an instrument nothing else watches subscribes it and follows
    // the broker's quotes.
    QuickOrderController ladder(dm, units.options());
    // Eleven rows have indexes 0 to 10, so row 5 is the middle one, where the checks expect the
    // last price.
    ladder.SetVisibleCount(11);
    ladder.SetSingleClick(true);
    ladder.Activate();
    dm.SelectInstrument(kDce);
    ASSERT_TRUE(terminal_test::process_events_until([&] { return ladder.instrument() == kDce; }));
    // One holder means the ladder's own subscription is the sole one; the count must fall back to
    // 0 when the ladder moves to the other instrument.
    EXPECT_EQ(dm.HolderCount(kDce), 1);
    // Waits until the last price, the bid and the middle row agree in the same moment, so the row
    // checks after it never see a quote whose rows are not yet rebuilt.
    auto shows = [&](double last, double bid) {
      return terminal_test::process_events_until([&] {
        return ladder.quote().LastPrice == last && ladder.quote().BidPrice1 == bid &&
               ladder.row(5).price == last;
      });
    };
    set_quote(kDce, 2810, 2809, 2811);
    ASSERT_TRUE(shows(2810, 2809));
    // Prices fall as the row index grows: with 2810 in row 5, the bid 2809 is in row 6 and the ask
    // 2811 in row 4. The volumes of 100 are the ones set_quote sends.
    EXPECT_EQ(ladder.row(6).price, 2809);
    EXPECT_EQ(ladder.row(6).bid_volume, 100);
    EXPECT_EQ(ladder.row(4).ask_volume, 100);
    set_quote(kDce, 2830, 2829, 2831);  // out of the range: rebuilt around it
    ASSERT_TRUE(shows(2830, 2829));
    // Row 0 lies five ticks above the middle: 2830 + 5 = 2835. The rows before this quote ran from
    // 2815 down to 2805.
    EXPECT_EQ(ladder.row(0).price, 2835);

    // "卖开" at the bid's row fills.
    Dataset& orders = dm.ds("mdOrder");
    // Leaves the dataset's cursor on the matching order, which is why the direction and investor
    // can be read straight after it. In CTP's codes, status "0" is fully traded and offset "0" is
    // open, "3" close today.
    auto filled = [&](const char* instrument, const char* offset, double price) {
      return terminal_test::process_events_until([&] {
        for (int r = 0; r < orders.record_count(); ++r) {
          orders.move_to(r);
          if (orders.as_string("InstrumentID") == instrument &&
              orders.as_string("OrderStatus") == "0" &&
              orders.as_string("CombOffsetFlag") == offset &&
              orders.as_double("LimitPrice") == price)
            return true;
        }
        return false;
      });
    };
    ASSERT_EQ(ladder.Click(6, terminal::kAskSize), 1);
    EXPECT_TRUE(filled(kDce, "0", 2829));
    EXPECT_EQ(orders.as_string("InvestorID"), kAccount);
    EXPECT_EQ(orders.as_string("Direction"), "1");

    // SHFE: a lot bought today is closed by the right "平今" column at the bid.
    dm.SelectInstrument(kShfe);
    ASSERT_TRUE(terminal_test::process_events_until([&] { return ladder.instrument() == kShfe; }));
    // Picking the SHFE contract has to release the subscription of the DCE one.
    EXPECT_EQ(dm.HolderCount(kDce), 0);
    ASSERT_TRUE(ladder.close_today_shown());
    set_quote(kShfe, 3510, 3509, 3511);
    ASSERT_TRUE(shows(3510, 3509));
    ASSERT_EQ(ladder.Click(4, terminal::kBidSize), 1);  // buy open at the ask
    // An ASSERT, because the close that follows needs this lot to exist. Row 4 holds the ask, 3510
    // + 1 = 3511, and row 6 the bid, 3509.
    ASSERT_TRUE(filled(kShfe, "0", 3511));
    ASSERT_EQ(ladder.Click(6, terminal::kSellCloseToday), 1);
    EXPECT_TRUE(filled(kShfe, "3", 3509));
    EXPECT_EQ(orders.as_string("Direction"), "1");
    EXPECT_TRUE(ladder.message().isEmpty());
    EXPECT_TRUE(prompts.shown.empty());
    // The ladder is closed while the data module and its interfaces are still running; stopping
    // those comes after.
    ladder.Close();
    dm.StopApis();
  }
  units.Finalise();
}

}  // namespace
