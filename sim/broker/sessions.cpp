// Sessions: the hello, the login, and the table of every connection that said hello.
#include <algorithm>

#include "common/log.h"
#include "sim/broker/connection.h"
#include "sim/broker/local_time.h"
#include "sim/broker/records.h"

namespace simbroker {

// The SessionInfo is the copy of a session's state that Sessions() lists and that outlives the
// connection, so a change to a listed field has to be made here as well as in the Connection.
SessionInfo& SimBroker::Info(Connection* c) { return c->info; }

// Appends first and trims from the front, so the oldest closed session goes first: with 2 kept,
// closing sessions 4, 5 and 6 in that order leaves 5 and 6. A limit of 0 drops the new entry again
// at once.
void SimBroker::KeepClosedSession(const SessionInfo& info) {
  closed_sessions_.push_back(info);
  // Clamped before the cast: a negative setting turned into size_t would become a huge limit and
  // nothing would be trimmed.
  size_t keep = static_cast<size_t>(std::max(engine_.config().sessions_kept, 0));
  while (closed_sessions_.size() > keep) closed_sessions_.pop_front();
}

// Sorts a frame by the state of its connection: the hello comes first and once, then the client
// kind named in it picks the handler. A frame that breaks these rules closes the connection
// instead of getting an error answer.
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
  // Tested before the client kinds part, so a heartbeat is accepted from all three of them, but
  // only after the hello.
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
  // A size of 0 means no such request, so a gap inside the trader range ends the same way as a
  // kind outside it.
  bool trader_kind = kind >= kind::kFirstTraderRequest && kind <= kind::kLastTraderRequest;
  size_t expected = trader_kind ? RequestRecordSize(kind) : 0;
  if (expected == 0) {
    Close(c, "kind " + std::to_string(kind) + " is no trader request");
    return;
  }
  // The length must match exactly, because HandleTrader is not given it and its handlers read
  // whole records from the payload.
  if (length != expected) {
    Close(c, "kind " + std::to_string(kind) + " with " + std::to_string(length) +
                 " payload bytes instead of " + std::to_string(expected));
    return;
  }
  HandleTrader(c, kind, request_id, payload);
}

// Checks everything before it writes to the connection, so a refused hello leaves said_hello false
// and uses up no session id.
void SimBroker::HandleHello(Connection* c, const uint8_t* payload, uint32_t length) {
  // Must precede read_record, which takes a whole Hello from the payload.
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
      hello.reconnect > 1 || hello.flavour > kLastFlavour) {
    Close(c, "hello with an unknown client kind, resume type or flavour");
    return;
  }
  if (hello.client_kind == kClientControl && !c->loopback) {
    Close(c, "control connection from a non-loopback address");
    return;
  }
  // Without a configured secret a control connection counts as authorised from its hello on; with
  // one the flag starts out false. For the other client kinds it is false either way.
  c->control_authorized =
      hello.client_kind == kClientControl && engine_.config().control_secret.empty();
  c->said_hello = true;
  c->hello = hello;
  c->front_id = engine_.config().front_id;
  // OtherTerminal draws from the same counter, and CommitDay hands it to the day's store, so
  // connections and control terminals are numbered in one sequence.
  c->session_id = next_session_id_++;
  SessionInfo& info = c->info;
  info.front_id = c->front_id;
  info.session_id = c->session_id;
  info.client_kind = hello.client_kind;
  info.library_name = GetText(hello.library_name);
  info.flavour = hello.flavour;
  info.connected = true;
  print_log("simbroker: session %d hello from %s (%s%s)", c->session_id, info.library_name.c_str(),
            hello.client_kind == kClientTrader
                ? "trader"
                : (hello.client_kind == kClientMd ? "market data" : "control"),
            hello.reconnect ? ", reconnection" : "");

  Welcome w;
  // The struct is sent as raw bytes, so padding and the unused end of the text field are cleared
  // too.
  std::memset(&w, 0, sizeof(w));
  w.protocol_version = kProtocolVersion;
  w.front_id = c->front_id;
  w.session_id = c->session_id;
  SetText(w.trading_day, engine_.trading_day());
  FrameHeader h;
  h.kind = kind::kWelcome;
  AppendFrame(c->out, h, &w, sizeof(w));
}

// Fills one response record up front and sends it for success and refusal alike. A successful
// trader login then queues the flow head, the answer and the private flow, in that order.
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
  // The duplicate test comes first and covers market data too. TakeRefusal is reached only by a
  // trader connection that is not logged in yet.
  if (c->logged_in) {
    error = err::kDuplicateLogin;
  } else if (c->hello.client_kind == kClientMd) {
    error = 0;  // the market-data front takes any user, as brokers' fronts do
  } else if ((error = TakeRefusal(c, kind::kReqUserLogin, user)) == 0) {
    // Per flavour: B2C, XT, ZhiDa and Esunny logins carry no broker id, so none is
    // compared; B2C, XT and ZhiDa have no authentication step.
    uint8_t f = c->hello.flavour;
    bool no_broker_id =
        f == kFlavourB2c || f == kFlavourXt || f == kFlavourZhiDa || f == kFlavourEsunnyTrade;
    bool no_authentication = f == kFlavourB2c || f == kFlavourXt || f == kFlavourZhiDa;
    const Account* known = engine_.FindAccount(user);
    // Gives Engine::Login the account's own broker id to compare. The response was filled earlier
    // and still carries the id the client sent.
    if (no_broker_id && known) broker = known->spec.broker_id;
    error = engine_.Login(broker, user, GetText(req.Password),
                          no_authentication || (c->authenticated && c->authenticated_user == user));
  }
  // A refusal leaves the connection as it was: after a duplicate login the first one stays in
  // force.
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
  // Market-data users need no account here, so this branch has to return before the account is
  // looked up and read.
  if (c->hello.client_kind == kClientMd) {
    Answer(c, kind::kMdReqUserLogin, request_id, true, &rsp, sizeof(rsp));
    print_log("simbroker: session %d market-data login of %s", c->session_id, user.c_str());
    return;
  }
  Account* account = engine_.FindAccount(user);
  copy_text_to(rsp.MaxOrderRef, std::to_string(account->max_order_ref));
  // Where the flows stand goes first, so a client that saw more knows before the login
  // completes that the broker lost records.
  size_t flow_size = account->flow.size();
  // The size is taken once, so the head, the cursor limit below and the log line agree.
  FlowHead head{static_cast<uint32_t>(flow_size), 0};
  FrameHeader h;
  h.kind = kind::kFlowHead;
  AppendFrame(c->out, h, &head, sizeof(head));
  Answer(c, kind::kReqUserLogin, request_id, true, &rsp, sizeof(rsp));

  // Where the private flow starts for this connection.
  bool same_day = c->hello.flow_trading_day[0] == '\0' ||
                  GetText(c->hello.flow_trading_day) == engine_.trading_day();
  // Sequence numbers count within one trading day. A last number from another day is worth nothing
  // in today's flow and becomes 0, which replays from the start; a hello that names no day is
  // taken as today's.
  size_t after_last = same_day ? c->hello.private_last_seq : 0;
  // The cursor is the number of records the client already has. With 10 in the flow and 7 seen,
  // resume gives 7 and the 8th goes next, quick gives 10 and skips the backlog, and the remaining
  // type gives 0. A reconnection resumes whatever type it asked for.
  if (c->hello.reconnect || c->hello.private_resume == kResumeResume) {
    c->flow_cursor = after_last;
  } else if (c->hello.private_resume == kResumeQuick) {
    c->flow_cursor = flow_size;
  } else {
    c->flow_cursor = 0;
  }
  // A client may claim more than the flow holds, say 12 of 10; the cursor then stands at 10, not
  // past the end.
  c->flow_cursor = std::min(c->flow_cursor, flow_size);
  print_log("simbroker: session %d login of %s, private flow from %zu of %zu", c->session_id,
            user.c_str(), c->flow_cursor + 1, flow_size);
  // Comes last, since it needs the cursor and its records must follow the login answer.
  PublishFlow(c);
}

std::vector<SessionInfo> SimBroker::Sessions() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::vector<SessionInfo> out(closed_sessions_.begin(), closed_sessions_.end());
  for (const auto& c : connections_) {
    if (c->said_hello && !c->dead) out.push_back(c->info);
  }
  // SessionIDs are handed out in hello order.
  std::stable_sort(out.begin(), out.end(), [](const SessionInfo& a, const SessionInfo& b) {
    // The closed sessions lie in closing order, so session 5 may stand before session 3 until this
    // sort.
    return a.session_id < b.session_id;
  });
  return out;
}

// Gives one name per session, in session order, so a library that logged in twice appears twice.
// Closed sessions count as long as they are kept.
std::vector<std::string> SimBroker::TraderLibraries(const std::string& investor_id) const {
  std::vector<std::string> names;
  for (const SessionInfo& s : Sessions()) {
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
    // The empty id is ruled out because connections that have not logged in have no investor
    // either and would match it. Market-data logins set the investor too, so they are dropped
    // along with the traders.
    if (c->dead || c->investor != investor_id || investor_id.empty()) continue;
    Close(c.get(), "dropped by the broker's control");
    ++count;
  }
  Wake();
  return count;
}

// The caller holds the mutex, and must keep it for as long as it uses the returned pointer.
SimBroker::Connection* SimBroker::FindSession(int session_id) {
  for (auto& c : connections_) {
    if (!c->dead && c->said_hello && c->session_id == session_id) return c.get();
  }
  return nullptr;
}

bool SimBroker::DropSession(int session_id) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Connection* c = FindSession(session_id);
  if (!c) return false;
  Close(c, "dropped by the broker's control");
  Wake();
  return true;
}

// A delay of 0 is valid and takes an earlier delay away; a negative one is refused. The value is
// stored twice, for the connection itself and for the session list.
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

}  // namespace simbroker
