// Renders the terminal's windows offscreen into PNG files for the README:
//   terminal_screenshots <folder>
// The login dialog, the main window on each of its pages (views not built yet show their
// placeholders), the log page over a few system-log rows, the account lists and the funds
// (with the rules tab) over a few sample accounts, the About box, and the settlement,
// transfer, instrument list and restriction windows. Run by
// scripts/screenshots.sh.
#include <QApplication>
#include <QDir>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "terminal/about_box.h"
#include "terminal/account_list_view.h"
#include "terminal/data_module.h"
#include "terminal/funds_grid_view.h"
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

// Sample rows: a server entry, two order accounts and a sample account in several
// states, their funds and one forced-close rule.
void fill_sample_accounts(TdmData& data) {
  using terminal::Value;
  terminal::Dataset& servers = data.ds("mdFutServers");
  servers.append();
  servers.set_value("name", Value("模拟期货"));
  servers.set_value("interfacetype", Value("CTP"));
  servers.post();
  struct Account {
    const char* list;
    const char* accno;
    const char* name;
    int status;
    const char* errmsg;
    bool loginmd;
  };
  const Account accounts[] = {
      {"mdAccountInfo", "000201", "下单账户一", 3, "交易接口已登录", true},
      {"mdAccountInfo", "000202", "下单账户二", 2, "交易接口登录失败-CTP:不合法的登录", false},
      {"mdAccountInfo2", "000101", "样本账户一", 3, "交易接口已登录", false},
      {"mdAccountInfo2", "000102", "样本账户二", 1, "交易接口已连接", false},
  };
  for (const Account& a : accounts) {
    terminal::Dataset& list = data.ds(a.list);
    list.append();
    list.set_value("accno", Value(a.accno));
    list.set_value("password", Value(""));
    list.set_value("server", Value("模拟期货"));
    list.set_value("status", Value(int64_t{a.status}));
    list.set_value("errmsg", Value(a.errmsg));
    list.set_value("loginmd", Value(a.loginmd));
    list.set_value("str2", Value(a.name));
    if (std::string(a.accno) == "000201") {
      list.set_value("str0", Value("平仓+持仓盈亏"));
      list.set_value("str1", Value("<"));
      list.set_value("dbl0", Value(-20000.0));
    }
    list.post();
    terminal::Dataset& funds =
        data.ds(std::string(a.list) == "mdAccountInfo" ? "mdTradingAccount" : "mdTradingAccount2");
    const double profit = a.status == 3 ? (a.accno[5] == '1' ? -1520 : 860) : 0;
    funds.append();
    funds.set_value("BrokerID", Value("9999"));
    funds.set_value("AccountID", Value(a.accno));
    funds.set_value("CurrencyID", Value("CNY"));
    funds.set_value("EquityStatic", Value(1000000.0));
    funds.set_value("EquityDynamic", Value(1000000.0 + profit));
    funds.set_value("Available", Value(955000.0 + profit));
    funds.set_value("CurrMargin", Value(a.status == 3 ? 45000.0 : 0.0));
    funds.set_value("RiskDegree", Value(a.status == 3 ? 4.5 : 0.0));
    funds.set_value("PositionProfit", Value(profit));
    funds.set_value("CloseProfit", Value(a.status == 3 ? 300.0 : 0.0));
    funds.set_value("Commission", Value(a.status == 3 ? 12.5 : 0.0));
    funds.set_value("WithdrawQuota", Value(900000.0 + profit));
    funds.post();
  }
}

}  // namespace

bool render_settlement_windows(const QDir& folder);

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
  // A data module over a throw-away folder, without libraries, with a few accounts.
  QTemporaryDir data_folder;
  LibraryLink no_link;
  TIniOptions data_options;
  TdmData data(data_folder.path().toStdString() + "/", no_link, data_options);
  fill_sample_accounts(data);
  views.Register(QStringLiteral("TFrmAccountInfo"), [&](int kind, QWidget* parent) -> QWidget* {
    return new terminal::AccountListView(data, no_link, prompts, kind, nullptr, parent);
  });
  views.Register(QStringLiteral("TFrmTradingAccount"), [&](int kind, QWidget* parent) -> QWidget* {
    return new terminal::FundsGridView(data, prompts, kind, parent);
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
  if (auto* funds = qobject_cast<terminal::FundsGridView*>(
          main_window.embedded_view(QStringLiteral("TFrmTradingAccount"), 0))) {
    main_window.pages()->setCurrentWidget(main_window.findChild<QWidget*>("tsaccount"));
    funds->tabs()->setCurrentIndex(1);
    QApplication::processEvents();
    ok &= save(&main_window, folder, QStringLiteral("main_tsaccount_rules"));
    funds->tabs()->setCurrentIndex(0);
  }
  terminal::TAboutBox about(&main_window);
  about.show();
  QApplication::processEvents();
  ok &= save(&about, folder, QStringLiteral("about"));
  ok &= render_settlement_windows(folder);
  return ok ? 0 : 1;
}
