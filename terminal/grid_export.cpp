/*
 * Offers six export formats and writes a table in the chosen one. A filter number becomes a
 * format, the format gives the file name its extension, and write_export builds the whole file in
 * memory before anything goes to the chosen path.
 */
#include "terminal/grid_export.h"

#include <QFile>

#include "common/atomic_file.h"
#include "terminal/delimited_export.h"
#include "terminal/html_export.h"
#include "terminal/xls_workbook.h"
#include "terminal/xlsx_export.h"
#include "terminal/xml_export.h"

namespace terminal {

QStringList export_name_filters() {
  return {QStringLiteral("Text (*.txt)"),  QStringLiteral("CSV (*.csv)"),
          QStringLiteral("Excel (*.xls)"), QStringLiteral("Excel (*.xlsx)"),
          QStringLiteral("HTML (*.html)"), QStringLiteral("XML (*.XML)")};
}

std::optional<ExportFormat> export_format_of_filter(int filter) {
  // Filters count from 1 in the order of export_name_filters, and the cast needs the ExportFormat
  // values to follow that order: 2 is CSV, while 0 and 7 give nullopt.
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
  // Splitting at the last slash keeps dots in folder names out of the search: for CSV "/a.b/data"
  // becomes "/a.b/data.csv", and "x.old.txt" becomes "x.old.csv". Without a slash lastIndexOf
  // gives -1, so folder is empty and name is the whole text.
  const qsizetype slash = chosen.lastIndexOf(QLatin1Char('/'));
  const QString folder = chosen.left(slash + 1);
  QString name = chosen.mid(slash + 1);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot > 0) name.truncate(dot);  // a leading dot starts a name, not an extension
  return folder + name + export_extension(format);
}

bool write_export(const ExportTable& table, ExportFormat format, const QString& path,
                  QString* error) {
  QByteArray bytes;
  switch (format) {
    case ExportFormat::kText:
      bytes = delimited_text(table, QLatin1Char('\t'));
      break;
    case ExportFormat::kCsv:
      bytes = delimited_text(table, QLatin1Char(','));
      break;
    case ExportFormat::kXls:
      // Only the two workbook builders can report a failure, and they return before path is
      // touched.
      if (!build_xls_workbook(table, &bytes, error)) return false;
      break;
    case ExportFormat::kXlsx:
      if (!build_xlsx_workbook(table, &bytes, error)) return false;
      break;
    case ExportFormat::kHtml:
      bytes = html_page(table);
      break;
    case ExportFormat::kXml:
      bytes = xml_document(table);
      break;
  }
  std::string reason;
  if (!write_file_atomically(QFile::encodeName(path).toStdString(),
                             std::string_view(bytes.constData(), bytes.size()), 0644, &reason)) {
    *error = QString::fromStdString(reason);
    return false;
  }
  return true;
}

}  // namespace terminal
