// Text exports of a table: CSV (RFC 4180: ',' between fields, CRLF after each line) and
// the tab-separated text, which follows the same quoting with a tab between fields. Both
// are UTF-8 with a byte-order mark, the captions on the first line.
#pragma once

#include <QByteArray>
#include <QString>

#include "terminal/export/export_table.h"

namespace terminal {

// A field holding the separator, a double quote, CR or LF is quoted, its quotes doubled.
// A text cell that a spreadsheet would take for a formula (it begins with '=', '+', '-',
// '@', tab or CR, is longer than that sign and is no plain number) gets a leading
// apostrophe, so opening the file runs nothing; numeric columns are written as shown.
QByteArray delimited_text(const ExportTable& table, QChar separator);

}  // namespace terminal
