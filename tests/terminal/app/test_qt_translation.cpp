// Qt's own buttons and dialogs speak Chinese once Qt's Chinese catalogue is installed, and
// the program runs on with Qt's English texts when the catalogue is missing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QTranslator>
#include <memory>
#include <string>

#include "terminal/app/qt_translation.h"

namespace {

// One row serves both tests: the Chinese text is expected with the catalogue installed, the
// English text without it.
struct StandardButtonText {
  QDialogButtonBox::StandardButton button;
  const char* english;
  const char* chinese;
};

// The ampersand marks the keyboard mnemonic and is part of the compared text.
const StandardButtonText kStandardButtonTexts[] = {
    {QDialogButtonBox::Ok, "OK", "确定"},      {QDialogButtonBox::Cancel, "Cancel", "取消"},
    {QDialogButtonBox::Yes, "&Yes", "是(&Y)"}, {QDialogButtonBox::No, "&No", "否(&N)"},
    {QDialogButtonBox::Save, "Save", "保存"},
};

// A new button box is made for each call so that its text is looked up with the translators
// installed at that moment. The text is returned by value and outlives the box.
QString standard_button_text(QDialogButtonBox::StandardButton which) {
  QDialogButtonBox box(which);
  return box.button(which)->text();
}

bool qt_chinese_catalogue_installed() {
  return QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                           QStringLiteral("/qtbase_zh_CN.qm"));
}

TEST(QtChineseTranslation, StandardButtonsAndTheFileDialogShowChinese) {
  if (!qt_chinese_catalogue_installed()) {
    GTEST_SKIP() << "Qt's Chinese catalogue qtbase_zh_CN.qm is not installed in "
                 << QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString()
                 << " (Debian package qt6-translations-l10n)";
  }
  // Destroying a QTranslator also removes it from the application, so the Chinese texts end with
  // this test and do not reach the English checks in the next one.
  std::unique_ptr<QTranslator> installed(InstallQtChineseTranslation(*qApp));
  ASSERT_NE(installed, nullptr);
  for (const StandardButtonText& c : kStandardButtonTexts) {
    EXPECT_EQ(standard_button_text(c.button), QString::fromUtf8(c.chinese)) << c.english;
  }
  QFileDialog dialog(nullptr, QStringLiteral("导出"));
  // A native dialog would have no Qt button box to search.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // Save mode gives the dialog a save button, whose text carries a mnemonic here, unlike the plain
  // one in the table.
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  const auto* buttons = dialog.findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  QStringList texts;
  for (const QAbstractButton* button : buttons->buttons()) texts << button->text();
  EXPECT_TRUE(texts.contains(QStringLiteral("保存(&S)"))) << texts.join('|').toStdString();
  EXPECT_TRUE(texts.contains(QStringLiteral("取消"))) << texts.join('|').toStdString();
}

TEST(QtChineseTranslation, MissingCatalogueLeavesQtsOwnTexts) {
  // A folder without the catalogue stands for a system where it is missing, whatever is installed
  // here.
  QTemporaryDir empty;
  ASSERT_TRUE(empty.isValid());
  // The capture starts before the call, because the log line is written during it.
  testing::internal::CaptureStdout();
  EXPECT_EQ(InstallQtChineseTranslation(*qApp, empty.path()), nullptr);
  // The log line (its echo on standard output) names the file it looked for.
  const std::string logged = testing::internal::GetCapturedStdout();
  EXPECT_NE(
      logged.find(QDir(empty.path()).filePath(QStringLiteral("qtbase_zh_CN.qm")).toStdString()),
      std::string::npos)
      << logged;
  for (const StandardButtonText& c : kStandardButtonTexts) {
    EXPECT_EQ(standard_button_text(c.button), QString::fromUtf8(c.english));
  }
}

}  // namespace
