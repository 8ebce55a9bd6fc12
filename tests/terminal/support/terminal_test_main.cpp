// The main of every terminal test program: GoogleTest with a QApplication on the
// offscreen platform (unless QT_QPA_PLATFORM names another), so widget tests run
// without a display and QtTest's input helpers and QSignalSpy work.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
