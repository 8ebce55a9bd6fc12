// The settlement, transfer and restriction windows over the real Tradehub.so and
// BA_CTP.so against simbrokerd (started by the test on a loopback port, its random walks
// off), with the account service accountsvcd on the run's rabbitmq-server. The service
// user and account 000201 are logged in through Fut_Request as the login dialog and the
// account list do; records reach the data module through the dispatcher.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "common/gbk.h"
#include "common/platform.h"
#include "common/text_helpers.h"
#include "terminal/accounts/bank_transfer_view.h"
#include "terminal/accounts/settlement_controller.h"
#include "terminal/app/terminal_units.h"
#include "terminal/data/data_module.h"
#include "terminal/data/data_monitor.h"
#include "tests/terminal/support/broker_scene.h"
#include "tests/terminal/support/record_owner.h"
#include "tests/terminal/support/recording_prompts.h"
#include "tests/terminal/support/terminal_test_support.h"

namespace {

using terminal::Dataset;
using terminal::Value;

// The number also stands in the account section of the scene below, and it is both the login's
// UserID and the key of the funds row, so all of these have to change together.
constexpr const char* kAccount = "000201";
// Goes into the scene's banks entry beside the opening bank balance of 500000, from which the
// transfer test works out its final figure.
constexpr const char* kBankAccount = "6222020000000201";
// An upper limit for one wait, not a delay: a wait ends once its condition holds.
constexpr int kWaitSeconds = 60;

// Builds a full terminal for each test and leaves it with the service user and the account logged
// in. Tests then act on the data module or on a window of their own, and compare the result with
// what the simulator reports through Control.
class SettlementIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The adapter's query pacing, a tenth (read once, before the libraries start).
    setenv("CORVANE_TIME_DIVISOR", "10", 1);
    // One account with one registered bank, and one product, are enough here: the transfer test
    // waits for exactly one bank entry, and the order test picks a contract of rb and uses its
    // price of 3500.
    scene_.Start(
        "[account 000201]\nbroker_id = 9999\npassword = sim201\n"
        "name = 下单账户一\nbalance = 1000000\n"
        "banks = 1:" +
            std::string(kBankAccount) +
            ":bank201:500000\n\n"
            "[product rb]\nexchange = SHFE\nname = 螺纹钢\ntick = 1\n"
            "multiplier = 10\nprice = 3500\nlimit = 0.07\nmargin = 0.10\n"
            "months = 1, 5, 10\ncount = 3\n",
        kWaitSeconds);
    // A fatal assertion inside Start would only return from Start, so the failure is checked here
    // before anything is built on the scene.
    ASSERT_FALSE(HasFatalFailure());
    // The order matters: the data module is built from the link and options of the initialised
    // units, and the monitor from the data module.
    units_ = std::make_unique<TerminalUnits>(scene_.folder().path());
    ASSERT_TRUE(units_->Initialise(prompts_));
    dm_ = std::make_unique<TdmData>(scene_.folder().path(), units_->link(), units_->options());
    monitor_ = std::make_unique<TFrmDataMonitor>(*dm_);
    // Collects the records that come through the dispatcher; it exists before StartApis and the
    // logins, so Seen and WaitForFunds can also find the early answers.
    records_ = std::make_unique<terminal_test::RecordOwner>(std::vector<uint32_t>{},
                                                            TFutRspManager::Instance());
    dm_->StartApis();
    LogIn();
  }

  // Takes things down in the reverse order of SetUp: the record collector first, then the
  // interfaces, then the monitor ahead of the data module it refers to. The null checks matter
  // because SetUp can stop at an assertion before dm_ or units_ exists.
  void TearDown() override {
    records_.reset();
    if (dm_) dm_->StopApis();
    monitor_.reset();
    dm_.reset();
    if (units_) units_->Finalise();
    scene_.Stop();
  }

  // Hands the record to the link as the windows do. A result of 0 means the request was accepted,
  // not that its answer has come, so LogIn waits separately after each call.
  int Request(st_cpack& record) { return units_->link().Fut_Request(&record); }

  // The service login (as the login dialog sends it), then the account's connect and login
  // (as the account list sends them).
  void LogIn() {
    // The service login comes first and is awaited through the ServiceLoggedIn flag; the account's
    // connect goes out only after that.
    st_cpack service = terminal_test::make_record(TID_SvcLogin, 0, "u8001");
    service.rid = static_cast<uint32_t>(units_->request_id().Next());
    copy_field(service.body.sname, "u8001");
    copy_field(service.body.sname2, "pw8001");
    ASSERT_EQ(Request(service), 0);
    ASSERT_TRUE(
        terminal_test::process_events_until([&] { return dm_->ServiceLoggedIn; }, kWaitSeconds));

    // The trading connect carries the interface name and the simulator's front address. The login
    // has to wait for the front's connected record, which Seen looks for among the collected
    // records.
    st_cpack connect = terminal_test::make_record(TID_Connect, 0, kAccount);
    copy_field(connect.intf_id, "CTP");
    copy_field(connect.body.vsvarstr0, scene_.front().c_str());
    ASSERT_EQ(Request(connect), 0);
    ASSERT_TRUE(terminal_test::process_events_until([&] { return Seen(TID_OnFrontConnected); },
                                                    kWaitSeconds));
    st_cpack login = terminal_test::make_record(TID_ReqUserLogin, 0, kAccount);
    copy_field(login.intf_id, "CTP");
    login.rid = static_cast<uint32_t>(units_->request_id().Next());
    CThostFtdcReqUserLoginField body{};
    copy_field(body.BrokerID, "9999");
    copy_field(body.UserID, kAccount);
    copy_field(body.Password, "sim201");
    put_body(login, body);
    ASSERT_EQ(Request(login), 0);
    // No account list runs in this fixture, so the account is put among the order accounts by
    // hand, before the wait that lets the login answer be processed.
    dm_->OrderAccounts.insert(kAccount);
    ASSERT_TRUE(terminal_test::process_events_until(
        [&] { return dm_->AccountLoginRsp.count(kAccount) != 0; }, kWaitSeconds));
  }

  // Looks through all records collected since SetUp, so a record type that has already come once
  // keeps the result true.
  bool Seen(uint32_t rt) const {
    for (const st_cpack& r : records_->records)
      if (r.rt == rt) return true;
    return false;
  }

  std::string Control(const std::vector<std::string>& words) { return scene_.Control(words); }

  // Runs the funds step until the account's funds row has pred true, asking for the funds
  // again only once the last answer came (the adapter paces queries, and the transfers
  // wait in the same queue).
  template <class Pred>
  bool WaitForFunds(Pred pred) {
    Dataset& funds = dm_->ds("mdTradingAccount");
    // Counts finished funds answers: one answer may span several records, and the one with more
    // equal to 0 closes it.
    auto answers = [&] {
      size_t n = 0;
      for (const st_cpack& r : records_->records)
        if (r.rt == TID_ReqQryTradingAccount && r.more == 0) ++n;
      return n;
    };
    bool asked = false;
    size_t seen = 0;
    // The first pass asks because asked is false. With seen at 0, later passes send nothing until
    // the count reaches 1; then seen becomes 1 and a second query goes out, so this loop has at
    // most one query of its own waiting.
    return terminal_test::process_events_until(
        [&] {
          if (!asked || answers() > seen) {
            seen = answers();
            asked = true;
            dm_->Requests().QueryTradingAccount("9999", kAccount);
          }
          monitor_->FundsTimer();
          // locate makes the account's row the current one, which pred then reads, so it has to
          // come first; while the row does not exist, pred is not called.
          return funds.locate("AccountID", Value(kAccount)) && pred(funds);
        },
        kWaitSeconds);
  }

  terminal_test::BrokerScene scene_;
  terminal_test::RecordingPrompts prompts_;
  std::unique_ptr<TerminalUnits> units_;
  std::unique_ptr<TdmData> dm_;
  std::unique_ptr<TFrmDataMonitor> monitor_;
  std::unique_ptr<terminal_test::RecordOwner> records_;
};

// Checks that a statement sent in parts is put together without loss, by comparing the window's
// text with the one the simulator holds.
TEST_F(SettlementIntegrationTest, TheStatementShownIsTheBrokersOverSeveralPieces) {
  const std::string expected = Control({"statement", kAccount});
  // The length is taken in GBK, the encoding of the CTP records, and not in UTF-8, where a Chinese
  // character takes three bytes instead of two. At 500 bytes a piece, 1001 bytes already need a
  // third piece.
  ASSERT_GT(utf8_to_gbk(expected).size(), 1000u) << "fewer than three pieces";
  terminal::SettlementController settlement(*dm_, units_->link(), prompts_);
  ASSERT_EQ(settlement.accounts().size(), 1u);
  const CThostFtdcRspUserLoginField& login = dm_->AccountLoginRsp[kAccount];
  // The day comes from the login answer, so the query names the broker's trading day and does not
  // depend on the machine's clock.
  ASSERT_TRUE(settlement.QueryDay(std::string(login.TradingDay)));
  // The wait ends at the first text that is not empty, so a statement seen with some pieces still
  // to come would fail the comparison below.
  ASSERT_TRUE(terminal_test::process_events_until([&] { return !settlement.text().isEmpty(); },
                                                  kWaitSeconds));
  EXPECT_EQ(settlement.text().toStdString(), expected);
  EXPECT_TRUE(prompts_.shown.empty());
}

// Runs a deposit, a withdrawal, a refused deposit and a balance query in one window; the later
// steps count on the rows and balances left by the earlier ones.
TEST_F(SettlementIntegrationTest, TransfersTheBalanceAndAWrongBankPasswordShowInTheWindow) {
  terminal::BankTransferView view(*dm_, units_->link(), prompts_);
  view.show();
  auto* bank = view.findChild<QComboBox*>(QStringLiteral("cbBank"));
  // The registration comes with the login's queries.
  ASSERT_TRUE(
      terminal_test::process_events_until([&] { return bank->count() == 1; }, kWaitSeconds));
  EXPECT_EQ(view.controller().chosen_bank(), kBankAccount);
  view.findChild<QLineEdit*>(QStringLiteral("edtPass"))->setText(QStringLiteral("sim201"));
  auto* bank_password = view.findChild<QLineEdit*>(QStringLiteral("edtBankPass"));
  bank_password->setText(QStringLiteral("bank201"));
  auto* amount = view.findChild<QDoubleSpinBox*>(QStringLiteral("edtAmount"));
  QSortFilterProxyModel* log = view.log_rows();
  const int code_column = 2;
  const int message_column = 5;
  // Searches through the proxy model, so it sees the rows the window shows, and does not depend on
  // their sort order.
  auto log_has = [&](int column, const QString& text) {
    for (int r = 0; r < log->rowCount(); ++r)
      if (log->index(r, column).data().toString() == text) return true;
    return false;
  };

  amount->setValue(1000);
  view.btnBank2FutClick();
  // The prompt only confirms that the request was submitted; the transfer itself is proved by the
  // funds row and the log, which are awaited next. Whole amounts such as 1000 are exact in a
  // double, so the equality test is sound.
  EXPECT_EQ(prompts_.shown.back().text, QStringLiteral("银行转期货请求已提交！"));
  ASSERT_TRUE(WaitForFunds([](Dataset& f) { return f.as_double("Deposit") == 1000; }));
  ASSERT_TRUE(terminal_test::process_events_until(
      [&] { return log_has(code_column, QStringLiteral("银行资金转期货")); }, kWaitSeconds));

  amount->setValue(400);
  view.btnFut2BankClick();
  EXPECT_EQ(prompts_.shown.back().text, QStringLiteral("期货转银行请求已提交！"));
  ASSERT_TRUE(WaitForFunds([](Dataset& f) { return f.as_double("Withdraw") == 400; }));
  ASSERT_TRUE(terminal_test::process_events_until(
      [&] { return log_has(code_column, QStringLiteral("期货资金转银行")); }, kWaitSeconds));
  // Two transfers have to give two rows, so neither may be logged twice, for instance once for the
  // request and once for its result.
  EXPECT_EQ(log->rowCount(), 2);

  // A wrong bank password: the broker's refusal text shows in "信息".
  bank_password->setText(QStringLiteral("wrong"));
  // The amount is still 400 here. The refused transfer gets a log row too, the third.
  view.btnBank2FutClick();
  ASSERT_TRUE(
      terminal_test::process_events_until([&] { return log->rowCount() == 3; }, kWaitSeconds));
  QString refusal;
  for (int r = 0; r < log->rowCount(); ++r)
    if (!log->index(r, message_column).data().toString().isEmpty())
      refusal = log->index(r, message_column).data().toString();
  ASSERT_FALSE(refusal.isEmpty());
  // The refusal is looked up in the simulator's own bank report, which shows that the window
  // passes on the broker's words and not a text of its own.
  EXPECT_NE(Control({"banks", kAccount}).find(refusal.toStdString()), std::string::npos)
      << refusal.toStdString();

  // The balance query fills "银行余额": 500000 - 1000 + 400.
  bank_password->setText(QStringLiteral("bank201"));
  // The refused 400 must not be missing from the balance: had it been taken, the label would show
  // 499000.00.
  view.btnQueryBankClick();
  auto* balance = view.findChild<QLabel*>(QStringLiteral("lblBankAmt"));
  EXPECT_TRUE(terminal_test::process_events_until(
      [&] { return balance->text() == QStringLiteral("499400.00"); }, kWaitSeconds))
      << balance->text().toStdString();
}

// Shows that a ban set for a product stops an order on one of its contracts inside the terminal,
// with an answer record but no order at the broker.
TEST_F(SettlementIntegrationTest, AProductSetToNoTradingIsRefusedLocally) {
  Dataset& instruments = dm_->ds("mdInstrument");
  ASSERT_TRUE(terminal_test::process_events_until(
      [&] { return instruments.locate("ProductID", Value("rb")); }, kWaitSeconds));
  // Reads from the row that the successful locate in the wait has just made current.
  const std::string instrument = instruments.as_string("InstrumentID");
  Dataset& params = dm_->ds("mdParamInstrument");
  params.append();
  // The InstrumentID field holds the product code here, not a contract, so the refusal depends on
  // the order's contract being matched to its product.
  params.set_value("InstrumentID", Value("rb"));
  params.set_value("NotAllowTrade", Value(true));
  ASSERT_TRUE(params.post());

  CThostFtdcInputOrderField order{};
  copy_field(order.InvestorID, kAccount);
  copy_field(order.InstrumentID, instrument.c_str());
  // In CTP codes this is a buy, opening a position, as speculation. With the limit at the
  // product's price of 3500 and a volume of 1, the ban remains the intended reason for a refusal.
  order.Direction = '0';
  order.CombOffsetFlag[0] = '0';
  order.CombHedgeFlag[0] = '1';
  order.LimitPrice = 3500;
  order.VolumeTotalOriginal = 1;
  EXPECT_FALSE(dm_->Requests().InsertOrder(order));
  // The refusal comes back as an order insert record, the same type as a broker's answer, so the
  // text in its body tells the two apart.
  ASSERT_TRUE(terminal_test::process_events_until([&] { return Seen(TID_ReqOrderInsert); }));
  for (const st_cpack& r : records_->records) {
    if (r.rt != TID_ReqOrderInsert) continue;
    EXPECT_EQ(gbk_to_utf8(r.body.vsmess, sizeof r.body.vsmess), "该品种禁止交易!");
  }
  // Nothing reached the broker.
  const std::string orders = Control({"orders", kAccount});
  // The local refusal has been received by now, and the simulator's order list must not contain
  // the contract.
  EXPECT_EQ(orders.find(instrument), std::string::npos) << orders;
}

}  // namespace
