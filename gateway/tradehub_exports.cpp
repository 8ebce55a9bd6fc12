// The exports of Tradehub.so and its load and unload work. Everything else lives in
// tradehub_core (gateway.h). No C++ exception crosses an export: each is caught here,
// logged, and turned into the export's refusal value.
#include <exception>

#include "common/crash_handler.h"
#include "common/log.h"
#include "common/platform.h"
#include "gateway/account_service/ft_thread.h"
#include "gateway/gateway.h"
#include "gateway/tradehub_api.h"

namespace {

void log_exception(const char* where) {
  try {
    throw;
  } catch (const std::exception& e) {
    print_log("%s: %s", where, e.what());
  } catch (...) {
    print_log("%s: unknown exception", where);
  }
}

// At load: the crash handler, the purge of old files (relative to the working folder, as
// the terminal starts in the program's folder), the folders and the gateway's log.
__attribute__((constructor)) void tradehub_attach() {
  install_crash_handler();
  purge_old_files("log/", ".log", 5);
  purge_old_files("log/", ".cdd", 5);
  purge_old_files("./", ".klg", 1);
  platform::make_dirs("log/");
  platform::make_dirs("./data/");
  open_log(make_log_path("FUTAPI").c_str());
  // Each start_tradeapi starts one account-service thread: it drains the service queue
  // and hands the service's replies to the fan-out.
  gateway().set_service_thread_factory([](Gateway& g) {
    return make_account_service_thread(&g.service_queue(),
                                       [&g](st_cpack* reply) { g.fan_out(reply); });
  });
}

// At unload only the log is closed: adapter threads may still deliver, so the gateway's
// state is never destroyed.
__attribute__((destructor)) void tradehub_detach() { close_log(); }

}  // namespace

extern "C" {

CV_EXPORT int CV_STDCALL Fut_Request(st_cpack* pack) {
  try {
    return gateway().request(pack);
  } catch (...) {
    log_exception("Fut_Request");
    return -1;
  }
}

CV_EXPORT int Fut_GetNextRequestID() {
  try {
    return gateway().next_request_id();
  } catch (...) {
    log_exception("Fut_GetNextRequestID");
    return 0;
  }
}

CV_EXPORT void CV_STDCALL RegOnResponse(OnResponseCallback callback) {
  try {
    gateway().register_callback(callback);
  } catch (...) {
    log_exception("RegOnResponse");
  }
}

CV_EXPORT void CV_STDCALL get_intface(char* out) {
  if (out == nullptr) return;
  out[0] = '\0';
  try {
    gateway().load_adapters(module_dir());
    gateway().write_identities(out, kIntfaceTextMax + 1);
  } catch (...) {
    log_exception("get_intface");
  }
}

CV_EXPORT bool start_mdapi() {
  try {
    return gateway().start_mdapi();
  } catch (...) {
    log_exception("start_mdapi");
    return true;
  }
}

CV_EXPORT bool stop_mdapi() {
  try {
    return gateway().stop_mdapi();
  } catch (...) {
    log_exception("stop_mdapi");
    return true;
  }
}

CV_EXPORT bool start_tradeapi() {
  try {
    return gateway().start_tradeapi();
  } catch (...) {
    log_exception("start_tradeapi");
    return true;
  }
}

CV_EXPORT bool stop_tradeapi() {
  try {
    return gateway().stop_tradeapi();
  } catch (...) {
    log_exception("stop_tradeapi");
    return true;
  }
}

}  // extern "C"
