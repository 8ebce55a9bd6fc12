#include "adapters/ctp/ctp_build.h"

#include "adapters/ctp/ctp_reporter.h"
#include "common/gbk.h"
#include "common/sound_player.h"

namespace {

const CtpBuild kDefaultBuild{};
const CtpBuild* g_build = &kDefaultBuild;

ReporterBase* create_ctp_reporter(const char* /*account*/) {
  // The reporter learns its account from the connect and login requests.
  return new CCTPReporter(*g_build);
}

}  // namespace

CtpBuild ctp_profile(CtpBackend backend) {
  struct Row {
    CtpBackend backend;
    const char* identity;
    const char* log_word;
  };
  static const Row kRows[] = {
      {CtpBackend::kCtp, "CTP|CTP", "CTP"},      {CtpBackend::kWr, "WR|环球", "WR"},
      {CtpBackend::kRh, "ROHON|融航", "ROHONP"}, {CtpBackend::kJn, "KINGNEW|金牛", "KINGNEW"},
      {CtpBackend::kQz, "QZ|奇正", "QZ"},        {CtpBackend::kYs, "YS|源深", "YS"},
      {CtpBackend::kJit, "JIT|吉投", "JIT"},     {CtpBackend::kZf, "ZF|知富", "ZF"},
      {CtpBackend::kBgp, "BGP|BGP", "BGP"},      {CtpBackend::kTc, "TC|天财", "CTP"},
      {CtpBackend::kCts, "CTS|CTS", "CTS"},
  };
  CtpBuild build;
  for (const Row& row : kRows) {
    if (row.backend != backend) continue;
    build.backend = row.backend;
    build.identity = row.identity;
    build.log_word = row.log_word;
  }
  return build;
}

const AdapterTraits* ctp_adapter_traits(const CtpBuild* build) {
  static AdapterTraits traits;
  g_build = build ? build : &kDefaultBuild;
  // The identity crosses into the gateway as GBK, like every text between the libraries.
  // Kept on the heap: the gateway may ask for it while static objects are destroyed.
  static std::string* identity_gbk = new std::string;
  *identity_gbk = utf8_to_gbk(g_build->identity);
  traits.identity = identity_gbk->c_str();
  traits.log_word = g_build->log_word;
  traits.create_reporter = create_ctp_reporter;
  traits.create_md_handler = nullptr;
  // The CTS back end keeps its reporters (and their connections) until unload.
  traits.destroy_reporters_on_stop = g_build->backend != CtpBackend::kCts;
  // Cuts a trade sound that is still playing (and ends the player thread).
  traits.after_stop_tradeapi = [] { play_sound(nullptr); };
  return &traits;
}

const CtpBuild& ctp_build() { return *g_build; }
