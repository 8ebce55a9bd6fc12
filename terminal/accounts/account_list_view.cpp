/*
 * Builds the editable grid of one account list and joins it to the AccountListController that
 * carries out logins and saving. The constructor makes the controller first, because the model is
 * laid over the dataset the controller hands out; columns, cell styles, editors, bar and navigator
 * follow. Typed values go from the grid through the proxy and the model into that dataset, while
 * the navigator's buttons act on the dataset directly. Login and save commit an open cell editor
 * before they call the controller, so the value typed last takes part.
 */
#include "terminal/accounts/account_list_view.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "terminal/accounts/account_list_controller.h"
#include "terminal/data/data_module.h"
#include "terminal/data/dataset_table_model.h"
#include "terminal/widgets/cell_style_delegate.h"
#include "terminal/widgets/prompts.h"

namespace terminal {

namespace {

constexpr const char* kMaroon = "#800000";
constexpr const char* kRed = "#ff0000";

// The columns the list shows, in order; every other field is hidden.
constexpr const char* kShown[] = {"accno",  "password", "server",  "status",
                                  "errmsg", "selected", "loginmd", "str2"};

}  // namespace

AccountListView::AccountListView(TdmData& data, const LibraryLink& link, Prompts& prompts, int kind,
                                 TFutRspManager* bridge, QWidget* parent)
    : TFrmBaseGrid(prompts, parent), data_(data) {
  setObjectName(QStringLiteral("FrmAccountInfo%1").arg(kind));
  // Owned through the Qt parent set on the next line, so the controller is deleted with the
  // widget's children, after the member model_ is gone.
  controller_ = new AccountListController(data, link, this->prompts(), kind, bridge);
  controller_->setParent(this);
  Dataset& list = controller_->accounts();

  model_ = std::make_unique<DatasetTableModel>(
      list, kind == 0 ? QStringLiteral("dsAccountInfo") : QStringLiteral("dsAccountInfo2"));
  std::vector<ColumnSpec> columns;
  // These columns are added first, so the visible ones follow the order of kShown and not the
  // field order of the dataset.
  for (const char* name : kShown) {
    ColumnSpec spec;
    spec.field = name;
    spec.caption = list.field(list.field_index(name)).title();
    // The string_view makes this a comparison of text; two const char* would be compared by
    // address. For kind 1 loginmd stays a column of the model but is not shown.
    spec.hidden = kind != 0 && std::string_view(name) == "loginmd";
    if (std::string_view(name) == "status") {
      // The cell keeps the state number; the text on show is the value field of the mdLoginStatus
      // row whose name matches it.
      spec.lookup = &data.ds("mdLoginStatus");
      spec.key_field = "name";
      spec.result_field = "value";
    }
    columns.push_back(spec);
  }
  // The remaining fields become hidden columns, so the model has one for each field: a list of 12
  // fields gets the 8 of kShown and 4 hidden ones.
  for (const FieldDef& f : list.fields()) {
    bool shown = false;
    for (const char* name : kShown) shown |= f.name == name;
    if (shown) continue;
    ColumnSpec spec;
    spec.field = f.name;
    spec.caption = f.title();
    spec.hidden = true;
    columns.push_back(spec);
  }
  model_->set_columns(columns);
  set_data_source(*model_);
  // Model column numbers are used as grid sections here, which holds as long as the proxy leaves
  // the column order alone.
  for (int c = 0; c < model_->columnCount(); ++c)
    grid()->setColumnHidden(c, model_->column_hidden(c));
  grid()->setSortingEnabled(false);
  grid()->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
  grid()->setSelectionBehavior(QAbstractItemView::SelectItems);
  connect(model_.get(), &DatasetTableModel::input_refused, this, [this](const QString& message) {
    this->prompts().Warning(QStringLiteral("提示"), message);
  });

  // The delegate is handed proxy indexes, so they are mapped back before the column is looked up.
  // An invalid index gives an empty name, which ends in the default style and editor.
  auto field_of = [this](const QModelIndex& index) -> std::string {
    const QModelIndex source = proxy()->mapToSource(index);
    return source.isValid() ? model_->column_spec(source.column()).field : std::string();
  };
  auto* delegate = new CellStyleDelegate(grid());
  delegate->set_style([this, field_of](const QModelIndex& index) {
    if (field_of(index) != "status") return CellStyle{};
    // EditRole gives the state number. The looked-up text would not do, since toLongLong turns
    // text that is no number into 0, which is itself a valid state.
    return login_status_style(proxy()->mapToSource(index).data(Qt::EditRole).toLongLong());
  });
  delegate->set_editor([field_of](const QModelIndex& index) {
    const std::string field = field_of(index);
    if (field == "password") return CellStyleDelegate::Editor::kSecret;
    if (field == "server") return CellStyleDelegate::Editor::kChoice;
    // Both fields are written by the controller as a login proceeds, so the user gets no editor
    // for them.
    if (field == "status" || field == "errmsg") return CellStyleDelegate::Editor::kNone;
    return CellStyleDelegate::Editor::kDefault;
  });
  // The names are read from mdFutServers whenever the delegate asks, so the drop-down follows
  // changes to that dataset. Values that are not text, and empty names, are left out.
  delegate->set_choices([this](const QModelIndex&) {
    QStringList names;
    Dataset& servers = data_.ds("mdFutServers");
    const int name = servers.field_index("name");
    for (int r = 0; r < servers.record_count(); ++r) {
      const auto* s = std::get_if<std::string>(&servers.value_at(r, name));
      if (s && !s->empty()) names << QString::fromStdString(*s);
    }
    return names;
  });
  grid()->setItemDelegate(delegate);

  // The bar: hint, login, select all / none, then the base grid's save.
  refresh_action()->setVisible(false);
  // The hint takes its own line under the bar, so the buttons always show.
  auto* hint = new QLabel(QString::fromUtf8(kAccountListHint), this);
  hint->setObjectName(QStringLiteral("lbHint"));
  hint->setWordWrap(true);
  hint->setContentsMargins(4, 2, 4, 2);
  hint->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(kMaroon)));
  QAction* login = new QAction(QStringLiteral("登录选中账号"), bar());
  login->setObjectName(QStringLiteral("btnLogin"));
  QAction* all = new QAction(QStringLiteral("全部选中"), bar());
  all->setObjectName(QStringLiteral("btnselectall"));
  QAction* none = new QAction(QStringLiteral("全不选"), bar());
  none->setObjectName(QStringLiteral("dbSelnone"));
  // The actions go in front of the refresh action, which keeps its place in the bar as an anchor
  // although it is hidden.
  bar()->insertActions(refresh_action(), {login, all, none});
  if (QWidget* button = bar()->widgetForAction(login)) {
    button->setObjectName(QStringLiteral("btnLoginButton"));
    button->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(kRed)));
  }
  connect(login, &QAction::triggered, this, [this] {
    commit_open_editor(grid());
    controller_->LoginSelected();
  });
  connect(all, &QAction::triggered, this, [this] { controller_->SelectAll(true); });
  connect(none, &QAction::triggered, this, [this] { controller_->SelectAll(false); });

  // The navigator below the grid.
  navigator_ = new QToolBar(this);
  navigator_->setObjectName(QStringLiteral("DBNavigator"));
  navigator_->setMovable(false);
  navigator_->setFloatable(false);
  QAction* add = navigator_->addAction(QStringLiteral("+"));
  add->setObjectName(QStringLiteral("navInsert"));
  add->setToolTip(QStringLiteral("增加"));
  QAction* remove = navigator_->addAction(QStringLiteral("−"));
  remove->setObjectName(QStringLiteral("navDelete"));
  remove->setToolTip(QStringLiteral("删除"));
  QAction* post = navigator_->addAction(QStringLiteral("✓"));
  post->setObjectName(QStringLiteral("navPost"));
  post->setToolTip(QStringLiteral("保存修改"));
  connect(add, &QAction::triggered, this, &AccountListView::AppendRow);
  connect(remove, &QAction::triggered, this, &AccountListView::DeleteRow);
  connect(post, &QAction::triggered, this, &AccountListView::PostRow);
  // The order of the two inserts matters: with the bar at 0 and the grid at 1, the hint moves the
  // grid to 2, and the navigator then lands below it at 3.
  if (auto* box = qobject_cast<QVBoxLayout*>(layout())) {
    box->insertWidget(1, hint);
    box->insertWidget(3, navigator_);
  }

  grid()->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  // Widths are fitted once, to the rows present now; later rows do not change them, and the user
  // can drag them.
  grid()->resizeColumnsToContents();
  grid()->horizontalHeader()->setStretchLastSection(true);
}

AccountListView::~AccountListView() {
  // The grid and its proxy go with the widget tree; they must not outlive the model.
  set_data_source(static_cast<QAbstractItemModel*>(nullptr));
}

void AccountListView::export_grid(QTableView*) {
  commit_open_editor(grid());
  controller_->SaveLists();
}

// The new row is posted while still blank, and cancel() drops it when append or post fails. A
// failed append leaves error empty, so the fixed text asking for the new row's account number is
// shown instead.
void AccountListView::AppendRow() {
  Dataset& list = controller_->accounts();
  std::string error;
  if (!list.append() || !list.post(&error)) {
    list.cancel();
    prompts().Warning(QStringLiteral("提示"), error.empty()
                                                  ? QStringLiteral("请先填写新增行的资金账号")
                                                  : QString::fromStdString(error));
    return;
  }
  // Column 0 is accno, the first name in kShown, so the editor opens on the account number. The
  // index must be mapped because the grid shows the proxy's rows.
  const QModelIndex shown = proxy()->mapFromSource(model_->index(list.row(), 0));
  if (shown.isValid()) {
    grid()->setCurrentIndex(shown);
    grid()->edit(shown);
  }
}

void AccountListView::DeleteRow() {
  Dataset& list = controller_->accounts();
  if (list.is_empty()) return;
  if (!prompts().Question(QStringLiteral("提示"), QStringLiteral("删除当前记录？"))) return;
  list.remove();
}

// In the browse state nothing is pending and the button does nothing. Unlike AppendRow, a refused
// post is not cancelled here.
void AccountListView::PostRow() {
  Dataset& list = controller_->accounts();
  std::string error;
  if (list.state() != Dataset::State::kBrowse && !list.post(&error))
    prompts().Warning(QStringLiteral("提示"), QString::fromStdString(error));
}

}  // namespace terminal
