/*
 * Keeps the two injected factories in file-level pointers and builds the trait record around hooks
 * that read them only when a reporter or handler is created. xt_install must therefore run before
 * the first creation.
 */
#include "adapters/xt/xt_adapter.h"

#include <string>

#include "adapters/xt/xt_md_spi.h"
#include "adapters/xt/xt_reporter.h"
#include "common/gbk.h"
#include "common/sound_player.h"

namespace {

XtApiFactory g_create_api = nullptr;
MdApiFactory g_create_md_api = nullptr;

ReporterBase* create_reporter(const char* account) {
  return new CXTReporter(g_create_api, account);
}

MdHandlerBase* create_md_handler() { return new XtMdSpi(g_create_md_api); }

}  // namespace

void xt_install(XtApiFactory create_api, MdApiFactory create_md_api) {
  g_create_api = create_api;
  g_create_md_api = create_md_api;
}

AdapterTraits xt_traits() {
  // Static, because the traits carry only a pointer into this string, which has to outlive the
  // call.
  static const std::string identity = utf8_to_gbk("XT|迅投");
  AdapterTraits t;
  t.identity = identity.c_str();
  t.log_word = "XT";
  t.create_reporter = create_reporter;
  t.create_md_handler = create_md_handler;
  t.settings = adapter_settings(AdapterKind::kXt);
  t.after_stop_tradeapi = [] { play_sound(nullptr); };  // the trade sound is cut
  return t;
}
