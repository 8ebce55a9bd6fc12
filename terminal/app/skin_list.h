// Skins: named colour palettes for the whole application. The names offered are the
// lines of "skin.dat" in the current folder; at the first start (no such file) the file is
// written with the built-in names, all but "UserSkin" (a name kept for a user's own
// palette, which nothing defines). GUI thread only.
#pragma once

#include <QPalette>
#include <QString>
#include <QStringList>
#include <optional>

namespace terminal {

constexpr const char* kSkinFile = "skin.dat";

// The built-in skin names, "UserSkin" included, in menu order.
QStringList BuiltInSkinNames();

// The skin list: the non-empty lines of path (UTF-8) when the file exists; otherwise
// the built-in names without "UserSkin", written to path (whole, 0644). A file that
// cannot be written still gives the list; *error (when given) then says why.
QStringList LoadSkinList(const QString& path, QString* error = nullptr);

// The palette of a built-in skin; nullopt for a name without one.
std::optional<QPalette> SkinPalette(const QString& name);

}  // namespace terminal
