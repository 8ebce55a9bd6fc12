/*
 * Runs the broker's life cycle and gives other threads their way into it. Start loads the replay
 * and the day's store, opens the socket and the wake-up pipe and hands over to the loop thread;
 * Stop takes this down in a fixed order. The public calls lock the one recursive mutex around
 * engine, connections and store, and hand out copies rather than pointers into the engine. Calls
 * that change orders end in SendChangesNow, which publishes, stores and sends the result from the
 * caller's thread.
 */
#include "sim/broker/sim_broker.h"

#include <algorithm>
#include <set>

#include "common/clock.h"
#include "common/log.h"
#include "common/thread_base.h"
#include "sim/broker/connection.h"
#include "sim/broker/control.h"
#include "sim/broker/net.h"
#include "sim/broker/settlement.h"

namespace simbroker {

namespace {

// Replayed quote levels that name a price but no volume get this many lots.
constexpr int kReplayDefaultVolume = 10;

}  // namespace

// Carries SimBroker::Loop on a thread of its own. It does not own the broker, which therefore has
// to stop this thread before it goes away.
class SimBroker::LoopThread : public ThreadBase {
 public:
  explicit LoopThread(SimBroker* broker) : ThreadBase("simbroker"), broker_(broker) {}
  void Run() override { broker_->Loop(); }

 private:
  SimBroker* broker_;
};

SimBroker::SimBroker(const SimBrokerConfig& config) : engine_(config) {}

// Stop returns at once when the broker is not running, so a broker that was never started or is
// already stopped can be destroyed too.
SimBroker::~SimBroker() { Stop(); }

const std::string& SimBroker::trading_day() const { return engine_.trading_day(); }

// Returns false when already running or when a step fails. Files loaded by then stay loaded: a
// second try finds replay_ filled or store_ open and skips that step, while the socket and pipe
// are undone.
bool SimBroker::Start(uint16_t port) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (thread_) return false;
  std::string error;
  const SimBrokerConfig& config = engine_.config();
  if (!config.replay_file.empty() && replay_.empty()) {
    std::vector<ReplayRow> rows;
    if (!LoadReplayFile(config.replay_file, &rows, &error)) {
      print_log("simbroker: %s", error.c_str());
      return false;
    }
    // The rows are moved away here, so the code below reads them back through replay_.rows().
    replay_ = QuoteReplay(std::move(rows), config.replay_speed, config.replay_loop);
    // The file's instruments are quoted from the file only.
    std::set<std::string> held;
    for (const ReplayRow& row : replay_.rows()) {
      // insert reports true only for the first row of an instrument, so each walk is held once.
      if (held.insert(row.instrument).second) engine_.HoldWalk(row.instrument, true);
    }
    print_log("simbroker: replay of %zu quotes of %zu instruments from %s", replay_.rows().size(),
              held.size(), config.replay_file.c_str());
  }
  // Opened before the socket, so no client can connect until the store has been given the engine
  // and the session counter to work on.
  if (!config.store_file.empty() && !store_.is_open()) {
    if (!store_.Open(config.store_file, &engine_, &next_session_id_, &error)) {
      print_log(
          "simbroker: the day's store %s: refusing to start (move the file away to "
          "begin the day afresh)",
          error.c_str());
      return false;
    }
  }
  if (config.replay_autostart && !replay_.empty()) replay_.Start(clock_now_ms());
  uint16_t bound = 0;
  // Listen reports in bound the port it got; port_ and the last log line use that one, not the
  // port asked for.
  listen_fd_ = net::Listen(engine_.config().listen_address, port, &bound, &error);
  if (listen_fd_ < 0) {
    print_log("simbroker: cannot listen on %s:%u: %s", engine_.config().listen_address.c_str(),
              port, error.c_str());
    return false;
  }
  if (!net::MakePipe(&wake_read_, &wake_write_)) {
    print_log("simbroker: cannot create the wake-up pipe");
    net::CloseFd(listen_fd_);
    listen_fd_ = -1;
    return false;
  }
  port_ = bound;
  // An earlier Stop leaves this set, so it has to be cleared before the new loop thread starts.
  stopping_ = false;
  // The first random step is due one full interval from now, not at once.
  next_walk_ms_ = clock_now_ms() + static_cast<uint64_t>(engine_.config().quote_interval_ms);
  thread_ = std::make_unique<LoopThread>(this);
  // Takes back everything opened above, so that a failed start leaves no descriptor open and
  // thread_ empty, which a later Start needs.
  if (!thread_->Start()) {
    print_log("simbroker: cannot start the loop thread");
    thread_.reset();
    net::CloseFd(listen_fd_);
    net::CloseFd(wake_read_);
    net::CloseFd(wake_write_);
    listen_fd_ = wake_read_ = wake_write_ = -1;
    port_ = 0;
    return false;
  }
  print_log("simbroker: listening on %s:%u, trading day %s, %zu accounts, %zu instruments",
            engine_.config().listen_address.c_str(), bound, engine_.trading_day().c_str(),
            engine_.config().accounts.size(), engine_.instruments().size());
  return true;
}

// Works in three stages: claim the thread under the mutex, wait for it without the mutex, then
// clean up under the mutex again.
void SimBroker::Stop() {
  std::unique_ptr<LoopThread> thread;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!thread_) return;
    // Moving the pointer out makes a second Stop see no thread and return, so the cleanup below
    // runs once.
    thread = std::move(thread_);
    stopping_ = true;
  }
  // The loop may be waiting for input; the wake-up lets it notice stopping_ without delay.
  Wake();
  thread->Stop();  // outside the mutex: the loop takes it
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (auto& c : connections_) {
    net::CloseFd(c->fd);
    // Connections still alive now enter the closed list as disconnected and logged out. Those
    // already marked dead are not added here, and neither are those without a hello, which have no
    // session.
    if (c->said_hello && !c->dead) {
      Info(c.get()).connected = false;
      Info(c.get()).logged_in = false;
      KeepClosedSession(c->info);
    }
  }
  connections_.clear();
  // The commit must come first: it writes the last changes, and ApplyDay(true) then moves the
  // journal into the store without waiting until it is due.
  CommitDay();
  ApplyDay(true);
  net::CloseFd(listen_fd_);
  net::CloseFd(wake_read_);
  net::CloseFd(wake_write_);
  listen_fd_ = wake_read_ = wake_write_ = -1;
  port_ = 0;
  print_log("simbroker: stopped");
}

// Returns false, with nothing published, when the engine does not take the quote. It publishes and
// wakes the loop but, unlike the order calls, does not commit or flush from this thread.
bool SimBroker::SetQuote(const std::string& instrument, const Quote& quote) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!engine_.SetQuote(instrument, quote)) return false;
  Publish();
  Wake();
  return true;
}

bool SimBroker::HoldWalk(const std::string& instrument, bool hold) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return engine_.HoldWalk(instrument, hold);
}

void SimBroker::HoldAllWalks(bool hold) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (const InstrumentSpec& s : engine_.instruments()) engine_.HoldWalk(s.id, hold);
}

void SimBroker::StepWalk() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  engine_.StepWalk();
  Publish();
  Wake();
}

// Copies the quote while the mutex is held, because the pointer leads into the engine and the
// quote may change once the lock is gone.
std::optional<Quote> SimBroker::GetQuote(const std::string& instrument) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const Quote* q = engine_.GetQuote(instrument);
  if (!q) return std::nullopt;
  return *q;
}

std::optional<Funds> SimBroker::GetFunds(const std::string& investor_id,
                                         const std::string& currency) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const Account* account = engine_.FindAccount(investor_id);
  if (!account) return std::nullopt;
  return engine_.GetFunds(*account, currency);
}

std::vector<PositionRow> SimBroker::GetPositions(const std::string& investor_id) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const Account* account = engine_.FindAccount(investor_id);
  if (!account) return {};
  return engine_.Positions(*account);
}

// The account keeps only sequence numbers; each is looked up and the order copied. An unknown
// investor gives an empty list, the same as one without orders.
std::vector<Order> SimBroker::GetOrders(const std::string& investor_id) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const Account* account = engine_.FindAccount(investor_id);
  std::vector<Order> out;
  if (!account) return out;
  for (int seq : account->orders) out.push_back(*engine_.FindOrder(seq));
  return out;
}

// Feeds the rows that are due into the engine, one by one. It takes no lock itself, so the caller
// must hold the mutex.
void SimBroker::ApplyReplay(uint64_t now_ms) {
  for (const ReplayRow* row : replay_.TakeDue(now_ms)) {
    const InstrumentSpec* spec = engine_.FindInstrument(row->instrument);
    if (!spec) {
      // Remembers the names already reported, so an unknown instrument is logged once and not for
      // every row.
      if (replay_unknown_.insert(row->instrument).second) {
        print_log("simbroker: replay: unknown instrument %s skipped", row->instrument.c_str());
      }
      continue;
    }
    // The gaps are filled in a copy; the row belongs to replay_ and may be played again.
    Quote q = row->quote;
    // A row without a touch quotes one tick around its last price.
    if (q.bid[0] <= 0) q.bid[0] = q.last;
    // Needs the bid settled just above: a row with only a last price of 3500 and a tick of 1
    // quotes 3500 bid, 3501 ask.
    if (q.ask[0] <= 0) q.ask[0] = spec->round_to_tick(q.bid[0] + spec->tick);
    for (int i = 0; i < kLevels; ++i) {
      // Only levels with a price get a volume, so empty levels stay empty.
      if (q.bid[i] > 0 && q.bid_volume[i] <= 0) q.bid_volume[i] = kReplayDefaultVolume;
      if (q.ask[i] > 0 && q.ask_volume[i] <= 0) q.ask_volume[i] = kReplayDefaultVolume;
    }
    engine_.SetQuote(row->instrument, q);
    // Each row is its own depth push, so subscribers see every row in order.
    Publish();
  }
}

// Gives the front and session under which the controls act on an account. The pair is made on
// first use and kept, so a later cancel by order reference names the same session as the order. An
// unknown investor gets an empty id and uses up no session number.
TerminalId SimBroker::OtherTerminal(const std::string& investor_id) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!engine_.FindAccount(investor_id)) return {};
  auto it = terminals_.find(investor_id);
  if (it != terminals_.end()) return it->second;
  TerminalId t{engine_.config().front_id + 1, next_session_id_++};
  terminals_[investor_id] = t;
  print_log("simbroker: the controls act as front %d session %d on %s", t.front_id, t.session_id,
            investor_id.c_str());
  return t;
}

// Places an order as if another terminal had sent it. A session id of 0 in the request means the
// account's own control terminal. Returns 0 or an error number.
int SimBroker::InsertOrderAs(const TerminalOrder& o, Order* placed) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Account* account = engine_.FindAccount(o.investor_id);
  if (!account) return err::kInvalidLogin;
  TerminalId t = o.terminal.session_id ? o.terminal : OtherTerminal(o.investor_id);
  // The caller may name a session but no front; it then gets the front next to the broker's own,
  // the one OtherTerminal uses.
  if (t.front_id == 0) t.front_id = engine_.config().front_id + 1;
  OrderRequest req;
  req.investor_id = o.investor_id;
  req.instrument_id = o.instrument_id;
  req.direction = o.direction;
  req.offset = o.offset;
  req.price_type = o.price_type;
  req.time_condition = o.time_condition;
  req.limit_price = o.price;
  req.volume = o.volume;
  req.order_ref = o.order_ref;
  req.business_unit = o.business_unit;
  req.user_id = o.user_id;
  req.request_id = 0;
  std::string why;
  int error = engine_.InsertOrder(account, req, t.front_id, t.session_id, &why);
  // The order just placed is the last in the account's list, and the mutex held since before the
  // insert keeps it so.
  if (!error && placed) *placed = *engine_.FindOrder(account->orders.back());
  print_log("simbroker: the controls placed an order on %s as session %d: %d",
            o.investor_id.c_str(), t.session_id, error);
  // Runs after a refusal too, so whatever the engine recorded about it goes out as well.
  SendChangesNow();
  return error;
}

// The order can be named in three ways, tried in this sequence: the broker's number, the
// exchange's number, then the order reference. The first one given decides and the others are
// ignored.
int SimBroker::CancelOrderAs(const TerminalCancel& cancel) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Account* account = engine_.FindAccount(cancel.investor_id);
  if (!account) return err::kInvalidLogin;
  TerminalId t = cancel.terminal.session_id ? cancel.terminal : OtherTerminal(cancel.investor_id);
  if (t.front_id == 0) t.front_id = engine_.config().front_id + 1;
  ActionRequest req;
  req.investor_id = cancel.investor_id;
  if (cancel.broker_order_seq) {
    const Order* o = engine_.FindOrder(cancel.broker_order_seq);
    // An order of another investor is reported as not found, the same as a number that does not
    // exist.
    if (!o || o->req.investor_id != cancel.investor_id) return err::kOrderNotFound;
    req.exchange_id = o->req.exchange_id;
    req.order_sys_id = o->order_sys_id;
    req.instrument_id = o->req.instrument_id;
  } else if (!cancel.order_sys_id.empty()) {
    req.exchange_id = cancel.exchange_id;
    req.order_sys_id = cancel.order_sys_id;
  } else {
    // A reference is unique only within one front and session, so both go along with it.
    req.order_ref = cancel.order_ref;
    req.front_id = t.front_id;
    req.session_id = t.session_id;
  }
  std::string why;
  int error = engine_.CancelOrder(account, req, t.front_id, t.session_id, &why);
  SendChangesNow();
  return error;
}

int SimBroker::FillOrder(int broker_order_seq, double price, int volume) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // A volume of 0 means all that is left: an order for 5 lots with 2 filled gets 3. For an unknown
  // order it stays 0 and the engine's answer is returned.
  if (volume == 0) {
    const Order* o = engine_.FindOrder(broker_order_seq);
    if (o) volume = o->volume_left();
  }
  int error = engine_.FillOrder(broker_order_seq, price, volume);
  SendChangesNow();
  return error;
}

// Only queues the refusal. Nothing is sent until a request takes it, as Login does through
// TakeRefusal.
void SimBroker::RefuseNext(uint32_t kind, int error_id, const std::string& investor_id) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  refusals_.push_back({kind, error_id, investor_id});
}

bool SimBroker::SetTradeFirst(const std::string& investor_id, bool on) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // An empty id means every account and succeeds even if there are none; a named account must
  // exist.
  if (investor_id.empty()) {
    for (const std::string& id : engine_.AccountIds()) engine_.FindAccount(id)->trade_first = on;
    return true;
  }
  Account* account = engine_.FindAccount(investor_id);
  if (!account) return false;
  account->trade_first = on;
  return true;
}

// Works on a copy of the loop's counters and counts the connections afresh, including those that
// have not said hello yet.
SimBroker::LoopStats SimBroker::Stats() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  LoopStats s = stats_;
  s.connections = 0;
  for (const auto& c : connections_) {
    if (c->dead) continue;
    ++s.connections;
    s.output_waiting += OutputWaiting(*c);
  }
  s.sessions = closed_sessions_.size();
  // Closed sessions plus live ones that said hello, the same set that Sessions() lists.
  for (const auto& c : connections_) s.sessions += c->said_hello && !c->dead ? 1 : 0;
  return s;
}

// The caller holds the mutex. The commit stands before the flush, so a change is offered to the
// store before this call writes it to the sockets.
void SimBroker::SendChangesNow() {
  Publish();
  CommitDay();
  // Written from the caller's thread: the records leave without waiting for the loop's
  // thread to wake. What the sockets do not take now waits for the loop, woken here.
  FlushWrites();
  Wake();
}

// Does nothing when no store is configured. A failure is only logged and the broker carries on.
void SimBroker::CommitDay() {
  if (!store_.is_open()) return;
  std::string error;
  // The counter moves only on a failure, since && stops after a success. Failures 1, 1001, 2001
  // and so on are logged, which keeps a full disk from flooding the log; ApplyDay shares the
  // counter.
  if (!store_.Commit(&engine_, next_session_id_, &error) && store_failures_++ % 1000 == 0) {
    print_log("simbroker: the day's store cannot be written: %s (tried again on every change)",
              error.c_str());
  }
}

// With now set the journal is taken in at once, as Stop needs; otherwise the store decides whether
// it is due.
void SimBroker::ApplyDay(bool now) {
  if (!store_.is_open()) return;
  std::string error;
  bool ok = now ? store_.ApplyNow(&error) : store_.ApplyIfDue(&error);
  if (!ok && store_failures_++ % 1000 == 0) {
    print_log("simbroker: the day's store cannot take its journal: %s (kept in the journal)",
              error.c_str());
  }
}

// Returns false when no replay was loaded. The wake-up lets the loop take note of the new start
// instead of sleeping on.
bool SimBroker::StartReplay() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (replay_.empty()) return false;
  replay_.Start(clock_now_ms());
  Wake();
  return true;
}

void SimBroker::StopReplay() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  replay_.Stop();
}

bool SimBroker::replaying() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return replay_.running();
}

// Holds the mutex for the whole command, so no other thread's change falls between its steps. The
// mutex is recursive, so the command may use the broker's own locking calls.
ControlStatus SimBroker::Control(const std::vector<std::string>& words, std::string* output) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return ExecuteControl(this, words, output);
}

std::vector<std::string> SimBroker::AccountIds() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return engine_.AccountIds();
}

// An unknown investor and one without trades both give an empty list; the three calls below do the
// same with theirs.
std::vector<Trade> SimBroker::GetTrades(const std::string& investor_id) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const Account* account = engine_.FindAccount(investor_id);
  return account ? account->trades : std::vector<Trade>();
}

std::vector<PositionDetail> SimBroker::GetPositionDetails(const std::string& investor_id) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const Account* account = engine_.FindAccount(investor_id);
  return account ? account->details : std::vector<PositionDetail>();
}

std::vector<BankState> SimBroker::GetBanks(const std::string& investor_id) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const Account* account = engine_.FindAccount(investor_id);
  return account ? account->banks : std::vector<BankState>();
}

std::vector<BankResult> SimBroker::GetTransfers(const std::string& investor_id) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const Account* account = engine_.FindAccount(investor_id);
  return account ? account->transfers : std::vector<BankResult>();
}

std::optional<std::string> SimBroker::SettlementStatement(const std::string& investor_id) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const Account* account = engine_.FindAccount(investor_id);
  if (!account) return std::nullopt;
  // The qualified name is needed: inside the class the plain name would find this member, not the
  // function that builds the text.
  return simbroker::SettlementStatement(engine_, *account);
}

}  // namespace simbroker
