/*
 * Holds a fixed table of skin colours and serves it as names, as the first contents of the skin
 * file and as a QPalette. The file, once there, decides which names are offered, and it may hold
 * names the table lacks, so whoever turns a listed name into a palette must expect nullopt.
 * Nothing is cached: each LoadSkinList call reads the file again, or writes it when it is absent.
 */
#include "terminal/app/skin_list.h"

#include <QFile>
#include <array>

#include "common/atomic_file.h"

namespace terminal {
namespace {

struct SkinColours {
  const char* name;
  QRgb window;
  QRgb base;
  QRgb alternate;
  QRgb text;
  QRgb button;
  QRgb highlight;
  QRgb highlighted_text;
};

// One row per skin: window, base, alternate rows, text, buttons, selection, selected text.
constexpr std::array<SkinColours, 9> kSkins{{
    {"Blue", 0xDCE6F4, 0xFFFFFF, 0xEEF3FA, 0x1E395B, 0xC9D9EF, 0x3D7BC5, 0xFFFFFF},
    {"Black", 0x3A3A3A, 0x2B2B2B, 0x333333, 0xE8E8E8, 0x4A4A4A, 0xD08A2E, 0x000000},
    {"Silver", 0xE4E6EA, 0xFFFFFF, 0xF2F3F5, 0x202020, 0xD3D6DB, 0x6B7B95, 0xFFFFFF},
    {"Caramel", 0xE9DCC3, 0xFFFBF2, 0xF4EBDA, 0x3C2A14, 0xD9C6A3, 0x9B6B2C, 0xFFFFFF},
    {"Lilian", 0xE8E0F0, 0xFFFFFF, 0xF3EEF8, 0x2E2240, 0xD6CAE6, 0x7A5BA6, 0xFFFFFF},
    {"Money Twins", 0xD7E4D2, 0xFFFFFF, 0xECF3E9, 0x1F3318, 0xC2D6BA, 0x4C7F3A, 0xFFFFFF},
    {"Office 2007 Blue", 0xD5E4F2, 0xFFFFFF, 0xEAF1F9, 0x15428B, 0xBFD5EE, 0x2A5DA8, 0xFFFFFF},
    {"Coffee", 0xCDBBA6, 0xF6EFE6, 0xE8DCCD, 0x2B1D10, 0xB9A288, 0x6E4B2A, 0xFFFFFF},
    {"UserSkin", 0xF0F0F0, 0xFFFFFF, 0xF5F5F5, 0x000000, 0xE1E1E1, 0x0078D7, 0xFFFFFF},
}};

// Must equal the name in the table's row, because LoadSkinList drops that row by comparing text.
constexpr const char* kUserSkin = "UserSkin";

}  // namespace

QStringList BuiltInSkinNames() {
  QStringList names;
  for (const SkinColours& skin : kSkins) names << QString::fromUtf8(skin.name);
  return names;
}

QStringList LoadSkinList(const QString& path, QString* error) {
  QFile file(path);
  // An existing file wins even when it is empty: the result is then an empty list, and the
  // built-in names are not put back.
  if (file.exists()) {
    if (!file.open(QIODevice::ReadOnly)) {
      if (error) *error = file.errorString();
      return {};
    }
    QStringList names;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
      // Trimming also removes the carriage return of the line ends written below:
      // "Blue\r\n\r\nCoffee\r\n" gives Blue and Coffee.
      const QString name = line.trimmed();
      if (!name.isEmpty()) names << name;
    }
    return names;
  }
  QStringList names = BuiltInSkinNames();
  names.removeAll(QString::fromLatin1(kUserSkin));
  const QByteArray text = (names.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
  std::string reason;
  // The write stands first in the condition, so it happens even when the caller passes no error
  // pointer.
  if (!write_file_atomically(path.toStdString(), std::string_view(text.constData(), text.size()),
                             0644, &reason) &&
      error) {
    *error = QString::fromStdString(reason);
  }
  return names;
}

std::optional<QPalette> SkinPalette(const QString& name) {
  for (const SkinColours& skin : kSkins) {
    if (name != QString::fromUtf8(skin.name)) continue;
    QPalette palette;
    // QColor made from a QRgb ignores the alpha byte, so 0x1E395B is opaque: red 0x1E, green 0x39,
    // blue 0x5B.
    const QColor text(skin.text);
    palette.setColor(QPalette::Window, QColor(skin.window));
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(skin.base));
    palette.setColor(QPalette::AlternateBase, QColor(skin.alternate));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(skin.button));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::ToolTipBase, QColor(skin.base));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Highlight, QColor(skin.highlight));
    palette.setColor(QPalette::HighlightedText, QColor(skin.highlighted_text));
    return palette;
  }
  return std::nullopt;
}

}  // namespace terminal
