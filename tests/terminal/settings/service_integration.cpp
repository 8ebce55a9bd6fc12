// The terminal against the account service: the real Tradehub.so and Followcore.so in a
// program folder whose config.ini names the run's rabbitmq-server, and accountsvcd with
// the user u8001 / pw8001. The login dialog as the program shows it, the server list's
// query and save, the password change with the keep-alive that follows it, and the
// Corvane program ended by SIGTERM at its login dialog.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "common/platform.h"
#include "common/text_helpers.h"
#include "terminal/app/terminal_program_parts.h"
#include "terminal/app/terminal_units.h"
#include "terminal/data/data_module.h"
#include "terminal/data/log_window_hook.h"
#include "terminal/settings/config_view.h"
#include "terminal/settings/login_dialog.h"
#include "terminal/settings/server_list_view.h"
#include "terminal/settings/server_set_view.h"
#include "tests/support/account_service_process.h"
#include "tests/support/child_process.h"
#include "tests/support/program_folder.h"
#include "tests/support/rabbitmq_broker.h"
#include "tests/terminal/support/record_owner.h"
#include "tests/terminal/support/recording_prompts.h"
#include "tests/terminal/support/terminal_test_support.h"

namespace {

using corvane::test::AccountServiceProcess;
using corvane::test::ProgramFolder;
using corvane::test::RabbitBroker;
using terminal::Dataset;
using terminal::Value;
using terminal_test::process_events_until;

constexpr int kAnswerWaitSeconds = 90;

// Calls act with the login dialog as soon as it is shown (polling from the event loop
// that its exec runs).
void when_login_dialog_shows(std::function<void(terminal::TFrmLogin&)> act) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, act] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<terminal::TFrmLogin*>(window);
      if (!dialog || !dialog->isVisible()) continue;
      poll->stop();
      poll->deleteLater();
      act(*dialog);
      return;
    }
  });
  poll->start(10);
}

class ServiceTerminalTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    broker_ = corvane::test::shared_rabbit_broker(&why);
    ASSERT_NE(broker_, nullptr) << why;
    service_ = std::make_unique<AccountServiceProcess>(
        *broker_, std::vector<std::pair<std::string, std::string>>{{"u8001", "pw8001"}});
    ASSERT_TRUE(service_->Start(&why)) << why;
    folder_.link("Tradehub.so");
    folder_.link("Followcore.so");
    folder_.write_file("config.ini",
                       "[MQ]\r\nHOST=127.0.0.1\r\nPORT=" + std::to_string(broker_->port()) +
                           "\r\nUSER=" + broker_->user() + "\r\nPASSWORD=" + broker_->password() +
                           "\r\n");
    SetShowLogWindowHook([] {});
  }
  void TearDown() override {
    StopTerminal();
    SetShowLogWindowHook({});
    if (HasFailure() && service_)
      std::printf("accountsvcd output:\n%s\n", service_->output().c_str());
  }

  // Binds the real libraries and makes the program's data module and dispatcher.
  void StartTerminal() {
    folder_.enter();
    platform::reset_module_dir();
    units_ = std::make_unique<TerminalUnits>(folder_.path());
    ASSERT_TRUE(units_->Initialise(prompts_));
    units_->options().LoadOptions(units_->config_path());
    parts_ = std::make_unique<TerminalProgramParts>(*units_, prompts_);
    parts_->CreateDataModule();
    parts_->CreateDispatcher();
  }
  // Stops what StartTerminal made, as the program's shutdown does.
  void StopTerminal() {
    if (!parts_) return;
    parts_->SendServiceLogout();
    parts_->StopApis();
    parts_->FreeForms();
    parts_.reset();
    units_->Finalise();
  }
  TdmData& data() { return *parts_->data_module(); }
  // The scenarios after the login; their views and listeners end before the terminal.
  void RunServerListScenario();
  void RunPasswordChangeScenario();

  // Runs the login dialog and logs in as u8001 with password; true when it ended with OK.
  // A login the gateway answers itself (the service connection not up in time) is tried
  // again.
  bool LogIn(const char* password = "pw8001") {
    when_login_dialog_shows([password](terminal::TFrmLogin& dialog) {
      dialog.user_edit()->setText(QStringLiteral("u8001"));
      dialog.password_edit()->setText(QString::fromUtf8(password));
      for (int attempt = 0; attempt < 5 && dialog.isVisible(); ++attempt) {
        dialog.login_button()->click();
        process_events_until(
            [&] { return !dialog.isVisible() || dialog.login_button()->isEnabled(); },
            kAnswerWaitSeconds);
      }
    });
    return parts_->RunLoginDialog();
  }

  // How many requests of type rt the service has handled.
  int ServiceRequests(int rt) const {
    const std::string output = service_->output();
    const std::string needle = "request " + std::to_string(rt) + " of";
    int count = 0;
    for (size_t at = output.find(needle); at != std::string::npos; at = output.find(needle, at + 1))
      ++count;
    return count;
  }

  RabbitBroker* broker_ = nullptr;
  std::unique_ptr<AccountServiceProcess> service_;
  ProgramFolder folder_;
  terminal_test::RecordingPrompts prompts_;
  std::unique_ptr<TerminalUnits> units_;
  std::unique_ptr<TerminalProgramParts> parts_;
};

// The login dialog against the service: empty and too-long fields are refused before
// anything starts; a wrong password is shown in the panel and a box, stored as the
// trade-login error, and the button comes back; the second try (a new rid) is good, the
// dispatcher knows it before the dialog closes, and the user is remembered.
TEST_F(ServiceTerminalTest, LoginDialogRefusesBadInputThenLogsInOnTheSecondTry) {
  StartTerminal();
  auto answers = std::make_unique<terminal_test::RecordOwner>(std::vector<uint32_t>{TID_SvcLogin},
                                                              TFutRspManager::Instance());
  bool logged_in_at_close = false;
  when_login_dialog_shows([&](terminal::TFrmLogin& dialog) {
    QObject::connect(&dialog, &QDialog::finished,
                     [&] { logged_in_at_close = data().ServiceLoggedIn; });
    struct Refused {
      const char* user;
      const char* password;
    };
    for (const Refused& r :
         {Refused{"u8001", ""}, Refused{"", "pw8001"}, Refused{"u8001", "123456789012345678901"}}) {
      dialog.user_edit()->setText(QString::fromUtf8(r.user));
      dialog.password_edit()->setText(QString::fromUtf8(r.password));
      dialog.login_button()->click();
      EXPECT_TRUE(dialog.login_button()->isEnabled());
    }
    EXPECT_EQ(prompts_.shown.size(), 3u);
    EXPECT_FALSE(data().ApisStarted);

    dialog.user_edit()->setText(QStringLiteral("u8001"));
    dialog.password_edit()->setText(QStringLiteral("wrong"));
    // The service's refusal, not a local one of a connection not up yet.
    for (int attempt = 0; attempt < 5; ++attempt) {
      dialog.login_button()->click();
      ASSERT_TRUE(process_events_until([&] { return dialog.login_button()->isEnabled(); },
                                       kAnswerWaitSeconds));
      if (data().TradeLoginErr.ErrorID == 1) break;
    }
    EXPECT_EQ(data().TradeLoginErr.ErrorID, 1);
    // The gateway marks an error text with the account ("  []" for the service).
    EXPECT_TRUE(dialog.status_panel()->text().startsWith(QStringLiteral("用户名或密码错误")))
        << dialog.status_panel()->text().toStdString();
    EXPECT_EQ(prompts_.shown.back().text, dialog.status_panel()->text());
    EXPECT_EQ(dialog.progress()->value(), 0);

    dialog.password_edit()->setText(QStringLiteral("pw8001"));
    dialog.login_button()->click();
  });
  EXPECT_TRUE(parts_->RunLoginDialog());
  EXPECT_TRUE(logged_in_at_close);
  EXPECT_EQ(units_->options().investor_id, "u8001");
  EXPECT_TRUE(process_events_until([&] { return answers->records.size() >= 2; }));
  std::set<uint32_t> rids;
  for (const st_cpack& answer : answers->records) rids.insert(+answer.rid);
  EXPECT_EQ(rids.size(), answers->records.size());
  EXPECT_EQ(rids.count(0), 0u);
  // The libraries started once: one service thread for both tries.
  int service_threads = 0;
  for (const std::string& file : folder_.list("log")) {
    const std::string text = folder_.read_file("log/" + file);
    for (size_t at = text.find("account service: broker"); at != std::string::npos;
         at = text.find("account service: broker", at + 1))
      ++service_threads;
  }
  EXPECT_EQ(service_threads, 1);
  answers.reset();  // before the bridge goes
  StopTerminal();
}

// "通讯设置" opens the one communication settings window, whose choice the dialog takes;
// a cancel before any login then starts nothing and sends nothing.
TEST_F(ServiceTerminalTest, CommunicationSettingsThenCancelStartNothingAndSendNothing) {
  StartTerminal();
  Dataset& list = data().ds("mdServer");
  for (const char* name : {"主站", "备用"}) {
    list.append();
    list.set_value("servername", Value(std::string(name)));
    list.set_value("traderserverip", Value(std::string("127.0.0.1")));
    list.set_value("traderserverport", Value(int64_t{1}));
    ASSERT_TRUE(list.post());
  }
  std::set<QWidget*> windows;
  // Picks the given row in the settings window once it shows.
  auto choose = [&](int row) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, row, &windows] {
      for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* settings = qobject_cast<terminal::TFrmServerSet*>(window);
        if (!settings || !settings->isVisible()) continue;
        poll->stop();
        poll->deleteLater();
        windows.insert(settings);
        settings->grid()->selectRow(row);
        settings->select_action()->trigger();
        return;
      }
    });
    poll->start(10);
  };
  when_login_dialog_shows([&](terminal::TFrmLogin& dialog) {
    auto* button = dialog.findChild<QPushButton*>(QStringLiteral("btnServer"));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isEnabled());
    choose(1);
    button->click();
    EXPECT_EQ(dialog.server_box()->currentText(), QStringLiteral("备用"));
    choose(0);
    button->click();
    EXPECT_EQ(dialog.server_box()->currentText(), QStringLiteral("主站"));
    dialog.cancel_button()->click();
  });
  EXPECT_FALSE(parts_->RunLoginDialog());
  EXPECT_EQ(windows.size(), 1u);  // made once
  EXPECT_EQ(units_->options().server_name, "主站");
  EXPECT_FALSE(data().ApisStarted);
  StopTerminal();
  EXPECT_EQ(service_->output().find("request "), std::string::npos) << service_->output();
}

// The server list over the service: entries added, saved and queried back; then one
// modified, one renamed, one deleted and one added, saved and queried: the service holds
// exactly the expected entries, got each request once, and a save without changes sends
// nothing.
TEST_F(ServiceTerminalTest, ServerListSavesEachChangeOnceAndQueriesBackWhatTheServiceHolds) {
  StartTerminal();
  ASSERT_TRUE(LogIn());
  RunServerListScenario();
  StopTerminal();
}

void ServiceTerminalTest::RunServerListScenario() {
  terminal::TFrmServer view(data(), units_->link(), units_->options(), prompts_);
  view.show();
  Dataset& servers = data().ds("mdFutServers");
  auto& source = data().data_source("mdFutServers");
  auto type = [&](const std::string& name, const char* field, const QString& text) {
    ASSERT_TRUE(servers.locate("name", Value(name))) << name;
    ASSERT_TRUE(source.setData(source.index(servers.row(), source.column_of(field)), text));
  };
  auto add = [&](const char* name, const char* add1) {
    view.append_entry();
    QCoreApplication::processEvents();
    QWidget* editor = QApplication::focusWidget();
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
      line->setText(QString::fromUtf8(name));
      QTest::keyClick(line, Qt::Key_Return);
    } else {
      ASSERT_TRUE(source.setData(source.index(servers.row(), source.column_of("name")),
                                 QString::fromUtf8(name)));
    }
    QCoreApplication::processEvents();
    type(name, "add1", QString::fromUtf8(add1));
    type(name, "BrokerID", QStringLiteral("9999"));
  };
  // The entries the list shows once a query's answers are in, as "name add1 broker".
  auto query = [&](std::set<std::string> expected) {
    const int queries = ServiceRequests(TID_SvcQryServer);
    view.refresh_action()->trigger();
    std::set<std::string> shown;
    process_events_until(
        [&] {
          if (ServiceRequests(TID_SvcQryServer) <= queries) return false;
          shown.clear();
          for (int r = 0; r < servers.record_count(); ++r) {
            shown.insert(servers.display_text_at(r, servers.field_index("name")) + " " +
                         servers.display_text_at(r, servers.field_index("add1")) + " " +
                         servers.display_text_at(r, servers.field_index("BrokerID")));
          }
          return shown == expected;
        },
        kAnswerWaitSeconds);
    return shown;
  };

  EXPECT_EQ(query({}), std::set<std::string>{});
  add("A", "10.0.0.1:41205");
  add("B", "10.0.0.2:41205");
  add("C", "10.0.0.3:41205");
  view.export_action()->trigger();
  EXPECT_EQ(query({"A 10.0.0.1:41205 9999", "B 10.0.0.2:41205 9999", "C 10.0.0.3:41205 9999"}),
            (std::set<std::string>{"A 10.0.0.1:41205 9999", "B 10.0.0.2:41205 9999",
                                   "C 10.0.0.3:41205 9999"}));

  type("B", "add1", QStringLiteral("10.0.0.22:41205"));
  type("C", "name", QStringLiteral("C2"));
  ASSERT_TRUE(servers.locate("name", Value(std::string("A"))));
  view.delete_action()->trigger();
  add("D", "10.0.0.4:41205");
  view.export_action()->trigger();
  const std::set<std::string> expected = {"B 10.0.0.22:41205 9999", "C2 10.0.0.3:41205 9999",
                                          "D 10.0.0.4:41205 9999"};
  EXPECT_EQ(query(expected), expected);
  EXPECT_EQ(ServiceRequests(TID_SvcSaveServer), 6);    // A, B, C, then B, C2, D
  EXPECT_EQ(ServiceRequests(TID_SvcDeleteServer), 2);  // A, and C under its old name

  view.export_action()->trigger();  // nothing changed since
  EXPECT_EQ(query(expected), expected);
  EXPECT_EQ(ServiceRequests(TID_SvcSaveServer), 6);
  EXPECT_EQ(ServiceRequests(TID_SvcDeleteServer), 2);
}

// The password change: a refused and a good answer reach the system log; after the good
// one the gateway's keep-alive logs in with the new password, so the session holds and
// the service's records are still dispatched.
TEST_F(ServiceTerminalTest, PasswordChangeReachesTheLogAndTheSessionHoldsAfterwards) {
  // Keep-alive every 3 s instead of 30.
  setenv("CORVANE_TIME_DIVISOR", "10", 1);
  StartTerminal();
  ASSERT_TRUE(LogIn());
  RunPasswordChangeScenario();
  StopTerminal();
}

void ServiceTerminalTest::RunPasswordChangeScenario() {
  terminal_test::RecordOwner logins({TID_SvcLogin}, TFutRspManager::Instance());
  terminal::TFrmConfig page(units_->link(), units_->options(), prompts_);
  Dataset& log = data().ds("mdApplog");
  auto logged = [&](const std::string& part) {
    for (int r = 0; r < log.record_count(); ++r)
      if (log.display_text_at(r, log.field_index("logstr")).find(part) != std::string::npos)
        return true;
    return false;
  };

  // Empty and too long: refused here, nothing reaches the service.
  for (const char* new_password : {"", "123456789012345678901"}) {
    page.old_password_edit()->setText(QStringLiteral("pw8001"));
    page.new_password_edit()->setText(QString::fromUtf8(new_password));
    page.change_button()->click();
  }
  EXPECT_EQ(prompts_.shown.size(), 2u);
  page.old_password_edit()->setText(QStringLiteral("wrong"));
  page.new_password_edit()->setText(QStringLiteral("pw-new-1"));
  page.change_button()->click();
  ASSERT_TRUE(process_events_until([&] { return logged("[1004|"); }, kAnswerWaitSeconds));
  EXPECT_TRUE(logged("]:1-用户名或密码错误"));
  // The service's answer in a box over the page.
  ASSERT_TRUE(
      process_events_until([&] { return prompts_.shown.size() == 3u; }, kAnswerWaitSeconds));
  EXPECT_EQ(prompts_.shown[2].kind, "error");
  EXPECT_TRUE(prompts_.shown[2].text.startsWith(QStringLiteral("修改密码失败：用户名或密码错误")))
      << prompts_.shown[2].text.toStdString();
  EXPECT_EQ(prompts_.shown[2].parent, &page);
  page.old_password_edit()->setText(QStringLiteral("pw8001"));
  page.new_password_edit()->setText(QStringLiteral("pw-new-1"));
  page.change_button()->click();
  ASSERT_TRUE(process_events_until([&] { return logged("]:0-密码已修改"); }, kAnswerWaitSeconds));
  ASSERT_TRUE(
      process_events_until([&] { return prompts_.shown.size() == 4u; }, kAnswerWaitSeconds));
  EXPECT_EQ(prompts_.shown[3].kind, "information");
  EXPECT_TRUE(prompts_.shown[3].text.startsWith(QStringLiteral("密码已修改")))
      << prompts_.shown[3].text.toStdString();
  EXPECT_EQ(ServiceRequests(TID_SvcPasswordUpdate), 2);  // the refused and the good one

  // Two keep-alive logins after the change, both accepted.
  const size_t before = logins.records.size();
  ASSERT_TRUE(process_events_until(
      [&] {
        int keep_alives = 0;
        for (size_t i = before; i < logins.records.size(); ++i) {
          if (logins.records[i].error_id != 0) return true;  // refused: no more follow
          if (logins.records[i].rid == 0) ++keep_alives;
        }
        return keep_alives >= 2;
      },
      kAnswerWaitSeconds));
  for (size_t i = before; i < logins.records.size(); ++i) EXPECT_EQ(+logins.records[i].error_id, 0);
  EXPECT_TRUE(data().ServiceLoggedIn);

  // The service's answers are still dispatched: a saved entry comes back from a query.
  terminal::TFrmServer view(data(), units_->link(), units_->options(), prompts_);
  Dataset& servers = data().ds("mdFutServers");
  servers.append();
  servers.set_value("name", Value(std::string("after-change")));
  ASSERT_TRUE(servers.post());
  view.save();
  view.refresh();
  EXPECT_TRUE(
      process_events_until([&] { return servers.record_count() == 1; }, kAnswerWaitSeconds));
}

// The program itself with the real libraries: SIGTERM at the login dialog ends it as a
// cancelled login, with exit code 0 and config.ini written; nothing reached the service.
TEST_F(ServiceTerminalTest, CorvaneEndsCleanlyOnSigtermAtTheLoginDialog) {
  const pid_t pid = corvane::test::spawn_process(
      {CORVANE_BIN_DIR "/Corvane"},
      {"CORVANE_PROGRAM_DIR=" + folder_.path(), "QT_QPA_PLATFORM=offscreen"},
      folder_.file("output.txt"));
  ASSERT_GT(pid, 0);
  // The gateway writes its log once loaded, after the program took over SIGTERM.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!folder_.exists("log") || folder_.list("log").empty()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGTERM);
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      FAIL() << "Corvane did not end";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::string output = corvane::test::file_text(folder_.file("output.txt"));
  ASSERT_TRUE(WIFEXITED(status)) << status << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  const std::string config = folder_.read_file("config.ini");
  EXPECT_NE(config.find("SINGLECLICK=1"), std::string::npos) << config;
  EXPECT_NE(config.find("PORT=" + std::to_string(broker_->port())), std::string::npos);
  EXPECT_EQ(service_->output().find("request "), std::string::npos) << service_->output();
}

}  // namespace
