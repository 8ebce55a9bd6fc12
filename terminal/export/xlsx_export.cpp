/*
 * Turns a table into the bytes of an .xlsx file with libxlsxwriter. The size is checked first,
 * then the workbook is built with the captions in row 0, and closing it writes a temporary file
 * that is read back into *out. Errors from the sheet calls are collected and judged once after the
 * close, because the close also has to free the workbook.
 */
#include "terminal/export/xlsx_export.h"

#include <xlsxwriter.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "terminal/export/excel_cells.h"

namespace terminal {

namespace {

QString library_error(lxw_error code) {
  return QStringLiteral("xlsx: %1").arg(QString::fromUtf8(lxw_strerror(code)));
}

}  // namespace

bool build_xlsx_workbook(const ExportTable& table, QByteArray* out, QString* error,
                         std::vector<SheetCell>* cut) {
  // The + 1 is the caption row: with the limit of 1048576 rows, a table of 1048575 rows still fits
  // and one more does not.
  if (table.columns.size() > static_cast<size_t>(LXW_COL_MAX) ||
      table.rows.size() + 1 > static_cast<size_t>(LXW_ROW_MAX)) {
    *error = QStringLiteral("表格超出 Excel 工作表的大小（%1 行，%2 列）")
                 .arg(LXW_ROW_MAX)
                 .arg(LXW_COL_MAX);
    return false;
  }
  // The library writes a file; it is built in a private temporary folder and read back,
  // so the export itself is written in one piece like every other format.
  QTemporaryDir folder;
  if (!folder.isValid()) {
    *error = QStringLiteral("无法建立临时文件夹：%1").arg(folder.errorString());
    return false;
  }
  const QByteArray path = folder.filePath(QStringLiteral("export.xlsx")).toLocal8Bit();
  // Kept in a named variable because options.tmpdir is only a pointer into these bytes.
  const QByteArray temp_dir = folder.path().toLocal8Bit();
  lxw_workbook_options options{};
  options.tmpdir = const_cast<char*>(temp_dir.constData());
  options.use_zip64 = 1;
  lxw_workbook* workbook = workbook_new_opt(path.constData(), &options);
  if (workbook == nullptr) {
    *error = QStringLiteral("xlsx: 无法建立工作簿");
    return false;
  }
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
  lxw_format* caption_format = workbook_add_format(workbook);
  format_set_bold(caption_format);
  std::map<std::string, lxw_format*> formats;
  std::vector<lxw_format*> column_format(table.columns.size(), nullptr);
  for (size_t c = 0; c < table.columns.size(); ++c) {
    if (!table.columns[c].numeric) continue;
    const std::string code = excel_number_format(table.columns[c].number_format);
    if (code == "General") continue;
    // Columns with the same code share one format object; a new map entry is null and is filled at
    // its first use. General columns keep null, the library's default format.
    lxw_format*& format = formats[code];
    if (format == nullptr) {
      format = workbook_add_format(workbook);
      format_set_num_format(format, code.c_str());
    }
    column_format[c] = format;
  }

  lxw_error failed = LXW_NO_ERROR;
  // Holds on to the first error, since a later one, such as from the close, would hide the cause.
  auto keep = [&](lxw_error e) {
    if (failed == LXW_NO_ERROR) failed = e;
  };
  for (size_t c = 0; c < table.columns.size(); ++c) {
    // The width follows the longest text in UTF-16 units, held between 8 and 60, plus 2: 3 units
    // give 10, 100 give 62. Each row must have a cell for every column.
    qsizetype widest = table.columns[c].caption.size();
    for (const auto& row : table.rows) widest = std::max(widest, row[c].text.size());
    keep(worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                              static_cast<double>(std::clamp<qsizetype>(widest, 8, 60) + 2),
                              nullptr));
  }
  auto cell_text = [cut](size_t row, size_t column, const QString& text) {
    bool was_cut = false;
    const QByteArray bytes = xlsx_cell_text(text, &was_cut).toUtf8();
    if (was_cut) cut->push_back({row, column});
    return bytes;
  };
  for (size_t c = 0; c < table.columns.size(); ++c) {
    const QByteArray text = cell_text(0, c, table.columns[c].caption);
    keep(worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), text.constData(),
                                caption_format));
  }
  for (size_t r = 0; r < table.rows.size() && failed == LXW_NO_ERROR; ++r) {
    const auto row = static_cast<lxw_row_t>(r + 1);
    for (size_t c = 0; c < table.columns.size(); ++c) {
      const ExportCell& cell = table.rows[r][c];
      const auto col = static_cast<lxw_col_t>(c);
      // NaN and infinity fall back to the cell's shown text; an empty text leaves the cell
      // unwritten.
      if (table.columns[c].numeric && cell.number && std::isfinite(*cell.number)) {
        keep(worksheet_write_number(sheet, row, col, *cell.number, column_format[c]));
      } else if (!cell.text.isEmpty()) {
        const QByteArray text = cell_text(r + 1, c, cell.text);
        keep(worksheet_write_string(sheet, row, col, text.constData(), nullptr));
      }
    }
  }
  // The close writes the file, so it must come before the read, and its own error counts. The
  // sheet and the formats are invalid after it.
  const lxw_error closed = workbook_close(workbook);  // frees the workbook in any case
  keep(closed);
  if (failed != LXW_NO_ERROR) {
    *error = library_error(failed);
    return false;
  }
  QFile file(QString::fromLocal8Bit(path));
  if (!file.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("xlsx: %1").arg(file.errorString());
    return false;
  }
  *out = file.readAll();
  return true;
}

}  // namespace terminal
