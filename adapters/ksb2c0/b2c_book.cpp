#include "adapters/ksb2c0/b2c_book.h"

#include <cstring>

#include "adapters/skeleton/field_text.h"

void B2cBook::StoreOrder(const B2COrder& order) {
  std::lock_guard<std::mutex> lock(mutex_);
  orders_[order.order_number] = order;
}

bool B2cBook::FindOrder(int order_number, B2COrder* out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = orders_.find(order_number);
  if (it == orders_.end()) return false;
  *out = it->second;
  return true;
}

void B2cBook::StoreOrigin(const OrderOrigin& origin) {
  std::lock_guard<std::mutex> lock(mutex_);
  origins_[origin.order_number] = origin;
}

bool B2cBook::FindOrigin(int order_number, OrderOrigin* out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = origins_.find(order_number);
  if (it == origins_.end()) return false;
  *out = it->second;
  return true;
}

void B2cBook::SetInstrumentExchange(const std::string& instrument, char exchange) {
  std::lock_guard<std::mutex> lock(mutex_);
  exchanges_[instrument] = exchange;
}

char B2cBook::ExchangeOf(const std::string& instrument) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = exchanges_.find(instrument);
  return it == exchanges_.end() || it->second == 0 ? '-' : it->second;
}

void B2cBook::SetTradingCode(const std::string& account, char exchange, const TradingCode& code) {
  std::lock_guard<std::mutex> lock(mutex_);
  trading_codes_[{account, exchange}] = code;
}

TradingCode B2cBook::TradingCodeOf(const std::string& account, char exchange) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = trading_codes_.find({account, exchange});
  return it == trading_codes_.end() ? TradingCode{} : it->second;
}

void B2cBook::SetPosition(const std::string& account, const std::string& instrument, char direction,
                          char hedge, int position, int today) {
  std::lock_guard<std::mutex> lock(mutex_);
  positions_[{account, instrument, direction, hedge}] = {position, today};
}

Closeable B2cBook::CloseableVolume(const std::string& account, const std::string& instrument,
                                   char position_direction, char hedge) const {
  using ctp_text::field_text;
  std::lock_guard<std::mutex> lock(mutex_);
  Closeable out;
  auto it = positions_.find({account, instrument, position_direction, hedge});
  if (it != positions_.end()) out = it->second;
  const char closing_side = position_direction == '2' ? '1' : '0';
  for (const auto& [number, order] : orders_) {
    if (order.direction != closing_side || !strchr("134abc", map_order_status(order.status)) ||
        field_text(order.instrument) != instrument || field_text(order.account) != account)
      continue;
    int left = order.volume - order.traded_volume;
    out.total -= left;
    if (order.offset == '2') out.today -= left;
  }
  return out;
}

void B2cBook::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  orders_.clear();
  origins_.clear();
  exchanges_.clear();
  trading_codes_.clear();
  positions_.clear();
}

B2cBook& b2c_book() {
  static B2cBook* book = new B2cBook;
  return *book;
}
