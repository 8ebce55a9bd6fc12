#include "terminal/app/window_placement.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVariant>
#include <QWidget>
#include <algorithm>

namespace terminal {

void FitOnScreen(QWidget& window) {
  const QRect frame = window.frameGeometry();
  QScreen* screen = QGuiApplication::screenAt(frame.center());
  if (!screen) screen = window.screen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  // The window manager's frame around the client area (none before it is known).
  const int frame_width = frame.width() - window.width();
  const int frame_height = frame.height() - window.height();
  const QSize fitted(
      std::max(window.minimumWidth(), std::min(window.width(), area.width() - frame_width)),
      std::max(window.minimumHeight(), std::min(window.height(), area.height() - frame_height)));
  if (fitted != window.size()) window.resize(fitted);
  const int outer_width = fitted.width() + frame_width;
  const int outer_height = fitted.height() + frame_height;
  const QPoint inside(
      std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() + 1 - outer_width)),
      std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() + 1 - outer_height)));
  if (inside != frame.topLeft()) window.move(inside);  // move() places the frame
}

KeepWindowsOnScreen::KeepWindowsOnScreen() { qApp->installEventFilter(this); }

KeepWindowsOnScreen::~KeepWindowsOnScreen() { qApp->removeEventFilter(this); }

namespace {

// Set from a window's show until the window manager has placed it with its frame.
constexpr const char* kPlacementPending = "corvane_placement_pending";

}  // namespace

bool KeepWindowsOnScreen::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if ((type != QEvent::Show && type != QEvent::Move) || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  if (!widget->isWindow()) return false;
  const Qt::WindowType kind = widget->windowType();
  if (kind == Qt::Popup || kind == Qt::ToolTip || kind == Qt::SplashScreen || kind == Qt::Desktop)
    return false;
  if (type == QEvent::Show) {
    FitOnScreen(*widget);
    widget->setProperty(kPlacementPending, true);
  } else if (widget->property(kPlacementPending).toBool() &&
             widget->frameGeometry() != widget->geometry()) {
    // The window manager placed the window and its frame is known: fit once more, then
    // leave the window where the user puts it.
    widget->setProperty(kPlacementPending, false);
    FitOnScreen(*widget);
  }
  return false;
}

}  // namespace terminal
