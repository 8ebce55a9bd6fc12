// What the two spreadsheet writers (Excel 97 and xlsx) share: the number format that
// shows a value as the grid's display format does, and the cell text limit.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace terminal {

// Excel's format for a grid display format: '0' and '#' digits, ',' grouping thousands
// and '.' the point carry over; text around them is quoted, so a '%' stays literal as in
// the grid (it never scales the value): "#,#0.00" gives #,##0.00 and "#0.0%" gives
// 0.0"%". Empty or without digits: "General".
std::string excel_number_format(std::string_view display_format);

// Excel keeps at most 32767 characters (UTF-16 units) in a cell: longer texts are cut,
// never inside a surrogate pair.
QString excel_cell_text(const QString& text);

}  // namespace terminal
