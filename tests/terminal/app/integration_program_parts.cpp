// The whole program block with the program's own parts (data module, dispatcher, login
// dialog, main window) over the journaling Tradehub.so and Followcore.so, which answer a
// service login at once: a refused and a good login in the dialog, then the main window
// closed; the journal shows the shutdown's order and the data files are written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <sstream>

#include "common/platform.h"
#include "common/text_helpers.h"
#include "terminal/app/main_window.h"
#include "terminal/app/program_block.h"
#include "terminal/app/terminal_program_parts.h"
#include "terminal/app/terminal_units.h"
#include "terminal/settings/login_dialog.h"
#include "terminal/trading/market_board_controller.h"
#include "terminal/trading/market_board_view.h"
#include "terminal/trading/quick_order_controller.h"
#include "terminal/trading/quick_order_view.h"
#include "tests/support/program_folder.h"
#include "tests/terminal/support/recording_prompts.h"

namespace {

using corvane::test::ProgramFolder;

std::vector<std::string> journal_of(const ProgramFolder& folder) {
  std::vector<std::string> lines;
  std::istringstream in(folder.read_file("journal.txt"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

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

class ProgramPartsTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_.link_test_library("termtest_tradehub.so", "Tradehub.so");
    folder_.link_test_library("termtest_followcore.so", "Followcore.so");
    folder_.enter();
    platform::reset_module_dir();
  }
  ProgramFolder folder_;
};

TEST_F(ProgramPartsTest, LoginThenClosingTheMainWindowShutsDownInOrderAndSaves) {
  terminal_test::RecordingPrompts prompts;
  TerminalUnits units(folder_.path());
  ASSERT_TRUE(units.Initialise(prompts));
  {
    TerminalProgramParts parts(units, prompts);
    int tries = 0;
    when_login_dialog_shows([&](terminal::TFrmLogin& dialog) {
      // The journaling gateway refuses the user "refused": the button comes back, then
      // the second try is good.
      dialog.user_edit()->setText(QStringLiteral("refused"));
      dialog.password_edit()->setText(QStringLiteral("pw"));
      dialog.login_button()->click();
      ++tries;
      QTimer::singleShot(0, &dialog, [&tries, &dialog] {
        EXPECT_TRUE(dialog.login_button()->isEnabled());
        dialog.user_edit()->setText(QStringLiteral("trader"));
        dialog.login_button()->click();
        ++tries;
      });
    });
    bool logged_in_at_show = false;
    bool board_built = false;
    QPointer<QWidget> ticket;
    bool ticket_opened = false;
    QPointer<QWidget> ladder;
    bool ladder_tool = false;
    QString ladder_instrument;
    parts.on_main_window_shown = [&](terminal::TFrmMain& window) {
      logged_in_at_show = parts.data_module()->ServiceLoggedIn;
      board_built = qobject_cast<terminal::MarketBoardView*>(
                        window.embedded_view(QStringLiteral("TFrmMD"))) != nullptr;
      // An order ticket left open when the main window closes is freed with the forms.
      window.findChild<QAction*>(QStringLiteral("actOrderTicket"))->trigger();
      for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == QStringLiteral("TFrmBook")) ticket = top;
      ticket_opened = ticket && ticket->isVisible();
      // "锦帆(&Q)" on a board row opens a parentless ladder that switches to the row's
      // instrument; left open, it is freed with the forms too.
      auto* board = window.embedded_view(QStringLiteral("TFrmMD"))
                        ->findChild<terminal::MarketBoardController*>();
      CThostFtdcDepthMarketDataField quote{};
      copy_field(quote.InstrumentID, "rb2701");
      quote.LastPrice = 3500;
      board->UpdateRow(quote);
      board->model().FlushChanges();
      board->QuickOrder(0);
      for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == QStringLiteral("TFrmQOrder")) ladder = top;
      ladder_tool = ladder && ladder->parentWidget() == nullptr &&
                    (ladder->windowFlags() & Qt::Tool) && ladder->isVisible();
      QTimer::singleShot(0, &window, [&] {
        if (auto* view = qobject_cast<terminal::QuickOrderView*>(ladder.data()))
          ladder_instrument = view->controller().instrument();
        window.close();
      });
    };
    EXPECT_EQ(RunProgramBlock(parts, units.options(), units.config_path(), prompts), 0);
    EXPECT_EQ(tries, 2);
    EXPECT_TRUE(logged_in_at_show);
    EXPECT_TRUE(board_built);
    EXPECT_TRUE(ticket_opened);
    EXPECT_TRUE(ticket.isNull());
    EXPECT_TRUE(ladder_tool);
    EXPECT_EQ(ladder_instrument, "rb2701");
    EXPECT_TRUE(ladder.isNull());
    // The refused answer was shown once.
    ASSERT_EQ(prompts.shown.size(), 1u);
  }
  units.Finalise();

  const std::vector<std::string> expected = {
      "Tradehub loaded",
      "Followcore loaded",
      "Tradehub RegOnResponse",
      "Followcore STGF_RegOnResponse",
      "Tradehub get_intface",
      "Tradehub start_mdapi",
      "Tradehub start_tradeapi",
      "Followcore STGF_Start",
      "Tradehub Fut_Request 1001",
      "Tradehub Fut_Request 1001",
      "Tradehub Fut_Request 2002",    // the server list, asked for as the main window shows
      "Tradehub Fut_Request 500003",  // the ladder's instrument
      "Tradehub Fut_Request 1000",
      "Tradehub stop_mdapi",
      "Followcore STGF_Stop",
      "Tradehub stop_tradeapi"};
  EXPECT_EQ(journal_of(folder_), expected);
  EXPECT_NE(folder_.read_file("config.ini").find("INVESTOR_ID=trader"), std::string::npos);
  for (const char* file :
       {"dat/mdAccountInfo.dat", "dat/mdgd.dat", "dat/md.cfg", "server.ini", "skin.dat"}) {
    EXPECT_TRUE(folder_.exists(file)) << file;
  }
}

TEST_F(ProgramPartsTest, CancelledLoginStartsNothingAndSendsNothing) {
  terminal_test::RecordingPrompts prompts;
  TerminalUnits units(folder_.path());
  ASSERT_TRUE(units.Initialise(prompts));
  {
    TerminalProgramParts parts(units, prompts);
    when_login_dialog_shows([](terminal::TFrmLogin& dialog) { dialog.cancel_button()->click(); });
    bool main_window = false;
    parts.on_main_window_shown = [&](terminal::TFrmMain&) { main_window = true; };
    EXPECT_EQ(RunProgramBlock(parts, units.options(), units.config_path(), prompts), 0);
    EXPECT_FALSE(main_window);
  }
  units.Finalise();
  EXPECT_EQ(journal_of(folder_),
            (std::vector<std::string>{"Tradehub loaded", "Followcore loaded",
                                      "Tradehub RegOnResponse", "Followcore STGF_RegOnResponse"}));
  EXPECT_TRUE(folder_.exists("config.ini"));
  EXPECT_TRUE(prompts.shown.empty());
}

// The first line of the terminal's own log (log/Corvane*.log) holding text.
bool terminal_log_holds(const ProgramFolder& folder, const std::string& text) {
  for (const std::string& name : folder.list("log")) {
    if (name.rfind("Corvane", 0) == 0 &&
        folder.read_file("log/" + name).find(text) != std::string::npos)
      return true;
  }
  return false;
}

// A table the close cannot write (a directory took its place during the run) is named in
// a box over the main window; after "放弃" nothing is saved or reported again, and the
// terminal's log holds the failure.
TEST_F(ProgramPartsTest, AFileTheCloseCannotWriteIsNamedOnceAndLogged) {
  terminal_test::RecordingPrompts prompts;
  prompts.answers = {false};  // "放弃"
  TerminalUnits units(folder_.path());
  ASSERT_TRUE(units.Initialise(prompts));
  QWidget* main_window = nullptr;
  {
    TerminalProgramParts parts(units, prompts);
    when_login_dialog_shows([](terminal::TFrmLogin& dialog) {
      dialog.user_edit()->setText(QStringLiteral("trader"));
      dialog.password_edit()->setText(QStringLiteral("pw"));
      dialog.login_button()->click();
    });
    parts.on_main_window_shown = [&](terminal::TFrmMain& window) {
      main_window = &window;
      ASSERT_EQ(mkdir(folder_.file("dat/md.cfg").c_str(), 0755), 0);
      QTimer::singleShot(0, &window, [&window] { window.close(); });
    };
    EXPECT_EQ(RunProgramBlock(parts, units.options(), units.config_path(), prompts), 0);
  }
  units.Finalise();
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].kind, "retry");
  EXPECT_EQ(prompts.shown[0].parent, main_window);
  EXPECT_TRUE(prompts.shown[0].text.contains(QString::fromStdString(folder_.file("dat/md.cfg"))))
      << prompts.shown[0].text.toStdString();
  EXPECT_TRUE(terminal_log_holds(folder_, "保存md.cfg失败"));
  EXPECT_TRUE(folder_.exists("dat/mdgd.dat"));  // the other tables were written
}

// A damaged account list is set aside as .bad and said so in a box at start (before the
// login dialog) and in the log.
TEST_F(ProgramPartsTest, ASetAsideAccountListIsShownAtStart) {
  folder_.write_file("dat/mdAccountInfo.dat", "not a table, but the trader's accounts");
  terminal_test::RecordingPrompts prompts;
  TerminalUnits units(folder_.path());
  ASSERT_TRUE(units.Initialise(prompts));
  size_t boxes_before_login = 0;
  {
    TerminalProgramParts parts(units, prompts);
    when_login_dialog_shows([&](terminal::TFrmLogin& dialog) {
      boxes_before_login = prompts.shown.size();
      dialog.cancel_button()->click();
    });
    EXPECT_EQ(RunProgramBlock(parts, units.options(), units.config_path(), prompts), 0);
  }
  units.Finalise();
  std::string kept;
  for (const std::string& name : folder_.list("dat"))
    if (name.rfind("mdAccountInfo.dat.", 0) == 0) kept = name;
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(folder_.read_file("dat/" + kept), "not a table, but the trader's accounts");
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(boxes_before_login, 1u);
  EXPECT_EQ(prompts.shown[0].kind, "warning");
  EXPECT_TRUE(prompts.shown[0].text.contains(QString::fromStdString(kept)))
      << prompts.shown[0].text.toStdString();
  EXPECT_TRUE(terminal_log_holds(folder_, kept));
}

}  // namespace
