/*
 * Copies what a table view shows into a plain table. The header is walked first to settle which
 * columns are exported and in what order; every row then follows that same list, so cells line up
 * with their captions. For each cell the edit value decides whether there is a value at all and
 * supplies the number, while the display or check state supplies the text.
 */
#include "terminal/export/grid_export_table.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QTableView>
#include <algorithm>

#include "terminal/data/price_text.h"

namespace terminal {

namespace {

// A shown text without the blanks that only align it in the grid ("    卖", ids padded
// to the right): a spreadsheet's filter would take them for part of the value.
QString without_padding(const QString& text) {
  // Only spaces are trimmed, so tabs and line breaks stay; a text of nothing but spaces becomes
  // empty.
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text.at(begin) == QLatin1Char(' ')) ++begin;
  while (end > begin && text.at(end - 1) == QLatin1Char(' ')) --end;
  return begin == 0 && end == text.size() ? text : text.mid(begin, end - begin);
}

}  // namespace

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
    // Walking by visual position and mapping back to the model's column keeps the order of columns
    // the user has moved.
    const int column = header->logicalIndex(visual);
    if (column < 0 || view.isColumnHidden(column)) continue;
    ExportColumnInfo column_info = info ? info(column) : ExportColumnInfo{};
    // Skipped before it joins the list, so the row loop never reads the column's data.
    if (column_info.secret) continue;
    table.columns.push_back({model->headerData(column, Qt::Horizontal).toString(),
                             column_info.numeric, column_info.number_format});
    // The info is moved only now, after its number format was copied into the table's column.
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
      const QVariant value = model->data(index, Qt::EditRole);
      // Tested on the edit value in text columns too, and before the display text is read, so a
      // placeholder shown for a missing value is not exported.
      if (value.typeId() == QMetaType::Double && !HasValue(value.toDouble())) {
        cells.push_back(std::move(cell));  // no value: an empty cell, whatever is shown
        continue;
      }
      const QVariant display = model->data(index, Qt::DisplayRole);
      const QVariant check = model->data(index, Qt::CheckStateRole);
      // A column with both a text and a check box exports the text.
      if (!display.isValid() && check.isValid()) {
        cell.text = check.toInt() == Qt::Checked ? QStringLiteral("True") : QStringLiteral("False");
      } else {
        cell.text = without_padding(display.toString());
      }
      if (s.info.numeric) {
        bool ok = false;
        const double number = value.toDouble(&ok);
        // A value that does not convert leaves the number unset, and the cell keeps its text.
        if (value.isValid() && ok) cell.number = number;
      }
      cells.push_back(std::move(cell));
    }
    table.rows.push_back(std::move(cells));
  }
  return table;
}

}  // namespace terminal
