/*
 * Copies each column's hidden flag from the model to the grid, which also shows unflagged columns
 * again.
 */
#include "terminal/trading/trading_grid_setup.h"

#include <QTableView>

#include "terminal/data/dataset_table_model.h"

namespace terminal {

void show_model_columns(QTableView& grid, const DatasetTableModel& model) {
  for (int c = 0; c < model.columnCount(); ++c) grid.setColumnHidden(c, model.column_hidden(c));
}

}  // namespace terminal
