/*
 * Carries a signal over to Qt's event loop through a non-blocking pipe. Its descriptors are global
 * because a signal handler receives no object.
 */
#include "terminal/app/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

int g_pipe[2] = {-1, -1};

void on_termination_signal(int) {
  // write() may change errno, which the interrupted code may be about to read.
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds a pending request; nothing else is safe to do here.
  ssize_t written = write(g_pipe[1], &byte, 1);
  (void)written;
  errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::fprintf(stderr, "Corvane: no pipe for SIGTERM/SIGINT: %s\n", std::strerror(errno));
    return;
  }
  // Made before the handlers are installed; a null notifier_ tells the destructor that there is
  // nothing to undo.
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::OnSignal);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = &on_termination_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
  if (!notifier_) return;
  // The default actions return before the pipe closes, so no handler writes to a closed
  // descriptor.
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  delete notifier_;
  close(g_pipe[0]);
  close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

void TerminationSignals::OnSignal() {
  // Reading until the pipe is empty keeps leftover bytes from activating the notifier again.
  char bytes[64];
  while (read(g_pipe[0], bytes, sizeof bytes) > 0) ++received_;
  QApplication::closeAllWindows();
  emit terminationRequested();
}
