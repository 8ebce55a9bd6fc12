// TFrmLogin: the modal login dialog ("登录") shown before the main window. It takes the
// account service's user and password, starts the libraries the first time a login is
// tried, sends the service login 1001 and ends with OK when the service's answer is good.
// Cancel or closing it ends without OK (the program then shuts down).
//
// The dialog reaches the data module only through LoginHost, so tests build it over their
// own. Its listener (filter 1001) is created with the dialog; the dispatcher's listener,
// made before it, sees every answer first.
//
// GUI thread only.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "terminal/bridge/library_link.h"
#include "terminal/widgets/prompts.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TFutRspManager;
class TRtnDataCommand;
struct TIniOptions;
struct st_cpack;

namespace terminal {

struct LoginHost {
  // Starts the libraries; only the first call of a run does anything (the data module's
  // StartApis).
  std::function<void()> start_apis;
  // Stores a refused login's error number and text (GBK, as the record carries it) as the
  // data module's trade-login error.
  std::function<void(int error_id, const std::string& message_gbk)> store_login_error;
  // The server names of the server list, in its order.
  std::function<QStringList()> server_names;
  // Runs the communication settings window (made once) and answers the server chosen
  // there, if any. Unset while that window does not exist: "通讯设置" stays disabled.
  std::function<std::optional<QString>()> run_server_settings;
};

// The longest user or password the service login carries, in GBK bytes.
constexpr int kServiceLoginFieldBytes = 20;

class TFrmLogin : public QDialog {
  Q_OBJECT

 public:
  // Reads INVESTOR_ID, SVRNAME and AUTO from options and registers the listener with
  // bridge. link, options and prompts must outlive the dialog.
  TFrmLogin(LoginHost host, const LibraryLink& link, TIniOptions& options, Prompts& prompts,
            TFutRspManager* bridge, QWidget* parent = nullptr);
  ~TFrmLogin() override;

  // The login steps: checks the fields, disables "登录", starts the libraries, sends 1001.
  void btnLoginClick();
  // Acts on one taken record: only a 1001 answer counts.
  void HandleAnswer(const st_cpack& record);
  // Advances the bar by 10 while it is below 100 and shows text in the status panel.
  void ShowProgress(const QString& text);

  QLineEdit* user_edit() const { return edtUser_; }
  QLineEdit* password_edit() const { return edtPass_; }
  QPushButton* login_button() const { return btnLogin_; }
  QPushButton* cancel_button() const { return btnCancel_; }
  QProgressBar* progress() const { return pb_; }
  QLabel* status_panel() const { return status_; }
  QComboBox* server_box() const { return cbServer_; }

  bool event(QEvent* e) override;
  // FormClose: writes SVRNAME and AUTO into the options, however the dialog ends.
  void done(int result) override;

 private:
  void btnServerClick();
  void FillServers();

  LoginHost host_;
  const LibraryLink& link_;
  TIniOptions& options_;
  WindowPrompts prompts_;
  std::unique_ptr<TRtnDataCommand> listener_;
  QLineEdit* edtUser_ = nullptr;
  QLineEdit* edtPass_ = nullptr;
  QPushButton* btnLogin_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
  QPushButton* btnServer_ = nullptr;
  QComboBox* cbServer_ = nullptr;
  QCheckBox* cbAuto_ = nullptr;
  QLabel* server_label_ = nullptr;
  QProgressBar* pb_ = nullptr;
  QLabel* status_ = nullptr;
};

}  // namespace terminal
