/*
 * Assembles the page as one string, from the head and style through the caption row to the data
 * rows, and encodes it as UTF-8 at the end, matching the charset the head declares. Title,
 * captions and cells all go through the same escaping.
 */
#include "terminal/export/html_export.h"

#include <QString>

namespace terminal {

namespace {

// Escaped text; a CR is written as a character reference, since parsers fold a raw one.
QString escaped(const QString& text) {
  QString out = text.toHtmlEscaped();
  // Done after the HTML escaping, which would otherwise turn the reference's own '&' into "&amp;".
  out.replace(QLatin1Char('\r'), QLatin1String("&#13;"));
  return out;
}

}  // namespace

QByteArray html_page(const ExportTable& table) {
  QString page;
  page += QLatin1String("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>");
  page += escaped(table.title);
  page += QLatin1String(
      "</title>\n<style>\ntable { border-collapse: collapse; }\n"
      "th, td { border: 1px solid #a0a0a0; padding: 2px 4px; white-space: pre-wrap; }\n"
      "td.number { text-align: right; }\n</style>\n</head>\n<body>\n<table>\n<tr>");
  for (const ExportColumn& column : table.columns) {
    page += QLatin1String("<th>") + escaped(column.caption) + QLatin1String("</th>");
  }
  page += QLatin1String("</tr>\n");
  for (const auto& row : table.rows) {
    page += QLatin1String("<tr>");
    for (size_t c = 0; c < row.size(); ++c) {
      // The column is looked up by the cell's position, so a row must not hold more cells than
      // there are columns.
      page +=
          table.columns[c].numeric ? QLatin1String("<td class=\"number\">") : QLatin1String("<td>");
      page += escaped(row[c].text) + QLatin1String("</td>");
    }
    page += QLatin1String("</tr>\n");
  }
  page += QLatin1String("</table>\n</body>\n</html>\n");
  return page.toUtf8();
}

}  // namespace terminal
