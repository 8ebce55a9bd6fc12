// Excel workbook (.xlsx) export through libxlsxwriter: one worksheet with the captions in
// a bold first row; numeric cells are numbers in their column's format, every other cell
// a string (a text is never taken for a formula).
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "terminal/export/excel_cells.h"
#include "terminal/export/export_table.h"

namespace terminal {

// The workbook file's bytes. False with *error when the library could not build it (the
// table exceeds a worksheet, temporary space ran out...).
// The cells whose texts were cut to Excel's limit are added to *cut.
bool build_xlsx_workbook(const ExportTable& table, QByteArray* out, QString* error,
                         std::vector<SheetCell>* cut);

}  // namespace terminal
