// HTML export of a table: one UTF-8 page with a table, the captions as header cells.
// Every text is escaped; line breaks inside a cell are kept and shown.
#pragma once

#include <QByteArray>

#include "terminal/export/export_table.h"

namespace terminal {

QByteArray html_page(const ExportTable& table);

}  // namespace terminal
