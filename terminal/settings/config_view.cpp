/*
 * A settings page that shows the software title and lets the operator change the password. The
 * button's handler checks both passwords, sends them in an st_cpack through link_ and counts the
 * request in changes_waiting_. The answer comes back through listener_ as an event of this widget,
 * where event() takes the record and ShowAnswer lowers the count and reports the result.
 */
#include "terminal/settings/config_view.h"

#include <string.h>

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolBar>

#include "common/gbk.h"
#include "gateway/type_codes.h"
#include "terminal/bridge/fut_rsp_manager.h"
#include "terminal/bridge/rtn_data_command.h"
#include "terminal/bridge/terminal_events.h"
#include "terminal/data/ini_options.h"
#include "terminal/settings/login_dialog.h"
#include "terminal/widgets/prompts.h"

namespace terminal {

namespace {

// Length in GBK bytes, as the password limit counts bytes: "中a" is 2 characters but 3 bytes.
int gbk_size(const QString& text) {
  return static_cast<int>(utf8_to_gbk(text.toStdString()).size());
}

}  // namespace

TFrmConfig::TFrmConfig(const LibraryLink& link, TIniOptions& options, Prompts& prompts,
                       QWidget* parent)
    : TFrmConfig(link, options, prompts, TFutRspManager::Instance(), parent) {}

// Taking the bridge as a parameter lets a caller supply one other than the shared instance. The
// listener is set up for TID_SvcPasswordUpdate alone, with this widget as its receiver.
TFrmConfig::TFrmConfig(const LibraryLink& link, TIniOptions& options, Prompts& prompts,
                       TFutRspManager* bridge, QWidget* parent)
    : TFrmBaseGrid(prompts, parent),
      link_(link),
      options_(options),
      listener_(std::make_unique<TRtnDataCommand>(
          this, std::vector<uint32_t>{TID_SvcPasswordUpdate}, bridge)) {
  setObjectName(QStringLiteral("FrmConfig"));
  setWindowTitle(QStringLiteral("系统设置"));
  // The page builds on TFrmBaseGrid but shows no table, so the inherited parts are hidden, not
  // removed.
  grid()->setVisible(false);
  info_panel()->setVisible(false);
  bar()->setVisible(false);  // its query and save are not used; top is hidden anyway

  auto* page = new QWidget(this);
  page->setObjectName(QStringLiteral("ConfigPage"));
  auto* form = new QFormLayout;
  edtTitle_ = new QLineEdit(page);
  edtTitle_->setObjectName(QStringLiteral("edtTitle"));
  edtTitle_->setReadOnly(true);
  // Read once from options_; a later change there does not appear here.
  edtTitle_->setText(QString::fromStdString(options_.title));
  edtTitle_->setMinimumWidth(320);
  form->addRow(QStringLiteral("软件标题"), edtTitle_);

  auto* group = new QGroupBox(QStringLiteral("修改操作员密码"), page);
  group->setObjectName(QStringLiteral("grpPassword"));
  auto* group_form = new QFormLayout(group);
  edtoldpass_ = new QLineEdit(group);
  edtoldpass_->setObjectName(QStringLiteral("edtoldpass"));
  edtoldpass_->setEchoMode(QLineEdit::Password);
  edtnewpass_ = new QLineEdit(group);
  edtnewpass_->setObjectName(QStringLiteral("edtnewpass"));
  edtnewpass_->setEchoMode(QLineEdit::Password);
  change_button_ = new QPushButton(QStringLiteral("修改密码"), group);
  change_button_->setObjectName(QStringLiteral("SpeedButton1"));
  group_form->addRow(QStringLiteral("原密码"), edtoldpass_);
  group_form->addRow(QStringLiteral("新密码"), edtnewpass_);
  group_form->addRow(QString(), change_button_);
  connect(change_button_, &QPushButton::clicked, this, &TFrmConfig::SpeedButton1Click);

  // One column of a form's width at the page's top left.
  auto* column = new QVBoxLayout;
  column->addLayout(form);
  column->addWidget(group);
  column->addStretch(1);
  auto* row = new QHBoxLayout(page);
  row->setContentsMargins(16, 16, 16, 16);
  row->addLayout(column);
  row->addStretch(1);
  layout()->addWidget(page);
}

TFrmConfig::~TFrmConfig() = default;

bool TFrmConfig::event(QEvent* e) {
  if (e->type() == rtn_data_event_type()) {
    st_cpack record;
    // One event takes at most one record, and it counts as handled even when Take has none.
    if (listener_->Take(&record)) ShowAnswer(record);
    return true;
  }
  return TFrmBaseGrid::event(e);
}

void TFrmConfig::ShowAnswer(const st_cpack& answer) {
  if (changes_waiting_ == 0) return;  // another page's change
  --changes_waiting_;
  // vsmess may fill its field without a closing NUL, so strnlen stops at the field's size. The
  // text is GBK and is converted before it is shown.
  const QString message =
      QString::fromStdString(
          gbk_to_utf8(std::string(answer.body.vsmess,
                                  strnlen(answer.body.vsmess, sizeof answer.body.vsmess))))
          .trimmed();
  // A nonzero error_id is a failure; without a message its number is shown instead.
  if (answer.error_id != 0) {
    prompts().Error(QStringLiteral("修改密码"),
                    QStringLiteral("修改密码失败：%1")
                        .arg(message.isEmpty() ? QString::number(answer.error_id) : message));
  } else {
    prompts().Information(QStringLiteral("修改密码"),
                          message.isEmpty() ? QStringLiteral("密码已修改") : message);
  }
}

void TFrmConfig::SpeedButton1Click() {
  const QString old_password = edtoldpass_->text();
  const QString new_password = edtnewpass_->text();
  // Each failed check returns with the fields untouched, so the user can correct the entry. The
  // texts are not trimmed, so spaces count as part of a password.
  if (old_password.isEmpty() || new_password.isEmpty()) {
    prompts().Error(QStringLiteral("错误"), QStringLiteral("请输入原密码和新密码！"));
    return;
  }
  if (gbk_size(old_password) > kServiceLoginFieldBytes ||
      gbk_size(new_password) > kServiceLoginFieldBytes) {
    prompts().Error(QStringLiteral("错误"),
                    QStringLiteral("密码不能超过%1个字节！").arg(kServiceLoginFieldBytes));
    return;
  }
  // The record carries GBK text, so a character without a GBK form could not arrive as typed.
  if (!first_outside_gbk(old_password.toStdString()).empty() ||
      !first_outside_gbk(new_password.toStdString()).empty()) {
    prompts().Error(QStringLiteral("错误"),
                    QStringLiteral("密码含有GBK无法表示的字符，请改用其他字符！"));
    return;
  }
  st_cpack pack;
  clear_cpack(pack);
  pack.rt = TID_SvcPasswordUpdate;
  // A link without Fut_GetNextRequestID sends request id 0.
  pack.rid = static_cast<uint32_t>(link_.Fut_GetNextRequestID ? link_.Fut_GetNextRequestID() : 0);
  put_gbk(pack.body.sname, options_.investor_id);
  put_gbk(pack.body.sname2, old_password.toStdString());
  put_gbk(pack.body.sall_name, new_password.toStdString());
  // Only a request that returned 0 is counted, as ShowAnswer reports nothing while the count is 0.
  if (link_.Fut_Request && link_.Fut_Request(&pack) == 0) ++changes_waiting_;
  // The gateway copied it; neither password stays behind on the stack.
  explicit_bzero(&pack, sizeof pack);
  // The fields are emptied whether or not the request was accepted, so the passwords do not stay
  // on the page.
  edtoldpass_->clear();
  edtnewpass_->clear();
}

}  // namespace terminal
