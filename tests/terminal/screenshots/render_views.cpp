// Renders the terminal's windows offscreen into PNG files for the README:
//   terminal_screenshots <folder>
// The login dialog, the main window on each of its pages (views not built yet show their
// placeholders), the log page over a few system-log rows, and the About box. Run by
// scripts/screenshots.sh.
#include <QApplication>
#include <QDir>
#include <QStandardItemModel>
#include <QTabWidget>
#include <cstdio>
#include <cstdlib>

#include "terminal/about_box.h"
#include "terminal/ini_options.h"
#include "terminal/log_window.h"
#include "terminal/login_dialog.h"
#include "terminal/main_window.h"
#include "terminal/main_window_layout.h"
#include "terminal/prompts.h"
#include "terminal/server_status.h"

namespace {

bool save(QWidget* widget, const QDir& folder, const QString& name) {
  const QString path = folder.filePath(name + QStringLiteral(".png"));
  if (!widget->grab().save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: terminal_screenshots <folder>\n");
    return 2;
  }
  QDir folder(QString::fromLocal8Bit(argv[1]));
  if (!folder.mkpath(QStringLiteral("."))) return 1;
  QApplication::setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 10));

  QStandardItemModel applog(0, 3);
  applog.setHorizontalHeaderLabels(
      {QStringLiteral("时间"), QStringLiteral("级别"), QStringLiteral("内容")});
  const char* rows[][2] = {{"09:30:02", "交易登录成功：下单账号 8001"},
                           {"09:30:01", "行情登录成功"},
                           {"09:30:00", "账户服务登录成功"}};
  for (const auto& row : rows) {
    applog.appendRow({new QStandardItem(QString::fromUtf8(row[0])), new QStandardItem("0"),
                      new QStandardItem(QString::fromUtf8(row[1]))});
  }

  MessageBoxPrompts prompts;
  TIniOptions options;
  options.title = "岑舟澄岚通跟单";
  options.investor_id = "demo";
  terminal::ViewFactories views;
  views.Register(QStringLiteral("TFrmMsgDlg"), [&](int, QWidget* parent) -> QWidget* {
    return new terminal::TFrmMsgDlg(prompts, &applog, parent);
  });
  terminal::MainWindowHost host;
  host.service_logged_in = [] { return true; };
  host.skin_folder = QDir::tempPath();
  ServerStatus().MdStatus = QStringLiteral("行情已连接");
  ServerStatus().TradeStatus = QStringLiteral("交易已连接");
  // A fixed time, so the pictures change only when the windows do.
  const QDateTime shot_time(QDate(2026, 3, 2), QTime(9, 30, 5));
  host.now = [shot_time] { return shot_time; };
  ServerStatus().MdTime = shot_time;
  ServerStatus().TradeTime = shot_time;

  LibraryLink link;
  terminal::TFrmLogin login(terminal::LoginHost{}, link, options, prompts, nullptr);
  login.show();
  login.ShowProgress(QStringLiteral("加载功能模块..."));
  QApplication::processEvents();
  bool ok = save(&login, folder, QStringLiteral("login"));
  login.hide();

  terminal::TFrmMain main_window(host, views, options, prompts);
  main_window.resize(1280, 760);
  main_window.show();
  main_window.tmr1Timer();
  for (const terminal::MainPage& page : terminal::kMainPages) {
    main_window.pages()->setCurrentWidget(
        main_window.findChild<QWidget*>(QString::fromLatin1(page.name)));
    QApplication::processEvents();
    ok &= save(&main_window, folder, QStringLiteral("main_") + QString::fromLatin1(page.name));
  }
  terminal::TAboutBox about(&main_window);
  about.show();
  QApplication::processEvents();
  ok &= save(&about, folder, QStringLiteral("about"));
  return ok ? 0 : 1;
}
