/*
 * Lets the user edit the broker server list, sends the changes to the account service and measures
 * how fast the fronts connect. Edits collect in the change log of mdFutServers; save checks that
 * log, turns it into requests and clears it once all are taken. A speed test resets the result
 * fields, then starts connections whose signals come back through show_speed and are written to
 * the rows by address. Both paths share one dataset and its cursor, so a pending edit is settled
 * before either begins.
 */
#include "terminal/settings/server_list_view.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QToolBar>
#include <optional>
#include <vector>

#include "common/clock.h"
#include "common/gbk.h"
#include "common/log.h"
#include "common/text_helpers.h"
#include "gateway/type_codes.h"
#include "terminal/data/data_module.h"
#include "terminal/data/dataset_table_model.h"
#include "terminal/data/text_cipher.h"
#include "terminal/settings/front_speed_test.h"
#include "terminal/settings/server_grid_delegate.h"
#include "terminal/widgets/prompts.h"

namespace terminal {

namespace {

// Grid columns: the entry, its fronts with their speeds, the authorisation texts; the
// test's times and values are kept but not shown.
struct ServerColumn {
  const char* field;
  bool hidden;
};
// The order here is the order in the grid. Code below asks column_of for an index instead of
// counting, so entries can be moved without touching it.
constexpr ServerColumn kColumns[] = {
    {"name", false},       {"interfacetype", false},
    {"BrokerID", false},   {"add1", false},
    {"speed", false},      {"add2", false},
    {"speed2", false},     {"auth3", false},
    {"auth1", false},      {"auth2", false},
    {"auth4", true},       {"t1", true},
    {"speedvalue", true},  {"t2", true},
    {"speedvalue2", true},
};

// Reads a text from a copied row, such as a change log entry, not from the dataset's cursor. A
// value that is not a string reads as empty. The reference points into values, which must
// therefore outlive its use.
const std::string& server_text_of(const std::vector<Value>& values, const Dataset& d, const char* field) {
  static const std::string empty;
  const auto* s = std::get_if<std::string>(&values[static_cast<size_t>(d.field_index(field))]);
  return s ? *s : empty;
}

QString trimmed_text(const std::string& text) { return QString::fromStdString(text).trimmed(); }

// What the speed test shows for a front that is no "host:port".
constexpr const char* kUnreachable = "无法连接";

}  // namespace

TFrmServer::TFrmServer(TdmData& data, const LibraryLink& link, TIniOptions& options,
                       Prompts& prompts, QWidget* parent)
    : TFrmBaseGrid(prompts, parent),
      data_(data),
      servers_(data.ds("mdFutServers")),
      link_(link),
      options_(options) {
  setObjectName(QStringLiteral("FrmServer"));
  setWindowTitle(QStringLiteral("期货公司"));

  DatasetTableModel& source = data.data_source("mdFutServers");
  Dataset& types = data.ds("mdInterfaceType");
  std::vector<ColumnSpec> columns;
  for (const ServerColumn& c : kColumns) {
    ColumnSpec spec;
    spec.field = c.field;
    spec.hidden = c.hidden;
    // The cell stores the type's name and shows its value; the delegate's choices below use the
    // same pair, so display and editor agree.
    if (std::string_view(c.field) == "interfacetype") {
      spec.lookup = &types;
      spec.key_field = "name";
      spec.result_field = "value";
    }
    columns.push_back(spec);
  }
  // The columns must be set before the column_of calls below, which look them up.
  source.set_columns(columns);
  set_data_source(source);

  auto* delegate = new ServerGridDelegate(this);
  delegate->set_choices(source.column_of("interfacetype"), &types, "name", "value");
  delegate->set_edit_shown_text(source.column_of("BrokerID"));
  delegate->set_masked(source.column_of("auth2"));
  set_secret_column(source.column_of("auth2"));
  // These cells are written by the speed test, so typing into them is shut off.
  for (const char* measured : {"speed", "speed2"})
    delegate->set_read_only(source.column_of(measured));
  grid()->setItemDelegate(delegate);
  grid()->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed);
  grid()->setSortingEnabled(false);  // rows stay where they are while being typed
  for (int c = 0; c < source.columnCount(); ++c)
    grid()->setColumnHidden(c, source.column_hidden(c));
  grid()->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  grid()->resizeColumnsToContents();
  connect(&source, &DatasetTableModel::input_refused, this, [this](const QString& message) {
    if (!message.isEmpty()) this->prompts().Warning(QStringLiteral("错误"), message);
  });

  QToolBar* tools = bar();
  tools->addSeparator();
  append_action_ = tools->addAction(QStringLiteral("增加"));
  append_action_->setObjectName(QStringLiteral("navAppend"));
  delete_action_ = tools->addAction(QStringLiteral("删除"));
  delete_action_->setObjectName(QStringLiteral("navDelete"));
  post_action_ = tools->addAction(QStringLiteral("确认"));
  post_action_->setObjectName(QStringLiteral("navPost"));
  tools->addSeparator();
  speed_action_ = tools->addAction(QStringLiteral("服务器测速"));
  speed_action_->setObjectName(QStringLiteral("dxBarButton1"));
  hint_ = new QLabel(QStringLiteral("添加或修改服务器信息后，请点【保存】按钮"), tools);
  hint_->setObjectName(QStringLiteral("lblHint"));
  hint_->setContentsMargins(12, 0, 0, 0);
  tools->addWidget(hint_);
  connect(append_action_, &QAction::triggered, this, &TFrmServer::append_entry);
  connect(delete_action_, &QAction::triggered, this, &TFrmServer::delete_entry);
  connect(post_action_, &QAction::triggered, this, &TFrmServer::post_entry);
  connect(speed_action_, &QAction::triggered, this, &TFrmServer::test_speeds);
  // "保存(&S)" saves the entries here; the list is not exported.
  disconnect(export_action(), &QAction::triggered, this, nullptr);
  connect(export_action(), &QAction::triggered, this, &TFrmServer::save);

  speed_test_ = new FrontSpeedTest(this);
  // The value -1 tells show_speed to change the text only; the number stays at the 0 that
  // test_speeds stored.
  connect(speed_test_, &FrontSpeedTest::connecting, this,
          [this](const QString& address) { show_speed(address, QStringLiteral("..."), -1); });
  connect(speed_test_, &FrontSpeedTest::connected, this,
          [this](const QString& address, qint64 elapsed_ms) {
            // A successful connection has to stay below the failure mark, however slow it was: an
            // elapsed time of kSpeedFailed + 5 is stored and shown as kSpeedFailed - 1.
            const int ms = static_cast<int>(std::min<qint64>(elapsed_ms, kSpeedFailed - 1));
            show_speed(address, QStringLiteral("%1ms").arg(ms), ms);
          });
  connect(speed_test_, &FrontSpeedTest::failed, this, [this](const QString& address) {
    show_speed(address, QStringLiteral("超时"), kSpeedFailed);
  });
}

// The test object is a child, deleted only later by the QObject base. Its tests are cleared here,
// while the view its signals call into is still whole.
TFrmServer::~TFrmServer() { speed_test_->clear(); }

// Gives the pack a fresh request number, or 0 when the library lacks that function, and answers
// true only when the gateway returns 0. A missing Fut_Request counts as not taken.
bool TFrmServer::send(st_cpack& pack) {
  pack.rid = static_cast<uint32_t>(link_.Fut_GetNextRequestID ? link_.Fut_GetNextRequestID() : 0);
  return link_.Fut_Request != nullptr && link_.Fut_Request(&pack) == 0;
}

void TFrmServer::refresh() {
  // An open edit is dropped, not posted: its row is about to go with the rest of the list.
  if (servers_.state() != Dataset::State::kBrowse) servers_.cancel();
  st_cpack pack;
  clear_cpack(pack);
  pack.rt = TID_SvcQryServer;
  put_gbk(pack.body.sname, options_.investor_id);
  send(pack);
  // Emptied, not deleted: nothing goes to the service and nothing stays in the change log.
  servers_.empty();
}

void TFrmServer::save() {
  // Posting first brings the row still being typed into the change log, so it is part of this
  // save.
  post_entry();
  if (servers_.state() != Dataset::State::kBrowse) return;  // the pending edit was refused
  const std::vector<Dataset::DeltaEntry> delta = servers_.delta();
  if (delta.empty()) return;
  // Every entry is checked before a single request is built, so one bad entry stops the whole save
  // and the service never gets half of it for that reason.
  for (const Dataset::DeltaEntry& entry : delta) {
    const QString name = trimmed_text(server_text_of(entry.values, servers_, "name"));
    if (name.isEmpty()) {
      prompts().Warning(QStringLiteral("错误"), QStringLiteral("服务器名称不能为空，未保存！"));
      return;
    }
    for (const char* front : {"add1", "add2"}) {
      const std::optional<QString> bad = FrontSpeedTest::first_bad_front(
          QString::fromStdString(server_text_of(entry.values, servers_, front)));
      if (!bad) continue;
      prompts().Warning(
          QStringLiteral("错误"),
          QStringLiteral("服务器[%1]的%2[%3]不是\"地址:端口\"（可带tcp://），未保存！")
              .arg(name,
                   QString::fromStdString(servers_.field(servers_.field_index(front)).title()),
                   *bad));
      return;
    }
  }

  // Builds the delete and the save request alike from a row's values, so a delete can be made from
  // the values before the change. The record's field names do not describe what they carry here:
  // the entry's name travels in scusttypes and the interface type in sbankname. Keep the pairs as
  // they are when editing.
  auto entry_pack = [this](uint32_t rt, const std::vector<Value>& values) {
    st_cpack pack;
    clear_cpack(pack);
    pack.rt = rt;
    put_gbk(pack.body.scusttypes, server_text_of(values, servers_, "name"));
    put_gbk(pack.body.sbankname, server_text_of(values, servers_, "interfacetype"));
    // The broker id is stored enciphered but sent in plain form. When it cannot be deciphered, the
    // field stays as clear_cpack left it and the log says so; an empty id is no error and passes
    // silently.
    const std::string& stored = server_text_of(values, servers_, "BrokerID");
    if (std::optional<std::string> broker = DecryptText(stored, CipherKey())) {
      copy_field(pack.body.sbankname2, broker->c_str());
    } else if (!stored.empty()) {
      data_.AppLog(kLogLevelError, "经纪公司代码无法解密, 保存请求不带经纪公司代码");
    }
    put_gbk(pack.body.scert_addr, server_text_of(values, servers_, "add1"));
    put_gbk(pack.body.ssectypes, server_text_of(values, servers_, "add2"));
    put_gbk(pack.body.vsvarstr0, server_text_of(values, servers_, "auth3"));
    put_gbk(pack.body.vsvarstr1, server_text_of(values, servers_, "auth1"));
    put_gbk(pack.body.vsvarstr2, server_text_of(values, servers_, "auth2"));
    return pack;
  };

  // Collected first and sent afterwards, since the flag below depends on the position in the whole
  // batch. Renaming A to B and adding C gives three requests: delete A, save B, save C.
  std::vector<st_cpack> requests;
  for (const Dataset::DeltaEntry& entry : delta) {
    // The name is the service's key: a renamed entry leaves under its old name first.
    if (entry.change == Dataset::Change::kModified) {
      // An entry that had no name before has no old key to delete, so only the save is sent.
      const std::string& before = server_text_of(entry.original, servers_, "name");
      if (!before.empty() && before != server_text_of(entry.values, servers_, "name"))
        requests.push_back(entry_pack(TID_SvcDeleteServer, entry.original));
    }
    requests.push_back(entry_pack(TID_SvcSaveServer, entry.values));
  }
  bool all_taken = true;
  for (size_t i = 0; i < requests.size(); ++i) {
    // Only the first request of the batch carries 1, even if it is a delete: the three requests
    // above carry 1, 0, 0.
    requests[i].success = i == 0 ? 1 : 0;
    // The &= does not stop at a refusal: the remaining requests are still sent, and one failure is
    // enough to make the result false.
    all_taken &= send(requests[i]);
  }
  // The log is merged as a whole or not at all. After a partial failure the next save sends every
  // entry again, including those already taken.
  if (all_taken) {
    servers_.merge_change_log();
  } else {
    data_.AppLog(kLogLevelError, "服务器信息未能全部提交, 请稍后重新保存");
    prompts().Warning(QStringLiteral("错误"),
                      QStringLiteral("服务器信息未能全部提交，修改仍保留，请稍后重新保存！"));
  }
}

void TFrmServer::append_entry() {
  post_entry();
  // Still editing means the post was refused and the user has been told; appending now would
  // disturb that row.
  if (servers_.state() != Dataset::State::kBrowse) return;
  servers_.append();
  std::string error;
  // The blank row is posted at once, so it has a fixed place in the list before its name cell is
  // opened for typing.
  if (!servers_.post(&error)) {
    servers_.cancel();
    prompts().Warning(QStringLiteral("错误"), QString::fromStdString(error));
    return;
  }
  // The dataset's row number is a row of the source model; the grid shows the proxy, so the index
  // has to be mapped. It is invalid when the proxy does not show the row, and then no editor
  // opens.
  const QModelIndex shown = proxy()->mapFromSource(
      data_source()->index(servers_.row(), data_.data_source("mdFutServers").column_of("name")));
  if (shown.isValid()) {
    grid()->setCurrentIndex(shown);
    grid()->edit(shown);
  }
}

void TFrmServer::delete_entry() {
  if (servers_.is_empty() || servers_.row() < 0) return;
  const QString name = QString::fromStdString(servers_.as_string("name"));
  // The name is read before the question, from the row under the cursor, which is also the row
  // that remove takes.
  if (!prompts().Question(QStringLiteral("提示"), QStringLiteral("删除服务器[%1]？").arg(name)))
    return;
  servers_.remove();  // the data module's handler tells the service
}

// Does nothing without an open edit. After a refusal the edit stays open so the user can correct
// it; callers learn of this by checking for the browse state, as there is no return value.
void TFrmServer::post_entry() {
  if (servers_.state() == Dataset::State::kBrowse) return;
  std::string error;
  if (!servers_.post(&error))
    prompts().Warning(QStringLiteral("错误"), QString::fromStdString(error));
}

void TFrmServer::test_speeds() {
  // Earlier tests are cleared before the fields are reset, so the new run starts without them.
  speed_test_->clear();
  post_entry();
  // Unlike save, a refused edit does not stop the test: it is cancelled, because the loop has to
  // move through all rows.
  if (servers_.state() != Dataset::State::kBrowse) servers_.cancel();
  // The loop moves the shared cursor; the bookmark brings the user back to the current row
  // afterwards.
  const Bookmark kept = servers_.bookmark();
  std::vector<QString> fronts;
  servers_.disable_controls();
  for (int r = 0; r < servers_.record_count(); ++r) {
    servers_.move_to(r);
    servers_.edit();
    const auto now = Value(static_cast<int64_t>(clock_now_ms()));
    servers_.set_value("speed", Value(std::string()));
    servers_.set_value("speedvalue", Value(int64_t{0}));
    servers_.set_value("t1", now);
    // A front that is no front at all cannot be reached: it says so at once.
    auto untestable = [this](const QString& front, const char* speed, const char* value) {
      // Answers true when the verdict is already written and no connection is needed. An empty
      // front answers false and gets no verdict, just like a well-formed one.
      if (front.isEmpty() || FrontSpeedTest::first_bad_front(front) == std::nullopt) return false;
      servers_.set_value(speed, Value(std::string(kUnreachable)));
      servers_.set_value(value, Value(int64_t{kSpeedFailed}));
      return true;
    };
    const QString add1 = trimmed_text(servers_.as_string("add1"));
    if (!untestable(add1, "speed", "speedvalue")) fronts.push_back(add1);
    // A market-data list of several fronts is not tested.
    const QString add2 = trimmed_text(servers_.as_string("add2"));
    servers_.set_value("speed2", Value(std::string()));
    servers_.set_value("speedvalue2", Value(int64_t{0}));
    if (!untestable(add2, "speed2", "speedvalue2") && !add2.isEmpty() &&
        !add2.contains(QLatin1Char(','))) {
      servers_.set_value("t2", now);
      fronts.push_back(add2);
    }
    servers_.post_unlogged();
  }
  servers_.goto_bookmark(kept);
  servers_.enable_controls();
  // Connections start only after the walk is over: their signals end in show_speed, which moves
  // the same cursor and edits the same rows.
  for (const QString& front : fronts) speed_test_->test(front);
}

void TFrmServer::show_speed(const QString& address, const QString& text, int value) {
  const Bookmark kept = servers_.bookmark();
  const std::pair<const char*, std::pair<const char*, const char*>> fronts[] = {
      {"add1", {"speed", "speedvalue"}}, {"add2", {"speed2", "speedvalue2"}}};
  // Results are matched by address, not by row number, so rows added or removed while a test runs
  // do no harm. Two entries with the same front both get the result, and an entry whose add1 and
  // add2 are equal gets it in both speed columns.
  for (int r = 0; r < servers_.record_count(); ++r) {
    for (const auto& [front, result] : fronts) {
      // Trimmed as in test_speeds, where the address came from; comparing the raw text would miss
      // a front typed with a trailing space.
      if (trimmed_text(servers_.display_text_at(r, servers_.field_index(front))) != address) continue;
      servers_.move_to(r);
      servers_.edit();
      servers_.set_value(result.first, Value(text.toStdString()));
      if (value >= 0) servers_.set_value(result.second, Value(int64_t{value}));
      // Posted outside the change log, so a later save finds nothing to send for a mere
      // measurement.
      servers_.post_unlogged();
    }
  }
  servers_.goto_bookmark(kept);
}

}  // namespace terminal
