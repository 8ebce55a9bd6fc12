// Export of a grid's table to a file in one of six formats, chosen by the save dialog's
// filter: the filter decides the format and the file's extension.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "terminal/export/export_table.h"

namespace terminal {

// In the order of the save dialog's filters (1 to 6).
enum class ExportFormat { kText = 1, kCsv, kXls, kXlsx, kHtml, kXml };

// The save dialog's filters, in order: "Text (*.txt)", "CSV (*.csv)", "Excel (*.xls)",
// "Excel (*.xlsx)", "HTML (*.html)", "XML (*.xml)".
QStringList export_name_filters();
// The format of the chosen filter, by its 1-based position; nullopt outside 1..6.
std::optional<ExportFormat> export_format_of_filter(int filter);
// ".txt", ".csv", ".xls", ".xlsx", ".html", ".xml".
QString export_extension(ExportFormat format);

// The chosen file name with the format's extension in place of any the user typed:
// "a/report.csv" under the Excel 97 filter is "a/report.xls"; "a/report" is
// "a/report.xls". The folder stays as chosen.
QString export_file_name(const QString& chosen, ExportFormat format);

// Writes the table to path in the format, replacing the file whole (a failed export
// leaves an earlier file as it was). False with *error saying why. A numeric cell
// without a value (the API's largest double) is written empty. After a spreadsheet
// whose cells had to be cut to Excel's 32767 characters, *cut_cells names them
// ("B3（说明）"); empty when nothing was cut.
bool write_export(const ExportTable& table, ExportFormat format, const QString& path,
                  QString* error, QString* cut_cells = nullptr);

}  // namespace terminal
