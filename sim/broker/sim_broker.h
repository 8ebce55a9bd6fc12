// SimBroker: the simulated broker as a library. It serves the trade and market-data
// fronts on one TCP port (protocol.h), runs the engine and the quote walk on one thread,
// and offers the controls tests need.
//
// Threads: Start creates one loop thread (poll over the listening socket, every
// connection, a wake-up pipe and the walk timer); it does all the reading, matching and
// sending. Every public function may be called from any thread: it takes the broker's
// mutex (the only lock), changes the state, queues what must be sent and wakes the loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/broker/config.h"
#include "sim/broker/engine.h"
#include "sim/broker/protocol.h"

namespace simbroker {

// One connection as the broker saw it (kept after the connection closed).
struct SessionInfo {
  int front_id = 0;
  int session_id = 0;
  uint8_t client_kind = 0;   // kClientTrader or kClientMd
  std::string library_name;  // from the hello
  std::string investor_id;   // the user of the last good login, empty before
  bool connected = false;
  bool logged_in = false;
};

class SimBroker {
 public:
  explicit SimBroker(const SimBrokerConfig& config);
  // Stops the loop thread and closes every connection.
  ~SimBroker();
  SimBroker(const SimBroker&) = delete;
  SimBroker& operator=(const SimBroker&) = delete;

  // Listens on the configured address and `port` (0: a free port the kernel picks) and
  // starts the loop thread. False (logged) when the socket cannot be bound or the broker
  // already runs.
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

  std::optional<Funds> GetFunds(const std::string& investor_id) const;
  std::vector<PositionRow> GetPositions(const std::string& investor_id) const;
  // Copies of an account's orders in time order.
  std::vector<Order> GetOrders(const std::string& investor_id) const;

 private:
  struct Connection;
  class LoopThread;

  void Loop();
  void Wake();
  void AcceptAll();
  bool ReadFrom(Connection* c);
  void HandleFrame(Connection* c, uint32_t kind, int32_t request_id, const uint8_t* payload,
                   uint32_t length);
  void HandleHello(Connection* c, const uint8_t* payload, uint32_t length);
  void HandleTrader(Connection* c, uint32_t kind, int32_t request_id, const uint8_t* payload);
  void HandleMd(Connection* c, uint32_t kind, int32_t request_id, const uint8_t* payload,
                uint32_t length);
  void HandleQuery(Connection* c, uint32_t kind, int32_t request_id, const uint8_t* payload);
  void Login(Connection* c, int32_t request_id, const uint8_t* payload);
  void Answer(Connection* c, uint32_t kind, int32_t request_id, bool last, const void* record,
              size_t size, const ErrorInfo* error = nullptr);
  void EmptyAnswer(Connection* c, uint32_t kind, int32_t request_id);
  void Close(Connection* c, const std::string& reason);
  // Sends every logged-in trader connection the flow records it has not had yet, and
  // every market-data subscriber the quotes that changed. REQUIRES: mutex_ held.
  void Publish();
  void PublishFlow(Connection* c);
  void SendDepth(Connection* c, const std::string& instrument);
  void FlushWrites();
  SessionInfo& Info(Connection* c);

  mutable std::recursive_mutex mutex_;
  Engine engine_;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::vector<SessionInfo> sessions_;
  int next_session_id_ = 1;
  int listen_fd_ = -1;
  int wake_read_ = -1, wake_write_ = -1;
  std::atomic<uint16_t> port_{0};
  std::atomic<bool> stopping_{false};
  std::unique_ptr<LoopThread> thread_;
  uint64_t next_walk_ms_ = 0;
};

}  // namespace simbroker
