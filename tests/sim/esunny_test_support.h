// Shared pieces of the Esunny stand-in tests: the simulated broker's foreign-futures
// configuration, loading a stand-in library, and reading a record's bytes at an offset.
#pragma once

#include <dlfcn.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "sim/broker/sim_broker.h"
#include "tests/sim/ctp_client_support.h"

namespace esunny_test {

constexpr const char* kDay = "20261201";  // the foreign set lists 2701 and 2702
constexpr const char* kBroker = "9999";
constexpr const char* kClient = "000301";
constexpr const char* kPassword = "pw301";
constexpr const char* kAppId = "es-app";
constexpr const char* kCertificate = "CERT-000301";
constexpr const char* kHsi = "HSI2701";

inline simbroker::SimBrokerConfig ForeignConfig() {
  simbroker::SimBrokerConfig c;
  c.trading_day = kDay;
  c.quote_interval_ms = 0;
  simbroker::AccountSpec a;
  a.broker_id = kBroker;
  a.investor_id = kClient;
  a.password = kPassword;
  a.app_id = kAppId;
  a.auth_code = kCertificate;
  a.balance = 1000000;
  a.currencies = {{"HKD", 500000}, {"USD", 100000}};
  c.accounts = {a};
  c.instruments = simbroker::ForeignInstruments(kDay);
  return c;
}

// A quote with one level each side, a last price and the day's open, high and low.
inline simbroker::Quote Book(double bid, int bid_volume, double ask, int ask_volume, double last) {
  simbroker::Quote q;
  q.bid[0] = bid;
  q.bid_volume[0] = bid_volume;
  q.ask[0] = ask;
  q.ask_volume[0] = ask_volume;
  q.last = last;
  q.open = last - 50;
  q.high = last + 100;
  q.low = last - 100;
  return q;
}

// An export of a stand-in library of the build's program folder, loaded as the adapter
// loads it.
template <class Fn>
Fn* Export(const char* library, const char* name) {
  ctp_client_test::ShortenIntervals();
  std::string path = std::string(CORVANE_BIN_DIR) + "/" + library;
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) throw std::runtime_error(dlerror());
  auto* fn = reinterpret_cast<Fn*>(dlsym(h, name));
  if (!fn) throw std::runtime_error(std::string("missing export ") + name);
  return fn;
}

// The value of type T at offset of a record's bytes, as the adapter reads it.
template <class T>
T At(const std::string& bytes, size_t offset) {
  T v{};
  if (offset + sizeof(T) <= bytes.size()) std::memcpy(&v, bytes.data() + offset, sizeof(T));
  return v;
}
inline std::string TextAt(const std::string& bytes, size_t offset) {
  if (offset >= bytes.size()) return "";
  return std::string(bytes.c_str() + offset,
                     strnlen(bytes.c_str() + offset, bytes.size() - offset));
}

// The error code of a callback in the EventLog's error slot.
struct Code {
  int ErrorID;
};

}  // namespace esunny_test
