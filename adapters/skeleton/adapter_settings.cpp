/*
 * Supplies the values in which the adapter libraries differ: routing functions that pick the queue
 * for a record type, and the preset of each adapter kind. A preset starts from the default
 * settings and overwrites only what differs, the routing function included, so a changed default
 * reaches every kind that does not set that field.
 */
#include "adapters/skeleton/adapter_settings.h"

#include "gateway/type_codes.h"

Route route_standard(uint32_t rt) {
  // The first matching test decides; a type that matches none falls through to the query queue.
  if (is_md_request(rt)) return Route::kMarketData;
  if (is_order_request(rt)) return Route::kOrder;
  if (is_echo_request(rt)) return Route::kEcho;
  return Route::kQuery;
}

Route route_market_data_as_orders(uint32_t rt) {
  if (is_md_request(rt)) return Route::kOrder;
  return route_standard(rt);
}

// Order types outside the four named here go to the general queue, and so does 500000, just below
// the market-data range.
Route route_kingstar_b2c(uint32_t rt) {
  // 600000 (authenticate) is no market data: the reporter answers it, and the terminal
  // waits for that answer before it logs in.
  if (rt >= 500001 && rt <= 599999) return Route::kMarketData;
  if (rt == TID_Connect || rt == TID_ReqUserLogin || rt == TID_ReqOrderInsert ||
      rt == TID_ReqOrderAction)
    return Route::kOrder;
  return Route::kQuery;
}

// Returns a separate copy per call. Each case needs its break, or the next kind's values would
// overwrite its own.
AdapterSettings adapter_settings(AdapterKind kind) {
  using When = ScanSpec::When;
  // The scans keep only this pointer; the literal outlives the call, so it stays valid in the
  // returned settings.
  constexpr const char* kAccountLine = "[%s]query Account. [%d]";
  AdapterSettings s;  // the CTP builds'
  switch (kind) {
    case AdapterKind::kCtp:
      break;
    case AdapterKind::kKsb2c:
      // Started at 14:30:15, the first id is (143015 % 100000) * 1000 + 1 = 43015001.
      s.request_id_factor = 1000;
      s.klg_purge_days = 0;
      s.make_accounts_folder = false;
      // Assigning the list drops the default scans. The position query is due at 61 s, the account
      // query at 30 s.
      s.scans = {{TID_ReqQryTradingAccount, 30, When::kAtLeast},
                 {TID_ReqQryInvestorPosition, 60, When::kMoreThan}};
      s.md_batch_subscribe = true;  // its own handler over the Kingstar API
      s.log_do_request = true;
      s.log_respond = true;
      s.registry_log = RegistryLog::kNone;
      break;
    case AdapterKind::kXt:
      s.request_id_factor = 1000;
      s.klg_purge_days = 0;
      s.make_accounts_folder = false;
      s.request_log_format = "REQ: RT=%u RID=%u|%s";
      // XT pushes account and position changes itself.
      s.scans = {};
      s.md_batch_subscribe = true;
      s.log_do_request = true;
      s.log_respond = true;
      break;
    case AdapterKind::kZdwp:
      s.max_order_price = kTextPriceBound;
      s.request_id_factor = 1000;
      s.klg_purge_days = 0;
      s.make_accounts_folder = false;
      s.route = route_market_data_as_orders;
      s.request_log_format = "REQ: RT=%u RID=%u|%s";
      s.workers = WorkerSet::kNoMarketData;
      // With 0 seconds the instrument query is due on every pass until one queues a record, then
      // stops for the run. Order and trade queries end after six per reporter.
      s.scans = {
          {TID_ReqQryInstrument, 0, When::kAtLeast, 0, true, true, kAccountLine},
          {TID_ReqQryTradingAccount, 15, When::kAtLeast, 0, false, false, kAccountLine},
          {TID_ReqQryInvestorPosition, 15, When::kMoreThan, 0, false, false, "[%s]query Position."},
          {TID_ReqQryOrder, 10, When::kMoreThan, 6, false, false, "[%s]query Order."},
          {TID_ReqQryTrade, 10, When::kMoreThan, 6, false, false, "[%s]query Trade."},
      };
      s.log_do_request = true;
      s.log_respond = true;
      s.registry_log = RegistryLog::kAccount;
      break;
    case AdapterKind::kYswp:
      s.max_order_price = kTextPriceBound;
      s.request_id_factor = 1000;
      s.klg_purge_days = 0;
      s.make_accounts_folder = false;
      s.scans = {
          {TID_ReqQryTradingAccount, 30, When::kAtLeast, 0, false, true, kAccountLine},
          {TID_ReqQryInvestorPosition, 30, When::kMoreThan, 0, false, true, "[%s]query Position."},
          {TID_ReqQryOrder, 3, When::kMoreThan, 1, false, false, "[%s]query Order."},
          {TID_ReqQryTrade, 5, When::kMoreThan, 6, false, false, "[%s]query Trade."},
      };
      s.log_respond = true;
      s.registry_log = RegistryLog::kAccount;
      break;
    case AdapterKind::kKsb2c0:
      s.max_order_price = kTextPriceBound;
      s.request_id_factor = 1000;
      // The library purges and opens its log while it loads; no config.ini.
      s.prepare_files_at_start = false;
      s.read_config = false;
      s.route = route_kingstar_b2c;
      s.request_log_format = "REQ: RT=%u RID=%u";
      s.queue_bound = 20000;
      s.workers = WorkerSet::kOwn;
      // The kOwn workers include no QueryThread to run scans; KSB2C0Reporter::OnTimer queues the
      // periodic queries instead.
      s.scans = {};
      s.md_batch_subscribe = true;
      s.registry_log = RegistryLog::kNone;
      s.response_error_log_format = "[RT=%d RID=%d]%d:%s";
      break;
  }
  return s;
}
