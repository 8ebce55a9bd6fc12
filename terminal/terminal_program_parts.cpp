/*
 * Carries out the program's start and stop steps on two owned objects, the data module and the
 * dispatcher. The dispatcher holds on to the data module, so it is made after it and freed before
 * it; without a data module, the steps that need one do nothing.
 */
#include "terminal/terminal_program_parts.h"

#include <QGuiApplication>

#include "terminal/terminal_units.h"

void TerminalProgramParts::SetApplicationTitle(const std::string& title) {
  QGuiApplication::setApplicationDisplayName(QString::fromStdString(title));
}

void TerminalProgramParts::CreateDataModule() {
  data_ = std::make_unique<TdmData>(units_.program_dir(), units_.link(), units_.options());
}

void TerminalProgramParts::SendServiceLogout() {
  if (data_) data_->SendServiceLogout();
}

void TerminalProgramParts::StopApis() {
  if (data_) data_->StopApis();
}

void TerminalProgramParts::CreateDispatcher() {
  if (data_) dispatcher_ = std::make_unique<TFrmDataMonitor>(*data_);
}

// The data module goes last: its destructor saves the stored tables.
void TerminalProgramParts::FreeForms() {
  dispatcher_.reset();
  data_.reset();
}
