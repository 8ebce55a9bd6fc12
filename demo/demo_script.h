// A scripted user: a list of steps, each an optional condition to wait for and an optional
// action, run one after another from a timer of the GUI thread. The timer fires inside
// whatever event loop runs (the login dialog's, the main window's, a modal window's), so
// a step may open a modal window and the next steps act inside it. A step whose condition
// does not hold within its time fails the script: its name is reported and the process
// ends with exit code 1. GUI thread only.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

namespace corvane_demo {

class DemoScript {
 public:
  using Check = std::function<bool()>;
  using Act = std::function<void()>;

  // step_seconds: how long a condition may take; pace_ms: a pause after each action (a
  // visible run, so a watcher can follow; 0 offscreen).
  DemoScript(int step_seconds, int pace_ms);

  // Waits until ready holds.
  void WaitFor(const QString& name, Check ready);
  // Runs act.
  void Do(const QString& name, Act act);
  // Runs act once ready holds.
  void When(const QString& name, Check ready, Act act);

  // Starts the timer; the steps run from the event loops that follow.
  void Start();
  bool finished() const { return next_ >= steps_.size(); }
  // Called with the failed step's name before the process ends (may be empty).
  std::function<void(const QString& step)> on_failure;

 private:
  struct Step {
    QString name;
    Check ready;
    Act act;
  };
  void Poll();

  std::vector<Step> steps_;
  size_t next_ = 0;
  int step_seconds_;
  int pace_ms_;
  bool busy_ = false;
  QTimer timer_;
  QElapsedTimer waiting_;
};

}  // namespace corvane_demo
