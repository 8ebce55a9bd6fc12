/*
 * Builds the funds window of one account group: a read-only grid, a one-row footer with sums and,
 * for kind 0, a second tab with the forced-close rules and a bar with intervals and a switch. The
 * controller keeps the settings: the bar's widgets call its setters, and its signal back closes an
 * open rule editor. Grid and footer use the same column numbers, so widths, hiding and scrolling
 * carry over one to one. Order matters in construction: the model and its proxy come first, the
 * footer connects to them, and the bar's handler uses the rules grid made before it.
 */
#include "terminal/trading/funds_grid_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>
#include <string_view>

#include "terminal/data/data_module.h"
#include "terminal/data/dataset_table_model.h"
#include "terminal/trading/funds_grid_controller.h"
#include "terminal/widgets/banded_header.h"
#include "terminal/widgets/cell_style_delegate.h"
#include "terminal/widgets/colors.h"
#include "terminal/widgets/column_fit.h"

namespace terminal {

namespace {

struct Column {
  const char* field;
  const char* caption;  // nullptr: the field's own
};

// The funds grid's visible columns in order; "客户名称" is the account's name.
constexpr Column kFundsColumns[] = {
    {"AccountID", "资金账号"},  {"AccountID", "客户名称"},   {"CurrencyID", nullptr},
    {"EquityDynamic", nullptr}, {"Available", nullptr},      {"RiskDegree", nullptr},
    {"CloseProfit", nullptr},   {"PositionProfit", nullptr}, {"FrozenMargin", nullptr},
    {"CurrMargin", "保证金"},   {"Commission", nullptr},     {"EquityStatic", nullptr},
    {"WithdrawQuota", nullptr}, {"Deposit", nullptr},        {"Withdraw", nullptr},
};
// Position of the second AccountID entry above, which the constructor turns into a name lookup; it
// must follow that entry if the table changes.
constexpr int kNameColumn = 1;

// The rules grid: the order accounts' basic data, their rule, and their funds by accno.
constexpr Column kRuleColumns[] = {
    {"server", nullptr}, {"accno", nullptr}, {"status", nullptr},
    {"str0", nullptr},   {"str1", nullptr},  {"dbl0", nullptr},
};
// BuildRules copies these captions as they are, without falling back on the field's title, so each
// entry needs one.
constexpr Column kRuleFunds[] = {
    {"EquityDynamic", "动态权益"}, {"Available", "可用资金"},      {"RiskDegree", "风险度"},
    {"CloseProfit", "平仓盈亏"},   {"PositionProfit", "持仓盈亏"}, {"FrozenMargin", "下单冻结"},
    {"CurrMargin", "保证金"},      {"Commission", "手续费"},       {"WithdrawQuota", "可取"},
    {"EquityStatic", "静态权益"},
};
// Equals the number of entries in kRuleColumns, since the funds columns are appended right after
// them; the header bands rely on it.
constexpr int kRuleFundsFirst = 6;

// The lists are static, so the returned reference stays valid. Every field but str0 gets the
// operators; the rules grid's editor setting asks for a choice on str0 and str1 only.
const QStringList& rule_choices(std::string_view field) {
  static const QStringList conditions{QStringLiteral("平仓盈亏"), QStringLiteral("持仓盈亏"),
                                      QStringLiteral("平仓+持仓盈亏")};
  static const QStringList operators{QStringLiteral(">"), QStringLiteral("<")};
  return field == "str0" ? conditions : operators;
}

bool is_rule_field(std::string_view field) {
  return field == "str0" || field == "str1" || field == "dbl0";
}

}  // namespace

FundsGridView::FundsGridView(TdmData& data, Prompts& prompts, int kind, QWidget* parent)
    : TFrmBaseGrid(prompts, parent) {
  setObjectName(QStringLiteral("FrmTradingAccount%1").arg(kind));
  setWindowTitle(QStringLiteral("资金账户"));
  controller_ = new FundsGridController(data, kind);
  // The controller's constructor takes no parent, so ownership passes to the window here.
  controller_->setParent(this);
  Dataset& funds = controller_->funds();

  model_ = std::make_unique<DatasetTableModel>(
      funds, kind == 0 ? QStringLiteral("dsTradingAccount") : QStringLiteral("dsTradingAccount2"));
  std::vector<ColumnSpec> columns;
  for (const Column& c : kFundsColumns) {
    ColumnSpec spec;
    spec.field = c.field;
    spec.caption = c.caption ? c.caption : funds.field(funds.field_index(c.field)).title();
    // For the sample accounts the column is hidden rather than left out, which keeps the column
    // numbers the same for both kinds.
    spec.hidden = kind != 0 && std::string_view(c.field) == "Commission";
    columns.push_back(spec);
  }
  // The cell's AccountID is looked up as accountid in mdAccountName, and the accountname found
  // there is shown.
  columns[kNameColumn].lookup = &data.ds("mdAccountName");
  columns[kNameColumn].key_field = "accountid";
  columns[kNameColumn].result_field = "accountname";
  // The remaining fields follow as hidden columns, so the 15 listed ones keep their positions from
  // the table.
  for (const FieldDef& f : funds.fields()) {
    bool shown = false;
    for (const Column& c : kFundsColumns) shown |= f.name == c.field;
    if (shown) continue;
    ColumnSpec spec;
    spec.field = f.name;
    spec.caption = f.title();
    spec.hidden = true;
    columns.push_back(spec);
  }
  model_->set_columns(columns);
  model_->set_read_only(true);
  set_data_source(*model_);
  for (int c = 0; c < model_->columnCount(); ++c)
    grid()->setColumnHidden(c, model_->column_hidden(c));
  // The footer lays its columns out in logical order, so a moved grid column would stand above the
  // wrong sum.
  grid()->horizontalHeader()->setSectionsMovable(false);

  auto* delegate = new CellStyleDelegate(grid());
  delegate->set_style([this](const QModelIndex& index) {
    // The view's index belongs to the proxy, while the dataset counts source rows; after sorting,
    // the first row shown may be row 3 of the dataset.
    const QModelIndex source = proxy()->mapToSource(index);
    if (!source.isValid() || source.column() == kNameColumn) return CellStyle{};
    const std::string& field = model_->column_spec(source.column()).field;
    // The stored value decides the colour, not the formatted text.
    const Value& v = model_->dataset().value_at(source.row(), model_->dataset().field_index(field));
    return funds_cell_style(field, v, field == "PositionProfit");
  });
  grid()->setItemDelegate(delegate);

  refresh_action()->setVisible(false);
  export_action()->setVisible(false);
  BuildFooter();

  auto* main_panel = new QWidget(this);
  main_panel->setObjectName(QStringLiteral("FundsPanel"));
  delete layout()->replaceWidget(grid(), main_panel);  // the old item is ours to free
  auto* main_layout = new QVBoxLayout(main_panel);
  main_layout->setContentsMargins(0, 0, 0, 0);
  main_layout->setSpacing(0);
  // The panel already has the grid's old place in the window's layout, so the grid can move inside
  // it. Its stretch of 1 takes the spare height, and the footer keeps its fixed one.
  main_layout->addWidget(grid(), 1);
  main_layout->addWidget(footer_);

  if (kind == 0) {
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("FundsTabs"));
    tabs_->setTabPosition(QTabWidget::South);
    // The same exchange again: the tabs take the panel's place before addTab moves the panel into
    // them.
    delete layout()->replaceWidget(main_panel, tabs_);
    tabs_->addTab(main_panel, QStringLiteral("资金账户"));
    BuildRules(data);
    BuildBar();
  }
  // The footer is synchronised after the columns have their widths, and the sums come last because
  // they may widen columns again.
  grid()->resizeColumnsToContents();
  SyncFooterColumns();
  UpdateFooter();
}

FundsGridView::~FundsGridView() {
  // Closing a shown window later hides the grid, whose header then reports new
  // geometries: nothing of this half-destroyed view may hear of it.
  grid()->verticalHeader()->disconnect(this);
  grid()->horizontalHeader()->disconnect(this);
  // The models are members and die before the child views, which the base class deletes, so the
  // views let go of them first. The cast gives the null pointer the type this call needs.
  set_data_source(static_cast<QAbstractItemModel*>(nullptr));
  // Only kind 0 has a rules grid.
  if (rules_) rules_->setModel(nullptr);
}

void FundsGridView::BuildFooter() {
  footer_ = new QTableView(this);
  footer_->setObjectName(QStringLiteral("Footer"));
  // One column for each model column, hidden ones included, so a column number means the same in
  // grid and footer.
  footer_model_ = new QStandardItemModel(1, model_->columnCount(), footer_);
  // An empty label keeps the default row number 1 out of the footer's header.
  footer_model_->setVerticalHeaderLabels({QString()});
  footer_->setModel(footer_model_);
  footer_->horizontalHeader()->hide();
  footer_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  footer_->setSelectionMode(QAbstractItemView::NoSelection);
  footer_->setFocusPolicy(Qt::NoFocus);
  footer_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  footer_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  footer_->verticalHeader()->setDefaultSectionSize(grid()->verticalHeader()->defaultSectionSize());
  // One row plus the frame above and below: a row of 24 with a frame of 1 gives 26.
  footer_->setFixedHeight(footer_->verticalHeader()->defaultSectionSize() +
                          2 * footer_->frameWidth());
  QFont bold = footer_->font();
  bold.setBold(true);
  footer_->setFont(bold);

  connect(grid()->horizontalHeader(), &QHeaderView::sectionResized, this,
          [this](int logical, int, int size) { footer_->setColumnWidth(logical, size); });
  // The footer's own scroll bar is never shown but still holds its position, so it can be driven
  // from the grid's.
  connect(grid()->horizontalScrollBar(), &QScrollBar::valueChanged, footer_->horizontalScrollBar(),
          &QScrollBar::setValue);
  // The row header can change width, for example when row numbers gain a digit, and the footer's
  // left edge has to move with it.
  connect(grid()->verticalHeader(), &QHeaderView::geometriesChanged, this,
          &FundsGridView::SyncFooterColumns);
  // Listening to the proxy rather than the model means that a changed filter also updates the
  // sums, as they cover shown rows only.
  QSortFilterProxyModel* shown = proxy();
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
    connect(shown, signal, this, &FundsGridView::UpdateFooter);
  }
  connect(shown, &QAbstractItemModel::modelReset, this, &FundsGridView::UpdateFooter);
  connect(shown, &QAbstractItemModel::layoutChanged, this, &FundsGridView::UpdateFooter);
  connect(shown, &QAbstractItemModel::dataChanged, this, &FundsGridView::UpdateFooter);
}

void FundsGridView::SyncFooterColumns() {
  for (int c = 0; c < model_->columnCount(); ++c) {
    footer_->setColumnHidden(c, grid()->isColumnHidden(c));
    footer_->setColumnWidth(c, grid()->columnWidth(c));
  }
  footer_->verticalHeader()->setFixedWidth(grid()->verticalHeader()->width());
}

void FundsGridView::UpdateFooter() {
  Dataset& funds = model_->dataset();
  // setItem takes ownership of the new item and deletes the one it replaces, so repeated updates
  // do not pile up items.
  footer_model_->setItem(0, 0, new QStandardItem(QStringLiteral("合计")));
  for (const char* field : kFundsFooterFields) {
    const int column = model_->column_of(field);
    if (column < 0) continue;
    const double sum = ShownColumnSum(*proxy(), column);
    auto* item = new QStandardItem(
        QString::fromStdString(funds.format_value(funds.field_index(field), Value(sum))));
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    item->setData(sum, Qt::UserRole);
    footer_model_->setItem(0, column, item);
  }
  widen_for_footer(*grid(), *footer_);  // the sums are bold: their columns fit them
}

void FundsGridView::BuildRules(TdmData& data) {
  Dataset& accounts = data.ds("mdAccountInfo");
  rules_model_ =
      std::make_unique<DatasetTableModel>(accounts, QStringLiteral("dsAccountInfoRules"));
  std::vector<ColumnSpec> columns;
  for (const Column& c : kRuleColumns) {
    ColumnSpec spec;
    spec.field = c.field;
    spec.caption = accounts.field(accounts.field_index(c.field)).title();
    // The status is stored as a number; its text comes from the mdLoginStatus row whose name
    // matches it.
    if (std::string_view(c.field) == "status") {
      spec.lookup = &data.ds("mdLoginStatus");
      spec.key_field = "name";
      spec.result_field = "value";
    }
    columns.push_back(spec);
  }
  Dataset& funds = data.ds("mdTradingAccount");
  for (const Column& c : kRuleFunds) {
    ColumnSpec spec;
    // All funds columns carry accno as their field and differ only in result_field: the account
    // number finds the row in mdTradingAccount, and the cell shows that row's field.
    spec.field = "accno";
    spec.caption = c.caption;
    spec.lookup = &funds;
    spec.key_field = "AccountID";
    spec.result_field = c.field;
    spec.blank_without_match = true;
    columns.push_back(spec);
  }
  for (const FieldDef& f : accounts.fields()) {
    bool shown = false;
    for (const Column& c : kRuleColumns) shown |= f.name == c.field;
    if (shown) continue;
    ColumnSpec spec;
    spec.field = f.name;
    spec.caption = f.title();
    spec.hidden = true;
    columns.push_back(spec);
  }
  rules_model_->set_columns(columns);

  auto* panel = new QWidget(tabs_);
  panel->setObjectName(QStringLiteral("RulesPanel"));
  rules_ = new QTableView(panel);
  rules_->setObjectName(QStringLiteral("RulesGrid"));
  auto* header = new BandedHeader(rules_);
  header->setObjectName(QStringLiteral("RulesBands"));
  // The bands name first and last columns, both included: 0 to 2, 3 to 5, and for ten funds fields
  // 6 to 6 + 10 - 1 = 15. A change to either column table must be matched here.
  header->set_bands(
      {{QStringLiteral("基本数据"), 0, 2, std::nullopt},
       {QStringLiteral("强平参数"), 3, 5, QColor(Qt::red)},
       {QStringLiteral("资金状况"), kRuleFundsFirst,
        kRuleFundsFirst + static_cast<int>(std::size(kRuleFunds)) - 1, std::nullopt}});
  rules_->setHorizontalHeader(header);
  rules_->setModel(rules_model_.get());
  ColumnFitter::of(*rules_);
  // setModel creates the selection model, so this has to come after it.
  rules_model_->follow_cursor(rules_->selectionModel());
  connect(rules_model_.get(), &DatasetTableModel::input_refused, this,
          [this](const QString& message) { prompts().Warning(QStringLiteral("提示"), message); });
  for (int c = 0; c < rules_model_->columnCount(); ++c)
    rules_->setColumnHidden(c, rules_model_->column_hidden(c));
  rules_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
  rules_->verticalHeader()->setDefaultSectionSize(grid()->verticalHeader()->defaultSectionSize());
  QPalette palette = rules_->palette();
  palette.setColor(QPalette::Base, QColor(0x80, 0x80, 0x80));
  palette.setColor(QPalette::Text, Qt::white);
  rules_->setPalette(palette);

  // This grid shows its model directly, without a proxy, so the index column is also the position
  // of the column's spec.
  auto spec_of = [this](const QModelIndex& index) -> const ColumnSpec& {
    return rules_model_->column_spec(index.column());
  };
  auto* delegate = new CellStyleDelegate(rules_);
  delegate->set_style([spec_of](const QModelIndex& index) {
    const ColumnSpec& spec = spec_of(index);
    if (spec.field == "status") return login_status_style(index.data(Qt::EditRole).toLongLong());
    if (!spec.lookup ||
        (spec.result_field != "CloseProfit" && spec.result_field != "PositionProfit"))
      return CellStyle{};
    // In a funds column EditRole gives the cell's own field, the account number, and not the
    // amount shown; the amount for the colour is looked up again with it.
    const Value accno(index.data(Qt::EditRole).toString().toStdString());
    // Here a zero PositionProfit keeps only the light background, unlike in the main grid.
    return funds_cell_style(spec.result_field,
                            spec.lookup->lookup(spec.key_field, accno, spec.result_field), false);
  });
  delegate->set_editor([this, spec_of](const QModelIndex& index) {
    const ColumnSpec& spec = spec_of(index);
    // Looked-up values belong to other tables and are never edited here; the three rule fields
    // open only while the forced-close rules are off.
    if (spec.lookup || !is_rule_field(spec.field) || !controller_->rule_columns_editable())
      return CellStyleDelegate::Editor::kNone;
    return spec.field == "dbl0" ? CellStyleDelegate::Editor::kDefault
                                : CellStyleDelegate::Editor::kChoice;
  });
  delegate->set_choices(
      [spec_of](const QModelIndex& index) { return rule_choices(spec_of(index).field); });
  rules_->setItemDelegate(delegate);

  auto* navigator = new QToolBar(panel);
  navigator->setObjectName(QStringLiteral("RulesNavigator"));
  QAction* post = navigator->addAction(QStringLiteral("✓"));
  post->setObjectName(QStringLiteral("navPost"));
  post->setToolTip(QStringLiteral("保存修改"));
  // The dataset is captured by reference and belongs to the data module, which therefore has to
  // outlive this window. With no edit open there is nothing to store.
  connect(post, &QAction::triggered, this, [&accounts] {
    if (accounts.state() != Dataset::State::kBrowse) accounts.post();
  });

  auto* box = new QVBoxLayout(panel);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  box->addWidget(rules_, 1);
  box->addWidget(navigator);
  tabs_->addTab(panel, QStringLiteral("账户风控"));

  // The funds columns look values up: they follow the funds as they change.
  auto repaint = [this] { rules_->viewport()->update(); };
  connect(model_.get(), &QAbstractItemModel::dataChanged, this, repaint);
  connect(model_.get(), &QAbstractItemModel::modelReset, this, repaint);
  connect(model_.get(), &QAbstractItemModel::rowsInserted, this, repaint);
  rules_->resizeColumnsToContents();
}

void FundsGridView::BuildBar() {
  auto add_label = [this](const QString& text) {
    auto* label = new QLabel(text, bar());
    label->setContentsMargins(6, 0, 2, 0);
    bar()->addWidget(label);
  };
  add_label(QStringLiteral("资金自动刷新间隔(>=5s)"));
  qrytime_ = new QSpinBox(bar());
  qrytime_->setObjectName(QStringLiteral("qrytime"));
  qrytime_->setRange(FundsGridController::kMinQuerySeconds, 3600);
  // The starting values are set before the signals are connected, so filling the boxes does not
  // call the controller's setters.
  qrytime_->setValue(controller_->query_seconds());
  bar()->addWidget(qrytime_);
  add_label(QStringLiteral("风控间隔(>=1s)"));
  edtrisktime_ = new QSpinBox(bar());
  edtrisktime_->setObjectName(QStringLiteral("edtrisktime"));
  edtrisktime_->setRange(FundsGridController::kMinRiskSeconds, 3600);
  edtrisktime_->setValue(controller_->risk_seconds());
  bar()->addWidget(edtrisktime_);
  cb_qiang_ping_ = new QCheckBox(QStringLiteral("启用风控"), bar());
  cb_qiang_ping_->setObjectName(QStringLiteral("cbQiangPing"));
  bar()->addWidget(cb_qiang_ping_);

  connect(qrytime_, &QSpinBox::valueChanged, controller_, &FundsGridController::SetQuerySeconds);
  connect(edtrisktime_, &QSpinBox::valueChanged, controller_, &FundsGridController::SetRiskSeconds);
  // The box starts unchecked and the controller starts with the rules off, so the two agree
  // without an initial call.
  connect(cb_qiang_ping_, &QCheckBox::toggled, controller_, &FundsGridController::SetRiskEnabled);
  // The controller changes its flag before it emits, so when this runs after switching on, no new
  // editor can open on a rule column.
  connect(controller_, &FundsGridController::risk_enabled_changed, this, [this](bool) {
    // An editor open on a rule column closes with its value kept.
    commit_open_editor(rules_);
    rules_->viewport()->update();
  });
}

}  // namespace terminal
