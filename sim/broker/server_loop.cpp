// The broker's loop thread: poll, accept, read frames, flush output, close.
#include <algorithm>

#include "common/clock.h"
#include "common/log.h"
#include "sim/broker/connection.h"
#include "sim/broker/net.h"

namespace simbroker {

namespace {

// A client that stops reading is dropped once this much waits for it.
constexpr size_t kMaxPendingOutput = 64u << 20;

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
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      if (stopping_.load()) break;
      entries.push_back({listen_fd_, true, false});
      entries.push_back({wake_read_, true, false});
      for (auto& c : connections_) {
        if (c->dead) continue;
        entries.push_back({c->fd, true, !c->pending.empty()});
        polled.push_back(c.get());
      }
      timeout = NextTimeout(clock_now_ms());
    }
    net::PollAll(&entries, timeout);

    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (entries[1].readable) net::Drain(wake_read_);
    if (entries[0].readable) AcceptAll();
    for (size_t i = 0; i < polled.size(); ++i) {
      Connection* c = polled[i];
      const net::PollEntry& e = entries[i + 2];
      if (!c->dead && (e.readable || e.failed)) ReadFrom(c);
    }
    int interval = engine_.config().quote_interval_ms;
    if (interval > 0 && clock_now_ms() >= next_walk_ms_) {
      engine_.StepWalk();
      next_walk_ms_ = clock_now_ms() + static_cast<uint64_t>(interval);
    }
    ApplyReplay(clock_now_ms());
    Publish();
    FlushWrites();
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
  for (;;) {
    bool loopback = false;
    int fd = net::Accept(listen_fd_, &loopback);
    if (fd < 0) return;
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->loopback = loopback;
    connections_.push_back(std::move(c));
  }
}

bool SimBroker::ReadFrom(Connection* c) {
  char buffer[64 * 1024];
  for (;;) {
    int n = net::Receive(c->fd, buffer, sizeof(buffer));
    if (n == net::kWouldBlock) break;
    if (n <= 0) {
      Close(c, n == 0 ? "closed by the client" : "receive failed");
      return false;
    }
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
    size_t waiting = c->pending.size();
    for (const auto& d : c->delayed) waiting += d.second.size();
    if (waiting > kMaxPendingOutput) Close(c.get(), "the client does not read");
    if (c->close_after_flush && waiting == 0) Close(c.get(), "control connection refused");
  }
}

int SimBroker::NextTimeout(uint64_t now_ms) const {
  uint64_t next = UINT64_MAX;
  if (engine_.config().quote_interval_ms > 0) next = next_walk_ms_;
  uint64_t due = 0;
  if (replay_.NextDue(&due)) next = std::min(next, due);
  for (const auto& c : connections_) {
    if (!c->dead && !c->delayed.empty()) next = std::min(next, c->delayed.front().first);
  }
  if (next == UINT64_MAX) return -1;
  if (next <= now_ms) return 0;
  return static_cast<int>(std::min<uint64_t>(next - now_ms, 60000));
}

}  // namespace simbroker
