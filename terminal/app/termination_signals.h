// SIGTERM and SIGINT (a session ending, Ctrl+C) end the terminal as closing its window
// does: the signal handler only writes a byte to a pipe; on the GUI thread the read end
// closes every top-level window, so the login dialog ends as cancelled and the main
// window's close runs the ordinary shutdown.
#pragma once

#include <QObject>

class QSocketNotifier;

class TerminationSignals : public QObject {
  Q_OBJECT

 public:
  // Installs the handlers for SIGTERM and SIGINT (one object per process). A failure to
  // set them up is written to standard error; the defaults then stay.
  explicit TerminationSignals(QObject* parent = nullptr);
  ~TerminationSignals() override;

  // How many signals were seen (GUI thread).
  int received() const { return received_; }

 signals:
  // Emitted on the GUI thread for each signal, after the windows were asked to close.
  void terminationRequested();

 private:
  void OnSignal();

  QSocketNotifier* notifier_ = nullptr;
  int received_ = 0;
};
