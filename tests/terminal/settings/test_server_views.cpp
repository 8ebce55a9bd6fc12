// The server list, the communication settings and the settings page over the data module
// and the dispatcher with a recording link: what a query, a save and the navigator send,
// what stays pending, connect-time tests on loopback, the fastest choice, and the
// password change's checks.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <cstring>

#include "common/gbk.h"
#include "common/text_helpers.h"
#include "terminal/data/data_module.h"
#include "terminal/data/data_monitor.h"
#include "terminal/data/log_window_hook.h"
#include "terminal/data/text_cipher.h"
#include "terminal/settings/config_view.h"
#include "terminal/settings/front_speed_test.h"
#include "terminal/settings/server_grid_delegate.h"
#include "terminal/settings/server_list_view.h"
#include "terminal/settings/server_set_view.h"
#include "tests/support/program_folder.h"
#include "tests/terminal/support/recording_link.h"
#include "tests/terminal/support/recording_prompts.h"
#include "tests/terminal/support/terminal_test_support.h"

namespace {

using corvane::test::ProgramFolder;
using terminal::Dataset;
using terminal::Value;
using terminal_test::link_recorder;
using terminal_test::process_events_until;

// Tests the server list, the communication settings and the password page against a real data
// module whose link only records what is sent. Service answers enter through FutRspCallback and
// reach the datasets once the event loop runs, so the helpers wait for the result. Edits go
// through the table's data source as a user's would; a save turns the pending changes into
// requests, which sent() reads and clears. Speed tests connect to listeners on the local machine
// and must leave no change to save.
struct Entry {
  std::string name;
  std::string add1;
  std::string add2;
};

// The account service's answer for one stored entry.
st_cpack server_answer(const Entry& e, const char* broker = "9999") {
  st_cpack record = terminal_test::make_record(TID_SvcQryServer);
  record.rec_count = 1;
  record.success = 1;
  // Texts that can hold Chinese go through put_gbk(), since the record carries GBK. The helpers
  // below look for the entry's name in this same field.
  put_gbk(record.body.scusttypes, e.name);
  copy_field(record.body.sbankname, "CTP");
  copy_field(record.body.sbankname2, broker);
  put_gbk(record.body.scert_addr, e.add1);
  put_gbk(record.body.ssectypes, e.add2);
  put_gbk(record.body.vsvarstr0, "期货公司");
  copy_field(record.body.vsvarstr1, "app-1");
  copy_field(record.body.vsvarstr2, "auth-code-1");
  return record;
}

class ServerViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link_recorder().reset();
    link_ = terminal_test::recording_link();
    options_.investor_id = "u8001";
    // The data module is built from the filled link and options, and the monitor from the data
    // module, so this order has to stay.
    dm_ = std::make_unique<TdmData>(folder_.path(), link_, options_);
    monitor_ = std::make_unique<TFrmDataMonitor>(*dm_);
    // An empty hook keeps logged errors from bringing up a window during the tests. TearDown()
    // takes it out again, as it is global.
    SetShowLogWindowHook([] {});
    terminal_test::mark_service_logged_in();
    // The login mark takes effect only while events are processed, so the tests start once the
    // data module has seen it.
    ASSERT_TRUE(process_events_until([&] { return dm_->ServiceLoggedIn; }));
  }
  void TearDown() override { SetShowLogWindowHook({}); }

  Dataset& servers() { return dm_->ds("mdFutServers"); }
  // The service's answers to a query, through the bridge and the dispatcher.
  void answer(const std::vector<Entry>& entries) {
    for (const Entry& e : entries) {
      st_cpack record = server_answer(e);
      FutRspCallback(&record);
    }
    // Waits until every name is in the list. A name that was there before satisfies this at once,
    // so a test that repeats one empties the list first.
    ASSERT_TRUE(process_events_until([&] {
      for (const Entry& e : entries)
        if (!servers().find("name", {Value(e.name)})) return false;
      return true;
    }));
  }
  // Types a cell of the current grid like a user: through the data source.
  void type(terminal::TFrmServer& view, const std::string& name, const char* field,
            const QString& text) {
    // locate() moves the dataset's cursor to the row and leaves it there. Later steps, such as the
    // delete action after a rename, work on that row.
    ASSERT_TRUE(servers().locate("name", Value(name))) << name;
    auto& source = dm_->data_source("mdFutServers");
    ASSERT_TRUE(source.setData(source.index(servers().row(), source.column_of(field)), text))
        << name << " " << field;
  }
  // The requests sent since the last call, as "rt name success".
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (const st_cpack& p : link_recorder().requests)
      out.push_back(std::to_string(p.rt) + " " + gbk_to_utf8(p.body.scusttypes) + " " +
                    std::to_string(p.success));
    // Clearing makes each call report only what is new. References into the recorder's list are
    // invalid afterwards, so tests read or copy records before calling this.
    link_recorder().requests.clear();
    return out;
  }

  ProgramFolder folder_;
  LibraryLink link_;
  TIniOptions options_;
  terminal_test::RecordingPrompts prompts_;
  std::unique_ptr<TdmData> dm_;
  std::unique_ptr<TFrmDataMonitor> monitor_;
};

TEST_F(ServerViewsTest, QueryAsksTheServiceAndEmptiesTheListWithoutDeletingAnything) {
  terminal::TFrmServer view(*dm_, link_, options_, prompts_);
  answer({{"A", "127.0.0.1:1", ""}});
  // The list holds A at this point, so emptying it could be mistaken for a deletion to be sent;
  // the checks below rule that out.
  view.refresh_action()->trigger();
  ASSERT_EQ(link_recorder().requests.size(), 1u);
  const st_cpack& query = link_recorder().requests[0];
  EXPECT_EQ(+query.rt, TID_SvcQryServer);
  // The recorder was reset in SetUp(), and this is the first request to take an id from it.
  EXPECT_EQ(+query.rid, 1001u);
  EXPECT_STREQ(query.body.sname, "u8001");
  // The list is empty right after the query, before any answer has come in.
  EXPECT_TRUE(servers().is_empty());
  // The answers are the service's own rows: saving right after sends nothing.
  answer({{"A", "127.0.0.1:1", ""}, {"B", "127.0.0.1:2", ""}});
  EXPECT_EQ(servers().change_count(), 0);
  // Drops the recorded query, so the check after save() sees only what the save sends.
  sent();
  view.save();
  EXPECT_TRUE(sent().empty());
}

TEST_F(ServerViewsTest, SaveSendsEachChangeOnceRenamesLeaveUnderTheOldNameAndDeletesGoAtOnce) {
  terminal::TFrmServer view(*dm_, link_, options_, prompts_);
  answer({{"A", "a:1", ""}, {"B", "b:1", ""}, {"C", "c:1", ""}});
  // The new row's name is typed into the editor the navigator opened.
  view.show();
  view.append_entry();
  // The grid has one editor open, on the new row, so the first QLineEdit found is the right one.
  auto* editor = view.grid()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->setText(QStringLiteral("D"));
  QTest::keyClick(editor, Qt::Key_Return);
  QCoreApplication::processEvents();  // the editor closes
  type(view, "B", "add1", QStringLiteral("b:2"));
  type(view, "C", "name", QStringLiteral("C2"));
  // The row is found under its new name. Rename and broker change are two edits of one entry and
  // must leave as one request.
  type(view, "C2", "BrokerID", QStringLiteral("7777"));
  ASSERT_TRUE(servers().locate("name", Value(std::string("A"))));
  // D, B and C2 have unsaved edits at this moment. The deletion of A must go out alone, without
  // taking those along.
  view.delete_action()->trigger();
  // The deletion went to the service at once, with the entry's fields.
  ASSERT_EQ(link_recorder().requests.size(), 1u);
  EXPECT_STREQ(link_recorder().requests[0].body.sbankname2, "9999");
  EXPECT_EQ(sent(), std::vector<std::string>{"1003 A 1"});

  view.export_action()->trigger();  // "保存(&S)"
  // In what is recorded, 1002 stores an entry and 1003 removes one. The rename of C becomes a
  // removal of C followed by storing C2. The last number is 1 for the first request of a save and
  // 0 for those after it.
  const std::vector<std::string> expected = {"1002 D 1", "1002 B 0", "1003 C 0", "1002 C2 0"};
  // A copy, because the sent() call in the next check empties the recorder while the records are
  // still needed below.
  const std::vector<st_cpack> requests = link_recorder().requests;
  EXPECT_EQ(sent(), expected);
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_STREQ(requests[1].body.scert_addr, "b:2");
  EXPECT_STREQ(requests[3].body.sbankname2, "7777");  // sent deciphered
  EXPECT_EQ(gbk_to_utf8(requests[3].body.vsvarstr0), "期货公司");
  EXPECT_STREQ(requests[3].body.vsvarstr2, "auth-code-1");
  EXPECT_EQ(servers().change_count(), 0);
  // Accepted and merged: the next save has nothing to send.
  view.save();
  EXPECT_TRUE(sent().empty());
  // A renamed entry deleted before a save leaves under the name the service knows.
  type(view, "D", "name", QStringLiteral("D2"));
  // The cursor is still on the renamed row from the edit before. The service only knows D, as D2
  // was never saved.
  view.delete_action()->trigger();
  EXPECT_EQ(sent(), std::vector<std::string>{"1003 D 1"});
  view.save();
  EXPECT_TRUE(sent().empty());
  // One question for A and one for D2; the saves themselves raised no prompt.
  ASSERT_EQ(prompts_.shown.size(), 2u);  // the deletions' questions
  EXPECT_EQ(prompts_.shown[0].kind, "question");
}

TEST_F(ServerViewsTest, SaveThatTheGatewayRefusesStaysPendingAndNamelessEntriesAreRefused) {
  terminal::TFrmServer view(*dm_, link_, options_, prompts_);
  answer({{"A", "a:1", ""}});
  type(view, "A", "add1", QStringLiteral("a:2"));
  // Makes the link refuse requests from here on. The attempt is still recorded, which is how the
  // test sees that it was made.
  link_recorder().request_result = -1;
  view.save();
  EXPECT_EQ(sent(), std::vector<std::string>{"1002 A 1"});
  // The refused change has to stay pending, or the second save would have nothing to send.
  EXPECT_EQ(servers().change_count(), 1);
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].kind, "warning");
  link_recorder().request_result = 0;
  view.save();
  EXPECT_EQ(sent(), std::vector<std::string>{"1002 A 1"});
  EXPECT_EQ(servers().change_count(), 0);

  view.append_entry();  // no name typed
  view.save();
  EXPECT_TRUE(sent().empty());
  // The first prompt is the warning from the refused save, so the new one is at index 1.
  ASSERT_EQ(prompts_.shown.size(), 2u);
  EXPECT_EQ(prompts_.shown[1].text, QStringLiteral("服务器名称不能为空，未保存！"));
  // The nameless row is kept as a pending change, so the user can still give it a name.
  EXPECT_EQ(servers().change_count(), 1);
}

TEST_F(ServerViewsTest, ServiceRowsLeaveLocalEditsPendingAndTheGridMasksTheAuthCode) {
  terminal::TFrmServer view(*dm_, link_, options_, prompts_);
  answer({{"A", "a:1", ""}});
  type(view, "A", "add1", QStringLiteral("a:9"));
  // The answer arrives while the edit of A is unsaved, so storing B must neither merge that edit
  // nor count as an edit itself.
  answer({{"B", "b:1", ""}});
  const std::vector<Dataset::DeltaEntry> delta = servers().delta();
  ASSERT_EQ(delta.size(), 1u);  // A's edit, not B
  EXPECT_EQ(delta[0].change, Dataset::Change::kModified);

  const auto& source = dm_->data_source("mdFutServers");
  const int auth2 = source.column_of("auth2");
  ASSERT_GE(auth2, 0);
  QStyleOptionViewItem option;
  const QModelIndex cell = view.proxy()->index(0, auth2);
  auto* delegate = qobject_cast<terminal::ServerGridDelegate*>(view.grid()->itemDelegate());
  ASSERT_NE(delegate, nullptr);
  // Asking the delegate for its style option gives the text that would be painted, without drawing
  // anything. The model still holds the real value, so the mask exists only on the way to the
  // screen.
  delegate->initStyleOption(&option, cell);
  EXPECT_EQ(option.text, QStringLiteral("******"));
  EXPECT_EQ(view.proxy()->index(0, source.column_of("BrokerID")).data().toString(),
            QStringLiteral("9999"));
  EXPECT_EQ(view.proxy()->index(0, source.column_of("interfacetype")).data().toString(),
            QStringLiteral("CTP"));  // no adapter list: the id itself
  EXPECT_TRUE(view.export_table().columns.size() > 0);
  // The export has its own column list, so the masking in the grid does not cover it and the
  // column must be absent.
  for (const auto& column : view.export_table().columns)
    EXPECT_NE(column.caption, QStringLiteral("授权字段2"));
}

// Connect-time tests on loopback: a listening front shows its time, a closed one "超时"
// with the slowest value, two entries of one front both get its time, a front list is
// not tested; none of it is a change to save.
TEST_F(ServerViewsTest, SpeedTestMeasuresEveryTestableFrontAndChangesNothingToSave) {
  QTcpServer listening;
  ASSERT_TRUE(listening.listen(QHostAddress::LocalHost));
  QTcpServer closing;
  ASSERT_TRUE(closing.listen(QHostAddress::LocalHost));
  const QString open = QStringLiteral("127.0.0.1:%1").arg(listening.serverPort());
  // The port has to be read before close(), after which serverPort() returns 0.
  const QString closed = QStringLiteral("127.0.0.1:%1").arg(closing.serverPort());
  closing.close();
  terminal::TFrmServer view(*dm_, link_, options_, prompts_);
  // A pairs an open with a closed front. B has the open front in spaces, which are ignored, and a
  // list in the second field; C has a prefix that is not tested.
  answer({{"A", open.toStdString(), closed.toStdString()},
          {"B", " " + open.toStdString() + " ", open.toStdString() + ",127.0.0.1:9"},
          {"C", "tcp://" + open.toStdString(), ""}});
  view.speed_action()->trigger();

  auto at = [&](const char* name, const char* field) {
    // Reads through a bookmark instead of moving the cursor, so polling does not disturb the list
    // under test.
    const auto b = servers().find("name", {Value(std::string(name))});
    return servers().record_value(b, servers().field_index(field));
  };
  auto text = [&](const char* name, const char* field) {
    const Value v = at(name, field);
    // A speed that was never written may not hold a string; it then reads as empty instead of
    // throwing.
    return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : std::string();
  };
  auto measured = [&](const char* name) {
    const std::string s = text(name, "speed");
    // Asks for at least one character before the unit: 3ms passes, a bare ms does not.
    return s.size() > 2 && s.substr(s.size() - 2) == "ms";
  };
  ASSERT_TRUE(process_events_until(
      [&] { return measured("A") && measured("B") && text("A", "speed2") == "超时"; }, 60));
  EXPECT_EQ(std::get<int64_t>(at("A", "speedvalue2")), terminal::kSpeedFailed);
  EXPECT_EQ(text("B", "speed2"), "");  // a list of fronts
  EXPECT_EQ(text("C", "speed"), "");   // "tcp://" is not tested
  // stoll() stops at the first non-digit, so 12ms gives 12, which must equal the separate number
  // field.
  EXPECT_EQ(std::get<int64_t>(at("A", "speedvalue")), std::stoll(text("A", "speed")));
  EXPECT_EQ(servers().change_count(), 0);
  view.save();
  EXPECT_TRUE(sent().empty());
}

// The communication settings: a test moves the cursor to the fastest measured server; a
// server without a testable address keeps 0 and is never taken as fastest; "选择" answers
// the current server's name and closes the window.
TEST_F(ServerViewsTest, CommunicationSettingsChooseTheFastestMeasuredServer) {
  QTcpServer listening;
  ASSERT_TRUE(listening.listen(QHostAddress::LocalHost));
  QTcpServer closing;
  ASSERT_TRUE(closing.listen(QHostAddress::LocalHost));
  const quint16 closed_port = closing.serverPort();
  closing.close();
  Dataset& list = dm_->ds("mdServer");
  const struct {
    const char* name;
    const char* ip;
    int port;
  } rows[] = {{"未测", "", 0},
              {"关闭", "127.0.0.1", closed_port},
              {"可用", "127.0.0.1", listening.serverPort()}};
  for (const auto& r : rows) {
    list.append();
    list.set_value("servername", Value(std::string(r.name)));
    list.set_value("traderserverip", Value(std::string(r.ip)));
    list.set_value("traderserverport", Value(int64_t{r.port}));
    ASSERT_TRUE(list.post());
  }
  // Starts on the untested server in row 0, so ending on row 2 proves that the window moved the
  // cursor.
  list.first();
  terminal::TFrmServerSet window(dm_->data_source("mdServer"), prompts_);
  std::optional<QString> chosen;
  // run() blocks until the window closes, so the steps are queued beforehand and run inside its
  // event loop. They trigger no speed test, which means that opening the window starts it.
  QTimer::singleShot(0, &window, [&] {
    // Both results are awaited, not just the good one, so the closed server has had its chance to
    // be chosen wrongly.
    ASSERT_TRUE(process_events_until(
        [&] {
          return list.display_text_at(2, list.field_index("speed")).find("ms") !=
                     std::string::npos &&
                 list.display_text_at(1, list.field_index("speed")) == "超时";
        },
        60));
    EXPECT_EQ(list.row(), 2);
    EXPECT_EQ(list.display_text_at(0, list.field_index("speed")), "");
    // Closes the window and thereby ends run(), which answers with the server under the cursor.
    window.select_action()->trigger();
  });
  chosen = window.run();
  EXPECT_EQ(chosen, QStringLiteral("可用"));
  EXPECT_FALSE(window.isVisible());
  // Closed without a choice: no name.
  QTimer::singleShot(0, &window, [&] { window.close(); });
  EXPECT_EQ(window.run(), std::nullopt);
}

TEST_F(ServerViewsTest, CommunicationSettingsDropAnOpenEditWhenTheGridLosesTheFocus) {
  Dataset& list = dm_->ds("mdServer");
  list.append();
  list.set_value("servername", Value(std::string("主站")));
  ASSERT_TRUE(list.post());
  terminal::TFrmServerSet window(dm_->data_source("mdServer"), prompts_);
  // Gives the focus somewhere to go inside the same window. It is declared after the window and so
  // is destroyed before its parent.
  QLineEdit outside(&window);
  window.show();
  // Focus changes take effect only in an active window, so it is shown and activated first.
  window.activateWindow();
  const QModelIndex cell = window.proxy()->index(0, 0);
  window.grid()->setFocus();
  window.grid()->setCurrentIndex(cell);
  window.grid()->edit(cell);
  auto* editor = window.grid()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->setFocus();
  editor->setText(QStringLiteral("改名"));
  // Qt's standard delegate stores the text when its editor loses the focus. Here the edit must be
  // dropped, so the old name has to remain.
  outside.setFocus();
  QCoreApplication::processEvents();
  EXPECT_EQ(list.display_text_at(0, list.field_index("servername")), "主站");
}

TEST_F(ServerViewsTest, PasswordChangeSendsOnlyFilledGbkFieldsThatFitTheLogin) {
  options_.title = "对冲交易";
  terminal::TFrmConfig page(link_, options_, prompts_);
  EXPECT_EQ(page.title_edit()->text(), QStringLiteral("对冲交易"));
  EXPECT_TRUE(page.title_edit()->isReadOnly());
  EXPECT_EQ(page.new_password_edit()->echoMode(), QLineEdit::Password);
  const struct {
    const char* old_password;
    const char* new_password;
  } refused[] = {
      {"", "new"},
      {"old", ""},
      {"old", "123456789012345678901"},   // 21 bytes
      {"123456789012345678901", "new"},   // 21 bytes
      {"old", "密码密码密码密码密码密"},  // 11 characters, 22 GBK bytes
      {"pw😀x", "new"},                    // GBK cannot hold it: sent as "pw?x"
      {"old", "new😀"},
  };
  for (const auto& c : refused) {
    page.old_password_edit()->setText(QString::fromUtf8(c.old_password));
    // Both fields are set anew in each round, so a case does not depend on what the one before
    // left in them.
    page.new_password_edit()->setText(QString::fromUtf8(c.new_password));
    page.change_button()->click();
  }
  EXPECT_TRUE(link_recorder().requests.empty());
  // One prompt for each refused pair and no request at all: every check comes before the send.
  EXPECT_EQ(prompts_.shown.size(), std::size(refused));

  // This page is filled now but used only after the second page below is done. The ten characters
  // take 20 GBK bytes, the longest password that is accepted.
  page.old_password_edit()->setText(QStringLiteral("pw8001"));
  page.new_password_edit()->setText(QStringLiteral("密码密码密码密码密码"));  // 20 bytes
  // The request left on the stack is looked at right after the send (nothing runs in
  // between): both passwords must be gone.
  static const st_cpack* sent;
  // A lambda without captures converts to the link's function pointer. It can reach only statics
  // and globals, hence the static pointer and the shared recorder.
  link_.Fut_Request = [](st_cpack* pack) {
    sent = pack;
    link_recorder().requests.push_back(*pack);
    return 0;
  };
  // Made after the link was changed, so this page sends through the function above.
  terminal::TFrmConfig sending(link_, options_, prompts_);
  sending.old_password_edit()->setText(QStringLiteral("pw8001"));
  sending.new_password_edit()->setText(QStringLiteral("密码密码密码密码密码"));
  sending.change_button()->click();
  const char old_left = sent ? sent->body.sname2[0] : 'x';
  const char new_left = sent ? sent->body.sall_name[0] : 'x';
  EXPECT_EQ(old_left, 0);
  EXPECT_EQ(new_left, 0);
  link_recorder().requests.clear();
  // Puts the ordinary recorder back after the earlier record has been cleared, so the next click
  // is the only request counted below.
  link_ = terminal_test::recording_link();

  page.change_button()->click();
  ASSERT_EQ(link_recorder().requests.size(), 1u);
  const st_cpack& change = link_recorder().requests[0];
  EXPECT_EQ(+change.rt, TID_SvcPasswordUpdate);
  EXPECT_STREQ(change.body.sname, "u8001");
  EXPECT_STREQ(change.body.sname2, "pw8001");
  EXPECT_EQ(gbk_to_utf8(change.body.sall_name), "密码密码密码密码密码");
  // After the send both fields are emptied, so neither password stays on the page.
  EXPECT_TRUE(page.old_password_edit()->text().isEmpty());
  EXPECT_TRUE(page.new_password_edit()->text().isEmpty());
}

}  // namespace

namespace {

TEST_F(ServerViewsTest, SaveRefusesATextThatIsNoFront) {
  terminal::TFrmServer view(*dm_, link_, options_, prompts_);
  struct Case {
    const char* field;
    const char* text;
    bool saved;
  };
  const Case cases[] = {
      {"add1", "999.1.2:xyz", false},
      {"add1", "hello", false},
      {"add1", "1.2.3.4", false},
      {"add1", "1.2.3.4:0", false},
      {"add1", "1.2.3.4:70000", false},
      {"add1", "999.1.2.3:80", false},
      {"add1", "http://1.2.3.4:80", false},
      {"add1", "tcp://", false},
      {"add1", "front one:80", false},
      {"add2", "1.1.1.1:41205,hello", false},
      {"add2", "1.1.1.1:41205,", false},
      {"add1", "tcp://180.168.146.187:10130", true},
      {"add1", " front-1.example:41205 ", true},
      {"add2", "1.1.1.1:41205,TCP://2.2.2.2:41205", true},
      {"add2", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " \"" + c.text + "\"");
    // Empties the list, including the edit a refused case left pending. The wait in answer() then
    // really waits for the fresh entry.
    view.refresh();
    answer({{"A", "a:1", "a:2"}});
    // Discards the query that refresh() sent, leaving the recorder empty for the save.
    sent();
    prompts_.shown.clear();
    type(view, "A", c.field, QString::fromUtf8(c.text));
    view.save();
    if (c.saved) {
      EXPECT_EQ(sent(), std::vector<std::string>{"1002 A 1"});
      EXPECT_TRUE(prompts_.shown.empty());
    } else {
      EXPECT_TRUE(sent().empty());
      EXPECT_EQ(servers().change_count(), 1);  // the edit stays, to be mended
      ASSERT_EQ(prompts_.shown.size(), 1u);
      EXPECT_EQ(prompts_.shown[0].parent, &view);
      // The message is checked by its start, which names the server, and its end, which says that
      // nothing was saved; the middle may differ by case.
      EXPECT_TRUE(prompts_.shown[0].text.startsWith(QStringLiteral("服务器[A]的")))
          << prompts_.shown[0].text.toStdString();
      EXPECT_TRUE(prompts_.shown[0].text.endsWith(QStringLiteral("未保存！")));
    }
  }
}

TEST_F(ServerViewsTest, SpeedTestShowsAFrontThatIsNoFrontAsUnreachable) {
  terminal::TFrmServer view(*dm_, link_, options_, prompts_);
  // A holds two texts that are no fronts at all. B holds valid fronts of the two kinds that are
  // not measured, so its cells must stay blank.
  answer({{"A", "hello", "999.1.2:xyz"}, {"B", "a:1,b:2", "tcp://127.0.0.1:9"}});
  view.speed_action()->trigger();
  auto shown = [&](const char* name, const char* field) {
    const auto b = servers().find("name", {Value(std::string(name))});
    const Value v = servers().record_value(b, servers().field_index(field));
    return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : std::string();
  };
  // Checked without running the event loop: a text that is no front is marked directly by the
  // action, not by a failed connection.
  EXPECT_EQ(shown("A", "speed"), "无法连接");
  EXPECT_EQ(shown("A", "speed2"), "无法连接");
  const auto a = servers().find("name", {Value(std::string("A"))});
  // The slowest value is stored as well, so such an entry does not rank ahead of a measured one.
  EXPECT_EQ(servers().record_value(a, servers().field_index("speedvalue")),
            Value(int64_t{terminal::kSpeedFailed}));
  // Lists and "tcp://" fronts are fronts: not tested, as before.
  EXPECT_EQ(shown("B", "speed"), "");
  EXPECT_EQ(shown("B", "speed2"), "");
  EXPECT_EQ(servers().change_count(), 0);
}

TEST_F(ServerViewsTest, PasswordChangeShowsTheServicesAnswer) {
  terminal::TFrmConfig page(link_, options_, prompts_);
  auto answer_change = [&](int error_id, const char* text) {
    st_cpack answer = terminal_test::make_record(TID_SvcPasswordUpdate);
    answer.error_id = error_id;
    put_gbk(answer.body.vsmess, text);
    FutRspCallback(&answer);
  };
  // An answer to nothing this page sent shows nothing.
  answer_change(1, "用户名或密码错误");
  // Lets the unasked answer get through before the check; without this the empty list would prove
  // nothing.
  QCoreApplication::processEvents();
  EXPECT_TRUE(prompts_.shown.empty());

  struct Case {
    int error_id;
    const char* answer;
    const char* kind;
    const char* shown;
  };
  const Case cases[] = {
      {1, "用户名或密码错误", "error", "修改密码失败：用户名或密码错误"},
      {0, "密码已修改", "information", "密码已修改"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    prompts_.shown.clear();
    // The page empties its fields after a send, so each round fills them again.
    page.old_password_edit()->setText(QStringLiteral("pw8001"));
    page.new_password_edit()->setText(QStringLiteral("pw-new-1"));
    page.change_button()->click();
    // back() is the request just sent, since earlier ones stay in the recorder between rounds.
    ASSERT_EQ(+link_recorder().requests.back().rt, TID_SvcPasswordUpdate);
    answer_change(c.error_id, c.answer);
    ASSERT_TRUE(process_events_until([&] { return !prompts_.shown.empty(); }));
    EXPECT_EQ(prompts_.shown[0].kind, c.kind);
    // A failure gets a prefix before the service's text, while a success shows the text unchanged.
    EXPECT_EQ(prompts_.shown[0].text, QString::fromUtf8(c.shown));
    EXPECT_EQ(prompts_.shown[0].parent, &page);
  }
}

}  // namespace
