/*
 * Builds the order grid's window around a controller it owns: data source, row test, cell colours,
 * header menu and toolbar. User input goes to the controller, and its filters_changed comes back
 * as a refilter of the rows. The grid shows a sorting and filtering proxy, so an index from the
 * grid is mapped to its source row before the controller or the dataset sees it. The model belongs
 * to the controller, which is why the destructor detaches it first.
 */
#include "terminal/trading/order_grid_view.h"

#include <QAction>
#include <QButtonGroup>
#include <QHeaderView>
#include <QMenu>
#include <QRadioButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QToolBar>

#include "terminal/data/dataset_table_model.h"
#include "terminal/trading/order_grid_controller.h"
#include "terminal/trading/trading_grid_setup.h"
#include "terminal/widgets/cell_style_delegate.h"
#include "terminal/widgets/grid_header_menu.h"

namespace terminal {

OrderGridView::OrderGridView(TdmData& data, Prompts& prompts, int kind, bool floating,
                             QWidget* parent)
    : TFrmBaseGrid(prompts, parent) {
  controller_ = new OrderGridController(data, this->prompts(), kind, floating);
  // As a child of the view, the controller is deleted by Qt's base destructor, after this class's
  // own destructor has run.
  controller_->setParent(this);
  setObjectName(floating ? QStringLiteral("FrmOrder2")
                         : QStringLiteral("FrmOrder%1").arg(controller_->kind()));
  setWindowTitle(QStringLiteral("委托"));
  DatasetTableModel& model = controller_->model();
  set_data_source(model);
  show_model_columns(*grid(), model);
  set_row_test([this](int row) { return controller_->RowShown(row); });
  connect(controller_, &OrderGridController::filters_changed, this, &TFrmBaseGrid::refilter_rows);

  const int direction = model.column_of("Direction");
  auto* delegate = new CellStyleDelegate(grid());
  delegate->set_cache_cells(true);
  // The delegate is handed proxy indexes, while the dataset is read by source row; without the
  // mapping a sorted or filtered grid would colour the wrong cells. The raw Direction value is
  // read because the cell's text may be a caption instead of the code.
  delegate->set_style([this, direction](const QModelIndex& index) {
    const QModelIndex source = proxy()->mapToSource(index);
    if (!source.isValid() || source.column() != direction) return CellStyle{};
    Dataset& rows = controller_->orders();
    return direction_cell_style(rows.value_at(source.row(), rows.field_index("Direction")));
  });
  grid()->setItemDelegate(delegate);

  connect(grid(), &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    const QModelIndex source = proxy()->mapToSource(index);
    if (source.isValid()) controller_->DoubleClick(source.row());
  });
  install_header_menu(*grid(), [this](QMenu& menu, int column) {
    QMenu* filter = menu.addMenu(QStringLiteral("筛选"));
    filter->setObjectName(QStringLiteral("columnFilter"));
    const std::optional<QString> chosen = controller_->column_filter(column);
    QAction* all = filter->addAction(QStringLiteral("(全部)"));
    all->setCheckable(true);
    all->setChecked(!chosen);
    connect(all, &QAction::triggered, controller_,
            [this, column] { controller_->SetColumnFilter(column, std::nullopt); });
    // A blank value gets a readable caption, but the action captures the original empty string, so
    // the filter still compares with what the cell shows.
    for (const QString& value : controller_->ColumnValues(column)) {
      QAction* entry = filter->addAction(value.isEmpty() ? QStringLiteral("(空白)") : value);
      entry->setCheckable(true);
      entry->setChecked(chosen && *chosen == value);
      connect(entry, &QAction::triggered, controller_,
              [this, column, value] { controller_->SetColumnFilter(column, value); });
    }
  });
  BuildBar();
  grid()->resizeColumnsToContents();
  // setParent clears the window type, so the flags have to be set after it. Without a parent no
  // other widget deletes this window; whoever created it must.
  if (floating) {
    setParent(nullptr);
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
  }
}

// Runs while the controller and its model still exist, so the grid lets go of the model before
// both are deleted as children.
OrderGridView::~OrderGridView() { set_data_source(static_cast<QAbstractItemModel*>(nullptr)); }

void OrderGridView::BuildBar() {
  db_cancel_ = bar()->addAction(QStringLiteral("撤单(&X)"));
  db_cancel_->setObjectName(QStringLiteral("dbCancel"));
  db_cancel_all_ = bar()->addAction(QStringLiteral("全撤(&C)"));
  db_cancel_all_->setObjectName(QStringLiteral("dbCancelAll"));
  // Both actions exist in every variant, so cancel_action() and cancel_all_action() return valid
  // pointers for docked grids too.
  for (QAction* action : {db_cancel_, db_cancel_all_}) {
    action->setVisible(controller_->has_cancel_buttons());
    action->setEnabled(controller_->has_cancel_buttons());
  }
  connect(db_cancel_, &QAction::triggered, this, [this] {
    const int row = focused_row();
    if (row >= 0) controller_->Cancel(row);
  });
  connect(db_cancel_all_, &QAction::triggered, controller_, &OrderGridController::CancelAll);

  db_filter_ = new QButtonGroup(this);
  db_filter_->setObjectName(QStringLiteral("dbFilter"));
  // Button ids are the enum's values, which lets idClicked be cast straight back to an
  // OrderStateFilter.
  for (const OrderStateFilterInfo& info : kOrderStateFilters) {
    auto* button = new QRadioButton(QString::fromUtf8(info.caption), bar());
    const int value = static_cast<int>(info.value);
    button->setObjectName(QStringLiteral("dbFilter%1").arg(value));
    if (info.criterion) button->setToolTip(QString::fromUtf8(info.criterion));
    db_filter_->addButton(button, value);
    bar()->addWidget(button);
  }
  // Id 0 is kAll, the controller's initial filter, so the bar and the controller agree without a
  // signal. idClicked reports clicks only, not setChecked.
  db_filter_->button(0)->setChecked(true);
  connect(db_filter_, &QButtonGroup::idClicked, controller_,
          [this](int value) { controller_->SetStateFilter(static_cast<OrderStateFilter>(value)); });
}

QRadioButton* OrderGridView::filter_button(int value) const {
  return qobject_cast<QRadioButton*>(db_filter_->button(value));
}

// With no current cell the mapped index is invalid and the result is -1, which the cancel action
// tests before it calls Cancel.
int OrderGridView::focused_row() const {
  const QModelIndex source = proxy()->mapToSource(grid()->currentIndex());
  return source.isValid() ? source.row() : -1;
}

}  // namespace terminal
