// The parts of the real program, as far as they exist: the title is set, the data module
// and the dispatcher made and freed; the login dialog and the main window join as they are built.
// Until the login dialog exists, a run ends as a cancelled login does.
#pragma once

#include <memory>

#include "terminal/data_module.h"
#include "terminal/data_monitor.h"
#include "terminal/program_block.h"

class TerminalUnits;

class TerminalProgramParts : public ProgramParts {
 public:
  explicit TerminalProgramParts(TerminalUnits& units) : units_(units) {}

  void SetApplicationTitle(const std::string& title) override;
  void CreateDataModule() override;
  void CreateDispatcher() override;
  bool RunLoginDialog() override { return false; }
  void RunMainWindow() override {}
  void SendServiceLogout() override;
  void StopApis() override;
  void FreeForms() override;

  TdmData* data_module() { return data_.get(); }

 private:
  TerminalUnits& units_;
  std::unique_ptr<TdmData> data_;
  std::unique_ptr<TFrmDataMonitor> dispatcher_;
};
