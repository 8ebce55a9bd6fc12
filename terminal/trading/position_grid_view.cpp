/*
 * Shows the positions with a row of sums above a second grid holding the details of the focused
 * position. A change of the current row goes to the controller's FocusRow, whose focus_changed
 * signal makes the details proxy filter again. Styles, sums and commands translate between the
 * rows of the sorted or filtered grid and those of the dataset. The details proxy must exist
 * before the first FocusRow, and the destructor detaches both grids from the models the controller
 * owns.
 */
#include "terminal/trading/position_grid_view.h"

#include <QAction>
#include <QButtonGroup>
#include <QHeaderView>
#include <QRadioButton>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include "terminal/data/dataset_table_model.h"
#include "terminal/trading/funds_grid_controller.h"
#include "terminal/trading/position_grid_controller.h"
#include "terminal/trading/trading_grid_setup.h"
#include "terminal/widgets/cell_style_delegate.h"
#include "terminal/widgets/column_fit.h"
#include "terminal/widgets/grid_footer.h"
#include "terminal/widgets/grid_header_menu.h"
#include "terminal/widgets/row_filter_proxy.h"

namespace terminal {

PositionGridView::PositionGridView(TdmData& data, Prompts& prompts, int kind, bool floating,
                                   QWidget* parent)
    : TFrmBaseGrid(prompts, parent) {
  // The constructor's parameter hides the member function of the same name, hence this->prompts().
  controller_ = new PositionGridController(data, this->prompts(), kind, floating);
  controller_->setParent(this);
  // Docked grids are named by kind, FrmPosition0 and FrmPosition1; the floating one gets the next
  // number although its kind is 0.
  setObjectName(floating ? QStringLiteral("FrmPosition2")
                         : QStringLiteral("FrmPosition%1").arg(controller_->kind()));
  setWindowTitle(QStringLiteral("持仓"));
  DatasetTableModel& model = controller_->model();
  set_data_source(model);
  show_model_columns(*grid(), model);

  auto* delegate = new CellStyleDelegate(grid());
  delegate->set_cache_cells(true);
  // The index belongs to the proxy, so it is mapped to the source before the dataset is read. The
  // style needs the raw value: the direction cell shows a text from mdPosDirection, while
  // position_cell_style compares the code "3". Other fields return before any value is read.
  delegate->set_style([this](const QModelIndex& index) {
    const QModelIndex source = proxy()->mapToSource(index);
    if (!source.isValid()) return CellStyle{};
    const std::string& field = controller_->model().column_spec(source.column()).field;
    if (field != "PosiDirection" && field != "PositionProfit") return CellStyle{};
    Dataset& rows = controller_->positions();
    return position_cell_style(field, rows.value_at(source.row(), rows.field_index(field)));
  });
  grid()->setItemDelegate(delegate);
  install_header_menu(*grid());
  refresh_action()->setVisible(controller_->has_close());

  footer_ = new GridFooter(*grid(), this);
  // The footer follows the proxy and not the model, because its sums cover only the rows that pass
  // the filter.
  QSortFilterProxyModel* shown = proxy();
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
    connect(shown, signal, this, &PositionGridView::UpdateFooter);
  }
  connect(shown, &QAbstractItemModel::modelReset, this, &PositionGridView::UpdateFooter);
  connect(shown, &QAbstractItemModel::layoutChanged, this, &PositionGridView::UpdateFooter);
  connect(shown, &QAbstractItemModel::dataChanged, this, &PositionGridView::UpdateFooter);

  BuildDetails();
  // Grid and footer share one pane, so the sums stay directly under the positions when the
  // splitter is moved.
  auto* positions = new QWidget(this);
  positions->setObjectName(QStringLiteral("PositionPanel"));
  auto* box = new QVBoxLayout(positions);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->setObjectName(QStringLiteral("PositionLevels"));
  delete layout()->replaceWidget(grid(), splitter);  // the old item is ours to free
  // The grid has left the base's layout by now; adding it here also makes the panel its parent.
  box->addWidget(grid(), 1);
  box->addWidget(footer_);
  splitter->addWidget(positions);
  splitter->addWidget(details_);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 1);

  BuildBar();
  // The columns get their widths before the footer copies them.
  grid()->resizeColumnsToContents();
  footer_->sync_columns();
  UpdateFooter();

  // A view gets a new selection model with each setModel, so this connection must come after the
  // grid has its data source. The direct call below covers a row that is already current, for
  // which no signal would come.
  connect(grid()->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { controller_->FocusRow(focused_row()); });
  controller_->FocusRow(focused_row());
  // Qt::Tool makes the view a window of its own even when it has a parent widget.
  if (floating) setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
}

// The models belong to the controller, a child that is deleted only after this body, possibly
// before the proxies and grids. Detaching first keeps those from reaching into freed models. The
// cast gives nullptr the type of the pointer overload.
PositionGridView::~PositionGridView() {
  set_data_source(static_cast<QAbstractItemModel*>(nullptr));
  details_proxy_->setSourceModel(nullptr);
}

void PositionGridView::BuildDetails() {
  DatasetTableModel& model = controller_->details_model();
  details_proxy_ = new RowFilterProxy(this);
  details_proxy_->setObjectName(QStringLiteral("tvDetail"));
  details_proxy_->setSourceModel(&model);
  details_proxy_->set_row_test([this](int row) { return controller_->DetailShown(row); });
  // A new focus changes the answer of the row test but no data in the model, so the proxy has to
  // be told to filter again.
  connect(controller_, &PositionGridController::focus_changed, details_proxy_,
          &RowFilterProxy::refilter);
  details_ = new QTableView(this);
  details_->setObjectName(QStringLiteral("DetailGrid"));
  details_->setModel(details_proxy_);
  details_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  details_->setSelectionBehavior(QAbstractItemView::SelectRows);
  details_->setSelectionMode(QAbstractItemView::SingleSelection);
  details_->verticalHeader()->setDefaultSectionSize(grid()->verticalHeader()->defaultSectionSize());
  show_model_columns(*details_, model);
  install_header_menu(*details_);
  details_->resizeColumnsToContents();
  // The details come some time after the focus: the columns fit each answer.
  ColumnFitter::of(*details_);
}

void PositionGridView::BuildBar() {
  db_close_ = bar()->addAction(QStringLiteral("市价平仓(&X)"));
  db_close_->setObjectName(QStringLiteral("dbCloseOrder"));
  db_close_->setVisible(controller_->has_close());
  db_close_->setEnabled(controller_->has_close());
  db_reverse_ = bar()->addAction(QStringLiteral("市价反手(&V)"));
  db_reverse_->setObjectName(QStringLiteral("dbCoOrder"));
  db_reverse_->setVisible(false);
  connect(db_close_, &QAction::triggered, this, [this] {
    // The row is read at the moment of the click; without a current row the command does nothing.
    const int row = focused_row();
    if (row >= 0) controller_->Close(row);
  });
  connect(db_reverse_, &QAction::triggered, this, [this] {
    const int row = focused_row();
    if (row >= 0) controller_->Reverse(row);
  });

  // "汇总" / "明细": kept hidden; a change runs the refresh, which does nothing here.
  rb_type_ = new QButtonGroup(this);
  rb_type_->setObjectName(QStringLiteral("rbType"));
  int value = 0;
  for (const char* caption : {"汇总", "明细"}) {
    auto* button = new QRadioButton(QString::fromUtf8(caption), bar());
    button->setObjectName(QStringLiteral("rbType%1").arg(value));
    // The id equals the number in the object name: "汇总" is 0 and "明细" is 1. The count moves on
    // only after the name has been set.
    rb_type_->addButton(button, value++);
    // A widget in a toolbar is shown and hidden through the action addWidget returns, not through
    // the widget itself.
    bar()->addWidget(button)->setVisible(false);
  }
  // setChecked does not emit idClicked, so this choice runs no refresh.
  rb_type_->button(0)->setChecked(true);
  connect(rb_type_, &QButtonGroup::idClicked, this, [this] { refresh(); });
}

// Gives the dataset row the controller expects: with the grid sorted, its top row may be row 5 of
// the dataset. No current cell gives -1, which FocusRow takes as no focus.
int PositionGridView::focused_row() const {
  const QModelIndex source = proxy()->mapToSource(grid()->currentIndex());
  return source.isValid() ? source.row() : -1;
}

// Works out every sum afresh at each signal instead of adjusting the old ones, so the kind of
// change does not matter. Fields without a column are skipped.
void PositionGridView::UpdateFooter() {
  DatasetTableModel& model = controller_->model();
  for (const char* field : kPositionFooterFields) {
    const int column = model.column_of(field);
    if (column < 0) continue;
    footer_->set_sum(column, position_footer_text(field, ShownColumnSum(*proxy(), column)));
  }
}

}  // namespace terminal
