/*
 * Lets the user edit the server table, time a connection to each trade address and pick one server
 * by name. A test clears the old results, then hands the addresses to the speed test, whose
 * signals come back through show_speed into each row with that address. Each success then moves
 * the cursor to the least time so far. run() waits in a local event loop until closeEvent emits
 * closed, then returns the name btnSelectClick stored. All of this works on one Dataset with a
 * single cursor and edit state, so a test, an append and a close first cancel an open edit.
 */
#include "terminal/settings/server_set_view.h"

#include <QAction>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHeaderView>
#include <QTableView>
#include <QToolBar>
#include <vector>

#include "common/clock.h"
#include "terminal/data/dataset_table_model.h"
#include "terminal/settings/front_speed_test.h"
#include "terminal/settings/server_grid_delegate.h"
#include "terminal/widgets/prompts.h"

namespace terminal {

namespace {

struct SetViewColumn {
  const char* field;
  bool hidden;
};
// The order is the one handed to the model. "speed" is only display text; the hidden "speedvalue"
// keeps the milliseconds as a number for move_to_fastest, and "t1" the time the test began.
constexpr SetViewColumn kSetViewColumns[] = {
    {"servername", false},     {"BrokerID", false},
    {"traderserverip", false}, {"traderserverport", false},
    {"mdserverip", false},     {"mdsvrport", false},
    {"speed", false},          {"CLIENTPRODUCT", false},
    {"AUTHCODE", false},       {"t1", true},
    {"speedvalue", true},
};

// The trade address a server is tested at, as the test names it.
QString trade_address(const Dataset& servers, int row) {
  // show_speed finds its rows by comparing this text with the address in a signal, so both parts
  // are trimmed: "host1 " and " 4100" give "host1:4100".
  return QString::fromStdString(servers.display_text_at(row, servers.field_index("traderserverip")))
             .trimmed() +
         QLatin1Char(':') +
         QString::fromStdString(
             servers.display_text_at(row, servers.field_index("traderserverport")))
             .trimmed();
}

}  // namespace

TFrmServerSet::TFrmServerSet(DatasetTableModel& servers, Prompts& prompts, QWidget* parent)
    : TFrmBaseGrid(prompts, parent), servers_(servers.dataset()) {
  setObjectName(QStringLiteral("FrmServerSet"));
  setWindowTitle(QStringLiteral("通讯设置"));
  setWindowFlags(Qt::Dialog);
  resize(860, 320);

  std::vector<ColumnSpec> columns;
  for (const SetViewColumn& c : kSetViewColumns) {
    ColumnSpec spec;
    spec.field = c.field;
    spec.hidden = c.hidden;
    columns.push_back(spec);
  }
  servers.set_columns(columns);
  set_data_source(servers);
  auto* delegate = new ServerGridDelegate(this);
  // These calls take model column numbers, which exist only after set_columns above.
  delegate->set_masked(servers.column_of("AUTHCODE"));
  delegate->set_read_only(servers.column_of("speed"));
  delegate->set_cancel_on_focus_loss(true);
  set_secret_column(servers.column_of("AUTHCODE"));
  grid()->setItemDelegate(delegate);
  grid()->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed);
  grid()->setSortingEnabled(false);
  for (int c = 0; c < servers.columnCount(); ++c)
    grid()->setColumnHidden(c, servers.column_hidden(c));
  grid()->resizeColumnsToContents();
  connect(&servers, &DatasetTableModel::input_refused, this, [this](const QString& message) {
    if (!message.isEmpty()) this->prompts().Warning(QStringLiteral("错误"), message);
  });

  // Save, query and top are not used here.
  refresh_action()->setVisible(false);
  export_action()->setVisible(false);
  top_action()->setVisible(false);
  QToolBar* tools = bar();
  append_action_ = tools->addAction(QStringLiteral("增加"));
  append_action_->setObjectName(QStringLiteral("DataSetInsert1"));
  delete_action_ = tools->addAction(QStringLiteral("删除"));
  delete_action_->setObjectName(QStringLiteral("DataSetDelete1"));
  test_action_ = tools->addAction(QStringLiteral("测速"));
  test_action_->setObjectName(QStringLiteral("btnTest"));
  select_action_ = tools->addAction(QStringLiteral("选择"));
  select_action_->setObjectName(QStringLiteral("btnSelect"));
  connect(append_action_, &QAction::triggered, this, &TFrmServerSet::append_server);
  connect(delete_action_, &QAction::triggered, this, &TFrmServerSet::delete_server);
  connect(test_action_, &QAction::triggered, this, &TFrmServerSet::btnTestClick);
  connect(select_action_, &QAction::triggered, this, &TFrmServerSet::btnSelectClick);

  speed_test_ = new FrontSpeedTest(this);
  // The value -1 means progress only: show_speed writes the text but does not count the server as
  // measured.
  connect(speed_test_, &FrontSpeedTest::connecting, this,
          [this](const QString& address) { show_speed(address, QStringLiteral("..."), -1); });
  connect(speed_test_, &FrontSpeedTest::connected, this,
          [this](const QString& address, qint64 elapsed_ms) {
            // Capped one below kSpeedFailed, so a very slow success still ranks ahead of a failure
            // and the value fits an int.
            const int ms = static_cast<int>(std::min<qint64>(elapsed_ms, kSpeedFailed - 1));
            show_speed(address, QStringLiteral("%1ms").arg(ms), ms);
            move_to_fastest();
          });
  connect(speed_test_, &FrontSpeedTest::failed, this, [this](const QString& address) {
    show_speed(address, QStringLiteral("超时"), kSpeedFailed);
  });
}

// The speed test is a child object and is destroyed later, by the base class; it is cleared here
// while the members its handlers use still exist.
TFrmServerSet::~TFrmServerSet() { speed_test_->clear(); }

std::optional<QString> TFrmServerSet::run() {
  // A choice from an earlier run must not be returned by this one.
  chosen_.clear();
  btnTestClick();
  setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  connect(this, &TFrmServerSet::closed, &loop, &QEventLoop::quit);
  show();
  raise();
  activateWindow();
  // If the window has already closed, closed() was emitted before the loop ran and exec() would
  // wait for a second one.
  if (isVisible()) loop.exec();
  if (chosen_.isEmpty()) return std::nullopt;
  return chosen_;
}

void TFrmServerSet::closeEvent(QCloseEvent* event) {
  // FormClose: the sockets go with the window.
  speed_test_->clear();
  if (servers_.state() != Dataset::State::kBrowse) servers_.cancel();
  TFrmBaseGrid::closeEvent(event);
  // Emitted last, so run() resumes only after the test and any open edit are gone.
  emit closed();
}

void TFrmServerSet::btnTestClick() {
  speed_test_->clear();
  // Results of the previous test must not steer the cursor during this one.
  measured_.clear();
  if (servers_.state() != Dataset::State::kBrowse) servers_.cancel();
  const Bookmark kept = servers_.bookmark();
  std::vector<QString> addresses;
  servers_.disable_controls();
  for (int r = 0; r < servers_.record_count(); ++r) {
    // edit() works on the current row, so the loop has to move the cursor; the bookmark brings it
    // back afterwards.
    servers_.move_to(r);
    servers_.edit();
    servers_.set_value("speed", Value(std::string()));
    servers_.set_value("speedvalue", Value(int64_t{0}));
    servers_.set_value("t1", Value(static_cast<int64_t>(clock_now_ms())));
    servers_.post();
    addresses.push_back(trade_address(servers_, r));
  }
  servers_.goto_bookmark(kept);
  servers_.enable_controls();
  // Started only after every row is reset and the cursor is back: a signal raised straight from
  // test() would run show_speed, which moves the cursor and edits rows itself.
  for (const QString& address : addresses) speed_test_->test(address);
}

void TFrmServerSet::show_speed(const QString& address, const QString& text, int value) {
  const Bookmark kept = servers_.bookmark();
  for (int r = 0; r < servers_.record_count(); ++r) {
    // The loop goes on after a match, because several rows can share one address and each gets the
    // result.
    if (trade_address(servers_, r) != address) continue;
    servers_.move_to(r);
    servers_.edit();
    servers_.set_value("speed", Value(text.toStdString()));
    if (value >= 0) {
      servers_.set_value("speedvalue", Value(int64_t{value}));
      measured_.insert(servers_.bookmark());
    }
    servers_.post();
  }
  servers_.goto_bookmark(kept);
}

void TFrmServerSet::move_to_fastest() {
  const int value_field = servers_.field_index("speedvalue");
  int best_row = -1;
  int64_t best = 0;
  for (int r = 0; r < servers_.record_count(); ++r) {
    // Rows still waiting hold a speedvalue of 0 from the reset and would otherwise win.
    if (!measured_.count(servers_.bookmark_at(r))) continue;
    const auto* v = std::get_if<int64_t>(&servers_.value_at(r, value_field));
    const int64_t ms = v ? *v : kSpeedFailed;
    // Strictly less keeps the earlier row: measured times 35, 12 and 12 in rows 0 to 2 select row
    // 1.
    if (best_row < 0 || ms < best) {
      best_row = r;
      best = ms;
    }
  }
  if (best_row >= 0) servers_.move_to(best_row);
}

void TFrmServerSet::btnSelectClick() {
  // With no current row nothing is stored, and the window still closes, so run() answers with no
  // choice.
  if (servers_.row() >= 0) {
    chosen_ = QString::fromStdString(
        servers_.display_text_at(servers_.row(), servers_.field_index("servername")));
  }
  close();
}

void TFrmServerSet::append_server() {
  if (servers_.state() != Dataset::State::kBrowse) servers_.cancel();
  servers_.append();
  std::string error;
  if (!servers_.post(&error)) {
    // The refused row is dropped before the message appears, so the dataset is not left in an
    // unfinished append.
    servers_.cancel();
    prompts().Warning(QStringLiteral("错误"), QString::fromStdString(error));
    return;
  }
  grid()->setFocus();
}

void TFrmServerSet::delete_server() {
  if (servers_.row() < 0) return;
  servers_.remove();
}

}  // namespace terminal
