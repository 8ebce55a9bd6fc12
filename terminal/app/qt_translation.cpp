/*
 * Loads one Qt catalogue into a translator parented to the application and installs it, so Qt
 * looks its own texts up there.
 */
#include "terminal/app/qt_translation.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

#include "common/log.h"

QTranslator* InstallQtChineseTranslation(QCoreApplication& app, const QString& folder) {
  const QString name = QStringLiteral("qtbase_zh_CN");
  auto* translator = new QTranslator(&app);
  // Installing is tried only once loading worked. On either failure the unused translator is
  // deleted at once instead of staying with app.
  if (!translator->load(name, folder) || !QCoreApplication::installTranslator(translator)) {
    delete translator;
    write_log(kLogLevelError, 0, "Qt的中文翻译%s不可用, Qt的按钮和文件对话框显示英文",
              QDir(folder).filePath(name + QStringLiteral(".qm")).toStdString().c_str());
    return nullptr;
  }
  return translator;
}

QTranslator* InstallQtChineseTranslation(QCoreApplication& app) {
  return InstallQtChineseTranslation(app, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}
