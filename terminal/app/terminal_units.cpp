/*
 * Starts what the program needs before its windows and undoes it in Finalise. Initialise leaves at
 * the first fatal failure without cleaning up; Finalise, also called by the destructor, therefore
 * copes with units that were never made.
 */
#include "terminal/app/terminal_units.h"

#include <cstdio>
#include <utility>

#include "common/log.h"
#include "common/platform.h"
#include "terminal/bridge/fut_rsp_manager.h"
#include "terminal/data/server_status.h"
#include "terminal/widgets/prompts.h"

TerminalUnits::TerminalUnits(std::string program_dir)
    : program_dir_(std::move(program_dir)),
      fut_api_(make_fut_api_binding()),
      followcore_(make_followcore_binding()) {}

TerminalUnits::~TerminalUnits() { Finalise(); }

// Returns false in every case, so Initialise can report and leave in one statement. Standard error
// is flushed before the box opens, so the reason is out while the box waits.
bool TerminalUnits::Fail(Prompts& prompts, const std::string& title, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  std::fflush(stderr);
  prompts.Error(QString::fromStdString(title), QString::fromStdString(text));
  return false;
}

bool TerminalUnits::Initialise(Prompts& prompts, std::span<const CpackField> field_table) {
  if (!validate_field_table(field_table).ok) return Fail(prompts, "Corvane", kCpackLayoutError);

  options_ = TIniOptions();

  std::string failure;
  // Both bindings receive the same link_, which the bridge and the request-id source are then
  // built on.
  for (LibraryBinding* binding : {&fut_api_, &followcore_}) {
    const LibraryBinding::Result result = binding->Bind(program_dir_, &link_, &failure);
    if (result == LibraryBinding::Result::kNotLoaded ||
        result == LibraryBinding::Result::kMissingExport)
      return Fail(prompts, kStartupFailureTitle, failure);
  }

  bridge_ = TFutRspManager::Create(link_);
  request_id_ = std::make_unique<TRequestID>(link_);
  if (!platform::make_dirs(program_dir_ + "log")) {
    const std::string text = "cannot create " + program_dir_ + "log/";
    std::fprintf(stderr, "Corvane: %s\n", text.c_str());
    prompts.Warning("Corvane", QString::fromStdString(text));
  } else {
    // The terminal's own lines (damaged or unwritable data files, failed saves, broker ids
    // that do not decipher) go to a daily file beside the libraries' logs.
    open_log((program_dir_ + make_log_path("Corvane")).c_str());
    log_opened_ = true;
  }
  return true;
}

void TerminalUnits::Finalise() {
  // The libraries are released while the bridge they were registered with still exists.
  followcore_.Release();
  fut_api_.Release();
  request_id_.reset();
  ClearServerStatus();
  if (bridge_) {
    TFutRspManager::Free();
    bridge_ = nullptr;
  }
  // Closed last, so the log stays open during the releases above; the flag keeps a second call
  // from closing it again.
  if (log_opened_) {
    close_log();
    log_opened_ = false;
  }
}
