// TFrmConfig ("系统设置"): the terminal's title, read only, and the change of the
// operator's password at the account service ("修改密码" sends 1004 for the remembered
// service user). The service's answer reaches the system log through the dispatcher; the
// page does not wait for it. Empty fields and passwords longer than the service login's
// field are refused with a message and nothing is sent.
//
// GUI thread only.
#pragma once

#include "terminal/base_grid.h"
#include "terminal/library_link.h"

class QGroupBox;
class QLineEdit;
class QPushButton;
struct TIniOptions;

namespace terminal {

class TFrmConfig : public TFrmBaseGrid {
  Q_OBJECT

 public:
  // link, options and prompts must outlive the page.
  TFrmConfig(const LibraryLink& link, TIniOptions& options, Prompts& prompts,
             QWidget* parent = nullptr);

  // "修改密码": checks both fields, sends 1004 and empties them.
  void SpeedButton1Click();
  // The page has nothing to save.
  void export_grid(QTableView*) override {}

  QLineEdit* title_edit() const { return edtTitle_; }
  QLineEdit* old_password_edit() const { return edtoldpass_; }
  QLineEdit* new_password_edit() const { return edtnewpass_; }
  QPushButton* change_button() const { return change_button_; }

 private:
  const LibraryLink& link_;
  TIniOptions& options_;
  QLineEdit* edtTitle_ = nullptr;
  QLineEdit* edtoldpass_ = nullptr;
  QLineEdit* edtnewpass_ = nullptr;
  QPushButton* change_button_ = nullptr;
};

}  // namespace terminal
