/*
 * Turns orders, trades, bank results, account day states, counters and store rows into byte
 * strings and back. Writer appends fields without names, tags or a version, and Reader takes them
 * in the same order, so encoder and decoder must change together and bytes written with another
 * layout no longer decode properly. Decoders fill a local value and hand it over only when every
 * read succeeded and no bytes remain, so on failure *out keeps its old value. TakeDayState and
 * PutDayState move the day's figures between a live Account and the encodable state.
 */
#include "sim/broker/day_codec.h"

#include <cstring>

namespace simbroker {

namespace {

// Numbers are copied as they lie in memory, so the bytes depend on the machine's byte order.
class Writer {
 public:
  void U8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void Char(char v) { out_.push_back(v); }
  void I64(int64_t v) { Raw(&v, sizeof(v)); }
  // An int is widened to 8 bytes, so its size in the output does not depend on the platform;
  // Reader::Int checks the range on the way back.
  void Int(int v) { I64(v); }
  void F64(double v) { Raw(&v, sizeof(v)); }
  // A 4-byte length comes first, so strings may hold NULs or be empty: "cu2502" takes 10 bytes, an
  // empty string 4.
  void Str(const std::string& s) {
    uint32_t n = static_cast<uint32_t>(s.size());
    Raw(&n, sizeof(n));
    out_.append(s);
  }
  // Moves the buffer out, so this is the last call on a Writer.
  std::string Take() { return std::move(out_); }

 private:
  void Raw(const void* p, size_t n) { out_.append(static_cast<const char*>(p), n); }
  std::string out_;
};

// Failure is sticky: after one failed read ok_ stays false and each later read fails without
// touching its target. Callers can therefore chain reads and test the result once at the end. The
// input is held by reference and must outlive the Reader.
class Reader {
 public:
  explicit Reader(const std::string& in) : in_(in) {}
  bool U8(uint8_t* v) { return Raw(v, 1); }
  bool Char(char* v) { return Raw(v, 1); }
  bool Bool(bool* v) {
    uint8_t b = 0;
    // Any byte other than 0 or 1 is taken as damage. The assignment inside the return both marks
    // the reader as failed and yields false.
    if (!U8(&b) || b > 1) return ok_ = false;
    *v = b != 0;
    return true;
  }
  bool I64(int64_t* v) { return Raw(v, sizeof(*v)); }
  bool Int(int* v) {
    int64_t w = 0;
    // A stored 3000000000 is rejected here instead of being cut down to a wrong int.
    if (!I64(&w) || w < INT32_MIN || w > INT32_MAX) return ok_ = false;
    *v = static_cast<int>(w);
    return true;
  }
  bool F64(double* v) { return Raw(v, sizeof(*v)); }
  bool Str(std::string* s) {
    uint32_t n = 0;
    // The length is compared with what is left after the length itself was read: a length of 10
    // with 3 bytes remaining fails before anything is allocated.
    if (!Raw(&n, sizeof(n)) || n > in_.size() - at_) return ok_ = false;
    s->assign(in_, at_, n);
    at_ += n;
    return true;
  }
  // Reads an element count that callers use to size a vector. With 24 bytes left a count of 25
  // fails, so damaged input cannot ask for a huge allocation.
  bool Count(size_t* n) {
    int64_t w = 0;
    // Every element takes at least one byte, so a larger count is damage.
    if (!I64(&w) || w < 0 || static_cast<uint64_t>(w) > in_.size() - at_) return ok_ = false;
    *n = static_cast<size_t>(w);
    return true;
  }
  bool ok() const { return ok_; }
  bool AtEnd() const { return ok_ && at_ == in_.size(); }

 private:
  bool Raw(void* p, size_t n) {
    // at_ never passes the end of the input, so the subtraction cannot wrap around; comparing at_
    // + n with the size could overflow instead.
    if (!ok_ || n > in_.size() - at_) return ok_ = false;
    std::memcpy(p, in_.data() + at_, n);
    at_ += n;
    return true;
  }
  const std::string& in_;
  size_t at_ = 0;
  bool ok_ = true;
};

// One put and one get per record; both take the fields in the same order.
void put(Writer& w, const OrderRequest& r) {
  // The order of these lists is the layout. Swapping two strings here but not in get would still
  // decode without error, with the two values exchanged. With all strings empty a request takes 68
  // bytes: 28 for lengths, 8 for chars, 8 for the price and 24 for the integers.
  for (const std::string* s : {&r.broker_id, &r.investor_id, &r.instrument_id, &r.order_ref,
                               &r.user_id, &r.business_unit, &r.exchange_id}) {
    w.Str(*s);
  }
  for (char ch : {r.price_type, r.direction, r.offset, r.hedge, r.time_condition,
                  r.volume_condition, r.contingent_condition, r.force_close_reason}) {
    w.Char(ch);
  }
  w.F64(r.limit_price);
  w.Int(r.volume);
  w.Int(r.min_volume);
  w.Int(r.request_id);
}
// Results of the single reads are ignored on purpose; r.ok() at the end reports a failure in any
// of them.
bool get(Reader& r, OrderRequest* o) {
  for (std::string* s : {&o->broker_id, &o->investor_id, &o->instrument_id, &o->order_ref,
                         &o->user_id, &o->business_unit, &o->exchange_id}) {
    r.Str(s);
  }
  for (char* ch : {&o->price_type, &o->direction, &o->offset, &o->hedge, &o->time_condition,
                   &o->volume_condition, &o->contingent_condition, &o->force_close_reason}) {
    r.Char(ch);
  }
  r.F64(&o->limit_price);
  r.Int(&o->volume);
  r.Int(&o->min_volume);
  r.Int(&o->request_id);
  return r.ok();
}

// The nested request goes first, then the order's own fields. With all strings empty that is 68
// bytes plus 102, so 170.
void put(Writer& w, const Order& o) {
  put(w, o.req);
  for (int v : {o.front_id, o.session_id, o.broker_order_seq, o.volume_traded, o.sequence_no,
                o.frozen_today, o.frozen_yesterday}) {
    w.Int(v);
  }
  for (const std::string* s : {&o.order_sys_id, &o.order_local_id, &o.status_msg, &o.insert_date,
                               &o.insert_time, &o.update_time, &o.cancel_time}) {
    w.Str(*s);
  }
  w.Char(o.submit_status);
  w.Char(o.status);
  w.F64(o.frozen_margin);
  w.F64(o.frozen_commission);
}
bool get(Reader& r, Order* o) {
  get(r, &o->req);
  for (int* v : {&o->front_id, &o->session_id, &o->broker_order_seq, &o->volume_traded,
                 &o->sequence_no, &o->frozen_today, &o->frozen_yesterday}) {
    r.Int(v);
  }
  for (std::string* s : {&o->order_sys_id, &o->order_local_id, &o->status_msg, &o->insert_date,
                         &o->insert_time, &o->update_time, &o->cancel_time}) {
    r.Str(s);
  }
  r.Char(&o->submit_status);
  r.Char(&o->status);
  r.F64(&o->frozen_margin);
  r.F64(&o->frozen_commission);
  return r.ok();
}

// Strings, chars, doubles and ints are grouped by type, so a new field belongs in the matching
// list of both put and get.
void put(Writer& w, const Trade& t) {
  for (const std::string* s :
       {&t.broker_id, &t.investor_id, &t.instrument_id, &t.exchange_id, &t.order_ref, &t.user_id,
        &t.trade_id, &t.order_sys_id, &t.order_local_id, &t.trade_date, &t.trade_time}) {
    w.Str(*s);
  }
  w.Char(t.direction);
  w.Char(t.offset);
  w.Char(t.hedge);
  for (double v : {t.price, t.close_profit, t.open_price, t.commission}) w.F64(v);
  for (int v : {t.volume, t.broker_order_seq, t.sequence_no}) w.Int(v);
}
bool get(Reader& r, Trade* t) {
  for (std::string* s : {&t->broker_id, &t->investor_id, &t->instrument_id, &t->exchange_id,
                         &t->order_ref, &t->user_id, &t->trade_id, &t->order_sys_id,
                         &t->order_local_id, &t->trade_date, &t->trade_time}) {
    r.Str(s);
  }
  r.Char(&t->direction);
  r.Char(&t->offset);
  r.Char(&t->hedge);
  for (double* v : {&t->price, &t->close_profit, &t->open_price, &t->commission}) r.F64(v);
  for (int* v : {&t->volume, &t->broker_order_seq, &t->sequence_no}) r.Int(v);
  return r.ok();
}

// The request has no put of its own; its fields are mixed with the record's, as the three last
// strings belong to the record and the rest to the request.
void put(Writer& w, const ActionRecord& a) {
  const ActionRequest& q = a.req;
  for (const std::string* s :
       {&q.broker_id, &q.investor_id, &q.user_id, &q.instrument_id, &q.order_ref, &q.exchange_id,
        &q.order_sys_id, &a.action_date, &a.action_time, &a.status_msg}) {
    w.Str(*s);
  }
  for (int v : {q.front_id, q.session_id, q.order_action_ref, q.request_id}) w.Int(v);
  w.Char(q.action_flag);
}
bool get(Reader& r, ActionRecord* a) {
  ActionRequest& q = a->req;
  for (std::string* s :
       {&q.broker_id, &q.investor_id, &q.user_id, &q.instrument_id, &q.order_ref, &q.exchange_id,
        &q.order_sys_id, &a->action_date, &a->action_time, &a->status_msg}) {
    r.Str(s);
  }
  for (int* v : {&q.front_id, &q.session_id, &q.order_action_ref, &q.request_id}) r.Int(v);
  r.Char(&q.action_flag);
  return r.ok();
}

void put(Writer& w, const BankResult& b) {
  const BankRequest& q = b.req;
  w.U8(static_cast<uint8_t>(q.type));
  // The passwords were cleared before the result was made; they are never written.
  for (const std::string* s : {&q.trade_code, &q.bank_id, &q.bank_branch_id, &q.bank_account,
                               &q.account_id, &q.user_id, &q.currency, &b.bank_account,
                               &b.customer_name, &b.bank_serial, &b.trade_date, &b.trade_time}) {
    w.Str(*s);
  }
  for (double v : {q.amount, b.bank_balance, b.withdraw_quota}) w.F64(v);
  for (int v :
       {q.request_id, q.session_id, q.install_id, b.plate_serial, b.future_serial, b.error_id}) {
    w.Int(v);
  }
}
// Password fields are not in the bytes, so they keep whatever value the caller's object already
// had.
bool get(Reader& r, BankResult* b) {
  BankRequest& q = b->req;
  uint8_t type = 0;
  // Rejects a byte beyond kQueryBalance before the cast. The bound relies on that being the
  // highest type, so a type added after it needs a new bound here. This return does not mark the
  // reader as failed, so callers must use the result of get and not only r.ok().
  if (!r.U8(&type) || type > static_cast<uint8_t>(BankRequest::Type::kQueryBalance)) return false;
  q.type = static_cast<BankRequest::Type>(type);
  for (std::string* s : {&q.trade_code, &q.bank_id, &q.bank_branch_id, &q.bank_account,
                         &q.account_id, &q.user_id, &q.currency, &b->bank_account,
                         &b->customer_name, &b->bank_serial, &b->trade_date, &b->trade_time}) {
    r.Str(s);
  }
  for (double* v : {&q.amount, &b->bank_balance, &b->withdraw_quota}) r.F64(v);
  for (int* v : {&q.request_id, &q.session_id, &q.install_id, &b->plate_serial, &b->future_serial,
                 &b->error_id}) {
    r.Int(v);
  }
  return r.ok();
}

// Instrument and direction are part of the record, which lets PutDayState rebuild the map key from
// it.
void put(Writer& w, const PositionState& p) {
  w.Str(p.instrument);
  w.Char(p.direction);
  for (int v : {p.today, p.yesterday, p.yesterday_at_start, p.frozen_today, p.frozen_yesterday,
                p.open_volume, p.close_volume}) {
    w.Int(v);
  }
  for (double v :
       {p.today_cost, p.yesterday_cost, p.today_open_cost, p.yesterday_open_cost, p.today_margin,
        p.yesterday_margin, p.open_amount, p.close_amount, p.commission, p.close_profit}) {
    w.F64(v);
  }
}
bool get(Reader& r, PositionState* p) {
  r.Str(&p->instrument);
  r.Char(&p->direction);
  for (int* v : {&p->today, &p->yesterday, &p->yesterday_at_start, &p->frozen_today,
                 &p->frozen_yesterday, &p->open_volume, &p->close_volume}) {
    r.Int(v);
  }
  for (double* v : {&p->today_cost, &p->yesterday_cost, &p->today_open_cost,
                    &p->yesterday_open_cost, &p->today_margin, &p->yesterday_margin,
                    &p->open_amount, &p->close_amount, &p->commission, &p->close_profit}) {
    r.F64(v);
  }
  return r.ok();
}

void put(Writer& w, const PositionDetail& d) {
  for (const std::string* s : {&d.instrument, &d.exchange, &d.trade_id, &d.open_date}) w.Str(*s);
  w.Char(d.direction);
  // Written as exactly 0 or 1, the only values Reader::Bool accepts.
  w.U8(d.today ? 1 : 0);
  w.Int(d.volume);
  w.Int(d.close_volume);
  for (double v : {d.open_price, d.close_amount, d.close_profit}) w.F64(v);
}
bool get(Reader& r, PositionDetail* d) {
  for (std::string* s : {&d->instrument, &d->exchange, &d->trade_id, &d->open_date}) r.Str(s);
  r.Char(&d->direction);
  r.Bool(&d->today);
  r.Int(&d->volume);
  r.Int(&d->close_volume);
  for (double* v : {&d->open_price, &d->close_amount, &d->close_profit}) r.F64(v);
  return r.ok();
}

// Calls the put overload that matches T, so a new record type needs only its put and get pair.
template <class T>
std::string encode(const T& value) {
  Writer w;
  put(w, value);
  return w.Take();
}

template <class T>
bool decode(const std::string& bytes, T* out) {
  Reader r(bytes);
  T value{};
  // AtEnd also refuses leftover bytes, so an encoding that is longer than T's layout fails instead
  // of being read in part.
  if (!get(r, &value) || !r.AtEnd()) return false;
  *out = std::move(value);
  return true;
}

}  // namespace

// Copies the part of an account that changes during the day. Positions lose their map key, which
// they hold themselves, and of each bank only the balance is kept, in the order of a.banks.
AccountDayState TakeDayState(const Account& a) {
  AccountDayState s;
  s.deposit = a.deposit;
  s.withdraw = a.withdraw;
  s.commission = a.commission;
  s.close_profit = a.close_profit;
  s.settlement_confirmed = a.settlement_confirmed;
  s.confirm_date = a.confirm_date;
  s.confirm_time = a.confirm_time;
  s.max_order_ref = a.max_order_ref;
  for (const auto& [key, p] : a.positions) s.positions.push_back(p);
  s.details = a.details;
  for (const BankState& b : a.banks) s.bank_balances.push_back(b.balance);
  s.other_money = a.other_money;
  return s;
}

// Writes a saved state over the account. The bank count is compared before anything is assigned,
// so a false return leaves the account unchanged.
bool PutDayState(const AccountDayState& s, Account* a) {
  if (s.bank_balances.size() != a->banks.size()) return false;
  a->deposit = s.deposit;
  a->withdraw = s.withdraw;
  a->commission = s.commission;
  a->close_profit = s.close_profit;
  a->settlement_confirmed = s.settlement_confirmed;
  a->confirm_date = s.confirm_date;
  a->confirm_time = s.confirm_time;
  a->max_order_ref = s.max_order_ref;
  // Cleared first, or positions missing from the saved state would survive. Should two saved
  // entries share instrument and direction, the later one wins.
  a->positions.clear();
  for (const PositionState& p : s.positions) a->positions[{p.instrument, p.direction}] = p;
  a->details = s.details;
  // Balances are matched by index alone, so a->banks must be in the same order as when the state
  // was taken.
  for (size_t i = 0; i < a->banks.size(); ++i) a->banks[i].balance = s.bank_balances[i];
  a->other_money = s.other_money;
  return true;
}

std::string EncodeDayState(const AccountDayState& s) {
  Writer w;
  for (double v : {s.deposit, s.withdraw, s.commission, s.close_profit}) w.F64(v);
  w.U8(s.settlement_confirmed ? 1 : 0);
  w.Str(s.confirm_date);
  w.Str(s.confirm_time);
  w.I64(s.max_order_ref);
  // Each list is preceded by its element count, which the decoder needs to know where the next
  // list begins.
  w.I64(static_cast<int64_t>(s.positions.size()));
  for (const PositionState& p : s.positions) put(w, p);
  w.I64(static_cast<int64_t>(s.details.size()));
  for (const PositionDetail& d : s.details) put(w, d);
  w.I64(static_cast<int64_t>(s.bank_balances.size()));
  for (double v : s.bank_balances) w.F64(v);
  // This block is left out when empty, and the decoder recognises that by the bytes ending here.
  // It must stay last: a field added after it would be read as its count when the block is absent.
  if (!s.other_money.empty()) {
    w.I64(static_cast<int64_t>(s.other_money.size()));
    for (const auto& [currency, money] : s.other_money) {
      w.Str(currency);
      w.F64(money.commission);
      w.F64(money.close_profit);
    }
  }
  return w.Take();
}

bool DecodeDayState(const std::string& bytes, AccountDayState* out) {
  Reader r(bytes);
  AccountDayState s;
  for (double* v : {&s.deposit, &s.withdraw, &s.commission, &s.close_profit}) r.F64(v);
  r.Bool(&s.settlement_confirmed);
  r.Str(&s.confirm_date);
  r.Str(&s.confirm_time);
  r.I64(&s.max_order_ref);
  size_t n = 0;
  // Count fails as well if any of the reads above failed, so they need no check of their own
  // before the resize.
  if (!r.Count(&n)) return false;
  s.positions.resize(n);
  for (PositionState& p : s.positions) {
    if (!get(r, &p)) return false;
  }
  if (!r.Count(&n)) return false;
  s.details.resize(n);
  for (PositionDetail& d : s.details) {
    if (!get(r, &d)) return false;
  }
  if (!r.Count(&n)) return false;
  s.bank_balances.resize(n);
  // Reads that fail here are caught further down, because AtEnd is false after a failure.
  for (double& v : s.bank_balances) r.F64(&v);
  // Bytes left over mean the optional currency block follows. After a failed read AtEnd is false
  // too, but then Count fails at once.
  if (!r.AtEnd()) {
    if (!r.Count(&n)) return false;
    for (size_t i = 0; i < n; ++i) {
      std::string currency;
      CurrencyMoney money;
      r.Str(&currency);
      r.F64(&money.commission);
      r.F64(&money.close_profit);
      // An empty or repeated currency is treated as damage. Since a failed Str leaves currency
      // empty, this also ends the loop early when the data runs out.
      if (currency.empty() || !s.other_money.emplace(currency, money).second) return false;
    }
  }
  if (!r.AtEnd()) return false;
  *out = std::move(s);
  return true;
}

std::string EncodeOrder(const Order& order) { return encode(order); }
bool DecodeOrder(const std::string& bytes, Order* out) { return decode(bytes, out); }
std::string EncodeTrade(const Trade& trade) { return encode(trade); }
bool DecodeTrade(const std::string& bytes, Trade* out) { return decode(bytes, out); }
std::string EncodeBankResult(const BankResult& result) { return encode(result); }
bool DecodeBankResult(const std::string& bytes, BankResult* out) { return decode(bytes, out); }

// Writes the kind as one byte, the error id as 8, then the body the kind calls for. Order and
// failed insert share the Order layout, so only the kind byte tells them apart.
std::string EncodeFlowRecord(const FlowRecord& record) {
  Writer w;
  w.U8(static_cast<uint8_t>(record.kind));
  w.Int(record.error_id);
  switch (record.kind) {
    case FlowRecord::Kind::kOrder:
    case FlowRecord::Kind::kErrOrderInsert:
      put(w, record.order());
      break;
    case FlowRecord::Kind::kTrade:
      put(w, record.trade());
      break;
    case FlowRecord::Kind::kErrOrderAction:
      put(w, record.action());
      break;
    case FlowRecord::Kind::kBank:
      put(w, record.bank());
      break;
  }
  return w.Take();
}

bool DecodeFlowRecord(const std::string& bytes, FlowRecord* out) {
  Reader r(bytes);
  uint8_t kind = 0;
  FlowRecord f;
  // kBank must remain the highest kind for this bound to hold. The check comes before the cast, so
  // the switch sees only values within the range.
  if (!r.U8(&kind) || kind > static_cast<uint8_t>(FlowRecord::Kind::kBank) || !r.Int(&f.error_id)) {
    return false;
  }
  f.kind = static_cast<FlowRecord::Kind>(kind);
  // Stays false unless a case decodes a body, so a kind without a case here is refused instead of
  // yielding an empty record.
  bool ok = false;
  switch (f.kind) {
    case FlowRecord::Kind::kOrder:
    case FlowRecord::Kind::kErrOrderInsert: {
      Order o;
      ok = get(r, &o);
      f.data = std::move(o);
      break;
    }
    case FlowRecord::Kind::kTrade: {
      Trade t;
      ok = get(r, &t);
      f.data = std::move(t);
      break;
    }
    case FlowRecord::Kind::kErrOrderAction: {
      ActionRecord a;
      ok = get(r, &a);
      f.data = std::move(a);
      break;
    }
    case FlowRecord::Kind::kBank: {
      BankResult b;
      ok = get(r, &b);
      f.data = std::move(b);
      break;
    }
  }
  // The get result is needed besides AtEnd, because the bank overload can refuse a type without
  // marking the reader as failed.
  if (!ok || !r.AtEnd()) return false;
  *out = std::move(f);
  return true;
}

std::string EncodeCounters(const DayCounters& c) {
  Writer w;
  for (int v : {c.next_broker_order_seq, c.next_trade_id, c.next_local_id, c.next_plate_serial,
                c.next_session_id}) {
    w.Int(v);
  }
  // The per-exchange numbers follow as a count and then name and number pairs; a four-letter name
  // makes a pair of 16 bytes.
  w.I64(static_cast<int64_t>(c.exchange_sys_id.size()));
  for (const auto& [exchange, last] : c.exchange_sys_id) {
    w.Str(exchange);
    w.Int(last);
  }
  return w.Take();
}

bool DecodeCounters(const std::string& bytes, DayCounters* out) {
  Reader r(bytes);
  DayCounters c;
  for (int* v : {&c.next_broker_order_seq, &c.next_trade_id, &c.next_local_id, &c.next_plate_serial,
                 &c.next_session_id}) {
    r.Int(v);
  }
  size_t n = 0;
  if (!r.Count(&n)) return false;
  for (size_t i = 0; i < n; ++i) {
    std::string exchange;
    int last = 0;
    // Checked on each turn, so no entry from a failed read enters the map. A repeated exchange is
    // accepted and the later number wins, unlike currencies in DecodeDayState.
    if (!r.Str(&exchange) || !r.Int(&last)) return false;
    c.exchange_sys_id[exchange] = last;
  }
  if (!r.AtEnd()) return false;
  *out = std::move(c);
  return true;
}

std::string EncodeRows(const std::vector<StoreRow>& rows) {
  Writer w;
  w.I64(static_cast<int64_t>(rows.size()));
  for (const StoreRow& row : rows) {
    w.U8(row.table);
    w.Str(row.investor);
    w.I64(row.n);
    // The record goes in as length-prefixed bytes and is not interpreted here, so it may itself be
    // encoded data containing NULs.
    w.Str(row.record);
    // No count is written for these: the decoder reads as many as a fresh StoreRow holds, so
    // changing their number changes the layout.
    for (int64_t c : row.counts) w.I64(c);
  }
  return w.Take();
}

bool DecodeRows(const std::string& bytes, std::vector<StoreRow>* out) {
  Reader r(bytes);
  size_t n = 0;
  if (!r.Count(&n)) return false;
  std::vector<StoreRow> rows(n);
  for (StoreRow& row : rows) {
    uint8_t table = 0;
    // The table byte is checked before the cast; kTransfer has to stay the highest table for this
    // to hold.
    if (!r.U8(&table) || table > StoreRow::kTransfer) return false;
    row.table = static_cast<StoreRow::Table>(table);
    r.Str(&row.investor);
    r.I64(&row.n);
    r.Str(&row.record);
    for (int64_t& c : row.counts) r.I64(&c);
    // Stops at the first broken row instead of going through the remaining ones with a reader that
    // has already failed.
    if (!r.ok()) return false;
  }
  if (!r.AtEnd()) return false;
  *out = std::move(rows);
  return true;
}

}  // namespace simbroker
