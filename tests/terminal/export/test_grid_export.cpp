// Grid export: every format written from a table of awkward cells and from an empty grid,
// then read back by an independent reader (Debian's python3 csv, html.parser, xml.etree,
// xlrd and openpyxl); file names under the save dialog's filters; failures reported.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cfloat>

#include "terminal/data/price_text.h"
#include "terminal/export/compound_file.h"
#include "terminal/export/excel_cells.h"
#include "terminal/export/grid_export.h"

namespace {

using terminal::ExportCell;
using terminal::ExportColumn;
using terminal::ExportFormat;
using terminal::ExportTable;

const char* reader_kind(ExportFormat format) {
  switch (format) {
    case ExportFormat::kText:
      return "txt";
    case ExportFormat::kCsv:
      return "csv";
    case ExportFormat::kXls:
      return "xls";
    case ExportFormat::kXlsx:
      return "xlsx";
    case ExportFormat::kHtml:
      return "html";
    case ExportFormat::kXml:
      return "xml";
  }
  return "";
}

// Runs the reader over the file; the JSON it prints, or a failure.
QJsonObject read_back(ExportFormat format, const QString& path, bool summary = false) {
  QProcess python;
  QStringList args{QStringLiteral(CORVANE_EXPORT_READER), QString::fromLatin1(reader_kind(format)),
                   path};
  if (summary) args << QStringLiteral("--summary");
  // Debian's interpreter, where python3-xlrd and python3-openpyxl are installed.
  python.start(QStringLiteral("/usr/bin/python3"), args);
  EXPECT_TRUE(python.waitForFinished(300000)) << "reader did not finish";
  const QByteArray out = python.readAllStandardOutput();
  EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  QJsonParseError parse_error;
  const QJsonDocument doc = QJsonDocument::fromJson(out, &parse_error);
  EXPECT_EQ(parse_error.error, QJsonParseError::NoError) << out.left(400).toStdString();
  return doc.object();
}

ExportCell text(const char* s) { return {QString::fromUtf8(s), std::nullopt}; }
ExportCell number(const char* shown, double value) { return {QString::fromUtf8(shown), value}; }
ExportCell no_number() { return {QString(), std::nullopt}; }
// 40,000 characters: beyond the 32,767 a spreadsheet cell holds.
QString long_text() {
  QString s;
  while (s.size() < 40000) s += QStringLiteral("日志%1;").arg(s.size());
  return s.left(40000);
}

// Columns: two texts, a plain count, an amount and a percentage (the '%' is literal).
ExportTable awkward_table() {
  ExportTable table;
  table.title = QStringLiteral("成交 <列表> & \"日志\"");
  table.columns = {
      {QStringLiteral("名称"), false, ""},     {QStringLiteral("说明, \"备注\""), false, ""},
      {QStringLiteral("数量"), true, ""},      {QStringLiteral("金额"), true, "#,#0.00"},
      {QStringLiteral("比例"), true, "#0.0%"},
  };
  table.rows = {
      {text("a,b"), text("say \"hi\""), number("12", 12), number("-1,234.50", -1234.5),
       number("12.3%", 12.34)},
      {text("line1\nline2"), text("<b>&amp;</b> > x"), number("-7", -7),
       number("123,456,789,012.35", 123456789012.35), number("0.0%", 0)},
      {text("中文名称 😀"), text("=SUM(A1:A2)"), number("0", 0), number("0.50", 0.5), no_number()},
      {text(""), text("+cmd|' /C calc'!A0"), number("2147483647", 2147483647.0),
       number("-0.01", -0.01), number("-0.1%", -0.1)},
      {text("tab\there"), text("crlf\r\nend"), no_number(),
       number("9,007,199,254,740,992.00", 9007199254740992.0), number("100.0%", 100)},
      {text("-"), text("-5"), number("1", 1), number("1.00", 1), number("1.0%", 1)},
      // Literal escapes of Office Open XML, fields without a value (the API's largest
      // double, shown "-"), a text beyond a spreadsheet cell.
      {text("_x0041_ _X0042_ __x_x005F_"),
       {long_text(), std::nullopt},
       number("-", DBL_MAX),
       number("-", DBL_MAX),
       number("-0.5%", -0.5)},
  };
  return table;
}

// Row and column of the long text in the sheet, with its column's caption.
const char* const kLongTextCell = "B8（说明, \"备注\"）";

// What a reader must find in a cell: nothing where the value is the "no value" mark.
bool no_value(const ExportColumn& column, const ExportCell& cell) {
  return column.numeric && cell.number && !terminal::HasValue(*cell.number);
}

ExportTable empty_table() {
  ExportTable table = awkward_table();
  table.rows.clear();
  return table;
}

// Texts that a spreadsheet opening a text file would run as formulas.
const QString kFormulaTexts[] = {QStringLiteral("=SUM(A1:A2)"),
                                 QStringLiteral("+cmd|' /C calc'!A0")};

// What a text format must read back: captions, then the texts as shown; with the guard,
// a text that would run as a formula behind an apostrophe (a lone "-" or a number runs
// nothing and stays as it is).
std::vector<std::vector<QString>> expected_texts(const ExportTable& table, bool formula_guard) {
  std::vector<std::vector<QString>> rows(1);
  for (const ExportColumn& c : table.columns) rows[0].push_back(c.caption);
  for (const auto& row : table.rows) {
    rows.emplace_back();
    for (size_t c = 0; c < row.size(); ++c) {
      const ExportCell& cell = row[c];
      if (no_value(table.columns[c], cell)) {
        rows.back().push_back(QString());
        continue;
      }
      const bool formula = std::find(std::begin(kFormulaTexts), std::end(kFormulaTexts),
                                     cell.text) != std::end(kFormulaTexts);
      rows.back().push_back(formula_guard && formula ? QLatin1Char('\'') + cell.text : cell.text);
    }
  }
  return rows;
}

void expect_text_rows(const QJsonObject& read, const std::vector<std::vector<QString>>& expected) {
  const QJsonArray rows = read[QStringLiteral("rows")].toArray();
  ASSERT_EQ(rows.size(), static_cast<qsizetype>(expected.size()));
  for (size_t r = 0; r < expected.size(); ++r) {
    const QJsonArray cells = rows[static_cast<qsizetype>(r)].toArray();
    ASSERT_EQ(cells.size(), static_cast<qsizetype>(expected[r].size())) << "row " << r;
    for (size_t c = 0; c < expected[r].size(); ++c) {
      EXPECT_EQ(cells[static_cast<qsizetype>(c)].toString(), expected[r][c])
          << "row " << r << " column " << c;
    }
  }
}

// Spreadsheets: bold captions, numbers typed in the column's format, texts as strings
// (a leading '=' stays text), empty cells empty.
void expect_sheet_rows(const QJsonObject& read, const ExportTable& table) {
  EXPECT_EQ(read[QStringLiteral("sheets")].toInt(), 1);
  EXPECT_TRUE(read[QStringLiteral("bold_captions")].toBool());
  const QJsonArray rows = read[QStringLiteral("rows")].toArray();
  ASSERT_EQ(rows.size(), static_cast<qsizetype>(table.rows.size() + 1));
  const QJsonArray captions = rows[0].toArray();
  ASSERT_EQ(captions.size(), static_cast<qsizetype>(table.columns.size()));
  for (size_t c = 0; c < table.columns.size(); ++c) {
    EXPECT_EQ(captions[static_cast<qsizetype>(c)][QStringLiteral("v")].toString(),
              table.columns[c].caption);
  }
  for (size_t r = 0; r < table.rows.size(); ++r) {
    const QJsonArray cells = rows[static_cast<qsizetype>(r + 1)].toArray();
    ASSERT_EQ(cells.size(), static_cast<qsizetype>(table.columns.size())) << "row " << r;
    for (size_t c = 0; c < table.columns.size(); ++c) {
      const QJsonObject cell = cells[static_cast<qsizetype>(c)].toObject();
      const ExportCell& want = table.rows[r][c];
      const QString type = cell[QStringLiteral("t")].toString();
      SCOPED_TRACE(testing::Message() << "row " << r << " column " << c);
      if (no_value(table.columns[c], want)) {
        EXPECT_EQ(type, QStringLiteral("empty"));
      } else if (table.columns[c].numeric && want.number) {
        ASSERT_EQ(type, QStringLiteral("number"));
        EXPECT_DOUBLE_EQ(cell[QStringLiteral("v")].toDouble(), *want.number);
        EXPECT_EQ(cell[QStringLiteral("f")].toString().toStdString(),
                  terminal::excel_number_format(table.columns[c].number_format));
      } else if (want.text.isEmpty()) {
        EXPECT_EQ(type, QStringLiteral("empty"));
      } else {
        EXPECT_EQ(type, QStringLiteral("text"));
        // Cut to the 32767 characters a cell holds (the export names such cells).
        EXPECT_EQ(cell[QStringLiteral("v")].toString(), want.text.left(terminal::kMaxCellText));
      }
    }
  }
}

class GridExportFormatTest : public testing::TestWithParam<ExportFormat> {
 protected:
  QString write(const ExportTable& table, QString* cut = nullptr) {
    const QString path =
        dir_.filePath(QStringLiteral("grid") + terminal::export_extension(GetParam()));
    QString error;
    QString cut_cells;
    EXPECT_TRUE(terminal::write_export(table, GetParam(), path, &error, &cut_cells))
        << error.toStdString();
    if (cut) *cut = cut_cells;
    return path;
  }
  bool spreadsheet() const {
    return GetParam() == ExportFormat::kXls || GetParam() == ExportFormat::kXlsx;
  }
  void check(const ExportTable& table, const QString& path) {
    const QJsonObject read = read_back(GetParam(), path);
    switch (GetParam()) {
      case ExportFormat::kText:
      case ExportFormat::kCsv:
        EXPECT_TRUE(read[QStringLiteral("bom")].toBool());
        EXPECT_TRUE(read[QStringLiteral("crlf")].toBool());
        expect_text_rows(read, expected_texts(table, true));
        break;
      case ExportFormat::kHtml:
        EXPECT_EQ(read[QStringLiteral("title")].toString(), table.title);
        expect_text_rows(read, expected_texts(table, false));
        break;
      case ExportFormat::kXml: {
        EXPECT_EQ(read[QStringLiteral("root")].toString(), QStringLiteral("table"));
        const QJsonArray kinds = read[QStringLiteral("kinds")].toArray();
        ASSERT_EQ(kinds.size(), static_cast<qsizetype>(table.columns.size()));
        EXPECT_EQ(kinds[0].toArray()[0].toString(), QStringLiteral("text"));
        EXPECT_EQ(kinds[3].toArray()[0].toString(), QStringLiteral("number"));
        EXPECT_EQ(kinds[3].toArray()[1].toString(), QStringLiteral("#,#0.00"));
        expect_text_rows(read, expected_texts(table, false));
        break;
      }
      case ExportFormat::kXls:
      case ExportFormat::kXlsx:
        expect_sheet_rows(read, table);
        break;
    }
  }

  QTemporaryDir dir_;
};

TEST_P(GridExportFormatTest, AwkwardCellsReadBack) {
  const ExportTable table = awkward_table();
  QString cut;
  check(table, write(table, &cut));
  // Only a spreadsheet cuts, and it says which cell.
  EXPECT_EQ(cut, spreadsheet() ? QString::fromUtf8(kLongTextCell) : QString());
}

TEST_P(GridExportFormatTest, EmptyGridWritesCaptionsOnly) {
  const ExportTable table = empty_table();
  check(table, write(table));
}

// A failed export says why and leaves an earlier file alone.
TEST_P(GridExportFormatTest, UnwritableFolderReportsFailure) {
  QFile blocker(dir_.filePath(QStringLiteral("not-a-folder")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const QString paths[] = {
      dir_.filePath(QStringLiteral("missing/grid")),
      dir_.filePath(QStringLiteral("not-a-folder/grid")),
  };
  for (const QString& path : paths) {
    QString error;
    EXPECT_FALSE(terminal::write_export(awkward_table(), GetParam(), path, &error))
        << path.toStdString();
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(path));
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, GridExportFormatTest,
                         testing::Values(ExportFormat::kText, ExportFormat::kCsv,
                                         ExportFormat::kXls, ExportFormat::kXlsx,
                                         ExportFormat::kHtml, ExportFormat::kXml),
                         [](const auto& info) { return std::string(reader_kind(info.param)); });

TEST(GridExportFileNameTest, FilterDecidesTheExtension) {
  struct Case {
    const char* chosen;
    int filter;
    const char* expected;
  };
  const Case cases[] = {
      {"/home/u/report.csv", 3, "/home/u/report.xls"},  // typed ".csv" under the Excel 97 filter
      {"/home/u/report", 1, "/home/u/report.txt"},
      {"/home/u/report.xls", 4, "/home/u/report.xlsx"},
      {"/home/u/report.xlsx", 3, "/home/u/report.xls"},
      {"/home/u/a.b.c", 2, "/home/u/a.b.csv"},
      {"/home/u/report.", 5, "/home/u/report.html"},
      {"/home/u/.hidden", 6, "/home/u/.hidden.xml"},
      {"/home/my.dir/report", 6, "/home/my.dir/report.xml"},  // a dot in the folder stays
      {"/home/u/成交.TXT", 1, "/home/u/成交.txt"},
  };
  for (const Case& c : cases) {
    const auto format = terminal::export_format_of_filter(c.filter);
    ASSERT_TRUE(format.has_value());
    EXPECT_EQ(terminal::export_file_name(QString::fromUtf8(c.chosen), *format),
              QString::fromUtf8(c.expected));
  }
  EXPECT_FALSE(terminal::export_format_of_filter(0).has_value());
  EXPECT_FALSE(terminal::export_format_of_filter(7).has_value());
  EXPECT_EQ(terminal::export_name_filters().size(), 6);
}

// Each filter shows the files its format writes (file dialogs match case-sensitively).
TEST(GridExportFileNameTest, EachFilterMatchesTheFilesItsFormatWrites) {
  const QStringList filters = terminal::export_name_filters();
  for (int filter = 1; filter <= filters.size(); ++filter) {
    const QString name = terminal::export_file_name(QStringLiteral("/tmp/grid"),
                                                    *terminal::export_format_of_filter(filter));
    const QString pattern = filters[filter - 1].section(QLatin1Char('('), 1).chopped(1);
    const QRegularExpression match(QRegularExpression::wildcardToRegularExpression(pattern));
    EXPECT_TRUE(match.match(name.section(QLatin1Char('/'), -1)).hasMatch())
        << filters[filter - 1].toStdString() << " " << name.toStdString();
  }
}

TEST(ExcelCellsTest, NumberFormatsShowWhatTheGridShows) {
  struct Case {
    const char* display;
    const char* excel;
  };
  const Case cases[] = {
      {"", "General"},
      {"#,#0", "#,##0"},
      {"#,#0.00", "#,##0.00"},
      {"#,#0.##", "#,##0.##"},
      {"#,#0.###", "#,##0.###"},
      {"#0.0%", "0.0\"%\""},  // the grid's '%' is literal, Excel's would scale by 100
      {"0.00", "0.00"},
      {"#", "#"},
      {"¥#,#0.00元", "\"¥\"#,##0.00\"元\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terminal::excel_number_format(c.display), c.excel) << c.display;
  }
}

TEST(ExcelCellsTest, LongTextsAreCutOnCharacterBoundaries) {
  const QString fits(32767, QLatin1Char('x'));
  EXPECT_EQ(terminal::excel_cell_text(fits), fits);
  const QString pair = QString::fromUtf8("😀");
  QString over = QString(32766, QLatin1Char('x')) + pair;  // the pair would straddle the limit
  EXPECT_EQ(terminal::excel_cell_text(over), QString(32766, QLatin1Char('x')));
}

QString hash_hex(const QString& s) {
  return QString::fromLatin1(
      QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// A workbook over 7 MB: the shared strings run through many CONTINUE records (texts of
// surrogate pairs and CJK cut at every alignment) and the compound file's allocation
// table needs extension sectors beyond the header's 109.
TEST(XlsWorkbookTest, LargeWorkbookReadsBack) {
  ExportTable table;
  table.columns = {{QStringLiteral("日志"), false, ""}, {QStringLiteral("序号"), true, "#,#0"}};
  const QString pieces[] = {QString::fromUtf8("😀"), QString::fromUtf8("中"), QStringLiteral("a")};
  for (int r = 0; r < 1300; ++r) {
    QString s = QString::number(r) + QLatin1Char(':');
    for (int i = 0; s.size() < 2990 + r % 7; ++i) s += pieces[(i + r) % 3];
    table.rows.push_back({{s, std::nullopt}, {QString::number(r), static_cast<double>(r)}});
  }
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("large.xls"));
  QString error;
  ASSERT_TRUE(terminal::write_export(table, ExportFormat::kXls, path, &error))
      << error.toStdString();
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray header = file.read(512);
  ASSERT_EQ(header.size(), 512);
  EXPECT_GT(static_cast<uint8_t>(header[72]), 0) << "expected extension sectors";

  const QJsonObject read = read_back(ExportFormat::kXls, path, /*summary=*/true);
  const QJsonArray rows = read[QStringLiteral("rows")].toArray();
  ASSERT_EQ(rows.size(), static_cast<qsizetype>(table.rows.size() + 1));
  for (size_t r = 0; r < table.rows.size(); ++r) {
    const QJsonArray cells = rows[static_cast<qsizetype>(r + 1)].toArray();
    ASSERT_EQ(cells.size(), 2);
    EXPECT_EQ(cells[0].toString(), hash_hex(table.rows[r][0].text)) << "row " << r;
    EXPECT_EQ(cells[1].toDouble(), static_cast<double>(r));
  }
}

TEST(XlsWorkbookTest, TablesBeyondAWorksheetAreRefused) {
  ExportTable wide;
  wide.columns.resize(257, {QStringLiteral("c"), false, ""});
  ExportTable tall;
  tall.columns = {{QStringLiteral("c"), false, ""}};
  tall.rows.resize(65536, {ExportCell{QStringLiteral("x"), std::nullopt}});
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("big.xls"));
  QFile earlier(path);
  ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
  earlier.write("earlier");
  earlier.close();
  for (const ExportTable* table : {&wide, &tall}) {
    QString error;
    EXPECT_FALSE(terminal::write_export(*table, ExportFormat::kXls, path, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("Excel 97"))) << error.toStdString();
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("earlier"));
  }
  tall.rows.pop_back();  // 65535 rows and the captions fill the sheet exactly
  QString error;
  EXPECT_TRUE(terminal::write_export(tall, ExportFormat::kXls, path, &error))
      << error.toStdString();
}

// Small streams are padded to the size below which a reader would look for a mini stream.
TEST(CompoundFileTest, SmallStreamIsPaddedToRegularSectors) {
  const QByteArray file =
      terminal::compound_file_with_stream(QStringLiteral("Workbook"), QByteArray("abc"));
  // Header, 8 stream sectors, the directory and one allocation-table sector.
  EXPECT_EQ(file.size(), 512 * (1 + 8 + 1 + 1));
  EXPECT_EQ(file.mid(512, 3), QByteArray("abc"));
  EXPECT_EQ(file.left(8), QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
}

}  // namespace
