// MeteredApplication: a QApplication that adds up the time its GUI thread spends
// delivering events to a watched set of objects (a window and everything under it), so a
// benchmark can tell one window's share of the GUI thread's time. Nested deliveries to the
// watched set count once.
#pragma once

#include <QApplication>
#include <chrono>
#include <cstdint>
#include <functional>

namespace corvane::bench {

class MeteredApplication : public QApplication {
 public:
  using QApplication::QApplication;

  // Receivers for which watch returns true are timed; none while it is empty.
  void Watch(std::function<bool(QObject*)> watch) {
    watch_ = std::move(watch);
    busy_ns_ = 0;
  }
  int64_t busy_ns() const { return busy_ns_; }

  bool notify(QObject* receiver, QEvent* event) override {
    if (!watch_ || depth_ > 0 || !watch_(receiver)) return QApplication::notify(receiver, event);
    const auto start = std::chrono::steady_clock::now();
    ++depth_;
    const bool result = QApplication::notify(receiver, event);
    --depth_;
    busy_ns_ += std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::steady_clock::now() - start)
                    .count();
    return result;
  }

 private:
  std::function<bool(QObject*)> watch_;
  int depth_ = 0;
  int64_t busy_ns_ = 0;
};

// True for object and everything whose parent chain reaches it.
inline bool under(const QObject* object, const QObject* top) {
  for (const QObject* o = object; o; o = o->parent())
    if (o == top) return true;
  return false;
}

}  // namespace corvane::bench
