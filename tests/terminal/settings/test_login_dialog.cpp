// The login dialog: checks of the fields, the service login it sends, and what a good or
// a refused answer from the bridge does; cancel and close write the dialog's options.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "common/gbk.h"
#include "common/text_helpers.h"
#include "gateway/type_codes.h"
#include "terminal/bridge/fut_rsp_manager.h"
#include "terminal/data/ini_options.h"
#include "terminal/settings/login_dialog.h"
#include "tests/terminal/support/recording_prompts.h"
#include "tests/terminal/support/terminal_test_support.h"

namespace {

using terminal::TFrmLogin;

struct Sent {
  uint32_t rt;
  uint32_t rid;
  std::string user;
  std::string password;
};
std::vector<Sent> g_sent;
// Keeps counting across the tests of one process and is not reset by SetUp(). It is raised before
// use, so the first id handed out is 101.
int g_next_rid = 100;

int CV_STDCALL record_request(st_cpack* record) {
  // strnlen() stops at 21 bytes, so a field filled without a terminating zero is not read past
  // that length.
  g_sent.push_back({record->rt, record->rid,
                    std::string(record->body.sname, strnlen(record->body.sname, 21)),
                    std::string(record->body.sname2, strnlen(record->body.sname2, 21))});
  return 0;
}
int CV_STDCALL next_rid() { return ++g_next_rid; }

class LoginDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_sent.clear();
    link_.Fut_Request = record_request;
    link_.Fut_GetNextRequestID = next_rid;
    // The host's callbacks only count or record, so a test can tell whether the APIs were started
    // and which error was stored.
    host_.start_apis = [this] { ++started_; };
    host_.store_login_error = [this](int error_id, const std::string& message) {
      errors_.push_back({error_id, message});
    };
    host_.server_names = [] { return QStringList{"电信主站", "联通备用"}; };
    // These values must be set before Make(), because a new dialog takes its starting user, server
    // and check box from them.
    options_.investor_id = "svcuser";
    options_.server_name = "联通备用";
    options_.auto_login = true;
  }

  std::unique_ptr<TFrmLogin> Make() {
    auto dialog = std::make_unique<TFrmLogin>(host_, link_, options_, prompts_, &bridge_);
    dialog->show();
    return dialog;
  }

  // Hands the dialog a service answer through the bridge and lets it act.
  void Answer(TFrmLogin& dialog, int error_id, const char* message) {
    // Uses the request id of the latest sent record, so a login must have been sent before; back()
    // on an empty list is undefined.
    st_cpack answer = terminal_test::service_login_answer(error_id == 0, g_sent.back().rid);
    answer.error_id = error_id;
    put_gbk(answer.body.vsmess, message);
    bridge_.Deliver(&answer);
    // A sent login leaves the button disabled. It therefore becomes enabled again only through a
    // refusal, and the wait ends on either outcome.
    ASSERT_TRUE(terminal_test::process_events_until([&] {
      return dialog.result() == QDialog::Accepted || dialog.login_button()->isEnabled();
    }));
  }

  TFutRspManager bridge_;
  LibraryLink link_;
  terminal::LoginHost host_;
  TIniOptions options_;
  terminal_test::RecordingPrompts prompts_;
  int started_ = 0;
  std::vector<std::pair<int, std::string>> errors_;
};

TEST_F(LoginDialogTest, StartsFromTheOptionsWithTheServerChoiceHidden) {
  auto dialog = Make();
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("登录"));
  EXPECT_EQ(dialog->user_edit()->text(), QStringLiteral("svcuser"));
  EXPECT_EQ(dialog->password_edit()->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(dialog->login_button()->isDefault());
  EXPECT_EQ(dialog->login_button()->text(), QStringLiteral("登录"));
  EXPECT_EQ(dialog->cancel_button()->text(), QStringLiteral("取消"));
  EXPECT_EQ(dialog->server_box()->count(), 2);
  EXPECT_EQ(dialog->server_box()->currentText(), QStringLiteral("联通备用"));
  // The widgets are looked up by object name. The dialog itself is on screen by now, so an
  // invisible child is one that was hidden on purpose.
  for (const char* hidden : {"cbServer", "btnServer", "cbAuto"}) {
    ASSERT_NE(dialog->findChild<QWidget*>(hidden), nullptr) << hidden;
    EXPECT_FALSE(dialog->findChild<QWidget*>(hidden)->isVisible()) << hidden;
  }
  EXPECT_TRUE(dialog->findChild<QCheckBox*>("cbAuto")->isChecked());
}

TEST_F(LoginDialogTest, RefusesEmptyTooLongOrNonGbkFieldsWithoutSendingAnything) {
  struct Case {
    const char* user;
    const char* password;
    const char* message;
  };
  const Case cases[] = {
      {"", "secret", "请输入用户账号和交易密码！"},
      {"svcuser", "", "请输入用户账号和交易密码！"},
      {"svcuser", "123456789012345678901", "用户账号和交易密码均不能超过20个字节！"},
      {"账户服务的一位用户名字", "secret", "用户账号和交易密码均不能超过20个字节！"},  // 22 bytes
      // Characters GBK cannot hold would go out as '?': another user or password.
      {"svcuser", "pw😀x", "交易密码含有GBK无法表示的字符，请改用其他字符！"},
      {"user😀", "secret", "用户账号中的字符\"😀\"无法以GBK发送，请改用其他字符！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    prompts_.shown.clear();
    // Each case gets a new dialog, so no text or state carries over from the one before.
    auto dialog = Make();
    dialog->user_edit()->setText(QString::fromUtf8(c.user));
    dialog->password_edit()->setText(QString::fromUtf8(c.password));
    QTest::mouseClick(dialog->login_button(), Qt::LeftButton);
    // Exactly one message is expected even where more than one check could apply, and the button
    // stays usable for another try.
    ASSERT_EQ(prompts_.shown.size(), 1u);
    EXPECT_EQ(prompts_.shown[0].kind, "error");
    EXPECT_EQ(prompts_.shown[0].title, QStringLiteral("错误"));
    EXPECT_EQ(prompts_.shown[0].text, QString::fromUtf8(c.message));
    EXPECT_TRUE(dialog->login_button()->isEnabled());
  }
  EXPECT_TRUE(g_sent.empty());
  EXPECT_EQ(started_, 0);
}

TEST_F(LoginDialogTest, GoodAnswerEndsWithOkAndKeepsTheUser) {
  auto dialog = Make();
  dialog->user_edit()->setText(QStringLiteral("交易员01"));                  // 8 GBK bytes
  dialog->password_edit()->setText(QStringLiteral("12345678901234567890"));  // exactly 20
  QTest::mouseClick(dialog->login_button(), Qt::LeftButton);
  EXPECT_EQ(started_, 1);
  EXPECT_FALSE(dialog->login_button()->isEnabled());
  EXPECT_EQ(dialog->status_panel()->text(), QStringLiteral("请求登录..."));
  EXPECT_EQ(dialog->progress()->value(), 20);
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0].rt, TID_SvcLogin);
  EXPECT_EQ(g_sent[0].rid, 101u);
  // The name leaves as GBK bytes, not as the UTF-8 of the edit field: three characters of two
  // bytes each plus 01 make 8.
  EXPECT_EQ(g_sent[0].user, utf8_to_gbk("交易员01"));
  EXPECT_EQ(g_sent[0].password, "12345678901234567890");

  // Another type never reaches the dialog.
  st_cpack other = terminal_test::make_record(TID_SvcLogin + 1, 101);
  // The record carries the login's request id 101 and differs in type alone, so the id by itself
  // must not be enough to reach the dialog.
  bridge_.Deliver(&other);
  Answer(*dialog, 0, "");
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(dialog->status_panel()->text(), QStringLiteral("登录成功"));
  // The typed user replaces svcuser in the options after the good answer, in UTF-8 and not in the
  // GBK form that was sent.
  EXPECT_EQ(options_.investor_id, "交易员01");
  EXPECT_TRUE(prompts_.shown.empty());
}

TEST_F(LoginDialogTest, RefusedAnswerIsShownAndASecondTryTakesANewRid) {
  auto dialog = Make();
  dialog->password_edit()->setText(QStringLiteral("wrong"));
  QTest::mouseClick(dialog->login_button(), Qt::LeftButton);
  Answer(*dialog, 7, "用户名或密码错误");
  EXPECT_NE(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(dialog->status_panel()->text(), QStringLiteral("用户名或密码错误"));
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].text, QStringLiteral("用户名或密码错误"));
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].first, 7);
  // The stored error keeps the bytes as the service sent them, in GBK, while the panel and the
  // prompt show decoded text.
  EXPECT_EQ(errors_[0].second, utf8_to_gbk("用户名或密码错误"));
  EXPECT_TRUE(dialog->login_button()->isEnabled());
  // The progress falls back to 0 and the button is enabled, so the same dialog can be used for the
  // second try.
  EXPECT_EQ(dialog->progress()->value(), 0);
  EXPECT_EQ(options_.investor_id, "svcuser");

  dialog->password_edit()->setText(QStringLiteral("right"));
  QTest::mouseClick(dialog->login_button(), Qt::LeftButton);
  ASSERT_EQ(g_sent.size(), 2u);
  // With a new id, the answer to the second try can be told from one to the first.
  EXPECT_NE(g_sent[1].rid, g_sent[0].rid);
  EXPECT_EQ(g_sent[1].password, "right");
  Answer(*dialog, 0, "");
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(LoginDialogTest, CancelEndsWithoutLoginAndWritesTheDialogOptions) {
  auto dialog = Make();
  dialog->findChild<QCheckBox*>("cbAuto")->setChecked(false);
  dialog->server_box()->setCurrentText(QStringLiteral("电信主站"));
  QTest::mouseClick(dialog->cancel_button(), Qt::LeftButton);
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_TRUE(g_sent.empty());
  EXPECT_EQ(started_, 0);
  // Cancelling still writes the server and the automatic login choice to the options, although
  // nothing was sent and no API was started.
  EXPECT_EQ(options_.server_name, "电信主站");
  EXPECT_FALSE(options_.auto_login);
}

}  // namespace
