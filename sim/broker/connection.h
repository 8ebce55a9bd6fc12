// What the broker keeps per connection, and the small record helpers the files of the
// broker's server share. Private to sim/broker: only SimBroker's own files include it.
#pragma once

#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "common/text_helpers.h"
#include "sim/broker/protocol.h"
#include "sim/broker/sim_broker.h"

namespace simbroker {

template <class T>
T read_record(const uint8_t* payload) {
  T record;
  std::memcpy(static_cast<void*>(&record), payload, sizeof(T));
  return record;
}

template <size_t N>
void copy_text_to(char (&field)[N], const std::string& text) {
  copy_field(field, text.c_str());
}

template <class T>
void zero(T* f) {
  std::memset(static_cast<void*>(f), 0, sizeof(T));
}

struct SimBroker::Connection {
  int fd = -1;
  bool loopback = false;  // the peer's address is a loopback address
  FrameReader reader;
  std::string out;      // frames produced since the last flush
  std::string pending;  // bytes due to be sent
  // Frames held back by the session's delay: (when due, bytes), oldest first.
  std::deque<std::pair<uint64_t, std::string>> delayed;
  int delay_ms = 0;
  bool close_after_flush = false;  // close once everything queued has been sent
  bool control_authorized = false;
  bool dead = false;
  bool said_hello = false;
  Hello hello{};
  SessionInfo info;          // what Sessions() reports while the connection is open
  uint64_t accepted_ms = 0;  // when it was accepted (the hello must follow in time)
  int front_id = 0, session_id = 0;
  bool authenticated = false;
  std::string authenticated_user;
  bool logged_in = false;
  std::string investor;
  size_t flow_cursor = 0;  // private-flow records already sent on this connection
  std::vector<std::string> subscriptions;
};

}  // namespace simbroker
