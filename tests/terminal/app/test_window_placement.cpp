// Windows open fully on their screen: a window placed partly off the screen, or larger
// than it, is moved and shrunk into the screen's available area when it is shown; one
// already inside stays where it is; the order ticket opened near the bottom edge is whole.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <memory>

#include "terminal/app/window_placement.h"
#include "terminal/data/data_module.h"
#include "terminal/trading/order_ticket_view.h"
#include "tests/support/program_folder.h"
#include "tests/terminal/support/recording_link.h"
#include "tests/terminal/support/recording_prompts.h"

namespace {

QRect placement_area() { return QGuiApplication::primaryScreen()->availableGeometry(); }

TEST(WindowPlacement, AShownWindowLiesWithinItsScreen) {
  const QRect area = placement_area();
  struct Case {
    const char* name;
    QRect asked;     // the window's geometry before it is shown
    bool unchanged;  // already inside: stays as asked
  };
  const Case cases[] = {
      {"inside", QRect(area.left() + 10, area.top() + 10, 200, 150), true},
      {"15 px below the bottom edge",
       QRect(area.left() + 40, area.bottom() + 1 - 150 + 15, 200, 150), false},
      {"beyond the right edge", QRect(area.right() - 50, area.top() + 20, 200, 150), false},
      {"above and left of the screen", QRect(area.left() - 80, area.top() - 30, 200, 150), false},
      {"larger than the screen",
       QRect(area.left(), area.top(), area.width() + 300, area.height() + 200), false},
  };
  terminal::KeepWindowsOnScreen keep_on_screen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    window->setGeometry(c.asked);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QRect frame = window->frameGeometry();
    EXPECT_TRUE(area.contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    if (c.unchanged) {
      EXPECT_EQ(window->geometry(), c.asked);
    } else if (c.asked.width() <= area.width()) {
      EXPECT_EQ(window->size(), c.asked.size());  // moved, not shrunk
    }
  }
}

TEST(WindowPlacement, TheOrderTicketOpenedAtTheBottomEdgeIsWhole) {
  terminal_test::link_recorder().reset();
  corvane::test::ProgramFolder folder;
  LibraryLink link = terminal_test::recording_link();
  TIniOptions options;
  terminal_test::RecordingPrompts prompts;
  TdmData data(folder.path(), link, options);
  terminal::KeepWindowsOnScreen keep_on_screen;
  auto ticket = std::make_unique<terminal::OrderTicketView>(data, prompts);
  ticket->setAttribute(Qt::WA_DeleteOnClose, false);
  const QRect area = placement_area();
  ticket->adjustSize();
  ticket->move(area.left() + 20, area.bottom() + 1 - ticket->height() + 15);
  ticket->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(ticket.get()));
  EXPECT_TRUE(area.contains(ticket->frameGeometry()));
}

}  // namespace
