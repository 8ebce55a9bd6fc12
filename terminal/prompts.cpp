/*
 * Shows each message in a modal QMessageBox, so a call returns only after the user has closed the
 * box.
 */
#include "terminal/prompts.h"

#include <QMessageBox>
#include <QPushButton>

void MessageBoxPrompts::Information(const QString& title, const QString& text) {
  QMessageBox::information(parent_, title, text);
}

void MessageBoxPrompts::Warning(const QString& title, const QString& text) {
  QMessageBox::warning(parent_, title, text);
}

void MessageBoxPrompts::Error(const QString& title, const QString& text) {
  QMessageBox::critical(parent_, title, text);
}

bool MessageBoxPrompts::Question(const QString& title, const QString& text) {
  // Escape picks the No button, so leaving the box that way gives false.
  return QMessageBox::question(parent_, title, text, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

bool MessageBoxPrompts::RetryOrGiveUp(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton,
                  parent ? parent : parent_);
  QPushButton* retry = box.addButton(QStringLiteral("重试"), QMessageBox::AcceptRole);
  box.addButton(QStringLiteral("放弃"), QMessageBox::RejectRole);
  box.setDefaultButton(retry);
  box.exec();
  // Both buttons are custom ones, so the pressed button is compared instead of a result code;
  // Escape takes the reject button and gives false.
  return box.clickedButton() == retry;
}
