// Renders the terminal's windows offscreen into PNG files for the README:
//   terminal_screenshots <folder>
// The login dialog, the main window on each of its pages (views not built yet show their
// placeholders), the log page over a few system-log rows, the account lists and the funds
// (with the rules tab) over a few sample accounts, the market board over a few quotes, an
// order ticket, the price ladder and its parameter window, the server list over sample
// entries, the settings page, the communication settings, the About box, the settlement,
// transfer, instrument list and restriction windows, the copy-trading view and contract
// pair editor, the order, trade and position grids over sample rows (docked and
// floating), and the boxes of a start over damaged data files and a lost key file and of
// a close whose saves fail. Qt's own buttons in Chinese, as the program shows them. Run
// by scripts/screenshots.sh.
#include <QApplication>
#include <QDir>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/text_helpers.h"
#include "terminal/accounts/account_list_view.h"
#include "terminal/app/main_window.h"
#include "terminal/app/main_window_layout.h"
#include "terminal/app/qt_translation.h"
#include "terminal/copytrading/contract_pair_view.h"
#include "terminal/copytrading/copy_trading_view.h"
#include "terminal/data/data_module.h"
#include "terminal/data/ini_options.h"
#include "terminal/data/server_status.h"
#include "terminal/data/text_cipher.h"
#include "terminal/settings/about_box.h"
#include "terminal/settings/config_view.h"
#include "terminal/settings/log_window.h"
#include "terminal/settings/login_dialog.h"
#include "terminal/settings/server_list_view.h"
#include "terminal/settings/server_set_view.h"
#include "terminal/trading/funds_grid_view.h"
#include "terminal/trading/market_board_controller.h"
#include "terminal/trading/market_board_view.h"
#include "terminal/trading/order_grid_view.h"
#include "terminal/trading/order_ticket_controller.h"
#include "terminal/trading/order_ticket_view.h"
#include "terminal/trading/position_grid_view.h"
#include "terminal/trading/pre_order_param_view.h"
#include "terminal/trading/quick_order_controller.h"
#include "terminal/trading/quick_order_view.h"
#include "terminal/trading/trade_grid_view.h"
#include "terminal/widgets/frozen_column_table.h"
#include "terminal/widgets/prompts.h"

namespace {

using terminal::Dataset;
using terminal::Value;

// Sample broker server entries, as the account service would send them, with measured
// speeds, and communication servers of server.ini.
void fill_servers(TdmData& data) {
  // The cursor of each table is shared state: locate, append and edit all act on the current row,
  // so each row is finished with its post before the next one starts.
  Dataset& entries = data.ds("mdFutServers");
  // Columns are name, interface type, broker, first address, speed and second address. The one
  // speed text is written for both addresses, so the second row shows "超时" twice.
  const char* rows[][6] = {
      {"期货公司A-电信", "CTP", "9999", "180.168.146.187:10201", "13ms", "180.168.146.187:10211"},
      {"期货公司A-联通", "CTP", "9999", "218.202.237.33:10202", "超时", "218.202.237.33:10212"},
      {"模拟期货", "CTP", "9999", "127.0.0.1:41205", "1ms", "127.0.0.1:41213"}};
  for (const auto& r : rows) {
    // The sample accounts' server may be there already: it gets its fronts.
    if (entries.locate("name", Value(std::string(r[0])))) {
      // A hit in locate has moved the cursor to the found row, so edit changes that row in place.
      // The third sample, "模拟期货", takes this path after fill_sample_accounts has run, which leaves
      // three entries instead of four.
      entries.edit();
    } else {
      entries.append();
    }
    entries.set_value("name", Value(std::string(r[0])));
    entries.set_value("interfacetype", Value(std::string(r[1])));
    // The broker number goes into this table enciphered with CipherKey(), unlike the mdServer rows
    // below, which take "9999" as plain text.
    entries.set_value("BrokerID", Value(EncryptText(r[2], CipherKey())));
    entries.set_value("add1", Value(std::string(r[3])));
    entries.set_value("speed", Value(std::string(r[4])));
    entries.set_value("add2", Value(std::string(r[5])));
    entries.set_value("speed2", Value(std::string(r[4])));
    entries.set_value("auth3", Value(std::string("示例期货有限公司")));
    entries.set_value("auth1", Value(std::string("client_demo_1.0")));
    entries.set_value("auth2", Value(std::string("0000000000000000")));
    entries.post_unlogged();
  }
  entries.first();
  Dataset& servers = data.ds("mdServer");
  const struct {
    const char* name;
    const char* ip;
    int port;
    const char* speed;
  } servers_rows[] = {{"上海电信", "101.230.10.20", 7801, "18ms"},
                      {"北京联通", "123.125.30.40", 7801, "35ms"},
                      {"本机", "127.0.0.1", 7801, "1ms"}};
  for (const auto& r : servers_rows) {
    servers.append();
    servers.set_value("servername", Value(std::string(r.name)));
    servers.set_value("BrokerID", Value(std::string("9999")));
    servers.set_value("traderserverip", Value(std::string(r.ip)));
    servers.set_value("traderserverport", Value(int64_t{r.port}));
    servers.set_value("mdserverip", Value(std::string(r.ip)));
    // The market data port is the trading port plus one, so 7801 gives 7802.
    servers.set_value("mdsvrport", Value(int64_t{r.port + 1}));
    servers.set_value("speed", Value(std::string(r.speed)));
    servers.set_value("CLIENTPRODUCT", Value(std::string("Corvane")));
    servers.post();
  }
  servers.last();
}

// Writes one widget as <name>.png and reports failure by its result instead of ending the program,
// so main can go on with the remaining pictures. Written paths go to stdout and errors to stderr.
// grab() paints the widget with its children, so it needs no real screen.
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
  // Appended without looking for an existing row of that name, so this has to run before
  // fill_servers, which does look. In the other order "模拟期货" would be listed twice.
  servers.append();
  servers.set_value("name", Value("模拟期货"));
  servers.set_value("interfacetype", Value("CTP"));
  servers.post();
  struct Account {
    // The dataset that takes the account row; it also decides which of the two funds tables gets
    // the matching funds row.
    const char* list;
    const char* accno;
    const char* name;
    // Goes with the message beside it: 3 for a logged-in account, 2 for a refused login, 1 for a
    // connection without a login. Only accounts with 3 get margin, profit and commission below.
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
    // Must match the name of the server entry added above, since the account refers to its server
    // by that text.
    list.set_value("server", Value("模拟期货"));
    list.set_value("status", Value(int64_t{a.status}));
    list.set_value("errmsg", Value(a.errmsg));
    list.set_value("loginmd", Value(a.loginmd));
    list.set_value("str2", Value(a.name));
    // The one forced-close rule: closed plus position profit below -20000. This account's funds
    // give 300 - 1520 = -1220, so the sample values do not meet it.
    if (std::string(a.accno) == "000201") {
      list.set_value("str0", Value("平仓+持仓盈亏"));
      list.set_value("str1", Value("<"));
      list.set_value("dbl0", Value(-20000.0));
    }
    list.post();
    // The list name is made a std::string so that == compares the text and not the two pointers.
    terminal::Dataset& funds =
        data.ds(std::string(a.list) == "mdAccountInfo" ? "mdTradingAccount" : "mdTradingAccount2");
    // accno[5] is the last of the six digits. For 000201, with status 3 and a final '1', profit is
    // -1520, so dynamic equity is 998480, available 953480 and the withdrawal quota 898480. For
    // 000202, with status 2, it is 0 and dynamic equity equals static equity.
    const double profit = a.status == 3 ? (a.accno[5] == '1' ? -1520 : 860) : 0;
    funds.append();
    funds.set_value("BrokerID", Value("9999"));
    funds.set_value("AccountID", Value(a.accno));
    funds.set_value("CurrencyID", Value("CNY"));
    funds.set_value("EquityStatic", Value(1000000.0));
    funds.set_value("EquityDynamic", Value(1000000.0 + profit));
    funds.set_value("Available", Value(955000.0 + profit));
    funds.set_value("CurrMargin", Value(a.status == 3 ? 45000.0 : 0.0));
    // A percentage: the margin of 45000 is 4.5 percent of the static equity of 1000000.
    funds.set_value("RiskDegree", Value(a.status == 3 ? 4.5 : 0.0));
    funds.set_value("PositionProfit", Value(profit));
    funds.set_value("CloseProfit", Value(a.status == 3 ? 300.0 : 0.0));
    funds.set_value("Commission", Value(a.status == 3 ? 12.5 : 0.0));
    funds.set_value("WithdrawQuota", Value(900000.0 + profit));
    funds.post();
  }
}

// Quotes for the board: instrument, exchange, tick, previous settlement, last, volume.
struct ShotQuote {
  const char* id;
  const char* name;
  const char* exchange;
  double tick;
  // Also used by shot_quote as the previous close and the opening price, and as the base of both
  // price limits.
  double pre_settlement;
  double last;
  int volume;
};
// Entry 0 has to stay rb2701: the order ticket and the price ladder are opened on that name but
// take their quote from kShotQuotes[0]. The order also decides which rows move in fill_board's
// second round.
constexpr ShotQuote kShotQuotes[] = {
    {"rb2701", "螺纹钢2701", "SHFE", 1, 3498, 3512, 1283400},
    {"cu2701", "沪铜2701", "SHFE", 10, 71300, 71230, 82310},
    {"au2702", "黄金2702", "SHFE", 0.02, 610.18, 612.34, 201230},
    {"sc2702", "原油2702", "INE", 0.1, 547.2, 545.3, 95210},
    {"m2701", "豆粕2701", "DCE", 1, 2806, 2810, 1032110},
    {"i2701", "铁矿石2701", "DCE", 0.5, 812.5, 812.5, 402310},
    {"SR701", "白糖701", "CZCE", 1, 5440, 5432, 301220},
    {"TA701", "PTA701", "CZCE", 2, 5862, 5870, 512330},
    {"IF2701", "沪深300指数2701", "CFFEX", 0.2, 3851.2, 3856.4, 61230},
    {"T2703", "十年期国债2703", "CFFEX", 0.005, 108.21, 108.125, 71230},
};

// Builds a full quote from a sample, moved by step ticks. For rb2701 step 0 gives last 3512 and
// volume 1283400; step 1 gives last 3513, bid 3512, ask 3513 and volume 1283412.
CThostFtdcDepthMarketDataField shot_quote(const ShotQuote& s, double step) {
  // The braces zero the whole struct, so the deeper bid and ask levels and other fields not set
  // here read as 0 or empty text.
  CThostFtdcDepthMarketDataField q{};
  copy_field(q.InstrumentID, s.id);
  copy_field(q.ExchangeID, s.exchange);
  copy_field(q.UpdateTime, "09:30:05");
  q.LastPrice = s.last + step * s.tick;
  q.PreSettlementPrice = s.pre_settlement;
  q.PreClosePrice = s.pre_settlement;
  q.BidPrice1 = q.LastPrice - s.tick;
  q.AskPrice1 = q.LastPrice;
  q.BidVolume1 = 23;
  q.AskVolume1 = 41;
  q.Volume = s.volume + static_cast<int>(step) * 12;
  q.OpenInterest = s.volume * 1.7;
  // Limits lie 7 percent either side of the previous settlement and are not rounded to the tick:
  // 3498 gives 3742.86 and 3253.14.
  q.UpperLimitPrice = s.pre_settlement * 1.07;
  q.LowerLimitPrice = s.pre_settlement * 0.93;
  q.OpenPrice = s.pre_settlement;
  q.HighestPrice = q.LastPrice + 8 * s.tick;
  q.LowestPrice = q.LastPrice - 11 * s.tick;
  // The largest finite double, which CTP sends in place of a price that does not exist yet, as for
  // the settlement price during a session.
  q.SettlementPrice = 1.7976931348623157e308;
  // LastPrice is a double, so the product is computed in floating point and cannot overflow an
  // int: 3512 * 1283400 * 10 is about 45 billion. The factor 10 is used for every sample, whatever
  // its contract.
  q.Turnover = q.LastPrice * q.Volume * 10;
  return q;
}

}  // namespace

// Declared outside the unnamed namespace so that these functions have external linkage. The fill
// functions add rows to main's data module, and the results of the render functions are folded
// into the exit code.
bool render_settlement_windows(const QDir& folder);
void fill_copy_trading_rows(TdmData& data);
bool render_copy_trading_windows(TdmData& data, const LibraryLink& link, Prompts& prompts,
                                 const QDir& folder, const std::string& pair_file);
void fill_trading_rows(TdmData& data);
bool render_trading_windows(TdmData& data, Prompts& prompts, const QDir& folder);
bool render_prompt_boxes(QWidget* main_window, const QDir& folder);

int main(int argc, char** argv) {
  // Has to come before QApplication, which picks its platform plugin when constructed. The final 0
  // keeps a value already in the environment, so a caller can choose another platform.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  // Checked after QApplication is made because its constructor removes Qt's own options from argc
  // and argv; what is left should be the program name and the folder.
  if (argc != 2) {
    std::fprintf(stderr, "usage: terminal_screenshots <folder>\n");
    return 2;
  }
  QDir folder(QString::fromLocal8Bit(argv[1]));
  // mkpath on "." creates the target folder itself with any missing parents, and also succeeds
  // when it exists already.
  if (!folder.mkpath(QStringLiteral("."))) return 1;
  // Set before any widget is made, so that every window is laid out with the same font.
  QApplication::setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 10));
  InstallQtChineseTranslation(app);

  QStandardItemModel applog(0, 3);
  applog.setHorizontalHeaderLabels(
      {QStringLiteral("时间"), QStringLiteral("级别"), QStringLiteral("内容")});
  const char* rows[][2] = {{"09:30:02", "交易登录成功：下单账号 8001"},
                           {"09:30:01", "行情登录成功"},
                           {"09:30:00", "账户服务登录成功"}};
  for (const auto& row : rows) {
    // appendRow hands the new items to the model, which deletes them with itself.
    applog.appendRow({new QStandardItem(QString::fromUtf8(row[0])), new QStandardItem("0"),
                      new QStandardItem(QString::fromUtf8(row[1]))});
  }

  // The factories below capture prompts, options, data and the other locals by reference and run
  // later, when a view is wanted. All of these are therefore declared before main_window, so that
  // they are destroyed after it.
  MessageBoxPrompts prompts;
  TIniOptions options;
  options.title = "岑舟澄岚通跟单";
  options.investor_id = "demo";
  terminal::ViewFactories views;
  views.Register(QStringLiteral("TFrmMsgDlg"), [&](int, QWidget* parent) -> QWidget* {
    return new terminal::TFrmMsgDlg(prompts, &applog, parent);
  });
  // A data module over a throw-away folder, over a link that takes every request, with a
  // few accounts and the board's instruments.
  QTemporaryDir data_folder;
  LibraryLink quiet;
  // Stands in for the real library: each request is accepted with 0 and goes nowhere, and every
  // request gets the id 1, so the views can be built without a connection.
  quiet.Fut_Request = [](st_cpack*) { return 0; };
  quiet.Fut_GetNextRequestID = [] { return 1; };
  TIniOptions data_options;
  // QTemporaryDir gives its path without a closing slash, so one is added here. The folder and
  // what is saved in it vanish when data_folder is destroyed.
  TdmData data(data_folder.path().toStdString() + "/", quiet, data_options);
  fill_sample_accounts(data);
  views.Register(QStringLiteral("TFrmAccountInfo"), [&](int kind, QWidget* parent) -> QWidget* {
    return new terminal::AccountListView(data, quiet, prompts, kind, nullptr, parent);
  });
  views.Register(QStringLiteral("TFrmTradingAccount"), [&](int kind, QWidget* parent) -> QWidget* {
    return new terminal::FundsGridView(data, prompts, kind, parent);
  });
  fill_servers(data);
  views.Register(QStringLiteral("TFrmServer"), [&](int, QWidget* parent) -> QWidget* {
    return new terminal::TFrmServer(data, quiet, options, prompts, parent);
  });
  views.Register(QStringLiteral("TFrmConfig"), [&](int, QWidget* parent) -> QWidget* {
    return new terminal::TFrmConfig(quiet, options, prompts, parent);
  });
  fill_copy_trading_rows(data);
  // Filled in before main_window is constructed, so the link is complete by the time a
  // copy-trading view can be created over it.
  quiet.STGF_Request = [](st_cpack*) { return 0; };
  // One path for both users: the embedded contract pair page and render_copy_trading_windows,
  // which gets it near the end of main.
  const std::string pair_file = data_folder.path().toStdString() + "/dat/contractpair.dat";
  views.Register(QStringLiteral("TFrmStgGD"), [&](int, QWidget* parent) -> QWidget* {
    return new terminal::CopyTradingView(data, quiet, prompts, false, parent);
  });
  views.Register(QStringLiteral("TFrmContractPair"), [&](int, QWidget* parent) -> QWidget* {
    return new terminal::ContractPairView(prompts, parent, pair_file);
  });
  fill_trading_rows(data);
  views.Register(QStringLiteral("TFrmOrder"), [&](int kind, QWidget* parent) -> QWidget* {
    return new terminal::OrderGridView(data, prompts, kind, false, parent);
  });
  views.Register(QStringLiteral("TFrmTrade"), [&](int kind, QWidget* parent) -> QWidget* {
    return new terminal::TradeGridView(data, prompts, kind, false, parent);
  });
  views.Register(QStringLiteral("TFrmPosition"), [&](int kind, QWidget* parent) -> QWidget* {
    return new terminal::PositionGridView(data, prompts, kind, false, parent);
  });
  terminal::MainWindowHost host;
  host.service_logged_in = [] { return true; };
  host.skin_folder = QDir::tempPath();
  ServerStatus().MdStatus = QStringLiteral("行情已连接");
  ServerStatus().TradeStatus = QStringLiteral("交易已连接");
  // A fixed time, so the pictures change only when the windows do.
  const QDateTime shot_time(QDate(2026, 3, 2), QTime(9, 30, 5));
  // The same moment feeds the window's clock and both server times below, and matches the
  // "09:30:05" in the sample quotes.
  host.now = [shot_time] { return shot_time; };
  ServerStatus().MdTime = shot_time;
  ServerStatus().TradeTime = shot_time;

  // No function is bound in this link, which is enough here because the dialog is only shown and
  // its login is not started.
  LibraryLink link;
  terminal::TFrmLogin login(terminal::LoginHost{}, link, options, prompts, nullptr);
  login.show();
  login.ShowProgress(QStringLiteral("加载功能模块..."));
  // No event loop is running, so pending layout and paint events have to be delivered by hand
  // before each picture.
  QApplication::processEvents();
  bool ok = save(&login, folder, QStringLiteral("login"));
  login.hide();

  terminal::Dataset& instruments = data.ds("mdInstrument");
  // The instruments must be in place before main_window is built, since its market board factory
  // fills the board with quotes for them.
  for (const ShotQuote& s : kShotQuotes) {
    instruments.append();
    instruments.set_value("InstrumentID", terminal::Value(s.id));
    instruments.set_value("InstrumentName", terminal::Value(s.name));
    instruments.set_value("ExchangeID", terminal::Value(s.exchange));
    instruments.set_value("PriceTick", terminal::Value(s.tick));
    instruments.post();
    // Ticks are kept as whole ten-thousandths: 0.005 becomes 50 and 0.02 becomes 200. Adding 0.5
    // rounds to the nearest integer, where the cast alone could turn 199.99… into 199.
    data.PriceTicks[s.id] = static_cast<int>(s.tick * 10000 + 0.5);
  }
  auto fill_board = [&](terminal::MarketBoardController& board) {
    for (const ShotQuote& s : kShotQuotes) board.UpdateRow(shot_quote(s, 0));
    // A second round: some move (bold), the others stay.
    int i = 0;
    // Entries 0, 3, 6 and 9 (rb2701, sc2702, SR701 and T2703) rise by one tick, such as 3512 to
    // 3513; the others repeat their first quote.
    for (const ShotQuote& s : kShotQuotes) board.UpdateRow(shot_quote(s, (i++ % 3) == 0 ? 1 : 0));
    board.model().FlushChanges();
  };
  views.Register(QStringLiteral("TFrmMD"), [&](int, QWidget* parent) -> QWidget* {
    auto* controller = new terminal::MarketBoardController(data, nullptr, prompts);
    auto* board = new terminal::MarketBoardView(*controller, parent);
    // The view takes the controller by reference, so the controller is made first and then becomes
    // the view's child. Qt deletes it with the board, after the view's own destructor has run.
    controller->setParent(board);
    fill_board(*controller);
    return board;
  });

  terminal::TFrmMain main_window(host, views, options, prompts);
  main_window.resize(1280, 760);
  main_window.show();
  // Runs the timer's work once by hand, so the picture need not wait for a real tick.
  main_window.tmr1Timer();
  for (const terminal::MainPage& page : terminal::kMainPages) {
    // Pages are found by object name, and the same name ends the file name, as in
    // main_tsaccount.png.
    main_window.pages()->setCurrentWidget(
        main_window.findChild<QWidget*>(QString::fromLatin1(page.name)));
    QApplication::processEvents();
    // Unlike &&, &= evaluates the right side even when ok is already false, so a failed picture
    // does not skip the later ones.
    ok &= save(&main_window, folder, QStringLiteral("main_") + QString::fromLatin1(page.name));
  }
  // A null or differently typed view skips this picture without counting as a failure.
  if (auto* funds = qobject_cast<terminal::FundsGridView*>(
          main_window.embedded_view(QStringLiteral("TFrmTradingAccount"), 0))) {
    main_window.pages()->setCurrentWidget(main_window.findChild<QWidget*>("tsaccount"));
    funds->tabs()->setCurrentIndex(1);
    QApplication::processEvents();
    ok &= save(&main_window, folder, QStringLiteral("main_tsaccount_rules"));
    funds->tabs()->setCurrentIndex(0);
  }
  {
    terminal::MarketBoardController controller(data, nullptr, prompts);
    terminal::MarketBoardView board(controller);
    board.resize(1280, 360);
    board.show();
    fill_board(controller);
    board.table()->selectRow(2);
    QApplication::processEvents();
    ok &= save(&board, folder, QStringLiteral("market_board"));
  }
  {
    terminal::MarketBoardController controller(data, nullptr, prompts);
    fill_board(controller);
    terminal::OrderTicketView ticket(data, prompts, QStringLiteral("rb2701"));
    // The ticket lives on the stack, so Qt must not delete it when it closes; the ladder below
    // needs the same.
    ticket.setAttribute(Qt::WA_DeleteOnClose, false);
    ticket.controller().ApplyQuote(shot_quote(kShotQuotes[0], 1));
    ticket.controller().SetPriceType(terminal::OrderTicketController::kCounterparty);
    ticket.show();
    QApplication::processEvents();
    ok &= save(&ticket, folder, QStringLiteral("order_ticket"));
  }
  // Before the ladder's picture adds a position of its own.
  ok &= render_trading_windows(data, prompts, folder);
  {
    // The ladder on rb2701 after two quotes (the volumes' changes shown), a long position
    // of today, the cursor on the bid's row; then its parameter window.
    using terminal::Value;
    // The same scale as above: a tick of 1.0 is stored as 10000.
    data.PriceTicks["rb2701"] = 10000;
    terminal::Dataset& instruments = data.ds("mdInstrument");
    instruments.append();
    instruments.set_value("InstrumentID", Value("rb2701"));
    instruments.set_value("ExchangeID", Value("SHFE"));
    instruments.set_value("PriceTick", Value(1.0));
    instruments.post();
    terminal::Dataset& positions = data.ds("mdPosition");
    positions.append();
    positions.set_value("InstrumentID", Value("rb2701"));
    // "2" is the CTP code for a long position.
    positions.set_value("PosiDirection", Value("2"));
    positions.set_value("Position", Value(int64_t{3}));
    positions.post();
    terminal::QuickOrderView ladder(data, data_options);
    ladder.setAttribute(Qt::WA_DeleteOnClose, false);
    ladder.resize(400, 520);
    ladder.show();
    QApplication::processEvents();
    ladder.controller().SwitchInstrument(QStringLiteral("rb2701"));
    CThostFtdcDepthMarketDataField q = shot_quote(kShotQuotes[0], 0);
    // shot_quote puts the ask on the last price. One tick higher gives bid 3511, last 3512 and ask
    // 3513, so each has a ladder row of its own.
    q.AskPrice1 = q.LastPrice + 1;
    ladder.controller().ApplyQuote(q);
    // The second quote keeps the prices and changes only volumes: bid 23 to 28, ask 41 to 33,
    // total 1283400 to 1283436. Those differences are the changes the picture shows.
    q.BidVolume1 += 5;
    q.AskVolume1 -= 8;
    q.Volume += 36;
    ladder.controller().ApplyQuote(q);
    const int middle = ladder.controller().row_count() / 2;
    // The bid, 3511, is one tick under the last price, hence one row below the middle.
    ladder.table()->setCurrentIndex(ladder.table()->model()->index(middle + 1, 2));
    QApplication::processEvents();
    ok &= save(&ladder, folder, QStringLiteral("quick_order"));
    terminal::PreOrderParams params;
    params.stop_lost = 10;
    params.take_profit = 20;
    params.trace_stop = true;
    params.wait = 3;
    ladder.controller().params().SetParams(params);
    ladder.controller().params().LoadInstrument(QStringLiteral("rb2701"));
    ladder.param_window()->ShowOver(ladder);
    QApplication::processEvents();
    ok &= save(ladder.param_window(), folder, QStringLiteral("pre_order_param"));
    ladder.param_window()->hide();
  }
  terminal::TFrmServerSet server_set(data.data_source("mdServer"), prompts);
  server_set.show();
  QApplication::processEvents();
  ok &= save(&server_set, folder, QStringLiteral("server_settings"));
  server_set.hide();

  // On the stack yet a child of main_window: being declared later, it is destroyed first and
  // leaves its parent's child list, so it is not deleted twice.
  terminal::TAboutBox about(&main_window);
  about.show();
  QApplication::processEvents();
  ok &= save(&about, folder, QStringLiteral("about"));
  ok &= render_settlement_windows(folder);
  ok &= render_copy_trading_windows(data, quiet, prompts, folder, pair_file);
  ok &= render_prompt_boxes(&main_window, folder);
  // 0 means every attempted picture was written and 1 that at least one failed; a wrong argument
  // count has already returned 2.
  return ok ? 0 : 1;
}
