// One build of the CTP adapter. The adapter is built once per CTP-compatible back end
// (BA_CTP, BA_WR, ...): every build is the same code, linked with a differently named
// trader library, and differs only in what CtpBuild says.
#pragma once

#include "adapters/ctp/ctp_api_factories.h"
#include "adapters/ctp/ctp_md_spi.h"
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

  // The KingstarAPI back end (KSB2C) differs in the rest; all of them are true or false
  // there alone.
  // Login gate: a refused login closes the gate until the next connect request, and the
  // automatic login after a reconnection waits for the gate. Without it (KSB2C) every
  // login request is sent, a refused login clears logged-in (a refused duplicate of the
  // login in force excepted), and the automatic login follows the logged-in flag alone.
  bool login_gate = true;
  // Login answer: MaxOrderRef becomes the order-reference counter. Without it (KSB2C) the
  // counter starts at 0 with the reporter and only counts up, across logins.
  bool order_ref_from_login = true;
  // Login answer: posted as the broker sent it (no payload when none came), rather than
  // the last good answer (KSB2C).
  bool login_answer_as_received = false;
  // Login chain: the instrument query (while the cache is empty) goes first (KSB2C).
  bool chain_instruments_first = false;
  // Connect: the private topic resumes after the last record received (KSB2C) rather
  // than starting with what comes after the login.
  bool private_topic_resume = false;
  // Cancel: FrontID and SessionID are the reporter's, whatever the request carried (KSB2C).
  bool cancel_own_session = false;
  // Order insert: a plain order without OrderRef takes its RequestID as text (KSB2C),
  // RequestID being the request id when the order came without one; quick orders still
  // take the next reference.
  bool order_ref_is_request_id = false;
  // Order insert: every quick order that does not close is held to the open limit,
  // whatever its offset (a quick close-today too), rather than quick opens only (KSB2C).
  bool quick_orders_take_open_limit = false;
  // Instruments: kept (posted and cached) when the id has at most 6 characters, on every
  // exchange; an answer without a record posts nothing (KSB2C). Replaces the option
  // filter of filter_instruments.
  bool instruments_short_ids_only = false;
  // Order returns: an order seen first with a live status is posted once more before,
  // as 'a' (unknown); the funds and position queries follow only an order that is all
  // traded ('0'), not every return (KSB2C).
  bool order_first_sight_unknown = false;
  bool followups_on_filled_orders_only = false;
  // Trade returns: a position query follows (all but KSB2C).
  bool trade_followup = true;
  // Order and trade returns carry the login's TradingDay (all but KSB2C).
  bool returns_take_login_trading_day = true;
  // Trading-account answers: every record carries the last flag (KSB2C).
  bool account_answer_always_last = false;
  // Orders (answers and returns) and order-insert refusals carry RequestID = OrderRef read
  // as a number (KSB2C, whose plain orders carry their request id as their reference).
  bool request_id_from_order_ref = false;
  // Positions: PositionDate 0 stays 0 (KSB2C) rather than becoming today ('1'); the key
  // then has no character for it ("8001-cu1105--2-1").
  bool keep_position_date_zero = false;
  // The market-data handler's differences.
  MdDifferences md;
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
