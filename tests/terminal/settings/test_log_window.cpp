// The system log's windows and the About box: the docked list, the one floating window
// that ShowLogWindow brings up only once the main window exists and that closing keeps.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolBar>

#include "terminal/data/dataset_table_model.h"
#include "terminal/data/field_catalogue.h"
#include "terminal/data/log_window_hook.h"
#include "terminal/settings/about_box.h"
#include "terminal/settings/log_window.h"
#include "tests/terminal/support/recording_prompts.h"

namespace {

using terminal::TFrmMsgDlg;

// The system log as the data module makes it (the catalogue's mdApplog: time, level,
// logstr, and the hidden arrival number seq) with one entry.
struct AppLog {
  // The arrival number is added behind the catalogue's fields before the dataset is made, because
  // the field list is moved into it. The model comes last, as it is built on the finished dataset.
  AppLog() {
    std::vector<terminal::FieldDef> fields = *terminal::catalogue_fields("mdApplog");
    terminal::FieldDef seq("seq", terminal::FieldType::kAutoInc);
    // The hidden flag matters to the column check: seq is part of the dataset but must not appear
    // in the list.
    seq.hidden = true;
    fields.push_back(seq);
    dataset = std::make_unique<terminal::Dataset>("mdApplog", std::move(fields));
    dataset->append();
    dataset->set_value("time", std::string("09:30:01"));
    dataset->set_value("level", int64_t{1});
    dataset->set_value("logstr", std::string("账号登录失败"));
    // Posting completes the entry, which is the one row the floating window's model is expected to
    // show.
    dataset->post();
    model = std::make_unique<terminal::DatasetTableModel>(*dataset, QStringLiteral("dsAppLog"));
  }
  QAbstractItemModel* get() { return model.get(); }

  // The dataset is declared before the model that refers to it, so the model is destroyed first.
  std::unique_ptr<terminal::Dataset> dataset;
  std::unique_ptr<terminal::DatasetTableModel> model;
};

std::unique_ptr<AppLog> applog() { return std::make_unique<AppLog>(); }

TEST(LogWindowTest, ListShowsTimeAndTextOnly) {
  terminal_test::RecordingPrompts prompts;
  auto model = applog();
  // The page is declared before its child window. Locals die in reverse order, so the child leaves
  // the page before the page would delete it.
  QWidget page;
  TFrmMsgDlg docked(prompts, model->get(), &page);
  EXPECT_EQ(docked.windowTitle(), QStringLiteral("日志信息"));
  EXPECT_FALSE(docked.isWindow());  // docked on the main window's page
  EXPECT_TRUE(docked.bar()->isHidden());
  EXPECT_TRUE(docked.info_panel()->isHidden());
  // The columns are read through the grid's own model and hidden state, which is what the user
  // sees, and not from the dataset's field list.
  const QAbstractItemModel* shown = docked.grid()->model();
  std::vector<QString> columns;
  for (int c = 0; c < shown->columnCount(); ++c) {
    if (!docked.grid()->isColumnHidden(c))
      columns.push_back(shown->headerData(c, Qt::Horizontal).toString());
  }
  // Time and text remain; the level and the arrival number have to be hidden.
  EXPECT_EQ(columns, (std::vector<QString>{QStringLiteral("时间"), QStringLiteral("系统日志")}));

  // Without a parent the same class becomes a top-level window that stays above the others.
  TFrmMsgDlg alone(prompts, model->get());
  EXPECT_TRUE(alone.isWindow());
  EXPECT_TRUE(alone.windowFlags() & Qt::WindowStaysOnTopHint);
  alone.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&alone));
  alone.CancelBtnClick();
  EXPECT_FALSE(alone.isVisible());
}

TEST(LogWindowTest, FloatingWindowOnlyOnceTheMainWindowExistsAndKeptWhenClosed) {
  terminal_test::RecordingPrompts prompts;
  auto model = applog();

  // Nothing is installed yet, so the call must pass without creating a window.
  ShowLogWindow();  // an error before the main window
  EXPECT_EQ(terminal::FloatingLogWindow(), nullptr);

  // Installing only makes the prompts and the model available; the window itself waits for the
  // first ShowLogWindow().
  terminal::InstallLogWindow(prompts, model->get());
  EXPECT_EQ(terminal::FloatingLogWindow(), nullptr);  // created on first use
  ShowLogWindow();
  terminal::TFrmMsgDlg2* window = terminal::FloatingLogWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->parentWidget(), nullptr);
  EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(window->grid()->model()->rowCount(), 1);

  window->close();
  // Closing hides the window but must not delete it. The pointer comparison proves that the next
  // call reuses it instead of making a second one.
  EXPECT_EQ(terminal::FloatingLogWindow(), window);
  EXPECT_FALSE(window->isVisible());
  ShowLogWindow();  // the next error shows the same window again
  EXPECT_EQ(terminal::FloatingLogWindow(), window);
  EXPECT_TRUE(window->isVisible());

  // The window is reached through a global function and shows this test's local model, so it has
  // to go before the model does. After that ShowLogWindow() is back to doing nothing.
  terminal::RemoveLogWindow();
  EXPECT_EQ(terminal::FloatingLogWindow(), nullptr);
  ShowLogWindow();
  EXPECT_EQ(terminal::FloatingLogWindow(), nullptr);
}

TEST(AboutBoxTest, ShowsProductAndVersionAndClosesOnOkOrEscape) {
  terminal::TAboutBox box;
  EXPECT_EQ(box.windowTitle(), QStringLiteral("关于"));
  EXPECT_EQ(box.product_name()->text(), QStringLiteral("澄岚交易台"));
  EXPECT_EQ(box.version()->text(), QStringLiteral("1.0.0"));
  EXPECT_EQ(box.ok_button()->text(), QStringLiteral("OK"));
  EXPECT_TRUE(box.ok_button()->isDefault());
  EXPECT_NE(box.findChild<QLabel*>(QStringLiteral("ProgramIcon")), nullptr);

  // open() returns at once, unlike exec(), so the test can go on to click the button itself.
  box.open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  const QByteArray dir = qgetenv("CORVANE_SCREENSHOT_DIR");  // keeps a picture when set
  // An unset variable reads as an empty array, so ordinary runs save no picture.
  if (!dir.isEmpty()) {
    EXPECT_TRUE(box.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/about_box.png")));
  }
  QTest::mouseClick(box.ok_button(), Qt::LeftButton);
  EXPECT_EQ(box.result(), QDialog::Accepted);
  EXPECT_FALSE(box.isVisible());

  box.open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  // Escape is sent to the dialog itself, where QDialog turns it into a rejection.
  QTest::keyClick(&box, Qt::Key_Escape);
  EXPECT_EQ(box.result(), QDialog::Rejected);
  EXPECT_FALSE(box.isVisible());
}

}  // namespace
