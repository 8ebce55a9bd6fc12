/*
 * Translates display formats and cell texts into what a spreadsheet accepts. A format is split
 * into leading text, the first run of digit placeholders and trailing text; the run is counted and
 * rebuilt, and the rest is quoted. Texts are cut to the cell limit first and escaped afterwards,
 * and cells that were cut can be listed by their sheet references.
 */
#include "terminal/export/excel_cells.h"

#include <algorithm>

namespace terminal {

namespace {

bool excel_placeholder(char c) { return c == '#' || c == '0' || c == ',' || c == '.'; }

// Literal text of a format, quoted; a double quote inside is written as \".
std::string quoted(std::string_view text) {
  if (text.empty()) return {};
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') {
      // Closes the quoted part, writes \" and opens a new one: a"b becomes "a"\""b".
      out += "\"\\\"\"";
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string excel_number_format(std::string_view display_format) {
  // Only the first run of placeholders is the number; everything after it, later digits included,
  // becomes quoted text.
  size_t begin = 0;
  while (begin < display_format.size() && !excel_placeholder(display_format[begin])) ++begin;
  size_t end = begin;
  while (end < display_format.size() && excel_placeholder(display_format[end])) ++end;
  const std::string_view digits = display_format.substr(begin, end - begin);
  if (digits.find_first_of("#0") == std::string_view::npos) return "General";

  int whole_zeros = 0;
  bool grouping = false;
  int fraction_zeros = 0;
  int fraction_max = 0;
  bool fraction = false;
  for (char c : digits) {
    if (c == '.') {
      fraction = true;
    } else if (!fraction) {
      whole_zeros += c == '0';
      grouping = grouping || c == ',';
    } else if (c == '0' || c == '#') {
      // The last '0' fixes all the places before it: "0.#0#" counts two zeros out of three places
      // and gives 0.00#.
      if (c == '0') fraction_zeros = fraction_max + 1;
      ++fraction_max;
    }
  }

  std::string whole;
  if (grouping) {
    // Right to left: the always-shown digits, then optional ones up to one full group.
    const int positions = std::max(whole_zeros, 4);
    // For "#,#0" there is one fixed digit and four positions: 0, #, #, then a comma before the
    // fourth, giving #,##0.
    for (int pos = 0; pos < positions; ++pos) {
      if (pos > 0 && pos % 3 == 0) whole.insert(whole.begin(), ',');
      whole.insert(whole.begin(), pos < whole_zeros ? '0' : '#');
    }
  } else {
    whole = whole_zeros == 0 ? "#" : std::string(static_cast<size_t>(whole_zeros), '0');
  }
  std::string out = quoted(display_format.substr(0, begin)) + whole;
  if (fraction_max > 0) {
    out += '.';
    out += std::string(static_cast<size_t>(fraction_zeros), '0');
    out += std::string(static_cast<size_t>(fraction_max - fraction_zeros), '#');
  }
  out += quoted(display_format.substr(end));
  return out;
}

QString excel_cell_text(const QString& text) {
  if (text.size() <= kMaxCellText) return text;
  qsizetype keep = kMaxCellText;
  // A high surrogate as the last kept unit has its other half beyond the cut, so it goes too.
  if (text.at(keep - 1).isHighSurrogate()) --keep;
  return text.left(keep);
}

QString xlsx_cell_text(const QString& text, bool* cut) {
  static const QString kLiteral = QStringLiteral("_x");
  static const QString kEscaped = QStringLiteral("_x005F_x");
  QString kept = excel_cell_text(text);
  QString escaped = QString(kept).replace(kLiteral, kEscaped);
  while (escaped.size() > kMaxCellText) {
    // Each escape adds six characters: cut what the escapes took beyond the limit.
    qsizetype keep = kept.size() - (escaped.size() - kMaxCellText);
    if (keep > 0 && kept.at(keep - 1).isHighSurrogate()) --keep;
    kept.truncate(std::max<qsizetype>(keep, 0));
    // The escape is redone on the shortened plain text, so no escape sequence is ever split. A
    // text of 32767 units with one "_x" near its start escapes to 32773; six units are cut and the
    // result fits exactly.
    escaped = QString(kept).replace(kLiteral, kEscaped);
  }
  *cut = kept.size() < text.size();
  return escaped;
}

QString sheet_cells_text(const ExportTable& table, const std::vector<SheetCell>& cells) {
  QStringList parts;
  for (const SheetCell& cell : cells) {
    QString column;
    // Column letters have no zero digit, hence the n - 1: column 25 gives Z, and column 26 (n =
    // 27) gives A, then n = 1 gives another A, so AA.
    for (size_t n = cell.column + 1; n > 0; n = (n - 1) / 26)
      column.prepend(QChar(static_cast<char16_t>(u'A' + (n - 1) % 26)));
    const QString caption =
        cell.column < table.columns.size() ? table.columns[cell.column].caption : QString();
    parts << QStringLiteral("%1%2（%3）").arg(column).arg(cell.row + 1).arg(caption);
  }
  return parts.join(QStringLiteral("、"));
}

}  // namespace terminal
