// The process-wide tables of the Esunny adapter (one set per loaded library), shared by
// the reporters and the quote handlers, and its [ESHQ] settings. Every table has its own
// leaf lock, held only while the table is read or changed: nothing is posted or queued
// under it.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "api/ctp/ctp_fields.h"
#include "api/esunny/es_foreign_records.h"

namespace yswp {

// [ESHQ] of config.ini, read by start_tradeapi.
struct ExchangeSettings {
  std::string exchange_list;                     // EXCH: contracts reported (substring test)
  std::map<std::string, std::string> transform;  // EXCHTRANSFORM: quote pushes
  std::map<std::string, std::string> quote_sub;  // EXCHTRANSFORM_HQ_SUB: subscriptions
};

// Parses "from=to,from=to": items trimmed, both parts trimmed and non-empty, a later pair
// for the same code replaces an earlier one.
std::map<std::string, std::string> parse_exchange_map(const std::string& value);

// The settings in force (a copy; any thread) and their replacement (start_tradeapi, tests).
ExchangeSettings exchange_settings();
void set_exchange_settings(ExchangeSettings settings);

// Products by commodity code (commodity answers).
bool find_product(const std::string& commodity, CThostFtdcProductField* out);
void store_product(const CThostFtdcProductField& product);

// Instruments by instrument text (contract answers).
void store_instrument(const CThostFtdcInstrumentField& instrument);
// The instrument's VolumeMultiple, 1 when it is unknown.
int GetVolumeMultiple(const std::string& instrument);

// Order answers by "client_ordernumber" (order insert answers, state and info records).
void store_order_answer(const ESForeign::TEsOrderInsertRspField& answer);
bool find_order_answer(const std::string& client, int order_no,
                       ESForeign::TEsOrderInsertRspField* out);

// The subscribed-instrument set (instrument texts "EXCH COMM CONTRACT").
bool is_subscribed(const std::string& instrument);
// Adds the text; false when it was there.
bool add_subscription(const std::string& instrument);
bool remove_subscription(const std::string& instrument);
std::set<std::string> subscriptions();

// Subscriptions not sent yet (their commodity is not in the product table, or the quote
// session is not ready), by the 500003's instrument text, with the account it came for.
// They are queued again through Fut_Request when their commodity arrives
// (release_pending) or when the quote session becomes ready (take_pending).
void add_pending(const std::string& instrument, const std::string& account);
void remove_pending(const std::string& instrument);
std::map<std::string, std::string> take_pending();
// The pending subscriptions whose commodity is this one, taken out.
std::map<std::string, std::string> release_pending(const std::string& commodity);

// The settings file the account's reporter chose at its last connect ("" when none).
void set_account_config_file(const std::string& account, const std::string& file);
std::string account_config_file(const std::string& account);

// Empties every table (tests).
void clear_tables();

}  // namespace yswp
