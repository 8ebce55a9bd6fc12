/*
 * Signs the operator in at the account service and keeps the dialog open until the service agrees.
 * btnLoginClick() checks the input, starts the APIs and sends the request without waiting. The
 * answer comes back as an event, which event() takes from listener_ and passes to HandleAnswer();
 * that either accepts the dialog or makes it ready for another try. The login button stays
 * disabled between request and answer. Server name and automatic login go back to the options
 * whenever the dialog ends, the user only after a successful login.
 */
#include "terminal/settings/login_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include "common/gbk.h"
#include "common/text_helpers.h"
#include "gateway/st_cpack.h"
#include "gateway/type_codes.h"
#include "terminal/bridge/request_id.h"
#include "terminal/bridge/rtn_data_command.h"
#include "terminal/bridge/terminal_events.h"
#include "terminal/data/ini_options.h"
#include "terminal/widgets/prompts.h"

namespace terminal {

TFrmLogin::TFrmLogin(LoginHost host, const LibraryLink& link, TIniOptions& options,
                     Prompts& prompts, TFutRspManager* bridge, QWidget* parent)
    : QDialog(parent),
      host_(std::move(host)),
      link_(link),
      options_(options),
      prompts_(prompts, this) {
  setObjectName(QStringLiteral("FrmLogin"));
  setWindowTitle(QStringLiteral("登录"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);

  auto* fields = new QGridLayout;
  // Returns the label so that a row's caption can be hidden together with its field, as the server
  // row needs below.
  auto add_row = [&](int row, const QString& caption, QWidget* field) {
    auto* label = new QLabel(caption, this);
    label->setBuddy(field);
    fields->addWidget(label, row, 0);
    fields->addWidget(field, row, 1);
    return label;
  };
  cbServer_ = new QComboBox(this);
  cbServer_->setObjectName(QStringLiteral("cbServer"));
  cbServer_->setEditable(true);
  server_label_ = add_row(0, QStringLiteral("服务器"), cbServer_);
  edtUser_ = new QLineEdit(this);
  edtUser_->setObjectName(QStringLiteral("edtUser"));
  add_row(1, QStringLiteral("用户名"), edtUser_);
  edtPass_ = new QLineEdit(this);
  edtPass_->setObjectName(QStringLiteral("edtPass"));
  edtPass_->setEchoMode(QLineEdit::Password);
  add_row(2, QStringLiteral("密码"), edtPass_);
  fields->setColumnMinimumWidth(1, 220);

  btnServer_ = new QPushButton(QStringLiteral("通讯设置"), this);
  btnServer_->setObjectName(QStringLiteral("btnServer"));
  // Buttons in a QDialog are auto-default, so one with the focus would take the Enter key from
  // btnLogin_. Switching this off here and for btnCancel_ keeps Enter on the login.
  btnServer_->setAutoDefault(false);
  cbAuto_ = new QCheckBox(QStringLiteral("自动"), this);
  cbAuto_->setObjectName(QStringLiteral("cbAuto"));
  btnLogin_ = new QPushButton(QStringLiteral("登录"), this);
  btnLogin_->setObjectName(QStringLiteral("btnLogin"));
  btnLogin_->setDefault(true);
  btnCancel_ = new QPushButton(QStringLiteral("取消"), this);
  btnCancel_->setObjectName(QStringLiteral("btnCancel"));
  btnCancel_->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnServer_);
  buttons->addWidget(cbAuto_);
  buttons->addStretch(1);
  buttons->addWidget(btnLogin_);
  buttons->addWidget(btnCancel_);

  pb_ = new QProgressBar(this);
  pb_->setObjectName(QStringLiteral("pb"));
  pb_->setRange(0, 100);
  pb_->setValue(0);
  pb_->setTextVisible(true);
  auto* bar = new QStatusBar(this);
  bar->setObjectName(QStringLiteral("dxStatusBar1"));
  bar->setSizeGripEnabled(false);
  status_ = new QLabel(bar);
  status_->setObjectName(QStringLiteral("StatusPanel0"));
  bar->addWidget(status_, 1);

  auto* layout = new QVBoxLayout(this);
  // The outer layout has no side margins so that the progress and status bars reach the edges; the
  // inner body layout brings its own margins for the fields and buttons.
  layout->setContentsMargins(0, 12, 0, 0);
  auto* body = new QVBoxLayout;
  body->setContentsMargins(18, 0, 18, 6);
  body->addLayout(fields);
  body->addSpacing(8);
  body->addLayout(buttons);
  layout->addLayout(body);
  layout->addWidget(pb_);
  layout->addWidget(bar);
  setMinimumWidth(360);

  // The server choice is not offered yet: the service's address comes from config.ini.
  for (QWidget* hidden : {static_cast<QWidget*>(cbServer_), static_cast<QWidget*>(btnServer_),
                          static_cast<QWidget*>(cbAuto_), static_cast<QWidget*>(server_label_)}) {
    // Hidden widgets keep working: cbServer_ still carries the server name and cbAuto_ the
    // automatic login, and done() reads both.
    hidden->setVisible(false);
  }
  btnServer_->setEnabled(static_cast<bool>(host_.run_server_settings));

  connect(btnLogin_, &QPushButton::clicked, this, &TFrmLogin::btnLoginClick);
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnServer_, &QPushButton::clicked, this, &TFrmLogin::btnServerClick);
  connect(cbServer_, &QComboBox::currentTextChanged, this,
          [this](const QString& text) { options_.server_name = text.toStdString(); });

  // FormCreate.
  listener_ = std::make_unique<TRtnDataCommand>(this, std::vector<uint32_t>{TID_SvcLogin}, bridge);
  edtUser_->setText(QString::fromStdString(options_.investor_id));
  const QString server = QString::fromStdString(options_.server_name);
  // The names are filled in while the box is still empty, and the saved server is set afterwards.
  // As the box is editable, a saved name that is not in the list is kept as its text.
  FillServers();
  cbServer_->setCurrentText(server);
  cbAuto_->setChecked(options_.auto_login);
  if (!edtUser_->text().isEmpty()) edtPass_->setFocus();
}

TFrmLogin::~TFrmLogin() = default;

void TFrmLogin::FillServers() {
  // Clearing and filling the box changes its current text, and the handler of currentTextChanged
  // would write each change to options_.server_name. Blocking the signals and restoring the text
  // leaves the chosen server as it was.
  const QSignalBlocker quiet(cbServer_);
  const QString current = cbServer_->currentText();
  cbServer_->clear();
  if (host_.server_names) cbServer_->addItems(host_.server_names());
  cbServer_->setCurrentText(current);
}

void TFrmLogin::ShowProgress(const QString& text) {
  // Each step adds 10 and stops at 100: a first attempt shows 10 while loading, 20 when the
  // request goes out and 30 with the answer.
  if (pb_->value() < 100) pb_->setValue(std::min(100, pb_->value() + 10));
  status_->setText(text);
}

void TFrmLogin::btnLoginClick() {
  const QString user = edtUser_->text();
  const QString password = edtPass_->text();
  // All checks come before the button is disabled and the APIs are started, so a refused input
  // leaves the dialog ready for correction.
  if (user.isEmpty() || password.isEmpty()) {
    prompts_.Error(QStringLiteral("错误"), QStringLiteral("请输入用户账号和交易密码！"));
    return;
  }
  // A character GBK cannot hold would reach the service as '?': it would check another
  // user or password. The password's character is not named.
  if (const std::string bad = first_outside_gbk(user.toStdString()); !bad.empty()) {
    prompts_.Error(QStringLiteral("错误"),
                   QStringLiteral("用户账号中的字符\"%1\"无法以GBK发送，请改用其他字符！")
                       .arg(QString::fromStdString(bad)));
    return;
  }
  if (!first_outside_gbk(password.toStdString()).empty()) {
    prompts_.Error(QStringLiteral("错误"),
                   QStringLiteral("交易密码含有GBK无法表示的字符，请改用其他字符！"));
    return;
  }
  // The record's fields hold 20 bytes: a longer user or password would reach the service
  // cut, and the service would check another one.
  const std::string user_gbk = utf8_to_gbk(user.toStdString());
  const std::string password_gbk = utf8_to_gbk(password.toStdString());
  // The limit counts GBK bytes, not characters: ten common Chinese characters take 30 bytes in
  // UTF-8 but 20 in GBK and just pass, while an eleventh is refused.
  if (user_gbk.size() > kServiceLoginFieldBytes || password_gbk.size() > kServiceLoginFieldBytes) {
    prompts_.Error(
        QStringLiteral("错误"),
        QStringLiteral("用户账号和交易密码均不能超过%1个字节！").arg(kServiceLoginFieldBytes));
    return;
  }
  // Prevents a second request while the first is unanswered. HandleAnswer() enables the button
  // again after a refusal.
  btnLogin_->setEnabled(false);
  ShowProgress(QStringLiteral("加载功能模块..."));
  // Runs on each attempt that passes the checks, so a retry after a refused login calls start_apis
  // again.
  if (host_.start_apis) host_.start_apis();
  ShowProgress(QStringLiteral("请求登录..."));
  st_cpack request;
  clear_cpack(request);
  request.rt = TID_SvcLogin;
  request.rid = static_cast<uint32_t>(TRequestID(link_).Next());
  copy_field(request.body.sname, user_gbk.c_str());
  copy_field(request.body.sname2, password_gbk.c_str());
  link_.Fut_Request(&request);
  // The password leaves no copy behind on the stack.
  volatile char* secret = request.body.sname2;
  // The record is not read again, so plain writes could be dropped as having no effect; writing
  // through a volatile pointer keeps them.
  for (size_t i = 0; i < sizeof request.body.sname2; ++i) secret[i] = 0;
}

void TFrmLogin::HandleAnswer(const st_cpack& record) {
  if (record.rt != TID_SvcLogin) return;
  if (record.error_id != 0) {
    const std::string message_gbk(record.body.vsmess,
                                  strnlen(record.body.vsmess, sizeof record.body.vsmess));
    // The host receives the message in GBK as the service sent it; only the text shown in the
    // dialog is converted to UTF-8.
    if (host_.store_login_error) host_.store_login_error(record.error_id, message_gbk);
    const QString message = QString::fromStdString(gbk_to_utf8(message_gbk));
    ShowProgress(message);
    prompts_.Error(QStringLiteral("登录"), message);
    btnLogin_->setEnabled(true);
    // The next attempt counts from 0 again instead of continuing at 30.
    pb_->setValue(0);
    return;
  }
  ShowProgress(QStringLiteral("登录成功"));
  // The user is remembered only once the service has accepted it, and before accept() ends the
  // dialog.
  options_.investor_id = edtUser_->text().toStdString();
  accept();
}

bool TFrmLogin::event(QEvent* e) {
  if (e->type() == rtn_data_event_type()) {
    st_cpack record;
    // Take() may have no record to give; the event counts as handled in either case and does not
    // go on to QDialog.
    if (listener_->Take(&record)) HandleAnswer(record);
    return true;
  }
  return QDialog::event(e);
}

// accept(), reject() and closing the window all end here, so the server and the automatic login
// are kept even when the user cancels.
void TFrmLogin::done(int result) {
  options_.server_name = cbServer_->currentText().toStdString();
  options_.auto_login = cbAuto_->isChecked();
  QDialog::done(result);
}

void TFrmLogin::btnServerClick() {
  if (!host_.run_server_settings) return;
  const std::optional<QString> chosen = host_.run_server_settings();
  // The list is read again even when nothing was chosen; the box then keeps its text. A chosen
  // name is set with signals on, so it also reaches options_.server_name at once.
  FillServers();
  if (chosen && !chosen->isEmpty()) cbServer_->setCurrentText(*chosen);
}

}  // namespace terminal
