// Excel 97 workbooks (BIFF8 records in a compound file): one worksheet with the table's
// captions in a bold first row and one row per table row below. Numeric cells are
// numbers in their column's format, every other cell a text from the shared string table
// (a text is never taken for a formula).
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "terminal/export/excel_cells.h"
#include "terminal/export/export_table.h"

namespace terminal {

// The workbook file's bytes. False with *error when the table does not fit a BIFF8
// worksheet (65536 rows with the captions, 256 columns).
// The cells whose texts were cut to Excel's limit are added to *cut.
bool build_xls_workbook(const ExportTable& table, QByteArray* out, QString* error,
                        std::vector<SheetCell>* cut);

}  // namespace terminal
