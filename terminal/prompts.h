// Message boxes. Controllers show every message through a Prompts object, so tests give
// a recording one and never block on a modal box. GUI thread only.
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
};

// Modal QMessageBox boxes over an optional parent window.
class MessageBoxPrompts : public Prompts {
 public:
  explicit MessageBoxPrompts(QWidget* parent = nullptr) : parent_(parent) {}
  void Information(const QString& title, const QString& text) override;
  void Warning(const QString& title, const QString& text) override;
  void Error(const QString& title, const QString& text) override;
  bool Question(const QString& title, const QString& text) override;
  bool RetryOrGiveUp(QWidget* parent, const QString& title, const QString& text) override;

 private:
  QWidget* parent_;
};
