// SIGTERM and SIGINT end the terminal as closing its window does.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDialog>
#include <QSignalSpy>
#include <QTimer>

#include "terminal/app/termination_signals.h"

namespace {

// Raises each signal of the parameter list inside a modal dialog's event loop and checks that the
// dialog ends as rejected, with one termination request emitted and received() at 1.
class TerminationSignalsTest : public testing::TestWithParam<int> {};

TEST_P(TerminationSignalsTest, SignalClosesTheModalDialogAsCancel) {
  TerminationSignals termination;
  QSignalSpy requested(&termination, &TerminationSignals::terminationRequested);
  QDialog dialog;
  const int sig = GetParam();
  // The zero timer can fire only once exec() runs the event loop, so the signal arrives while the
  // dialog is open.
  QTimer::singleShot(0, [sig] { raise(sig); });
  EXPECT_EQ(dialog.exec(), QDialog::Rejected);
  EXPECT_EQ(requested.count(), 1);
  EXPECT_EQ(termination.received(), 1);
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignalsTest, testing::Values(SIGTERM, SIGINT),
                         [](const testing::TestParamInfo<int>& info) {
                           return info.param == SIGTERM ? std::string("Term") : std::string("Int");
                         });

}  // namespace
