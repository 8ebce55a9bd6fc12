// One build of the CTP adapter. The adapter is built once per CTP-compatible back end
// (BA_CTP, BA_WR, ...): every build is the same code, linked with a differently named
// trader library, and differs only in what CtpBuild says.
#pragma once

#include "adapters/ctp/ctp_api_factories.h"
#include "adapters/skeleton/adapter_skeleton.h"

// The back ends, one per build.
// kKsb2c is KingstarAPI (BA_KSB2C): the same core over a bridge to the vendor's API.
enum class CtpBackend { kCtp, kWr, kRh, kJn, kQz, kYs, kJit, kZf, kBgp, kTc, kCts, kKsb2c };

// Where a back end fills CTP records its own way. Each switch changes one step of the
// one code path; everything left false (or at its default) behaves as BA_CTP.
struct CtpDifferences {
  // Connect: an existing trader API object stays in use (the front is registered on it
  // and Init is called again); a new object only when there is none. (WR)
  bool reuse_trader_api = false;
  // Cancel: InvestorID is set to the action record's UserID after the account. (WR)
  bool cancel_investor_from_user = false;
  // Orders and trades (query answers and returns): ClearingPartID = "WR", UserID =
  // InvestorID, InvestorID = the reporter's account, before anything else. (WR)
  bool wr_record_ids = false;
  // Orders: InvestorID = the record's UserID, before anything else. (ZF)
  bool order_investor_from_user = false;
  // Orders with BrokerOrderSeq 0 take it from IsAutoSuspend (WR) or from OrderSysID (RH);
  // an order still without one is neither cached, nor posted, nor followed by a query.
  enum class OrderSeq { kAsSent, kFromIsAutoSuspend, kFromOrderSysId };
  OrderSeq order_seq = OrderSeq::kAsSent;
  // Positions: InvestorID = the reporter's account before keying; every posted copy has
  // TodayPosition = Position and Position = Position + YdPosition. (WR)
  bool wr_positions = false;
  // Trading account: AccountID is always the reporter's account (WR, ZF); CurrencyID is
  // cleared (ZF). WR's CurrencyID stays as its back end sent it: consumers read a
  // currency there, and its BrokerID text would not fit the 4-byte field.
  bool account_id_always = false;
  bool clear_currency_id = false;
  // Instruments: options of the four domestic exchanges are dropped (all but JIT).
  bool filter_instruments = true;
  // Order insert: OrderRef = MaxOrderRef + the order's RequestID; order returns carry
  // RequestID = OrderRef - MaxOrderRef back. (BGP)
  bool order_ref_from_request_id = false;
  // Login chain: the account-register query (600045) is queued (all but CTS).
  bool query_account_register = true;
  // stop_tradeapi destroys the reporters and their trader API objects (all but CTS).
  bool destroy_reporters_on_stop = true;
};

struct CtpBuild {
  CtpBackend backend = CtpBackend::kCtp;
  const char* identity = "CTP|CTP";  // get_intface text (UTF-8 here, GBK when answered)
  const char* log_word = "CTP";      // log/<word><date>-<thread>.log
  CtpDifferences differences;
  // The skeleton settings preset of the library (ids, scans, folders, logging).
  AdapterKind settings_kind = AdapterKind::kCtp;
  // The factories of the linked trader and market-data libraries. Only the adapter
  // library links them, so it supplies these (unit tests supply fakes).
  TraderApiFactory create_trader_api = nullptr;
  MdApiFactory create_md_api = nullptr;
};

// The identity, log word and differences of a back end; the factories are left null.
CtpBuild ctp_profile(CtpBackend backend);

// Makes build the adapter's build and returns the skeleton traits that create its
// reporters (CCTPReporter). build must outlive the library. Called once while the
// adapter library loads (CORVANE_ADAPTER_EXPORTS), or by a test before it starts.
const AdapterTraits* ctp_adapter_traits(const CtpBuild* build);
// The build installed by ctp_adapter_traits.
const CtpBuild& ctp_build();
