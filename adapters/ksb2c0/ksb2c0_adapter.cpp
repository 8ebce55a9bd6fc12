/*
 * Connects the adapter skeleton to the vendor library through a table of functions and a
 * market-data factory, both kept in globals. ksb2c0_install fills these globals, and the factories
 * and the vendor start read them only when they are called, so the install has to come before any
 * of those calls. The traits carry the callbacks for start, stop and object creation. A flag
 * records whether the last vendor start succeeded, and the stop callback reads it.
 */
#include "adapters/ksb2c0/ksb2c0_adapter.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "adapters/ctp/ctp_md_spi.h"
#include "adapters/ksb2c0/b2c_protocol.h"
#include "adapters/ksb2c0/ksb2c0_reporter.h"
#include "adapters/ksb2c0/ksb2c0_workers.h"
#include "common/gbk.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/sound_player.h"

namespace {

KsB2cFunctions g_functions;
// Whether the last start sequence succeeded (start_tradeapi's thread, then the stop's).
std::atomic<bool> g_vendor_started{false};
MdApiFactory g_create_md_api = nullptr;

ReporterBase* create_reporter(const char* account) {
  return new KSB2C0Reporter(g_functions, account);
}

MdHandlerBase* create_md_handler() { return new CMdSpi(g_create_md_api); }

std::vector<std::unique_ptr<ThreadBase>> create_workers() {
  std::vector<std::unique_ptr<ThreadBase>> workers;
  workers.push_back(std::make_unique<ReporterManager>(ksb2c0_make_workers));
  return workers;
}

}  // namespace

void ksb2c0_install(const KsB2cFunctions& functions, MdApiFactory create_md_api) {
  g_functions = functions;
  g_create_md_api = create_md_api;
}

const KsB2cFunctions& ksb2c0_functions() { return g_functions; }

AdapterTraits ksb2c0_traits() {
  // Static because the traits keep only the pointer from c_str(), which must stay valid after this
  // function returns.
  static const std::string identity = utf8_to_gbk("KSB2C0|老版KSB2C");
  AdapterTraits t;
  t.identity = identity.c_str();
  t.log_word = "KSBC";
  t.create_reporter = create_reporter;
  t.create_md_handler = create_md_handler;
  t.settings = adapter_settings(AdapterKind::kKsb2c0);
  t.start_vendor = [] {
    print_log("start_tradeapi");
    return ksb2c0_start_vendor();
  };
  t.before_stop_tradeapi = [] { print_log("stop_tradeapi"); };
  t.create_workers = create_workers;
  // Stopping runs the library's start sequence once more (its result ignored), which
  // resets the library and ends its sessions; a library that failed to start is not
  // tried again. Then the trade sound is cut.
  t.after_stop_tradeapi = [] {
    if (g_vendor_started.load()) ksb2c0_start_vendor();
    play_sound(nullptr);
  };
  return t;
}

bool ksb2c0_start_vendor() {
  // Cleared first, so a start that fails at either step leaves the flag false and stopping does
  // not run the sequence again.
  g_vendor_started = false;
  // A function that was not installed counts as error -1 and takes the same logged path as a
  // library failure.
  int code = g_functions.init_system ? g_functions.init_system(1) : -1;
  if (code != 0) {
    print_log("KSI_InitSystem_B2C error:%s",
              gbk_to_utf8(b2c::library_error_text(g_functions, code)).c_str());
    return true;
  }
  code = g_functions.start ? g_functions.start() : -1;
  if (code != 0)
    print_log("KSI_Start_B2C error:%s",
              gbk_to_utf8(b2c::library_error_text(g_functions, code)).c_str());
  g_vendor_started = code == 0;
  return true;
}

void ksb2c0_prepare_files() {
  purge_old_files("log/", ".log", 10);
  purge_old_files("log/", ".cdd", 10);
  purge_old_files("./", ".klg", 2);
  // The folder must exist before open_log creates its file in it.
  platform::make_dirs("log");
  open_log(make_log_path("KSBC").c_str());
}
