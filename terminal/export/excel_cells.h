// What the two spreadsheet writers (Excel 97 and xlsx) share: the number format that
// shows a value as the grid's display format does, and the cell text limit.
#pragma once

#include <QString>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/export/export_table.h"

namespace terminal {

// Excel's format for a grid display format: '0' and '#' digits, ',' grouping thousands
// and '.' the point carry over; text around them is quoted, so a '%' stays literal as in
// the grid (it never scales the value): "#,#0.00" gives #,##0.00 and "#0.0%" gives
// 0.0"%". Empty or without digits: "General".
std::string excel_number_format(std::string_view display_format);

// Excel keeps at most 32767 characters (UTF-16 units) in a cell: longer texts are cut,
// never inside a surrogate pair.
inline constexpr qsizetype kMaxCellText = 32767;
QString excel_cell_text(const QString& text);

// The text an xlsx cell holds: Office Open XML readers take "_xHHHH_" for the character
// HHHH, so a literal "_x" is written as "_x005F_x" (the escaped '_'); cut, before the
// escape, so the escaped text keeps within Excel's limit. *cut tells whether it was cut.
QString xlsx_cell_text(const QString& text, bool* cut);

// A cell of the sheet a table fills: row 0 holds the captions, row r + 1 the table's row
// r.
struct SheetCell {
  size_t row = 0;
  size_t column = 0;
};
// "B3（说明）、C7（日志）": each cell's reference in the sheet and its column's caption.
QString sheet_cells_text(const ExportTable& table, const std::vector<SheetCell>& cells);

}  // namespace terminal
