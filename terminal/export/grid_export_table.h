// The table a grid export writes, taken from a table view: the rows the view shows (after
// its proxy's filter, in its sort order), its visible columns in their visual order under
// their captions, and the texts it displays. Columns holding secrets are left out.
#pragma once

#include <QString>
#include <functional>
#include <string>

#include "terminal/export/export_table.h"

class QTableView;

namespace terminal {

// How a column of the view's model is exported.
struct ExportColumnInfo {
  bool numeric = false;       // cells carry the model's edit value as a number
  std::string number_format;  // the column's display format ("#,#0.00")
  bool secret = false;        // never exported
};
// By column of the view's model; an empty function exports every column as text.
using ExportColumnInfoFn = std::function<ExportColumnInfo(int column)>;

// GUI thread. A cell whose display is a check box (no text, a check state) exports as
// "True" or "False". Texts lose the blanks that pad them for the grid (leading and
// trailing spaces); a cell whose value is the API's "no value" (the largest double) is
// empty.
ExportTable export_table_of_view(const QTableView& view, const ExportColumnInfoFn& info,
                                 const QString& title);

}  // namespace terminal
