#include "terminal/export/xls_workbook.h"

#include <QHash>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "terminal/export/compound_file.h"
#include "terminal/export/excel_cells.h"
#include "terminal/export/le_bytes.h"

namespace terminal {

namespace {

constexpr int kMaxRows = 65536;
constexpr int kMaxColumns = 256;
constexpr qsizetype kMaxRecordData = 8224;  // a longer record goes on in CONTINUE records

// Record types.
constexpr uint16_t kBof = 0x0809;
constexpr uint16_t kEof = 0x000A;
constexpr uint16_t kCodePage = 0x0042;
constexpr uint16_t kWindow1 = 0x003D;
constexpr uint16_t kFont = 0x0031;
constexpr uint16_t kFormat = 0x041E;
constexpr uint16_t kXf = 0x00E0;
constexpr uint16_t kStyle = 0x0293;
constexpr uint16_t kBoundSheet = 0x0085;
constexpr uint16_t kSst = 0x00FC;
constexpr uint16_t kContinue = 0x003C;
constexpr uint16_t kExtSst = 0x00FF;
constexpr uint16_t kColInfo = 0x007D;
constexpr uint16_t kDimensions = 0x0200;
constexpr uint16_t kNumber = 0x0203;
constexpr uint16_t kLabelSst = 0x00FD;
constexpr uint16_t kWindow2 = 0x023E;

// Cell formats: 15 style formats, the default cell format, the captions' bold one, then
// one per distinct number format of the columns.
constexpr uint16_t kDefaultXf = 15;
constexpr uint16_t kCaptionXf = 16;
constexpr uint16_t kFirstNumberXf = 17;
constexpr uint16_t kFirstCustomFormat = 164;
constexpr uint16_t kBoldFont = 5;  // font 4 does not exist in BIFF8: the fifth record is 5

void put_record(QByteArray& out, uint16_t type, const QByteArray& body) {
  Q_ASSERT(body.size() <= kMaxRecordData);
  put_u16(out, type);
  put_u16(out, static_cast<uint16_t>(body.size()));
  out.append(body);
}

QByteArray bof(uint16_t substream) {
  QByteArray b;
  put_u16(b, 0x0600);  // BIFF8
  put_u16(b, substream);
  put_u16(b, 0x0DBB);  // build
  put_u16(b, 0x07CC);  // year
  put_u32(b, 0);
  put_u32(b, 0x00000006);  // lowest version that can read it: BIFF8
  return b;
}

QByteArray font(bool bold) {
  const QString name = QStringLiteral("Arial");
  QByteArray b;
  put_u16(b, 200);  // 10 points in twips
  // Bit 0 repeats the weight's bold mark, as older readers take it from there.
  put_u16(b, bold ? 0x0001 : 0);
  put_u16(b, 0x7FFF);  // automatic colour
  put_u16(b, bold ? 700 : 400);
  put_u16(b, 0);  // no super- or subscript
  put_u8(b, 0);   // no underline
  put_u8(b, 0);   // family
  put_u8(b, 1);   // default character set
  put_u8(b, 0);
  put_u8(b, static_cast<uint8_t>(name.size()));
  put_u8(b, 1);  // UTF-16
  put_utf16(b, name);
  return b;
}

QByteArray format_record(uint16_t index, const QString& code) {
  QByteArray b;
  put_u16(b, index);
  put_u16(b, static_cast<uint16_t>(code.size()));
  put_u8(b, 1);
  put_utf16(b, code);
  return b;
}

QByteArray xf(uint16_t font_index, uint16_t format_index, bool style) {
  QByteArray b;
  put_u16(b, font_index);
  put_u16(b, format_index);
  put_u16(b, style ? 0xFFF5 : 0x0001);  // locked; a style has no parent, a cell has style 0
  put_u8(b, 0x20);                      // aligned at the bottom
  put_u8(b, 0);                         // no rotation
  put_u8(b, 0);                         // no indent
  uint8_t used = 0;
  if (!style) {
    if (format_index != 0) used |= 0x04;
    if (font_index != 0) used |= 0x08;
  }
  put_u8(b, used);
  put_u32(b, 0);  // no borders
  put_u32(b, 0);
  put_u16(b, 0x20C0);  // pattern colours: system foreground and background
  return b;
}

// The shared string table: SST and its CONTINUE records, and the EXTSST index over them.
class StringTable {
 public:
  uint32_t add(const QString& text) {
    ++total_;
    auto it = index_.constFind(text);
    if (it != index_.constEnd()) return *it;
    const auto id = static_cast<uint32_t>(strings_.size());
    index_.insert(text, id);
    strings_.push_back(text);
    return id;
  }

  // Appends the records to the workbook stream out.
  void write(QByteArray& out) const {
    const uint16_t per_bucket =
        static_cast<uint16_t>(std::max<size_t>(8, (strings_.size() + 127) / 128));
    struct Bucket {
      uint32_t stream_pos;
      uint16_t record_offset;
    };
    std::vector<Bucket> buckets;

    QByteArray body;
    put_u32(body, total_);
    put_u32(body, static_cast<uint32_t>(strings_.size()));
    uint16_t type = kSst;
    qsizetype record_start = out.size();
    auto flush = [&] {
      put_record(out, type, body);
      type = kContinue;
      body.clear();
      record_start = out.size();
    };
    for (size_t i = 0; i < strings_.size(); ++i) {
      const QString& s = strings_[i];
      // The length and flags never split from the first character.
      if (body.size() + 3 + (s.isEmpty() ? 0 : 2) > kMaxRecordData) flush();
      if (i % per_bucket == 0) {
        const qsizetype offset = 4 + body.size();
        buckets.push_back(
            {static_cast<uint32_t>(record_start + offset), static_cast<uint16_t>(offset)});
      }
      put_u16(body, static_cast<uint16_t>(s.size()));
      put_u8(body, 1);  // UTF-16
      qsizetype done = 0;
      while (done < s.size()) {
        qsizetype room = (kMaxRecordData - body.size()) / 2;
        qsizetype n = std::min(room, s.size() - done);
        // A surrogate pair stays in one record.
        if (n > 0 && done + n < s.size() && s.at(done + n - 1).isHighSurrogate()) --n;
        if (n == 0) {
          flush();
          put_u8(body, 1);  // a string going on in a CONTINUE repeats its flags
          continue;
        }
        put_utf16(body, s, done, n);
        done += n;
      }
    }
    flush();

    QByteArray ext;
    put_u16(ext, per_bucket);
    for (const Bucket& bucket : buckets) {
      put_u32(ext, bucket.stream_pos);
      put_u16(ext, bucket.record_offset);
      put_u16(ext, 0);
    }
    put_record(out, kExtSst, ext);
  }

 private:
  QHash<QString, uint32_t> index_;
  std::vector<QString> strings_;
  uint32_t total_ = 0;
};

// A column's width in 1/256 of a character: its widest text, within bounds.
uint16_t column_width(const ExportTable& table, size_t column) {
  qsizetype widest = table.columns[column].caption.size();
  for (const auto& row : table.rows) widest = std::max(widest, row[column].text.size());
  widest = std::clamp<qsizetype>(widest, 8, 60);
  return static_cast<uint16_t>((widest + 2) * 256);
}

}  // namespace

bool build_xls_workbook(const ExportTable& table, QByteArray* out, QString* error,
                        std::vector<SheetCell>* cut) {
  const size_t columns = table.columns.size();
  if (columns > static_cast<size_t>(kMaxColumns)) {
    *error =
        QStringLiteral("Excel 97 工作表最多 %1 列，表格有 %2 列").arg(kMaxColumns).arg(columns);
    return false;
  }
  if (table.rows.size() + 1 > static_cast<size_t>(kMaxRows)) {
    *error = QStringLiteral("Excel 97 工作表最多 %1 行（含标题行），表格有 %2 行")
                 .arg(kMaxRows)
                 .arg(table.rows.size() + 1);
    return false;
  }

  // One number format and one cell format per distinct format of the columns, the n-th
  // being number format 164 + n in cell format 17 + n.
  std::vector<std::string> formats;
  std::map<std::string, uint16_t> format_slot;
  std::vector<uint16_t> column_xf(columns, kDefaultXf);
  for (size_t c = 0; c < columns; ++c) {
    if (!table.columns[c].numeric) continue;
    const std::string code = excel_number_format(table.columns[c].number_format);
    if (code == "General") continue;
    auto [it, added] = format_slot.emplace(code, static_cast<uint16_t>(formats.size()));
    if (added) formats.push_back(code);
    column_xf[c] = static_cast<uint16_t>(kFirstNumberXf + it->second);
  }

  // The worksheet first, so the shared strings are known.
  StringTable strings;
  QByteArray sheet;
  put_record(sheet, kBof, bof(0x0010));
  for (size_t c = 0; c < columns; ++c) {
    QByteArray b;
    put_u16(b, static_cast<uint16_t>(c));
    put_u16(b, static_cast<uint16_t>(c));
    put_u16(b, column_width(table, c));
    put_u16(b, kDefaultXf);
    put_u16(b, 0);
    put_u16(b, 0);
    put_record(sheet, kColInfo, b);
  }
  {
    QByteArray b;
    put_u32(b, 0);
    put_u32(b, columns ? static_cast<uint32_t>(table.rows.size() + 1) : 0);
    put_u16(b, 0);
    put_u16(b, static_cast<uint16_t>(columns));
    put_u16(b, 0);
    put_record(sheet, kDimensions, b);
  }
  auto put_text = [&](int row, size_t column, uint16_t xf_index, const QString& text) {
    if (text.size() > kMaxCellText) cut->push_back({static_cast<size_t>(row), column});
    QByteArray b;
    put_u16(b, static_cast<uint16_t>(row));
    put_u16(b, static_cast<uint16_t>(column));
    put_u16(b, xf_index);
    put_u32(b, strings.add(excel_cell_text(text)));
    put_record(sheet, kLabelSst, b);
  };
  for (size_t c = 0; c < columns; ++c) put_text(0, c, kCaptionXf, table.columns[c].caption);
  for (size_t r = 0; r < table.rows.size(); ++r) {
    const int row = static_cast<int>(r) + 1;
    for (size_t c = 0; c < columns; ++c) {
      const ExportCell& cell = table.rows[r][c];
      if (table.columns[c].numeric && cell.number && std::isfinite(*cell.number)) {
        QByteArray b;
        put_u16(b, static_cast<uint16_t>(row));
        put_u16(b, static_cast<uint16_t>(c));
        put_u16(b, column_xf[c]);
        put_f64(b, *cell.number);
        put_record(sheet, kNumber, b);
      } else if (!cell.text.isEmpty()) {
        put_text(row, c, kDefaultXf, cell.text);
      }
    }
  }
  {
    QByteArray b;
    put_u16(b, 0x06B6);  // grid lines, headers, zeros, outline symbols, selected
    put_u16(b, 0);       // first visible row
    put_u16(b, 0);       // first visible column
    put_u16(b, 0x40);    // header colour: automatic
    put_u16(b, 0);
    put_u16(b, 0);  // zoom levels: default
    put_u16(b, 0);
    put_u16(b, 0);
    put_u16(b, 0);
    put_record(sheet, kWindow2, b);
  }
  put_record(sheet, kEof, {});

  // Workbook globals.
  QByteArray stream;
  put_record(stream, kBof, bof(0x0005));
  {
    QByteArray b;
    put_u16(b, 1200);  // texts are UTF-16
    put_record(stream, kCodePage, b);
  }
  {
    QByteArray b;
    put_u16(b, 0);
    put_u16(b, 0);
    put_u16(b, 0x4000);  // window size in twips
    put_u16(b, 0x2000);
    put_u16(b, 0x0038);  // horizontal and vertical scroll bars, sheet tabs
    put_u16(b, 0);       // active sheet
    put_u16(b, 0);       // first visible tab
    put_u16(b, 1);       // selected tabs
    put_u16(b, 0x0258);  // tab bar width ratio
    put_record(stream, kWindow1, b);
  }
  for (int i = 0; i < 4; ++i) put_record(stream, kFont, font(false));
  put_record(stream, kFont, font(true));
  for (size_t n = 0; n < formats.size(); ++n) {
    put_record(stream, kFormat,
               format_record(static_cast<uint16_t>(kFirstCustomFormat + n),
                             QString::fromStdString(formats[n])));
  }
  for (int i = 0; i < 15; ++i) put_record(stream, kXf, xf(0, 0, true));
  put_record(stream, kXf, xf(0, 0, false));
  put_record(stream, kXf, xf(kBoldFont, 0, false));
  for (size_t n = 0; n < formats.size(); ++n) {
    put_record(stream, kXf, xf(0, static_cast<uint16_t>(kFirstCustomFormat + n), false));
  }
  {
    QByteArray b;
    put_u16(b, 0x8000);  // built-in style on cell format 0
    put_u8(b, 0);        // "Normal"
    put_u8(b, 0xFF);
    put_record(stream, kStyle, b);
  }
  const qsizetype sheet_offset_field = stream.size() + 4;
  {
    const QString name = QStringLiteral("Sheet1");
    QByteArray b;
    put_u32(b, 0);  // the sheet's position, set below
    put_u8(b, 0);   // visible
    put_u8(b, 0);   // worksheet
    put_u8(b, static_cast<uint8_t>(name.size()));
    put_u8(b, 1);
    put_utf16(b, name);
    put_record(stream, kBoundSheet, b);
  }
  strings.write(stream);
  put_record(stream, kEof, {});

  const qsizetype sheet_pos = stream.size();
  stream.append(sheet);
  if (stream.size() > 0x7FFFFFFF) {
    *error = QStringLiteral("表格太大，Excel 97 工作簿容纳不下");
    return false;
  }
  patch_u32(stream, sheet_offset_field, static_cast<uint32_t>(sheet_pos));
  *out = compound_file_with_stream(QStringLiteral("Workbook"), std::move(stream));
  return true;
}

}  // namespace terminal
