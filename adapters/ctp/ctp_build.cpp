/*
 * Keeps the build in force and turns a back end into its settings. ctp_profile combines a table of
 * texts with a switch over the differences; its caller adds the factories and passes the build to
 * ctp_adapter_traits, which stores the pointer in g_build and fills the skeleton's traits. The
 * create functions in those traits read g_build only when they run, so the build must be installed
 * before a reporter or handler is created.
 */
#include "adapters/ctp/ctp_build.h"

#include "adapters/ctp/ctp_md_spi.h"
#include "adapters/ctp/ctp_reporter.h"
#include "common/gbk.h"
#include "common/sound_player.h"

namespace {

const CtpBuild kDefaultBuild{};
// Points at the caller's object, not at a copy. It is never null: a null build falls back to
// kDefaultBuild, whose factories are null.
const CtpBuild* g_build = &kDefaultBuild;

ReporterBase* create_ctp_reporter(const char* /*account*/) {
  // The reporter learns its account from the connect and login requests.
  return new CCTPReporter(*g_build);
}

MdHandlerBase* create_ctp_md_handler() {
  return new CMdSpi(g_build->create_md_api, g_build->differences.md);
}

}  // namespace

CtpBuild ctp_profile(CtpBackend backend) {
  struct Row {
    // The log word is kept apart from the identity because the two can differ: kTc identifies
    // itself as TC but logs under CTP.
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
      {CtpBackend::kCts, "CTS|CTS", "CTS"},      {CtpBackend::kKsb2c, "KSB2C|金仕达B2C", "KSB2C"},
  };
  CtpBuild build;
  for (const Row& row : kRows) {
    if (row.backend != backend) continue;
    build.backend = row.backend;
    build.identity = row.identity;
    build.log_word = row.log_word;
  }

  CtpDifferences& d = build.differences;
  // Switches on build.backend rather than the argument, so a back end without a row above gets the
  // CTP texts and no differences.
  switch (build.backend) {
    case CtpBackend::kWr:
      d.reuse_trader_api = true;
      d.cancel_investor_from_user = true;
      d.wr_record_ids = true;
      // An order with BrokerOrderSeq 0 and IsAutoSuspend 7 is booked under 7; if both are 0,
      // AdaptOrder rejects it.
      d.order_seq = CtpDifferences::OrderSeq::kFromIsAutoSuspend;
      d.wr_positions = true;
      d.account_id_always = true;
      break;
    case CtpBackend::kRh:
      d.order_seq = CtpDifferences::OrderSeq::kFromOrderSysId;
      break;
    case CtpBackend::kJit:
      d.filter_instruments = false;
      break;
    case CtpBackend::kZf:
      d.order_investor_from_user = true;
      d.account_id_always = true;
      d.clear_currency_id = true;
      break;
    case CtpBackend::kBgp:
      d.order_ref_from_request_id = true;
      break;
    case CtpBackend::kCts:
      d.query_account_register = false;
      d.destroy_reporters_on_stop = false;
      break;
    case CtpBackend::kKsb2c:
      build.settings_kind = AdapterKind::kKsb2c;
      d.login_gate = false;
      d.order_ref_from_login = false;
      d.quick_orders_take_open_limit = true;
      d.login_answer_as_received = true;
      d.chain_instruments_first = true;
      d.private_topic_resume = true;
      d.cancel_own_session = true;
      d.order_ref_is_request_id = true;
      d.instruments_short_ids_only = true;
      d.order_first_sight_unknown = true;
      // Works with trade_followup below: the position query then comes from OnRtnOrder once an
      // order is all traded, not from OnRtnTrade.
      d.followups_on_filled_orders_only = true;
      d.trade_followup = false;
      d.returns_take_login_trading_day = false;
      d.account_answer_always_last = true;
      // The way back for order_ref_is_request_id: a plain order with RequestID 42 goes out with
      // OrderRef "42", and AdaptOrder reads 42 back into RequestID.
      d.request_id_from_order_ref = true;
      d.keep_position_date_zero = true;
      d.md.whole_front_list = true;
      d.md.keep_product_info = true;
      d.md.depth_without_account = true;
      break;
    default:
      break;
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
  // Taken after the assignment, which may move the string's buffer. A later call rewrites this
  // same traits object.
  traits.identity = identity_gbk->c_str();
  traits.log_word = g_build->log_word;
  traits.settings = adapter_settings(g_build->settings_kind);
  traits.create_reporter = create_ctp_reporter;
  traits.create_md_handler = create_ctp_md_handler;
  // The CTS back end keeps its reporters (and their connections) until unload.
  traits.destroy_reporters_on_stop = g_build->differences.destroy_reporters_on_stop;
  // Cuts a trade sound that is still playing (and ends the player thread).
  traits.after_stop_tradeapi = [] { play_sound(nullptr); };
  return &traits;
}

const CtpBuild& ctp_build() { return *g_build; }
