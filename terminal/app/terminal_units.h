// The terminal's units: what exists before the program block runs and until it ends.
//
// Initialise runs, in this order: the check of st_cpack's field table, the options
// (empty), the binding of Tradehub.so, the binding of Followcore.so, the response bridge
// (registered with both libraries), the request-id source and the log/ folder of the
// program's folder, where the terminal's log "log/Corvane<yyyymmdd>-<thread id>.log"
// opens (closed by Finalise). Finalise releases Followcore.so, then Tradehub.so, then frees the
// units in reverse order; the libraries' own destructors run when the process ends,
// Followcore.so's first. GUI thread.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "gateway/cpack_fields.h"
#include "terminal/app/library_binding.h"
#include "terminal/bridge/library_link.h"
#include "terminal/bridge/request_id.h"
#include "terminal/data/ini_options.h"

class Prompts;
class TFutRspManager;

// The caption of the box that stops a start-up.
constexpr const char* kStartupFailureTitle = "Assertion failure";

class TerminalUnits {
 public:
  // program_dir: the program's folder, with a trailing '/'.
  explicit TerminalUnits(std::string program_dir);
  ~TerminalUnits();
  TerminalUnits(const TerminalUnits&) = delete;
  TerminalUnits& operator=(const TerminalUnits&) = delete;

  // Runs the initialisation. A log/ folder that cannot be created is reported as a
  // warning and start-up goes on. When the field table is wrong, a library is missing or
  // cannot be loaded, or an export is missing, it shows why through prompts (title
  // kStartupFailureTitle, or the record-layout text), also writes it to standard error,
  // and returns false: the program must end with a non-zero code (Finalise undoes what
  // was done).
  bool Initialise(Prompts& prompts, std::span<const CpackField> field_table = cpack_field_table());

  // Releases the libraries (Followcore.so first) and frees the units. Call after the
  // libraries' stop functions returned. Idempotent.
  void Finalise();

  const std::string& program_dir() const { return program_dir_; }
  std::string config_path() const { return program_dir_ + "config.ini"; }
  TIniOptions& options() { return options_; }
  const LibraryLink& link() const { return link_; }
  TRequestID& request_id() { return *request_id_; }
  TFutRspManager& bridge() { return *bridge_; }
  bool fut_api_loaded() const { return fut_api_.Loaded(); }
  bool followcore_loaded() const { return followcore_.Loaded(); }

 private:
  bool Fail(Prompts& prompts, const std::string& title, const std::string& text);

  const std::string program_dir_;
  LibraryLink link_;
  LibraryBinding fut_api_;
  LibraryBinding followcore_;
  TIniOptions options_;
  TFutRspManager* bridge_ = nullptr;
  std::unique_ptr<TRequestID> request_id_;
  bool log_opened_ = false;
};
