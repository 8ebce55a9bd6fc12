#include "demo/demo_script.h"

#include <unistd.h>

#include <cstdio>

namespace corvane_demo {

DemoScript::DemoScript(int step_seconds, int pace_ms)
    : step_seconds_(step_seconds), pace_ms_(pace_ms) {
  timer_.setInterval(20);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
}

void DemoScript::WaitFor(const QString& name, Check ready) {
  steps_.push_back({name, std::move(ready), {}});
}

void DemoScript::Do(const QString& name, Act act) { steps_.push_back({name, {}, std::move(act)}); }

void DemoScript::When(const QString& name, Check ready, Act act) {
  steps_.push_back({name, std::move(ready), std::move(act)});
}

void DemoScript::Start() {
  waiting_.start();
  timer_.start();
}

// Re-entered when an action runs an event loop of its own (the guard keeps one step at a
// time); an action that opens a modal window must therefore schedule the opening.
void DemoScript::Poll() {
  if (busy_) return;
  busy_ = true;
  timer_.setInterval(20);
  while (next_ < steps_.size()) {
    const Step& step = steps_[next_];
    if (step.ready && !step.ready()) {
      if (waiting_.elapsed() > static_cast<qint64>(step_seconds_) * 1000) {
        std::fprintf(stderr, "corvane_demo: step failed: %s\n", step.name.toUtf8().constData());
        std::fflush(stderr);
        if (on_failure) on_failure(step.name);
        // Nothing is saved or stopped in order: the folder stays as the failure left it.
        _exit(1);
      }
      break;
    }
    const QString name = step.name;
    const bool acted = static_cast<bool>(step.act);
    if (acted) step.act();
    std::printf("step: %s\n", name.toUtf8().constData());
    std::fflush(stdout);
    ++next_;
    waiting_.restart();
    if (acted && pace_ms_ > 0) {
      timer_.setInterval(pace_ms_);
      break;
    }
  }
  if (next_ >= steps_.size()) timer_.stop();
  busy_ = false;
}

}  // namespace corvane_demo
