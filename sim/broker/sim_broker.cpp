#include "sim/broker/sim_broker.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "common/clock.h"
#include "common/gbk.h"
#include "common/log.h"
#include "common/text_helpers.h"
#include "common/thread_base.h"
#include "sim/broker/net.h"
#include "sim/broker/protocol.h"
#include "sim/broker/records.h"

namespace simbroker {

namespace {

// A client that stops reading is dropped once this much waits for it.
constexpr size_t kMaxPendingOutput = 64u << 20;
// The statement piece size: Content holds 500 bytes and its terminator.
constexpr size_t kSettlementPiece = sizeof(CThostFtdcSettlementInfoField::Content) - 1;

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

std::string local_text(const char* format) {
  time_t now = time(nullptr);
  struct tm tm_now;
  localtime_r(&now, &tm_now);
  char text[32];
  strftime(text, sizeof(text), format, &tm_now);
  return text;
}

bool is_query(uint32_t kind) {
  return kind == kind::kReqQueryMaxOrderVolume ||
         (kind >= kind::kReqQryOrder && kind <= kind::kReqQryBrokerTradingAlgos) ||
         kind == kind::kReqQryAccountregister;
}

}  // namespace

struct SimBroker::Connection {
  int fd = -1;
  FrameReader reader;
  std::string out;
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
        entries.push_back({c->fd, true, !c->out.empty()});
        polled.push_back(c.get());
      }
      int interval = engine_.config().quote_interval_ms;
      if (interval > 0) {
        uint64_t now = clock_now_ms();
        timeout = next_walk_ms_ > now ? static_cast<int>(next_walk_ms_ - now) : 0;
      }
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
    int fd = net::Accept(listen_fd_);
    if (fd < 0) return;
    auto c = std::make_unique<Connection>();
    c->fd = fd;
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
  if ((hello.client_kind != kClientTrader && hello.client_kind != kClientMd) ||
      hello.private_resume > kResumeQuick || hello.public_resume > kResumeQuick ||
      hello.reconnect > 1) {
    Close(c, "hello with an unknown client kind or resume type");
    return;
  }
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
            hello.client_kind == kClientTrader ? "trader" : "market data",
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
  std::string now = local_text("%H:%M:%S");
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
  } else {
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
      int error = engine_.Authenticate(GetText(req.BrokerID), GetText(req.UserID),
                                       GetText(req.AppID), GetText(req.AuthCode));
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
      int error =
          engine_.CancelOrder(account, FromInputOrderAction(f), c->front_id, c->session_id, &why);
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
    default:
      break;
  }
  if (is_query(kind)) {
    if (!c->logged_in) return not_logged_in();
    HandleQuery(c, kind, request_id, payload);
    return;
  }
  // Password changes, parked orders and bank transfers: echoed with a refusal.
  if (!c->logged_in) return not_logged_in();
  ErrorInfo e = MakeError(err::kNotSupported);
  Answer(c, kind, request_id, true, payload, size, &e);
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
      // Cut at a fixed size wherever it falls, even inside a character, as brokers do.
      std::string text = utf8_to_gbk(engine_.SettlementText(*account));
      std::vector<CThostFtdcSettlementInfoField> out;
      for (size_t at = 0; at < text.size(); at += kSettlementPiece) {
        out.emplace_back();
        CThostFtdcSettlementInfoField& f = out.back();
        zero(&f);
        copy_text_to(f.TradingDay, day);
        f.SettlementID = 1;
        copy_text_to(f.BrokerID, spec.broker_id);
        copy_text_to(f.InvestorID, spec.investor_id);
        f.SequenceNo = static_cast<int>(out.size());
        size_t n = std::min(kSettlementPiece, text.size() - at);
        std::memcpy(f.Content, text.data() + at, n);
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
      CThostFtdcAccountregisterField f;
      zero(&f);
      copy_text_to(f.TradeDay, day);
      copy_text_to(f.BankID, "1");
      copy_text_to(f.BankBranchID, "0000");
      std::string masked =
          "6222********" +
          spec.investor_id.substr(spec.investor_id.size() > 4 ? spec.investor_id.size() - 4 : 0);
      copy_text_to(f.BankAccount, masked);
      copy_text_to(f.BrokerID, spec.broker_id);
      copy_text_to(f.AccountID, spec.investor_id);
      f.IdCardType = '1';
      put_gbk(f.CustomerName, spec.name);
      copy_text_to(f.CurrencyID, "CNY");
      f.OpenOrDestroy = '1';
      copy_text_to(f.RegDate, day);
      f.CustType = '0';
      f.BankAccType = '1';
      return Answer(c, kind, request_id, true, &f, sizeof(f));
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
        ToOrder(r.order, day, &f);
        h.kind = kind::kRtnOrder;
        AppendFrame(c->out, h, &f, sizeof(f));
        break;
      }
      case FlowRecord::Kind::kTrade: {
        CThostFtdcTradeField f;
        ToTrade(r.trade, day, &f);
        h.kind = kind::kRtnTrade;
        AppendFrame(c->out, h, &f, sizeof(f));
        break;
      }
      case FlowRecord::Kind::kErrOrderInsert: {
        CThostFtdcInputOrderField f;
        ToInputOrder(r.order.req, &f);
        ErrorInfo e = MakeError(r.error_id);
        h.kind = kind::kErrRtnOrderInsert;
        AppendFrame(c->out, h, &f, sizeof(f), &e);
        break;
      }
      case FlowRecord::Kind::kErrOrderAction: {
        CThostFtdcOrderActionField f;
        ActionRecord a = r.action;
        a.status_msg = ErrorText(r.error_id);
        ToOrderAction(a, &f);
        ErrorInfo e = MakeError(r.error_id);
        h.kind = kind::kErrRtnOrderAction;
        AppendFrame(c->out, h, &f, sizeof(f), &e);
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
  for (auto& c : connections_) {
    if (c->dead || c->out.empty()) continue;
    size_t sent = 0;
    while (sent < c->out.size()) {
      int n = net::Send(c->fd, c->out.data() + sent, c->out.size() - sent);
      if (n == net::kWouldBlock) break;
      if (n < 0) {
        Close(c.get(), "send failed");
        break;
      }
      sent += static_cast<size_t>(n);
    }
    c->out.erase(0, sent);
    if (c->out.size() > kMaxPendingOutput) Close(c.get(), "the client does not read");
  }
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

}  // namespace simbroker
