// Windows open fully on their screen. A window the program or the window manager placed
// partly off its screen (a tool window cascaded below the bottom edge, a main window wider
// than a small screen) is moved, and shrunk where it is larger than the screen, until its
// frame lies within the screen's available area.
//
// GUI thread only.
#pragma once

#include <QObject>

class QWidget;

namespace terminal {

// Fits window (a top-level widget) into the available area of the screen its centre lies
// on (else the screen Qt gives it): shrunk to that area (not below its minimum size) and
// moved inside it. A window already inside is left as it is.
void FitOnScreen(QWidget& window);

// While it lives, every top-level window except pop-ups (menus, lists, tool tips) is
// fitted when it is shown, and once more when the window manager has placed it with its
// frame; after that it stays where the user puts it.
class KeepWindowsOnScreen : public QObject {
 public:
  KeepWindowsOnScreen();
  ~KeepWindowsOnScreen() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace terminal
