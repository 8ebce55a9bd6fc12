/*
 * Builds the text in one string, captions first and then the rows, and converts it to UTF-8 at the
 * end. A cell of a text column passes the formula check before the quoting step, so an added
 * apostrophe ends up inside the quotes.
 */
#include "terminal/export/delimited_export.h"

namespace terminal {

namespace {

bool is_plain_number(QString text) {
  // Grouping commas go first, so "-1,234.50" parses as a number and gets no apostrophe.
  text.remove(QLatin1Char(','));
  bool ok = false;
  text.toDouble(&ok);  // C locale: '.' as the point
  return ok;
}

bool looks_like_formula(const QString& text) {
  if (text.size() < 2) return false;  // a lone sign runs nothing
  switch (text.front().unicode()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
      return !is_plain_number(text);
    default:
      return false;
  }
}

void append_field(QString& line, QString text, QChar separator) {
  if (text.contains(separator) || text.contains(QLatin1Char('"')) ||
      text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'))) {
    // Inner quotes are doubled before the outer pair is added, or that pair would be doubled too.
    text.replace(QLatin1String("\""), QLatin1String("\"\""));
    text = QLatin1Char('"') + text + QLatin1Char('"');
  }
  line += text;
}

}  // namespace

QByteArray delimited_text(const ExportTable& table, QChar separator) {
  QString text;
  auto end_line = [&] { text += QLatin1String("\r\n"); };
  for (size_t c = 0; c < table.columns.size(); ++c) {
    if (c) text += separator;
    append_field(text, table.columns[c].caption, separator);
  }
  end_line();
  for (const auto& row : table.rows) {
    for (size_t c = 0; c < row.size(); ++c) {
      if (c) text += separator;
      const QString& cell = row[c].text;
      const bool guard = !table.columns[c].numeric && looks_like_formula(cell);
      append_field(text, guard ? QLatin1Char('\'') + cell : cell, separator);
    }
    end_line();
  }
  return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

}  // namespace terminal
