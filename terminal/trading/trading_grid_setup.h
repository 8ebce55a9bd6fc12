// Small steps the trading grids' views share.
//
// GUI thread only.
#pragma once

class QTableView;

namespace terminal {

class DatasetTableModel;

// Hides the grid's columns the model marks hidden; the grid shows model through a
// row-only proxy, so their columns are the same.
void show_model_columns(QTableView& grid, const DatasetTableModel& model);

}  // namespace terminal
