#include "sim/broker/sim_broker.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <deque>

#include "common/clock.h"
#include "common/gbk.h"
#include "common/log.h"
#include "common/text_helpers.h"
#include "common/thread_base.h"
#include "sim/broker/bank.h"
#include "sim/broker/control.h"
#include "sim/broker/local_time.h"
#include "sim/broker/net.h"
#include "sim/broker/protocol.h"
#include "sim/broker/records.h"
#include "sim/broker/settlement.h"

namespace simbroker {

namespace {

// A client that stops reading is dropped once this much waits for it.
constexpr size_t kMaxPendingOutput = 64u << 20;
// The statement piece size: Content holds 500 bytes and its terminator.
constexpr size_t kSettlementPiece = sizeof(CThostFtdcSettlementInfoField::Content) - 1;
// Control output travels in pieces of at most this many bytes.
constexpr size_t kControlPiece = 60000;
// Replayed quote levels that name a price but no volume get this many lots.
constexpr int kReplayDefaultVolume = 10;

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

bool is_query(uint32_t kind) {
  return kind == kind::kReqQueryMaxOrderVolume ||
         (kind >= kind::kReqQryOrder && kind <= kind::kReqQryBrokerTradingAlgos) ||
         kind == kind::kReqQryAccountregister;
}

}  // namespace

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
  size_t info_index = 0;
  int front_id = 0, session_id = 0;
  bool authenticated = false;
  std::string authenticated_user;
  bool logged_in = false;
  std::string investor;
  size_t flow_cursor = 0;  // private-flow records already sent on this connection
  std::vector<std::string> subscriptions;
};

class SimBroker::LoopThread : public ThreadBase {
 public:
  explicit LoopThread(SimBroker* broker) : ThreadBase("simbroker"), broker_(broker) {}
  void Run() override { broker_->Loop(); }

 private:
  SimBroker* broker_;
};

SimBroker::SimBroker(const SimBrokerConfig& config) : engine_(config) {}

SimBroker::~SimBroker() { Stop(); }

const std::string& SimBroker::trading_day() const { return engine_.trading_day(); }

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
    replay_ = QuoteReplay(std::move(rows), config.replay_speed, config.replay_loop);
    // The file's instruments are quoted from the file only.
    std::set<std::string> held;
    for (const ReplayRow& row : replay_.rows()) {
      if (held.insert(row.instrument).second) engine_.HoldWalk(row.instrument, true);
    }
    print_log("simbroker: replay of %zu quotes of %zu instruments from %s", replay_.rows().size(),
              held.size(), config.replay_file.c_str());
  }
  if (config.replay_autostart && !replay_.empty()) replay_.Start(clock_now_ms());
  uint16_t bound = 0;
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
  stopping_ = false;
  next_walk_ms_ = clock_now_ms() + static_cast<uint64_t>(engine_.config().quote_interval_ms);
  thread_ = std::make_unique<LoopThread>(this);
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

void SimBroker::Stop() {
  std::unique_ptr<LoopThread> thread;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!thread_) return;
    thread = std::move(thread_);
    stopping_ = true;
  }
  Wake();
  thread->Stop();  // outside the mutex: the loop takes it
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (auto& c : connections_) {
    net::CloseFd(c->fd);
    Info(c.get()).connected = false;
    Info(c.get()).logged_in = false;
  }
  connections_.clear();
  net::CloseFd(listen_fd_);
  net::CloseFd(wake_read_);
  net::CloseFd(wake_write_);
  listen_fd_ = wake_read_ = wake_write_ = -1;
  port_ = 0;
  print_log("simbroker: stopped");
}

void SimBroker::Wake() {
  int fd;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    fd = wake_write_;
  }
  if (fd >= 0) net::Poke(fd);
}

SessionInfo& SimBroker::Info(Connection* c) { return sessions_[c->info_index]; }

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

void SimBroker::HandleFrame(Connection* c, uint32_t kind, int32_t request_id,
                            const uint8_t* payload, uint32_t length) {
  if (!c->said_hello) {
    if (kind != kind::kHello) {
      Close(c, "frame of kind " + std::to_string(kind) + " before the hello");
      return;
    }
    HandleHello(c, payload, length);
    return;
  }
  if (kind == kind::kHeartbeat) return;
  if (kind == kind::kHello) {
    Close(c, "second hello");
    return;
  }
  if (c->hello.client_kind == kClientControl) {
    HandleControl(c, kind, request_id, payload, length);
    return;
  }
  if (c->hello.client_kind == kClientMd) {
    HandleMd(c, kind, request_id, payload, length);
    return;
  }
  bool trader_kind = kind >= kind::kFirstTraderRequest && kind <= kind::kLastTraderRequest;
  size_t expected = trader_kind ? RequestRecordSize(kind) : 0;
  if (expected == 0) {
    Close(c, "kind " + std::to_string(kind) + " is no trader request");
    return;
  }
  if (length != expected) {
    Close(c, "kind " + std::to_string(kind) + " with " + std::to_string(length) +
                 " payload bytes instead of " + std::to_string(expected));
    return;
  }
  HandleTrader(c, kind, request_id, payload);
}

void SimBroker::HandleHello(Connection* c, const uint8_t* payload, uint32_t length) {
  if (length != sizeof(Hello)) {
    Close(c, "hello of " + std::to_string(length) + " bytes");
    return;
  }
  Hello hello = read_record<Hello>(payload);
  if (hello.protocol_version != kProtocolVersion) {
    Close(c, "protocol version " + std::to_string(hello.protocol_version));
    return;
  }
  if ((hello.client_kind != kClientTrader && hello.client_kind != kClientMd &&
       hello.client_kind != kClientControl) ||
      hello.private_resume > kResumeQuick || hello.public_resume > kResumeQuick ||
      hello.reconnect > 1) {
    Close(c, "hello with an unknown client kind or resume type");
    return;
  }
  if (hello.client_kind == kClientControl && !c->loopback) {
    Close(c, "control connection from a non-loopback address");
    return;
  }
  c->control_authorized =
      hello.client_kind == kClientControl && engine_.config().control_secret.empty();
  c->said_hello = true;
  c->hello = hello;
  c->front_id = engine_.config().front_id;
  c->session_id = next_session_id_++;
  SessionInfo info;
  info.front_id = c->front_id;
  info.session_id = c->session_id;
  info.client_kind = hello.client_kind;
  info.library_name = GetText(hello.library_name);
  info.connected = true;
  c->info_index = sessions_.size();
  sessions_.push_back(info);
  print_log("simbroker: session %d hello from %s (%s%s)", c->session_id, info.library_name.c_str(),
            hello.client_kind == kClientTrader
                ? "trader"
                : (hello.client_kind == kClientMd ? "market data" : "control"),
            hello.reconnect ? ", reconnection" : "");

  Welcome w;
  std::memset(&w, 0, sizeof(w));
  w.protocol_version = kProtocolVersion;
  w.front_id = c->front_id;
  w.session_id = c->session_id;
  SetText(w.trading_day, engine_.trading_day());
  FrameHeader h;
  h.kind = kind::kWelcome;
  AppendFrame(c->out, h, &w, sizeof(w));
}

void SimBroker::Answer(Connection* c, uint32_t kind, int32_t request_id, bool last,
                       const void* record, size_t size, const ErrorInfo* error) {
  FrameHeader h;
  h.kind = kind;
  h.request_id = request_id;
  h.last = last ? 1 : 0;
  AppendFrame(c->out, h, record, size, error);
}

void SimBroker::EmptyAnswer(Connection* c, uint32_t kind, int32_t request_id) {
  Answer(c, kind, request_id, true, nullptr, 0);
}

void SimBroker::Login(Connection* c, int32_t request_id, const uint8_t* payload) {
  auto req = read_record<CThostFtdcReqUserLoginField>(payload);
  std::string broker = GetText(req.BrokerID);
  std::string user = GetText(req.UserID);
  CThostFtdcRspUserLoginField rsp;
  zero(&rsp);
  copy_text_to(rsp.TradingDay, engine_.trading_day());
  std::string now = LocalTimeText("%H:%M:%S");
  copy_text_to(rsp.LoginTime, now);
  copy_text_to(rsp.BrokerID, broker);
  copy_text_to(rsp.UserID, user);
  copy_text_to(rsp.SystemName, "SimBroker");
  rsp.FrontID = c->front_id;
  rsp.SessionID = c->session_id;
  copy_text_to(rsp.SHFETime, now);
  copy_text_to(rsp.DCETime, now);
  copy_text_to(rsp.CZCETime, now);
  copy_text_to(rsp.FFEXTime, now);
  copy_text_to(rsp.INETime, now);

  int error = 0;
  if (c->logged_in) {
    error = err::kDuplicateLogin;
  } else if (c->hello.client_kind == kClientMd) {
    error = 0;  // the market-data front takes any user, as brokers' fronts do
  } else if ((error = TakeRefusal(c, kind::kReqUserLogin, user)) == 0) {
    error = engine_.Login(broker, user, GetText(req.Password),
                          c->authenticated && c->authenticated_user == user);
  }
  if (error) {
    ErrorInfo e = MakeError(error);
    print_log("simbroker: session %d login of %s refused: %d", c->session_id, user.c_str(), error);
    Answer(c, c->hello.client_kind == kClientMd ? kind::kMdReqUserLogin : kind::kReqUserLogin,
           request_id, true, &rsp, sizeof(rsp), &e);
    return;
  }
  c->logged_in = true;
  c->investor = user;
  Info(c).investor_id = user;
  Info(c).logged_in = true;
  if (c->hello.client_kind == kClientMd) {
    Answer(c, kind::kMdReqUserLogin, request_id, true, &rsp, sizeof(rsp));
    print_log("simbroker: session %d market-data login of %s", c->session_id, user.c_str());
    return;
  }
  Account* account = engine_.FindAccount(user);
  copy_text_to(rsp.MaxOrderRef, std::to_string(account->max_order_ref));
  Answer(c, kind::kReqUserLogin, request_id, true, &rsp, sizeof(rsp));

  // Where the private flow starts for this connection.
  size_t flow_size = account->flow.size();
  bool same_day = c->hello.flow_trading_day[0] == '\0' ||
                  GetText(c->hello.flow_trading_day) == engine_.trading_day();
  size_t after_last = same_day ? c->hello.private_last_seq : 0;
  if (c->hello.reconnect || c->hello.private_resume == kResumeResume) {
    c->flow_cursor = after_last;
  } else if (c->hello.private_resume == kResumeQuick) {
    c->flow_cursor = flow_size;
  } else {
    c->flow_cursor = 0;
  }
  c->flow_cursor = std::min(c->flow_cursor, flow_size);
  print_log("simbroker: session %d login of %s, private flow from %zu of %zu", c->session_id,
            user.c_str(), c->flow_cursor + 1, flow_size);
  PublishFlow(c);
}

void SimBroker::HandleTrader(Connection* c, uint32_t kind, int32_t request_id,
                             const uint8_t* payload) {
  size_t size = RequestRecordSize(kind);
  auto not_logged_in = [&]() {
    ErrorInfo e = MakeError(err::kNotLoggedIn);
    if (is_query(kind)) {
      Answer(c, kind, request_id, true, nullptr, 0, &e);
    } else {
      Answer(c, kind, request_id, true, payload, size, &e);
    }
  };
  switch (kind) {
    case kind::kReqAuthenticate: {
      auto req = read_record<CThostFtdcReqAuthenticateField>(payload);
      CThostFtdcRspAuthenticateField rsp;
      zero(&rsp);
      std::memcpy(rsp.BrokerID, req.BrokerID, sizeof(rsp.BrokerID));
      std::memcpy(rsp.UserID, req.UserID, sizeof(rsp.UserID));
      std::memcpy(rsp.UserProductInfo, req.UserProductInfo, sizeof(rsp.UserProductInfo));
      rsp.BrokerID[sizeof(rsp.BrokerID) - 1] = rsp.UserID[sizeof(rsp.UserID) - 1] = '\0';
      rsp.UserProductInfo[sizeof(rsp.UserProductInfo) - 1] = '\0';
      int error = TakeRefusal(c, kind, GetText(req.UserID));
      if (!error) {
        error = engine_.Authenticate(GetText(req.BrokerID), GetText(req.UserID), GetText(req.AppID),
                                     GetText(req.AuthCode));
      }
      c->authenticated = error == 0;
      c->authenticated_user = error == 0 ? GetText(req.UserID) : std::string();
      ErrorInfo e = MakeError(error);
      Answer(c, kind, request_id, true, &rsp, sizeof(rsp), error ? &e : nullptr);
      return;
    }
    case kind::kReqUserLogin:
      Login(c, request_id, payload);
      return;
    case kind::kReqUserLogout: {
      auto rsp = read_record<CThostFtdcUserLogoutField>(payload);
      if (!c->logged_in) return not_logged_in();
      if (int forced = TakeRefusal(c, kind, c->investor)) {
        ErrorInfo e = MakeError(forced);
        return Answer(c, kind, request_id, true, &rsp, sizeof(rsp), &e);
      }
      c->logged_in = false;
      Info(c).logged_in = false;
      Answer(c, kind, request_id, true, &rsp, sizeof(rsp));
      print_log("simbroker: session %d logout of %s", c->session_id, c->investor.c_str());
      return;
    }
    case kind::kReqOrderInsert: {
      if (!c->logged_in) return not_logged_in();
      auto f = read_record<CThostFtdcInputOrderField>(payload);
      Account* account = engine_.FindAccount(c->investor);
      OrderRequest req = FromInputOrder(f);
      std::string why;
      int error;
      if (!req.investor_id.empty() && req.investor_id != c->investor) {
        // Another account's order on this session.
        error = err::kOrderFieldError;
        engine_.RefuseOrder(account, req, error);
      } else if ((error = TakeRefusal(c, kind, c->investor)) != 0) {
        engine_.RefuseOrder(account, req, error);
      } else {
        error = engine_.InsertOrder(account, req, c->front_id, c->session_id, &why);
      }
      if (error) {
        ErrorInfo e = MakeError(error);
        Answer(c, kind, request_id, true, &f, sizeof(f), &e);
      }
      return;
    }
    case kind::kReqOrderAction: {
      if (!c->logged_in) return not_logged_in();
      auto f = read_record<CThostFtdcInputOrderActionField>(payload);
      Account* account = engine_.FindAccount(c->investor);
      std::string why;
      int error = TakeRefusal(c, kind, c->investor);
      if (error) {
        engine_.RefuseAction(account, FromInputOrderAction(f), c->front_id, c->session_id, error);
      } else {
        error =
            engine_.CancelOrder(account, FromInputOrderAction(f), c->front_id, c->session_id, &why);
      }
      if (error) {
        ErrorInfo e = MakeError(error);
        Answer(c, kind, request_id, true, &f, sizeof(f), &e);
      }
      return;
    }
    case kind::kReqSettlementInfoConfirm: {
      if (!c->logged_in) return not_logged_in();
      auto f = read_record<CThostFtdcSettlementInfoConfirmField>(payload);
      Account* account = engine_.FindAccount(c->investor);
      if (int forced = TakeRefusal(c, kind, c->investor)) {
        ErrorInfo e = MakeError(forced);
        return Answer(c, kind, request_id, true, &f, sizeof(f), &e);
      }
      engine_.ConfirmSettlement(account, GetText(f.ConfirmDate), GetText(f.ConfirmTime));
      CThostFtdcSettlementInfoConfirmField rsp;
      zero(&rsp);
      copy_text_to(rsp.BrokerID, account->spec.broker_id);
      copy_text_to(rsp.InvestorID, account->spec.investor_id);
      copy_text_to(rsp.ConfirmDate, account->confirm_date);
      copy_text_to(rsp.ConfirmTime, account->confirm_time);
      Answer(c, kind, request_id, true, &rsp, sizeof(rsp));
      return;
    }
    case kind::kReqFromBankToFutureByFuture:
    case kind::kReqFromFutureToBankByFuture:
    case kind::kReqQueryBankAccountMoneyByFuture:
      return HandleBank(c, kind, request_id, payload);
    default:
      break;
  }
  if (is_query(kind)) {
    if (!c->logged_in) return not_logged_in();
    if (int forced = TakeRefusal(c, kind, c->investor)) {
      ErrorInfo e = MakeError(forced);
      return Answer(c, kind, request_id, true, nullptr, 0, &e);
    }
    HandleQuery(c, kind, request_id, payload);
    return;
  }
  // Password changes and parked orders: echoed with a refusal.
  if (!c->logged_in) return not_logged_in();
  int forced = TakeRefusal(c, kind, c->investor);
  ErrorInfo e = MakeError(forced ? forced : err::kNotSupported);
  Answer(c, kind, request_id, true, payload, size, &e);
}

void SimBroker::HandleBank(Connection* c, uint32_t kind, int32_t request_id,
                           const uint8_t* payload) {
  if (!c->logged_in) {
    // Echoed without the passwords it carried.
    ErrorInfo e = MakeError(err::kNotLoggedIn);
    if (kind == kind::kReqQueryBankAccountMoneyByFuture) {
      auto f = read_record<CThostFtdcReqQueryAccountField>(payload);
      zero(&f.BankPassWord);
      zero(&f.Password);
      return Answer(c, kind, request_id, true, &f, sizeof(f), &e);
    }
    auto f = read_record<CThostFtdcReqTransferField>(payload);
    zero(&f.BankPassWord);
    zero(&f.Password);
    return Answer(c, kind, request_id, true, &f, sizeof(f), &e);
  }
  Account* account = engine_.FindAccount(c->investor);
  int forced = TakeRefusal(c, kind, c->investor);
  BankResult result;
  int error;
  if (kind == kind::kReqQueryBankAccountMoneyByFuture) {
    auto f = read_record<CThostFtdcReqQueryAccountField>(payload);
    BankRequest req = FromReqQueryAccount(f);
    req.session_id = c->session_id;
    if (req.request_id == 0) req.request_id = request_id;
    error = engine_.Bank(account, req, forced, &result);
    // The answer echoes the request with the broker's numbers and without passwords.
    ToReqQueryAccount(result, account->spec, engine_.trading_day(), &f);
    ErrorInfo e = MakeError(error);
    Answer(c, kind, request_id, true, &f, sizeof(f), error ? &e : nullptr);
  } else {
    auto f = read_record<CThostFtdcReqTransferField>(payload);
    BankRequest req = FromReqTransfer(f, kind == kind::kReqFromBankToFutureByFuture
                                             ? BankRequest::Type::kBankToFuture
                                             : BankRequest::Type::kFutureToBank);
    req.session_id = c->session_id;
    if (req.request_id == 0) req.request_id = request_id;
    error = engine_.Bank(account, req, forced, &result);
    ToReqTransfer(result, account->spec, engine_.trading_day(), &f);
    ErrorInfo e = MakeError(error);
    Answer(c, kind, request_id, true, &f, sizeof(f), error ? &e : nullptr);
  }
  // Amounts and outcomes only: the passwords were never kept.
  print_log("simbroker: session %d bank request %u of %s, bank %s, amount %.2f: %s (%d)",
            c->session_id, kind, c->investor.c_str(), result.req.bank_id.c_str(), result.req.amount,
            error ? "refused" : "done", error);
}

void SimBroker::HandleQuery(Connection* c, uint32_t kind, int32_t request_id,
                            const uint8_t* payload) {
  Account* account = engine_.FindAccount(c->investor);
  const AccountSpec& spec = account->spec;
  const std::string& day = engine_.trading_day();
  // Sends the records of a list with `last` on the final one; an empty list gives one
  // empty last answer.
  auto send_all = [&](const auto& records) {
    if (records.empty()) return EmptyAnswer(c, kind, request_id);
    for (size_t i = 0; i < records.size(); ++i) {
      Answer(c, kind, request_id, i + 1 == records.size(), &records[i], sizeof(records[i]));
    }
  };
  switch (kind) {
    case kind::kReqQryOrder: {
      auto q = read_record<CThostFtdcQryOrderField>(payload);
      std::string instrument = GetText(q.InstrumentID), exchange = GetText(q.ExchangeID);
      std::string sys_id = GetText(q.OrderSysID);
      sys_id.erase(0, std::min(sys_id.find_first_not_of(' '), sys_id.size()));
      std::vector<CThostFtdcOrderField> out;
      for (int seq : account->orders) {
        const Order* o = engine_.FindOrder(seq);
        std::string own = o->order_sys_id;
        own.erase(0, std::min(own.find_first_not_of(' '), own.size()));
        if ((!instrument.empty() && instrument != o->req.instrument_id) ||
            (!exchange.empty() && exchange != o->req.exchange_id) ||
            (!sys_id.empty() && sys_id != own)) {
          continue;
        }
        out.emplace_back();
        ToOrder(*o, day, &out.back());
      }
      return send_all(out);
    }
    case kind::kReqQryTrade: {
      auto q = read_record<CThostFtdcQryTradeField>(payload);
      std::string instrument = GetText(q.InstrumentID), exchange = GetText(q.ExchangeID);
      std::vector<CThostFtdcTradeField> out;
      for (const Trade& t : account->trades) {
        if ((!instrument.empty() && instrument != t.instrument_id) ||
            (!exchange.empty() && exchange != t.exchange_id)) {
          continue;
        }
        out.emplace_back();
        ToTrade(t, day, &out.back());
      }
      return send_all(out);
    }
    case kind::kReqQryInvestorPosition: {
      auto q = read_record<CThostFtdcQryInvestorPositionField>(payload);
      std::string instrument = GetText(q.InstrumentID);
      std::vector<CThostFtdcInvestorPositionField> out;
      for (const PositionRow& r : engine_.Positions(*account)) {
        if (!instrument.empty() && instrument != r.instrument) continue;
        out.emplace_back();
        ToPosition(r, spec, day, &out.back());
      }
      return send_all(out);
    }
    case kind::kReqQryTradingAccount: {
      CThostFtdcTradingAccountField f;
      ToTradingAccount(engine_.GetFunds(*account), spec, day, &f);
      return Answer(c, kind, request_id, true, &f, sizeof(f));
    }
    case kind::kReqQryInvestor: {
      CThostFtdcInvestorField f;
      zero(&f);
      copy_text_to(f.InvestorID, spec.investor_id);
      copy_text_to(f.BrokerID, spec.broker_id);
      copy_text_to(f.InvestorGroupID, "SIM");
      put_gbk(f.InvestorName, spec.name);
      f.IdentifiedCardType = '1';
      copy_text_to(f.IdentifiedCardNo, "000000000000000000");
      f.IsActive = 1;
      copy_text_to(f.OpenDate, day);
      return Answer(c, kind, request_id, true, &f, sizeof(f));
    }
    case kind::kReqQryTradingCode: {
      std::vector<CThostFtdcTradingCodeField> out;
      for (const char* exchange : {"SHFE", "INE", "DCE", "CZCE", "CFFEX", "GFEX"}) {
        out.emplace_back();
        CThostFtdcTradingCodeField& f = out.back();
        zero(&f);
        copy_text_to(f.InvestorID, spec.investor_id);
        copy_text_to(f.BrokerID, spec.broker_id);
        copy_text_to(f.ExchangeID, exchange);
        copy_text_to(f.ClientID, spec.investor_id);
        f.IsActive = 1;
        f.ClientIDType = '1';
      }
      return send_all(out);
    }
    case kind::kReqQryInstrumentMarginRate:
    case kind::kReqQryInstrumentCommissionRate: {
      // Both requests start with BrokerID, InvestorID and InstrumentID.
      auto q = read_record<CThostFtdcQryInstrumentCommissionRateField>(payload);
      std::string instrument = GetText(q.InstrumentID);
      std::vector<CThostFtdcInstrumentMarginRateField> margins;
      std::vector<CThostFtdcInstrumentCommissionRateField> fees;
      for (const InstrumentSpec& s : engine_.instruments()) {
        if (!instrument.empty() && instrument != s.id) continue;
        if (kind == kind::kReqQryInstrumentMarginRate) {
          margins.emplace_back();
          CThostFtdcInstrumentMarginRateField& f = margins.back();
          zero(&f);
          copy_text_to(f.InstrumentID, s.id);
          f.InvestorRange = '1';
          copy_text_to(f.BrokerID, spec.broker_id);
          copy_text_to(f.InvestorID, spec.investor_id);
          f.HedgeFlag = '1';
          f.LongMarginRatioByMoney = s.margin_ratio;
          f.ShortMarginRatioByMoney = s.margin_ratio;
        } else {
          fees.emplace_back();
          CThostFtdcInstrumentCommissionRateField& f = fees.back();
          zero(&f);
          copy_text_to(f.InstrumentID, s.id);
          f.InvestorRange = '1';
          copy_text_to(f.BrokerID, spec.broker_id);
          copy_text_to(f.InvestorID, spec.investor_id);
          f.OpenRatioByMoney = s.fee_open_money;
          f.OpenRatioByVolume = s.fee_open_lot;
          f.CloseRatioByMoney = s.fee_close_money;
          f.CloseRatioByVolume = s.fee_close_lot;
          f.CloseTodayRatioByMoney = s.fee_today_money;
          f.CloseTodayRatioByVolume = s.fee_today_lot;
        }
      }
      if (kind == kind::kReqQryInstrumentMarginRate) return send_all(margins);
      return send_all(fees);
    }
    case kind::kReqQryExchange: {
      auto q = read_record<CThostFtdcQryExchangeField>(payload);
      std::string wanted = GetText(q.ExchangeID);
      std::vector<CThostFtdcExchangeField> out;
      for (const char* exchange : {"SHFE", "INE", "DCE", "CZCE", "CFFEX", "GFEX"}) {
        if (!wanted.empty() && wanted != exchange) continue;
        out.emplace_back();
        zero(&out.back());
        copy_text_to(out.back().ExchangeID, exchange);
        put_gbk(out.back().ExchangeName, ExchangeName(exchange));
        out.back().ExchangeProperty = '0';
      }
      return send_all(out);
    }
    case kind::kReqQryInstrument: {
      auto q = read_record<CThostFtdcQryInstrumentField>(payload);
      std::string instrument = GetText(q.InstrumentID), exchange = GetText(q.ExchangeID);
      std::string product = GetText(q.ProductID);
      std::vector<CThostFtdcInstrumentField> out;
      for (const InstrumentSpec& s : engine_.instruments()) {
        if ((!instrument.empty() && instrument != s.id) ||
            (!exchange.empty() && exchange != s.exchange) ||
            (!product.empty() && product != s.product)) {
          continue;
        }
        out.emplace_back();
        ToInstrument(s, day, &out.back());
      }
      return send_all(out);
    }
    case kind::kReqQryDepthMarketData: {
      auto q = read_record<CThostFtdcQryDepthMarketDataField>(payload);
      std::string instrument = GetText(q.InstrumentID);
      std::vector<CThostFtdcDepthMarketDataField> out;
      for (const InstrumentSpec& s : engine_.instruments()) {
        if (!instrument.empty() && instrument != s.id) continue;
        out.emplace_back();
        ToDepth(s, *engine_.GetQuote(s.id), day, &out.back());
      }
      return send_all(out);
    }
    case kind::kReqQrySettlementInfo: {
      // One statement per trading day: the one being traded, valued as if settled now.
      auto q = read_record<CThostFtdcQrySettlementInfoField>(payload);
      std::string wanted = GetText(q.TradingDay);
      if (!wanted.empty() && wanted != day) return EmptyAnswer(c, kind, request_id);
      // Cut at a fixed size wherever it falls, even inside a character, as brokers do.
      std::string text = utf8_to_gbk(simbroker::SettlementStatement(engine_, *account));
      std::vector<CThostFtdcSettlementInfoField> out;
      for (const std::string& piece : CutPieces(text, kSettlementPiece)) {
        out.emplace_back();
        CThostFtdcSettlementInfoField& f = out.back();
        zero(&f);
        copy_text_to(f.TradingDay, day);
        f.SettlementID = 1;
        copy_text_to(f.BrokerID, spec.broker_id);
        copy_text_to(f.InvestorID, spec.investor_id);
        f.SequenceNo = static_cast<int>(out.size());
        std::memcpy(f.Content, piece.data(), piece.size());
      }
      return send_all(out);
    }
    case kind::kReqQryInvestorPositionDetail: {
      auto q = read_record<CThostFtdcQryInvestorPositionDetailField>(payload);
      std::string instrument = GetText(q.InstrumentID);
      std::vector<CThostFtdcInvestorPositionDetailField> out;
      for (const PositionDetail& lot : account->details) {
        const InstrumentSpec* is = engine_.FindInstrument(lot.instrument);
        if (!is || lot.volume <= 0 || (!instrument.empty() && instrument != lot.instrument)) {
          continue;
        }
        out.emplace_back();
        ToPositionDetail(lot, *is, engine_.MarkPrice(*is), spec, day, &out.back());
      }
      return send_all(out);
    }
    case kind::kReqQryTransferBank:
    case kind::kReqQryContractBank: {
      // Both requests name a bank id and a branch id; the contract-bank one after BrokerID.
      std::string bank_id, branch_id;
      if (kind == kind::kReqQryTransferBank) {
        auto q = read_record<CThostFtdcQryTransferBankField>(payload);
        bank_id = GetText(q.BankID);
        branch_id = GetText(q.BankBrchID);
      } else {
        auto q = read_record<CThostFtdcQryContractBankField>(payload);
        bank_id = GetText(q.BankID);
        branch_id = GetText(q.BankBrchID);
      }
      std::vector<CThostFtdcTransferBankField> banks;
      std::vector<CThostFtdcContractBankField> contracts;
      for (const TransferBank& b : TransferBanks()) {
        if ((!bank_id.empty() && bank_id != b.bank_id) ||
            (!branch_id.empty() && branch_id != b.branch_id)) {
          continue;
        }
        if (kind == kind::kReqQryTransferBank) {
          banks.emplace_back();
          zero(&banks.back());
          copy_text_to(banks.back().BankID, b.bank_id);
          copy_text_to(banks.back().BankBrchID, b.branch_id);
          put_gbk(banks.back().BankName, b.name);
          banks.back().IsActive = 1;
        } else {
          contracts.emplace_back();
          zero(&contracts.back());
          copy_text_to(contracts.back().BrokerID, spec.broker_id);
          copy_text_to(contracts.back().BankID, b.bank_id);
          copy_text_to(contracts.back().BankBrchID, b.branch_id);
          put_gbk(contracts.back().BankName, b.name);
        }
      }
      if (kind == kind::kReqQryTransferBank) return send_all(banks);
      return send_all(contracts);
    }
    case kind::kReqQryTransferSerial: {
      auto q = read_record<CThostFtdcQryTransferSerialField>(payload);
      std::string bank_id = GetText(q.BankID);
      std::vector<CThostFtdcTransferSerialField> out;
      for (const BankResult& t : account->transfers) {
        if (!bank_id.empty() && bank_id != t.req.bank_id) continue;
        out.emplace_back();
        ToTransferSerial(t, spec, day, &out.back());
      }
      return send_all(out);
    }
    case kind::kReqQrySettlementInfoConfirm: {
      if (!account->settlement_confirmed) return EmptyAnswer(c, kind, request_id);
      CThostFtdcSettlementInfoConfirmField f;
      zero(&f);
      copy_text_to(f.BrokerID, spec.broker_id);
      copy_text_to(f.InvestorID, spec.investor_id);
      copy_text_to(f.ConfirmDate, account->confirm_date);
      copy_text_to(f.ConfirmTime, account->confirm_time);
      return Answer(c, kind, request_id, true, &f, sizeof(f));
    }
    case kind::kReqQryAccountregister: {
      auto q = read_record<CThostFtdcQryAccountregisterField>(payload);
      std::string bank_id = GetText(q.BankID);
      std::vector<CThostFtdcAccountregisterField> out;
      for (const BankState& b : account->banks) {
        if (!bank_id.empty() && bank_id != b.spec.bank_id) continue;
        out.emplace_back();
        ToAccountregister(b, spec, day, &out.back());
      }
      return send_all(out);
    }
    default:
      // Everything else of the query table: the broker has nothing to report.
      return EmptyAnswer(c, kind, request_id);
  }
}

void SimBroker::HandleMd(Connection* c, uint32_t kind, int32_t request_id, const uint8_t* payload,
                         uint32_t length) {
  switch (kind) {
    case kind::kMdReqUserLogin:
    case kind::kMdReqUserLogout:
      if (length != RequestRecordSize(kind)) {
        Close(c, "kind " + std::to_string(kind) + " with " + std::to_string(length) +
                     " payload bytes");
        return;
      }
      if (kind == kind::kMdReqUserLogin) {
        Login(c, request_id, payload);
      } else {
        auto rsp = read_record<CThostFtdcUserLogoutField>(payload);
        c->logged_in = false;
        Info(c).logged_in = false;
        Answer(c, kind, request_id, true, &rsp, sizeof(rsp));
      }
      return;
    case kind::kSubscribeMarketData:
    case kind::kUnSubscribeMarketData:
      break;
    default:
      Close(c, "kind " + std::to_string(kind) + " is no market-data request");
      return;
  }
  if (length % kInstrumentIdSize != 0) {
    Close(c, "instrument list of " + std::to_string(length) + " bytes");
    return;
  }
  size_t count = length / kInstrumentIdSize;
  std::vector<std::string> fresh;
  for (size_t i = 0; i < count; ++i) {
    CThostFtdcSpecificInstrumentField f;
    std::memcpy(&f, payload + i * kInstrumentIdSize, sizeof(f));
    f.InstrumentID[sizeof(f.InstrumentID) - 1] = '\0';
    std::string id = GetText(f.InstrumentID);
    int error = 0;
    auto it = std::find(c->subscriptions.begin(), c->subscriptions.end(), id);
    if (!c->logged_in) {
      error = err::kNotLoggedIn;
    } else if (kind == kind::kSubscribeMarketData) {
      if (!engine_.FindInstrument(id)) {
        error = err::kInstrumentNotFound;
      } else if (it == c->subscriptions.end()) {
        c->subscriptions.push_back(id);
        fresh.push_back(id);
      }
    } else if (it != c->subscriptions.end()) {
      c->subscriptions.erase(it);
    }
    ErrorInfo e = MakeError(error);
    Answer(c, kind, request_id, i + 1 == count, &f, sizeof(f), error ? &e : nullptr);
  }
  // A new subscriber gets the current quote at once.
  for (const std::string& id : fresh) SendDepth(c, id);
}

void SimBroker::SendDepth(Connection* c, const std::string& instrument) {
  const InstrumentSpec* spec = engine_.FindInstrument(instrument);
  const Quote* quote = engine_.GetQuote(instrument);
  if (!spec || !quote) return;
  CThostFtdcDepthMarketDataField f;
  ToDepth(*spec, *quote, engine_.trading_day(), &f);
  FrameHeader h;
  h.kind = kind::kRtnDepthMarketData;
  AppendFrame(c->out, h, &f, sizeof(f));
}

void SimBroker::PublishFlow(Connection* c) {
  Account* account = engine_.FindAccount(c->investor);
  if (!account) return;
  const std::string& day = engine_.trading_day();
  while (c->flow_cursor < account->flow.size()) {
    const FlowRecord& r = account->flow[c->flow_cursor];
    ++c->flow_cursor;
    FrameHeader h;
    h.flow = kFlowPrivate;
    h.sequence = static_cast<uint32_t>(c->flow_cursor);
    switch (r.kind) {
      case FlowRecord::Kind::kOrder: {
        CThostFtdcOrderField f;
        ToOrder(r.order(), day, &f);
        h.kind = kind::kRtnOrder;
        AppendFrame(c->out, h, &f, sizeof(f));
        break;
      }
      case FlowRecord::Kind::kTrade: {
        CThostFtdcTradeField f;
        ToTrade(r.trade(), day, &f);
        h.kind = kind::kRtnTrade;
        AppendFrame(c->out, h, &f, sizeof(f));
        break;
      }
      case FlowRecord::Kind::kErrOrderInsert: {
        CThostFtdcInputOrderField f;
        ToInputOrder(r.order().req, &f);
        ErrorInfo e = MakeError(r.error_id);
        h.kind = kind::kErrRtnOrderInsert;
        AppendFrame(c->out, h, &f, sizeof(f), &e);
        break;
      }
      case FlowRecord::Kind::kErrOrderAction: {
        CThostFtdcOrderActionField f;
        ActionRecord a = r.action();
        a.status_msg = ErrorText(r.error_id);
        ToOrderAction(a, &f);
        ErrorInfo e = MakeError(r.error_id);
        h.kind = kind::kErrRtnOrderAction;
        AppendFrame(c->out, h, &f, sizeof(f), &e);
        break;
      }
      case FlowRecord::Kind::kBank: {
        const AccountSpec& spec = account->spec;
        ErrorInfo e = MakeError(r.error_id);
        if (r.bank().req.type == BankRequest::Type::kQueryBalance) {
          if (r.error_id == 0) {
            CThostFtdcNotifyQueryAccountField f;
            ToNotifyQueryAccount(r.bank(), spec, day, &f);
            h.kind = kind::kRtnQueryBankBalanceByFuture;
            AppendFrame(c->out, h, &f, sizeof(f));
          } else {
            CThostFtdcReqQueryAccountField f;
            ToReqQueryAccount(r.bank(), spec, day, &f);
            h.kind = kind::kErrRtnQueryBankBalanceByFuture;
            AppendFrame(c->out, h, &f, sizeof(f), &e);
          }
          break;
        }
        bool to_future = r.bank().req.type == BankRequest::Type::kBankToFuture;
        if (r.error_id == 0) {
          CThostFtdcRspTransferField f;
          ToRspTransfer(r.bank(), spec, day, &f);
          h.kind =
              to_future ? kind::kRtnFromBankToFutureByFuture : kind::kRtnFromFutureToBankByFuture;
          AppendFrame(c->out, h, &f, sizeof(f));
        } else {
          CThostFtdcReqTransferField f;
          ToReqTransfer(r.bank(), spec, day, &f);
          h.kind =
              to_future ? kind::kErrRtnBankToFutureByFuture : kind::kErrRtnFutureToBankByFuture;
          AppendFrame(c->out, h, &f, sizeof(f), &e);
        }
        break;
      }
    }
  }
}

void SimBroker::Publish() {
  for (auto& c : connections_) {
    if (!c->dead && c->logged_in && c->hello.client_kind == kClientTrader) PublishFlow(c.get());
  }
  std::vector<std::string> changed = engine_.TakeChangedQuotes();
  if (changed.empty()) return;
  for (auto& c : connections_) {
    if (c->dead || !c->logged_in || c->hello.client_kind != kClientMd) continue;
    for (const std::string& id : changed) {
      if (std::find(c->subscriptions.begin(), c->subscriptions.end(), id) !=
          c->subscriptions.end()) {
        SendDepth(c.get(), id);
      }
    }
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

std::optional<Quote> SimBroker::GetQuote(const std::string& instrument) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const Quote* q = engine_.GetQuote(instrument);
  if (!q) return std::nullopt;
  return *q;
}

std::vector<SessionInfo> SimBroker::Sessions() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return sessions_;
}

std::vector<std::string> SimBroker::TraderLibraries(const std::string& investor_id) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::vector<std::string> names;
  for (const SessionInfo& s : sessions_) {
    if (s.client_kind == kClientTrader && s.investor_id == investor_id) {
      names.push_back(s.library_name);
    }
  }
  return names;
}

int SimBroker::DropConnections(const std::string& investor_id) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  int count = 0;
  for (auto& c : connections_) {
    if (c->dead || c->investor != investor_id || investor_id.empty()) continue;
    Close(c.get(), "dropped by the broker's control");
    ++count;
  }
  Wake();
  return count;
}

std::optional<Funds> SimBroker::GetFunds(const std::string& investor_id) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const Account* account = engine_.FindAccount(investor_id);
  if (!account) return std::nullopt;
  return engine_.GetFunds(*account);
}

std::vector<PositionRow> SimBroker::GetPositions(const std::string& investor_id) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const Account* account = engine_.FindAccount(investor_id);
  if (!account) return {};
  return engine_.Positions(*account);
}

std::vector<Order> SimBroker::GetOrders(const std::string& investor_id) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const Account* account = engine_.FindAccount(investor_id);
  std::vector<Order> out;
  if (!account) return out;
  for (int seq : account->orders) out.push_back(*engine_.FindOrder(seq));
  return out;
}

SimBroker::Connection* SimBroker::FindSession(int session_id) {
  for (auto& c : connections_) {
    if (!c->dead && c->said_hello && c->session_id == session_id) return c.get();
  }
  return nullptr;
}

int SimBroker::TakeRefusal(Connection* c, uint32_t kind, const std::string& investor_id) {
  for (auto it = refusals_.begin(); it != refusals_.end(); ++it) {
    if (it->kind != kind || (!it->investor_id.empty() && it->investor_id != investor_id)) {
      continue;
    }
    int error = it->error_id;
    refusals_.erase(it);
    print_log("simbroker: session %d request %u refused by the controls with error %d",
              c->session_id, kind, error);
    return error;
  }
  return 0;
}

void SimBroker::HandleControl(Connection* c, uint32_t kind, int32_t request_id,
                              const uint8_t* payload, uint32_t length) {
  auto answer = [&](uint32_t answer_kind, ControlStatus status, const std::string& text) {
    size_t at = 0;
    do {
      size_t n = std::min(kControlPiece, text.size() - at);
      std::string body(sizeof(int32_t), '\0');
      int32_t code = status;
      std::memcpy(body.data(), &code, sizeof(code));
      body.append(text, at, n);
      at += n;
      Answer(c, answer_kind, request_id, at >= text.size(), body.data(), body.size());
    } while (at < text.size());
  };
  if (c->close_after_flush) return;  // refused already: nothing more is read
  if (kind == kind::kControlAuth) {
    if (length > kMaxControlSecret) {
      Close(c, "control secret longer than the limit");
      return;
    }
    std::string given(reinterpret_cast<const char*>(payload), length);
    const std::string& secret = engine_.config().control_secret;
    if (secret.empty() || SameSecret(given, secret)) {
      c->control_authorized = true;
      answer(kind, kControlDone, "");
    } else {
      // The secret itself is never logged.
      print_log("simbroker: session %d: wrong control secret", c->session_id);
      answer(kind, kControlNotAuthorized, "wrong control secret\n");
      c->close_after_flush = true;
    }
    return;
  }
  if (kind != kind::kControlCommand) {
    Close(c, "kind " + std::to_string(kind) + " is no control request");
    return;
  }
  if (!c->control_authorized) {
    print_log("simbroker: session %d: control command without the control secret", c->session_id);
    answer(kind, kControlNotAuthorized, "the broker asks for its control secret\n");
    c->close_after_flush = true;
    return;
  }
  std::vector<std::string> words;
  const char* text = reinterpret_cast<const char*>(payload);
  size_t at = 0;
  while (at < length) {
    const void* end = std::memchr(text + at, '\0', length - at);
    if (!end) {
      Close(c, "control command word without its terminating NUL");
      return;
    }
    size_t n = static_cast<size_t>(static_cast<const char*>(end) - (text + at));
    words.emplace_back(text + at, n);
    at += n + 1;
  }
  std::string joined;
  for (const std::string& w : words) joined += (joined.empty() ? "" : " ") + w;
  print_log("simbroker: session %d control: %s", c->session_id, joined.c_str());
  std::string output;
  ControlStatus status = Control(words, &output);
  answer(kind, status, output);
}

void SimBroker::ApplyReplay(uint64_t now_ms) {
  for (const ReplayRow* row : replay_.TakeDue(now_ms)) {
    const InstrumentSpec* spec = engine_.FindInstrument(row->instrument);
    if (!spec) {
      if (replay_unknown_.insert(row->instrument).second) {
        print_log("simbroker: replay: unknown instrument %s skipped", row->instrument.c_str());
      }
      continue;
    }
    Quote q = row->quote;
    // A row without a touch quotes one tick around its last price.
    if (q.bid[0] <= 0) q.bid[0] = q.last;
    if (q.ask[0] <= 0) q.ask[0] = spec->round_to_tick(q.bid[0] + spec->tick);
    for (int i = 0; i < kLevels; ++i) {
      if (q.bid[i] > 0 && q.bid_volume[i] <= 0) q.bid_volume[i] = kReplayDefaultVolume;
      if (q.ask[i] > 0 && q.ask_volume[i] <= 0) q.ask_volume[i] = kReplayDefaultVolume;
    }
    engine_.SetQuote(row->instrument, q);
    // Each row is its own depth push, so subscribers see every row in order.
    Publish();
  }
}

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

int SimBroker::InsertOrderAs(const TerminalOrder& o, Order* placed) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Account* account = engine_.FindAccount(o.investor_id);
  if (!account) return err::kInvalidLogin;
  TerminalId t = o.terminal.session_id ? o.terminal : OtherTerminal(o.investor_id);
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
  if (!error && placed) *placed = *engine_.FindOrder(account->orders.back());
  print_log("simbroker: the controls placed an order on %s as session %d: %d",
            o.investor_id.c_str(), t.session_id, error);
  Publish();
  Wake();
  return error;
}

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
    if (!o || o->req.investor_id != cancel.investor_id) return err::kOrderNotFound;
    req.exchange_id = o->req.exchange_id;
    req.order_sys_id = o->order_sys_id;
    req.instrument_id = o->req.instrument_id;
  } else if (!cancel.order_sys_id.empty()) {
    req.exchange_id = cancel.exchange_id;
    req.order_sys_id = cancel.order_sys_id;
  } else {
    req.order_ref = cancel.order_ref;
    req.front_id = t.front_id;
    req.session_id = t.session_id;
  }
  std::string why;
  int error = engine_.CancelOrder(account, req, t.front_id, t.session_id, &why);
  Publish();
  Wake();
  return error;
}

int SimBroker::FillOrder(int broker_order_seq, double price, int volume) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (volume == 0) {
    const Order* o = engine_.FindOrder(broker_order_seq);
    if (o) volume = o->volume_left();
  }
  int error = engine_.FillOrder(broker_order_seq, price, volume);
  Publish();
  Wake();
  return error;
}

bool SimBroker::DropSession(int session_id) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Connection* c = FindSession(session_id);
  if (!c) return false;
  Close(c, "dropped by the broker's control");
  Wake();
  return true;
}

bool SimBroker::DelaySession(int session_id, int delay_ms) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Connection* c = FindSession(session_id);
  if (!c || delay_ms < 0) return false;
  c->delay_ms = delay_ms;
  Info(c).delay_ms = delay_ms;
  print_log("simbroker: session %d answers delayed by %d ms", session_id, delay_ms);
  Wake();
  return true;
}

void SimBroker::RefuseNext(uint32_t kind, int error_id, const std::string& investor_id) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  refusals_.push_back({kind, error_id, investor_id});
}

bool SimBroker::SetTradeFirst(const std::string& investor_id, bool on) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (investor_id.empty()) {
    for (const std::string& id : engine_.AccountIds()) engine_.FindAccount(id)->trade_first = on;
    return true;
  }
  Account* account = engine_.FindAccount(investor_id);
  if (!account) return false;
  account->trade_first = on;
  return true;
}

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

ControlStatus SimBroker::Control(const std::vector<std::string>& words, std::string* output) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return ExecuteControl(this, words, output);
}

std::vector<std::string> SimBroker::AccountIds() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return engine_.AccountIds();
}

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
  return simbroker::SettlementStatement(engine_, *account);
}

}  // namespace simbroker
