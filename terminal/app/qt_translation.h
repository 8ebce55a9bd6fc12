// Qt's own texts (the standard buttons of message boxes and button boxes, the file
// dialog) in Chinese, as the rest of the program.
#pragma once

#include <QString>

class QCoreApplication;
class QTranslator;

// Loads Qt's Chinese catalogue "qtbase_zh_CN.qm" from `folder` (Qt's translations
// folder: Debian's qt6-translations-l10n installs it there) into a translator owned by
// `app` and installs it. Returns the translator, or nullptr when the file is missing or
// unreadable: the program then runs with Qt's English texts, and a log line says so
// (the log is open once the units initialised). GUI thread, after `app` exists.
QTranslator* InstallQtChineseTranslation(QCoreApplication& app, const QString& folder);
// The same from Qt's translations folder.
QTranslator* InstallQtChineseTranslation(QCoreApplication& app);
