/*
 * Turns a table into the bytes of the chosen format and then writes them to disk in one step. The
 * filter position selects the format, which in turn selects the extension and the builder. Numeric
 * cells holding the "no value" number are emptied before any builder runs, so the builders need no
 * check of their own. The file is touched only once all the bytes exist, so a workbook that cannot
 * be built leaves the disk alone.
 */
#include "terminal/export/grid_export.h"

#include <QFile>

#include "common/atomic_file.h"
#include "terminal/data/price_text.h"
#include "terminal/export/delimited_export.h"
#include "terminal/export/excel_cells.h"
#include "terminal/export/html_export.h"
#include "terminal/export/xls_workbook.h"
#include "terminal/export/xlsx_export.h"
#include "terminal/export/xml_export.h"

namespace terminal {

// The order must match the values of ExportFormat, since a filter's position is cast straight to a
// format.
QStringList export_name_filters() {
  return {QStringLiteral("Text (*.txt)"),  QStringLiteral("CSV (*.csv)"),
          QStringLiteral("Excel (*.xls)"), QStringLiteral("Excel (*.xlsx)"),
          QStringLiteral("HTML (*.html)"), QStringLiteral("XML (*.xml)")};
}

std::optional<ExportFormat> export_format_of_filter(int filter) {
  // The range check keeps the cast below within the declared formats.
  if (filter < 1 || filter > 6) return std::nullopt;
  return static_cast<ExportFormat>(filter);
}

QString export_extension(ExportFormat format) {
  switch (format) {
    case ExportFormat::kText:
      return QStringLiteral(".txt");
    case ExportFormat::kCsv:
      return QStringLiteral(".csv");
    case ExportFormat::kXls:
      return QStringLiteral(".xls");
    case ExportFormat::kXlsx:
      return QStringLiteral(".xlsx");
    case ExportFormat::kHtml:
      return QStringLiteral(".html");
    case ExportFormat::kXml:
      return QStringLiteral(".xml");
  }
  return {};
}

QString export_file_name(const QString& chosen, ExportFormat format) {
  // Without a slash this is -1, so the folder is empty and the whole text is the name.
  const qsizetype slash = chosen.lastIndexOf(QLatin1Char('/'));
  const QString folder = chosen.left(slash + 1);
  QString name = chosen.mid(slash + 1);
  // Only the last dot of the name counts: "v1.2.csv" keeps "v1.2", and dots in folder names are
  // never looked at.
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot > 0) name.truncate(dot);  // a leading dot starts a name, not an extension
  return folder + name + export_extension(format);
}

namespace {

bool lacks_value(const ExportColumn& column, const ExportCell& cell) {
  // A cell whose number is already nullopt does not count and keeps its text.
  return column.numeric && cell.number && !HasValue(*cell.number);
}

// The table with every numeric cell without a value (the API's largest double) empty.
ExportTable without_no_values(const ExportTable& table) {
  ExportTable out = table;
  for (auto& row : out.rows) {
    for (size_t c = 0; c < row.size() && c < out.columns.size(); ++c) {
      // The whole cell is replaced, because the text formats write the text and would still show
      // it if only the number were cleared.
      if (lacks_value(out.columns[c], row[c])) row[c] = ExportCell{};
    }
  }
  return out;
}

bool has_no_value(const ExportTable& table) {
  for (const auto& row : table.rows) {
    for (size_t c = 0; c < row.size() && c < table.columns.size(); ++c) {
      if (lacks_value(table.columns[c], row[c])) return true;
    }
  }
  return false;
}

}  // namespace

bool write_export(const ExportTable& shown, ExportFormat format, const QString& path,
                  QString* error, QString* cut_cells) {
  // A field without a value is an empty cell in every format (copied only when needed).
  const bool clean = has_no_value(shown);
  const ExportTable cleaned = clean ? without_no_values(shown) : ExportTable{};
  const ExportTable& table = clean ? cleaned : shown;
  // Only the two spreadsheet builders fill this; for the other formats it stays empty, and so does
  // *cut_cells.
  std::vector<SheetCell> cut;
  QByteArray bytes;
  switch (format) {
    case ExportFormat::kText:
      bytes = delimited_text(table, QLatin1Char('\t'));
      break;
    case ExportFormat::kCsv:
      bytes = delimited_text(table, QLatin1Char(','));
      break;
    case ExportFormat::kXls:
      if (!build_xls_workbook(table, &bytes, error, &cut)) return false;
      break;
    case ExportFormat::kXlsx:
      if (!build_xlsx_workbook(table, &bytes, error, &cut)) return false;
      break;
    case ExportFormat::kHtml:
      bytes = html_page(table);
      break;
    case ExportFormat::kXml:
      bytes = xml_document(table);
      break;
  }
  std::string reason;
  // The path is converted to the file system's own encoding. On failure *cut_cells is left unset
  // and error must point to a string.
  if (!write_file_atomically(QFile::encodeName(path).toStdString(),
                             std::string_view(bytes.constData(), bytes.size()), 0644, &reason)) {
    *error = QString::fromStdString(reason);
    return false;
  }
  if (cut_cells != nullptr) *cut_cells = sheet_cells_text(table, cut);
  return true;
}

}  // namespace terminal
