// The main window: its pages, panels and menus as the layout tables give them, the view
// table with placeholders, the status timer's no-trade-data warning on a fake clock, the
// skin list, and what showing and closing the window do to the data.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QRegularExpression>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "terminal/app/main_window.h"
#include "terminal/app/main_window_layout.h"
#include "terminal/app/skin_list.h"
#include "terminal/bridge/terminal_events.h"
#include "terminal/data/ini_options.h"
#include "terminal/data/server_status.h"
#include "tests/terminal/support/recording_prompts.h"
#include "tests/terminal/support/terminal_test_support.h"

namespace {

using terminal::TFrmMain;

// A view that remembers the kind it was made with.
struct MadeView {
  QString name;
  int kind;
  QWidget* widget;
};

// The host callbacks capture this and count into the members below, so a test steers the window by
// changing logged_in_, now_ or texts_ and reads back what it called. A window made in a test body
// is destroyed before the fixture, so the captured pointer outlives it.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    // The server status is reached through a free function and not through the fixture, so values
    // written by one test would otherwise still be there for the next one in the same process.
    ClearServerStatus();
    host_.service_logged_in = [this] { return logged_in_; };
    host_.empty_accounts_for_run = [this] { ++emptied_; };
    // Each save takes the front entry of save_failures_ as its list of unwritten files; once the
    // entries are used up it returns an empty list, which means success. With two entries the
    // first two saves fail and the third succeeds.
    host_.save_all = [this] {
      ++saved_;
      if (save_failures_.empty()) return std::vector<std::string>();
      std::vector<std::string> failed = save_failures_.front();
      save_failures_.erase(save_failures_.begin());
      return failed;
    };
    host_.stop_saving = [this] { ++stopped_; };
    host_.query_servers = [this] { ++server_queries_; };
    // The clock is read at each call, so a test moves time on by assigning now_, without waiting.
    host_.now = [this] { return now_; };
    // Taking a text removes it from the queue; nullopt means that none waits, which is different
    // from an empty text.
    host_.take_status_text = [this]() -> std::optional<QString> {
      if (texts_.empty()) return std::nullopt;
      QString text = texts_.front();
      texts_.erase(texts_.begin());
      return text;
    };
    // The skin list goes into this test's own temporary folder, so no test finds a list written by
    // another.
    host_.skin_folder = folder_.path();
    options_.title = "测试标题";
    options_.investor_id = "trader1";
  }

  // Tests call this before Make(), because embedded views are already in made_ when Make()
  // returns. The factory keeps its own copy of name, since it runs after this call has ended.
  void Register(const QString& name) {
    views_.Register(name, [this, name](int kind, QWidget* parent) {
      auto* widget = new QLabel(name, parent);
      // The stored pointer does not own the widget. It dangles once the widget is freed, as the
      // order tickets are when they close.
      made_.push_back({name, kind, widget});
      return widget;
    });
  }

  // Each call builds a new window over the same host, options and prompts, so a second window in
  // one test shows what the first left in them.
  std::unique_ptr<TFrmMain> Make() {
    auto window = std::make_unique<TFrmMain>(host_, views_, options_, prompts_);
    return window;
  }

  QTemporaryDir folder_;
  terminal::MainWindowHost host_;
  terminal::ViewFactories views_;
  TIniOptions options_;
  terminal_test::RecordingPrompts prompts_;
  // Views are added in the order they are made, across all windows of one test; a test that counts
  // per window clears it first.
  std::vector<MadeView> made_;
  std::vector<QString> texts_;
  // The status timer test counts from this fixed moment: 31 seconds later the clock stands at
  // 09:30:31.
  QDateTime now_ = QDateTime(QDate(2026, 3, 2), QTime(9, 30, 0));
  bool logged_in_ = true;
  int emptied_ = 0;
  int saved_ = 0;
  std::vector<std::vector<std::string>> save_failures_;  // what each save fails to write
  int stopped_ = 0;
  int server_queries_ = 0;
};

// Two names are registered and the rest left out, so one window shows both real views and
// placeholders. TFrmOrder is embedded twice, which is why two names give three made views.
TEST_F(MainWindowTest, PagesAndPanelsFollowTheLayoutWithPlaceholdersForMissingViews) {
  Register(QStringLiteral("TFrmOrder"));
  Register(QStringLiteral("TFrmMD"));
  auto window = Make();
  // The window has not been shown yet, so it still has its built-in title; the title from the
  // options is seen only after show(), in the test of showing and closing.
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Corvane"));

  QTabWidget* pages = window->findChild<QTabWidget*>(QStringLiteral("pcServer"));
  ASSERT_NE(pages, nullptr);
  // The count must match before the loop runs, because the tab index is also used as the index
  // into kMainPages.
  ASSERT_EQ(pages->count(), static_cast<int>(terminal::kMainPages.size()));
  for (int i = 0; i < pages->count(); ++i) {
    EXPECT_EQ(pages->widget(i)->objectName(), QString::fromLatin1(terminal::kMainPages[i].name));
    EXPECT_EQ(pages->tabText(i), QString::fromUtf8(terminal::kMainPages[i].caption));
  }
  EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("tsServer"));

  struct Panel {
    const char* page;
    const char* left;
    const char* right;
    const char* left_title;
  };
  // These rows are written out here and not read from the layout tables, so a panel renamed or
  // moved in the layout has to be changed here as well.
  const Panel panels[] = {
      {"tsaccountinfo", "dpaccountinfo1", "dpaccountinfo2", "下单账号"},
      {"tsaccount", "dpTradingAccount", "dpTradingAccount2", "下单账号"},
      {"tsorder", "dpOrder", "dpOrder2", "下单账号"},
      {"tstrade", "dpTrade", "dpTrade2", "下单账号"},
      {"tsposition", "dpPosition", "dpPosition2", "下单账号"},
      {"tsmd", "dpHQ", "dpInstrument", "行情"},
  };
  for (const Panel& panel : panels) {
    SCOPED_TRACE(panel.page);
    // Object names are built from the layout names: page "tsorder" has the splitter
    // "tsorder_panels", and panel "dpOrder" has the label "dpOrder_title".
    auto* splitter = window->findChild<QSplitter*>(QString::fromLatin1(panel.page) + "_panels");
    ASSERT_NE(splitter, nullptr);
    EXPECT_EQ(splitter->orientation(), Qt::Horizontal);
    ASSERT_EQ(splitter->count(), 2);
    EXPECT_EQ(splitter->widget(0)->objectName(), QString::fromLatin1(panel.left));
    EXPECT_EQ(splitter->widget(1)->objectName(), QString::fromLatin1(panel.right));
    auto* title = window->findChild<QLabel*>(QString::fromLatin1(panel.left) + "_title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QString::fromUtf8(panel.left_title));
  }
  EXPECT_EQ(window->findChild<QLabel*>("dpaccountinfo2_title")->text(), QStringLiteral("样本账号"));
  EXPECT_EQ(window->findChild<QLabel*>("dpInstrument_title")->text(), QStringLiteral("合约"));

  // The registered views were made in embedding order, each with its kind, in its panel.
  ASSERT_EQ(made_.size(), 3u);
  // TFrmMD was registered second but is made first: the order comes from the layout and not from
  // the registration.
  EXPECT_EQ(made_[0].name, QStringLiteral("TFrmMD"));
  EXPECT_EQ(made_[1].name, QStringLiteral("TFrmOrder"));
  EXPECT_EQ(made_[1].kind, 0);
  EXPECT_EQ(made_[2].kind, 1);
  // Kind 0 and kind 1 tell the two order views apart; kind 1 belongs in the right-hand panel of
  // the order page.
  EXPECT_EQ(made_[2].widget->parentWidget()->objectName(), QStringLiteral("dpOrder2"));
  EXPECT_EQ(window->embedded_view(QStringLiteral("TFrmOrder"), 1), made_[2].widget);
  // The others show a placeholder named after the view.
  EXPECT_NE(window->findChild<QWidget*>("placeholder_TFrmServer"), nullptr);
  EXPECT_EQ(window->findChild<QWidget*>("placeholder_TFrmServer")->parentWidget()->objectName(),
            QStringLiteral("tsServer"));
  EXPECT_EQ(window->findChild<QWidget*>("placeholder_TFrmOrder"), nullptr);
}

// Registering TFrmSettlement is what enables actSettlement; the other entries that would open a
// view stay disabled because their views are not registered here.
TEST_F(MainWindowTest, MenusListEveryEntryWithItsKeysAndDisableWhatHasNoAction) {
  Register(QStringLiteral("TFrmSettlement"));
  auto window = Make();
  auto* bar = window->findChild<QMenuBar*>(QStringLiteral("MainMenu"));
  ASSERT_NE(bar, nullptr);
  QStringList titles;
  // The titles are collected in bar order and compared as one list, so an added, lost or moved
  // menu fails the test.
  for (QAction* menu : bar->actions()) titles << menu->text();
  EXPECT_EQ(titles, (QStringList{"系统(&S)", "设置(&P)", "功能(&F)", "交易(&T)", "转账(&B)",
                                 "界面(&L)", "帮助(&H)"}));

  struct Entry {
    const char* menu;
    const char* name;
    const char* caption;
    const char* key;
    bool enabled;
  };
  const Entry entries[] = {
      {"mnuSystem", "actSaveLayout", "保存布局", "", false},
      {"mnuSystem", "actLoadLayout", "恢复布局", "", false},
      {"mnuSystem", "actExit", "退出", "", true},
      {"mnuSettings", "btnSetInstrument", "品种交易限制", "", false},  // no view yet
      {"mnuFunctions", "actSettlement", "结算单查询", "", true},       // registered
      {"mnuFunctions", "actFunds", "资金账户", "F1", false},
      {"mnuFunctions", "actQuotes", "行情报价", "F2", false},
      {"mnuFunctions", "actInstruments", "合约列表", "F3", false},
      {"mnuFunctions", "actConditional", "条件单", "F4", false},
      {"mnuFunctions", "actSingle", "单边", "", false},
      {"mnuFunctions", "actArbitrage", "套利", "", false},
      {"mnuFunctions", "actOrders", "委托", "F5", false},
      {"mnuFunctions", "actTrades", "成交", "F6", false},
      {"mnuFunctions", "actPositions", "持仓", "F7", false},
      {"mnuTrade", "actOrderTicket", "快单手(&O)", "", false},
      {"mnuTrade", "actJinfan", "锦帆", "F9", false},
      {"mnuTransfer", "actBankTrans", "银期转账", "", false},
      {"mnuLook", "actFont", "字体", "", true},
      {"mnuLook", "actColor", "颜色", "", true},
      {"mnuLook", "actNative", "Native", "", true},
      {"mnuHelp", "actAbout", "(&A)关于...", "", true},
  };
  for (const Entry& entry : entries) {
    SCOPED_TRACE(entry.name);
    auto* menu = window->findChild<QMenu*>(QString::fromLatin1(entry.menu));
    ASSERT_NE(menu, nullptr);
    auto* action = window->findChild<QAction*>(QString::fromLatin1(entry.name));
    ASSERT_NE(action, nullptr);
    // The action was looked up by name anywhere under the window, so this check is what ties it to
    // the expected menu.
    EXPECT_TRUE(menu->actions().contains(action));
    EXPECT_EQ(action->text(), QString::fromUtf8(entry.caption));
    // An empty key text gives an empty QKeySequence, which equals the shortcut of an action that
    // has none.
    EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromLatin1(entry.key)));
    EXPECT_EQ(action->isEnabled(), entry.enabled);
  }
  auto* skins = window->findChild<QMenu*>(QStringLiteral("mnuSkins"));
  ASSERT_NE(skins, nullptr);
  EXPECT_EQ(skins->title(), QStringLiteral("外观"));
  // One look-and-feel kind per Qt style; the desktop's own style is on at the start.
  EXPECT_FALSE(window->findChildren<QAction*>(QRegularExpression("^lf_")).isEmpty());
  EXPECT_TRUE(window->findChild<QAction*>("actNative")->isChecked());
}

// The admin option is set before each window is made, so the two rounds compare one window without
// it and one with it.
TEST_F(MainWindowTest, RestrictionsEntryShowsOnlyWithAdminAndOpensOneWindow) {
  Register(QStringLiteral("TFrmParamInstrument"));
  for (bool admin : {false, true}) {
    SCOPED_TRACE(admin);
    // The count of one further down must refer to this round's window alone.
    made_.clear();
    options_.admin = admin;
    auto window = Make();
    window->show();
    auto* entry = window->findChild<QAction*>(QStringLiteral("btnSetInstrument"));
    EXPECT_EQ(entry->isVisible(), admin);
    if (!admin) continue;
    entry->trigger();
    // The second trigger has to bring back the window the first one made: made_ stays at one
    // entry, and kept_window() returns that same widget.
    entry->trigger();
    ASSERT_EQ(made_.size(), 1u);
    EXPECT_EQ(window->kept_window(QStringLiteral("TFrmParamInstrument")), made_[0].widget);
    EXPECT_TRUE(made_[0].widget->isVisible());
    EXPECT_TRUE(made_[0].widget->isWindow());
  }
}

// Unlike the restrictions entry, this one makes a new view each time, so two triggers give two
// tickets. Having no parent, they are not owned by the main window and must free themselves.
TEST_F(MainWindowTest, EveryOrderTicketEntryOpensANewWindowWithoutOwner) {
  Register(QStringLiteral("TFrmBook"));
  auto window = Make();
  window->show();
  auto* entry = window->findChild<QAction*>(QStringLiteral("actOrderTicket"));
  ASSERT_TRUE(entry->isEnabled());
  entry->trigger();
  entry->trigger();
  ASSERT_EQ(made_.size(), 2u);
  for (const MadeView& made : made_) {
    // QPointer turns null when the widget is deleted, which the raw pointer in made_ cannot show.
    QPointer<QWidget> ticket(made.widget);
    EXPECT_EQ(ticket->parentWidget(), nullptr);
    EXPECT_TRUE(ticket->isWindow());
    EXPECT_TRUE(ticket->isVisible());
    ticket->close();  // freed on close
    // A widget that deletes itself on close does so through the event loop, so events must run
    // before the pointer can become null.
    ASSERT_TRUE(terminal_test::process_events_until([&] { return ticket.isNull(); }));
  }
}

// The timer slot is called directly and the time comes from now_, so the test never waits. The
// warning needs more than 30 seconds: a gap of exactly 30 stays silent, and 31 gives the text with
// that number.
TEST_F(MainWindowTest, StatusTimerWarnsAfterThirtySecondsWithoutTradeData) {
  auto window = Make();
  QLabel* panel2 = window->status_panel(2);
  // The colour is read before the first warning, as the reference for the check that a gap of 30
  // seconds changes nothing.
  const QColor normal = panel2->palette().color(QPalette::WindowText);

  ServerStatus().MdStatus = QStringLiteral("行情连接");
  // Only the time of day reaches the panel: this value appears as 09:29:58 behind the status text,
  // with no date.
  ServerStatus().MdTime = QDateTime(QDate(2026, 3, 2), QTime(9, 29, 58));
  window->tmr1Timer();  // before any trade record: nothing to warn about
  EXPECT_EQ(window->status_panel(0)->text(), QStringLiteral("|行情连接|09:29:58"));
  EXPECT_EQ(panel2->text(), QString());

  ServerStatus().TradeStatus = QStringLiteral("交易连接");
  ServerStatus().TradeTime = now_;
  // This is the last silent second: the record is from 09:30:00 and the clock now says 09:30:30.
  now_ = now_.addSecs(30);
  window->tmr1Timer();
  EXPECT_EQ(window->status_panel(1)->text(), QStringLiteral("|交易连接|09:30:00"));
  EXPECT_EQ(panel2->text(), QString());
  EXPECT_EQ(panel2->palette().color(QPalette::WindowText), normal);

  now_ = now_.addSecs(1);
  window->tmr1Timer();
  EXPECT_EQ(panel2->text(), QStringLiteral("31 s未收到交易数据"));
  EXPECT_EQ(panel2->palette().color(QPalette::WindowText), QColor(Qt::red));

  ServerStatus().TradeTime = now_;  // the next record
  window->tmr1Timer();
  EXPECT_EQ(panel2->text(), QString());
  // A new record clears the warning text, while the label's palette keeps the red it was given
  // with the warning.
  EXPECT_EQ(panel2->palette().color(QPalette::WindowText), QColor(Qt::red));
}

TEST_F(MainWindowTest, StatusPanelsKeepTheirWidthsAndColours) {
  auto window = Make();
  // The widths are in pixels, by panel index from left to right.
  const int widths[] = {250, 250, 200, 200, 120};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(window->status_panel(i)->width(), widths[i]) << i;
  EXPECT_EQ(window->status_panel(0)->palette().color(QPalette::WindowText), QColor(128, 0, 0));
  EXPECT_EQ(window->status_panel(4)->palette().color(QPalette::WindowText), QColor(128, 0, 0));
  // Panel 3 is red and bold from the start, whereas panel 2 turns red only with the no-trade-data
  // warning.
  EXPECT_EQ(window->status_panel(3)->palette().color(QPalette::WindowText), QColor(Qt::red));
  EXPECT_TRUE(window->status_panel(3)->font().bold());
}

TEST_F(MainWindowTest, StatusTextEventShowsOneWaitingText) {
  auto window = Make();
  // One event takes one text, so the second must still be waiting after the first event.
  texts_ = {QStringLiteral("第一条"), QStringLiteral("第二条")};
  // sendEvent delivers at once and does not take ownership, so the event may live on the stack and
  // the panel can be read straight afterwards.
  StatusTextEvent event;
  QApplication::sendEvent(window.get(), &event);
  EXPECT_EQ(window->status_panel(2)->text(), QStringLiteral("第一条"));
  ASSERT_EQ(texts_.size(), 1u);
  // With the queue emptied, the host callback answers nullopt to the next event.
  texts_.clear();
  StatusTextEvent empty;
  QApplication::sendEvent(window.get(), &empty);  // nothing waits: the text stays
  EXPECT_EQ(window->status_panel(2)->text(), QStringLiteral("第一条"));
}

// Two windows share the folder and the options: the first writes the list and stores the choice,
// the second must read both back.
TEST_F(MainWindowTest, SkinListIsWrittenOnceAndTheChosenSkinIsKept) {
  const QString path = folder_.filePath(terminal::kSkinFile);
  {
    auto window = Make();
    QStringList expected = terminal::BuiltInSkinNames();
    // The window offers the built-in names without UserSkin, so it is taken out of the expected
    // list.
    expected.removeAll(QStringLiteral("UserSkin"));
    EXPECT_EQ(window->skins(), expected);
    // The list is already on disk once the window has been made; it need not be shown first.
    ASSERT_TRUE(QFile::exists(path));
    auto* blue = window->findChild<QAction*>(QStringLiteral("skin_Blue"));
    ASSERT_NE(blue, nullptr);
    blue->trigger();
    EXPECT_EQ(window->current_skin(), QStringLiteral("Blue"));
    window->close();
    // The choice is in the options after the close, and the second window starts with it from
    // there.
    EXPECT_EQ(options_.skin, "Blue");
  }
  // A list the user edited is read as it stands and not rewritten.
  QFile file(path);
  // Truncating removes the longer list the first window wrote, so that only the two edited lines
  // remain.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write("Silver\nBlue\n");
  file.close();
  auto window = Make();
  // The names keep the order they have in the file.
  EXPECT_EQ(window->skins(), (QStringList{"Silver", "Blue"}));
  EXPECT_EQ(window->current_skin(), QStringLiteral("Blue"));  // SKIN from the options
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Making the second window must leave the bytes as they were; a rewritten list would show here.
  EXPECT_EQ(file.readAll(), QByteArray("Silver\nBlue\n"));
}

// The server list has no file: after a good service login the window asks for it once
// (a second show must not overwrite entries being typed).
TEST_F(MainWindowTest, ShowEmptiesAccountsOnlyWithoutServiceLoginAndCloseSaves) {
  for (bool logged_in : {true, false}) {
    SCOPED_TRACE(logged_in);
    logged_in_ = logged_in;
    // The counters belong to the fixture and last through both rounds, so each round starts them
    // at zero.
    emptied_ = saved_ = server_queries_ = 0;
    auto window = Make();
    window->show();
    EXPECT_EQ(emptied_, logged_in ? 0 : 1);
    EXPECT_EQ(server_queries_, logged_in ? 1 : 0);
    // Hiding and showing again makes a second show of the same window, and the query count must
    // not rise.
    window->hide();
    window->show();
    EXPECT_EQ(server_queries_, logged_in ? 1 : 0);
    EXPECT_EQ(window->status_panel(4)->text(), QStringLiteral("用户名:trader1"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("测试标题"));
    // Neither showing nor hiding saves; the one save expected below comes from the exit entry.
    EXPECT_EQ(saved_, 0);
    window->findChild<QAction*>(QStringLiteral("actExit"))->trigger();
    EXPECT_EQ(saved_, 1);
    EXPECT_FALSE(window->isVisible());
  }
}

// Files the close could not write are named in a box over the window; "重试" saves again,
// "放弃" stops every later save of the run. The window closes either way.
TEST_F(MainWindowTest, AFailedSaveAtCloseIsNamedAndTriedAgainUntilWrittenOrGivenUp) {
  for (bool give_up : {false, true}) {
    SCOPED_TRACE(give_up);
    saved_ = stopped_ = 0;
    prompts_.shown.clear();
    // The first save fails on both files, the second on one, and a third would succeed. The list
    // is refilled in each round because the saves use it up.
    save_failures_ = {{"/p/dat/md.cfg", "/p/dat/mdgd.dat"}, {"/p/dat/mdgd.dat"}};
    // The first box is answered with a retry in both rounds; the second with a retry or with
    // giving up. Retrying twice makes three saves and no stop, giving up makes two saves and one
    // stop, and both rounds show two boxes.
    prompts_.answers = {true, !give_up};
    auto window = Make();
    window->show();
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(saved_, give_up ? 2 : 3);
    EXPECT_EQ(stopped_, give_up ? 1 : 0);
    ASSERT_EQ(prompts_.shown.size(), 2u);
    for (const auto& box : prompts_.shown) {
      EXPECT_EQ(box.kind, "retry");
      // The box must name this window as its parent even though the window is in the middle of
      // closing.
      EXPECT_EQ(box.parent, window.get());
      EXPECT_TRUE(box.text.contains(QStringLiteral("/p/dat/mdgd.dat")));
    }
    EXPECT_TRUE(prompts_.shown[0].text.contains(QStringLiteral("/p/dat/md.cfg")));
    // Each box lists only what the latest save could not write; md.cfg was written by the second
    // save, so it is gone from the second box.
    EXPECT_FALSE(prompts_.shown[1].text.contains(QStringLiteral("/p/dat/md.cfg")));
  }
}

TEST_F(MainWindowTest, FontAndColourDialogsChangeTheWindowAndThePanelTitles) {
  auto window = Make();
  QFont chosen = window->font();
  // The size is raised so that the check below cannot pass with the font left unchanged.
  chosen.setPointSize(chosen.pointSize() + 3);
  // choose_font and choose_colour can be replaced on the window, so no modal dialog opens and
  // blocks the test. This one refers to the local chosen, so it may run only while the test body
  // does.
  window->choose_font = [&](const QFont&, QWidget*) { return std::optional<QFont>(chosen); };
  window->choose_colour = [](const QColor&, QWidget*) {
    return std::optional<QColor>(QColor(Qt::darkGreen));
  };
  window->findChild<QAction*>(QStringLiteral("actFont"))->trigger();
  EXPECT_EQ(window->font().pointSize(), chosen.pointSize());
  window->findChild<QAction*>(QStringLiteral("actColor"))->trigger();
  EXPECT_EQ(window->findChild<QLabel*>("dpOrder_title")->palette().color(QPalette::WindowText),
            QColor(Qt::darkGreen));
  // A cancelled dialog changes nothing.
  window->choose_colour = [](const QColor&, QWidget*) { return std::optional<QColor>(); };
  window->findChild<QAction*>(QStringLiteral("actColor"))->trigger();
  EXPECT_EQ(window->panel_title_colour(), QColor(Qt::darkGreen));
}

}  // namespace
