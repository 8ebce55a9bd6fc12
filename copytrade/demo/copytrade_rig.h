// The copy-trading rig: Tradehub.so (with its adapters) and Followcore.so loaded from one
// program folder and bound by name, as the terminal binds them, with what the terminal
// would do around them: log accounts in, set up and start following, collect the
// gateway's records and the engine's 900203 reports. The end-to-end tests and the
// copytrade_demo program drive the engine through it.
//
// One Terminal per process: the libraries and the callbacks are process-wide. Every
// method is called from one thread (the test's or the demo's); the callbacks run on the
// libraries' threads and only copy records under the rig's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gateway/st_cpack.h"

namespace copytrade_rig {

// One account as the terminal logs it in: the row's account and password and its server
// entry's adapter id, broker id and authorisation texts (the simulated broker's CTP
// settings by default). A back end without authentication gets empty auth1 and auth2.
struct AccountLogin {
  std::string account;
  std::string password;
  std::string broker_id = "9999";
  std::string intf_id = "CTP";             // the adapter the gateway routes the account to
  std::string auth1 = "simclient";         // the application id; set: authenticate first
  std::string auth2 = "0000000000000000";  // the authentication code
  std::string auth3 = {};                  // a back end's own third text
  // false for a back end whose login asks no instruments (XT): the login is done with
  // the end of the account's funds answer instead.
  bool answers_instruments = true;
};

// One row of the copy-trading grid: an order account following a sample account.
struct LinkRow {
  std::string order_account;
  std::string sample_account;
  int fixed_volume = 0;
  double ratio = 1.0;
  int reverse = 0;      // 1: opposite direction
  int side_filter = 0;  // 1 only long, 2 only short
  int market = 0;       // 1: market-price mode
  int open_mode = 0;    // 0 orders, 1 first trade, 2 every trade
  int open_ticks = 0;
  int open_interval = 0;  // seconds (raised to 3 by the engine)
  int open_reorder_ticks = 0;
  int open_reorder_limit = 0;
  int close_mode = 0;
  int close_ticks = 0;
  int close_interval = 0;
  int close_reorder_ticks = 0;
  int close_reorder_limit = 0;
  std::string include;  // product codes, comma-separated
  std::string exclude;
};

// The 900200 of a row (first: success 1, as the first row of a start sequence) and the
// 900201 that starts an order account.
st_cpack SetParamRecord(const LinkRow& row, bool first);
st_cpack StartRecord(const std::string& order_account);

// How many of the texts (900203 reports, say) contain part.
size_t CountContaining(const std::vector<std::string>& texts, const std::string& part);

class Terminal {
 public:
  Terminal() = default;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Loads program_dir/Tradehub.so and program_dir/Followcore.so (never unloaded: their
  // threads may outlive the caller) and registers the rig's callbacks. false and *error
  // when a library or an export is missing.
  bool Load(const std::string& program_dir, std::string* error);
  // As the terminal starts: the adapters' identities (get_intface), start_mdapi,
  // start_tradeapi, STGF_Start. Returns the identities; empty when STGF_Start failed.
  std::string Start();
  // As the terminal ends: stop_mdapi, STGF_Stop, stop_tradeapi.
  void Stop();

  // Logs the account in as the terminal's account list does, through its adapter (front
  // as the server entry gives it): the connect carries the entry's texts; after 400000
  // it authenticates when auth1 is set, then logs in, each step after the previous
  // answer; then waits for an instrument answer (the first account's login chain or a
  // back end's periodic query), or for a back end that asks none, the end of the
  // account's funds answer. false and *error on a refusal or a timeout. Each step waits
  // for an answer after its own request, so a second login of the account (after a lost
  // session, as the account list's on 400001) waits for the new ones.
  bool LogIn(const AccountLogin& login, const std::string& front, int timeout_ms,
             std::string* error);

  // Connects and logs the account in to market data through the CTP adapter (front
  // "host:port"), each step after the previous answer. false and *error on a refused
  // login or a timeout.
  bool LogInMarketData(const AccountLogin& login, const std::string& front, int timeout_ms,
                       std::string* error);

  // Fut_Request of the gateway and STGF_Request of the engine.
  int Request(st_cpack* record);
  int Control(st_cpack* record);
  // Sends the rows as the view's "开始跟单" does: the 900200 of each row, then a 900201
  // for each order account. Returns false when the engine refused a record.
  bool StartFollowing(const std::vector<LinkRow>& rows);

  // Copies of the records the gateway delivered of type rt (and account, when given).
  std::vector<st_cpack> Received(uint32_t rt, const std::string& account = "") const;
  // The engine's 900203 texts, as UTF-8, in arrival order.
  std::vector<std::string> Reports() const;

  // A function that sees every gateway record first, on the delivering thread (null: none);
  // and whether records and reports are kept for Received and Reports (on by default).
  // For measurements.
  static void SetRecordHook(OnResponseCallback hook);
  static void SetCollecting(bool on);

  // Polls until done() holds or timeout_ms passed; returns done().
  static bool WaitFor(const std::function<bool()>& done, int timeout_ms);

 private:
  bool loaded_ = false;
};

}  // namespace copytrade_rig
