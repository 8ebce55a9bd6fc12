#include "terminal/terminal_program_parts.h"

#include <QGuiApplication>

void TerminalProgramParts::SetApplicationTitle(const std::string& title) {
  QGuiApplication::setApplicationDisplayName(QString::fromStdString(title));
}
