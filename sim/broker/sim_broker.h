// SimBroker: the simulated broker as a library. It serves the trade and market-data
// fronts on one TCP port (protocol.h), runs the engine and the quote walk on one thread,
// and offers the controls tests need.
//
// Threads: Start creates one loop thread (poll over the listening socket, every
// connection, a wake-up pipe and the walk timer); it does all the reading, matching and
// sending. Every public function may be called from any thread: it takes the broker's
// mutex (the only lock), changes the state, queues what must be sent and wakes the loop.
// With a store configured, every pass commits what changed (day_store.h) before it
// sends, so a restart continues the trading day.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/broker/config.h"
#include "sim/broker/day_store.h"
#include "sim/broker/engine.h"
#include "sim/broker/protocol.h"
#include "sim/broker/replay.h"

namespace simbroker {

// One connection as the broker saw it. Closed ones are kept too, the last
// `sessions_kept` of them (oldest dropped first).
struct SessionInfo {
  int front_id = 0;
  int session_id = 0;
  uint8_t client_kind = 0;   // kClientTrader or kClientMd
  std::string library_name;  // from the hello
  uint8_t flavour = 0;       // kFlavour*, from the hello
  std::string investor_id;   // the user of the last good login, empty before
  bool connected = false;
  bool logged_in = false;
  int delay_ms = 0;  // what the controls hold its answers back by
};

// The FrontID and SessionID under which the controls act as another terminal.
struct TerminalId {
  int front_id = 0;
  int session_id = 0;
};

// An order the controls place as another terminal on the account would: RequestID 0,
// the terminal's FrontID and SessionID, the BusinessUnit chosen.
struct TerminalOrder {
  std::string investor_id, instrument_id;
  char direction = '0';       // '0' buy, '1' sell
  char offset = '0';          // '0' open, '1' close, '3' close today, '4' close yesterday
  char price_type = '2';      // '2' limit, '1' any price (needs time_condition '1')
  char time_condition = '3';  // '3' good for the day, '1' immediate or cancel
  double price = 0;
  int volume = 1;
  std::string order_ref;      // empty: the account's next reference
  std::string business_unit;  // e.g. "HS"
  std::string user_id;        // empty: the investor
  TerminalId terminal;        // session_id 0: the account's other terminal
};

// A cancel the controls send as another terminal. The order is named by the first that
// is given: its BrokerOrderSeq, its OrderSysID (with the exchange when known), or its
// OrderRef under the terminal's FrontID and SessionID.
struct TerminalCancel {
  std::string investor_id;
  int broker_order_seq = 0;
  std::string order_sys_id, exchange_id;
  std::string order_ref;
  TerminalId terminal;  // session_id 0: the account's other terminal
};

class SimBroker {
 public:
  explicit SimBroker(const SimBrokerConfig& config);
  // Stops the loop thread and closes every connection.
  ~SimBroker();
  SimBroker(const SimBroker&) = delete;
  SimBroker& operator=(const SimBroker&) = delete;

  // Opens the day's store (when configured) and continues the trading day it holds,
  // listens on the configured address and `port` (0: a free port the kernel picks) and
  // starts the loop thread. False (logged) when the store is damaged or in use, the
  // socket cannot be bound or the broker already runs.
  bool Start(uint16_t port);
  // Stops the loop thread and closes every socket. Safe to call twice.
  void Stop();
  // The port being listened on, 0 before Start.
  uint16_t port() const { return port_.load(); }
  const std::string& trading_day() const;

  // Sets an instrument's quote (five levels; see Engine::SetQuote), matches resting
  // orders and pushes the depth to subscribers. False for an unknown instrument.
  bool SetQuote(const std::string& instrument, const Quote& quote);
  // Holds or releases an instrument's random walk. False for an unknown instrument.
  bool HoldWalk(const std::string& instrument, bool hold);
  // Holds or releases every instrument's walk.
  void HoldAllWalks(bool hold);
  // Moves every walking instrument one step at once (besides the timer).
  void StepWalk();
  std::optional<Quote> GetQuote(const std::string& instrument) const;

  // Every connection that said hello, in the order they did.
  std::vector<SessionInfo> Sessions() const;
  // The client library names of the trader sessions that logged in as investor_id.
  std::vector<std::string> TraderLibraries(const std::string& investor_id) const;
  // Closes every connection logged in as investor_id (trader and market data) at once, as
  // a network failure would. Returns how many were closed.
  int DropConnections(const std::string& investor_id);

  // Closes one connection by its SessionID, as a network failure would. False when no
  // open connection has it.
  bool DropSession(int session_id);
  // Holds back everything sent to a session by delay_ms (0: no more delay; frames held
  // already still wait their time, so the order never changes). False when no open
  // connection has the SessionID.
  bool DelaySession(int session_id, int delay_ms);
  // Refuses the next request of `kind` (a trader request code, 600000-600045) with
  // error_id, from any session or only from investor_id's. A refused order or cancel
  // also gets its error return on the flow, as the broker's own refusals do. Rules are
  // used once each, oldest first.
  void RefuseNext(uint32_t kind, int error_id, const std::string& investor_id = "");
  // Whether a fill's trade return goes before its order return, for one account or
  // (empty id) every account. False for an unknown account.
  bool SetTradeFirst(const std::string& investor_id, bool on);

  // The controls as another terminal on an account. The terminal of an account is made
  // on first use: FrontID = the configured front + 1, a SessionID no connection has.
  // Unknown account: {0, 0}.
  TerminalId OtherTerminal(const std::string& investor_id);
  // Places an order as that terminal. Returns 0 (the order's returns are on the account's
  // flow; *placed, when given, is the order as it stands) or the err:: number of the
  // refusal (also on the flow); err::kInvalidLogin for an unknown account.
  int InsertOrderAs(const TerminalOrder& order, Order* placed = nullptr);
  // Cancels as that terminal. Returns 0 or the err:: number of the refusal.
  int CancelOrderAs(const TerminalCancel& cancel);
  // Fills `volume` lots (0: all that is left) of a working order at `price`, whatever the
  // quote says. Returns 0 or the err:: number (see Engine::FillOrder).
  int FillOrder(int broker_order_seq, double price, int volume);

  // Starts the quote replay from its first row (again). False when none is configured.
  bool StartReplay();
  void StopReplay();
  bool replaying() const;

  // Runs one control command given as simctl's words (see ControlHelp); the output goes
  // to *output. Any thread, also the loop thread (control connections).
  ControlStatus Control(const std::vector<std::string>& words, std::string* output);

  std::vector<std::string> AccountIds() const;
  // The funds of one currency (CNY unless named).
  std::optional<Funds> GetFunds(const std::string& investor_id,
                                const std::string& currency = "CNY") const;
  std::vector<PositionRow> GetPositions(const std::string& investor_id) const;
  // Copies of an account's orders in time order.
  std::vector<Order> GetOrders(const std::string& investor_id) const;
  std::vector<Trade> GetTrades(const std::string& investor_id) const;
  std::vector<PositionDetail> GetPositionDetails(const std::string& investor_id) const;
  std::vector<BankState> GetBanks(const std::string& investor_id) const;
  std::vector<BankResult> GetTransfers(const std::string& investor_id) const;
  // The settlement statement of the trading day (UTF-8), as the settlement query sends
  // it (in GBK). nullopt for an unknown account.
  std::optional<std::string> SettlementStatement(const std::string& investor_id) const;
  const SimBrokerConfig& config() const { return engine_.config(); }

  // What the loop has done, for tests and the log: they count instead of timing.
  struct LoopStats {
    uint64_t loop_passes = 0;          // passes of the poll loop
    uint64_t accept_pauses = 0;        // times the listener rested for want of descriptors
    uint64_t refused_connections = 0;  // closed at once: the connection limit was reached
    uint64_t dropped_for_output = 0;   // closed: the broker's whole output was full
    size_t peak_output = 0;            // most bytes waiting for all clients at once
    size_t output_waiting = 0;         // bytes waiting for all clients now
    size_t connections = 0;            // open now
    size_t sessions = 0;               // rows of Sessions() now
  };
  LoopStats Stats() const;

 private:
  struct Connection;
  class LoopThread;

  void Loop();
  void Wake();
  void AcceptAll();
  // Closes the connections that said no hello within the configured time.
  void CloseSilentConnections(uint64_t now_ms);
  // Bytes produced for a connection and not yet sent (held ones included).
  static size_t OutputWaiting(const Connection& c);
  // Closes the connections with the most unread output while all of them together hold
  // more than the configured bound.
  void BoundTotalOutput();
  // Keeps a closed session in the table, dropping the oldest beyond the configured count.
  void KeepClosedSession(const SessionInfo& info);
  // Stores what changed of the trading day (no-op without a store). REQUIRES: mutex_.
  void CommitDay();
  // Takes the store's journal into its tables: when due, or at once. REQUIRES: mutex_.
  void ApplyDay(bool now);
  bool ReadFrom(Connection* c);
  void HandleFrame(Connection* c, uint32_t kind, int32_t request_id, const uint8_t* payload,
                   uint32_t length);
  void HandleHello(Connection* c, const uint8_t* payload, uint32_t length);
  void HandleTrader(Connection* c, uint32_t kind, int32_t request_id, const uint8_t* payload);
  void HandleMd(Connection* c, uint32_t kind, int32_t request_id, const uint8_t* payload,
                uint32_t length);
  void HandleQuery(Connection* c, uint32_t kind, int32_t request_id, const uint8_t* payload);
  void HandleBank(Connection* c, uint32_t kind, int32_t request_id, const uint8_t* payload);
  void HandleControl(Connection* c, uint32_t kind, int32_t request_id, const uint8_t* payload,
                     uint32_t length);
  void Login(Connection* c, int32_t request_id, const uint8_t* payload);
  // The error of a refusal rule that matches, used up; 0 when none does.
  int TakeRefusal(Connection* c, uint32_t kind, const std::string& investor_id);
  void ApplyReplay(uint64_t now_ms);
  Connection* FindSession(int session_id);
  void Answer(Connection* c, uint32_t kind, int32_t request_id, bool last, const void* record,
              size_t size, const ErrorInfo* error = nullptr);
  void EmptyAnswer(Connection* c, uint32_t kind, int32_t request_id);
  void Close(Connection* c, const std::string& reason);
  // Sends every logged-in trader connection the flow records it has not had yet, and
  // every market-data subscriber the quotes that changed. REQUIRES: mutex_ held.
  void Publish();
  void PublishFlow(Connection* c);
  void SendDepth(Connection* c, const std::string& instrument);
  // Moves what a connection produced through its delay and sends what is due.
  void FlushWrites();
  // After a control call changed the broker: publishes, commits the day and writes out
  // what the sockets take, then wakes the loop for the rest. REQUIRES: mutex_ held.
  void SendChangesNow();
  // The poll timeout until the next timed event (walk, replay, delayed frames); -1: none.
  int NextTimeout(uint64_t now_ms) const;
  SessionInfo& Info(Connection* c);

  mutable std::recursive_mutex mutex_;
  Engine engine_;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::deque<SessionInfo> closed_sessions_;  // the last ones, oldest first
  LoopStats stats_;
  uint64_t accept_paused_until_ms_ = 0;
  DayStore store_;  // opened by the first Start when the configuration names one
  uint64_t store_failures_ = 0;
  int next_session_id_ = 1;
  int listen_fd_ = -1;
  int wake_read_ = -1, wake_write_ = -1;
  std::atomic<uint16_t> port_{0};
  std::atomic<bool> stopping_{false};
  std::unique_ptr<LoopThread> thread_;
  uint64_t next_walk_ms_ = 0;

  struct RefusalRule {
    uint32_t kind = 0;
    int error_id = 0;
    std::string investor_id;  // empty: any
  };
  std::vector<RefusalRule> refusals_;
  std::map<std::string, TerminalId> terminals_;  // by investor
  QuoteReplay replay_;
  std::set<std::string> replay_unknown_;  // instruments of the file the broker lacks
};

}  // namespace simbroker
