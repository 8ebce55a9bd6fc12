/*
 * Keeps what the adapter learns from the Esunny answers in keyed maps behind free functions that
 * copy values in and out, so a caller never holds a reference into a map once its lock is gone. A
 * subscription that has to wait sits in the pending map with its account, and leaves it singly
 * through remove_pending, by commodity through release_pending or all together through
 * take_pending. The pending and subscribed collections share one mutex but are changed by separate
 * calls, so moving an instrument from one to the other takes two steps that other threads can get
 * between.
 */
#include "adapters/yswp/yswp_tables.h"

#include <utility>

#include "adapters/skeleton/field_text.h"
#include "adapters/yswp/yswp_convert.h"
#include "api/esunny/es_record_io.h"

namespace yswp {

namespace {

struct Tables {
  std::mutex settings_mutex;
  ExchangeSettings settings;
  std::mutex product_mutex;
  std::map<std::string, CThostFtdcProductField> products;
  std::mutex instrument_mutex;
  std::map<std::string, CThostFtdcInstrumentField> instruments;
  std::mutex order_mutex;
  std::map<std::string, ESForeign::TEsOrderInsertRspField> orders;
  std::mutex subscription_mutex;
  std::set<std::string> subscribed;
  std::map<std::string, std::string> pending;  // subscription lock
  std::mutex file_mutex;
  std::map<std::string, std::string> files;
};

Tables& tables() {
  static Tables* t = new Tables;  // outlives every thread of the library
  return *t;
}

// Cuts only blanks and tabs. Text with nothing else is answered first, because substr throws when
// it is given npos as its start.
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Storing and finding both build their key here, so the two forms cannot drift apart: client "A1"
// with order 7 is "A1_7".
std::string order_key(const std::string& client, int order_no) {
  return client + "_" + std::to_string(order_no);
}

}  // namespace

// Splits at commas, then each item at its first '='. "A=B, C = D ,E" gives A to B and C to D, and
// E is dropped for want of a '='. A second '=' stays in the right part, so "A=B=C" maps A to
// "B=C".
std::map<std::string, std::string> parse_exchange_map(const std::string& value) {
  std::map<std::string, std::string> out;
  size_t start = 0;
  // Equality is allowed because an empty value or a trailing comma leaves start at the size, where
  // substr is still legal and gives an empty item that is skipped.
  while (start <= value.size()) {
    size_t comma = value.find(',', start);
    std::string item =
        trim(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    size_t eq = item.find('=');
    if (eq != std::string::npos) {
      std::string from = trim(item.substr(0, eq));
      std::string to = trim(item.substr(eq + 1));
      if (!from.empty() && !to.empty()) out[from] = to;
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// The copy is made before the guard is destroyed, so a replacement on another thread cannot change
// the settings a caller is working with.
ExchangeSettings exchange_settings() {
  std::lock_guard<std::mutex> lock(tables().settings_mutex);
  return tables().settings;
}

void set_exchange_settings(ExchangeSettings settings) {
  std::lock_guard<std::mutex> lock(tables().settings_mutex);
  tables().settings = std::move(settings);
}

bool find_product(const std::string& commodity, CThostFtdcProductField* out) {
  std::lock_guard<std::mutex> lock(tables().product_mutex);
  auto it = tables().products.find(commodity);
  if (it == tables().products.end()) return false;
  // A null out makes this a plain test of whether the commodity is known.
  if (out) *out = it->second;
  return true;
}

void store_product(const CThostFtdcProductField& product) {
  std::lock_guard<std::mutex> lock(tables().product_mutex);
  tables().products[ctp_text::field_text(product.ProductID)] = product;
}

void store_instrument(const CThostFtdcInstrumentField& instrument) {
  std::lock_guard<std::mutex> lock(tables().instrument_mutex);
  tables().instruments[ctp_text::field_text(instrument.InstrumentID)] = instrument;
}

int GetVolumeMultiple(const std::string& instrument) {
  std::lock_guard<std::mutex> lock(tables().instrument_mutex);
  auto it = tables().instruments.find(instrument);
  // 1 is the neutral factor: a volume or price multiplied by it stays as it was.
  return it == tables().instruments.end() ? 1 : it->second.VolumeMultiple;
}

void store_order_answer(const ESForeign::TEsOrderInsertRspField& answer) {
  ESForeign::TEsOrderInsertReqField order = answer.OrderField;
  // The client comes from the order nested in the answer and the number from the answer itself.
  // The key is built before the lock is taken, which keeps the text work outside it.
  std::string key = order_key(ESForeign::get_text(order.ClientNo), answer.OrderNo);
  std::lock_guard<std::mutex> lock(tables().order_mutex);
  tables().orders[key] = answer;
}

// Unlike find_product, this needs a non-null out when the order is found; on false, out is left as
// it was.
bool find_order_answer(const std::string& client, int order_no,
                       ESForeign::TEsOrderInsertRspField* out) {
  std::lock_guard<std::mutex> lock(tables().order_mutex);
  auto it = tables().orders.find(order_key(client, order_no));
  if (it == tables().orders.end()) return false;
  *out = it->second;
  return true;
}

bool is_subscribed(const std::string& instrument) {
  std::lock_guard<std::mutex> lock(tables().subscription_mutex);
  return tables().subscribed.count(instrument) != 0;
}

// Test and insertion are one step under the lock, so of two threads adding the same text only one
// gets true. Calling is_subscribed first and adding afterwards would not give that guarantee.
bool add_subscription(const std::string& instrument) {
  std::lock_guard<std::mutex> lock(tables().subscription_mutex);
  return tables().subscribed.insert(instrument).second;
}

bool remove_subscription(const std::string& instrument) {
  std::lock_guard<std::mutex> lock(tables().subscription_mutex);
  return tables().subscribed.erase(instrument) != 0;
}

std::set<std::string> subscriptions() {
  std::lock_guard<std::mutex> lock(tables().subscription_mutex);
  return tables().subscribed;
}

void add_pending(const std::string& instrument, const std::string& account) {
  std::lock_guard<std::mutex> lock(tables().subscription_mutex);
  // One account is kept per instrument: a second request for the same text replaces the account of
  // the first.
  tables().pending[instrument] = account;
}

void remove_pending(const std::string& instrument) {
  std::lock_guard<std::mutex> lock(tables().subscription_mutex);
  tables().pending.erase(instrument);
}

std::map<std::string, std::string> take_pending() {
  std::lock_guard<std::mutex> lock(tables().subscription_mutex);
  // Taking the contents and leaving an empty map is one step under the lock, so two callers cannot
  // both receive an entry, and one added later waits for the next call.
  return std::exchange(tables().pending, {});
}

// Walks the whole map, since the key is the full instrument text and the commodity is known only
// after splitting it. The caller gets the entries as its own map and can queue them with the lock
// released.
std::map<std::string, std::string> release_pending(const std::string& commodity) {
  std::map<std::string, std::string> out;
  std::lock_guard<std::mutex> lock(tables().subscription_mutex);
  auto& pending = tables().pending;
  for (auto it = pending.begin(); it != pending.end();) {
    std::string c, contract;
    SplitContractCode(it->first, &c, &contract);
    if (c == commodity) {
      // The entry is copied before the erase, which destroys it; erase then returns the next
      // position, so the loop advances itself only when nothing was removed.
      out.insert(*it);
      it = pending.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

void set_account_config_file(const std::string& account, const std::string& file) {
  std::lock_guard<std::mutex> lock(tables().file_mutex);
  tables().files[account] = file;
}

std::string account_config_file(const std::string& account) {
  std::lock_guard<std::mutex> lock(tables().file_mutex);
  auto it = tables().files.find(account);
  return it == tables().files.end() ? std::string() : it->second;
}

// Locks are taken one after another, so another thread may see some tables empty and others still
// filled. The exchange settings are not touched; set_exchange_settings replaces those.
void clear_tables() {
  Tables& t = tables();
  {
    std::lock_guard<std::mutex> lock(t.product_mutex);
    t.products.clear();
  }
  {
    std::lock_guard<std::mutex> lock(t.instrument_mutex);
    t.instruments.clear();
  }
  {
    std::lock_guard<std::mutex> lock(t.order_mutex);
    t.orders.clear();
  }
  {
    std::lock_guard<std::mutex> lock(t.file_mutex);
    t.files.clear();
  }
  std::lock_guard<std::mutex> lock(t.subscription_mutex);
  t.subscribed.clear();
  t.pending.clear();
}

}  // namespace yswp
