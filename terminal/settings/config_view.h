// TFrmConfig ("系统设置"): the terminal's title, read only, and the change of the
// operator's password at the account service ("修改密码" sends 1004 for the remembered
// service user). The service's answer reaches the system log through the dispatcher, and
// the page shows it in a box when it comes (the page does not wait for it). Empty fields
// and passwords longer than the service login's field are refused with a message and
// nothing is sent.
//
// GUI thread only.
#pragma once

#include <memory>

#include "terminal/bridge/library_link.h"
#include "terminal/widgets/base_grid.h"

class QGroupBox;
class QLineEdit;
class QPushButton;
struct TIniOptions;
class TFutRspManager;
class TRtnDataCommand;

namespace terminal {

class TFrmConfig : public TFrmBaseGrid {
  Q_OBJECT

 public:
  // link, options and prompts must outlive the page. The service's answers come through
  // bridge (none when null).
  TFrmConfig(const LibraryLink& link, TIniOptions& options, Prompts& prompts,
             QWidget* parent = nullptr);
  TFrmConfig(const LibraryLink& link, TIniOptions& options, Prompts& prompts,
             TFutRspManager* bridge, QWidget* parent = nullptr);
  ~TFrmConfig() override;

  // "修改密码": checks both fields, sends 1004 and empties them.
  void SpeedButton1Click();
  // The page has nothing to save.
  void export_grid(QTableView*) override {}

  QLineEdit* title_edit() const { return edtTitle_; }
  QLineEdit* old_password_edit() const { return edtoldpass_; }
  QLineEdit* new_password_edit() const { return edtnewpass_; }
  QPushButton* change_button() const { return change_button_; }

 protected:
  bool event(QEvent* e) override;

 private:
  // The service's answer to a change this page sent: a box with its text.
  void ShowAnswer(const st_cpack& answer);

  const LibraryLink& link_;
  TIniOptions& options_;
  QLineEdit* edtTitle_ = nullptr;
  QLineEdit* edtoldpass_ = nullptr;
  QLineEdit* edtnewpass_ = nullptr;
  QPushButton* change_button_ = nullptr;
  std::unique_ptr<TRtnDataCommand> listener_;
  int changes_waiting_ = 0;  // changes sent whose answer has not come
};

}  // namespace terminal
