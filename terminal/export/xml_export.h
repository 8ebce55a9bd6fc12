// XML export of a table (UTF-8):
//   <table>
//     <columns><column type="text|number" [format="#,#0.00"]>caption</column>...</columns>
//     <row><cell>shown text</cell>...</row>...
//   </table>
// One cell per column in every row. Characters XML cannot carry (control characters
// other than tab, LF and CR, lone surrogates) become U+FFFD; a CR is kept as a reference.
#pragma once

#include <QByteArray>

#include "terminal/export/export_table.h"

namespace terminal {

QByteArray xml_document(const ExportTable& table);

}  // namespace terminal
