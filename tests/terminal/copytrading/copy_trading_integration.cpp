// Copy trading from the view over the real Tradehub.so, BA_CTP.so and Followcore.so,
// against simbrokerd (a child process on a loopback port; the sample account's orders are
// placed by another terminal through the broker's control connection, as simctl does) and
// accountsvcd on the run's rabbitmq-server. A link 000201 <- 000101 set in the view and "开始跟单":
// a sample order is hedged on 000201 at the broker, reaches the order accounts' orders and the
// engine's lines reach the log grid; "停止跟单" ends following; a contract pair saved in the editor
// maps the next hedge once following starts again.
#include <gtest/gtest.h>

#include <QAction>
#include <QPlainTextEdit>
#include <cstdio>
#include <string>
#include <vector>

#include "common/platform.h"
#include "common/text_helpers.h"
#include "terminal/app/terminal_units.h"
#include "terminal/copytrading/contract_pair_view.h"
#include "terminal/copytrading/copy_trading_controller.h"
#include "terminal/copytrading/copy_trading_view.h"
#include "terminal/data/data_module.h"
#include "terminal/data/data_monitor.h"
#include "terminal/data/dataset_table_model.h"
#include "tests/support/program_folder.h"
#include "tests/terminal/support/broker_scene.h"
#include "tests/terminal/support/recording_prompts.h"
#include "tests/terminal/support/terminal_logins.h"
#include "tests/terminal/support/terminal_test_support.h"

namespace {

using terminal::Dataset;
using terminal::Value;

constexpr const char* kOrderAccount = "000201";
constexpr const char* kSampleAccount = "000101";
constexpr const char* kBroker = "9999";
constexpr const char* kSource = "rb2701";  // the sample trades it
constexpr const char* kTarget = "rb2705";  // the contract pair maps it here

// The broker's accounts and instruments (after the [broker] section the scene writes).
std::string broker_sections() {
  std::string ini;
  for (const auto& [account, password] :
       {std::pair{kOrderAccount, "sim201"}, std::pair{kSampleAccount, "sim101"}}) {
    ini += std::string("[account ") + account + "]\nbroker_id = " + kBroker +
           "\npassword = " + password + "\nbalance = 10000000\n\n";
  }
  for (const char* instrument : {kSource, kTarget}) {
    ini += std::string("[instrument ") + instrument +
           "]\nproduct = rb\nexchange = SHFE\ntick = 1\nmultiplier = 10\nprice = 3500\n"
           "limit = 0.07\nmargin = 0.1\nfee_open_lot = 1\n\n";
  }
  return ini;
}

class CopyTradingAgainstTheBroker : public ::testing::Test {
 protected:
  void SetUp() override {
    scene_.Start(broker_sections());
    ASSERT_FALSE(HasFatalFailure());
  }
  void TearDown() override { scene_.Stop(); }

  // A simctl command, run as the broker's control connection runs it; its output.
  std::string simctl(const std::vector<std::string>& args) { return scene_.Control(args); }
  // Another terminal's buy on the sample account, resting below the market.
  void SampleOrder(const char* instrument, const char* price) {
    simctl({"insert", kSampleAccount, instrument, "buy", "open", price, "1"});
  }
  // The order account's orders at the broker on the instrument.
  int Hedges(const char* instrument) {
    int n = 0;
    const std::string out = simctl({"orders", kOrderAccount});
    for (size_t at = out.find(instrument); at != std::string::npos;
         at = out.find(instrument, at + 1))
      ++n;
    return n;
  }

  terminal_test::BrokerScene scene_;
  corvane::test::ProgramFolder& folder_ = scene_.folder();
};

TEST_F(CopyTradingAgainstTheBroker, TheViewStartsAndStopsFollowingAndTheEditorMapsContracts) {
  terminal_test::RecordingPrompts prompts;
  TerminalUnits units(folder_.path());
  ASSERT_TRUE(units.Initialise(prompts));
  {
    TdmData dm(folder_.path(), units.link(), units.options());
    TFrmDataMonitor monitor(dm);
    terminal_test::TerminalLogins logins(units.link());

    dm.StartApis();
    ASSERT_TRUE(logins.ServiceLogin(dm));

    // Both accounts in their lists and logged in, as the account lists do it.
    for (int kind : {0, 1}) {
      Dataset& list = dm.ds(kind == 0 ? "mdAccountInfo" : "mdAccountInfo2");
      list.append();
      list.set_value("accno", Value(kind == 0 ? kOrderAccount : kSampleAccount));
      list.set_value("start", Value(true));
      ASSERT_TRUE(list.post());
    }
    dm.OrderAccounts = {kOrderAccount};
    const std::string front = scene_.front();
    for (const auto& [account, password] :
         {std::pair{kOrderAccount, "sim201"}, std::pair{kSampleAccount, "sim101"}}) {
      ASSERT_TRUE(logins.TradeLogin(account, kBroker, password, front));
    }
    ASSERT_TRUE(terminal_test::process_events_until(
        [&] { return dm.VolumeMultiples.count(kSource) && dm.VolumeMultiples.count(kTarget); }));

    // The link, typed into the view's grid: follow the sample's orders.
    terminal::CopyTradingView view(dm, units.link(), prompts, units.options().check_position);
    ASSERT_TRUE(dm.ds("mdAccountInfo").locate("accno", Value(kOrderAccount)));
    view.AppendLink();
    terminal::DatasetTableModel& links = view.links_model();
    ASSERT_EQ(links.rowCount(), 1);
    ASSERT_TRUE(links.setData(links.index(0, links.column_of("follow_accountid")),
                              QString::fromLatin1(kSampleAccount)));
    ASSERT_TRUE(links.setData(links.index(0, links.column_of("O_gdtype")), QStringLiteral("0")));
    view.start_action()->trigger();
    ASSERT_TRUE(view.controller().following()) << prompts.shown.size();

    // A sample order is hedged on the order account: at the broker, in the order accounts'
    // orders (the kind-0 order grid's data) and as the engine's lines in the log grid.
    SampleOrder(kSource, "3490");
    ASSERT_TRUE(terminal_test::process_events_until([&] { return Hedges(kSource) >= 1; }));
    Dataset& orders = dm.ds("mdOrder");
    ASSERT_TRUE(terminal_test::process_events_until([&] {
      return orders.locate({"InvestorID", "InstrumentID"}, {Value(kOrderAccount), Value(kSource)});
    }));
    auto log_text = [&] {
      std::string all;
      for (int r = 0; r < view.log_model().rowCount(); ++r)
        all += view.log_model().index(r, 1).data().toString().toStdString() + "\n";
      return all;
    };
    EXPECT_TRUE(terminal_test::process_events_until([&] {
      return log_text().find(kSource) != std::string::npos;
    })) << log_text();

    // "停止跟单": the next sample order gets no hedge.
    view.stop_action()->trigger();
    ASSERT_FALSE(view.controller().following());
    SampleOrder(kSource, "3480");

    // A contract pair saved in the editor; following starts again.
    {
      terminal::ContractPairView pairs(prompts);
      pairs.editor()->setPlainText(QStringLiteral("%1=%2").arg(kSource, kTarget));
      ASSERT_TRUE(pairs.SavePairs());
    }
    view.start_action()->trigger();
    ASSERT_TRUE(view.controller().following());
    SampleOrder(kSource, "3470");
    ASSERT_TRUE(terminal_test::process_events_until([&] { return Hedges(kTarget) >= 1; }));
    // Every sample order before it was seen by then: the one placed while stopped has none.
    EXPECT_EQ(Hedges(kSource), 1) << simctl({"orders", kOrderAccount});
    EXPECT_TRUE(prompts.shown.empty()) << prompts.shown[0].text.toStdString();
    view.stop_action()->trigger();
    dm.StopApis();
  }
  units.Finalise();
}

}  // namespace
