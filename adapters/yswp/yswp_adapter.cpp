/*
 * Plugs the Esunny back end into the adapter skeleton through a traits record holding the
 * factories, the config reader and the stop hook. The factories take no function table, so they
 * read the one yswp_install left in a file-wide global, which has to be filled before the first
 * reporter or quote handler is made. The exchange settings read from the ini end up in the shared
 * settings the converters look up.
 */
#include "adapters/yswp/yswp_adapter.h"

#include <cstring>

#include "adapters/yswp/esunny_md_spi.h"
#include "adapters/yswp/tap_quote_spi.h"
#include "adapters/yswp/ys_reporter.h"
#include "adapters/yswp/yswp_tables.h"
#include "common/gbk.h"
#include "common/ini_reader.h"
#include "common/log.h"
#include "common/sound_player.h"

namespace {

YswpFunctions g_functions;

ReporterBase* create_reporter(const char* account) { return new CYSReporter(g_functions, account); }

// The one quote handler of the run, by [ESHQ] EYHQMODE.
MdHandlerBase* create_md_handler() {
  if (yswp_uses_esunny_quot()) return new yswp::CMdSpi(g_functions);
  return new yswp::TapQuoteSpi(g_functions);
}

}  // namespace

void yswp_install(const YswpFunctions& functions) { g_functions = functions; }

void yswp_read_config(IniReader& ini) {
  // Filled as a local and handed over by one call at the end, after all three keys are parsed.
  yswp::ExchangeSettings s;
  char exch[100] = "";
  ini.ReadString("ESHQ", "EXCH", "HKEX", exch, sizeof exch);
  s.exchange_list = exch;
  char value[1024] = "";
  ini.ReadString("ESHQ", "EXCHTRANSFORM", "", value, sizeof value);
  s.transform = yswp::parse_exchange_map(value);
  ini.ReadString("ESHQ", "EXCHTRANSFORM_HQ_SUB", "", value, sizeof value);
  s.quote_sub = yswp::parse_exchange_map(value);
  yswp::set_exchange_settings(std::move(s));
}

bool yswp_uses_esunny_quot() {
  char mode[20] = "TapQuote";
  IniReader ini;
  ini.SetFile("./config.ini");
  ini.ReadString("ESHQ", "EYHQMODE", "TapQuote", mode, sizeof mode);
  return std::strcmp(mode, "EsunnyQuot") == 0;
}

AdapterTraits yswp_traits() {
  // Static because the traits keep only the c_str pointer, which must outlive this call.
  static const std::string identity = utf8_to_gbk("YSWP|易盛");
  AdapterTraits t;
  t.identity = identity.c_str();
  t.log_word = "YSWP";
  t.create_reporter = create_reporter;
  t.create_md_handler = create_md_handler;
  // The reporters, their retry threads and API objects end with stop_tradeapi.
  t.destroy_reporters_on_stop = true;
  t.after_stop_tradeapi = [] { play_sound(nullptr); };
  t.settings = adapter_settings(AdapterKind::kYswp);
  t.read_extra_config = yswp_read_config;
  return t;
}
