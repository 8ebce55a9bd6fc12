/*
 * Runs an Esunny trade client's requests over one broker session and turns the broker's records
 * into the client's callbacks. A request is checked on the caller's thread, gets its id and is
 * posted as a task, which asks the broker, waits and calls the spi. OrderInsert differs: it sends
 * at once and leaves a pending entry for AnswerInsert or FailInserts to resolve. The order of
 * calls is SetAddress, OnConnect, Login, then the rest. Tasks run one at a time and own the order
 * and instrument caches; what OrderInsert shares with them is guarded by state_mutex_.
 */
#include "sim/esunny/foreign_trade_api.h"

#include <cstring>
#include <utility>

#include "api/ctp/ctp_constants.h"
#include "api/esunny/es_record_io.h"
#include "common/intervals.h"
#include "common/text_helpers.h"
#include "sim/broker/protocol.h"
#include "sim/esunny/es_convert.h"
#include "sim/esunny/es_instrument.h"

namespace esunny {

namespace es = ESForeign;
namespace kind = simbroker::kind;
using es::get_text;
using simbridge::Frame;
using simbridge::Match;
using simbridge::RecordsOf;

namespace {

constexpr const char* kLibraryName = "ForeignTradeApi.so";
constexpr int kCallBoundMs = 10000;  // one request and its answers

// The records of a kind among the frames.
bool Matches(const std::string& wanted, const std::string& have) {
  // An empty filter lets everything through, which is how a query without a request record returns
  // all rows. Otherwise the texts must be equal, case included.
  return wanted.empty() || wanted == have;
}

}  // namespace

ForeignTradeApi::ForeignTradeApi(std::string certificate, std::string app_id)
    : certificate_(std::move(certificate)), app_id_(std::move(app_id)) {}

ForeignTradeApi::~ForeignTradeApi() = default;

// Callers fetch the client object anew for each callback instead of keeping the pointer, so that
// RegisterSpi or Release takes effect from the next callback on, even in the middle of a loop over
// rows.
es::IEsunnyTradeSpi* ForeignTradeApi::spi() const {
  // Without a client object, or once released, callbacks go to one that does nothing.
  static es::IEsunnyTradeSpi* const kNone = new es::IEsunnyTradeSpi();
  es::IEsunnyTradeSpi* s = spi_.load();
  return s ? s : kNone;
}

void ForeignTradeApi::Release() {
  if (thread_.on_thread()) {
    spi_.store(nullptr);  // nothing more for the client, even later in this task
    // From a callback: the thread ends after it and frees the object on its way out.
    thread_.StopFromTask([this] {
      session_.reset();
      delete this;
    });
    return;
  }
  // The thread stops before the session goes, because tasks use the session. Stop waits for a task
  // running on the thread, so a request under way can hold this up until its answer or its time
  // limit.
  thread_.Stop();
  session_.reset();
  delete this;
}

int ForeignTradeApi::RegisterSpi(es::IEsunnyTradeSpi* spi) {
  spi_.store(spi);
  return es::kEsOk;
}

// A positive id from the caller is used as it is. Otherwise the next own number is taken and
// written back: with 0 passed in and the counter at 7, the request gets 7 and the caller reads 7.
// A null pointer still gets a number, seen only in the callback.
int ForeignTradeApi::TakeRequestId(int* request_id) {
  if (request_id && *request_id > 0) return *request_id;
  int id = next_request_id_.fetch_add(1);
  if (request_id) *request_id = id;
  return id;
}

// Callers test the result as a condition, which relies on kEsOk being zero.
int ForeignTradeApi::CheckLoggedIn() const {
  if (!connected_.load()) return es::kEsNotConnected;
  return logged_in_.load() ? es::kEsOk : es::kEsNotLoggedIn;
}

// An empty client number means the logged-in user. Called from tasks, as it reads user_ without
// the lock.
std::string ForeignTradeApi::ClientOf(const char* client_no) const {
  std::string client = client_no;
  return client.empty() ? user_ : client;
}

int ForeignTradeApi::SetAddress(const es::TEsAddressField* address) {
  if (!address) return es::kEsBadArgument;
  es::TEsAddressField a = es::load_record<es::TEsAddressField>(address);
  std::string host = get_text(a.Ip);
  uint16_t port = a.Port;
  // The exchange comes last in the condition, so a bad address does not use up the single chance
  // to set one. Once a good address is taken, every further call is refused.
  if (host.empty() || port == 0 || address_set_.exchange(true)) return es::kEsBadArgument;
  std::string front = host + ":" + std::to_string(port);
  thread_.Post([this, front] { Connect(front); });
  return es::kEsOk;
}

void ForeignTradeApi::Connect(const std::string& front) {
  simbridge::SessionOptions options;
  options.library_name = kLibraryName;
  options.flavour = simbroker::kFlavourEsunnyTrade;
  options.reconnect = true;  // a lost connection is retried; the flow continues
  auto session = std::make_unique<simbridge::Session>(options);
  // Flow records go to the client on the link's thread when nothing else is under way.
  session->SetPushHandler([this](const Frame& f) { thread_.Deliver([this, f] { OnFlow(f); }); });
  // The flag is set at once so that a Login is accepted from here on; the callback is queued and
  // so comes after whatever task is running.
  session->SetOpenedHandler([this] {
    connected_.store(true);
    thread_.Post([this] { spi()->OnConnect(); });
  });
  // Clearing logged_in_ means that after a reconnect the client has to log in again before its
  // requests are accepted. Open inserts are failed before OnDisconnect, so the client has an
  // answer to each of them when it learns of the loss.
  session->SetClosedHandler([this](int reason) {
    connected_.store(false);
    logged_in_.store(false);
    thread_.Post([this, reason] {
      FailInserts(es::kEsErrLost);
      spi()->OnDisconnect(reason);
    });
  });
  // The plain pointer is taken before the move, which empties the local owner. The session is
  // stored before it connects, so that tasks started by its handlers find it in place.
  simbridge::Session* link = session.get();
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    session_ = std::move(session);
  }
  // The link keeps trying until the front answers; OnConnect says when.
  link->Connect(front);
}

// Blocks the calling task until the matcher ends the call, the link is lost or the time is up.
// Flow records arriving meanwhile are queued by Deliver and handled afterwards. Returns 0, a local
// error, or the first broker error among the frames; after a broker error the frames stay filled.
int ForeignTradeApi::Ask(uint32_t kind, const void* record, size_t size,
                         const simbridge::Matcher& matcher, int id, std::vector<Frame>* frames) {
  frames->clear();
  if (!session_) return es::kEsErrLost;
  int status = session_->Call(kind, id, record, size, matcher, frames, scaled_ms(kCallBoundMs));
  if (status == simbridge::kCallTimeout) return es::kEsErrTimeout;
  if (status != simbridge::kCallDone) return es::kEsErrLost;
  for (const Frame& f : *frames) {
    if (f.error_id() != 0) return f.error_id();
  }
  return 0;
}

// For plain requests: takes a session request id of its own, unrelated to the client's, and
// collects the answers to it.
int ForeignTradeApi::Ask(uint32_t kind, const void* record, size_t size,
                         std::vector<Frame>* frames) {
  if (!session_) return es::kEsErrLost;
  int32_t id = session_->NextRequestId();
  return Ask(kind, record, size, simbridge::AnswersTo(kind, id), id, frames);
}

// The texts are copied out of the caller's record before posting, so the record need not outlive
// the call. The return value only says that the login was queued; its result comes in OnRspLogin.
int ForeignTradeApi::Login(const es::TEsLoginReqField* login, int* request_id) {
  if (!login) return es::kEsBadArgument;
  if (!connected_.load()) return es::kEsNotConnected;
  es::TEsLoginReqField r = es::load_record<es::TEsLoginReqField>(login);
  std::string user = get_text(r.UserNo);
  if (user.empty()) return es::kEsBadArgument;
  std::string password = get_text(r.Password);
  int id = TakeRequestId(request_id);
  thread_.Post([this, user, password, id] { DoLogin(user, password, id); });
  return es::kEsOk;
}

// Authenticates, logs in, then replays the day. The client sees OnRspLogin first, then orders,
// then fills, then OnInitFinished. A failed login ends with OnRspLogin alone. Flow arriving during
// all this waits in the queue, so live notices follow the replay.
void ForeignTradeApi::DoLogin(const std::string& user, const std::string& password, int id) {
  std::vector<Frame> frames;
  CThostFtdcReqAuthenticateField auth{};
  copy_field(auth.UserID, user.c_str());
  copy_field(auth.UserProductInfo, "ForeignTradeApi");
  copy_field(auth.AppID, app_id_.c_str());
  copy_field(auth.AuthCode, certificate_.c_str());
  int error = Ask(kind::kReqAuthenticate, &auth, sizeof(auth), &frames);
  CThostFtdcRspUserLoginField answer{};
  if (error == 0) {
    CThostFtdcReqUserLoginField req{};
    copy_field(req.UserID, user.c_str());
    copy_field(req.Password, password.c_str());
    copy_field(req.UserProductInfo, "ForeignTradeApi");
    error = Ask(kind::kReqUserLogin, &req, sizeof(req), &frames);
    // Ask has cleared the authentication frames, so the last frame belongs to the login. Without a
    // readable record there is no broker id to work with, so it counts as a failure.
    if (error == 0 && (frames.empty() || !frames.back().Get(&answer))) error = es::kEsErrLost;
  }
  if (error) {
    spi()->OnRspLogin(error, id);
    return;
  }
  {
    // OrderInsert reads these fields on the caller's thread, so writing them takes the lock. Tasks
    // read them without it, since no other task runs at the same time.
    std::lock_guard<std::mutex> lock(state_mutex_);
    user_ = user;
    broker_id_ = get_text(answer.BrokerID);
    int max_ref = std::atoi(get_text(answer.MaxOrderRef).c_str());
    // Order references must not repeat those the broker has already seen: a highest reference of
    // 41 moves the counter to 42. It is never moved back, so references used since an earlier
    // login stay unique.
    if (max_ref >= next_order_ref_) next_order_ref_ = max_ref + 1;
  }
  // Set before the callback, so that the client can send requests from within OnRspLogin.
  logged_in_.store(true);
  spi()->OnRspLogin(0, id);

  // The day so far: orders, then fills.
  std::vector<CThostFtdcOrderField> orders;
  std::vector<CThostFtdcTradeField> trades;
  // Both queries finish before anything is replayed: if either fails, the client gets neither
  // orders nor fills, only OnInitFinished with the error.
  error = QueryOrders(&orders);
  if (error == 0) error = QueryTrades(&trades);
  if (error == 0) {
    for (const auto& o : orders) {
      es::TEsOrderDataNoticeField info = ToEsOrderData(o);
      spi()->OnRtnOrderInfo(&info);
    }
    for (const auto& t : trades) {
      es::TEsMatchInfoNoticeField match = ToEsMatch(t);
      spi()->OnRtnMatchInfo(&match);
    }
  }
  spi()->OnInitFinished(error);
}

int ForeignTradeApi::Logout(int* request_id) {
  if (int check = CheckLoggedIn()) return check;
  int id = TakeRequestId(request_id);
  thread_.Post([this, id] {
    CThostFtdcUserLogoutField req{};
    copy_field(req.BrokerID, broker_id_.c_str());
    copy_field(req.UserID, user_.c_str());
    std::vector<Frame> frames;
    int error = Ask(kind::kReqUserLogout, &req, sizeof(req), &frames);
    // A refused or unanswered logout leaves the user logged in. The connection stays open either
    // way, so a new Login needs no new address.
    if (error == 0) logged_in_.store(false);
    spi()->OnRspLogout(error, id);
  });
  return es::kEsOk;
}

// Besides returning the rows, refreshes orders_, from which DoCancel takes the data to address an
// order. Asks for the logged-in user's orders only. Rows received before an error are still
// returned and stored.
int ForeignTradeApi::QueryOrders(std::vector<CThostFtdcOrderField>* out) {
  CThostFtdcQryOrderField q{};
  copy_field(q.BrokerID, broker_id_.c_str());
  copy_field(q.InvestorID, user_.c_str());
  std::vector<Frame> frames;
  int error = Ask(kind::kReqQryOrder, &q, sizeof(q), &frames);
  *out = RecordsOf<CThostFtdcOrderField>(frames);
  for (const auto& o : *out) orders_[o.BrokerOrderSeq] = o;
  return error;
}

int ForeignTradeApi::QueryTrades(std::vector<CThostFtdcTradeField>* out) {
  CThostFtdcQryTradeField q{};
  copy_field(q.BrokerID, broker_id_.c_str());
  copy_field(q.InvestorID, user_.c_str());
  std::vector<Frame> frames;
  int error = Ask(kind::kReqQryTrade, &q, sizeof(q), &frames);
  *out = RecordsOf<CThostFtdcTradeField>(frames);
  return error;
}

// Sends no filter, so callers pick out what they want themselves. The rows are also kept in
// instruments_, where QryHold finds multipliers and exchanges.
int ForeignTradeApi::QueryInstruments(std::vector<CThostFtdcInstrumentField>* out) {
  CThostFtdcQryInstrumentField q{};
  std::vector<Frame> frames;
  int error = Ask(kind::kReqQryInstrument, &q, sizeof(q), &frames);
  *out = RecordsOf<CThostFtdcInstrumentField>(frames);
  for (const auto& i : *out) instruments_[get_text(i.InstrumentID)] = i;
  return error;
}

int ForeignTradeApi::QryMoney(const es::TEsMoneyQryReqField* req, int* request_id) {
  if (int check = CheckLoggedIn()) return check;
  std::string client = req ? get_text(req->ClientNo) : std::string();
  int id = TakeRequestId(request_id);
  thread_.Post([this, client, id] {
    CThostFtdcQryTradingAccountField q{};
    copy_field(q.BrokerID, broker_id_.c_str());
    copy_field(q.InvestorID, ClientOf(client.c_str()).c_str());
    copy_field(q.CurrencyID, "*");  // every currency the account holds
    std::vector<Frame> frames;
    Ask(kind::kReqQryTradingAccount, &q, sizeof(q), &frames);
    auto accounts = RecordsOf<CThostFtdcTradingAccountField>(frames);
    // No rows, also after a failed request, is answered with one null record marked as the last,
    // so the client always gets an end to its query.
    if (accounts.empty()) return spi()->OnRspQryMoney(nullptr, true, id);
    for (size_t i = 0; i < accounts.size(); ++i) {
      es::TEsMoneyQryRspField money = ToEsMoney(accounts[i]);
      spi()->OnRspQryMoney(&money, i + 1 == accounts.size(), id);
    }
  });
  return es::kEsOk;
}

// The filters are applied here to the converted names, because the broker is asked for all of the
// user's orders.
int ForeignTradeApi::QryOrder(const es::TEsOrderQryReqField* req, int* request_id) {
  if (int check = CheckLoggedIn()) return check;
  es::TEsOrderQryReqField r =
      req ? es::load_record<es::TEsOrderQryReqField>(req) : es::TEsOrderQryReqField{};
  std::string commodity = get_text(r.CommodityNo);
  std::string contract = get_text(r.ContractNo);
  int id = TakeRequestId(request_id);
  thread_.Post([this, commodity, contract, id] {
    std::vector<CThostFtdcOrderField> orders;
    int error = QueryOrders(&orders);
    std::vector<es::TEsOrderDataNoticeField> out;
    for (const auto& o : orders) {
      es::TEsOrderDataNoticeField info = ToEsOrderData(o);
      if (Matches(commodity, get_text(info.OrderField.CommodityNo)) &&
          Matches(contract, get_text(info.OrderField.ContractNo))) {
        out.push_back(info);
      }
    }
    // An error drops rows that did arrive; the client gets either the full list or the error.
    if (out.empty() || error) return spi()->OnRspQryOrder(nullptr, true, error, id);
    for (size_t i = 0; i < out.size(); ++i)
      spi()->OnRspQryOrder(&out[i], i + 1 == out.size(), 0, id);
  });
  return es::kEsOk;
}

int ForeignTradeApi::QryMatch(const es::TEsMatchQryReqField* req, int* request_id) {
  if (int check = CheckLoggedIn()) return check;
  es::TEsMatchQryReqField r =
      req ? es::load_record<es::TEsMatchQryReqField>(req) : es::TEsMatchQryReqField{};
  std::string commodity = get_text(r.CommodityNo);
  std::string contract = get_text(r.ContractNo);
  int id = TakeRequestId(request_id);
  thread_.Post([this, commodity, contract, id] {
    std::vector<CThostFtdcTradeField> trades;
    QueryTrades(&trades);
    std::vector<es::TEsMatchInfoNoticeField> out;
    for (const auto& t : trades) {
      es::TEsMatchInfoNoticeField match = ToEsMatch(t);
      if (Matches(commodity, get_text(match.CommodityNo)) &&
          Matches(contract, get_text(match.ContractNo))) {
        out.push_back(match);
      }
    }
    // This callback takes no error, so a failed query with no rows ends like an empty one.
    if (out.empty()) return spi()->OnRspQryMatch(nullptr, true, id);
    for (size_t i = 0; i < out.size(); ++i) spi()->OnRspQryMatch(&out[i], i + 1 == out.size(), id);
  });
  return es::kEsOk;
}

int ForeignTradeApi::QryHold(const es::TEsHoldQryReqField* req, int* request_id) {
  if (int check = CheckLoggedIn()) return check;
  std::string client = req ? get_text(req->ClientNo) : std::string();
  int id = TakeRequestId(request_id);
  thread_.Post([this, client, id] {
    CThostFtdcQryInvestorPositionField q{};
    copy_field(q.BrokerID, broker_id_.c_str());
    copy_field(q.InvestorID, ClientOf(client.c_str()).c_str());
    std::vector<Frame> frames;
    Ask(kind::kReqQryInvestorPosition, &q, sizeof(q), &frames);
    // One record per instrument and side: rows of several dates are added up.
    std::map<std::pair<std::string, char>, CThostFtdcInvestorPositionField> net;
    for (const auto& p : RecordsOf<CThostFtdcInvestorPositionField>(frames)) {
      // Rows without lots are left out; ToEsHold could give them no open price.
      if (p.Position <= 0) continue;
      auto key = std::make_pair(get_text(p.InstrumentID), p.PosiDirection);
      auto it = net.find(key);
      if (it == net.end()) {
        net.emplace(key, p);
        continue;
      }
      // Two long rows of 2 and 3 lots become one of 5, with cost, profit and margin added up, so
      // ToEsHold yields the average open price. Fields not added here, such as the previous
      // settlement price, stay those of the first row.
      it->second.Position += p.Position;
      it->second.PositionCost += p.PositionCost;
      it->second.PositionProfit += p.PositionProfit;
      it->second.UseMargin += p.UseMargin;
    }
    bool known = true;
    // The instrument list is fetched only when a held instrument is not cached yet, and then once
    // for all of them.
    for (const auto& entry : net) known = known && instruments_.count(entry.first.first);
    if (!known) {
      std::vector<CThostFtdcInstrumentField> ignored;
      QueryInstruments(&ignored);
    }
    if (net.empty()) return spi()->OnRspQryHold(nullptr, true, id);
    size_t left = net.size();
    for (const auto& [key, p] : net) {
      auto it = instruments_.find(key.first);
      // An instrument still unknown after the query is reported with multiplier 1 and no exchange
      // rather than left out, so the row count stays right.
      int multiplier = it == instruments_.end() ? 1 : it->second.VolumeMultiple;
      std::string exchange = it == instruments_.end() ? "" : get_text(it->second.ExchangeID);
      es::TEsHoldQryRspField hold = ToEsHold(p, multiplier, exchange);
      spi()->OnRspQryHold(&hold, --left == 0, id);
    }
  });
  return es::kEsOk;
}

int ForeignTradeApi::QryCommodity(const es::TEsCommodityQryReqField* req, int* request_id) {
  if (int check = CheckLoggedIn()) return check;
  std::string commodity = req ? get_text(req->CommodityNo) : std::string();
  int id = TakeRequestId(request_id);
  thread_.Post([this, commodity, id] {
    std::vector<CThostFtdcInstrumentField> instruments;
    QueryInstruments(&instruments);
    std::map<std::string, es::TEsCommodityQryRspField> products;
    for (const auto& i : instruments) {
      std::string product = get_text(i.ProductID);
      // The first contract seen of a product supplies its record; the others are skipped. The map
      // also makes the answers come in order of product id.
      if (Matches(commodity, product) && !products.count(product)) {
        products.emplace(product, ToEsCommodity(i));
      }
    }
    if (products.empty()) return spi()->OnRspQryCommodity(nullptr, true, id);
    size_t left = products.size();
    for (const auto& [product, record] : products) {
      spi()->OnRspQryCommodity(&record, --left == 0, id);
    }
  });
  return es::kEsOk;
}

int ForeignTradeApi::QryContract(const es::TEsContractQryReqField* req, int* request_id) {
  if (int check = CheckLoggedIn()) return check;
  std::string commodity = req ? get_text(req->CommodityNo) : std::string();
  int id = TakeRequestId(request_id);
  thread_.Post([this, commodity, id] {
    std::vector<CThostFtdcInstrumentField> instruments;
    QueryInstruments(&instruments);
    std::vector<es::TEsContractQryRspField> out;
    for (const auto& i : instruments) {
      // The filter is compared with the broker's product id, not with a commodity split from the
      // instrument id.
      if (Matches(commodity, get_text(i.ProductID))) out.push_back(ToEsContract(i));
    }
    if (out.empty()) return spi()->OnRspQryContract(nullptr, true, id);
    for (size_t i = 0; i < out.size(); ++i)
      spi()->OnRspQryContract(&out[i], i + 1 == out.size(), id);
  });
  return es::kEsOk;
}

// Sends on the caller's thread instead of queueing, so an order does not wait behind a slow query.
// kEsOk means only that it was sent; the outcome comes in OnRspOrderInsert, from AnswerInsert or,
// if the link is lost, from FailInserts.
int ForeignTradeApi::OrderInsert(const es::TEsOrderInsertReqField* order, int* request_id) {
  if (!order) return es::kEsBadArgument;
  if (int check = CheckLoggedIn()) return check;
  es::TEsOrderInsertReqField r = es::load_record<es::TEsOrderInsertReqField>(order);
  PendingInsert pending;
  // Checked before an id is taken, so an unusable order uses up neither a request id nor an order
  // reference.
  if (!ToCtpInputOrder(r, &pending.order)) return es::kEsBadArgument;
  int id = TakeRequestId(request_id);
  CThostFtdcInputOrderField& o = pending.order;
  std::string ref;
  simbridge::Session* session = nullptr;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (!session_) return es::kEsNotConnected;
    session = session_.get();
    copy_field(o.BrokerID, broker_id_.c_str());
    // A client number given in the order is kept; only an empty one becomes the logged-in user.
    // UserID is always the logged-in user.
    if (!o.InvestorID[0]) copy_field(o.InvestorID, user_.c_str());
    copy_field(o.UserID, user_.c_str());
    ref = std::to_string(next_order_ref_++);
    copy_field(o.OrderRef, ref.c_str());
    o.RequestID = id;
    // Front and session id are remembered with the order because references are unique only within
    // a session; AnswerInsert compares them.
    simbroker::Welcome w = session_->welcome();
    pending.id = id;
    pending.front_id = w.front_id;
    pending.session_id = w.session_id;
    pending_inserts_[ref] = pending;
  }
  // Registered before it leaves, so the answer cannot come first. The session lives until
  // Release, which the caller does not run at the same time as a request.
  if (session->Send(kind::kReqOrderInsert, id, &o, sizeof(o)) != simbridge::kCallDone) {
    // The return value already tells the client of the failure, so the entry is removed and a
    // later loss of the link does not answer this insert as well.
    std::lock_guard<std::mutex> lock(state_mutex_);
    pending_inserts_.erase(ref);
    return es::kEsNotConnected;
  }
  return es::kEsOk;
}

// Exactly one of placed and refused is given. Finds the pending insert by its order reference and
// removes it, so each is answered once; later returns of the same order find nothing and end here
// quietly.
void ForeignTradeApi::AnswerInsert(const CThostFtdcOrderField* placed,
                                   const CThostFtdcInputOrderField* refused, int error) {
  PendingInsert p;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    std::string ref = get_text(placed ? placed->OrderRef : refused->OrderRef);
    auto it = pending_inserts_.find(ref);
    if (it == pending_inserts_.end()) return;
    // Another session of the same user may use the same reference. A placed order must match in
    // front and session, a refusal in the request id; otherwise the entry stays for its own
    // answer.
    bool ours = placed ? placed->FrontID == it->second.front_id &&
                             placed->SessionID == it->second.session_id
                       : refused->RequestID == it->second.id;
    if (!ours) return;
    p = it->second;
    pending_inserts_.erase(it);
  }
  if (placed) {
    es::TEsOrderInsertRspField answer = ToEsInsertAnswer(*placed);
    spi()->OnRspOrderInsert(&answer, 0, p.id);
    return;
  }
  // The broker gave no order, so the answer repeats what the client sent and OrderNo stays 0.
  es::TEsOrderInsertRspField answer{};
  es::set_text(answer.ClientNo, get_text(p.order.InvestorID));
  answer.OrderField = ToEsOrder(p.order);
  spi()->OnRspOrderInsert(&answer, error, p.id);
}

void ForeignTradeApi::FailInserts(int error) {
  std::map<std::string, PendingInsert> failed;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    // Swapping the map out empties it under the lock, and the callbacks run without it. A client
    // that inserts a new order from the callback would otherwise block on the same mutex.
    failed.swap(pending_inserts_);
  }
  for (const auto& [ref, p] : failed) {
    es::TEsOrderInsertRspField answer{};
    es::set_text(answer.ClientNo, get_text(p.order.InvestorID));
    answer.OrderField = ToEsOrder(p.order);
    spi()->OnRspOrderInsert(&answer, error, p.id);
  }
}

int ForeignTradeApi::OrderAction(const es::TEsOrderActionReqField* action, int* request_id) {
  if (!action) return es::kEsBadArgument;
  if (int check = CheckLoggedIn()) return check;
  // This is the OrderNo the client got in an insert answer or notice, the broker's sequence number
  // by which orders_ is keyed.
  int order_no = es::load_record<es::TEsOrderActionReqField>(action).OrderNo;
  if (order_no <= 0) return es::kEsBadArgument;
  int id = TakeRequestId(request_id);
  thread_.Post([this, order_no, id] { DoCancel(order_no, id); });
  return es::kEsOk;
}

// Runs as a task and holds the callback thread until the cancel is settled, so OnRspOrderAction
// reports the outcome and not merely that the request was sent.
void ForeignTradeApi::DoCancel(int order_no, int id) {
  es::TEsOrderActionRspField answer{};
  answer.OrderNo = order_no;
  // Stands in until the order is found, so that the not-found answer carries a client number too.
  es::set_text(answer.ClientNo, user_);
  if (!orders_.count(order_no)) {
    std::vector<CThostFtdcOrderField> ignored;
    QueryOrders(&ignored);  // an order of another session or from before this one
  }
  auto it = orders_.find(order_no);
  if (it == orders_.end()) {
    spi()->OnRspOrderAction(&answer, simbroker::err::kOrderNotFound, id);
    return;
  }
  const CThostFtdcOrderField& o = it->second;
  es::set_text(answer.ClientNo, get_text(o.InvestorID));
  CThostFtdcInputOrderActionField a{};
  copy_field(a.BrokerID, broker_id_.c_str());
  copy_field(a.InvestorID, get_text(o.InvestorID).c_str());
  copy_field(a.UserID, user_.c_str());
  copy_field(a.InstrumentID, get_text(o.InstrumentID).c_str());
  a.ActionFlag = ctp::kActionFlagDelete;
  a.RequestID = id;
  // An order that has an exchange number is addressed by it. One without is addressed by
  // reference, front and session, which together name it even when another session placed it.
  if (o.OrderSysID[0]) {
    copy_field(a.ExchangeID, get_text(o.ExchangeID).c_str());
    std::memcpy(a.OrderSysID, o.OrderSysID, sizeof(a.OrderSysID));
  } else {
    copy_field(a.OrderRef, get_text(o.OrderRef).c_str());
    a.FrontID = o.FrontID;
    a.SessionID = o.SessionID;
  }
  // Done with the order's cancelled return; refused with the answer or the error return.
  simbridge::Matcher matcher = [id, order_no](const Frame& f) {
    // A direct answer to this request is taken whatever it says; Ask then reads its error id.
    if (f.header.flow == simbroker::kFlowNone) {
      return f.header.request_id == id && f.header.kind == kind::kReqOrderAction
                 ? Match::kTakeAndEnd
                 : Match::kSkip;
    }
    // A refusal can also come as a flow record. It is matched by the request id inside the record
    // and taken, so that Ask finds the error among the frames.
    if (f.header.kind == kind::kErrRtnOrderAction) {
      CThostFtdcOrderActionField e;
      return f.Get(&e) && e.RequestID == id ? Match::kTakeAndEnd : Match::kSkip;
    }
    CThostFtdcOrderField ret;
    bool cancelled = f.header.kind == kind::kRtnOrder && f.Get(&ret) &&
                     ret.BrokerOrderSeq == order_no && ret.OrderStatus == ctp::kOrderStatusCanceled;
    // Returns of other orders, and those of this order with another status, leave the wait
    // running. The cancelled return ends it without an error.
    return cancelled ? Match::kEnd : Match::kSkip;
  };
  std::vector<Frame> frames;
  int error = Ask(kind::kReqOrderAction, &a, sizeof(a), matcher, id, &frames);
  spi()->OnRspOrderAction(&answer, error, id);
}

// Runs as a delivered task, one at a time with the requests, which is why it may write orders_
// without a lock. Kinds not named here, and records that cannot be read, are dropped.
void ForeignTradeApi::OnFlow(const Frame& frame) {
  if (frame.header.kind == kind::kRtnOrder) {
    CThostFtdcOrderField o;
    if (!frame.Get(&o)) return;
    // Stored before any callback, and the insert is answered before the state notice, so the
    // client learns the OrderNo of its request before the first OnRtnOrderState that uses it.
    orders_[o.BrokerOrderSeq] = o;
    AnswerInsert(&o, nullptr, 0);  // an order's first return answers its insert
    es::TEsOrderStateNoticeField state = ToEsOrderState(o);
    spi()->OnRtnOrderState(&state);
  } else if (frame.header.kind == kind::kErrRtnOrderInsert) {
    CThostFtdcInputOrderField o;
    // A refused insert produces only the insert answer; there is no order to store or to report a
    // state for.
    if (frame.Get(&o)) AnswerInsert(nullptr, &o, frame.error_id());
  } else if (frame.header.kind == kind::kRtnTrade) {
    CThostFtdcTradeField t;
    if (!frame.Get(&t)) return;
    es::TEsMatchInfoNoticeField match = ToEsMatch(t);
    spi()->OnRtnMatchState(&match);
  }
}

}  // namespace esunny
