// Message boxes go over the window that asked for them: the program's own boxes (no
// recording prompts here) raised from each kind of window, stay-on-top tool windows and
// dialogs and a page inside a window, have that window as their parent, are modal, and
// stay on top when their window does; a box nobody names goes over the active window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <functional>
#include <memory>

#include "terminal/accounts/bank_transfer_view.h"
#include "terminal/bridge/fut_rsp_manager.h"
#include "terminal/data/data_module.h"
#include "terminal/settings/config_view.h"
#include "terminal/settings/login_dialog.h"
#include "terminal/trading/order_grid_controller.h"
#include "terminal/trading/order_grid_view.h"
#include "terminal/trading/order_ticket_view.h"
#include "terminal/widgets/prompts.h"
#include "tests/support/program_folder.h"
#include "tests/terminal/support/recording_link.h"
#include "tests/terminal/support/terminal_test_support.h"
#include "tests/terminal/support/typed_input.h"

namespace {

using corvane::test::ProgramFolder;
using terminal::Value;
using terminal_test::link_recorder;

// What a box looked like when it was up.
struct BoxSeen {
  // Stays false when no box came up; the other fields then hold only their defaults and say
  // nothing.
  bool seen = false;
  // Both pointers are kept only to be compared with the expected window.
  QWidget* parent_window = nullptr;
  QWindow* transient_parent = nullptr;
  bool modal = false;
  bool on_top = false;
  QString text;
};

// Runs ask, which raises one modal box, and closes the box once it is up.
BoxSeen close_raised_box(const std::function<void()>& ask) {
  BoxSeen seen;
  // ask does not return while the box is up, so the box has to be examined from a timer that fires
  // inside the box's own event loop.
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // Ticks that come before the box is visible do nothing, and the next one tries again a
    // millisecond later.
    if (!box || !box->isVisible()) return;
    seen.seen = true;
    // The top-level window is taken, so a box whose parent is a page inside a window counts as
    // belonging to that window.
    seen.parent_window = box->parentWidget() ? box->parentWidget()->window() : nullptr;
    seen.transient_parent = box->windowHandle() ? box->windowHandle()->transientParent() : nullptr;
    seen.modal = box->isModal();
    seen.on_top = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    seen.text = box->text();
    watch.stop();
    // Rejecting the box ends its event loop, which lets ask return.
    box->reject();
  });
  watch.start(1);
  ask();
  // When no box appeared the timer is still running here, and it is stopped before the result is
  // returned.
  watch.stop();
  return seen;
}

// data_ is declared last and so is destroyed first, while the folder, link and options it was made
// with still exist.
class MessageBoxOwnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The recorder is shared between tests, so a request result set by one of them must not reach
    // the next.
    link_recorder().reset();
    link_ = terminal_test::recording_link();
    data_ = std::make_unique<TdmData>(folder_.path(), link_, options_);
  }

  ProgramFolder folder_;
  LibraryLink link_;
  TIniOptions options_;
  MessageBoxPrompts prompts_;  // the program's own boxes
  TFutRspManager bridge_;
  std::unique_ptr<TdmData> data_;
};

// Each case makes a window and hands back, through ask, the action that raises a box from it. The
// loop then runs the same parent, modality and on-top checks for them all.
TEST_F(MessageBoxOwnerTest, EachWindowsBoxHasItAsParentAndStaysAboveIt) {
  struct Case {
    const char* name;
    // Makes the window (shown), and the action that raises a box from it. The window is
    // the top-level the box must go over.
    std::function<std::unique_ptr<QWidget>(std::function<void()>* ask)> make;
  };
  const Case cases[] = {
      {"login dialog, empty password",
       [this](std::function<void()>* ask) -> std::unique_ptr<QWidget> {
         auto dialog = std::make_unique<terminal::TFrmLogin>(terminal::LoginHost{}, link_, options_,
                                                             prompts_, &bridge_);
         dialog->user_edit()->setText(QStringLiteral("svcuser"));
         dialog->password_edit()->clear();
         // The unique_ptr is moved out on return but the dialog itself stays where it is, so the
         // action can hold a raw pointer to it.
         auto* raw = dialog.get();
         *ask = [raw] { raw->login_button()->click(); };
         return dialog;
       }},
      {"order ticket, volume it cannot take",
       [this](std::function<void()>* ask) -> std::unique_ptr<QWidget> {
         auto ticket = std::make_unique<terminal::OrderTicketView>(*data_, prompts_);
         // The unique_ptr owns the ticket and the loop closes it, so a ticket that also deleted
         // itself on close would be freed twice.
         ticket->setAttribute(Qt::WA_DeleteOnClose, false);
         auto* volume = ticket->findChild<QSpinBox*>(QStringLiteral("edtVol"));
         auto* buy = ticket->findChild<QPushButton*>(QStringLiteral("btnBuy"));
         *ask = [volume, buy] {
           terminal_test::retype_number(volume, "x");
           buy->click();
         };
         return ticket;
       }},
      {"floating order window, refused cancel",
       [this](std::function<void()>* ask) -> std::unique_ptr<QWidget> {
         // The order posted here is the row that Cancel(0) refers to.
         terminal::Dataset& orders = data_->ds("mdOrder");
         orders.append();
         orders.set_value("InvestorID", Value("8001"));
         orders.set_value("InstrumentID", Value("rb2601"));
         orders.set_value("OrderStatus", Value("3"));
         EXPECT_TRUE(orders.post());
         // The link now answers requests with -1, which makes the cancel fail and raises the box.
         link_recorder().request_result = -1;
         auto grid = std::make_unique<terminal::OrderGridView>(*data_, prompts_, 0, true);
         auto* raw = grid.get();
         *ask = [raw] { raw->controller().Cancel(0); };
         return grid;
       }},
      {"bank transfer dialog, amount it cannot take",
       [this](std::function<void()>* ask) -> std::unique_ptr<QWidget> {
         auto dialog = std::make_unique<terminal::BankTransferView>(*data_, link_, prompts_);
         auto* amount = dialog->findChild<QDoubleSpinBox*>(QStringLiteral("edtAmount"));
         auto* bank_to_futures = dialog->findChild<QPushButton*>(QStringLiteral("btnBank2Fut"));
         // An ASSERT cannot be used in a lambda that returns a value, so a missing button is
         // recorded here and skipped in the action; the case then ends at the check that a box was
         // seen.
         EXPECT_NE(bank_to_futures, nullptr);
         *ask = [amount, bank_to_futures] {
           terminal_test::retype_number(amount, "12a");
           if (bank_to_futures) bank_to_futures->click();
         };
         return dialog;
       }},
      {"settings page inside a window, empty passwords",
       [this](std::function<void()>* ask) -> std::unique_ptr<QWidget> {
         auto window = std::make_unique<QWidget>();
         // The page is a child of the window, which frees it, so only the window needs an owner.
         auto* page = new terminal::TFrmConfig(link_, options_, prompts_, &bridge_, window.get());
         (new QVBoxLayout(window.get()))->addWidget(page);
         *ask = [page] { page->change_button()->click(); };
         return window;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::function<void()> ask;
    std::unique_ptr<QWidget> window = c.make(&ask);
    window->show();
    // Once the window is exposed its native window exists, so the transient-parent check compares
    // real handles and not two nulls.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const BoxSeen box = close_raised_box(ask);
    ASSERT_TRUE(box.seen);
    EXPECT_EQ(box.parent_window, window.get());
    EXPECT_EQ(box.transient_parent, window->windowHandle());
    EXPECT_TRUE(box.modal);
    // The expected value is the window's own flag, so an ordinary window must not get a box that
    // stays on top.
    EXPECT_EQ(box.on_top, window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    window->close();
  }
}

TEST_F(MessageBoxOwnerTest, ABoxNobodyNamesGoesOverTheActiveWindow) {
  QWidget on_top(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
  on_top.show();
  on_top.activateWindow();
  // Activation is asynchronous, and the box finds its parent through the active window, so it must
  // have arrived before the box is raised.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&on_top));
  const BoxSeen box = close_raised_box(
      [this] { prompts_.Warning(QStringLiteral("提示"), QStringLiteral("没有窗口指名的提示")); });
  ASSERT_TRUE(box.seen);
  EXPECT_EQ(box.parent_window, &on_top);
  EXPECT_TRUE(box.on_top);
  EXPECT_EQ(box.text, QStringLiteral("没有窗口指名的提示"));
}

}  // namespace
