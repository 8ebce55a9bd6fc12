#include "terminal/prompts.h"

#include <QMessageBox>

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
  return QMessageBox::question(parent_, title, text, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}
