// The parts of the real program: the title, the data module and the dispatcher, the login
// dialog and the main window with the views built so far (the others show placeholders).
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

#include "terminal/app/program_block.h"
#include "terminal/app/view_factories.h"
#include "terminal/data/data_module.h"
#include "terminal/data/data_monitor.h"

class Prompts;
class TerminalUnits;

namespace terminal {
class TFrmMain;
class TFrmServerSet;
}  // namespace terminal

class TerminalProgramParts : public ProgramParts {
 public:
  // units and prompts must outlive the parts.
  TerminalProgramParts(TerminalUnits& units, Prompts& prompts);
  ~TerminalProgramParts() override;

  void SetApplicationTitle(const std::string& title) override;
  // Problems the loads found (files set aside or left unread) are shown in one box.
  void CreateDataModule() override;
  void CreateDispatcher() override;
  bool RunLoginDialog() override;
  void RunMainWindow() override;
  void SendServiceLogout() override;
  void StopApis() override;
  void FreeForms() override;

  TdmData* data_module() { return data_.get(); }
  // The table of views the main window embeds; the built views are registered by the
  // constructor of the parts, a caller may add its own before RunMainWindow.
  terminal::ViewFactories& views() { return views_; }
  // Called with the main window once it is shown (tests and the screenshot script).
  std::function<void(terminal::TFrmMain&)> on_main_window_shown;

 private:
  void RegisterViews();
  // SaveAll of the data module; the files it could not write.
  std::vector<std::string> SaveAllFailures();
  // A new order ticket for instrument (may be empty), shown; freed on close or by FreeForms.
  QWidget* OpenOrderTicket(const std::string& instrument);
  void KeepTicket(QWidget* ticket);

  TerminalUnits& units_;
  Prompts& prompts_;
  std::unique_ptr<TdmData> data_;
  std::unique_ptr<TFrmDataMonitor> dispatcher_;
  terminal::ViewFactories views_;
  std::unique_ptr<terminal::TFrmMain> main_window_;
  std::vector<QPointer<QWidget>> tickets_;  // open tickets, ladders and floating grids (no owner)
  std::unique_ptr<terminal::TFrmServerSet> server_set_;  // made by the login dialog, once
};
