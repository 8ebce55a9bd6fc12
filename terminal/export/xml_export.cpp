/*
 * Writes a table as an XML document held in memory: first the columns with their types and
 * formats, then the rows, whose cells carry only the shown text. Captions and cell texts go
 * through xml_write_text and formats through xml_safe, so that no character XML forbids reaches
 * the writer.
 */
#include "terminal/export/xml_export.h"

#include <QString>
#include <QXmlStreamWriter>

namespace terminal {

namespace {

bool allowed_in_xml(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

QString xml_safe(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    // A valid pair is copied whole and its second unit skipped; it encodes U+10000 to U+10FFFF,
    // all allowed. Below, single units are tested, so a lone surrogate, U+0001 or U+FFFE becomes
    // one U+FFFD.
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      out += c;
      out += text.at(++i);
    } else if (c.isSurrogate() || !allowed_in_xml(c.unicode())) {
      out += QChar(0xFFFD);
    } else {
      out += c;
    }
  }
  return out;
}

// Element text; a CR goes out as a character reference, since parsers fold a raw one.
void xml_write_text(QXmlStreamWriter& xml, const QString& text) {
  // The reference goes between the parts: "a\rb" gives a, the reference, b, and a lone CR gives
  // two empty parts and just the reference.
  const QStringList parts = xml_safe(text).split(QLatin1Char('\r'));
  for (qsizetype i = 0; i < parts.size(); ++i) {
    if (i) xml.writeEntityReference(QStringLiteral("#13"));
    if (!parts[i].isEmpty()) xml.writeCharacters(parts[i]);
  }
}

}  // namespace

QByteArray xml_document(const ExportTable& table) {
  QByteArray out;
  QXmlStreamWriter xml(&out);
  xml.setAutoFormatting(true);
  xml.writeStartDocument();
  xml.writeStartElement(QStringLiteral("table"));
  xml.writeStartElement(QStringLiteral("columns"));
  for (const ExportColumn& column : table.columns) {
    xml.writeStartElement(QStringLiteral("column"));
    xml.writeAttribute(QStringLiteral("type"),
                       column.numeric ? QStringLiteral("number") : QStringLiteral("text"));
    if (column.numeric && !column.number_format.empty()) {
      xml.writeAttribute(QStringLiteral("format"),
                         xml_safe(QString::fromStdString(column.number_format)));
    }
    xml_write_text(xml, column.caption);
    xml.writeEndElement();
  }
  xml.writeEndElement();
  for (const auto& row : table.rows) {
    xml.writeStartElement(QStringLiteral("row"));
    for (const ExportCell& cell : row) {
      // An empty text still gets its element, so a cell's position keeps telling its column.
      xml.writeStartElement(QStringLiteral("cell"));
      xml_write_text(xml, cell.text);
      xml.writeEndElement();
    }
    xml.writeEndElement();
  }
  xml.writeEndElement();
  xml.writeEndDocument();
  return out;
}

}  // namespace terminal
