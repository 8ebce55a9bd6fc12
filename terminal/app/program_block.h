// The program block: from the options to the end of the shutdown.
//
// RunProgramBlock drives the parts of the program (data module, dispatcher, login dialog,
// main window) through ProgramParts, so the order is one piece of code that tests can
// script. Steps:
//   1. options := config.ini of the program's folder (defaults for what is missing);
//      the cipher key of the data files follows [FUTURES] CIPHERKEY;
//   2. title "岑舟澄岚通跟单";
//   3. CreateDataModule, CreateDispatcher;
//   4. RunLoginDialog; when it ends with OK, RunMainWindow (until the main window closes);
//   5. shutdown, in both cases: save the options; SendServiceLogout; wait 100 ms (the
//      logout leaves through the gateway's service thread); StopApis; FreeForms.
// GUI thread.
#pragma once

#include <string>

class Prompts;
struct TIniOptions;

// The application title the program block sets.
constexpr const char* kApplicationTitle = "岑舟澄岚通跟单";

class ProgramParts {
 public:
  virtual ~ProgramParts() = default;
  virtual void SetApplicationTitle(const std::string& title) = 0;
  // Creates the data module (first) and the hidden dispatcher.
  virtual void CreateDataModule() = 0;
  virtual void CreateDispatcher() = 0;
  // Shows the login dialog modally; true when it ended with OK (the dialog is freed then).
  virtual bool RunLoginDialog() = 0;
  // Creates the main window and runs the event loop until it closes.
  virtual void RunMainWindow() = 0;
  // Service logout 1000, only when the service login succeeded.
  virtual void SendServiceLogout() = 0;
  // stop_mdapi, STGF_Stop, stop_tradeapi, only when the libraries were started.
  virtual void StopApis() = 0;
  // Frees the main window, the communication settings window, the login dialog, the
  // dispatcher and last the data module (which saves its data files).
  virtual void FreeForms() = 0;
};

// Runs the program block; returns the process's exit code (0). A config.ini that cannot
// be written is reported through prompts; the shutdown goes on.
int RunProgramBlock(ProgramParts& parts, TIniOptions& options, const std::string& config_path,
                    Prompts& prompts);
