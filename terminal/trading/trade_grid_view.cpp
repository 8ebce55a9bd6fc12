/*
 * Puts the trade controller's model on the base grid and colours the direction cells. The
 * controller comes first, since the columns, the style and the window's name are all read from it.
 */
#include "terminal/trading/trade_grid_view.h"

#include <QSortFilterProxyModel>
#include <QTableView>

#include "terminal/data/dataset_table_model.h"
#include "terminal/trading/order_grid_controller.h"
#include "terminal/trading/trade_grid_controller.h"
#include "terminal/trading/trading_grid_setup.h"
#include "terminal/widgets/cell_style_delegate.h"
#include "terminal/widgets/grid_header_menu.h"

namespace terminal {

TradeGridView::TradeGridView(TdmData& data, Prompts& prompts, int kind, bool floating,
                             QWidget* parent)
    : TFrmBaseGrid(prompts, parent) {
  controller_ = new TradeGridController(data, kind, floating);
  controller_->setParent(this);
  setObjectName(floating ? QStringLiteral("FrmTrade2")
                         : QStringLiteral("FrmTrade%1").arg(controller_->kind()));
  setWindowTitle(QStringLiteral("成交"));
  DatasetTableModel& model = controller_->model();
  set_data_source(model);
  // Needs the source in place, because a header can only hide sections it already has.
  show_model_columns(*grid(), model);

  const int direction = model.column_of("Direction");
  auto* delegate = new CellStyleDelegate(grid());
  delegate->set_cache_cells(true);
  delegate->set_style([this, direction](const QModelIndex& index) {
    // Sorting and filtering move rows, so the index is mapped back before the dataset is read;
    // other columns get the default style.
    const QModelIndex source = proxy()->mapToSource(index);
    if (!source.isValid() || source.column() != direction) return CellStyle{};
    Dataset& rows = controller_->trades();
    return direction_cell_style(rows.value_at(source.row(), rows.field_index("Direction")));
  });
  grid()->setItemDelegate(delegate);
  install_header_menu(*grid());
  grid()->resizeColumnsToContents();
  if (floating) setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
}

// The model belongs to the controller, so the grid lets go of it, cursor links included, before
// the children are destroyed.
TradeGridView::~TradeGridView() { set_data_source(static_cast<QAbstractItemModel*>(nullptr)); }

}  // namespace terminal
