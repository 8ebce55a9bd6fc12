/*
 * Keeps the simulated broker's accounts, orders, positions, money and order books in memory, and
 * turns requests into state changes plus records in each account's private flow. An order passes
 * InsertOrder's checks, freezes money or position, is numbered and then goes through MatchOrder,
 * where Fill books trades and Finish ends what cannot stay. SetQuote and StepWalk change a book
 * and then match resting orders against it. Append marks an account as changed, and
 * TakeChangedAccounts and TakeChangedQuotes hand the collected changes out. Restored state and
 * counters must be in place before new orders are numbered, otherwise numbers already used would
 * be given again.
 */
#include "sim/broker/engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "sim/broker/local_time.h"
#include "sim/broker/protocol.h"

namespace simbroker {

namespace {

// Absolute tolerance for comparisons with price limits and book levels, where binary fractions
// make equal prices differ slightly. InsertOrder also uses it when comparing the money an order
// needs with the available funds.
constexpr double kPriceEpsilon = 1e-7;

// On these exchanges today's and yesterday's volume are closed by different offsets and reported
// in separate position rows. InsertOrder also refuses any-price orders for them.
bool splits_dates(const std::string& exchange) { return exchange == "SHFE" || exchange == "INE"; }

// Undoes the padding of RightAligned, so that a number matches in by_sys_id whether or not the
// caller sent the leading spaces. A string of spaces alone becomes empty.
std::string trim_left(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b);
}

// Compares the number of ticks with the nearest whole number instead of using a remainder, because
// a quotient such as 0.3 / 0.1 is not exactly 3 in binary. The tick must not be zero.
bool on_tick(double price, double tick) {
  double steps = price / tick;
  return std::fabs(steps - std::round(steps)) < 1e-6;
}

// Order directions are '0' buy and '1' sell, position directions '2' long and '3' short. A buy
// therefore closes a '3' position, or opens a '2' position.
char closing_position(char order_direction) { return order_direction == '0' ? '3' : '2'; }
char opening_position(char order_direction) { return order_direction == '0' ? '2' : '3'; }
// The direction of the trades that opened a position of this direction.
char lot_direction(char position_direction) { return position_direction == '2' ? '0' : '1'; }

// The weekday before a "YYYYMMDD" day: when yesterday's positions were opened.
std::string previous_weekday(const std::string& day) {
  // Expects at least eight characters. Noon, with daylight saving left to mktime, keeps a clock
  // change from moving the result to another date.
  struct tm t {};
  t.tm_year = std::atoi(day.substr(0, 4).c_str()) - 1900;
  t.tm_mon = std::atoi(day.substr(4, 2).c_str()) - 1;
  t.tm_mday = std::atoi(day.substr(6, 2).c_str());
  t.tm_hour = 12;
  t.tm_isdst = -1;
  mktime(&t);
  // The first mktime supplied tm_wday. Monday goes back three days and Sunday two, both to Friday;
  // other days go back one. The day of the month may become zero or negative here, which the
  // second mktime carries into the previous month. Holidays are not considered.
  t.tm_mday -= t.tm_wday == 1 ? 3 : (t.tm_wday == 0 ? 2 : 1);
  mktime(&t);
  char text[16];
  strftime(text, sizeof(text), "%Y%m%d", &t);
  return text;
}

// Removes empty levels and moves the rest up, keeping their order.
void compact(double* price, int* volume) {
  // The write index never passes the read index, so the move works in place. With volumes 0, 5, 0,
  // 3 at positive prices, the levels of 5 and 3 move to the front and the rest are zeroed.
  int out = 0;
  for (int i = 0; i < kLevels; ++i) {
    if (price[i] > 0 && volume[i] > 0) {
      price[out] = price[i];
      volume[out] = volume[i];
      ++out;
    }
  }
  for (; out < kLevels; ++out) {
    price[out] = 0;
    volume[out] = 0;
  }
}

}  // namespace

// Goes through the longer string to its end without stopping at the first difference, so the
// number of steps does not depend on where the strings differ. The length difference enters diff
// first; otherwise a string and the same string with zero bytes appended would compare equal.
bool SameSecret(const std::string& a, const std::string& b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned char>(x ^ y);
  }
  return diff == 0;
}

// Gives the numeric value used to track an account's largest reference: "  0042" gives 42, while
// blank text, or text with anything but digits after the leading spaces, gives 0. The limit of 18
// digits keeps the multiplication below from overflowing int64_t.
int64_t OrderRefNumber(const std::string& order_ref) {
  size_t b = order_ref.find_first_not_of(' ');
  if (b == std::string::npos) return 0;
  int64_t value = 0;
  // Twelve digits at most fit an OrderRef field; more are no number of ours.
  if (order_ref.size() - b > 18) return 0;
  for (size_t i = b; i < order_ref.size(); ++i) {
    char ch = order_ref[i];
    if (ch < '0' || ch > '9') return 0;
    value = value * 10 + (ch - '0');
  }
  return value;
}

// Pads to a width of twelve, so 42 becomes ten spaces followed by "42". Numbers of equal width
// sort as text in numeric order.
std::string RightAligned(int number) {
  char text[32];
  snprintf(text, sizeof(text), "%12d", number);
  return text;
}

// Builds the starting state of a day from the configuration: books around the previous settlement
// first, then accounts with their bank balances and yesterday's positions. The instrument index
// has to be filled before the accounts, because FindInstrument is used for each of their
// positions. The random draws for the books follow the order of the configured instruments.
Engine::Engine(const SimBrokerConfig& config)
    : config_(config), trading_day_(config.ResolvedTradingDay()), rng_(config.seed) {
  for (size_t i = 0; i < config_.instruments.size(); ++i) {
    const InstrumentSpec& spec = config_.instruments[i];
    instrument_index_[spec.id] = i;
    Book& book = books_[spec.id];
    book.mid = spec.round_to_tick(spec.pre_settlement);
    BuildLevels(spec, &book);
    // The range starts at the first price, so that later max and min updates have a real value to
    // compare with.
    book.quote.open = book.quote.high = book.quote.low = book.quote.last;
  }
  std::string yesterday = previous_weekday(trading_day_);
  for (const AccountSpec& spec : config_.accounts) {
    Account& account = accounts_[spec.investor_id];
    account.spec = spec;
    for (const BankAccountSpec& bank : spec.banks) account.banks.push_back({bank, bank.balance});
    for (const YesterdayPosition& yp : spec.positions) {
      const InstrumentSpec* inst = FindInstrument(yp.instrument);
      // A position in an unknown instrument, or without a positive volume, is left out, as there
      // is nothing to value it with.
      if (!inst || yp.volume <= 0) continue;
      PositionState& p = Position(&account, yp.instrument, yp.direction);
      double open_price = yp.price > 0 ? yp.price : inst->pre_settlement;
      // Despite its name, lots is the volume times the multiplier. Two contracts with multiplier
      // 10 give 20; at a previous settlement of 4000 and an open price of 3900 the cost is 80000
      // and the open cost 78000.
      double lots = static_cast<double>(yp.volume) * inst->multiplier;
      p.yesterday += yp.volume;
      p.yesterday_at_start += yp.volume;
      // Yesterday's lots are valued at the previous settlement, as after a settlement.
      p.yesterday_cost += inst->pre_settlement * lots;
      p.yesterday_open_cost += open_price * lots;
      p.yesterday_margin += inst->pre_settlement * lots * inst->margin_ratio;
      // The same volume is also kept as a single lot, since CloseLots works on lots while
      // BookTrade works on the totals. Both views must hold the same volume.
      PositionDetail lot;
      lot.instrument = yp.instrument;
      lot.exchange = inst->exchange;
      lot.open_date = yesterday;
      lot.direction = lot_direction(yp.direction);
      lot.volume = yp.volume;
      lot.open_price = open_price;
      account.details.push_back(lot);
    }
  }
}

// The time of day comes from now_hms_ when it is set. Dates in this code are taken from
// LocalTimeText directly and do not follow that clock.
std::string Engine::Now() const { return now_hms_ ? now_hms_() : LocalTimeText("%H:%M:%S"); }

// Returns null for an unknown investor.
Account* Engine::FindAccount(const std::string& investor_id) {
  auto it = accounts_.find(investor_id);
  return it == accounts_.end() ? nullptr : &it->second;
}

const Account* Engine::FindAccount(const std::string& investor_id) const {
  auto it = accounts_.find(investor_id);
  return it == accounts_.end() ? nullptr : &it->second;
}

// Records a refusal the caller has already decided on, without running InsertOrder's checks. An
// unknown instrument leaves the exchange as the request gave it.
void Engine::RefuseOrder(Account* account, OrderRequest req, int error) {
  req.broker_id = account->spec.broker_id;
  const InstrumentSpec* spec = FindInstrument(req.instrument_id);
  if (spec) req.exchange_id = spec->exchange;
  Refuse(account, req, error, "");
}

const InstrumentSpec* Engine::FindInstrument(const std::string& id) const {
  auto it = instrument_index_.find(id);
  return it == instrument_index_.end() ? nullptr : &config_.instruments[it->second];
}

// Returns 0 or an error code and keeps no state: the caller remembers the outcome and passes it to
// Login as authenticated. An account without an auth_code needs no authentication, so only its ids
// are checked.
int Engine::Authenticate(const std::string& broker_id, const std::string& user_id,
                         const std::string& app_id, const std::string& auth_code) {
  Account* account = FindAccount(user_id);
  if (!account || account->spec.broker_id != broker_id) return err::kAuthenticateFailed;
  if (account->spec.auth_code.empty()) return 0;
  if (account->spec.app_id != app_id || account->spec.auth_code != auth_code) {
    return err::kAuthenticateFailed;
  }
  return 0;
}

// An unknown user, a wrong broker and a wrong password give the same error. The missing
// authentication is reported only after the password matched.
int Engine::Login(const std::string& broker_id, const std::string& user_id,
                  const std::string& password, bool authenticated) {
  Account* account = FindAccount(user_id);
  if (!account || account->spec.broker_id != broker_id || account->spec.password != password) {
    return err::kInvalidLogin;
  }
  if (!account->spec.auth_code.empty() && !authenticated) return err::kNotAuthenticated;
  return 0;
}

// No flow record is appended here, so the account has to be marked as changed directly. Empty date
// or time arguments are replaced by the current ones.
void Engine::ConfirmSettlement(Account* account, const std::string& date, const std::string& time) {
  changed_accounts_.insert(account->spec.investor_id);
  account->settlement_confirmed = true;
  account->confirm_date = date.empty() ? LocalTimeText("%Y%m%d") : date;
  account->confirm_time = time.empty() ? Now() : time;
}

// Without the trading_hours setting the market is open at any time. Otherwise the machine's local
// clock decides, not the clock behind Now().
bool Engine::InTradingHours(const InstrumentSpec& spec) const {
  if (!config_.trading_hours) return true;
  time_t now = time(nullptr);
  struct tm tm_now;
  localtime_r(&now, &tm_now);
  int hhmm = tm_now.tm_hour * 100 + tm_now.tm_min;
  // Times are compared as hour * 100 + minute, so 9:05 is 905. The start belongs to the session
  // and the end does not: 11:29 is inside a session ending at 1130, 11:30 is outside.
  auto in = [hhmm](int from, int to) { return hhmm >= from && hhmm < to; };
  if (spec.exchange == "CFFEX") return in(930, 1130) || in(1300, 1500);
  return in(900, 1015) || in(1030, 1130) || in(1330, 1500) || in(2100, 2300);
}

// Creates the position on first use. Code that only asks whether a position exists uses find
// instead, because an entry made here would show up as an empty row in Positions.
PositionState& Engine::Position(Account* account, const std::string& instrument, char direction) {
  PositionState& p = account->positions[{instrument, direction}];
  p.instrument = instrument;
  p.direction = direction;
  return p;
}

// Adds a part proportional to turnover and a part per contract. At price 4000, multiplier 10 and
// volume 2 the turnover is 80000; a money rate of 0.0001 and 1.5 per contract give 8 + 3 = 11. The
// today flag matters only for closes.
double Engine::Commission(const InstrumentSpec& spec, char offset, bool today, double price,
                          int volume) const {
  double turnover = price * spec.multiplier * volume;
  if (offset == '0') return turnover * spec.fee_open_money + volume * spec.fee_open_lot;
  if (today) return turnover * spec.fee_today_money + volume * spec.fee_today_lot;
  return turnover * spec.fee_close_money + volume * spec.fee_close_lot;
}

// Has to follow each change of an order's status, since it brings the working set in line with it.
// GetFunds sums frozen money over that set, so a finished order left in it would still be counted.
void Engine::Emit(Account* account, const Order& order) {
  if (order.working()) {
    account->working.insert(order.broker_order_seq);
  } else {
    account->working.erase(order.broker_order_seq);
  }
  FlowRecord r;
  r.kind = FlowRecord::Kind::kOrder;
  r.data = order;
  Append(account, std::move(r));
}

// Both Refuse overloads, Emit, Fill and Bank go through here, so a flow record cannot be added
// without the account being reported as changed.
void Engine::Append(Account* account, FlowRecord record) {
  account->flow.push_back(std::move(record));
  changed_accounts_.insert(account->spec.investor_id);
}

// The engine does not number sessions, so next_session_id stays 0 here and set_counters ignores
// it. The store receives that number as a separate argument.
DayCounters Engine::counters() const {
  DayCounters c;
  c.next_broker_order_seq = next_broker_order_seq_;
  c.next_trade_id = next_trade_id_;
  c.next_local_id = next_local_id_;
  c.next_plate_serial = next_plate_serial_;
  c.next_session_id = 0;
  c.exchange_sys_id = exchange_sys_id_;
  return c;
}

// Has to run before the first new order or transfer after a restart. Later it would set the
// counters back and numbers would repeat.
void Engine::set_counters(const DayCounters& c) {
  next_broker_order_seq_ = c.next_broker_order_seq;
  next_trade_id_ = c.next_trade_id;
  next_local_id_ = c.next_local_id;
  next_plate_serial_ = c.next_plate_serial;
  exchange_sys_id_ = c.exchange_sys_id;
}

// Puts a stored order back and rebuilds the indexes that lead to it, without writing flow,
// matching or marking the account as changed. Positions, frozen volumes and max_order_ref are not
// touched. Returns false for an unknown account, a non-positive number or a number already
// present, before anything is changed.
bool Engine::RestoreOrder(const Order& order) {
  Account* account = FindAccount(order.req.investor_id);
  if (!account || order.broker_order_seq <= 0 || orders_.count(order.broker_order_seq)) {
    return false;
  }
  Order& stored = orders_[order.broker_order_seq] = order;
  account->orders.push_back(stored.broker_order_seq);
  if (stored.working()) account->working.insert(stored.broker_order_seq);
  account->by_ref[{stored.front_id, stored.session_id, stored.req.order_ref}] =
      stored.broker_order_seq;
  // An order saved before it got an exchange number has no sys id and can be found only by its
  // reference.
  if (!stored.order_sys_id.empty()) {
    account->by_sys_id.emplace(trim_left(stored.order_sys_id), stored.broker_order_seq);
  }
  return true;
}

// Reading also clears the set. A caller whose write fails must keep the returned names itself,
// because the next call does not repeat them.
std::vector<std::string> Engine::TakeChangedAccounts() {
  std::vector<std::string> out(changed_accounts_.begin(), changed_accounts_.end());
  changed_accounts_.clear();
  return out;
}

// A refused order exists only as a flow record: it gets no number and enters neither orders_ nor
// the indexes, so it cannot be cancelled later and its reference stays free.
void Engine::Refuse(Account* account, const OrderRequest& req, int error, const std::string& why) {
  (void)why;
  FlowRecord r;
  r.kind = FlowRecord::Kind::kErrOrderInsert;
  Order refused;
  refused.req = req;
  r.data = std::move(refused);
  r.error_id = error;
  Append(account, std::move(r));
}

// Decides how much of a close comes from today's and from yesterday's volume and freezes those
// parts. The volume frozen by other working orders is deducted first, so two orders cannot claim
// the same contracts.
int Engine::CheckClose(Account* account, const InstrumentSpec& spec, Order* order,
                       std::string* why) {
  const OrderRequest& req = order->req;
  auto it = account->positions.find({req.instrument_id, closing_position(req.direction)});
  int free_today = 0, free_yesterday = 0;
  if (it != account->positions.end()) {
    free_today = it->second.today - it->second.frozen_today;
    free_yesterday = it->second.yesterday - it->second.frozen_yesterday;
  }
  int take_today = 0, take_yesterday = 0;
  // Here the offset alone selects the date, and a shortage on one date is not made up from the
  // other. With 3 free today and 2 yesterday, closing 4 with offset '3' is refused.
  if (splits_dates(spec.exchange)) {
    if (req.offset == '3') {
      if (req.volume > free_today) return err::kCloseTodayShort;
      take_today = req.volume;
    } else {
      if (req.volume > free_yesterday) return err::kCloseYesterdayShort;
      take_yesterday = req.volume;
    }
  } else {
    if (req.volume > free_today + free_yesterday) return err::kCloseExceedsPosition;
    // Here the offset only sets which date is used first. With 3 free today and 2 yesterday, a
    // close of 4 takes 3 today and 1 yesterday for offset '3', and 2 yesterday and 2 today for the
    // others.
    if (req.offset == '3') {
      take_today = std::min(req.volume, free_today);
      take_yesterday = req.volume - take_today;
    } else {
      take_yesterday = std::min(req.volume, free_yesterday);
      take_today = req.volume - take_yesterday;
    }
  }
  // Valid only because InsertOrder has already required a positive volume: without a position both
  // free amounts are 0, and each branch above has then returned an error.
  PositionState& p = it->second;
  p.frozen_today += take_today;
  p.frozen_yesterday += take_yesterday;
  // The order keeps its own share of the frozen volume, so that ReleaseFrozen can give back
  // exactly what this order took.
  order->frozen_today = take_today;
  order->frozen_yesterday = take_yesterday;
  (void)why;
  return 0;
}

// Returns 0 once the order has been accepted, even if matching then cancels it at once; that
// outcome is seen in the flow. A refusal writes a flow record and returns its error code. Numbers
// are used up and the order is stored only after the last check, so refusals leave no gaps in the
// numbering.
int Engine::InsertOrder(Account* account, OrderRequest req, int front_id, int session_id,
                        std::string* error_msg) {
  req.broker_id = account->spec.broker_id;
  req.investor_id = account->spec.investor_id;
  // The broker and investor ids are always those of the account, whatever the request carried; a
  // user id given by the caller is kept.
  if (req.user_id.empty()) req.user_id = account->spec.investor_id;
  const InstrumentSpec* spec = FindInstrument(req.instrument_id);
  auto refuse = [&](int error) {
    Refuse(account, req, error, "");
    error_msg->clear();
    return error;
  };
  if (!spec) return refuse(err::kInstrumentNotFound);
  req.exchange_id = spec->exchange;

  bool direction_ok = req.direction == '0' || req.direction == '1';
  // For a net product the offset is not checked, since Fill itself decides what closes and what
  // opens.
  bool offset_ok =
      spec->net || req.offset == '0' || req.offset == '1' || req.offset == '3' || req.offset == '4';
  bool time_ok = req.time_condition == '1' || req.time_condition == '3';
  // Condition '2' needs a minimum between 1 and the full volume; a larger one could never be met.
  bool volume_ok =
      req.volume > 0 &&
      (req.volume_condition == '1' || req.volume_condition == '3' ||
       (req.volume_condition == '2' && req.min_volume > 0 && req.min_volume <= req.volume));
  if (!direction_ok || !offset_ok || !time_ok || !volume_ok) {
    return refuse(err::kOrderFieldError);
  }
  if (req.price_type == '1') {
    if (splits_dates(spec->exchange)) return refuse(err::kPriceTypeRefused);
    // An order at any price must not rest in the book.
    if (req.time_condition != '1') return refuse(err::kOrderFieldError);
    // Cleared so that a price sent along with an any-price order is not stored or reported as its
    // limit.
    req.limit_price = 0;
  } else if (req.price_type == '2') {
    // The negated comparison also refuses NaN, which would pass a test for <= 0.
    if (!(req.limit_price > 0) || !on_tick(req.limit_price, spec->tick) ||
        req.limit_price > spec->upper_limit() + kPriceEpsilon ||
        req.limit_price < spec->lower_limit() - kPriceEpsilon) {
      return refuse(err::kOrderFieldError);
    }
  } else {
    return refuse(err::kOrderFieldError);
  }
  if (!InTradingHours(*spec)) return refuse(err::kOutOfTradingHours);

  if (req.order_ref.empty()) {
    // The next reference after the largest one an OrderRef can hold does not exist.
    if (account->max_order_ref >= INT32_MAX) return refuse(err::kOrderFieldError);
    // With 41 as the largest reference seen so far, the order gets "42". Line by line this
    // continues the client's own numeric references, since accepted ones raise max_order_ref
    // below.
    req.order_ref = std::to_string(account->max_order_ref + 1);
  }
  // The key includes front and session, so two sessions of an account may use the same reference.
  if (account->by_ref.count({front_id, session_id, req.order_ref})) {
    return refuse(err::kDuplicateOrder);
  }

  Order order;
  order.req = req;
  order.front_id = front_id;
  order.session_id = session_id;
  // Closes freeze position, opens and net orders freeze money. CheckClose is the last check on its
  // path: a refusal after it would leave volume frozen for an order that does not exist.
  if (!spec->net && req.offset != '0') {
    int error = CheckClose(account, *spec, &order, error_msg);
    if (error) return refuse(error);
  } else {
    // A net order holds money only for what it would open beyond the opposite position
    // that working orders of the same side have not already claimed.
    int opening = req.volume;
    if (spec->net) {
      auto against = account->positions.find({req.instrument_id, closing_position(req.direction)});
      int closable = 0;
      if (against != account->positions.end()) {
        closable = against->second.today + against->second.yesterday;
      }
      for (int seq : account->working) {
        const Order& o = orders_.at(seq);
        if (o.req.instrument_id == req.instrument_id && o.req.direction == req.direction) {
          closable -= o.volume_left();
        }
      }
      // Against a short position of 5 with a working buy of 2, closable is 3, so a new buy of 6
      // holds money for 3. The inner max matters when working orders claim more than the position:
      // a negative closable would otherwise raise opening above the order's volume.
      opening = std::max(0, opening - std::max(0, closable));
    }
    // An any-price order has no limit to calculate with, so the price limit of its side stands in:
    // the upper for a buy, the lower for a sell.
    double basis = req.price_type == '2'
                       ? req.limit_price
                       : (req.direction == '0' ? spec->upper_limit() : spec->lower_limit());
    order.frozen_margin = basis * spec->multiplier * opening * spec->margin_ratio;
    order.frozen_commission = Commission(*spec, '0', false, basis, opening);
    // The available amount already excludes the frozen money of other working orders. The new
    // order is not in the working set yet, so its own need is not deducted twice.
    Funds funds = GetFunds(*account, spec->currency);
    if (order.frozen_margin + order.frozen_commission > funds.available + kPriceEpsilon) {
      return refuse(err::kInsufficientMoney);
    }
  }

  account->max_order_ref = std::max(account->max_order_ref, OrderRefNumber(req.order_ref));
  order.broker_order_seq = next_broker_order_seq_++;
  order.order_local_id = RightAligned(next_local_id_++);
  order.insert_date = LocalTimeText("%Y%m%d");
  order.insert_time = Now();
  order.update_time = order.insert_time;
  order.submit_status = '0';
  order.status = 'a';
  order.status_msg = "报单已提交";
  order.sequence_no = order.broker_order_seq;
  account->orders.push_back(order.broker_order_seq);
  account->by_ref[{front_id, session_id, req.order_ref}] = order.broker_order_seq;
  // From here on changes must go to stored; order is only the local copy. The entry has to exist
  // before Emit adds the number to the working set, because GetFunds looks up the orders of that
  // set with at().
  Order& stored = orders_[order.broker_order_seq] = order;
  Emit(account, stored);

  // The exchange takes it: numbered and queued.
  stored.order_sys_id = RightAligned(++exchange_sys_id_[spec->exchange]);
  account->by_sys_id.emplace(trim_left(stored.order_sys_id), stored.broker_order_seq);
  stored.submit_status = '3';
  stored.status = '3';
  stored.status_msg = "未成交";
  Emit(account, stored);

  // Time condition '1' means that whatever is not traded now is cancelled. Otherwise the rest
  // waits for MatchInstrument.
  MatchOrder(account, &stored, req.time_condition == '1');
  error_msg->clear();
  return 0;
}

// Finds by sys id when one is given, otherwise by front, session and reference. It returns
// finished orders too, so the caller has to test working() itself. The result points into orders_
// and is null when nothing matches.
Order* Engine::FindWorking(const Account& account, const ActionRequest& req, std::string* why) {
  (void)why;
  std::string sys_id = trim_left(req.order_sys_id);
  if (sys_id.empty()) {
    auto it = account.by_ref.find({req.front_id, req.session_id, req.order_ref});
    return it == account.by_ref.end() ? nullptr : &orders_.at(it->second);
  }
  // OrderSysID is unique per exchange; without an exchange the oldest order wins.
  Order* found = nullptr;
  auto [from, to] = account.by_sys_id.equal_range(sys_id);
  for (auto it = from; it != to; ++it) {
    Order& o = orders_.at(it->second);
    if (!req.exchange_id.empty() && req.exchange_id != o.req.exchange_id) continue;
    if (!found || o.broker_order_seq < found->broker_order_seq) found = &o;
  }
  return found;
}

namespace {

// Fills what a cancel request leaves to the broker: the account's ids, and the caller's
// own session for a cancel by reference without FrontID/SessionID.
void complete_action(const Account& account, int front_id, int session_id, ActionRequest* req) {
  req->broker_id = account.spec.broker_id;
  req->investor_id = account.spec.investor_id;
  if (req->user_id.empty()) req->user_id = account.spec.investor_id;
  // The session is filled in only when there is no sys id and both numbers are 0. A request with
  // just one of them set is searched for as it stands.
  if (req->order_sys_id.find_first_not_of(' ') == std::string::npos && req->front_id == 0 &&
      req->session_id == 0) {
    req->front_id = front_id;
    req->session_id = session_id;
  }
}

}  // namespace

// The order that was to be cancelled keeps its state; only the request and the error go into the
// flow.
void Engine::Refuse(Account* account, const ActionRequest& req, int error) {
  FlowRecord r;
  r.kind = FlowRecord::Kind::kErrOrderAction;
  ActionRecord action;
  action.req = req;
  action.action_date = LocalTimeText("%Y%m%d");
  action.action_time = Now();
  r.data = std::move(action);
  r.error_id = error;
  Append(account, std::move(r));
}

// Removes the untraded rest of an order; what has traded stays booked. Action flags other than '0'
// are refused as not supported.
int Engine::CancelOrder(Account* account, ActionRequest req, int front_id, int session_id,
                        std::string* error_msg) {
  complete_action(*account, front_id, session_id, &req);
  auto refuse = [&](int error) {
    Refuse(account, req, error);
    error_msg->clear();
    return error;
  };
  if (req.action_flag != '0') return refuse(err::kNotSupported);
  Order* order = FindWorking(*account, req, error_msg);
  if (!order) return refuse(err::kOrderNotFound);
  if (!order->working()) return refuse(err::kOrderFinished);
  // Has to be set before Finish, which writes the order to the flow; later the record would lack
  // the cancel time.
  order->cancel_time = Now();
  Finish(account, order, '5', "已撤单");
  error_msg->clear();
  return 0;
}

// Completes the ids as CancelOrder does, so that a refusal decided by the caller looks the same in
// the flow as one decided here.
void Engine::RefuseAction(Account* account, ActionRequest req, int front_id, int session_id,
                          int error) {
  complete_action(*account, front_id, session_id, &req);
  Refuse(account, req, error);
}

// Trades a working order on demand, without looking at the book or at the order's own limit price.
// The price must still be on a tick and inside the day's limits. Errors are returned only and
// leave no flow record.
int Engine::FillOrder(int broker_order_seq, double price, int volume) {
  auto it = orders_.find(broker_order_seq);
  if (it == orders_.end()) return err::kOrderNotFound;
  Order* order = &it->second;
  Account* account = FindAccount(order->req.investor_id);
  const InstrumentSpec* spec = FindInstrument(order->req.instrument_id);
  if (!account || !spec) return err::kOrderNotFound;
  if (!order->working()) return err::kOrderFinished;
  if (volume <= 0 || volume > order->volume_left()) return err::kOrderFieldError;
  if (!(price > 0) || !on_tick(price, spec->tick) || price > spec->upper_limit() + kPriceEpsilon ||
      price < spec->lower_limit() - kPriceEpsilon) {
    return err::kOrderFieldError;
  }
  Fill(account, order, spec->round_to_tick(price), volume);
  return 0;
}

// Gives back what the order froze for volume contracts. It has to run before volume_traded is
// raised, because the share is calculated from the volume still left.
void Engine::ReleaseFrozen(Account* account, Order* order, int volume) {
  int left = order->volume_left();
  const InstrumentSpec* spec = FindInstrument(order->req.instrument_id);
  if (order->req.offset == '0' || (spec && spec->net)) {
    // The last part is set to zero instead of being subtracted, so that rounding leaves no small
    // amount frozen.
    if (left <= 0 || volume >= left) {
      order->frozen_margin = 0;
      order->frozen_commission = 0;
    } else {
      // With 10 left and 1000 frozen, a fill of 4 leaves 600; a following fill of 3 out of 6
      // leaves 300. The amount per remaining contract stays the same.
      double share = static_cast<double>(volume) / left;
      order->frozen_margin -= order->frozen_margin * share;
      order->frozen_commission -= order->frozen_commission * share;
    }
    return;
  }
  auto it =
      account->positions.find({order->req.instrument_id, closing_position(order->req.direction)});
  if (it == account->positions.end()) return;
  // Yesterday's volume is used first, as CheckClose split it.
  int from_yesterday = std::min(volume, order->frozen_yesterday);
  int from_today = std::min(volume - from_yesterday, order->frozen_today);
  // The order's share and the position's total go down by the same amounts, so the position's
  // frozen volume stays the sum of its working orders' shares.
  order->frozen_yesterday -= from_yesterday;
  order->frozen_today -= from_today;
  it->second.frozen_yesterday -= from_yesterday;
  it->second.frozen_today -= from_today;
}

// Ends an order with its rest untraded and frees what that rest still held. The status is set
// before Emit, which uses it to take the order out of the working set.
void Engine::Finish(Account* account, Order* order, char status, const std::string& msg) {
  ReleaseFrozen(account, order, order->volume_left());
  order->status = status;
  order->status_msg = msg;
  order->update_time = Now();
  Emit(account, *order);
}

// Takes volume from the matching lots in list order, oldest first, as new lots are appended at the
// end. Returns the sum of open price times contracts without the multiplier: closing 4 from lots
// of 2 at 100 and 3 at 110 gives 200 + 220 = 420.
double Engine::CloseLots(Account* account, const InstrumentSpec& spec, char position_direction,
                         bool today, int volume, double price) {
  char direction = lot_direction(position_direction);
  double sign = position_direction == '2' ? 1.0 : -1.0;
  double open_amount = 0;
  for (PositionDetail& lot : account->details) {
    if (volume <= 0) break;
    if (lot.volume <= 0 || lot.today != today || lot.direction != direction ||
        lot.instrument != spec.id) {
      continue;
    }
    int n = std::min(volume, lot.volume);
    // Profit of yesterday's lots counts from the previous settlement and that of today's lots from
    // their open price, in line with the cost figures in PositionState. The returned amount uses
    // the real open price for both.
    double basis = today ? lot.open_price : spec.pre_settlement;
    lot.volume -= n;
    lot.close_volume += n;
    lot.close_amount += price * n * spec.multiplier;
    lot.close_profit += sign * (price - basis) * n * spec.multiplier;
    open_amount += lot.open_price * n;
    volume -= n;
  }
  // A lot closed in part stays, with its close figures added up; one closed in full leaves the
  // list.
  std::erase_if(account->details, [](const PositionDetail& lot) { return lot.volume <= 0; });
  return open_amount;
}

// CNY amounts sit in the account itself, other currencies in other_money, where an entry is made
// on first use. GetFunds reads them by the same division.
void Engine::AddMoney(Account* account, const InstrumentSpec& spec, double fee, double profit) {
  if (spec.currency == "CNY") {
    account->commission += fee;
    account->close_profit += profit;
    return;
  }
  CurrencyMoney& money = account->other_money[spec.currency];
  money.commission += fee;
  money.close_profit += profit;
}

// Books one trade into position, money and lots, and fills in the trade's fee, profit and open
// price. For a close, the two last arguments must add up to the trade's volume; an open ignores
// them.
void Engine::BookTrade(Account* account, const InstrumentSpec& spec, Trade* t, int close_yesterday,
                       int close_today) {
  double price = t->price;
  int volume = t->volume;
  double lots = static_cast<double>(volume) * spec.multiplier;
  if (t->offset == '0') {
    PositionState& p = Position(account, t->instrument_id, opening_position(t->direction));
    p.today += volume;
    // A position opened today has no settlement behind it, so its cost and its open cost start out
    // equal.
    p.today_cost += price * lots;
    p.today_open_cost += price * lots;
    p.today_margin += price * lots * spec.margin_ratio;
    p.open_volume += volume;
    p.open_amount += price * lots;
    double fee = Commission(spec, '0', false, price, volume);
    p.commission += fee;
    AddMoney(account, spec, fee, 0);
    t->commission = fee;
    PositionDetail lot;
    lot.instrument = t->instrument_id;
    lot.exchange = spec.exchange;
    lot.trade_id = t->trade_id;
    lot.open_date = trading_day_;
    lot.direction = t->direction;
    lot.today = true;
    lot.volume = volume;
    lot.open_price = price;
    account->details.push_back(lot);
    return;
  }
  PositionState& p = Position(account, t->instrument_id, closing_position(t->direction));
  double sign = p.direction == '2' ? 1.0 : -1.0;
  // Takes n contracts out of one date's totals in proportion. With 4 held at a cost of 4000 and
  // multiplier 10, a long close of 1 at 103 has a basis of 1000, a profit of 30 and leaves a cost
  // of 3000.
  auto close_bucket = [&](int n, int* held, double* cost, double* open_cost, double* margin,
                          bool today) {
    // Also keeps the division below from running with nothing held.
    if (n <= 0 || *held <= 0) return;
    // The share is taken before any of the totals changes; held goes down last.
    double share = static_cast<double>(n) / *held;
    double basis = *cost * share;
    double profit = sign * (price * n * spec.multiplier - basis);
    *cost -= basis;
    *open_cost -= *open_cost * share;
    *margin -= *margin * share;
    *held -= n;
    // Each date pays its own rate, so a close over both dates adds up two fees and two profits in
    // the same trade.
    double fee = Commission(spec, t->offset, today, price, n);
    p.close_profit += profit;
    p.commission += fee;
    AddMoney(account, spec, fee, profit);
    t->close_profit += profit;
    t->commission += fee;
  };
  close_bucket(close_yesterday, &p.yesterday, &p.yesterday_cost, &p.yesterday_open_cost,
               &p.yesterday_margin, false);
  close_bucket(close_today, &p.today, &p.today_cost, &p.today_open_cost, &p.today_margin, true);
  p.close_volume += volume;
  p.close_amount += price * lots;
  // The lots give up the same volumes as the totals above, which keeps both views of the position
  // equal.
  double open_amount = CloseLots(account, spec, p.direction, false, close_yesterday, price) +
                       CloseLots(account, spec, p.direction, true, close_today, price);
  // The average open price of the closed contracts: 420 for 4 contracts gives 105.
  t->open_price = open_amount / volume;
}

// Books volume contracts of an order at price: releases the frozen part, makes the trades, updates
// the order, writes the flow and prints to the quote. The instrument must be a configured one, as
// the lookup is not tested, and volume must lie between 1 and what the order has left.
void Engine::Fill(Account* account, Order* order, double price, int volume) {
  const InstrumentSpec& spec = *FindInstrument(order->req.instrument_id);
  const OrderRequest& req = order->req;
  double lots = static_cast<double>(volume) * spec.multiplier;

  Trade t;
  t.broker_id = req.broker_id;
  t.investor_id = req.investor_id;
  t.instrument_id = req.instrument_id;
  t.exchange_id = req.exchange_id;
  t.order_ref = req.order_ref;
  t.user_id = req.user_id;
  t.order_sys_id = order->order_sys_id;
  t.order_local_id = order->order_local_id;
  t.direction = req.direction;
  t.offset = req.offset;
  t.hedge = req.hedge;
  t.price = price;
  t.trade_date = LocalTimeText("%Y%m%d");
  t.broker_order_seq = order->broker_order_seq;

  // The trades of this fill: one, or on a net product a close of the opposite position
  // and an open of the rest.
  std::vector<Trade> trades;
  // Makes one trade from the common fields in t. Each part gets its own trade id, and sequence_no
  // is that same number.
  auto take = [&](char offset, int n, int close_yesterday, int close_today) {
    Trade part = t;
    part.trade_id = RightAligned(next_trade_id_++);
    part.sequence_no = next_trade_id_ - 1;
    part.offset = offset;
    part.volume = n;
    BookTrade(account, spec, &part, close_yesterday, close_today);
    trades.push_back(part);
  };
  if (spec.net) {
    // Whatever the order's offset says, the opposite position is closed first, yesterday's part
    // before today's. A buy of 5 against a short of 2 from yesterday and 1 from today gives a
    // closing trade of 3 and an opening trade of 2.
    ReleaseFrozen(account, order, volume);
    auto against = account->positions.find({req.instrument_id, closing_position(req.direction)});
    int held_yesterday = against == account->positions.end() ? 0 : against->second.yesterday;
    int held_today = against == account->positions.end() ? 0 : against->second.today;
    int close_yesterday = std::min(volume, held_yesterday);
    int close_today = std::min(volume - close_yesterday, held_today);
    if (close_yesterday + close_today > 0) {
      take('1', close_yesterday + close_today, close_yesterday, close_today);
    }
    int rest = volume - close_yesterday - close_today;
    if (rest > 0) take('0', rest, 0, 0);
  } else if (req.offset == '0') {
    ReleaseFrozen(account, order, volume);
    take('0', volume, 0, 0);
  } else {
    // Has to be read before ReleaseFrozen, which lowers frozen_yesterday; read afterwards,
    // contracts of yesterday would be booked as today's.
    int from_yesterday = std::min(volume, order->frozen_yesterday);
    int from_today = volume - from_yesterday;
    ReleaseFrozen(account, order, volume);
    take(req.offset, volume, from_yesterday, from_today);
  }

  // Comes after the release and the booking, since ReleaseFrozen needs the volume left before this
  // fill.
  order->volume_traded += volume;
  order->update_time = Now();
  if (order->volume_left() == 0) {
    order->status = '0';
    order->status_msg = "全部成交";
  } else {
    order->status = '1';
    order->status_msg = "部分成交";
  }
  // Called after the order's update time is set, so that the trades carry the same time as the
  // order record of this fill, in either sequence.
  auto append_trades = [&] {
    for (Trade& part : trades) {
      part.trade_time = order->update_time;
      account->trades.push_back(part);
      FlowRecord r;
      r.kind = FlowRecord::Kind::kTrade;
      r.data = part;
      Append(account, std::move(r));
    }
  };
  // Brokers do not promise which of the two returns of a fill comes first; an account
  // may be set to see the trade first.
  if (account->trade_first) {
    append_trades();
    Emit(account, *order);
  } else {
    Emit(account, *order);
    append_trades();
  }

  // The market prints the trade.
  Book& book = books_[req.instrument_id];
  // Fills made through FillOrder are printed too, so the last price can be one the book did not
  // show.
  Quote& q = book.quote;
  q.last = price;
  q.volume += volume;
  q.turnover += price * lots;
  q.high = std::max(q.high, price);
  // A low of 0 means that none has been recorded yet; taking the minimum with it would keep the
  // low at 0.
  q.low = q.low > 0 ? std::min(q.low, price) : price;
  changed_.insert(req.instrument_id);
}

// Trades an order against the opposite side of the book, each level at its own price.
// immediate_only cancels what is left; without it the rest stays working for the next change of
// the book.
void Engine::MatchOrder(Account* account, Order* order, bool immediate_only) {
  Book& book = books_[order->req.instrument_id];
  Quote& q = book.quote;
  const OrderRequest& req = order->req;
  bool buy = req.direction == '0';
  double* prices = buy ? q.ask : q.bid;
  int* volumes = buy ? q.ask_volume : q.bid_volume;
  // Any-price orders take only the touch; limit orders every level their price reaches.
  int levels = req.price_type == '1' ? 1 : kLevels;
  // Levels are sorted from best to worst without gaps, so the loops below may stop at the first
  // one that is out of reach.
  auto reaches = [&](int i) {
    if (prices[i] <= 0 || volumes[i] <= 0) return false;
    if (req.price_type == '1') return true;
    return buy ? req.limit_price >= prices[i] - kPriceEpsilon
               : req.limit_price <= prices[i] + kPriceEpsilon;
  };
  if (req.volume_condition == '3' || req.volume_condition == '2') {
    // All-or-nothing / minimum volume: only trade when enough is on offer now.
    int available = 0;
    for (int i = 0; i < levels && reaches(i); ++i) available += volumes[i];
    int needed = req.volume_condition == '3' ? order->volume_left() : req.min_volume;
    // Once something has traded, the condition no longer holds the order back. With a minimum of 3
    // and 2 on offer nothing trades: an immediate order is cancelled and a resting one waits.
    if (available < needed && order->volume_traded == 0) {
      if (immediate_only) Finish(account, order, '5', "已撤单");
      return;
    }
  }
  bool consumed = false;
  for (int i = 0; i < levels && order->volume_left() > 0 && reaches(i); ++i) {
    int n = std::min(order->volume_left(), volumes[i]);
    // Taken from the book itself, so an order matched after this one finds only what is left.
    volumes[i] -= n;
    consumed = true;
    Fill(account, order, prices[i], n);
  }
  // Done after the loop, because moving levels up inside it would make the index skip one.
  if (consumed) compact(prices, volumes);
  if (immediate_only && order->volume_left() > 0) Finish(account, order, '5', "已撤单");
}

void Engine::MatchInstrument(const std::string& instrument) {
  // Time priority: BrokerOrderSeq order.
  for (auto& [seq, order] : orders_) {
    // Matching changes orders but neither adds nor removes entries in orders_, so the iteration
    // stays valid.
    if (order.req.instrument_id != instrument) continue;
    // Only orders queued ('3') or partly filled ('1') can trade; finished ones stay in the map and
    // are passed over.
    if (order.status != '3' && order.status != '1') continue;
    Account* account = FindAccount(order.req.investor_id);
    if (account) MatchOrder(account, &order, false);
  }
}

// Null for an instrument without a book.
const Quote* Engine::GetQuote(const std::string& instrument) const {
  auto it = books_.find(instrument);
  return it == books_.end() ? nullptr : &it->second.quote;
}

// Replaces an instrument's quote with one from the caller and lets resting orders trade on it.
// Returns false and changes nothing for an unknown instrument.
bool Engine::SetQuote(const std::string& instrument, const Quote& quote) {
  auto it = books_.find(instrument);
  if (it == books_.end()) return false;
  Quote q = quote;
  compact(q.bid, q.bid_volume);
  compact(q.ask, q.ask_volume);
  // A missing last price falls back to the best bid, then the best ask, then the previous last.
  if (q.last <= 0)
    q.last = q.bid[0] > 0 ? q.bid[0] : (q.ask[0] > 0 ? q.ask[0] : it->second.quote.last);
  // The day's statistics continue unless the caller gives its own.
  const Quote& old = it->second.quote;
  if (q.open <= 0) q.open = old.open;
  if (q.high <= 0) q.high = std::max(old.high, q.last);
  if (q.low <= 0) q.low = old.low > 0 ? std::min(old.low, q.last) : q.last;
  if (q.volume <= 0) q.volume = old.volume;
  if (q.turnover <= 0) q.turnover = old.turnover;
  if (q.open_interest <= 0) q.open_interest = old.open_interest;
  if (q.update_time.empty()) q.update_time = Now();
  it->second.quote = q;
  // Later steps of the walk start from the given bid. Without a bid the walk continues from where
  // it was.
  if (q.bid[0] > 0) it->second.mid = q.bid[0];
  changed_.insert(instrument);
  // The new quote has to be stored first, since matching reads and reduces the stored levels.
  MatchInstrument(instrument);
  return true;
}

// Stops only StepWalk for this instrument; SetQuote still changes its quote.
bool Engine::HoldWalk(const std::string& instrument, bool hold) {
  auto it = books_.find(instrument);
  if (it == books_.end()) return false;
  it->second.held = hold;
  return true;
}

// Builds fresh levels around mid, which is in fact the best bid: with mid 4000 and tick 1 the bids
// are 4000, 3999 and so on, and the asks 4001, 4002 and so on. Volumes are drawn anew, so what
// earlier orders consumed is replaced.
void Engine::BuildLevels(const InstrumentSpec& spec, Book* book) {
  std::uniform_int_distribution<int> size(1, 50);
  Quote& q = book->quote;
  for (int i = 0; i < kLevels; ++i) {
    q.bid[i] = spec.round_to_tick(book->mid - i * spec.tick);
    q.ask[i] = spec.round_to_tick(book->mid + (i + 1) * spec.tick);
    q.bid_volume[i] = size(rng_);
    q.ask_volume[i] = size(rng_);
    // Levels outside the price limits are emptied. They lie at the far end of a side, so no gap
    // appears between usable levels.
    if (q.bid[i] < spec.lower_limit() - kPriceEpsilon) q.bid[i] = 0, q.bid_volume[i] = 0;
    if (q.ask[i] > spec.upper_limit() + kPriceEpsilon) q.ask[i] = 0, q.ask_volume[i] = 0;
  }
  std::bernoulli_distribution side(0.5);
  // The last price falls on either side at random, or on the bid when there is no ask.
  q.last = side(rng_) || q.ask[0] <= 0 ? q.bid[0] : q.ask[0];
  if (q.last <= 0) q.last = spec.round_to_tick(book->mid);
  // Drawn once and then kept: 10000 plus 100 to 5000.
  q.open_interest = q.open_interest > 0 ? q.open_interest : 10000 + size(rng_) * 100;
  q.update_time = Now();
  // Alternates between 0 and 500, so two successive snapshots within one second can be told apart.
  q.update_millisec = q.update_millisec == 0 ? 500 : 0;
}

// Moves each instrument that is not held by up to two ticks, adds random market volume and matches
// resting orders on the new levels.
void Engine::StepWalk() {
  std::uniform_int_distribution<int> step(-2, 2);
  std::uniform_int_distribution<int> traded(0, 10);
  for (const InstrumentSpec& spec : config_.instruments) {
    Book& book = books_[spec.id];
    if (book.held) continue;
    // Keeps at least one tick between the best prices and the limits: with limits 90 and 110 and
    // tick 1, mid stays within 91 to 108 and the best ask within 109. std::clamp needs low <=
    // high, so the limits must be at least three ticks apart.
    double low = spec.lower_limit() + spec.tick;
    double high = spec.upper_limit() - 2 * spec.tick;
    double mid = book.mid + step(rng_) * spec.tick;
    book.mid = spec.round_to_tick(std::clamp(mid, low, high));
    BuildLevels(spec, &book);
    Quote& q = book.quote;
    int v = traded(rng_);
    q.volume += v;
    q.turnover += q.last * spec.multiplier * v;
    q.high = std::max(q.high, q.last);
    q.low = q.low > 0 ? std::min(q.low, q.last) : q.last;
    changed_.insert(spec.id);
    // Runs per instrument after its statistics are updated, so that fills add to this step's
    // volume and range.
    MatchInstrument(spec.id);
  }
}

// Reading clears the set; a change made afterwards appears in the next call.
std::vector<std::string> Engine::TakeChangedQuotes() {
  std::vector<std::string> out(changed_.begin(), changed_.end());
  changed_.clear();
  return out;
}

const Order* Engine::FindOrder(int broker_order_seq) const {
  auto it = orders_.find(broker_order_seq);
  return it == orders_.end() ? nullptr : &it->second;
}

// Derives the reported rows from the stored totals on each call, valued at the last price, or at
// the previous settlement when there is none. A position can give one row or two, depending on its
// exchange.
std::vector<PositionRow> Engine::Positions(const Account& account) const {
  std::vector<PositionRow> rows;
  for (const auto& [key, p] : account.positions) {
    const InstrumentSpec* spec = FindInstrument(p.instrument);
    if (!spec) continue;
    const Quote* q = GetQuote(p.instrument);
    double last = q && q->last > 0 ? q->last : spec->pre_settlement;
    double sign = p.direction == '2' ? 1.0 : -1.0;
    auto base = [&](char date) {
      PositionRow r;
      r.instrument = p.instrument;
      r.exchange = spec->exchange;
      r.direction = p.direction;
      r.position_date = date;
      r.pre_settlement = spec->pre_settlement;
      return r;
    };
    auto frozen = [&](PositionRow* r, int volume) {
      (p.direction == '2' ? r->long_frozen : r->short_frozen) = volume;
    };
    if (splits_dates(spec->exchange)) {
      // The last condition gives a position that had nothing yesterday a row even when it is
      // empty. One with only yesterday's volume and no trades shows just the row below.
      if (p.today > 0 || p.open_volume > 0 || p.close_volume > 0 || p.yesterday_at_start == 0) {
        PositionRow r = base('1');
        r.position = p.today;
        r.today_position = p.today;
        frozen(&r, p.frozen_today);
        r.open_volume = p.open_volume;
        r.close_volume = p.close_volume;
        r.open_amount = p.open_amount;
        r.close_amount = p.close_amount;
        r.position_cost = p.today_cost;
        r.open_cost = p.today_open_cost;
        r.use_margin = p.today_margin;
        // Fees and close profit of both dates go into this row alone, so that adding up the rows
        // does not count them twice. A close makes close_volume positive, which ensures that this
        // row exists.
        r.commission = p.commission;
        r.close_profit = p.close_profit;
        // Value now minus cost, reversed for a short. Two long contracts with multiplier 10, a
        // cost of 80000 and a last price of 4010 show 80200 - 80000 = 200.
        r.position_profit = sign * (last * p.today * spec->multiplier - p.today_cost);
        rows.push_back(r);
      }
      // Tests the volume at the start of the day, so the row remains with position 0 after
      // everything has been closed.
      if (p.yesterday_at_start > 0) {
        PositionRow r = base('2');
        r.position = p.yesterday;
        r.yd_position = p.yesterday_at_start;
        frozen(&r, p.frozen_yesterday);
        r.position_cost = p.yesterday_cost;
        r.open_cost = p.yesterday_open_cost;
        r.use_margin = p.yesterday_margin;
        r.position_profit = sign * (last * p.yesterday * spec->multiplier - p.yesterday_cost);
        rows.push_back(r);
      }
    } else {
      PositionRow r = base('1');
      r.position = p.today + p.yesterday;
      r.yd_position = p.yesterday_at_start;
      r.today_position = p.today;
      frozen(&r, p.frozen_today + p.frozen_yesterday);
      r.open_volume = p.open_volume;
      r.close_volume = p.close_volume;
      r.open_amount = p.open_amount;
      r.close_amount = p.close_amount;
      r.position_cost = p.today_cost + p.yesterday_cost;
      r.open_cost = p.today_open_cost + p.yesterday_open_cost;
      r.use_margin = p.today_margin + p.yesterday_margin;
      r.commission = p.commission;
      r.close_profit = p.close_profit;
      r.position_profit =
          sign * (last * r.position * spec->multiplier - (p.today_cost + p.yesterday_cost));
      rows.push_back(r);
    }
  }
  return rows;
}

// Calculates the money from current state on each call and stores nothing, so it follows price
// changes at once. Only positions and orders in instruments of the given currency count.
Funds Engine::GetFunds(const Account& account, const std::string& currency) const {
  Funds f;
  auto in_currency = [&](const std::string& instrument) {
    const InstrumentSpec* spec = FindInstrument(instrument);
    return spec && spec->currency == currency;
  };
  if (currency == "CNY") {
    f.pre_balance = account.spec.balance;
    f.deposit = account.deposit;
    f.withdraw = account.withdraw;
    f.commission = account.commission;
    f.close_profit = account.close_profit;
  } else {
    // Deposit and withdraw stay 0 for other currencies, because Bank moves CNY only.
    for (const auto& [name, money] : account.spec.currencies) {
      if (name == currency) f.pre_balance = money;
    }
    auto it = account.other_money.find(currency);
    if (it != account.other_money.end()) {
      f.commission = it->second.commission;
      f.close_profit = it->second.close_profit;
    }
  }
  for (const PositionRow& r : Positions(account)) {
    if (!in_currency(r.instrument)) continue;
    f.curr_margin += r.use_margin;
    f.position_profit += r.position_profit;
  }
  // Closing orders on products that are not net freeze position instead of money and add nothing
  // here.
  for (int seq : account.working) {
    const Order& o = orders_.at(seq);
    if (!in_currency(o.req.instrument_id)) continue;
    f.frozen_margin += o.frozen_margin;
    f.frozen_commission += o.frozen_commission;
  }
  // With 100000 before, 5000 deposited, 300 close profit, -200 position profit and 10 commission
  // the balance is 105090. A margin of 20000 and 3005 frozen leave 82085 available.
  f.balance =
      f.pre_balance + f.deposit - f.withdraw + f.close_profit + f.position_profit - f.commission;
  f.available = f.balance - f.curr_margin - f.frozen_margin - f.frozen_commission;
  return f;
}

std::vector<std::string> Engine::Currencies(const Account& account) const {
  std::vector<std::string> out = {"CNY"};
  for (const auto& [name, money] : account.spec.currencies) out.push_back(name);
  return out;
}

// An account short of money has a quota of 0, not a negative one.
double Engine::WithdrawQuota(const Account& account) const {
  return std::max(0.0, GetFunds(account).available);
}

// Follows the same rule as the valuation in Positions, so both use one price.
double Engine::MarkPrice(const InstrumentSpec& spec) const {
  const Quote* q = GetQuote(spec.id);
  return q && q->last > 0 ? q->last : spec.pre_settlement;
}

std::vector<std::string> Engine::AccountIds() const {
  std::vector<std::string> ids;
  for (const auto& [id, account] : accounts_) ids.push_back(id);
  return ids;
}

// Handles transfers in both directions and balance queries. The request is numbered and written to
// the flow whether it succeeds or fails; money moves only without an error. A forced_error skips
// all checks and the movement, yet is recorded in the same way.
int Engine::Bank(Account* account, BankRequest req, int forced_error, BankResult* result) {
  using Type = BankRequest::Type;
  // The passwords are checked here and cleared before anything is kept or returned.
  std::string bank_password, password;
  // The request is copied into the result, the transfer list and the flow below, so the passwords
  // have to leave it before that.
  bank_password.swap(req.bank_password);
  password.swap(req.password);
  if (req.trade_code.empty()) {
    req.trade_code = req.type == Type::kBankToFuture
                         ? "202001"
                         : (req.type == Type::kFutureToBank ? "202002" : "204002");
  }
  if (req.account_id.empty()) req.account_id = account->spec.investor_id;
  if (req.user_id.empty()) req.user_id = account->spec.investor_id;

  // Without a bank account number, the first of the account's entries with this bank id is taken.
  BankState* bank = nullptr;
  for (BankState& b : account->banks) {
    if (b.spec.bank_id == req.bank_id &&
        (req.bank_account.empty() || req.bank_account == b.spec.account)) {
      bank = &b;
      break;
    }
  }
  // The first error found is kept, and each later check runs only without one. This is also what
  // keeps bank from being used when it is null.
  int error = forced_error;
  if (!error && req.account_id != account->spec.investor_id) error = err::kTransferAccountWrong;
  if (!error && !bank) error = err::kBankAccountNotFound;
  if (!error && !SameSecret(bank_password, bank->spec.password)) error = err::kBankPasswordWrong;
  if (!error && !SameSecret(password, account->spec.transfer_password())) {
    error = err::kFundPasswordWrong;
  }
  if (!error && !req.currency.empty() && req.currency != "CNY" && req.currency != "RMB") {
    error = err::kCurrencyNotSupported;
  }
  // The amount must be finite, positive and have no more than two decimals: 10.25 gives 1025 fen
  // and passes, 10.255 gives 1025.5 and is refused. A query carries no amount that matters.
  if (!error && req.type != Type::kQueryBalance &&
      !(std::isfinite(req.amount) && req.amount > 0 &&
        std::fabs(req.amount * 100 - std::round(req.amount * 100)) < 1e-6)) {
    error = err::kTransferAmountWrong;  // positive, whole fen
  }
  // The small tolerance lets a transfer of the whole balance pass when earlier additions left a
  // rounding difference.
  if (!error && req.type == Type::kBankToFuture && req.amount > bank->balance + 1e-9) {
    error = err::kBankBalanceShort;
  }
  if (!error && req.type == Type::kFutureToBank && req.amount > WithdrawQuota(*account) + 1e-9) {
    error = err::kWithdrawQuotaShort;
  }
  // Both sides change together, after the last check, so a refused transfer leaves the bank and
  // the account as they were.
  if (!error && req.type == Type::kBankToFuture) {
    bank->balance -= req.amount;
    account->deposit += req.amount;
  } else if (!error && req.type == Type::kFutureToBank) {
    bank->balance += req.amount;
    account->withdraw += req.amount;
  }

  // Built after the money has moved, so the balance and the quota in it are those after the
  // transfer.
  BankResult r;
  r.req = req;
  r.bank_account = bank ? bank->spec.account : req.bank_account;
  r.customer_name = account->spec.name;
  // Refused requests and queries use up a serial as well.
  r.plate_serial = next_plate_serial_++;
  r.future_serial = r.plate_serial;
  char serial[16];
  // Twelve digits with leading zeros: 7 becomes 000000000007.
  snprintf(serial, sizeof(serial), "%012d", r.plate_serial);
  r.bank_serial = serial;
  r.trade_date = LocalTimeText("%Y%m%d");
  r.trade_time = Now();
  r.bank_balance = bank ? bank->balance : 0;
  r.withdraw_quota = WithdrawQuota(*account);
  r.error_id = error;
  // Queries appear in the flow but not in the list of transfers.
  if (req.type != Type::kQueryBalance) account->transfers.push_back(r);
  FlowRecord f;
  f.kind = FlowRecord::Kind::kBank;
  f.data = r;
  f.error_id = error;
  Append(account, std::move(f));
  // The caller may pass null when the error code is enough.
  if (result) *result = r;
  return error;
}

}  // namespace simbroker
