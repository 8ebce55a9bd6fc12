// The settlement and transfer windows as widgets, offscreen: both open modally from the
// main window's menu, the statement is shown in a monospaced CJK face whose columns line
// up and is saved as it stands, the restrictions window stands alone on top, and the
// instrument list's columns and pop-up.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <tuple>

#include "common/gbk.h"
#include "gateway/type_codes.h"
#include "terminal/accounts/bank_transfer_view.h"
#include "terminal/accounts/settlement_view.h"
#include "terminal/app/main_window.h"
#include "terminal/data/data_module.h"
#include "terminal/settings/instrument_list_view.h"
#include "terminal/settings/restrictions_view.h"
#include "tests/support/program_folder.h"
#include "tests/terminal/support/account_logins.h"
#include "tests/terminal/support/recording_link.h"
#include "tests/terminal/support/recording_prompts.h"
#include "tests/terminal/support/terminal_test_support.h"
#include "tests/terminal/support/typed_input.h"

namespace {

using corvane::test::ProgramFolder;
using terminal::Dataset;
using terminal::Value;
using terminal_test::link_recorder;

// Drives the settlement, bank transfer, restrictions and instrument list windows against a data
// module whose requests go to a recording link. SetUp logs in account 000201 and registers the
// factories through which the main window creates three of the windows; the other tests construct
// the views directly. Tests put rows into the datasets with append, set_value and post, act on
// child widgets or controllers, then check the widgets, the datasets, the prompts or the requests
// taken. The recorder lives outside the fixture, so SetUp resets it, and a test that counts
// requests per round clears it again itself.
class SettlementViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link_recorder().reset();
    link_ = terminal_test::recording_link();
    // Built after the recorder is reset and the link exists, because the module takes the link
    // here. The factories below capture this and read dm_ when a window is opened, so dm_ has to
    // be set before a menu entry is triggered.
    dm_ = std::make_unique<TdmData>(folder_.path(), link_, options_);
    terminal_test::add_logged_in_account(*dm_, "000201", 0, "9999", "20261217");
    views_.Register(QStringLiteral("TFrmSettlement"), [this](int, QWidget* parent) -> QWidget* {
      return new terminal::SettlementView(*dm_, link_, prompts_, parent);
    });
    views_.Register(QStringLiteral("TFrmBankTrans"), [this](int, QWidget* parent) -> QWidget* {
      return new terminal::BankTransferView(*dm_, link_, prompts_, parent);
    });
    views_.Register(QStringLiteral("TFrmParamInstrument"),
                    [this](int, QWidget* parent) -> QWidget* {
                      return new terminal::RestrictionsView(*dm_, prompts_, parent);
                    });
    // Inert callbacks: the service counts as logged in, nothing is emptied or saved, and there is
    // no status text, so the main window runs without the rest of the program.
    host_.service_logged_in = [] { return true; };
    host_.empty_accounts_for_run = [] {};
    host_.save_all = [] { return std::vector<std::string>(); };
    host_.take_status_text = [] { return std::optional<QString>(); };
  }

  // Triggers a menu entry whose window runs modally; inspect sees the modal window, which
  // is then closed.
  void run_modal_entry(terminal::TFrmMain& window, const char* entry,
                       const std::function<void(QWidget*)>& inspect) {
    bool seen = false;
    // Queued before trigger() because trigger() does not return while the modal window is open.
    // The timer fires inside that window's own event loop, where the window can be inspected;
    // closing it ends the loop and lets trigger() return. The locals captured by reference are
    // still alive then, since this function is waiting in trigger().
    QTimer::singleShot(0, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      seen = modal != nullptr;
      // With no modal window there is nothing to inspect or close; seen stays false and the check
      // after trigger() names the entry.
      if (!modal) return;
      inspect(modal);
      modal->close();
    });
    window.findChild<QAction*>(QString::fromLatin1(entry))->trigger();
    EXPECT_TRUE(seen) << entry;
  }

  // Members are destroyed in reverse order, so dm_ goes before the options, link and folder it was
  // built from.
  ProgramFolder folder_;
  LibraryLink link_;
  TIniOptions options_;
  terminal_test::RecordingPrompts prompts_;
  std::unique_ptr<TdmData> dm_;
  terminal::ViewFactories views_;
  terminal::MainWindowHost host_;
};

TEST_F(SettlementViewsTest, BothDialogsOpenModallyFromTheMenu) {
  options_.admin = true;
  terminal::TFrmMain window(host_, views_, options_, prompts_);
  window.show();

  run_modal_entry(window, "actSettlement", [](QWidget* modal) {
    EXPECT_EQ(modal->objectName(), QStringLiteral("FrmSettlement"));
    EXPECT_EQ(modal->windowTitle(), QStringLiteral("结算单"));
    EXPECT_TRUE(modal->isModal());
    EXPECT_FALSE(modal->findChild<QPushButton*>(QStringLiteral("dbConfirm"))->isVisible());
    EXPECT_FALSE(modal->findChild<QPushButton*>(QStringLiteral("dbQueryMonth"))->isEnabled());
    EXPECT_EQ(modal->findChild<QComboBox*>(QStringLiteral("cbAccount"))->currentText(),
              QStringLiteral("000201 (下单账号)"));
  });
  EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("FrmSettlement")), nullptr);  // freed

  // Two rounds: the first stores the window's address and the second must meet the same one,
  // unlike the settlement window, which is gone from the main window once closed. Clearing the
  // requests each round shows that reopening the kept window queries the log again.
  QWidget* first = nullptr;
  for (int i = 0; i < 2; ++i) {
    link_recorder().requests.clear();
    run_modal_entry(window, "actBankTrans", [&](QWidget* modal) {
      EXPECT_EQ(modal->objectName(), QStringLiteral("FrmBankTrans"));
      EXPECT_TRUE(modal->isModal());
      if (!first) first = modal;
      EXPECT_EQ(modal, first);  // created once
    });
    // Showing it ran the transfer log query.
    ASSERT_EQ(link_recorder().requests.size(), 1u);
    EXPECT_EQ(uint32_t{link_recorder().requests[0].rt}, TID_ReqQryTransferSerial);
  }

  // The restrictions window: no owner, on top, filled when shown.
  window.findChild<QAction*>(QStringLiteral("btnSetInstrument"))->trigger();
  // This entry needs no timer: trigger() returns with the window still open. The main window keeps
  // it under the name its factory was registered with.
  QWidget* restrictions = window.kept_window(QStringLiteral("TFrmParamInstrument"));
  ASSERT_NE(restrictions, nullptr);
  EXPECT_EQ(restrictions->parent(), nullptr);
  EXPECT_TRUE(restrictions->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(restrictions->isVisible());
}

TEST_F(SettlementViewsTest, TheStatementsColumnsLineUpAndItIsSavedAsItStands) {
  terminal::SettlementView view(*dm_, link_, prompts_);
  auto* text = view.findChild<QPlainTextEdit*>(QStringLiteral("edtContext"));
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->isReadOnly());
  EXPECT_EQ(text->lineWrapMode(), QPlainTextEdit::NoWrap);
  // QFontInfo reports the font Qt really matched, not the one asked for, so this fails if the face
  // is not available and another is substituted.
  EXPECT_EQ(QFontInfo(text->font()).family(), QStringLiteral("WenQuanYi Micro Hei Mono"));

  // Every character outside ASCII takes two columns of the statement, so "|" lines up.
  text->setPlainText(QStringLiteral("客户号期初结存：|\nClient Balance :|\n"));
  view.show();
  // Steps from the end of the line back over the "|" and takes the cursor's x there. Both lines
  // have 16 columns before the bar: 8 wide characters of two columns in the first, 16 ASCII
  // characters in the second.
  auto x_of_bar = [&](int line) {
    QTextCursor cursor(text->document()->findBlockByNumber(line));
    cursor.movePosition(QTextCursor::EndOfBlock);
    cursor.movePosition(QTextCursor::Left);
    return text->cursorRect(cursor).x();
  };
  // One pixel is allowed for rounding. The next check rules out two bars that agree merely because
  // nothing was laid out and both sit near zero.
  EXPECT_LE(std::abs(x_of_bar(0) - x_of_bar(1)), 1) << x_of_bar(0) << " " << x_of_bar(1);
  EXPECT_GT(x_of_bar(0), 100);

  const std::string statement = "客户号 000201\r\n期初结存 | 1,000.00\r\n";
  ASSERT_TRUE(view.controller().QueryDay("20261217"));
  st_cpack answer =
      terminal_test::make_record(TID_ReqQrySettlementInfo, view.controller().query_id(), "000201");
  // Zeroed first, because the memcpy below copies no terminator; the zero bytes after the GBK text
  // end it.
  CThostFtdcSettlementInfoField info{};
  info.SequenceNo = 1;
  const std::string gbk = utf8_to_gbk(statement);
  std::memcpy(info.Content, gbk.data(), gbk.size());
  put_body(answer, info);
  answer.rec_count = 1;
  view.controller().HandleRecord(answer);
  // The editor returns its lines separated by "\n", so the expected text is converted. The saved
  // file is compared with the unconverted statement further down, so saving has to keep "\r\n".
  EXPECT_EQ(text->toPlainText(), QString::fromStdString(statement).replace("\r\n", "\n"));

  const QString file = QString::fromStdString(folder_.file("statement.txt"));
  view.set_file_chooser([&](QWidget*) { return file; });
  view.dbSaveClick();
  QFile saved(file);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll().toStdString(), statement);
  // Closed so that the same QFile can be opened again after the next save.
  saved.close();

  // An empty statement writes an empty file; a folder that does not exist is reported.
  ASSERT_TRUE(view.controller().QueryDay("20261217"));
  // The new query has dropped the earlier statement and no answer follows, so this save replaces
  // the file just checked with one of zero bytes.
  view.dbSaveClick();
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.size(), 0);
  EXPECT_TRUE(prompts_.shown.empty());
  view.set_file_chooser(
      [&](QWidget*) { return QString::fromStdString(folder_.file("missing/statement.txt")); });
  view.dbSaveClick();
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_TRUE(prompts_.shown[0].text.startsWith(QStringLiteral("保存到文件[")));
}

TEST_F(SettlementViewsTest, TransferWindowShowsTheChosenAccountsRowsOnly) {
  Dataset& banks = dm_->ds("mdAccRegister");
  for (const auto& [account, number, amount] :
       {std::tuple{"000201", "6222000011112222", 5000.0}, {"000101", "6216000033334444", 70.0}}) {
    banks.append();
    banks.set_value("AccountID", Value(account));
    banks.set_value("BankID", Value("1"));
    banks.set_value("BankAccount", Value(number));
    // number + 12 skips the first 12 of 16 digits: 6222000011112222 gives "2222", hence
    // "工商银行(****2222)" in the combo box.
    banks.set_value("BankInfo", Value(std::string("工商银行(****") + (number + 12) + ")"));
    banks.set_value("BankAmt", Value(amount));
    ASSERT_TRUE(banks.post());
  }
  Dataset& log = dm_->ds("mdTransferSerial");
  for (const auto& [serial, account] : {std::pair{1, "000201"}, {2, "000101"}, {3, "000201"}}) {
    log.append();
    log.set_value("PlateSerial", Value(int64_t{serial}));
    log.set_value("AccountID", Value(account));
    ASSERT_TRUE(log.post());
  }
  terminal::BankTransferView view(*dm_, link_, prompts_);
  view.show();
  auto* bank = view.findChild<QComboBox*>(QStringLiteral("cbBank"));
  ASSERT_EQ(bank->count(), 1);
  EXPECT_EQ(bank->currentText(), QStringLiteral("工商银行(****2222)"));
  EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("lblBankAmt"))->text(),
            QStringLiteral("5000.00"));
  // Serials 1 and 3 belong to 000201; serial 2 belongs to 000101 and is filtered out.
  EXPECT_EQ(view.log_rows()->rowCount(), 2);

  // A balance answer reaches the dataset: the label follows.
  ASSERT_TRUE(banks.locate("BankAccount", Value("6222000011112222")));
  // Edits the row that locate made current. The view is not asked to refresh, so the post alone
  // has to bring the label from 5000.00 to 6000.00.
  banks.edit();
  banks.set_value("BankAmt", Value(6000.0));
  ASSERT_TRUE(banks.post());
  EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("lblBankAmt"))->text(),
            QStringLiteral("6000.00"));
  for (const char* name : {"edtPass", "edtBankPass"})
    EXPECT_EQ(view.findChild<QLineEdit*>(QString::fromLatin1(name))->echoMode(),
              QLineEdit::Password);
}

TEST_F(SettlementViewsTest, InstrumentListHidesItsColumnsAndSubscribesTheCurrentRow) {
  Dataset& instruments = dm_->ds("mdInstrument");
  instruments.append();
  instruments.set_value("InstrumentID", Value("rb2705"));
  instruments.set_value("ExchangeID", Value("SHFE"));
  ASSERT_TRUE(instruments.post());
  terminal::InstrumentListView view(*dm_, link_, prompts_);
  view.show();
  QTableView* grid = view.grid();
  const QAbstractItemModel* model = view.data_source();
  ASSERT_EQ(model->columnCount(), 31);
  EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("交易所代码"));
  // Columns 0 to 27 are shown and the last three, 28 to 30, are hidden.
  for (int c = 0; c < model->columnCount(); ++c) EXPECT_EQ(grid->isColumnHidden(c), c >= 28) << c;
  auto* quick = view.findChild<QAction*>(QStringLiteral("btnQuickOrder"));
  ASSERT_NE(quick, nullptr);
  EXPECT_FALSE(quick->isVisible() || quick->isEnabled());

  // The pop-up action works on the current row, so one has to be set first. The single request
  // counted below also shows that opening the list sent nothing.
  grid->setCurrentIndex(grid->model()->index(0, 1));
  grid->findChild<QAction*>(QStringLiteral("mnSubscribe"))->trigger();
  ASSERT_EQ(link_recorder().requests.size(), 1u);
  EXPECT_STREQ(link_recorder().requests[0].body.vsvarstr0, "rb2705");
  EXPECT_EQ(dm_->BoardInstruments, std::vector<std::string>{"rb2705"});
}

TEST_F(SettlementViewsTest, RestrictionsFillOnShowAndATickIsPostedAtOnce) {
  Dataset& instruments = dm_->ds("mdInstrument");
  for (const char* id : {"rb2705", "rb2710"}) {
    instruments.append();
    instruments.set_value("InstrumentID", Value(id));
    instruments.set_value("ExchangeID", Value("SHFE"));
    ASSERT_TRUE(instruments.post());
  }
  terminal::RestrictionsView view(*dm_, prompts_);
  view.show();
  Dataset& params = dm_->ds("mdParamInstrument");
  // Two instruments, rb2705 and rb2710, give one row, since restrictions are held per product.
  ASSERT_EQ(params.record_count(), 1);
  QAbstractItemModel* model = view.grid()->model();
  const QModelIndex tick = model->index(0, 3);
  ASSERT_TRUE(model->flags(tick) & Qt::ItemIsUserCheckable);
  ASSERT_TRUE(model->setData(tick, Qt::Checked, Qt::CheckStateRole));
  // Back in browse state without a post from the test: setting the check state has already posted
  // the row.
  EXPECT_EQ(params.state(), Dataset::State::kBrowse);
  EXPECT_TRUE(params.as_bool("NotAllowTrade"));

  // The order insert now refuses the product.
  CThostFtdcInputOrderField order{};
  std::strcpy(order.InvestorID, "000201");
  // The refusal has to come from the product's row, and before anything reaches the link, so the
  // recorder stays empty.
  std::strcpy(order.InstrumentID, "rb2710");
  order.VolumeTotalOriginal = 1;
  EXPECT_FALSE(dm_->Requests().InsertOrder(order));
  EXPECT_TRUE(link_recorder().requests.empty());

  // An edit left pending is posted when the window closes.
  ASSERT_TRUE(params.edit());
  params.set_value("NotAllowWithPosition", Value(int64_t{3}));
  view.close();
  EXPECT_EQ(params.state(), Dataset::State::kBrowse);
  EXPECT_EQ(params.as_int("NotAllowWithPosition"), 3);
}

}  // namespace

namespace {

// The transfer requests the recording link took.
int transfer_requests_sent() {
  int n = 0;
  // Counting by request type leaves out others, such as the transfer log query sent when the
  // window is shown.
  for (const st_cpack& p : link_recorder().requests)
    if (p.rt == TID_ReqFromBankToFutureByFuture) ++n;
  return n;
}

TEST_F(SettlementViewsTest, AnAmountTheFieldCannotTakeTransfersNothing) {
  Dataset& banks = dm_->ds("mdAccRegister");
  banks.append();
  banks.set_value("AccountID", Value("000201"));
  banks.set_value("BankID", Value("1"));
  banks.set_value("BankAccount", Value("6222000011112222"));
  ASSERT_TRUE(banks.post());
  terminal::BankTransferView view(*dm_, link_, prompts_);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  auto* amount = view.findChild<QAbstractSpinBox*>(QStringLiteral("edtAmount"));
  auto* bank_to_futures = view.findChild<QPushButton*>(QStringLiteral("btnBank2Fut"));
  struct Case {
    const char* typed;
    bool sent;
  };
  // "1.005" fails for its third decimal, while "1000.5" has one and passes. The empty text is
  // refused too, not taken as zero.
  const Case cases[] = {
      {"-2.5", false}, {"12a", false}, {"1.005", false}, {"", false}, {"1000.5", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    link_recorder().requests.clear();
    // Cleared for each case so that shown[0] is this case's first prompt; the accepted amount
    // brings one up as well.
    prompts_.shown.clear();
    terminal_test::retype_number(amount, c.typed);
    bank_to_futures->click();
    // The text must still be what was typed after the click: a refused entry is neither corrected
    // nor reset.
    EXPECT_EQ(amount->text(), QString::fromUtf8(c.typed));
    EXPECT_EQ(transfer_requests_sent(), c.sent ? 1 : 0);
    ASSERT_FALSE(prompts_.shown.empty());
    if (!c.sent) {
      // The message quotes the text as typed, so "1.005" starts it with "转账金额[1.005]无效：" and the
      // empty entry with "转账金额[]无效：".
      EXPECT_TRUE(
          prompts_.shown[0].text.startsWith(QStringLiteral("转账金额[%1]无效：").arg(c.typed)))
          << prompts_.shown[0].text.toStdString();
      EXPECT_TRUE(prompts_.shown[0].text.endsWith(QStringLiteral("最多2位小数的数，未转账！")));
    }
  }
}

}  // namespace
