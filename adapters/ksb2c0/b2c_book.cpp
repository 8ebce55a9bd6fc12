/*
 * Keeps the adapter's in-memory state in maps behind one mutex and hands results out as copies, so
 * callers can work on them after the lock is released. An order being sent waits in the pending
 * table until one caller takes it out. Position records share a single text key built from their
 * fields, and the volume that may still be closed is worked out on demand from stored positions
 * and stored orders. Since the mutex is not recursive, code that runs under it, including the
 * callbacks passed in, must not call back into the book.
 */
#include "adapters/ksb2c0/b2c_book.h"

#include <cmath>
#include <cstring>

#include "adapters/skeleton/field_text.h"
#include "common/text_helpers.h"

using ctp_text::field_text;

std::string position_key(const CThostFtdcInvestorPositionField& p) {
  std::string key = field_text(p.InvestorID) + "-" + field_text(p.InstrumentID) + "-";
  // Appending a zero char would put a NUL byte into the key, so an unset date adds nothing and
  // leaves two dashes side by side.
  if (p.PositionDate) key += p.PositionDate;
  key += "-";
  key += p.PosiDirection;
  key += "-";
  key += p.HedgeFlag;
  return key;
}

bool order_answers(const PendingOrder& p, const B2COrder& o) {
  if (field_text(o.instrument) != p.instrument || o.direction != p.direction ||
      o.offset != p.offset || o.volume != p.volume)
    return false;
  // Half of the third decimal is the tolerance: a price of 10.1234 still matches 10.123, while
  // 10.124 does not. Comparing doubles for equality would fail on rounding alone.
  return p.input.OrderPriceType == '1' || std::fabs(o.price - p.price) < 0.0005;
}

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

// The callback edits a copy, so when it returns false the table is untouched, yet the caller still
// gets the edited entry. Reading, changing and storing happen under one lock, so no other update
// can slip in between.
B2COrder B2cBook::UpdateOrder(int order_number,
                              const std::function<bool(B2COrder& entry, bool known)>& change) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = orders_.find(order_number);
  const bool known = it != orders_.end();
  B2COrder entry = known ? it->second : B2COrder{};
  // Filed under the number the callback left in the entry, not under the argument; a callback that
  // fills an empty entry must therefore set order_number.
  if (change(entry, known)) orders_[entry.order_number] = entry;
  return entry;
}

void B2cBook::StoreOrigin(const OrderOrigin& origin) {
  std::lock_guard<std::mutex> lock(mutex_);
  origins_[origin.order_number] = origin;
}

bool B2cBook::FindOrigin(int order_number, OrderOrigin* out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = origins_.find(order_number);
  if (it == origins_.end()) return false;
  if (out) *out = it->second;
  return true;
}

// A second order with the same account and OrderRef overwrites the first.
void B2cBook::AddPending(const PendingOrder& order) {
  std::lock_guard<std::mutex> lock(mutex_);
  pending_[{order.account, order.order_ref}] = order;
}

// Takes no lock itself, because TakePendingIf does and locking twice would deadlock.
bool B2cBook::TakePending(const std::string& account, const std::string& order_ref,
                          PendingOrder* out) {
  return TakePendingIf(
      account, order_ref, [](const PendingOrder&) { return true; }, out);
}

// Lookup, test, copy and erase share one lock, so of two threads racing for an order just one gets
// true. A refused order stays pending, and out is not written.
bool B2cBook::TakePendingIf(const std::string& account, const std::string& order_ref,
                            const std::function<bool(const PendingOrder&)>& accepts,
                            PendingOrder* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = pending_.find({account, order_ref});
  if (it == pending_.end() || !accepts(it->second)) return false;
  *out = it->second;
  pending_.erase(it);
  return true;
}

void B2cBook::SetPendingDue(const std::string& account, const std::string& order_ref,
                            uint64_t due_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = pending_.find({account, order_ref});
  // An order already taken is left alone, so a late time-out cannot bring it back.
  if (it != pending_.end()) it->second.due_ms = due_ms;
}

void B2cBook::MarkPendingAmbiguous(const std::string& account, const std::string& order_ref) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = pending_.find({account, order_ref});
  if (it != pending_.end()) it->second.ambiguous = true;
}

// The orders returned are copies and stay pending. Another thread may take one before the caller
// acts, so the result of a later take decides who answers it. An order due at 5000 is included
// when now_ms is 5000.
std::vector<PendingOrder> B2cBook::DuePending(const std::string& account, uint64_t now_ms) const {
  std::vector<PendingOrder> out;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [key, order] : pending_)
    if (key.first == account && order.due_ms != 0 && order.due_ms <= now_ms && !order.ambiguous)
      out.push_back(order);
  return out;
}

bool B2cBook::AnyPendingDue(uint64_t now_ms) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [key, order] : pending_)
    if (order.due_ms != 0 && order.due_ms <= now_ms && !order.ambiguous) return true;
  return false;
}

uint64_t B2cBook::NextPendingDue() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Zero doubles as "none found yet", which is why orders with due_ms 0 are skipped: due times 0,
  // 9000 and 7000 give 7000. The result may already lie in the past.
  uint64_t next = 0;
  for (const auto& [key, order] : pending_)
    if (order.due_ms != 0 && !order.ambiguous && (next == 0 || order.due_ms < next))
      next = order.due_ms;
  return next;
}

void B2cBook::SetInstrumentExchange(const std::string& instrument, char exchange) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Creates the entry with multiple 1 if the instrument is new; a known multiple is kept.
  instruments_[instrument].exchange = exchange;
}

void B2cBook::ReplaceInstruments(const std::map<std::string, B2cInstrument>& table, bool merge) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!merge) {
    instruments_ = table;
    return;
  }
  // A listed instrument has its whole entry overwritten, multiple included; those not listed keep
  // theirs.
  for (const auto& [id, instrument] : table) instruments_[id] = instrument;
}

char B2cBook::ExchangeOf(const std::string& instrument) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = instruments_.find(instrument);
  return it == instruments_.end() || it->second.exchange == 0 ? '-' : it->second.exchange;
}

int B2cBook::MultipleOf(const std::string& instrument) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = instruments_.find(instrument);
  // A stored multiple below 1 also reads as 1, so a calculation using it is never zeroed or turned
  // negative by it.
  return it == instruments_.end() || it->second.multiple < 1 ? 1 : it->second.multiple;
}

void B2cBook::SetTradingCode(const std::string& account, char exchange, const TradingCode& code) {
  std::lock_guard<std::mutex> lock(mutex_);
  trading_codes_[account][exchange] = code;
}

void B2cBook::ReplaceTradingCodes(const std::string& account,
                                  const std::map<char, TradingCode>& codes) {
  std::lock_guard<std::mutex> lock(mutex_);
  trading_codes_[account] = codes;
}

TradingCode B2cBook::TradingCodeOf(const std::string& account, char exchange) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = trading_codes_.find(account);
  if (it == trading_codes_.end()) return {};
  auto code = it->second.find(exchange);
  return code == it->second.end() ? TradingCode{} : code->second;
}

void B2cBook::SetPosition(const std::string& account, const std::string& instrument, char direction,
                          char hedge, int position, int today) {
  // Zero-initialised, so the date stays out of the key and CloseableVolume finds the record. Cost
  // and profit fields from an earlier record are not carried over.
  CThostFtdcInvestorPositionField p{};
  copy_field(p.InvestorID, account.c_str());
  copy_field(p.InstrumentID, instrument.c_str());
  p.PosiDirection = direction;
  p.HedgeFlag = hedge;
  p.Position = position;
  p.TodayPosition = today;
  // The part not opened today: position 10 with today 4 gives 6.
  p.YdPosition = position - today;
  std::lock_guard<std::mutex> lock(mutex_);
  positions_[position_key(p)] = p;
}

std::vector<CThostFtdcInvestorPositionField> B2cBook::ApplyPositions(
    const std::string& account, const std::vector<CThostFtdcInvestorPositionField>& answer) {
  // Zeroed records go in first and the answer then overwrites those with the same key, leaving one
  // record per key. Holding A 5 and B 3, an answer of A 2 yields A 2 and B 0; an empty answer
  // zeroes both.
  std::map<std::string, CThostFtdcInvestorPositionField> posted;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = positions_.begin(); it != positions_.end();) {
    if (field_text(it->second.InvestorID) != account) {
      ++it;
      continue;
    }
    // Held no more unless the answer names it again: posted once with zero quantities.
    CThostFtdcInvestorPositionField zero = it->second;
    zero.Position = zero.TodayPosition = zero.YdPosition = 0;
    zero.CashIn = zero.PositionCost = zero.PositionProfit = 0;
    posted[it->first] = zero;
    // erase returns the next iterator; advancing the erased one would be undefined.
    it = positions_.erase(it);
  }
  for (const auto& p : answer) {
    const std::string key = position_key(p);
    positions_[key] = p;
    posted[key] = p;
  }
  std::vector<CThostFtdcInvestorPositionField> out;
  for (const auto& [key, p] : posted) out.push_back(p);
  return out;
}

std::vector<CThostFtdcInvestorPositionField> B2cBook::PositionsOf(
    const std::string& account) const {
  std::vector<CThostFtdcInvestorPositionField> out;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [key, p] : positions_)
    if (field_text(p.InvestorID) == account) out.push_back(p);
  return out;
}

Closeable B2cBook::CloseableVolume(const std::string& account, const std::string& instrument,
                                   char position_direction, char hedge) const {
  CThostFtdcInvestorPositionField probe{};
  copy_field(probe.InvestorID, account.c_str());
  copy_field(probe.InstrumentID, instrument.c_str());
  probe.PosiDirection = position_direction;
  probe.HedgeFlag = hedge;
  const std::string key = position_key(probe);
  // Positions and orders are read under the same lock, so both describe one moment.
  std::lock_guard<std::mutex> lock(mutex_);
  Closeable out;
  auto it = positions_.find(key);
  if (it != positions_.end()) out = {it->second.Position, it->second.TodayPosition};
  // A long position ('2') is closed by selling ('1'), a short one by buying ('0').
  const char closing_side = position_direction == '2' ? '1' : '0';
  for (const auto& [number, order] : orders_) {
    if (order.direction != closing_side || !strchr("134abc", map_order_status(order.status)) ||
        field_text(order.instrument) != instrument || field_text(order.account) != account)
      continue;
    // Just the unfilled rest counts. With position 10, today 4 and a close-today order for 3 of
    // which 1 has traded, 2 comes off each: total 8, today 2. Without a stored position both start
    // at 0 and can go negative.
    int left = order.volume - order.traded_volume;
    out.total -= left;
    if (order.offset == '2') out.today -= left;
  }
  return out;
}

bool B2cBook::StoreQueriedTrade(const B2CTrade& trade) {
  const std::string key = trade_key(trade);
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = trades_.find(key);
  // A known key with changed values falls through, replaces the stored trade and returns true, so
  // the correction is posted too.
  if (it != trades_.end() && same_trade(it->second, trade)) return false;
  trades_[key] = trade;
  return true;
}

bool B2cBook::NotePushedTrade(const B2CTrade& trade) {
  const std::string key = trade_key(trade);
  std::lock_guard<std::mutex> lock(mutex_);
  // insert reports whether the key was new, making test and mark one step. This set is separate
  // from the queried trades, so a trade seen by a query still counts as new here.
  return pushed_trades_.insert(key).second;
}

CThostFtdcDepthMarketDataField B2cBook::QuoteOf(const std::string& instrument) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = quotes_.find(instrument);
  // An instrument without a quote gives an all-zero record, its InstrumentID empty too.
  return it == quotes_.end() ? CThostFtdcDepthMarketDataField{} : it->second;
}

void B2cBook::StoreQuote(const CThostFtdcDepthMarketDataField& quote) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces the former record whole, so any field to be kept must already be in the new one.
  quotes_[field_text(quote.InstrumentID)] = quote;
}

std::vector<std::string> B2cBook::QuotedInstruments() const {
  std::vector<std::string> out;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [id, quote] : quotes_) out.push_back(id);
  return out;
}

void B2cBook::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  orders_.clear();
  origins_.clear();
  pending_.clear();
  instruments_.clear();
  trading_codes_.clear();
  positions_.clear();
  trades_.clear();
  pushed_trades_.clear();
  quotes_.clear();
}

B2cBook& b2c_book() {
  // Allocated once and never deleted, so no destructor runs at exit while another thread may still
  // be using the book.
  static B2cBook* book = new B2cBook;
  return *book;
}
