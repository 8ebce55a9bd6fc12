/*
 * Queues the steps of two scripted sessions that drive the terminal's windows with simulated keys
 * and clicks. The first session logs in, enters a server, accounts, an order, a copy-trading link
 * and a contract pair, takes the screenshots and closes the main window; the second logs in again
 * and checks that this state came back. The two public functions build closures for a DemoScript,
 * and the closures look windows up when they run, because the windows do not exist at queue time.
 * Steps share the DemoContext by reference, so it must outlive the script. Their order matters:
 * later steps rely on pages, focus and rows that earlier ones left.
 */
#include "demo/demo_phases.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "demo/demo_script.h"
#include "terminal/accounts/account_list_controller.h"
#include "terminal/accounts/account_list_view.h"
#include "terminal/accounts/bank_transfer_view.h"
#include "terminal/accounts/settlement_view.h"
#include "terminal/app/main_window.h"
#include "terminal/app/main_window_layout.h"
#include "terminal/app/terminal_program_parts.h"
#include "terminal/copytrading/contract_pair_view.h"
#include "terminal/copytrading/copy_trading_controller.h"
#include "terminal/copytrading/copy_trading_view.h"
#include "terminal/data/data_module.h"
#include "terminal/settings/about_box.h"
#include "terminal/settings/login_dialog.h"
#include "terminal/settings/server_list_view.h"
#include "terminal/trading/market_board_view.h"
#include "terminal/trading/order_ticket_view.h"
#include "terminal/trading/pre_order_param_view.h"
#include "terminal/trading/quick_order_view.h"
#include "terminal/widgets/base_grid.h"
#include "terminal/widgets/column_fit.h"
#include "terminal/widgets/frozen_column_table.h"

namespace corvane_demo {

namespace {

// This text is typed both as the name of the server entry and into the server cell of the two
// accounts, so a change here reaches both places. The second phase also searches for it.
constexpr const char* kServer = "模拟期货";
// This account goes into account list 0 and places the ticket's order; kSampleAccount goes into
// list 1 and is the one being followed.
constexpr const char* kOrderAccount = "000201";
constexpr const char* kOrderPassword = "sim201";
constexpr const char* kSampleAccount = "000101";
constexpr const char* kSamplePassword = "sim101";
constexpr const char* kBrokerId = "9999";
constexpr const char* kAppId = "simclient";
constexpr const char* kAuthCode = "0000000000000000";

// Scans top-level widgets only, so a T embedded in another window is not found, and a hidden one
// is passed over. Null means "not there yet" to the polling steps, which therefore call this again
// on each try instead of keeping the pointer.
template <class T>
T* visible_window() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (auto* found = qobject_cast<T*>(window); found && found->isVisible()) return found;
  }
  return nullptr;
}

// The modal window now open that holds a T (a view run modally sits in a frame).
template <class T>
QDialog* modal_holding() {
  auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
  if (!dialog || !dialog->isVisible()) return nullptr;
  // The dialog may itself be the T or may be a frame with the T somewhere below it. Both cases
  // return the dialog, since that is what callers grab and reject.
  if (qobject_cast<T*>(dialog) || dialog->findChild<T*>()) return dialog;
  return nullptr;
}

// The row of model whose cells, joined by '|', contain text; empty when there is none.
QString row_with(const QAbstractItemModel* model, const QString& text) {
  // A null model gives the same empty answer as a missing row, so callers can poll before a view
  // has its grid.
  if (!model) return {};
  for (int r = 0; r < model->rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < model->columnCount(); ++c) cells << model->index(r, c).data().toString();
    // This is equality with a whole cell, not a substring test: "000201" does not match a cell
    // holding "000201 x". The first matching row wins. For text inside longer cells use
    // rows_containing.
    if (cells.contains(text)) return cells.join(QLatin1Char('|'));
  }
  return {};
}

// Looks for key and text in the same row, in any two cells. Only the first row holding key is
// examined. A missing key yields an empty string, which splits into one empty cell, so a non-empty
// text is then reported as not shown.
bool row_shows(const QAbstractItemModel* model, const QString& key, const QString& text) {
  return row_with(model, key).split(QLatin1Char('|')).contains(text);
}

// Decodes the literals as UTF-8, which the Chinese captions need in order to compare equal to cell
// and label texts.
QString q(const char* text) { return QString::fromUtf8(text); }

// Writes widget as folder/name.png and adds "name width height" to folder/shots.txt.
// Whether every grid the picture shows holds its cells' texts whole (the columns fit them
// by themselves, as the user sees them). The cut cells are named on standard error, once
// per change, and the step waits: a column that never fits fails it.
bool grids_whole(QWidget* widget, const QString& name) {
  // Kept across calls because a waiting step calls this again and again: an unchanged report is
  // printed once. A call that finds nothing cut resets it, so the same cut is named again if it
  // returns later.
  static QString last_report;
  // findChildren returns descendants only, so a widget that is itself a table has to be added by
  // hand.
  QList<QTableView*> views = widget->findChildren<QTableView*>();
  if (auto* self = qobject_cast<QTableView*>(widget)) views.prepend(self);
  QStringList cut;
  for (QTableView* view : views) {
    // Grids on pages not in front are not in the picture, so their widths must not hold the step
    // back.
    if (!view->isVisible() || view->model() == nullptr) continue;
    for (const terminal::CutCell& cell : terminal::cut_cells(*view)) {
      // Rows are reported counting from one, so cell.row 0 reads "row 1", and a long text is
      // limited to its first 40 characters.
      cut << QStringLiteral("%1 [%2] row %3: \"%4\" needs %5 px, has %6")
                 .arg(view->objectName(),
                      view->model()->headerData(cell.column, Qt::Horizontal).toString())
                 .arg(cell.row + 1)
                 .arg(cell.text.left(40))
                 .arg(cell.needed)
                 .arg(cell.width);
    }
  }
  const QString report = cut.isEmpty() ? QString() : name + QStringLiteral(": ") + cut.join("; ");
  if (!report.isEmpty() && report != last_report) {
    std::fprintf(stderr, "corvane_demo: cut cells in %s\n", report.toUtf8().constData());
    std::fflush(stderr);
  }
  last_report = report;
  return cut.isEmpty();
}

// Without a shots folder this succeeds at once, even for a null widget, so the same script runs
// without pictures. With a folder, false means "try again": no widget yet, a cut cell, or a file
// that could not be written. The line in shots.txt is appended only after the picture was saved,
// and a name shot twice gets two lines.
bool shoot(const DemoContext& context, QWidget* widget, const QString& name) {
  const QString& folder = context.settings.shots_folder;
  if (folder.isEmpty()) return true;
  if (!widget) return false;
  // Lets pending layout and paint events run first, so that the widths measured and the pixels
  // grabbed reflect the preceding steps.
  QApplication::processEvents();
  if (!grids_whole(widget, name)) return false;
  const QPixmap picture = widget->grab();
  if (!picture.save(QDir(folder).filePath(name + QStringLiteral(".png")))) return false;
  QFile list(QDir(folder).filePath(QStringLiteral("shots.txt")));
  if (!list.open(QIODevice::Append | QIODevice::Text)) return false;
  QTextStream(&list) << name << ' ' << picture.width() << ' ' << picture.height() << '\n';
  return true;
}

// One command of the broker's control connection; its output, or "" when it failed.
std::string broker(DemoContext& context, const std::vector<std::string>& words) {
  // Both a failed Run and a status other than kControlDone count as failure and are printed. As a
  // command that succeeds may also print nothing, an empty result alone does not prove a failure;
  // callers look for expected text instead.
  simbroker::ControlStatus status{};
  std::string output, error;
  if (!context.control.Run(words, &status, &output, &error) || status != simbroker::kControlDone) {
    std::fprintf(stderr, "corvane_demo: broker: %s%s\n", error.c_str(), output.c_str());
    return {};
  }
  return output;
}

// Searches the raw output for the instrument as a substring. A failed command returns "", so for a
// non-empty instrument it reads as "not listed yet" and a waiting step asks again.
bool broker_lists(DemoContext& context, const char* what, const char* account) {
  return broker(context, {what, account}).find(context.settings.instrument) != std::string::npos;
}

// Gives null before the main window exists and when no child has this object name.
QWidget* page(DemoContext& context, const char* name) {
  return context.main ? context.main->findChild<QWidget*>(QLatin1String(name)) : nullptr;
}

void show_page(DemoContext& context, const char* name) {
  // An unknown page name changes nothing and raises no error, so a misspelt one shows up only in a
  // later check.
  if (QWidget* p = page(context, name)) context.main->pages()->setCurrentWidget(p);
}

// kind selects the list: 0 holds the order account, 1 the sample account. The result is null until
// the main window exists.
terminal::AccountListView* account_list(DemoContext& context, int kind) {
  if (!context.main) return nullptr;
  return qobject_cast<terminal::AccountListView*>(
      context.main->embedded_view(QStringLiteral("TFrmAccountInfo"), kind));
}

terminal::MarketBoardView* board(DemoContext& context) {
  if (!context.main) return nullptr;
  return qobject_cast<terminal::MarketBoardView*>(
      context.main->embedded_view(QStringLiteral("TFrmMD")));
}

// The joined cells serve as a snapshot of the row: a change in one displayed cell changes the
// string, which is how add_quote_wait sees quotes move.
QString board_row(DemoContext& context) {
  terminal::MarketBoardView* view = board(context);
  return view
             ? row_with(view->table()->model(), QString::fromStdString(context.settings.instrument))
             : QString();
}

// The grid of an embedded list view, or, while the view is not built, its dataset's data
// source: the step then checks the record where the view would show it.
const QAbstractItemModel* records(DemoContext& context, const char* view, int kind,
                                  const char* dataset) {
  // kind affects only the view lookup, so the caller must name the dataset that belongs to it,
  // such as "mdOrder" with 0 and "mdOrder2" with 1. The returned model is borrowed and must not be
  // deleted.
  if (!context.main) return nullptr;
  if (auto* grid = qobject_cast<terminal::TFrmBaseGrid*>(
          context.main->embedded_view(QLatin1String(view), kind)))
    return grid->grid()->model();
  return &context.parts->data_module()->data_source(dataset);
}

// How many rows of model have a cell that contains text.
int rows_containing(const QAbstractItemModel* model, const QString& text) {
  // Unlike row_with this matches substrings, so it finds an instrument inside a log line. Leaving
  // the inner loop at the first hit counts a row once even when several of its cells match. A null
  // model counts as zero rows.
  int n = 0;
  for (int r = 0; model && r < model->rowCount(); ++r) {
    for (int c = 0; c < model->columnCount(); ++c) {
      if (model->index(r, c).data().toString().contains(text)) {
        ++n;
        break;
      }
    }
  }
  return n;
}

terminal::CopyTradingView* copy_view(DemoContext& context) {
  // Dereferences context.main unchecked, so steps that use this or pair_view have to be queued
  // after add_login, whose step holds only once the main window is there.
  return qobject_cast<terminal::CopyTradingView*>(
      context.main->embedded_view(QStringLiteral("TFrmStgGD")));
}

terminal::ContractPairView* pair_view(DemoContext& context) {
  return qobject_cast<terminal::ContractPairView*>(
      context.main->embedded_view(QStringLiteral("TFrmContractPair")));
}

// The copy-trading view's focus on the order account: its row in the accounts grid.
void focus_order_account(DemoContext& context) {
  // The link added later has only its followed account typed in, so this row must be current
  // beforehand. The account number is expected in column 0; if no row carries it, the current row
  // stays as it was.
  terminal::CopyTradingView* view = copy_view(context);
  QAbstractItemModel* accounts = view->grid()->model();
  for (int r = 0; r < accounts->rowCount(); ++r) {
    if (accounts->index(r, 0).data().toString() == q(kOrderAccount)) {
      view->grid()->setCurrentIndex(accounts->index(r, 0));
      return;
    }
  }
}

// Opens the ladder from the board's row of the instrument (its popup's "锦帆(&Q)").
void open_ladder(DemoContext& context) {
  show_page(context, "tsmd");
  terminal::MarketBoardView* view = board(context);
  QAbstractItemModel* rows = view->table()->model();
  for (int r = 0; r < rows->rowCount(); ++r) {
    // The popup entry is to act on the current row, so the instrument's row is selected before the
    // action is triggered.
    if (rows->index(r, 0).data().toString() == QString::fromStdString(context.settings.instrument))
      view->table()->setCurrentIndex(rows->index(r, 0));
  }
  for (QAction* action : view->popup()->actions())
    if (action->objectName() == QStringLiteral("mnQuickOrder")) action->trigger();
}

// The ladder shows rows around the last price.
bool ladder_ready() {
  // Tests for the window as well as its rows, since the ladder may be visible before it has been
  // filled.
  auto* ladder = visible_window<terminal::QuickOrderView>();
  return ladder && ladder->table()->model()->rowCount() > 0;
}

// Runs a menu entry from the event loop (its window may be modal).
void trigger_later(DemoContext& context, const char* entry) {
  // Triggering directly could block the step inside a modal window's own event loop. A zero timer
  // lets the step return first, and the later steps then run while the window is open. The action
  // is also the timer's context object, so the shot is dropped if the action is destroyed. An
  // unknown entry does nothing, and the next wait fails instead.
  if (auto* action = context.main->findChild<QAction*>(QLatin1String(entry)))
    QTimer::singleShot(0, action, &QAction::trigger);
}

// The login dialog: user and password typed, "登录" pressed; a login the gateway refused
// itself (its service connection not up yet) is pressed again. Holds once the main window
// shows.
void add_login(DemoScript& script, DemoContext& context) {
  // The condition does the clicking itself, so each poll is a chance to press again. It reports
  // success only through context.main, never because of a click.
  script.WaitFor(QStringLiteral("the main window shows after the login"), [&context] {
    if (context.main) return true;
    terminal::TFrmLogin* dialog = visible_window<terminal::TFrmLogin>();
    // A disabled button means waiting, not clicking. The cap allows five clicks: with
    // login_attempts at 4 one more is made, and at 5 the polls return false until the script gives
    // the step up.
    if (!dialog || !dialog->login_button()->isEnabled() || context.login_attempts >= 5)
      return false;
    ++context.login_attempts;
    QTest::mouseClick(dialog->login_button(), Qt::LeftButton);
    return false;
  });
}

// Adds a row to an account list and types its cells as a user would in the grid.
void add_account(DemoScript& script, DemoContext& context, int kind, const char* account,
                 const char* password, bool market_data) {
  const QString name = QStringLiteral("add account %1").arg(q(account));
  // The account and password pointers are captured as they are, not copied, so they must outlive
  // the script; the callers pass constants.
  script.Do(name, [&context, kind, account, password, market_data] {
    terminal::AccountListView* view = account_list(context, kind);
    view->findChild<QAction*>(QStringLiteral("navInsert"))->trigger();
    terminal::DatasetTableModel& model = view->model();
    // Read after the insert, since the controller's current row is then the one to fill in.
    const int row = view->controller().accounts().row();
    // Finds the column by field name, so the typing does not depend on the order of the columns.
    auto type = [&](const char* field, const QVariant& value, int role = Qt::EditRole) {
      model.setData(model.index(row, model.column_of(field)), value, role);
    };
    type("accno", q(account));
    type("password", q(password));
    type("server", q(kServer));
    // This cell is a check box, so its value goes in through the check-state role instead of the
    // edit role.
    type("loginmd", market_data ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
  });
  script.WaitFor(name + QStringLiteral(": the row shows"), [&context, kind, account] {
    return !row_with(account_list(context, kind)->grid()->model(), q(account)).isEmpty();
  });
}

// "登录选中账号" on both lists, until both accounts show "登录成功".
void add_account_logins(DemoScript& script, DemoContext& context) {
  for (int kind : {0, 1}) {
    script.Do(QStringLiteral("登录选中账号 (list %1)").arg(kind), [&context, kind] {
      account_list(context, kind)->findChild<QAction*>(QStringLiteral("btnLogin"))->trigger();
    });
  }
  // The waits form a loop of their own, so both logins are started before the first wait begins
  // and can run side by side.
  for (int kind : {0, 1}) {
    const char* account = kind == 0 ? kOrderAccount : kSampleAccount;
    script.WaitFor(QStringLiteral("%1 shows 登录成功").arg(q(account)), [&context, kind, account] {
      return row_shows(account_list(context, kind)->grid()->model(), q(account), q("登录成功"));
    });
  }
  script.WaitFor(QStringLiteral("the status bar shows 行情接口已登录"), [&context] {
    // Runs the window's timer handler on each poll, so that the status panel is brought up to date
    // here and the check does not hang on the timer's own tick.
    context.main->tmr1Timer();
    return context.main->status_panel(0)->text().contains(q("行情接口已登录"));
  });
}

// Quotes flow: the board's row of the instrument changes.
void add_quote_wait(DemoScript& script, DemoContext& context, const QString& name) {
  // The baseline is taken in a step of its own, when the script gets there; at queue time there is
  // no board to read.
  script.Do(name + QStringLiteral(": look at the board"),
            [&context] { context.board_row = board_row(context); });
  script.WaitFor(name, [&context] {
    const QString now = board_row(context);
    // An empty row is refused, so a row that disappears does not pass for a quote. If the baseline
    // itself was empty, the row's first appearance is enough, which suits the restored board in
    // the second phase.
    return !now.isEmpty() && now != context.board_row;
  });
}

void add_page_shots(DemoScript& script, DemoContext& context) {
  // The closures keep a reference to p, which works because kMainPages is a namespace-level array
  // and not a local copy.
  for (const terminal::MainPage& p : terminal::kMainPages) {
    const QString name = QStringLiteral("main_") + QLatin1String(p.name);
    // The columns fit their texts by themselves (the picture checks it).
    script.Do(QStringLiteral("show page ") + q(p.caption),
              [&context, &p] { show_page(context, p.name); });
    // Shown in one step and shot in the next, so a picture put off by a cut cell is retried
    // without switching the page again.
    script.When(QStringLiteral("screenshot ") + name,
                [&context, &p, name] { return shoot(context, context.main, name); }, {});
  }
}

// A modal window opened from a menu entry: shown, optionally prepared until ready, shot,
// closed.
template <class View>
void add_modal_shot(DemoScript& script, DemoContext& context, const char* entry,
                    const QString& name, std::function<void(QDialog&)> prepare = {},
                    std::function<bool(QDialog&)> ready = {}) {
  // Opened through trigger_later, so the following steps can run inside the dialog's event loop.
  script.Do(QStringLiteral("open ") + name, [&context, entry] { trigger_later(context, entry); });
  script.When(
      name + QStringLiteral(" shows"), [] { return modal_holding<View>() != nullptr; },
      [prepare] {
        // Preparation belongs to the action and not to the condition, so a query button is pressed
        // once rather than on each poll.
        if (prepare) prepare(*modal_holding<View>());
      });
  script.When(
      QStringLiteral("screenshot ") + name,
      [&context, ready, name] {
        QDialog* dialog = modal_holding<View>();
        // The order of the tests matters: shoot writes files, so it must come last, after the
        // dialog is found and ready holds. An empty ready counts as ready.
        return dialog && (!ready || ready(*dialog)) && shoot(context, dialog, name);
      },
      [] { modal_holding<View>()->reject(); });
  // Waiting for the dialog to go keeps the next menu entry from being triggered while this one is
  // still modal.
  script.WaitFor(name + QStringLiteral(" closed"), [] { return modal_holding<View>() == nullptr; });
}

}  // namespace

// Queues the session that creates everything AddSecondPhase later looks for. Local strings are
// captured by value, because this function returns before the steps run.
void AddFirstPhase(DemoScript& script, DemoContext& context) {
  const DemoSettings& s = context.settings;
  // Joins host and port, so host "h" with port 5000 gives "h:5000". The server entry gets it in
  // both of its address fields.
  const QString front =
      QStringLiteral("%1:%2").arg(QString::fromStdString(s.broker_host)).arg(s.broker_port);
  const QString instrument = QString::fromStdString(s.instrument);

  script.When(
      QStringLiteral("the login dialog shows"),
      [] { return visible_window<terminal::TFrmLogin>() != nullptr; },
      [&context] {
        terminal::TFrmLogin* dialog = visible_window<terminal::TFrmLogin>();
        // keyClicks adds to what is already in the field, and a remembered user name may be there.
        dialog->user_edit()->clear();
        QTest::keyClicks(dialog->user_edit(), QString::fromStdString(context.settings.user));
        QTest::keyClicks(dialog->password_edit(),
                         QString::fromStdString(context.settings.password));
      });
  script.When(QStringLiteral("screenshot login"),
              [&context] {
                return shoot(context, visible_window<terminal::TFrmLogin>(),
                             QStringLiteral("login"));
              },
              {});
  add_login(script, context);

  // 1.期货公司: the broker's server entry, saved at the service.
  script.Do(QStringLiteral("add the server entry"), [&context, front] {
    show_page(context, "tsServer");
    auto* view = qobject_cast<terminal::TFrmServer*>(
        context.main->embedded_view(QStringLiteral("TFrmServer")));
    view->append_action()->trigger();
    QAbstractItemModel* model = view->grid()->model();
    // The append has to come first: the grid's current row is then taken to be the new one.
    const int row = view->grid()->currentIndex().row();
    // Column numbers come from the dataset model while the edits go through the grid's model, as
    // an edit in the grid would. This relies on both numbering their columns alike.
    auto* source = qobject_cast<terminal::DatasetTableModel*>(view->data_source());
    auto type = [&](const char* field, const QString& text) {
      model->setData(model->index(row, source->column_of(field)), text);
    };
    type("name", q(kServer));
    type("interfacetype", QStringLiteral("CTP"));
    type("BrokerID", q(kBrokerId));
    type("add1", front);
    type("add2", front);
    type("auth1", q(kAppId));
    type("auth2", q(kAuthCode));
    view->export_action()->trigger();  // "保存(&S)"
  });
  script.WaitFor(QStringLiteral("the server entry is saved"), [&context] {
    auto* view = context.main->embedded_view(QStringLiteral("TFrmServer"));
    // The row is visible as soon as it is typed, so it proves nothing by itself. The empty delta
    // adds that no edit is still waiting to be saved.
    return !row_with(qobject_cast<terminal::TFrmBaseGrid*>(view)->grid()->model(), q(kServer))
                .isEmpty() &&
           context.parts->data_module()->ds("mdFutServers").delta().empty();
  });

  // 2.资金账号: an order account (with market data) and a sample account.
  script.Do(QStringLiteral("show page 2.资金账号"),
            [&context] { show_page(context, "tsaccountinfo"); });
  add_account(script, context, 0, kOrderAccount, kOrderPassword, true);
  add_account(script, context, 1, kSampleAccount, kSamplePassword, false);
  add_account_logins(script, context);

  // 合约行情: subscribe the instrument; quotes arrive.
  script.Do(QStringLiteral("subscribe ") + instrument, [&context, instrument] {
    // Subscribing comes after add_account_logins, which has waited until the status bar reports
    // the market-data interface as logged in.
    show_page(context, "tsmd");
    terminal::MarketBoardView* view = board(context);
    auto* code = view->findChild<QLineEdit*>(QStringLiteral("edtCode"));
    code->clear();
    QTest::keyClicks(code, instrument);
    QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("dbSubscribe")), Qt::LeftButton);
  });
  script.WaitFor(QStringLiteral("the board shows ") + instrument,
                 [&context] { return !board_row(context).isEmpty(); });
  add_quote_wait(script, context, QStringLiteral("the board's quotes move"));

  // The instrument list (the panel beside the board) has arrived: the ticket knows the
  // instrument's tick.
  script.WaitFor(QStringLiteral("合约 lists ") + instrument, [&context, instrument] {
    auto* list = qobject_cast<terminal::TFrmBaseGrid*>(
        context.main->embedded_view(QStringLiteral("TFrmInstrument")));
    return !row_with(list->grid()->model(), instrument).isEmpty();
  });

  // 快单手(&O): one lot bought at the opposite price.
  script.Do(QStringLiteral("open 快单手"),
            [&context] { trigger_later(context, "actOrderTicket"); });
  script.When(
      QStringLiteral("the order ticket shows"),
      [] { return visible_window<terminal::OrderTicketView>() != nullptr; },
      [instrument] {
        auto* ticket = visible_window<terminal::OrderTicketView>();
        auto* code = ticket->findChild<QComboBox*>(QStringLiteral("edtCode"));
        code->lineEdit()->clear();
        QTest::keyClicks(code->lineEdit(), instrument);
        // Typing alone may not commit the code in an editable combo box; Return ends the entry as
        // a user would.
        QTest::keyClick(code->lineEdit(), Qt::Key_Return);
        auto* type = ticket->findChild<QComboBox*>(QStringLiteral("cbPriceType"));
        // findText needs the complete entry text. If the entry is absent it returns -1, which
        // leaves the box with no selection.
        type->setCurrentIndex(type->findText(QStringLiteral("3-对手价")));
      });
  script.When(QStringLiteral("the ticket has a price"),
              [] {
                // The buy button shows the price above its side once a quote gave one.
                auto* ticket = visible_window<terminal::OrderTicketView>();
                return ticket->findChild<QPushButton*>(QStringLiteral("btnBuy"))
                    ->text()
                    .contains(QLatin1Char('\n'));
              },
              {});
  script.When(
      QStringLiteral("screenshot order_ticket"),
      [&context] {
        return shoot(context, visible_window<terminal::OrderTicketView>(),
                     QStringLiteral("order_ticket"));
      },
      [] {
        // The purchase sits in the action, after the picture, so polling for the screenshot cannot
        // send the order more than once.
        auto* ticket = visible_window<terminal::OrderTicketView>();
        QTest::mouseClick(ticket->findChild<QPushButton*>(QStringLiteral("btnBuy")),
                          Qt::LeftButton);
      });
  script.WaitFor(QStringLiteral("the broker has the order and its trade"), [&context] {
    // Asks the broker and not the terminal, so a row that exists only on the screen does not pass.
    // Trades are queried only once the order is listed.
    return broker_lists(context, "orders", kOrderAccount) &&
           broker_lists(context, "trades", kOrderAccount);
  });
  script.Do(QStringLiteral("close the ticket"),
            [] { visible_window<terminal::OrderTicketView>()->close(); });
  // Ties a page to the view on it and to the dataset that records() falls back on while that view
  // is not built.
  struct Record {
    const char* page;
    const char* view;
    const char* dataset;
  };
  // Must stay static: the steps hold references to these entries and run after the function has
  // returned.
  static constexpr Record kRecords[] = {{"tsorder", "TFrmOrder", "mdOrder"},
                                        {"tstrade", "TFrmTrade", "mdTrade"},
                                        {"tsposition", "TFrmPosition", "mdPosition"}};
  for (const Record& r : kRecords) {
    script.When(
        QStringLiteral("%1 shows the order account's %2").arg(QLatin1String(r.page), instrument),
        [&context, &r, instrument] {
          show_page(context, r.page);
          return !row_with(records(context, r.view, 0, r.dataset), instrument).isEmpty();
        },
        {});
  }
  // The funds query after the trade shows its margin.
  script.WaitFor(QStringLiteral("资金状况 shows the order account's margin"), [&context] {
    show_page(context, "tsaccount");
    if (row_with(records(context, "TFrmTradingAccount", 0, "mdTradingAccount"), q(kOrderAccount))
            .isEmpty())
      return false;
    const terminal::Value margin =
        context.parts->data_module()
            ->ds("mdTradingAccount")
            .lookup("AccountID", terminal::Value(std::string(kOrderAccount)), "CurrMargin");
    // A lookup result that holds no double gives null here and counts as "not yet". A margin of
    // zero, as before the trade, also keeps the step waiting.
    const double* m = std::get_if<double>(&margin);
    return m && *m > 0;
  });

  // 锦帆: the ladder from the board; "手数" and "单击" changed, the conditional-order
  // parameters opened.
  script.Do(QStringLiteral("open 锦帆 from the board"), [&context] { open_ladder(context); });
  script.When(QStringLiteral("the ladder shows its rows"), ladder_ready, [] {
    auto* ladder = visible_window<terminal::QuickOrderView>();
    auto* size = ladder->findChild<QSpinBox*>(QStringLiteral("dbSize"));
    // Selecting first makes the typed 3 replace the old number instead of being added to it, and
    // Return commits it. The second phase expects to find this 3 again.
    size->selectAll();
    QTest::keyClicks(size, QStringLiteral("3"));
    QTest::keyClick(size, Qt::Key_Return);
    // A click toggles the box from whatever state it had; the second phase expects it unchecked.
    QTest::mouseClick(ladder->findChild<QCheckBox*>(QStringLiteral("dbSingleClick")),
                      Qt::LeftButton);
    QTest::mouseClick(ladder->findChild<QCheckBox*>(QStringLiteral("cbPreOrder")), Qt::LeftButton);
  });
  script.When(
      QStringLiteral("screenshot quick_order"),
      [&context] {
        auto* ladder = visible_window<terminal::QuickOrderView>();
        // Checks that the spin box has taken the 3 before the picture is made.
        return ladder->findChild<QSpinBox*>(QStringLiteral("dbSize"))->value() == 3 &&
               shoot(context, ladder, QStringLiteral("quick_order"));
      },
      [] {
        auto* ladder = visible_window<terminal::QuickOrderView>();
        QTest::mouseClick(ladder->findChild<QPushButton*>(QStringLiteral("btnPreorderParam")),
                          Qt::LeftButton);
      });
  script.When(
      QStringLiteral("screenshot pre_order_param"),
      [&context] {
        auto* ladder = visible_window<terminal::QuickOrderView>();
        QWidget* params = ladder->param_window();
        return params && params->isVisible() &&
               shoot(context, params, QStringLiteral("pre_order_param"));
      },
      [] {
        auto* ladder = visible_window<terminal::QuickOrderView>();
        ladder->param_window()->close();
        // The second click on this box undoes the earlier one, so the ladder is closed with the
        // conditional-order setting as it was found.
        QTest::mouseClick(ladder->findChild<QCheckBox*>(QStringLiteral("cbPreOrder")),
                          Qt::LeftButton);
        ladder->close();
      });

  // 3.跟单交易: the link 000201 <- 000101, then "开始跟单".
  script.Do(QStringLiteral("add the link and start following"), [&context] {
    show_page(context, "tsGD");
    focus_order_account(context);
    terminal::CopyTradingView* view = copy_view(context);
    view->navigator()->findChild<QAction*>(QStringLiteral("navInsert"))->trigger();
    terminal::DatasetTableModel& links = view->links_model();
    // The new link is taken to be the last row, unlike in add_account, where the controller is
    // asked for the row.
    const int row = links.rowCount() - 1;
    links.setData(links.index(row, links.column_of("follow_accountid")), q(kSampleAccount));
    links.setData(links.index(row, links.column_of("O_gdtype")), QStringLiteral("0"));
    // The link is saved before the engine is started, and the next step waits until it follows.
    view->export_action()->trigger();  // "保存(&S)"
    view->start_action()->trigger();
  });
  script.WaitFor(QStringLiteral("the engine follows"),
                 [&context] { return copy_view(context)->controller().following(); });

  // Another terminal places an order on the sample account; a limit a few ticks through
  // the last price fills at once at the opposite side.
  script.Do(QStringLiteral("another terminal orders on ") + q(kSampleAccount), [&context] {
    const std::string& id = context.settings.instrument;
    TdmData& data = *context.parts->data_module();
    const terminal::Value last =
        data.ds("mdMD").lookup("InstrumentID", terminal::Value(id), "LastPrice");
    const terminal::Value tick =
        data.ds("mdInstrument").lookup("InstrumentID", terminal::Value(id), "PriceTick");
    const double* l = std::get_if<double>(&last);
    const double* t = std::get_if<double>(&tick);
    // A last price of 3500 and a tick of 0.2 give 3500 + 5 * 0.2 = 3501, sent as "3501.00". A
    // missing or non-positive tick counts as 1. A missing last price counts as 0, which leaves
    // just the five ticks, so quotes must have arrived before this step.
    const double price = (l ? *l : 0) + 5 * (t && *t > 0 ? *t : 1);
    broker(context, {"insert", kSampleAccount, id, "buy", "open",
                     QString::number(price, 'f', 2).toStdString(), "1"});
  });
  script.WaitFor(
      QStringLiteral("委托记录 shows the sample account's order"), [&context, instrument] {
        return !row_with(records(context, "TFrmOrder", 1, "mdOrder2"), instrument).isEmpty();
      });
  script.WaitFor(
      QStringLiteral("the hedge shows in the order account's orders"), [&context, instrument] {
        // Two rows are needed because the order bought through the ticket is already one of them;
        // the second is the hedge.
        return rows_containing(records(context, "TFrmOrder", 0, "mdOrder"), instrument) >= 2;
      });
  script.WaitFor(QStringLiteral("the engine's lines show in the copy-trading log"),
                 [&context, instrument] {
                   show_page(context, "tsGD");
                   // Log lines carry the instrument within longer text, hence the substring count
                   // instead of row_with.
                   return rows_containing(&copy_view(context)->log_model(), instrument) > 0;
                 });
  // The sample account's position comes with the follow-up query after its trade.
  script.WaitFor(QStringLiteral("持仓记录 shows the sample account's position"),
                 [&context, instrument] {
                   return !row_with(records(context, "TFrmPosition", 1, "mdPosition2"), instrument)
                               .isEmpty();
                 });
  script.WaitFor(QStringLiteral("its position details arrive"), [&context] {
    // Searches by account number, because the order account trades the same instrument and its
    // details would match too.
    return rows_containing(&context.parts->data_module()->data_source("mdPositionDetail"),
                           q(kSampleAccount)) > 0;
  });
  script.WaitFor(QStringLiteral("the broker has the hedge"), [&context] {
    const std::string orders = broker(context, {"orders", kOrderAccount});
    size_t n = 0;
    // Counts occurrences of the instrument in the output, moving one character past each hit. With
    // the ticket's order and the hedge naming it once each, n reaches 2; the ticket's order alone
    // gives 1 and the step goes on waiting.
    for (size_t at = orders.find(context.settings.instrument); at != std::string::npos;
         at = orders.find(context.settings.instrument, at + 1))
      ++n;
    return n >= 2;
  });

  // 合约转换: a contract pair saved.
  script.Do(QStringLiteral("save a contract pair"), [&context] {
    show_page(context, "tsContract");
    terminal::ContractPairView* view = pair_view(context);
    view->editor()->setFocus();
    view->editor()->selectAll();
    // Instrument "A" and target "B" are typed as "A=B", replacing the selected old text. The
    // second phase builds the same string to find the pair again.
    QTest::keyClicks(view->editor(), QString::fromStdString(context.settings.instrument + "=" +
                                                            context.settings.pair_target));
    view->export_action()->trigger();  // "保存(&S)"
  });

  // The screenshots.
  add_page_shots(script, context);
  add_modal_shot<terminal::SettlementView>(
      script, context, "actSettlement", QStringLiteral("settlement"),
      [](QDialog& dialog) {
        // The day query is sent once, and the picture waits until its answer has put text into the
        // box.
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("dbQueryDay")),
                          Qt::LeftButton);
      },
      [](QDialog& dialog) {
        return !dialog.findChild<QPlainTextEdit*>(QStringLiteral("edtContext"))
                    ->toPlainText()
                    .isEmpty();
      });
  add_modal_shot<terminal::BankTransferView>(script, context, "actBankTrans",
                                             QStringLiteral("bank_transfer"));
  add_modal_shot<terminal::TAboutBox>(script, context, "actAbout", QStringLiteral("about"));
  script.Do(QStringLiteral("open 品种交易限制"),
            [&context] { trigger_later(context, "btnSetInstrument"); });
  script.When(
      QStringLiteral("screenshot restrictions"),
      [&context] {
        // Found through kept_window instead of modal_holding, so it has its own steps rather than
        // add_modal_shot. Such a window can exist while hidden, hence the visibility test.
        QWidget* window = context.main->kept_window(QStringLiteral("TFrmParamInstrument"));
        return window && window->isVisible() &&
               shoot(context, window, QStringLiteral("restrictions"));
      },
      [&context] { context.main->kept_window(QStringLiteral("TFrmParamInstrument"))->close(); });

  // The end of the session: the shutdown saves everything.
  script.Do(QStringLiteral("close the main window"), [&context] { context.main->close(); });
}

// Must run on the state that the first phase saved, with the same settings. The restored records
// are checked before the accounts log in, because the login changes the states being checked.
void AddSecondPhase(DemoScript& script, DemoContext& context) {
  script.When(
      QStringLiteral("the login dialog remembers the user"),
      [&context] {
        terminal::TFrmLogin* dialog = visible_window<terminal::TFrmLogin>();
        // The user name must come from the saved state, so it is compared and not typed; only the
        // password is entered.
        return dialog && dialog->user_edit()->text().toStdString() == context.settings.user;
      },
      [&context] {
        QTest::keyClicks(visible_window<terminal::TFrmLogin>()->password_edit(),
                         QString::fromStdString(context.settings.password));
      });
  add_login(script, context);

  script.WaitFor(QStringLiteral("1.期货公司 shows the saved server entry"), [&context] {
    auto* view = qobject_cast<terminal::TFrmBaseGrid*>(
        context.main->embedded_view(QStringLiteral("TFrmServer")));
    return !row_with(view->grid()->model(), q(kServer)).isEmpty();
  });
  for (int kind : {0, 1}) {
    // These waits have to precede add_account_logins, after which the two rows no longer read 未登录.
    const char* account = kind == 0 ? kOrderAccount : kSampleAccount;
    script.WaitFor(
        QStringLiteral("%1 is restored as 未登录").arg(q(account)), [&context, kind, account] {
          return row_shows(account_list(context, kind)->grid()->model(), q(account), q("未登录"));
        });
  }
  // The board's rows come with the first quotes; before the login its instruments wait
  // in the data module to be subscribed again.
  script.WaitFor(QStringLiteral("the board's instruments are restored"), [&context] {
    const std::vector<std::string>& board = context.parts->data_module()->BoardInstruments;
    return std::find(board.begin(), board.end(), context.settings.instrument) != board.end();
  });
  script.WaitFor(QStringLiteral("3.跟单交易 shows the link"), [&context] {
    show_page(context, "tsGD");
    // Focusing is repeated on each poll, since the accounts grid may not have the order account's
    // row on the first one.
    focus_order_account(context);
    return !row_with(&copy_view(context)->links_model(), q(kSampleAccount)).isEmpty();
  });
  script.WaitFor(QStringLiteral("合约转换 shows the contract pair"), [&context] {
    show_page(context, "tsContract");
    return pair_view(context)->editor()->toPlainText().contains(
        QString::fromStdString(context.settings.instrument + "=" + context.settings.pair_target));
  });
  script.Do(QStringLiteral("show page 2.资金账号"),
            [&context] { show_page(context, "tsaccountinfo"); });
  add_account_logins(script, context);
  script.Do(QStringLiteral("show page 合约行情"), [&context] { show_page(context, "tsmd"); });
  add_quote_wait(script, context, QStringLiteral("the restored board shows quotes"));
  script.Do(QStringLiteral("open 锦帆 from the board"), [&context] { open_ladder(context); });
  script.When(
      QStringLiteral("the ladder keeps 手数 and 单击"),
      [] {
        auto* ladder = visible_window<terminal::QuickOrderView>();
        // Compares with what the first phase left behind: a size of 3 and the single-click box
        // cleared. As a polled condition it also allows for values that arrive after the window
        // shows.
        return ladder && ladder->findChild<QSpinBox*>(QStringLiteral("dbSize"))->value() == 3 &&
               !ladder->findChild<QCheckBox*>(QStringLiteral("dbSingleClick"))->isChecked();
      },
      [] { visible_window<terminal::QuickOrderView>()->close(); });
  script.Do(QStringLiteral("close the main window"), [&context] { context.main->close(); });
}

}  // namespace corvane_demo
