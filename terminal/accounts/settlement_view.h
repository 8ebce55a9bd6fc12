// SettlementView: the settlement window "结算单" (TFrmSettlement), a dialog the main
// window runs modally and frees afterwards. A bar (account, date "yyyy/MM/dd",
// "查日结单", "查月结单" without action, "保存到文件...", the hidden "确认结算单", "关闭")
// over the statement in a read-only text without wrapping, in a monospaced face that has
// CJK glyphs, so the statement's columns line up. What the buttons do is the
// SettlementController's.
//
// GUI thread only.
#pragma once

#include <QDialog>
#include <functional>

#include "terminal/accounts/settlement_controller.h"
#include "terminal/widgets/prompts.h"

class QComboBox;
class QDateEdit;
class QPlainTextEdit;
class QPushButton;

namespace terminal {

class SettlementView : public QDialog {
  Q_OBJECT

 public:
  // The file chooser of "保存到文件..."; an empty name: cancelled. The default is a
  // QFileDialog with the text-file filter (*.txt); tests give their own.
  using FileChooser = std::function<QString(QWidget* parent)>;

  // data, link and prompts must outlive the window.
  SettlementView(TdmData& data, const LibraryLink& link, Prompts& prompts,
                 QWidget* parent = nullptr);

  SettlementController& controller() { return controller_; }
  void set_file_chooser(FileChooser chooser) { file_chooser_ = std::move(chooser); }

  // The monospaced face the statement is shown in.
  static QFont StatementFont();

  // "查日结单": the chosen date as "yyyymmdd".
  void dbQueryDayClick();
  // "保存到文件...": the statement, UTF-8, written whole; a failure is reported.
  void dbSaveClick();

 private:
  void FillAccounts();

  WindowPrompts prompts_;
  SettlementController controller_;
  FileChooser file_chooser_;
  QComboBox* cb_account_ = nullptr;
  QDateEdit* de_date_ = nullptr;
  QPlainTextEdit* edt_context_ = nullptr;
  QPushButton* db_confirm_ = nullptr;
};

}  // namespace terminal
