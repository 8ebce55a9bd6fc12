/*
 * Routes each message to a modal box over the right window. WindowPrompts records its window in
 * the object it forwards to, for the length of the call, and MessageBoxPrompts reads that record
 * in BoxParent when it picks the box's parent. The calls block until the user answers.
 */
#include "terminal/widgets/prompts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Runs one modal box over parent; the button the user pressed.
QMessageBox::StandardButton run_box(QMessageBox& box, QWidget* parent) {
  box.setWindowModality(Qt::ApplicationModal);  // resets the box's flags: before them
  if (parent && parent->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
  box.exec();
  // Gives NoButton for a button added by hand, so RetryOrGiveUp compares the clicked button
  // itself.
  return box.standardButton(box.clickedButton());
}

QMessageBox::StandardButton show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                     const QString& text, QMessageBox::StandardButtons buttons) {
  QMessageBox box(icon, title, text, buttons, parent);
  return run_box(box, parent);
}

}  // namespace

template <class Call>
auto WindowPrompts::Asking(Call call) {
  // A window inside this one that already asked (its own WindowPrompts over this one) wins.
  QWidget* const before = shown_by_.asking_window_;
  // With prompts for a dialog stacked on those for a main window, the inner object sets the dialog
  // here on the outer one, which then passes the dialog on instead of its own window.
  shown_by_.asking_window_ = asking_window_ ? asking_window_ : window_;
  // The destructor puts the earlier window back after call() has finished, even if it throws, so
  // nested calls unwind in order.
  struct Restore {
    Prompts& prompts;
    QWidget* before;
    ~Restore() { prompts.asking_window_ = before; }
  } restore{shown_by_, before};
  return call();
}

void WindowPrompts::Information(const QString& title, const QString& text) {
  Asking([&] { shown_by_.Information(title, text); });
}

void WindowPrompts::Warning(const QString& title, const QString& text) {
  Asking([&] { shown_by_.Warning(title, text); });
}

void WindowPrompts::Error(const QString& title, const QString& text) {
  Asking([&] { shown_by_.Error(title, text); });
}

bool WindowPrompts::Question(const QString& title, const QString& text) {
  return Asking([&] { return shown_by_.Question(title, text); });
}

bool WindowPrompts::RetryOrGiveUp(QWidget* parent, const QString& title, const QString& text) {
  // parent goes through unchanged; when it is not null, BoxParent prefers it to the asking window.
  return Asking([&] { return shown_by_.RetryOrGiveUp(parent, title, text); });
}

QWidget* MessageBoxPrompts::BoxParent(QWidget* given) const {
  if (given) return given;
  if (asking_window()) return asking_window();
  if (parent_) return parent_;
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  // May be null when no window of the application is active; the box then has no parent.
  return QApplication::activeWindow();
}

void MessageBoxPrompts::Information(const QString& title, const QString& text) {
  show_box(BoxParent(nullptr), QMessageBox::Information, title, text, QMessageBox::Ok);
}

void MessageBoxPrompts::Warning(const QString& title, const QString& text) {
  show_box(BoxParent(nullptr), QMessageBox::Warning, title, text, QMessageBox::Ok);
}

void MessageBoxPrompts::Error(const QString& title, const QString& text) {
  show_box(BoxParent(nullptr), QMessageBox::Critical, title, text, QMessageBox::Ok);
}

bool MessageBoxPrompts::Question(const QString& title, const QString& text) {
  // Escape counts as No, the box's only button with a reject or no role.
  return show_box(BoxParent(nullptr), QMessageBox::Question, title, text,
                  QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool MessageBoxPrompts::RetryOrGiveUp(QWidget* parent, const QString& title, const QString& text) {
  QWidget* const over = BoxParent(parent);
  // Starts without standard buttons, so only the two added below appear.
  QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, over);
  QPushButton* retry = box.addButton(QStringLiteral("重试"), QMessageBox::AcceptRole);
  box.addButton(QStringLiteral("放弃"), QMessageBox::RejectRole);
  // Enter retries; Escape picks the reject button and so returns false.
  box.setDefaultButton(retry);
  run_box(box, over);
  return box.clickedButton() == retry;
}
