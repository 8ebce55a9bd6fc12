// The broker's loop thread: poll, accept, read frames, flush output, close.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/clock.h"
#include "common/log.h"
#include "common/stage_times.h"
#include "sim/broker/connection.h"
#include "sim/broker/net.h"

namespace simbroker {

namespace {

// A client that stops reading is dropped once this much waits for it.
constexpr size_t kMaxPendingOutput = 64u << 20;
// A client with this much output waiting is not read until it has taken some.
constexpr size_t kReadPauseOutput = 1u << 20;
// Bytes read from one connection in one pass of the loop at most.
constexpr size_t kReadPerPass = 1u << 20;
// How long the listener rests when no descriptor is left for a new connection.
constexpr int kAcceptPauseMs = 100;

}  // namespace

void SimBroker::Wake() {
  int fd;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    fd = wake_write_;
  }
  if (fd >= 0) net::Poke(fd);
}

void SimBroker::Loop() {
  std::vector<net::PollEntry> entries;
  std::vector<Connection*> polled;
  while (!stopping_.load()) {
    int timeout = -1;
    entries.clear();
    polled.clear();
    bool listening = false;
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      if (stopping_.load()) break;
      ++stats_.loop_passes;
      uint64_t now = clock_now_ms();
      // Out of descriptors: the listener rests a moment instead of waking every pass.
      listening = now >= accept_paused_until_ms_;
      entries.push_back({listening ? listen_fd_ : -1, true, false});
      entries.push_back({wake_read_, true, false});
      for (auto& c : connections_) {
        if (c->dead) continue;
        // A client with much unread output is not read until it catches up, so it
        // cannot make the broker produce more.
        bool read = OutputWaiting(*c) < kReadPauseOutput;
        entries.push_back({c->fd, read, !c->pending.empty()});
        polled.push_back(c.get());
      }
      timeout = NextTimeout(now);
    }
    net::PollAll(&entries, timeout);

    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (entries[1].readable) net::Drain(wake_read_);
    if (listening && entries[0].readable) AcceptAll();
    for (size_t i = 0; i < polled.size(); ++i) {
      Connection* c = polled[i];
      const net::PollEntry& e = entries[i + 2];
      if (!c->dead && (e.readable || e.failed)) ReadFrom(c);
    }
    uint64_t now = clock_now_ms();
    CloseSilentConnections(now);
    int interval = engine_.config().quote_interval_ms;
    if (interval > 0 && now >= next_walk_ms_) {
      engine_.StepWalk();
      next_walk_ms_ = clock_now_ms() + static_cast<uint64_t>(interval);
    }
    ApplyReplay(clock_now_ms());
    Publish();
    // Nothing leaves the broker before the day's store holds it.
    CommitDay();
    FlushWrites();
    // The journal goes into the store's tables after the pass has sent its frames.
    ApplyDay(false);
    // Dead connections leave here only, on this thread.
    for (auto it = connections_.begin(); it != connections_.end();) {
      if ((*it)->dead) {
        net::CloseFd((*it)->fd);
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
}

void SimBroker::AcceptAll() {
  const SimBrokerConfig& config = engine_.config();
  for (;;) {
    bool loopback = false;
    int error = 0;
    int fd = net::Accept(listen_fd_, &loopback, &error);
    if (fd < 0) {
      if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
        // The pending connection stays in the backlog; polling the listener again at
        // once would only find it again. Rest, then try.
        accept_paused_until_ms_ = clock_now_ms() + kAcceptPauseMs;
        if (stats_.accept_pauses++ % 100 == 0) {
          print_log("simbroker: cannot accept a connection (%s); the listener rests %d ms",
                    std::strerror(error), kAcceptPauseMs);
        }
      }
      return;
    }
    if (static_cast<int>(connections_.size()) >= config.max_connections) {
      // At the limit: the newcomer is closed at once, so it learns and the backlog drains.
      net::CloseFd(fd);
      if (stats_.refused_connections++ % 1000 == 0) {
        print_log("simbroker: connection refused: %d connections is the limit",
                  config.max_connections);
      }
      continue;
    }
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->loopback = loopback;
    c->accepted_ms = clock_now_ms();
    connections_.push_back(std::move(c));
  }
}

void SimBroker::CloseSilentConnections(uint64_t now_ms) {
  uint64_t limit = static_cast<uint64_t>(engine_.config().hello_timeout_ms);
  for (auto& c : connections_) {
    if (!c->dead && !c->said_hello && now_ms >= c->accepted_ms + limit) {
      Close(c.get(), "no hello within " + std::to_string(limit) + " ms");
    }
  }
}

size_t SimBroker::OutputWaiting(const Connection& c) {
  size_t waiting = c.out.size() + c.pending.size();
  for (const auto& d : c.delayed) waiting += d.second.size();
  return waiting;
}

bool SimBroker::ReadFrom(Connection* c) {
  char buffer[64 * 1024];
  // One pass reads a bounded amount per connection, so one busy client cannot hold the
  // loop; what is left is read on the next pass.
  for (size_t taken = 0; taken < kReadPerPass;) {
    int n = net::Receive(c->fd, buffer, sizeof(buffer));
    if (n == net::kWouldBlock) break;
    if (n <= 0) {
      Close(c, n == 0 ? "closed by the client" : "receive failed");
      return false;
    }
    taken += static_cast<size_t>(n);
    c->reader.Feed(buffer, static_cast<size_t>(n));
    FrameHeader h;
    const uint8_t* payload = nullptr;
    for (;;) {
      FrameReader::Result r = c->reader.Next(&h, &payload);
      if (r == FrameReader::Result::kNeedMore) break;
      if (r == FrameReader::Result::kMalformed) {
        Close(c, "malformed frame: " + c->reader.reason());
        return false;
      }
      if (h.has_error || h.flow != kFlowNone || h.sequence != 0) {
        Close(c, "request frame with an error record, a flow or a sequence");
        return false;
      }
      CORVANE_STAGE_MARK(kBrokerReceive);
      HandleFrame(c, h.kind, h.request_id, payload, h.length);
      if (c->dead) return false;
    }
  }
  return true;
}

void SimBroker::Close(Connection* c, const std::string& reason) {
  if (c->dead) return;
  c->dead = true;
  net::Shutdown(c->fd);
  if (c->said_hello) {
    Info(c).connected = false;
    Info(c).logged_in = false;
    KeepClosedSession(c->info);
    print_log("simbroker: session %d (%s) closed: %s", c->session_id,
              c->investor.empty() ? "-" : c->investor.c_str(), reason.c_str());
  } else {
    print_log("simbroker: connection closed before its hello: %s", reason.c_str());
  }
}

void SimBroker::FlushWrites() {
  uint64_t now = clock_now_ms();
  for (auto& c : connections_) {
    if (c->dead) continue;
    if (!c->out.empty()) {
      // Once anything waits, everything after it waits too, so the order stays.
      if (c->delay_ms > 0 || !c->delayed.empty()) {
        uint64_t due = now + static_cast<uint64_t>(std::max(c->delay_ms, 0));
        if (!c->delayed.empty()) due = std::max(due, c->delayed.back().first);
        c->delayed.emplace_back(due, std::move(c->out));
      } else {
        c->pending += c->out;
      }
      c->out.clear();
    }
    while (!c->delayed.empty() && c->delayed.front().first <= now) {
      c->pending += c->delayed.front().second;
      c->delayed.pop_front();
    }
    size_t sent = 0;
    if (!c->pending.empty()) CORVANE_STAGE_MARK(kBrokerSend);
    while (sent < c->pending.size()) {
      int n = net::Send(c->fd, c->pending.data() + sent, c->pending.size() - sent);
      if (n == net::kWouldBlock) break;
      if (n < 0) {
        Close(c.get(), "send failed");
        break;
      }
      sent += static_cast<size_t>(n);
    }
    c->pending.erase(0, sent);
    size_t waiting = OutputWaiting(*c);
    if (waiting > kMaxPendingOutput) Close(c.get(), "the client does not read");
    if (c->close_after_flush && waiting == 0) Close(c.get(), "control connection refused");
  }
  BoundTotalOutput();
}

void SimBroker::BoundTotalOutput() {
  size_t limit = static_cast<size_t>(engine_.config().max_output_mb) << 20;
  size_t total = 0;
  std::vector<std::pair<size_t, Connection*>> waiting;
  for (auto& c : connections_) {
    if (c->dead) continue;
    size_t n = OutputWaiting(*c);
    total += n;
    if (n > 0) waiting.emplace_back(n, c.get());
  }
  stats_.peak_output = std::max(stats_.peak_output, total);
  if (total <= limit) return;
  // The clients that left the most unread go first: they hold the memory.
  std::sort(waiting.begin(), waiting.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [n, c] : waiting) {
    if (total <= limit) break;
    Close(c, "the client does not read and the broker's output is full");
    total -= n;
    ++stats_.dropped_for_output;
  }
}

int SimBroker::NextTimeout(uint64_t now_ms) const {
  uint64_t next = UINT64_MAX;
  if (engine_.config().quote_interval_ms > 0) next = next_walk_ms_;
  uint64_t due = 0;
  if (replay_.NextDue(&due)) next = std::min(next, due);
  if (accept_paused_until_ms_ > now_ms) next = std::min(next, accept_paused_until_ms_);
  next = std::min(next, store_.next_apply_ms());
  uint64_t hello_limit = static_cast<uint64_t>(engine_.config().hello_timeout_ms);
  for (const auto& c : connections_) {
    if (c->dead) continue;
    if (!c->delayed.empty()) next = std::min(next, c->delayed.front().first);
    if (!c->said_hello) next = std::min(next, c->accepted_ms + hello_limit);
  }
  if (next == UINT64_MAX) return -1;
  if (next <= now_ms) return 0;
  return static_cast<int>(std::min<uint64_t>(next - now_ms, 60000));
}

}  // namespace simbroker
