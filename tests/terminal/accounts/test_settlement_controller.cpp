// The settlement window's controller on a recording link: the statement's pieces (cut
// inside GBK characters) joined in SequenceNo order and shown once at the last, answers of
// other requests ignored, an error answer replacing the text, the confirmation's answer
// closing the window, and the 600028 and 600014 bodies for the chosen account.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cstring>

#include "common/gbk.h"
#include "terminal/accounts/settlement_controller.h"
#include "terminal/data/data_module.h"
#include "terminal/data/data_monitor.h"
#include "tests/support/program_folder.h"
#include "tests/terminal/support/account_logins.h"
#include "tests/terminal/support/recording_link.h"
#include "tests/terminal/support/recording_prompts.h"
#include "tests/terminal/support/terminal_test_support.h"

namespace {

using corvane::test::ProgramFolder;
using terminal::SettlementController;
using terminal_test::body_of;
using terminal_test::link_recorder;

// Answers are built by piece() or make_record and reach the controller in two ways: deliver()
// takes them through the callback and the Qt event loop, while a direct HandleRecord call skips
// that path. Tests read the id of the running request from the controller, because an answer
// counts only if it carries that id.
class SettlementControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link_recorder().reset();
    link_ = terminal_test::recording_link();
    dm_ = std::make_unique<TdmData>(folder_.path(), link_, options_);
    terminal_test::add_logged_in_account(*dm_, "000201", 0, "9999", "20261217");
    // The login day differs from the first account's, so a confirmation dated from the wrong login
    // is noticed.
    terminal_test::add_logged_in_account(*dm_, "000101", 1, "8888", "20261216");
    controller_ = std::make_unique<SettlementController>(*dm_, link_, prompts_);
  }

  // One answer piece of the statement query.
  st_cpack piece(uint32_t rid, int sequence, const std::string& gbk, bool last) {
    // The text goes in as raw GBK bytes, possibly half a character. The copy has no bounds check,
    // so gbk must be shorter than Content; the zeroed struct then supplies the terminator. more is
    // 1 while further pieces follow and 0 on the last.
    st_cpack record = terminal_test::make_record(TID_ReqQrySettlementInfo, rid, "000201");
    CThostFtdcSettlementInfoField info{};
    info.SequenceNo = sequence;
    std::memcpy(info.Content, gbk.data(), gbk.size());
    put_body(record, info);
    record.rec_count = 1;
    record.more = last ? 0 : 1;
    return record;
  }
  // Through the bridge, as the gateway delivers, until the controller took them.
  void deliver(std::vector<st_cpack> records) {
    // The callback takes a non-const pointer, so the records are held in a by-value copy. Several
    // event rounds follow because handling one queued event may post another.
    for (st_cpack& r : records) FutRspCallback(&r);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }

  ProgramFolder folder_;
  LibraryLink link_;
  TIniOptions options_;
  terminal_test::RecordingPrompts prompts_;
  std::unique_ptr<TdmData> dm_;
  // Declared last and so destroyed first, while the data module and prompts it refers to still
  // exist.
  std::unique_ptr<SettlementController> controller_;
};

TEST_F(SettlementControllerTest, PiecesCutInsideCharactersAreJoinedAndShownOnceAtTheLast) {
  const std::string statement =
      "客户号 000201          交易日 20261217\r\n"
      "期初结存      1,000,000.00   客户权益  1,000,000.00\r\n"
      "成交记录：无\r\n";
  const std::string gbk = utf8_to_gbk(statement);
  // Cuts at odd byte counts after a CJK character's first byte.
  const size_t cut1 = 1;  // inside "客"
  // find gives the first byte of the character and the added 1 moves the cut between its two
  // bytes. Both cuts thus leave half a character at the end of a piece, and converting piece by
  // piece would garble it; the bytes must be joined before conversion.
  const size_t cut2 = gbk.find(utf8_to_gbk("期初")) + 1;
  ASSERT_NE(cut2, std::string::npos);
  struct Case {
    const char* name;
    std::vector<int> arrival;  // sequence numbers in arrival order; the last one is `last`
  };
  // In the second case sequence 1 arrives last and carries more = 0, so the end is marked by
  // arrival and not by the highest number. The pieces come as parts[1], parts[2], parts[0] and
  // must still read as parts[0], parts[1], parts[2].
  const Case cases[] = {{"in order", {1, 2, 3}}, {"out of order", {2, 3, 1}}};
  const std::string parts[] = {gbk.substr(0, cut1), gbk.substr(cut1, cut2 - cut1),
                               gbk.substr(cut2)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(controller_->QueryDay("20261217"));
    const auto rid = static_cast<uint32_t>(controller_->query_id());
    // The spy is created after QueryDay, so it counts only the signals caused by the answers.
    QSignalSpy shown(controller_.get(), &SettlementController::text_changed);
    for (size_t i = 0; i < c.arrival.size(); ++i) {
      const int seq = c.arrival[i];
      deliver({piece(rid, seq, parts[seq - 1], i + 1 == c.arrival.size())});
      if (i + 1 < c.arrival.size()) {
        // In the second case this also shows that a new query drops the statement left by the
        // first case.
        EXPECT_TRUE(controller_->text().isEmpty());
      }
    }
    // toStdString returns UTF-8, the encoding of the original literal, so this checks the whole
    // way through GBK and back.
    EXPECT_EQ(controller_->text().toStdString(), statement);
    EXPECT_EQ(shown.count(), 1);
  }
}

TEST_F(SettlementControllerTest,
       OtherRequestsAreIgnoredAnErrorReplacesTheTextTheConfirmationCloses) {
  ASSERT_TRUE(controller_->QueryDay("20261217"));
  const auto rid = static_cast<uint32_t>(controller_->query_id());
  // Lives through the whole test, so the later count of 0 also covers the ignored, failed and
  // empty statement answers.
  QSignalSpy closed(controller_.get(), &SettlementController::close_requested);

  // An earlier window's answer and a record of another type with the same id: ignored.
  st_cpack other_type = piece(rid, 1, "x", true);
  other_type.rt = TID_ReqQryTradingAccount;  // not in the listener's filter
  deliver({piece(rid - 1, 1, "old", true), other_type});
  EXPECT_TRUE(controller_->text().isEmpty());
  // Handed over directly, past the listener's filter: the controller itself must compare the id,
  // even for a record of the right type.
  controller_->HandleRecord(piece(rid + 5, 1, "late", true));
  EXPECT_TRUE(controller_->text().isEmpty());

  // A piece, then the broker's error: the error text stands.
  st_cpack error = terminal_test::make_record(TID_ReqQrySettlementInfo, rid, "000201");
  error.error_id = 42;
  put_gbk(error.body.vsmess, "CTP:查询结算单失败");
  // The piece is not the last, so its text is still pending when the error comes. "abc" must
  // neither show up beside the message nor replace it.
  deliver({piece(rid, 1, "abc", false), error});
  EXPECT_EQ(controller_->text(), QStringLiteral("CTP:查询结算单失败"));

  // An empty answer (another trading day) shows nothing.
  ASSERT_TRUE(controller_->QueryDay("20200101"));
  // No body is put in, so the query ends without a single piece. The text held the error message
  // before, so an empty text shows that it was dropped.
  st_cpack empty =
      terminal_test::make_record(TID_ReqQrySettlementInfo, controller_->query_id(), "000201");
  deliver({empty});
  EXPECT_TRUE(controller_->text().isEmpty());

  // Answers with rid 0 never close; the confirmation's id does.
  deliver({terminal_test::make_record(TID_ReqSettlementInfoConfirm, 0, "000201")});
  EXPECT_EQ(closed.count(), 0);
  ASSERT_TRUE(controller_->Confirm());
  // The id is read after Confirm, since the answer has to carry the id of the confirmation just
  // sent.
  deliver({terminal_test::make_record(TID_ReqSettlementInfoConfirm,
                                      static_cast<uint32_t>(controller_->confirm_id()), "000201")});
  EXPECT_EQ(closed.count(), 1);
}

TEST_F(SettlementControllerTest, RequestsCarryTheChosenAccountsLogin) {
  struct Case {
    int account_index;
    const char* account;
    const char* broker;
    const char* login_day;
  };
  // The queried day, 20261215, matches neither login day, so the two dates cannot be mixed up
  // unnoticed. For index 1 the query must carry 20261215 and the confirmation 20261216, the day of
  // that account's login.
  const Case cases[] = {{0, "000201", "9999", "20261217"}, {1, "000101", "8888", "20261216"}};
  ASSERT_EQ(controller_->accounts().size(), 2u);
  EXPECT_EQ(controller_->accounts()[0].caption(), QStringLiteral("000201 (下单账号)"));
  EXPECT_EQ(controller_->accounts()[1].caption(), QStringLiteral("000101 (样本账号)"));
  EXPECT_EQ(controller_->chosen(), 0);  // the first order account
  for (const Case& c : cases) {
    SCOPED_TRACE(c.account);
    link_recorder().requests.clear();
    ASSERT_TRUE(controller_->ChooseAccount(c.account_index));
    ASSERT_TRUE(controller_->QueryDay("20261215"));
    ASSERT_TRUE(controller_->Confirm());
    // One request per call, in call order: the query at index 0, the confirmation at index 1. The
    // fatal form stops the test before a missing entry is read.
    ASSERT_EQ(link_recorder().requests.size(), 2u);

    const st_cpack& query = link_recorder().requests[0];
    EXPECT_EQ(uint32_t{query.rt}, TID_ReqQrySettlementInfo);
    EXPECT_EQ(int{static_cast<int>(query.rid)}, controller_->query_id());
    EXPECT_STREQ(query.account, c.account);
    // Zeroed before filling, because memcmp also compares the fields left unset and the bytes
    // after each string.
    CThostFtdcQrySettlementInfoField expected_query{};
    std::strcpy(expected_query.BrokerID, c.broker);
    std::strcpy(expected_query.InvestorID, c.account);
    std::strcpy(expected_query.TradingDay, "20261215");
    const auto sent_query = body_of<CThostFtdcQrySettlementInfoField>(query);
    EXPECT_EQ(std::memcmp(&sent_query, &expected_query, sizeof expected_query), 0);

    const st_cpack& confirm = link_recorder().requests[1];
    EXPECT_EQ(uint32_t{confirm.rt}, TID_ReqSettlementInfoConfirm);
    EXPECT_EQ(int{static_cast<int>(confirm.rid)}, controller_->confirm_id());
    EXPECT_STREQ(confirm.account, c.account);
    CThostFtdcSettlementInfoConfirmField expected_confirm{};
    std::strcpy(expected_confirm.BrokerID, c.broker);
    std::strcpy(expected_confirm.InvestorID, c.account);
    std::strcpy(expected_confirm.ConfirmDate, c.login_day);
    const auto sent_confirm = body_of<CThostFtdcSettlementInfoConfirmField>(confirm);
    EXPECT_EQ(std::memcmp(&sent_confirm, &expected_confirm, sizeof expected_confirm), 0);
  }
  // Checked after both accounts, so it covers all four requests: a successful one shows no
  // message.
  EXPECT_TRUE(prompts_.shown.empty());
}

TEST_F(SettlementControllerTest, WithoutAnAccountOrWhenRefusedNothingIsHidden) {
  dm_->AccountLoginRsp.clear();
  // The login map was changed behind the controller's back, so its account list is reloaded here
  // and again after the new login below.
  controller_->ReloadAccounts();
  EXPECT_FALSE(controller_->QueryDay("20261217"));
  EXPECT_FALSE(controller_->Confirm());
  EXPECT_TRUE(link_recorder().requests.empty());
  // One message for each of the two refused calls; neither fails silently.
  ASSERT_EQ(prompts_.shown.size(), 2u);
  EXPECT_EQ(prompts_.shown[0].text, QStringLiteral("请先登录并选择资金账号！"));

  terminal_test::add_logged_in_account(*dm_, "000201", 0, "9999", "20261217");
  controller_->ReloadAccounts();
  // The account is valid again, so the refusal now comes from the link, and its result must appear
  // in the message as ErrID=-2.
  link_recorder().request_result = -2;
  EXPECT_FALSE(controller_->QueryDay("20261217"));
  EXPECT_EQ(prompts_.shown.back().text, QStringLiteral("结算单查询请求未能发送！ErrID=-2"));
}

// Uses no fixture because the records are meant for the data monitor and no settlement controller
// is involved. The monitor is declared after the data module it refers to and is therefore
// destroyed first.
TEST(AccountLoginAnswersTest, TheDispatcherKeepsEachAccountsLastGoodLogin) {
  link_recorder().reset();
  ProgramFolder folder;
  LibraryLink link = terminal_test::recording_link();
  TIniOptions options;
  TdmData dm(folder.path(), link, options);
  TFrmDataMonitor monitor(dm);
  terminal_test::mark_service_logged_in();
  // The service login arrives through the event loop as well. The account answers are fed in only
  // once it has been noted.
  ASSERT_TRUE(terminal_test::process_events_until([&] { return dm.ServiceLoggedIn; }));

  // All answers share request id 7, so the id cannot tell them apart; they differ in account, day
  // and error code.
  auto answer = [](const char* account, const char* day, int error) {
    st_cpack record = terminal_test::make_record(TID_ReqUserLogin, 7, account);
    CThostFtdcRspUserLoginField login{};
    std::strcpy(login.BrokerID, "9999");
    std::strcpy(login.UserID, account);
    std::strcpy(login.TradingDay, day);
    put_body(record, login);
    record.rec_count = 1;
    record.error_id = error;
    return record;
  };
  // Worked through: 000201 is stored with 20261216 and later overwritten with 20261217, 000101 is
  // stored once, and 000202 has error 3 and gets no entry. Four answers leave two logins.
  std::vector<st_cpack> records = {answer("000201", "20261216", 0), answer("000101", "20261217", 0),
                                   answer("000201", "20261217", 0),
                                   answer("000202", "20261217", 3)};  // refused
  for (st_cpack& r : records) FutRspCallback(&r);
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  // The size is checked before the lookups by key, so it reflects only what the answers stored.
  ASSERT_EQ(dm.AccountLoginRsp.size(), 2u);
  EXPECT_STREQ(dm.AccountLoginRsp["000201"].TradingDay, "20261217");
  EXPECT_STREQ(dm.AccountLoginRsp["000101"].BrokerID, "9999");
}

}  // namespace
