/*
 * Fills in the traits the skeleton runs the ZhiDa adapter with, and holds the library factory and
 * the exchange list behind them. The factory must be installed before a reporter is created,
 * because create_reporter passes on whatever is set at that moment.
 */
#include "adapters/zdwp/zdwp_adapter.h"

#include <mutex>

#include "common/gbk.h"
#include "common/ini_reader.h"
#include "common/log.h"
#include "common/sound_player.h"

namespace {

// Has no lock, unlike the exchange list, so it must be set before other threads can create
// reporters.
ZdLibraryFactory g_factory = nullptr;

std::mutex& exchange_mutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::string& exchange_list() {
  static auto* list = new std::string;
  return *list;
}

ReporterBase* create_reporter(const char* account) { return new CZDWPReporter(g_factory, account); }

void read_zdhq(IniReader& ini) {
  // The open limits of [APP] LIMIT are read like every adapter's, but ZhiDa orders are
  // never checked against them.
  print_log("[APP] LIMIT 已读取，本接口不检查开仓限制。");
  char value[100] = {0};
  ini.ReadString("ZDHQ", "EXCH", "HKEX", value, sizeof value);
  zdwp_set_exchange_list(value);
}

}  // namespace

void zdwp_install(ZdLibraryFactory factory) { g_factory = factory; }

AdapterTraits zdwp_traits() {
  // Static because the traits keep only a pointer to its characters, which must outlive every copy
  // of them.
  static const std::string identity = utf8_to_gbk("ZDWP|直达");
  AdapterTraits t;
  t.identity = identity.c_str();
  t.log_word = "ZDWP";
  t.create_reporter = create_reporter;
  t.settings = adapter_settings(AdapterKind::kZdwp);
  t.read_extra_config = read_zdhq;
  t.after_stop_tradeapi = [] { play_sound(nullptr); };
  return t;
}

std::string zdwp_exchange_list() {
  std::lock_guard<std::mutex> lock(exchange_mutex());
  return exchange_list();
}

void zdwp_set_exchange_list(const std::string& list) {
  std::lock_guard<std::mutex> lock(exchange_mutex());
  // The cut matches the 100-byte buffer in read_zdhq, which holds 99 characters and the
  // terminator.
  exchange_list() = list.substr(0, 99);
}
