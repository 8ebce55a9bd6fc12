// Message boxes. Controllers show every message through a Prompts object, so tests give
// a recording one and never block on a modal box. GUI thread only.
//
// Every box goes over the window that asked for it: a window hands its controllers a
// WindowPrompts over itself, which names the window for the length of each call.
#pragma once

#include <QString>

class QWidget;

class Prompts {
 public:
  virtual ~Prompts() = default;
  virtual void Information(const QString& title, const QString& text) = 0;
  virtual void Warning(const QString& title, const QString& text) = 0;
  virtual void Error(const QString& title, const QString& text) = 0;
  // A yes/no question; true for yes.
  virtual bool Question(const QString& title, const QString& text) = 0;
  // A failure that may be tried again, with the buttons "重试" and "放弃" over parent (the
  // window that asked; may be null); true for "重试".
  virtual bool RetryOrGiveUp(QWidget* parent, const QString& title, const QString& text) = 0;

  // The window asking for the box being shown (set by a WindowPrompts while it forwards a
  // call), or null.
  QWidget* asking_window() const { return asking_window_; }

 private:
  friend class WindowPrompts;
  QWidget* asking_window_ = nullptr;
};

// The prompts of one window: forwards every call to shown_by with window as the asking
// window. shown_by must outlive it; the window owns it (or outlives it).
class WindowPrompts : public Prompts {
 public:
  WindowPrompts(Prompts& shown_by, QWidget* window) : shown_by_(shown_by), window_(window) {}
  void Information(const QString& title, const QString& text) override;
  void Warning(const QString& title, const QString& text) override;
  void Error(const QString& title, const QString& text) override;
  bool Question(const QString& title, const QString& text) override;
  bool RetryOrGiveUp(QWidget* parent, const QString& title, const QString& text) override;

 private:
  template <class Call>
  auto Asking(Call call);

  Prompts& shown_by_;
  QWidget* window_;
};

// Modal QMessageBox boxes over the asking window; without one over the optional parent,
// else over the window the user works in (the active modal window, else the active one),
// so a box never opens behind a window that stays on top. A box over a window that stays
// on top stays on top too.
class MessageBoxPrompts : public Prompts {
 public:
  explicit MessageBoxPrompts(QWidget* parent = nullptr) : parent_(parent) {}
  void Information(const QString& title, const QString& text) override;
  void Warning(const QString& title, const QString& text) override;
  void Error(const QString& title, const QString& text) override;
  bool Question(const QString& title, const QString& text) override;
  bool RetryOrGiveUp(QWidget* parent, const QString& title, const QString& text) override;

 private:
  QWidget* BoxParent(QWidget* given) const;

  QWidget* parent_;
};
