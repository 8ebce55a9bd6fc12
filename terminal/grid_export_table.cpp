/*
 * Copies what a table view shows into an ExportTable: the columns in their order on screen,
 * without hidden or secret ones, and the rows that are not hidden, in model order. The column pass
 * fills the list shown and the row pass follows it, so each row's cells line up with
 * table.columns.
 */
#include "terminal/grid_export_table.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QTableView>
#include <algorithm>

namespace terminal {

ExportTable export_table_of_view(const QTableView& view, const ExportColumnInfoFn& info,
                                 const QString& title) {
  ExportTable table;
  table.title = title;
  const QAbstractItemModel* model = view.model();
  if (model == nullptr) return table;

  struct Shown {
    int column;
    ExportColumnInfo info;
  };
  std::vector<Shown> shown;
  const QHeaderView* header = view.horizontalHeader();
  for (int visual = 0; visual < header->count(); ++visual) {
    const int column = header->logicalIndex(visual);
    if (column < 0 || view.isColumnHidden(column)) continue;
    ExportColumnInfo column_info = info ? info(column) : ExportColumnInfo{};
    if (column_info.secret) continue;
    table.columns.push_back({model->headerData(column, Qt::Horizontal).toString(),
                             column_info.numeric, column_info.number_format});
    // The move comes last, since the push above still copies number_format out of column_info.
    shown.push_back({column, std::move(column_info)});
  }

  const int rows = model->rowCount();
  table.rows.reserve(static_cast<size_t>(rows));
  for (int row = 0; row < rows; ++row) {
    if (view.isRowHidden(row)) continue;
    std::vector<ExportCell> cells;
    cells.reserve(shown.size());
    for (const Shown& s : shown) {
      const QModelIndex index = model->index(row, s.column);
      ExportCell cell;
      const QVariant display = model->data(index, Qt::DisplayRole);
      const QVariant check = model->data(index, Qt::CheckStateRole);
      // A cell with a check state and no display value is exported as that state; a partly checked
      // one counts as False.
      if (!display.isValid() && check.isValid()) {
        cell.text = check.toInt() == Qt::Checked ? QStringLiteral("True") : QStringLiteral("False");
      } else {
        cell.text = display.toString();
      }
      if (s.info.numeric) {
        // The number comes from the edit value, as the shown text may be formatted, such as
        // "1,234.50" for 1234.5. Without a convertible value cell.number stays unset.
        const QVariant value = model->data(index, Qt::EditRole);
        bool ok = false;
        const double number = value.toDouble(&ok);
        if (value.isValid() && ok) cell.number = number;
      }
      cells.push_back(std::move(cell));
    }
    table.rows.push_back(std::move(cells));
  }
  return table;
}

}  // namespace terminal
