// Test helpers for the CTP client libraries of sim/ctp: loading a library by file name,
// callback receivers that record every event, and a scripted front that plays the
// broker's side of the wire protocol byte by byte.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/ctp/ctp_md_api.h"
#include "api/ctp/ctp_trader_api.h"
#include "sim/broker/protocol.h"

namespace ctp_client_test {

constexpr int kWaitMs = 10000;  // upper bound of every wait; never reached when all is well

// Reconnect pauses and connect bounds of the libraries, divided (1 s becomes 50 ms).
inline void ShortenIntervals() { setenv("CORVANE_TIME_DIVISOR", "20", 1); }

// A client library of the build's program folder, loaded the way the adapters load it
// (RTLD_LOCAL), and its factory.
class ClientLibrary {
 public:
  explicit ClientLibrary(const std::string& file_name) {
    ShortenIntervals();
    std::string path = std::string(CORVANE_BIN_DIR) + "/" + file_name;
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw std::runtime_error(std::string("dlopen failed: ") + dlerror());
  }
  ~ClientLibrary() {
    // Objects of the library must be released before; unloading is left to process exit
    // so that a failed test cannot unload code a thread still runs.
  }
  ClientLibrary(const ClientLibrary&) = delete;
  ClientLibrary& operator=(const ClientLibrary&) = delete;

  CThostFtdcTraderApi* CreateTrader(const std::string& flow_path) const {
    auto create = reinterpret_cast<CThostFtdcTraderApi* (*)(const char*)>(
        dlsym(handle_, "CreateFtdcTraderApi"));
    return create ? create(flow_path.c_str()) : nullptr;
  }
  CThostFtdcMdApi* CreateMd() const {
    auto create = reinterpret_cast<CThostFtdcMdApi* (*)(const char*, bool, bool)>(
        dlsym(handle_, "CreateFtdcMdApi"));
    return create ? create("", false, false) : nullptr;
  }

 private:
  void* handle_ = nullptr;
};

// One callback as a receiver saw it.
struct Event {
  std::string slot;  // "OnRtnOrder", ...
  int request_id = 0;
  bool last = false;
  int number = 0;  // the reason or time lapse of the front events
  bool has_record = false;
  std::string record;  // the record's bytes
  bool has_error = false;
  int error_id = 0;

  template <class Rec>
  Rec As() const {
    Rec r{};
    EXPECT_EQ(record.size(), sizeof(Rec)) << slot;
    std::memcpy(&r, record.data(), std::min(record.size(), sizeof(Rec)));
    return r;
  }
};

// A thread-safe list of events with waits.
class EventLog {
 public:
  template <class Rec>
  void Add(const char* slot, const Rec* record, const CThostFtdcRspInfoField* error, int request_id,
           bool last) {
    AddAnswer(slot, record, error, request_id, last);
  }
  // Add for records and error records of another API's layout (ErrorID first).
  template <class Rec, class Err>
  void AddAnswer(const char* slot, const Rec* record, const Err* error, int request_id, bool last) {
    Event e;
    e.slot = slot;
    e.request_id = request_id;
    e.last = last;
    if (record) {
      e.has_record = true;
      e.record.assign(reinterpret_cast<const char*>(record), sizeof(Rec));
    }
    if (error) {
      e.has_error = true;
      e.error_id = error->ErrorID;
    }
    Push(std::move(e));
  }
  void AddFrontEvent(const char* slot, int number) {
    Event e;
    e.slot = slot;
    e.number = number;
    e.last = true;
    Push(std::move(e));
  }

  // Waits for the first event at index >= from that has the slot and passes the test;
  // returns its index, or -1 after kWaitMs.
  int WaitFor(const std::string& slot, size_t from = 0,
              const std::function<bool(const Event&)>& test = {}) {
    std::unique_lock<std::mutex> lock(mutex_);
    int found = -1;
    cv_.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] {
      for (size_t i = from; i < events_.size(); ++i) {
        if (events_[i].slot == slot && (!test || test(events_[i]))) {
          found = static_cast<int>(i);
          return true;
        }
      }
      return false;
    });
    return found;
  }
  Event At(int index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_.at(static_cast<size_t>(index));
  }
  size_t size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_.size();
  }
  std::vector<Event> Snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // The events of one slot, in order.
  std::vector<Event> Of(const std::string& slot) const {
    std::vector<Event> out;
    for (const Event& e : Snapshot()) {
      if (e.slot == slot) out.push_back(e);
    }
    return out;
  }

 private:
  void Push(Event e) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(std::move(e));
    }
    cv_.notify_all();
  }
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

#define CTP_ANSWER(Name, Rec)                                                \
  void Name(Rec* r, CThostFtdcRspInfoField* e, int id, bool last) override { \
    log.Add(#Name, r, e, id, last);                                          \
  }

class RecordingTraderSpi : public CThostFtdcTraderSpi {
 public:
  EventLog log;
  // Runs on the API's thread inside OnFrontConnected (tests that act from a callback).
  std::function<void()> on_connected;

  void OnFrontConnected() override {
    log.AddFrontEvent("OnFrontConnected", 0);
    if (on_connected) on_connected();
  }
  void OnFrontDisconnected(int reason) override {
    log.AddFrontEvent("OnFrontDisconnected", reason);
  }
  CTP_ANSWER(OnRspAuthenticate, CThostFtdcRspAuthenticateField)
  CTP_ANSWER(OnRspUserLogin, CThostFtdcRspUserLoginField)
  CTP_ANSWER(OnRspUserLogout, CThostFtdcUserLogoutField)
  CTP_ANSWER(OnRspOrderInsert, CThostFtdcInputOrderField)
  CTP_ANSWER(OnRspOrderAction, CThostFtdcInputOrderActionField)
  CTP_ANSWER(OnRspSettlementInfoConfirm, CThostFtdcSettlementInfoConfirmField)
  CTP_ANSWER(OnRspQryOrder, CThostFtdcOrderField)
  CTP_ANSWER(OnRspQryTrade, CThostFtdcTradeField)
  CTP_ANSWER(OnRspQryInvestorPosition, CThostFtdcInvestorPositionField)
  CTP_ANSWER(OnRspQryTradingAccount, CThostFtdcTradingAccountField)
  CTP_ANSWER(OnRspQryInvestor, CThostFtdcInvestorField)
  CTP_ANSWER(OnRspQryInstrument, CThostFtdcInstrumentField)
  CTP_ANSWER(OnRspQrySettlementInfo, CThostFtdcSettlementInfoField)
  CTP_ANSWER(OnRspQrySettlementInfoConfirm, CThostFtdcSettlementInfoConfirmField)
  CTP_ANSWER(OnRspQryAccountregister, CThostFtdcAccountregisterField)
  void OnRspError(CThostFtdcRspInfoField* e, int id, bool last) override {
    log.Add<CThostFtdcRspInfoField>("OnRspError", nullptr, e, id, last);
  }
  void OnRtnOrder(CThostFtdcOrderField* r) override { log.Add("OnRtnOrder", r, nullptr, 0, true); }
  void OnRtnTrade(CThostFtdcTradeField* r) override { log.Add("OnRtnTrade", r, nullptr, 0, true); }
  void OnErrRtnOrderInsert(CThostFtdcInputOrderField* r, CThostFtdcRspInfoField* e) override {
    log.Add("OnErrRtnOrderInsert", r, e, 0, true);
  }
  void OnErrRtnOrderAction(CThostFtdcOrderActionField* r, CThostFtdcRspInfoField* e) override {
    log.Add("OnErrRtnOrderAction", r, e, 0, true);
  }
};

class RecordingMdSpi : public CThostFtdcMdSpi {
 public:
  EventLog log;

  void OnFrontConnected() override { log.AddFrontEvent("OnFrontConnected", 0); }
  void OnFrontDisconnected(int reason) override {
    log.AddFrontEvent("OnFrontDisconnected", reason);
  }
  CTP_ANSWER(OnRspUserLogin, CThostFtdcRspUserLoginField)
  CTP_ANSWER(OnRspUserLogout, CThostFtdcUserLogoutField)
  CTP_ANSWER(OnRspSubMarketData, CThostFtdcSpecificInstrumentField)
  CTP_ANSWER(OnRspUnSubMarketData, CThostFtdcSpecificInstrumentField)
  void OnRspError(CThostFtdcRspInfoField* e, int id, bool last) override {
    log.Add<CThostFtdcRspInfoField>("OnRspError", nullptr, e, id, last);
  }
  void OnRtnDepthMarketData(CThostFtdcDepthMarketDataField* r) override {
    log.Add("OnRtnDepthMarketData", r, nullptr, 0, true);
  }
};

#undef CTP_ANSWER

// Releases an API object when the test ends (before its receiver goes away).
template <class Api>
struct ApiReleaser {
  void operator()(Api* api) const {
    if (api) api->Release();
  }
};

// The broker's side of one connection, driven by the test: read the client's frames,
// write answers, pushes or raw bytes, close.
class ScriptedConnection {
 public:
  explicit ScriptedConnection(int fd) : fd_(fd) {}
  ~ScriptedConnection() { Close(); }
  ScriptedConnection(const ScriptedConnection&) = delete;
  ScriptedConnection& operator=(const ScriptedConnection&) = delete;

  struct Frame {
    simbroker::FrameHeader header;
    std::string payload;
  };

  // The next frame from the client (heartbeats skipped); nullopt after kWaitMs or when
  // the client closed the connection.
  std::optional<Frame> Read() {
    for (;;) {
      simbroker::FrameHeader h;
      const uint8_t* payload = nullptr;
      auto r = reader_.Next(&h, &payload);
      if (r == simbroker::FrameReader::Result::kMalformed) return std::nullopt;
      if (r == simbroker::FrameReader::Result::kFrame) {
        if (h.kind == simbroker::kind::kHeartbeat) continue;
        return Frame{h, std::string(reinterpret_cast<const char*>(payload), h.length)};
      }
      if (!Fill()) return std::nullopt;
    }
  }
  // The hello every connection starts with.
  std::optional<simbroker::Hello> ReadHello() {
    auto f = Read();
    if (!f || f->header.kind != simbroker::kind::kHello ||
        f->payload.size() != sizeof(simbroker::Hello)) {
      return std::nullopt;
    }
    simbroker::Hello hello;
    std::memcpy(&hello, f->payload.data(), sizeof(hello));
    return hello;
  }
  void SendWelcome(const std::string& trading_day, int front_id = 1, int session_id = 7) {
    simbroker::Welcome w{};
    w.protocol_version = simbroker::kProtocolVersion;
    w.front_id = front_id;
    w.session_id = session_id;
    simbroker::SetText(w.trading_day, trading_day);
    simbroker::FrameHeader h;
    h.kind = simbroker::kind::kWelcome;
    SendFrame(h, &w, sizeof(w));
  }
  // An answer or push; error_id >= 0 appends an error record.
  void SendFrame(simbroker::FrameHeader h, const void* record, size_t size, int error_id = -1) {
    std::string out;
    simbroker::ErrorInfo error{};
    error.error_id = error_id;
    simbroker::AppendFrame(out, h, record, size, error_id >= 0 ? &error : nullptr);
    SendRaw(out);
  }
  // A private-flow record.
  template <class Rec>
  void SendFlow(uint32_t kind, uint32_t sequence, const Rec& record) {
    simbroker::FrameHeader h;
    h.kind = kind;
    h.sequence = sequence;
    h.flow = simbroker::kFlowPrivate;
    SendFrame(h, &record, sizeof(record));
  }
  void SendRaw(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  // True once the client has closed its end (EOF within kWaitMs).
  bool WaitClosedByClient() {
    for (;;) {
      char buffer[4096];
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, kWaitMs) <= 0) return false;
      ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
      if (n <= 0) return true;
    }
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  bool Fill() {
    char buffer[65536];
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, kWaitMs) <= 0) return false;
    ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
    if (n <= 0) return false;
    reader_.Feed(buffer, static_cast<size_t>(n));
    return true;
  }

  int fd_;
  simbroker::FrameReader reader_;
};

// A listening loopback socket standing in for the broker's front.
class ScriptedFront {
 public:
  ScriptedFront() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(fd_, 16) != 0) {
      throw std::runtime_error("cannot listen on loopback");
    }
    socklen_t length = sizeof(a);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
  }
  ~ScriptedFront() { close(fd_); }
  ScriptedFront(const ScriptedFront&) = delete;
  ScriptedFront& operator=(const ScriptedFront&) = delete;

  std::string address() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
  // The next client connection, or null after kWaitMs.
  std::unique_ptr<ScriptedConnection> Accept() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, kWaitMs) <= 0) return nullptr;
    int c = accept(fd_, nullptr, nullptr);
    if (c < 0) return nullptr;
    return std::make_unique<ScriptedConnection>(c);
  }
  // Accepts a connection, reads its hello and answers the welcome.
  std::unique_ptr<ScriptedConnection> AcceptSession(const std::string& trading_day,
                                                    simbroker::Hello* hello_out = nullptr) {
    auto c = Accept();
    if (!c) return nullptr;
    auto hello = c->ReadHello();
    if (!hello) return nullptr;
    if (hello_out) *hello_out = *hello;
    c->SendWelcome(trading_day);
    return c;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Writes a text into a fixed field (tests only).
template <size_t N>
void Put(char (&field)[N], const std::string& text) {
  simbroker::SetText(field, text);
}

}  // namespace ctp_client_test
