/*
 * Builds the copy trading page from three grids over shared datasets: the order accounts, the
 * links of the focused account, and the engine's log. A custom delegate draws the operation cells
 * as buttons, supplies the combo boxes and turns a picked text back into the key that is stored. A
 * button press moves the dataset's cursor to the pressed row first and then calls the controller,
 * whose methods act on the focused record. In the other direction, focus changes and model resets
 * make the controller recompute its editing state, and its editing_changed signal brings that
 * state to the actions, columns and cells. The models are owned here and the grids belong to the
 * widget tree, so the destructor has to detach them in order.
 */
#include "terminal/copytrading/copy_trading_view.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include "terminal/copytrading/copy_trading_controller.h"
#include "terminal/data/data_module.h"
#include "terminal/data/dataset_table_model.h"
#include "terminal/widgets/banded_header.h"
#include "terminal/widgets/cell_style_delegate.h"
#include "terminal/widgets/colors.h"
#include "terminal/widgets/column_fit.h"
#include "terminal/widgets/prompts.h"

namespace terminal {

namespace {

constexpr const char* kHintAdvice =
    "     [建议：反向可跟成交；正向可跟委托和成交； 市价重下在跟成交时使用]";
constexpr const char* kHintUsage =
    "分别点击左边列表的对冲账号，在右边列表设置参数，追价N跳是指±各个品种的最小变动价的倍数";
// Caption of the button column in both grids. The field under that column is a placeholder, since
// its value is never painted.
constexpr const char* kOperation = "操作";

// The links' columns in order (bands follow the runs below); the Part's hidden fields
// come after them.
struct LinkColumn {
  const char* field;
  const char* caption;  // null: the field's own
};
// The position in this table is the column number in the links grid. The column constants below
// and the band ranges in BuildLinksGrid are written against it, so inserting or moving a row means
// changing those too. A field may appear twice: follow_accountid is column 2 as the account and
// column 3 as the name looked up for it.
constexpr LinkColumn kLinkColumns[] = {
    {"int0", "状态"},
    {"ID", kOperation},
    {"follow_accountid", "样本账号"},
    {"follow_accountid", "客户名称"},
    {"gd", "跟否"},
    {"direction", nullptr},
    {"vol", nullptr},
    {"volrate", "倍数"},
    {"str1", "价格模式"},
    {"str0", nullptr},
    {"O_gdtype", "跟踪模式"},
    {"O_tickoff", "追价"},
    {"O_canceltime", "N秒撤单"},
    {"int3", nullptr},
    {"int1", "重下追价"},
    {"C_gdtype", "跟踪模式"},
    {"C_tickoff", "追价"},
    {"C_canceltime", "N秒撤单"},
    {"int4", nullptr},
    {"int2", "重下追价"},
    {"instrument", nullptr},
    {"str4", nullptr},
};
constexpr int kStateColumn = 0;
constexpr int kLinkOperationColumn = 1;
constexpr int kSampleColumn = 2;
constexpr int kLinkNameColumn = 3;
// Appended after the 22 shown columns, so they start at column 22 and leave the positions above
// unchanged. ID is listed here although column 1 uses it as well, because there the buttons cover
// its value.
constexpr const char* kLinkHidden[] = {"ID",   "accountID", "str2", "str3", "str5", "int5",
                                       "dbl0", "dbl1",      "dbl2", "dbl3", "dbl4", "dbl5"};

// The accounts' shown columns: account, client name, the start tick, the button.
constexpr int kAccountOperationColumn = 3;
// Both account positions must agree with the first four entries of the column list in the view's
// constructor: accno, str2, start, accno.
constexpr int kStartColumn = 2;

// The fixed choices of the text columns.
const QStringList& fixed_choices(const std::string& field) {
  // An empty result means that the field has no fixed choices; the links grid's editor rule tests
  // for that to decide between a combo box and the default editor. The lists are static, so the
  // returned reference stays valid.
  static const QStringList prices{QStringLiteral("限价"), QStringLiteral("市价")};
  static const QStringList sides{QStringLiteral("跟双向"), QStringLiteral("只跟多"),
                                 QStringLiteral("只跟空")};
  static const QStringList none;
  if (field == "str1") return prices;
  if (field == "str0") return sides;
  return none;
}

// The grids' delegate: styled cells, the editors each column needs, and the "操作" cells
// drawn as buttons that act on a click.
class LinkGridDelegate : public CellStyleDelegate {
 public:
  using ButtonsFn = std::function<std::vector<CopyTradingView::CellButton>(int row)>;
  using PressFn = std::function<void(int row, int button)>;
  // A pick list whose items show one text and write another.
  using PickFn = std::function<std::vector<std::pair<QString, QString>>()>;

  // The buttons are asked for again at every paint and every release, so nothing about them is
  // cached here and a repaint is enough to show a new state.
  LinkGridDelegate(QObject* parent, int button_column, ButtonsFn buttons, PressFn press)
      : CellStyleDelegate(parent),
        button_column_(button_column),
        buttons_(std::move(buttons)),
        press_(std::move(press)) {}

  // Until this is called pick_column_ is -1, which no valid index has, so the pick list branches
  // stay inactive. The accounts' delegate is left that way.
  void set_pick(int column, PickFn pick) { pick_column_ = column, pick_ = std::move(pick); }
  // Needed where columns show looked-up text. Without a model, a combo box choice goes through the
  // base delegate unchanged.
  void set_lookups(const DatasetTableModel* model) { model_ = model; }

  // The buttons are drawn, not real widgets, so the clicks are handled in editorEvent with the
  // same rectangles. For a button cell the base painting is skipped altogether: an empty button
  // list leaves the cell blank.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    if (index.column() != button_column_) {
      CellStyleDelegate::paint(painter, option, index);
      return;
    }
    const auto buttons = buttons_(index.row());
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    for (size_t i = 0; i < buttons.size(); ++i) {
      QStyleOptionButton b;
      b.rect = button_rect(option.rect, static_cast<int>(i), static_cast<int>(buttons.size()));
      b.text = buttons[i].caption;
      b.state = buttons[i].enabled ? QStyle::State_Enabled : QStyle::State_None;
      b.palette = option.palette;
      // Red or green marks a button that can be pressed; a disabled one keeps the style's own
      // greyed text.
      if (buttons[i].enabled)
        b.palette.setColor(QPalette::ButtonText, buttons[i].stops ? QColor(0, 128, 0) : Qt::red);
      style->drawControl(QStyle::CE_PushButton, &b, painter, widget);
    }
  }

  // Acts on the release of the mouse. The row handed on is the row of the index as the grid sees
  // it; where a proxy lies between, the callback has to map it. The enabled flag is not looked at
  // here, so a release on a greyed button also reaches press_ and the receiver has to check it.
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    if (index.column() != button_column_)
      return CellStyleDelegate::editorEvent(event, model, option, index);
    if (event->type() != QEvent::MouseButtonRelease) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const auto buttons = buttons_(index.row());
    for (size_t i = 0; i < buttons.size(); ++i) {
      // Hit testing uses the rectangles of the painting, so a release in the one-pixel margin
      // around a button presses nothing.
      if (!button_rect(option.rect, static_cast<int>(i), static_cast<int>(buttons.size()))
               .contains(mouse->position().toPoint()))
        continue;
      press_(index.row(), static_cast<int>(i));
      return true;
    }
    return false;
  }

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    if (index.column() == pick_column_ && pick_) {
      auto* box = new QComboBox(parent);
      // The value travels as the item's user data, apart from the shown text. The list is fetched
      // for each new editor, so it reflects the dataset at that moment.
      for (const auto& [shown, value] : pick_()) box->addItem(shown, value);
      return box;
    }
    return CellStyleDelegate::createEditor(parent, option, index);
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    if (index.column() == pick_column_ && pick_) {
      auto* box = static_cast<QComboBox*>(editor);
      // findData gives -1 for a value that is not in the list, which leaves the box without a
      // selection. setModelData then writes nothing, so opening and closing the editor keeps such
      // a value.
      box->setCurrentIndex(box->findData(index.data(Qt::EditRole).toString()));
      return;
    }
    CellStyleDelegate::setEditorData(editor, index);
  }

  // A lookup column's choice is written as its key; a pick list's as its value.
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override {
    auto* box = qobject_cast<QComboBox*>(editor);
    if (box && index.column() == pick_column_ && pick_) {
      if (box->currentIndex() >= 0) model->setData(index, box->currentData(), Qt::EditRole);
      return;
    }
    if (box && model_) {
      const ColumnSpec& spec = model_->column_spec(index.column());
      if (spec.lookup) {
        // Runs the column's lookup backwards. The grid shows result_field for the stored
        // key_field, so the chosen text is searched in result_field and the key_field of the match
        // is written. For the direction column that means searching "value" and storing "name".
        const Value key = spec.lookup->lookup(
            spec.result_field, Value(box->currentText().toStdString()), spec.key_field);
        // An integer or a string key is written, both as text. With a key of another kind, null
        // included, the stored value stays as it was, and the return below keeps the base delegate
        // from writing the shown text instead.
        if (const auto* n = std::get_if<int64_t>(&key))
          model->setData(index, QString::number(*n), Qt::EditRole);
        else if (const auto* s = std::get_if<std::string>(&key))
          model->setData(index, QString::fromStdString(*s), Qt::EditRole);
        return;
      }
    }
    CellStyleDelegate::setModelData(editor, model, index);
  }

 private:
  // Splits the cell evenly and insets each part by one pixel. A cell 96 wide with two buttons
  // gives parts of 48 starting at 0 and 48, each drawn 46 wide. The division rounds down, so in a
  // cell 97 wide the last pixel belongs to no button. The max avoids a division by zero.
  static QRect button_rect(const QRect& cell, int i, int count) {
    const int width = cell.width() / std::max(count, 1);
    return QRect(cell.left() + i * width, cell.top(), width, cell.height()).adjusted(1, 1, -1, -1);
  }

  int button_column_;
  ButtonsFn buttons_;
  PressFn press_;
  int pick_column_ = -1;
  PickFn pick_;
  const DatasetTableModel* model_ = nullptr;
};

// The choices come from the "value" field because the lookups with a combo box use it as their
// result_field; setModelData can then find the chosen text again. Entries that are not strings are
// left out.
QStringList lookup_values(const Dataset& table) {
  QStringList values;
  const int value = table.field_index("value");
  for (int r = 0; r < table.record_count(); ++r) {
    const auto* s = std::get_if<std::string>(&table.value_at(r, value));
    if (s) values << QString::fromStdString(*s);
  }
  return values;
}

// Call it after the grid has its model: a header has no sections to hide before that. It sets both
// states, so a column hidden earlier is shown again if the model says so.
void keep_column_visibility(QTableView* grid, const DatasetTableModel& model) {
  for (int c = 0; c < model.columnCount(); ++c) grid->setColumnHidden(c, model.column_hidden(c));
}

}  // namespace

CopyTradingView::CopyTradingView(TdmData& data, const LibraryLink& link, Prompts& prompts,
                                 bool check_position, QWidget* parent)
    : TFrmBaseGrid(prompts, parent), data_(data) {
  setObjectName(QStringLiteral("FrmStgGD"));
  // Created before the grids, because their delegates read its editing state. As a child of the
  // view it is destroyed with the widget tree, after the destructor's body has used it.
  controller_ = new CopyTradingController(data, link, this->prompts(), check_position);
  controller_->setParent(this);

  // The order accounts.
  Dataset& accounts = data.ds("mdAccountInfo");
  accounts_model_ = std::make_unique<DatasetTableModel>(accounts, QStringLiteral("dsAccountInfo"));
  // accno appears twice, first as the account itself and then as the carrier of the button. The
  // order gives kStartColumn and kAccountOperationColumn their numbers.
  std::vector<ColumnSpec> columns = {column_of_field("accno", "下单账号"), column_of_field("str2"),
                                     column_of_field("start"),
                                     column_of_field("accno", kOperation)};
  // The remaining fields follow as hidden columns, so the shown ones keep positions 0 to 3.
  for (const FieldDef& f : accounts.fields()) {
    if (f.name == "accno" || f.name == "str2" || f.name == "start") continue;
    columns.push_back(column_of_field(f.name, {}, true));
  }
  accounts_model_->set_columns(columns);
  set_data_source(*accounts_model_);
  keep_column_visibility(grid(), *accounts_model_);
  grid()->setSortingEnabled(false);
  grid()->setEditTriggers(QAbstractItemView::AllEditTriggers);
  // The base grid shows the accounts through a proxy, while account_buttons and PressAccountButton
  // take dataset rows. Both callbacks therefore map the row to the source first; without that a
  // reordered or filtered grid would act on the wrong account.
  auto* account_delegate = new LinkGridDelegate(
      grid(), kAccountOperationColumn,
      [this](int row) {
        return account_buttons(proxy()->mapToSource(proxy()->index(row, 0)).row());
      },
      [this](int row, int) {
        PressAccountButton(proxy()->mapToSource(proxy()->index(row, 0)).row());
      });
  // The tick is the one editable cell here, and only while the controller allows it. The button
  // column has to stay without an editor, or a click would open one over the buttons.
  account_delegate->set_editor([this](const QModelIndex& index) {
    const int column = proxy()->mapToSource(index).column();
    if (column == kStartColumn && controller_->editing().start_column_editable)
      return CellStyleDelegate::Editor::kDefault;
    return CellStyleDelegate::Editor::kNone;
  });
  grid()->setItemDelegate(account_delegate);

  // Has to come before the layout below, which places links_grid_, navigator_ and log_grid_. Both
  // builders read the row height of the base grid, which exists already.
  BuildLinksGrid(data);
  BuildLogGrid(data);

  // Left accounts, right links over the log.
  auto* left_right = new QSplitter(Qt::Horizontal, this);
  left_right->setObjectName(QStringLiteral("splitterAccounts"));
  auto* links_panel = new QWidget(left_right);
  auto* links_layout = new QVBoxLayout(links_panel);
  links_layout->setContentsMargins(0, 0, 0, 0);
  links_layout->setSpacing(0);
  links_layout->addWidget(links_grid_, 1);
  links_layout->addWidget(navigator_);
  // Adding the base's grid to the splitter makes the splitter its parent.
  left_right->addWidget(grid());
  left_right->addWidget(links_panel);
  left_right->setStretchFactor(0, 1);
  left_right->setStretchFactor(1, 4);
  left_right->setSizes({330, 950});
  auto* top_bottom = new QSplitter(Qt::Vertical, this);
  top_bottom->setObjectName(QStringLiteral("splitterLog"));
  top_bottom->addWidget(left_right);
  top_bottom->addWidget(log_grid_);
  top_bottom->setStretchFactor(0, 3);
  top_bottom->setStretchFactor(1, 1);
  if (auto* box = qobject_cast<QVBoxLayout*>(layout())) box->insertWidget(1, top_bottom, 1);

  // The bar: start, stop, the hidden check box, the hints; then the base grid's save.
  refresh_action()->setVisible(false);
  btn_start_ = new QAction(QStringLiteral("开始跟单"), bar());
  btn_start_->setObjectName(QStringLiteral("btnStart"));
  btn_stop_ = new QAction(QStringLiteral("停止跟单"), bar());
  btn_stop_->setObjectName(QStringLiteral("btnStop"));
  // The refresh action is hidden but stays in the bar as a position marker: the two new actions
  // are inserted before it.
  bar()->insertActions(refresh_action(), {btn_start_, btn_stop_});
  // The box is a display element: the controller gets check_position through its constructor, and
  // ApplyEditing merely enables or disables the box.
  cb_check_pos_ = new QCheckBox(QStringLiteral("独立控制每个跟踪账号的运行状态"), this);
  cb_check_pos_->setObjectName(QStringLiteral("cbCheckPos"));
  cb_check_pos_->setVisible(false);
  auto* advice = new QLabel(QString::fromUtf8(kHintAdvice), this);
  advice->setObjectName(QStringLiteral("lbAdvice"));
  advice->setStyleSheet(QStringLiteral("color: #800000;"));
  bar()->addWidget(advice);
  auto* usage = new QLabel(QString::fromUtf8(kHintUsage), this);
  usage->setObjectName(QStringLiteral("lbUsage"));
  usage->setWordWrap(true);
  usage->setContentsMargins(4, 2, 4, 2);
  usage->setStyleSheet(QStringLiteral("color: #0000ff;"));
  // Inserted at index 1, where the splitter was put before, so the splitter moves down and the
  // hint line ends up directly above it.
  if (auto* box = qobject_cast<QVBoxLayout*>(layout())) box->insertWidget(1, usage);
  // A value still being typed lives in its editor and not in the dataset. Both grids are committed
  // first so that the start works with what the user sees.
  connect(btn_start_, &QAction::triggered, this, [this] {
    commit_open_editor(links_grid_);
    commit_open_editor(grid());
    controller_->StartFollowing();
  });
  connect(btn_stop_, &QAction::triggered, this, [this] { controller_->StopFollowing(); });

  connect(controller_, &CopyTradingController::editing_changed, this,
          &CopyTradingView::ApplyEditing);
  // Another account changes which links are shown and what may be edited, so the whole state is
  // recomputed. Another link affects the row buttons, for which the smaller update below is
  // enough.
  connect(accounts_model_.get(), &DatasetTableModel::current_row_changed, this,
          [this] { controller_->UpdateEditing(); });
  connect(links_model_.get(), &DatasetTableModel::current_row_changed, this,
          [this] { controller_->UpdateOperationButtons(); });
  for (DatasetTableModel* model : {accounts_model_.get(), links_model_.get()}) {
    connect(model, &QAbstractItemModel::modelReset, this, [this] { controller_->UpdateEditing(); });
    // Button captions and states depend on other cells of the row: a changed start flips the text
    // in column 3, a changed int0 swaps the usable button of a link. Repainting just the changed
    // cell would leave them stale, so both grids are redrawn.
    connect(model, &QAbstractItemModel::dataChanged, this, [this] {
      if (links_grid_) links_grid_->viewport()->update();
      grid()->viewport()->update();
    });
    connect(model, &DatasetTableModel::input_refused, this, [this](const QString& message) {
      this->prompts().Warning(QStringLiteral("提示"), message);
    });
  }

  grid()->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  grid()->resizeColumnsToContents();
  // Set after the fit to contents, which measures the account number underneath and not the
  // buttons.
  grid()->setColumnWidth(kAccountOperationColumn, 64);
  // Comes last because ApplyEditing, which answers editing_changed, uses the actions, the check
  // box, the navigator and both grids without testing for null.
  controller_->UpdateEditing();
}

void CopyTradingView::BuildLinksGrid(TdmData& data) {
  Dataset& links = data.ds("mdGD");
  links_model_ = std::make_unique<DatasetTableModel>(links, QStringLiteral("dsGD"));
  std::vector<ColumnSpec> columns;
  for (const LinkColumn& c : kLinkColumns) {
    ColumnSpec spec = column_of_field(c.field, c.caption ? c.caption : "");
    columns.push_back(spec);
  }
  // Makes a column show another table's text: its stored value is matched against key in table,
  // and result of the match is displayed. The model keeps a pointer to the table, which is why
  // data has to outlive the view.
  auto look_up = [&](int column, const char* table, const char* key, const char* result) {
    columns[static_cast<size_t>(column)].lookup = &data.ds(table);
    columns[static_cast<size_t>(column)].key_field = key;
    columns[static_cast<size_t>(column)].result_field = result;
  };
  look_up(kStateColumn, "mdRunStatus", "name", "value");
  look_up(kLinkNameColumn, "mdAccountName", "accountid", "accountname");
  // An account that has no entry in mdAccountName leaves the name cell blank.
  columns[kLinkNameColumn].blank_without_match = true;
  // Found by field name, since the opening and closing bands each have a gdtype column: direction
  // is column 5, O_gdtype 10 and C_gdtype 15.
  for (size_t i = 0; i < std::size(kLinkColumns); ++i) {
    const std::string field = kLinkColumns[i].field;
    if (field == "direction") look_up(static_cast<int>(i), "mdGDDirectionType", "name", "value");
    if (field == "O_gdtype" || field == "C_gdtype")
      look_up(static_cast<int>(i), "mdGDType", "name", "value");
  }
  for (const char* name : kLinkHidden) columns.push_back(column_of_field(name, {}, true));
  links_model_->set_columns(columns);

  links_grid_ = new QTableView(this);
  links_grid_->setObjectName(QStringLiteral("tvDetail"));
  bands_ = new BandedHeader(links_grid_);
  bands_->setObjectName(QStringLiteral("DetailBands"));
  // The ranges are inclusive column numbers and together cover 0 to 21 without a gap: status 0-1,
  // basic parameters 2-8, opening 9-14, closing 15-19, instruments 20-21.
  bands_->set_bands({{QStringLiteral("状态"), 0, 1, std::nullopt},
                     {QStringLiteral("基本参数"), 2, 8, std::nullopt},
                     {QStringLiteral("开仓"), 9, 14, std::nullopt},
                     {QStringLiteral("平仓"), 15, 19, std::nullopt},
                     {QStringLiteral("品种(不包括日期，注意大小写)"), 20, 21, std::nullopt}});
  links_grid_->setHorizontalHeader(bands_);
  links_grid_->setModel(links_model_.get());
  ColumnFitter::of(*links_grid_);
  // Must follow setModel, which gives the view a new selection model; one fetched earlier would
  // not be the one the grid uses.
  links_model_->follow_cursor(links_grid_->selectionModel());
  keep_column_visibility(links_grid_, *links_model_);
  links_grid_->setEditTriggers(QAbstractItemView::AllEditTriggers);
  links_grid_->setSelectionBehavior(QAbstractItemView::SelectItems);
  links_grid_->verticalHeader()->setDefaultSectionSize(
      grid()->verticalHeader()->defaultSectionSize());
  links_grid_->verticalHeader()->hide();

  // "样本账号" picks a sample account, unless an adapter of the risk systems is present
  // (their accounts are not in the sample list): then it is typed.
  Dataset& types = data.ds("mdInterfaceType");
  // One matching interface is enough to switch the pick list off; a result of 0 from find counts
  // as absent. This is decided once, while the view is built.
  for (const char* key : kRiskInterfaces)
    if (types.find("name", {Value(std::string(key))}) != 0) sample_pick_list_ = false;

  // This grid has no proxy, so its rows are dataset rows and need no mapping.
  auto* delegate = new LinkGridDelegate(
      links_grid_, kLinkOperationColumn, [this](int row) { return link_buttons(row); },
      [this](int row, int button) { PressLinkButton(row, button); });
  delegate->set_lookups(links_model_.get());
  if (sample_pick_list_) {
    // An account "A1" with the name "Zhang" is offered as "A1  Zhang" and stored as "A1". Without
    // a name the account stands alone, and records without an account are skipped.
    delegate->set_pick(kSampleColumn, [this] {
      std::vector<std::pair<QString, QString>> items;
      Dataset& samples = data_.ds("mdAccountInfo2");
      const int accno = samples.field_index("accno");
      const int name = samples.field_index("str2");
      for (int r = 0; r < samples.record_count(); ++r) {
        const auto* a = std::get_if<std::string>(&samples.value_at(r, accno));
        const auto* n = std::get_if<std::string>(&samples.value_at(r, name));
        if (!a || a->empty()) continue;
        QString shown = QString::fromStdString(*a);
        if (n && !n->empty()) shown += QStringLiteral("  ") + QString::fromStdString(*n);
        items.emplace_back(shown, QString::fromStdString(*a));
      }
      return items;
    });
  }
  // Reads the edit role, because the display role of this column carries the looked-up text. The
  // state 1 is blue, another value red, and a null state keeps the default style.
  delegate->set_style([this](const QModelIndex& index) {
    if (index.column() != kStateColumn) return CellStyle{};
    const QVariant v = index.data(Qt::EditRole);
    if (!v.isValid() || v.isNull()) return CellStyle{};
    return CellStyle{v.toLongLong() == 1 ? kBgrBlue : kBgrRed, std::nullopt, false};
  });
  // State, name and button cells never get an editor; the others get one while detail_editable
  // holds. The sample column reports the default kind here, yet with a pick list set
  // LinkGridDelegate::createEditor puts its own combo box there.
  delegate->set_editor([this](const QModelIndex& index) {
    const int column = index.column();
    if (column == kStateColumn || column == kLinkNameColumn || column == kLinkOperationColumn)
      return CellStyleDelegate::Editor::kNone;
    if (!controller_->editing().detail_editable) return CellStyleDelegate::Editor::kNone;
    const ColumnSpec& spec = links_model_->column_spec(column);
    if (spec.lookup || !fixed_choices(spec.field).isEmpty())
      return CellStyleDelegate::Editor::kChoice;
    return CellStyleDelegate::Editor::kDefault;
  });
  // Tests the lookup before the fixed lists, as the editor rule above does, so a column that gets
  // a combo box has a source for its entries.
  delegate->set_choices([this](const QModelIndex& index) {
    const ColumnSpec& spec = links_model_->column_spec(index.column());
    if (spec.lookup) return lookup_values(*spec.lookup);
    return fixed_choices(spec.field);
  });
  links_grid_->setItemDelegate(delegate);
  links_grid_->resizeColumnsToContents();
  // Comes after the fit to contents, which would size the column for the ID under the buttons. At
  // 96 each of the two buttons gets about 48.
  links_grid_->setColumnWidth(kLinkOperationColumn, 96);
  // Wide enough for "运行中" while the rows are still empty of states.
  links_grid_->setColumnWidth(kStateColumn, std::max(links_grid_->columnWidth(kStateColumn), 56));

  navigator_ = new QToolBar(this);
  navigator_->setObjectName(QStringLiteral("DetailNavigator"));
  navigator_->setMovable(false);
  navigator_->setFloatable(false);
  nav_append_ = navigator_->addAction(QStringLiteral("+"));
  nav_append_->setObjectName(QStringLiteral("navInsert"));
  nav_append_->setToolTip(QStringLiteral("增加"));
  connect(nav_append_, &QAction::triggered, this, &CopyTradingView::AppendLink);
}

// Shows time and text and keeps the remaining fields as hidden columns. Editing is off in the
// model as well as in the view.
void CopyTradingView::BuildLogGrid(TdmData& data) {
  Dataset& log = data.ds("mdGDLog");
  log_model_ = std::make_unique<DatasetTableModel>(log, QStringLiteral("dsGDLog"));
  std::vector<ColumnSpec> columns = {column_of_field("time"), column_of_field("logstr")};
  for (const FieldDef& f : log.fields()) {
    if (f.name == "time" || f.name == "logstr") continue;
    columns.push_back(column_of_field(f.name, {}, true));
  }
  log_model_->set_columns(columns);
  log_model_->set_read_only(true);
  log_grid_ = new QTableView(this);
  log_grid_->setObjectName(QStringLiteral("tvLog"));
  log_grid_->setModel(log_model_.get());
  keep_column_visibility(log_grid_, *log_model_);
  log_grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  log_grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  log_grid_->verticalHeader()->hide();
  log_grid_->verticalHeader()->setDefaultSectionSize(
      grid()->verticalHeader()->defaultSectionSize());
  log_grid_->setColumnWidth(0, 80);
  log_grid_->horizontalHeader()->setStretchLastSection(true);
}

// The order matters. The controller saves first, while it and the models still exist. The models
// are members and die right after this body, whereas the grids are deleted later by the widget
// base class; each grid therefore lets go of its model here.
CopyTradingView::~CopyTradingView() {
  controller_->SaveOnClose();
  // The grids and the proxy go with the widget tree; they must not outlive the models.
  links_grid_->setModel(nullptr);
  log_grid_->setModel(nullptr);
  set_data_source(static_cast<QAbstractItemModel*>(nullptr));
}

// The grid passed in is ignored, as saving concerns the links. An open editor is committed first,
// so the value being typed is saved too.
void CopyTradingView::export_grid(QTableView*) {
  commit_open_editor(links_grid_);
  if (!controller_->SaveGD())
    prompts().Warning(QStringLiteral("提示"), QStringLiteral("保存跟单设置失败，原因见系统日志"));
}

// Adds a link and posts it at once, so the row exists with its defaults before the user fills it
// in. Does nothing while the links are locked or when there is no order account to attach it to.
void CopyTradingView::AppendLink() {
  if (!controller_->editing().detail_editable) return;
  Dataset& links = data_.ds("mdGD");
  if (data_.ds("mdAccountInfo").is_empty()) return;
  std::string error;
  // An edit still pending on another link is posted first. If it is refused, the message is shown,
  // the edit stays open for correction and no link is added.
  if (links.state() != Dataset::State::kBrowse && !links.post(&error)) {
    prompts().Warning(QStringLiteral("提示"), QString::fromStdString(error));
    return;
  }
  if (!links.append() || !links.post(&error)) {
    // Drops the half-made record, so the dataset does not stay in its insert state after a
    // refusal.
    links.cancel();
    prompts().Warning(QStringLiteral("提示"), QString::fromStdString(error));
    return;
  }
  // Focuses the sample account of the new link, the field to fill in first. As the grid reacts to
  // all edit triggers, this can open its editor right away.
  const QModelIndex shown = links_model_->index(links.row(), kSampleColumn);
  if (shown.isValid()) links_grid_->setCurrentIndex(shown);
}

// The row is a dataset row; a failed mapping from the proxy arrives as -1 and gives no button. The
// caption follows the row's own start value, not the focused account, and a start that is null or
// not a bool counts as not started.
std::vector<CopyTradingView::CellButton> CopyTradingView::account_buttons(int row) const {
  const CopyTradingEditing& e = controller_->editing();
  if (!e.account_button_visible || row < 0) return {};
  Dataset& accounts = controller_->accounts();
  const Value& start = accounts.value_at(row, accounts.field_index("start"));
  const bool started = std::holds_alternative<bool>(start) && std::get<bool>(start);
  return {CellButton{started ? QStringLiteral("停止") : QStringLiteral("开始"), true, started}};
}

// Returns start at index 0 and stop at index 1, an order PressLinkButton relies on. While
// following is on and the column is usable, exactly one is enabled: stop if int0 is 1, start for
// another value or null. Otherwise both are grey.
std::vector<CopyTradingView::CellButton> CopyTradingView::link_buttons(int row) const {
  const CopyTradingEditing& e = controller_->editing();
  bool running = false;
  Dataset& links = controller_->links();
  if (row >= 0 && row < links.record_count()) {
    const Value& v = links.value_at(row, links.field_index("int0"));
    running = std::holds_alternative<int64_t>(v) && std::get<int64_t>(v) == 1;
  }
  const bool usable = e.operation_usable && controller_->following();
  return {CellButton{QStringLiteral("启动"), usable && !running, false},
          CellButton{QStringLiteral("停止"), usable && running, true}};
}

void CopyTradingView::PressAccountButton(int row) {
  Dataset& accounts = controller_->accounts();
  // The controller acts on the focused account, so the cursor moves first; if it cannot, nothing
  // happens. start is read after the move and thus belongs to the pressed row.
  if (!accounts.move_to(row)) return;
  if (accounts.as_bool("start"))
    controller_->StopFocusedAccount();
  else
    controller_->StartFocusedAccount();
}

void CopyTradingView::PressLinkButton(int row, int button) {
  // The delegate reports releases on grey buttons too, so the state is worked out again and a
  // disabled button is dropped before the focus moves.
  const auto buttons = link_buttons(row);
  if (button < 0 || button >= static_cast<int>(buttons.size()) ||
      !buttons[static_cast<size_t>(button)].enabled)
    return;
  if (!controller_->links().move_to(row)) return;
  if (button == 0)
    controller_->StartFocusedLink();
  else
    controller_->StopFocusedLink();
}

// Brings the controller's state to the widgets. What the delegates read for themselves, such as
// start_column_editable, needs no step here. The repaints are needed because a change of this
// state alone alters no model data, so the grids would keep drawing the old buttons.
void CopyTradingView::ApplyEditing() {
  const CopyTradingEditing& e = controller_->editing();
  btn_start_->setEnabled(e.start_button_enabled);
  btn_stop_->setEnabled(e.stop_button_enabled);
  cb_check_pos_->setEnabled(e.start_button_enabled);
  grid()->setColumnHidden(kAccountOperationColumn, !e.account_button_visible);
  nav_append_->setEnabled(e.detail_editable);
  grid()->viewport()->update();
  links_grid_->viewport()->update();
}

}  // namespace terminal
