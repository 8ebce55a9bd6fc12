/*
 * Turns a client's tag/value messages into broker requests and the broker's answers, order flow
 * and quotes back into messages. Requests are copied and queued to one dispatch thread, where
 * OnTradeMessage and OnMarketMessage hand them to a method that blocks in Ask or Call until the
 * broker answers. Orders are the exception: SendOrder may send them straight from the caller's
 * thread, notes them in pending_, and OnFlow, OnOrderAnswer or FailOrders settles them later.
 * ConnectTrade must come before a login, and a login before other trade requests. state_mutex_
 * guards what SendOrder shares with the dispatch jobs.
 */
#include "sim/zhida/zd_trader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <set>

#include "api/ctp/ctp_constants.h"
#include "common/gbk.h"
#include "common/intervals.h"
#include "common/text_helpers.h"
#include "sim/bridge/order_cancel.h"
#include "sim/broker/protocol.h"
#include "sim/zhida/zd_messages.h"

namespace zdsim {

namespace {
namespace kind = simbroker::kind;
using simbridge::Frame;
using simbridge::RecordsOf;
using simbroker::GetText;

constexpr const char* kLibraryName = "ShZdTradeLib.so";
// Bounds of one exchange with the broker and of opening a session.
constexpr int kCallBoundMs = 10000;
constexpr int kOpenBoundMs = 3000;

// Trimmed, so a padded "1 " still compares equal to "1" and a tag of blanks counts as empty.
std::string Tag(const CShZdMessage& m, int tag) { return Trim(m.GetString(tag)); }

// Literals in this code are UTF-8 while the client gets GBK. Texts from the broker's frames are
// passed on without this conversion.
std::string Gbk(const char* utf8) { return utf8_to_gbk(utf8); }
}  // namespace

// The thread starts with the object, so a connect slot called before slot 1 cannot wait
// for a thread that never runs.
ZdTrader::ZdTrader() { dispatch_.Start(); }

ZdTrader::~ZdTrader() {
  // Shutdown comes before Stop because a job may be blocked in an exchange, and the sessions are
  // destroyed after Stop because queued jobs use them.
  if (trade_) trade_->Shutdown();  // a waiting exchange returns at once
  if (market_) market_->Shutdown();
  dispatch_.Stop();
  std::unique_ptr<simbridge::Session> trade;
  {
    // SendOrder tests trade_ under this lock from callers' threads, so it finds either the whole
    // session or none.
    std::lock_guard<std::mutex> lock(state_mutex_);
    trade = std::move(trade_);
  }
  trade.reset();  // outside the lock: its link thread may be delivering
  market_.reset();
}

// The destructor is protected, so clients end the object here. It must have been made with new and
// may not be touched after this call.
void ZdTrader::Release() { delete this; }

// Nothing is left to prepare: the constructor has already started the dispatch thread.
int ZdTrader::Init() { return 0; }

// The output object is not owned. With null registered, messages and errors are dropped, since
// each use loads the pointer and tests it first.
void ZdTrader::RegisterOutLib(IShZdTradeOutLib* out) { out_ = out; }

// Blocks until the session is open or has failed, and returns 0 or kErrConnect. Success means
// connected, not logged in: the client still has to send an "A" message.
int ZdTrader::ConnectTrade(const char* host, int port) {
  std::string h = host ? host : "";
  // A callback already runs inside a job. Waiting here for another job would never end, because
  // that one could not start before this one returns.
  if (dispatch_.InJob()) return Connect(false, h, port);  // from a callback
  auto done = std::make_shared<std::promise<int>>();
  std::future<int> result = done->get_future();
  dispatch_.PostRequest([this, done, h, port] { done->set_value(Connect(false, h, port)); });
  try {
    return result.get();
  } catch (const std::future_error&) {
    return kErrConnect;  // the library was released meanwhile
  }
}

int ZdTrader::ConnectMarket(const char* host, int port) {
  std::string h = host ? host : "";
  // Run directly for the same reason as in ConnectTrade: a job cannot wait for one queued behind
  // it.
  if (dispatch_.InJob()) return Connect(true, h, port);  // from a callback
  auto done = std::make_shared<std::promise<int>>();
  std::future<int> result = done->get_future();
  dispatch_.PostRequest([this, done, h, port] { done->set_value(Connect(true, h, port)); });
  try {
    return result.get();
  } catch (const std::future_error&) {
    return kErrConnect;
  }
}

// A return of 0 means the message was taken, not that it succeeded. Results and refusals come
// through the output object, possibly before this call returns.
int ZdTrader::SendTradeMessage(const CShZdMessage* message) {
  if (!message) return kErrNoSession;
  // An order leaves from here while logged in; the others, and every order while one of
  // them waits (orders leave in the client's order), queue.
  bool order = std::strcmp(message->GetMesgType(), "O") == 0;
  if (order) {
    if (SendOrder(*message, false)) return 0;
    std::lock_guard<std::mutex> lock(state_mutex_);
    // Counted before the job is posted, so the decrement in OnTradeMessage cannot come first. With
    // one order queued the count is 1, and the next order finds it above 0 and queues behind it
    // instead of overtaking.
    ++queued_orders_;
  }
  // The job keeps its own copy, as the caller may change or free the message once this returns.
  dispatch_.PostRequest([this, m = *message] { OnTradeMessage(m); });
  return 0;
}

int ZdTrader::SendMarketMessage(const CShZdMessage* message) {
  if (!message) return kErrNoSession;
  dispatch_.PostRequest([this, m = *message] { OnMarketMessage(m); });
  return 0;
}

// Ends the old session of this kind, then opens and stores a new one. When opening fails the slot
// stays empty, so later requests get kErrNoSession until the client connects again. Runs as a job,
// so no other job sees the half-replaced state.
int ZdTrader::Connect(bool market, const std::string& host, int port) {
  // Orders of a session being replaced are never answered by it.
  if (!market) FailOrders();
  std::unique_ptr<simbridge::Session> old;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (market) {
      old = std::move(market_);
    } else {
      old = std::move(trade_);
      // The new session has not logged in, so an order sent from another thread must not pass the
      // login test in SendOrder.
      user_.clear();
    }
  }
  if (market) market_logged_in_ = false;
  if (old) {
    old->Shutdown();
    if (dispatch_.OnThread()) {
      old.reset();
    } else {
      // In a callback on a link's thread, perhaps the old session's own: the dispatch
      // thread ends it once this job is done.
      std::shared_ptr<simbridge::Session> retired(std::move(old));
      // The job body is empty on purpose. Its capture holds the last reference, so the session is
      // destroyed when the dispatch thread discards the job.
      dispatch_.PostEvent([retired] {});
    }
  }
  // Tested only after the old session is gone, so a call with an empty host or a port outside 1 to
  // 65535 still disconnects. A null host arrives here as an empty string.
  if (host.empty() || port <= 0 || port > 65535) return kErrConnect;
  simbridge::SessionOptions options;
  options.library_name = kLibraryName;
  options.flavour = simbroker::kFlavourZhiDa;
  options.client_kind = market ? simbroker::kClientMd : simbroker::kClientTrader;
  options.reconnect = false;  // a lost session is reported; the client connects again
  auto session = std::make_unique<simbridge::Session>(options);
  // Handlers are set before Open, so nothing arriving right after the connection is missed. Each
  // job captures a copy of the frame, because it may run after the handler has returned.
  session->SetPushHandler([this, market](const Frame& f) {
    if (market && f.header.kind == kind::kRtnDepthMarketData) {
      dispatch_.PostEvent([this, f] { OnQuote(f); });
    } else if (!market && f.header.flow == simbroker::kFlowPrivate) {
      // Flow records reach the client on the link's thread when nothing else is under way.
      dispatch_.DeliverEvent([this, f] { OnFlow(f); });
    }
  });
  if (!market) {
    // Refusals of orders sent without waiting; every other answer belongs to a call.
    session->SetAnswerHandler([this](const Frame& f) {
      // An answer without an error is ignored here: the order stays pending until the flow brings
      // its first return.
      if ((f.header.kind == kind::kReqOrderInsert || f.header.kind == kind::kRspError) &&
          f.error_id() != 0) {
        dispatch_.DeliverEvent([this, f] { OnOrderAnswer(f); });
      }
    });
  }
  // Kept only to compare addresses in the closed handler and never dereferenced there, since the
  // session may be gone by then.
  simbridge::Session* raw = session.get();
  session->SetClosedHandler([this, market, raw](int) {
    // Posted rather than run at once. Connect is itself a job, so a session lost right after
    // opening is compared only when Connect has already stored it.
    dispatch_.PostEvent([this, market, raw] {
      // Only the session still in use is reported (a replaced one ends quietly).
      if ((market ? market_.get() : trade_.get()) != raw) return;
      if (market) {
        market_logged_in_ = false;
        ReportError(kErrQuoteSessionLost, "行情连接断开");
      } else {
        // Must come before user_ is cleared, because RefuseOrder builds the currency account in
        // tag 11 from it.
        FailOrders();
        {
          std::lock_guard<std::mutex> lock(state_mutex_);
          user_.clear();
        }
        ReportError(kErrSessionLost, "交易连接断开");
      }
    });
  });
  // On failure the new session is destroyed on return, and a close it reported matches neither
  // slot, so the client learns of it from the return value alone.
  if (!session->Open("tcp://" + host + ":" + std::to_string(port), scaled_ms(kOpenBoundMs))) {
    return kErrConnect;
  }
  std::lock_guard<std::mutex> lock(state_mutex_);
  (market ? market_ : trade_) = std::move(session);
  return 0;
}

// The message is a local of the calling method, so the client's pointer is good for the duration
// of the callback only.
void ZdTrader::Emit(const CShZdMessage& m) {
  if (auto* out = out_.load()) out->OnReceiveTradeInfo(&m);
}

// Takes UTF-8 and converts it. Text that came out of Ask is GBK already and must not pass through
// here, or it would be converted twice.
void ZdTrader::ReportError(int code, const char* utf8_text) {
  if (auto* out = out_.load()) out->OnReceiveErrorInfo(code, Gbk(utf8_text).c_str());
}

void ZdTrader::Refuse(const char* type, const std::string& account, int error_id,
                      const std::string& text) {
  CShZdMessage m;
  RefusalMessage(type, account, error_id, text, &m);
  Emit(m);
}

// Blocks the calling job for up to kCallBoundMs, as scaled by scaled_ms. A null session gives
// kErrNoSession, so callers need not test for one. The result is 0, one of the library's own codes
// or the broker's error number, and text is filled only when it is not 0.
int ZdTrader::Ask(simbridge::Session* session, uint32_t k, const void* record, size_t size,
                  std::vector<Frame>* frames, std::string* text) {
  // Callers such as Login reuse one vector for several exchanges, so records of the previous one
  // must go.
  frames->clear();
  text->clear();
  int status = session ? session->CallAnswers(k, record, size, frames, scaled_ms(kCallBoundMs))
                       : simbridge::kCallNotOpen;
  if (status == simbridge::kCallTimeout) {
    *text = Gbk("应答超时");
    return kErrTimeout;
  }
  if (status != simbridge::kCallDone) {
    *text = Gbk("未连接");
    return kErrNoSession;
  }
  // The first frame with an error decides, wherever it stands in the answer. The whole exchange
  // then counts as refused, even if other frames hold records.
  for (const Frame& f : *frames) {
    if (f.error_id() != 0) {
      *text = f.error.error_msg;
      return f.error.error_id;
    }
  }
  return 0;
}

void ZdTrader::OnTradeMessage(const CShZdMessage& m) {
  std::string type = m.GetMesgType();
  // Handled before the login test, being the one request that is valid without a login.
  if (type == "A") return Login(m);
  std::string account = Tag(m, 12);
  if (type == "O") {
    if (LoggedIn()) {
      Order(m);
    } else {
      RefuseOrder(Unsent(m), kErrNoSession, Gbk("未登录"));
    }
    // Sent or refused: later orders may leave from their callers' threads again.
    std::lock_guard<std::mutex> lock(state_mutex_);
    --queued_orders_;
    return;
  }
  if (!LoggedIn()) {
    // A cancel is refused with its own answer type. Other requests made before login are reported
    // through the error callback instead.
    const char* answer = type == "C" ? "C1" : nullptr;
    if (answer) Refuse(answer, account, kErrNoSession, Gbk("未登录"));
    if (!answer) ReportError(kErrNoSession, "未登录");
    return;
  }
  if (type == "C") return Cancel(m);
  if (type == "ORS") return QueryOrders(m);
  if (type == "FS") return QueryFills(m);
  if (type == "OS") return QueryPositions(m);
  if (type == "AC") return QueryAccount(m);
  if (type == "HY") return QueryInstruments(m);
  ReportError(kErrNoSession, "不支持的消息类型");
}

// user_ is set only after the broker accepts, so a refused login leaves an earlier one in force. A
// good one goes on to load the instruments and find the account's currencies before A1 is sent.
void ZdTrader::Login(const CShZdMessage& m) {
  std::string user = Tag(m, 12);
  CThostFtdcReqUserLoginField req{};
  copy_field(req.UserID, user.c_str());
  // Read without trimming, so blanks in a password count.
  copy_field(req.Password, m.GetString(16));
  std::vector<Frame> frames;
  std::string text;
  if (int error = Ask(trade_.get(), kind::kReqUserLogin, &req, sizeof(req), &frames, &text)) {
    Refuse("A1", user, error, text);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    user_ = user;
  }
  // The account's currencies: CNY and every instrument's in the broker's order, as far as
  // the account holds money in them. The default is the first foreign one (the back end
  // is for foreign futures), else CNY.
  std::vector<std::string> candidates = {"CNY"};
  // This call also fills instruments_, which order codes and currency accounts are looked up in
  // later. If it fails the list is empty and CNY alone is tried.
  for (const std::string& currency : LoadInstruments()) {
    if (std::find(candidates.begin(), candidates.end(), currency) == candidates.end()) {
      candidates.push_back(currency);
    }
  }
  currencies_.clear();
  for (const std::string& currency : candidates) {
    CThostFtdcQryTradingAccountField q{};
    copy_field(q.InvestorID, user_.c_str());
    copy_field(q.CurrencyID, currency.c_str());
    // A currency the broker refuses or has no money record for is left out without failing the
    // login.
    if (Ask(trade_.get(), kind::kReqQryTradingAccount, &q, sizeof(q), &frames, &text) != 0)
      continue;
    auto funds = RecordsOf<CThostFtdcTradingAccountField>(frames);
    if (funds.empty()) continue;
    currencies_.push_back(currency);
    // Learnt from the first money record and kept for later logins. The lock is needed because
    // SendOrder reads it on callers' threads.
    if (broker_id_.empty()) {
      std::lock_guard<std::mutex> lock(state_mutex_);
      broker_id_ = GetText(funds[0].BrokerID);
    }
  }
  // With candidates CNY, USD, HKD and money held in CNY and HKD, currencies_ is CNY, HKD and the
  // default becomes HKD. An account holding only CNY, or nothing, keeps CNY.
  default_currency_ = "CNY";
  for (const std::string& c : currencies_) {
    if (c != "CNY") {
      default_currency_ = c;
      break;
    }
  }
  // Sent last, so whatever the client requests in answer to A1 finds the currencies and the
  // default ready.
  CShZdMessage answer;
  answer.SetMsgType("A1");
  answer.SetTag(12, user_.c_str());
  answer.SetTag(11, (user_ + default_currency_).c_str());
  answer.SetTag(404, Code(0).c_str());
  Emit(answer);
}

// Returns one currency per instrument, duplicates included. An empty list can mean a failed query
// or no instruments, and ok tells the two apart. Entries are added or overwritten, never removed.
std::vector<std::string> ZdTrader::LoadInstruments(bool* ok) {
  CThostFtdcQryInstrumentField q{};
  std::vector<Frame> frames;
  std::string text;
  std::vector<std::string> currencies;
  bool answered = Ask(trade_.get(), kind::kReqQryInstrument, &q, sizeof(q), &frames, &text) == 0;
  if (ok) *ok = answered;
  if (!answered) return currencies;
  // Taken after the exchange, not around it: holding it while waiting for the broker would stall
  // orders on other threads.
  std::lock_guard<std::mutex> lock(state_mutex_);
  for (const auto& record : RecordsOf<CThostFtdcInstrumentField>(frames)) {
    Instrument& i = instruments_[GetText(record.InstrumentID)];
    i.record = record;
    // The broker names a foreign instrument's currency where a future has no underlying.
    std::string currency = GetText(record.UnderlyingInstrID);
    i.currency = currency.empty() ? "CNY" : currency;
    currencies.push_back(i.currency);
  }
  return currencies;
}

// An instrument not in instruments_ is taken to be in the default currency, so a currency account
// can be built for any code.
std::string ZdTrader::CurrencyOf(const std::string& instrument) const {
  auto it = instruments_.find(instrument);
  return it == instruments_.end() ? default_currency_ : it->second.currency;
}

// User and currency are joined without a separator: "8001" and "USD" give "8001USD".
// CurrencyOfAccount takes this form apart again, so the two must change together.
std::string ZdTrader::CurrencyAccount(const std::string& instrument) const {
  return user_ + CurrencyOf(instrument);
}

// For user "8001", "8001USD" gives "USD" and an empty text gives true with no currency, meaning
// all. "9001USD" fails on the prefix, and plain "8001" fails because no currency follows.
bool ZdTrader::CurrencyOfAccount(const std::string& currency_account, std::string* currency) const {
  currency->clear();
  if (currency_account.empty()) return true;
  if (currency_account.size() <= user_.size() ||
      currency_account.compare(0, user_.size(), user_) != 0) {
    return false;
  }
  *currency = currency_account.substr(user_.size());
  return true;
}

// The order is first built from the message alone without the lock. The part that needs the
// session, the login and the reference counter then runs under it. On false nothing stays
// registered, and the caller must queue or refuse the order.
bool ZdTrader::SendOrder(const CShZdMessage& m, bool from_queue) {
  PendingOrder p;
  p.account = Tag(m, 12);
  p.code = Tag(m, 307);
  p.side = Tag(m, 308);
  p.tag305 = m.GetString(305);
  // Text that is not a number gives 0. Refusals use the original text in tag305, so the client
  // gets back exactly what it sent.
  p.request = std::atoi(p.tag305.c_str());  // order returns echo it in tag 305
  std::string transformed = TransformCode(p.code);
  // "2" makes a market order: any price, immediate or cancel, and tag 310 is ignored. Every other
  // value, an empty one included, makes a limit order good for the day.
  bool market = Tag(m, 401) == "2";
  CThostFtdcInputOrderField o{};
  o.Direction = p.side == "1" ? ctp::kDirectionBuy : p.side == "2" ? ctp::kDirectionSell : '\0';
  // Foreign products are net: the broker nets the order against the position.
  o.CombOffsetFlag[0] = ctp::kOffsetOpen;
  o.CombHedgeFlag[0] = ctp::kHedgeSpeculation;
  o.OrderPriceType = market ? ctp::kPriceTypeAnyPrice : ctp::kPriceTypeLimitPrice;
  o.TimeCondition = market ? ctp::kTimeConditionIOC : ctp::kTimeConditionGFD;
  o.LimitPrice = market ? 0 : std::atof(m.GetString(310));
  o.VolumeTotalOriginal = std::atoi(m.GetString(309));
  o.VolumeCondition = ctp::kVolumeConditionAny;
  o.MinVolume = 1;
  o.ContingentCondition = ctp::kContingentImmediately;
  o.ForceCloseReason = ctp::kForceCloseNotForceClose;
  o.RequestID = p.request;

  std::lock_guard<std::mutex> lock(state_mutex_);
  // A queued order is still counted in queued_orders_ while it is being sent, so without
  // from_queue it would hold itself back.
  if (!trade_ || user_.empty() || (!from_queue && queued_orders_ > 0)) return false;
  if (p.account.empty()) p.account = user_;
  // The code as sent wins when it is known. HKEX_HSI_2701 is replaced by HSI2701 only if that is a
  // known instrument; otherwise the text goes to the broker unchanged.
  if (!instruments_.count(p.code) && instruments_.count(transformed)) p.code = transformed;
  copy_field(o.BrokerID, broker_id_.c_str());
  copy_field(o.InvestorID, p.account.c_str());
  copy_field(o.UserID, user_.c_str());
  copy_field(o.InstrumentID, p.code.c_str());
  // The counter runs on across reconnects, so references in pending_ do not repeat. A failed send
  // leaves a gap, which does no harm.
  int ref = next_order_ref_++;
  copy_field(o.OrderRef, std::to_string(ref).c_str());
  p.wire_id = trade_->NextRequestId();
  // Kept with the order so that OnFlow can tell its returns from those of another session that
  // used the same reference.
  simbroker::Welcome w = trade_->welcome();
  p.front_id = w.front_id;
  p.session_id = w.session_id;
  // Registered before it leaves, so that no answer comes first. Sent under the lock (Send
  // only queues the frame), so orders leave in the order they took their references and
  // the session is not replaced meanwhile.
  int32_t wire_id = p.wire_id;
  pending_[ref] = std::move(p);
  if (trade_->Send(kind::kReqOrderInsert, wire_id, &o, sizeof(o)) == simbridge::kCallDone) {
    return true;
  }
  // The caller refuses or queues the order itself. Left in pending_, it would be refused a second
  // time by FailOrders.
  pending_.erase(ref);
  return false;
}

void ZdTrader::Order(const CShZdMessage& m) {
  // A sent order is answered from the flow (OnFlow, OnOrderAnswer).
  if (SendOrder(m, true)) return;
  RefuseOrder(Unsent(m), kErrNoSession, Gbk("未连接"));
}

// Resolves account and code as SendOrder does, so the refusal names the order as it would have
// been sent. The wire and session ids stay 0, as this record never enters pending_.
ZdTrader::PendingOrder ZdTrader::Unsent(const CShZdMessage& m) const {
  PendingOrder p;
  p.account = Tag(m, 12);
  if (p.account.empty()) p.account = user_;
  p.code = Tag(m, 307);
  if (!instruments_.count(p.code) && instruments_.count(TransformCode(p.code))) {
    p.code = TransformCode(p.code);
  }
  p.side = Tag(m, 308);
  p.tag305 = m.GetString(305);
  return p;
}

// The order must already be out of pending_, so that it is answered once. Call it without
// state_mutex_: the client may send a new order from the callback, which takes that lock.
void ZdTrader::RefuseOrder(const PendingOrder& p, int error, const std::string& text) {
  CShZdMessage answer;
  RefusalMessage("O1", p.account, error, text, &answer);
  answer.SetTag(11, CurrencyAccount(p.code).c_str());
  answer.SetTag(305, p.tag305.c_str());
  answer.SetTag(307, p.code.c_str());
  answer.SetTag(308, p.side.c_str());
  Emit(answer);
}

void ZdTrader::OnOrderAnswer(const Frame& f) {
  PendingOrder p;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    // A linear search, because the answer carries the wire's request id while pending_ is keyed by
    // order reference.
    auto it = pending_.begin();
    while (it != pending_.end() && it->second.wire_id != f.header.request_id) ++it;
    if (it == pending_.end()) return;  // answered already, or not an order's answer
    p = std::move(it->second);
    pending_.erase(it);
  }
  RefuseOrder(p, f.error.error_id, f.error.error_msg);
}

void ZdTrader::FailOrders() {
  std::map<int, PendingOrder> failed;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    // Emptied in one step under the lock and refused outside it, since the callbacks may send
    // orders. An order added meanwhile is not part of this batch.
    failed.swap(pending_);
  }
  for (const auto& [ref, p] : failed) RefuseOrder(p, kErrNoSession, Gbk("未连接"));
}

// Looks in the orders kept from the flow first and asks the broker for the whole list only on a
// miss. False covers both a failed query and an unknown number, and Cancel reports both as an
// unknown order.
bool ZdTrader::FindOrder(int order_number, CThostFtdcOrderField* out) {
  auto it = orders_.find(order_number);
  if (it == orders_.end()) {
    CThostFtdcQryOrderField q{};
    copy_field(q.BrokerID, broker_id_.c_str());
    copy_field(q.InvestorID, user_.c_str());
    std::vector<Frame> frames;
    std::string text;
    if (Ask(trade_.get(), kind::kReqQryOrder, &q, sizeof(q), &frames, &text) != 0) return false;
    for (const auto& o : RecordsOf<CThostFtdcOrderField>(frames)) {
      // Fills gaps only: a record already held, which the flow keeps up to date, is not replaced
      // by the query's.
      if (!orders_.count(o.BrokerOrderSeq)) orders_[o.BrokerOrderSeq] = o;
    }
    it = orders_.find(order_number);
    if (it == orders_.end()) return false;
  }
  *out = it->second;
  return true;
}

// Blocks the dispatch thread until the broker settles the cancel. Only failures are answered here;
// the C1 of a successful cancel comes from OnFlow when the cancelled return is handled.
void ZdTrader::Cancel(const CShZdMessage& m) {
  std::string account = Tag(m, 12);
  int number = std::atoi(m.GetString(301));
  CThostFtdcOrderField order{};
  if (number <= 0 || !FindOrder(number, &order)) {
    CShZdMessage answer;
    RefusalMessage("C1", account, kErrUnknownOrder, Gbk("找不到委托"), &answer);
    answer.SetTag(301, m.GetString(301));
    Emit(answer);
    return;
  }
  // The request and the matcher must carry the same id and action reference, or the call would
  // miss its own result and wait for the time-out.
  int32_t id = trade_->NextRequestId();
  int action_ref = next_action_ref_++;
  CThostFtdcInputOrderActionField a =
      simbridge::CancelRequest(order, broker_id_, user_, id, action_ref);
  // The call ends with the refusal (answer or error return) or the cancelled return.
  simbridge::Matcher matcher = simbridge::CancelEnds(id, action_ref, number);
  std::vector<Frame> frames;
  int status = trade_->Call(kind::kReqOrderAction, id, &a, sizeof(a), matcher, &frames,
                            scaled_ms(kCallBoundMs));
  int error = 0;
  std::string text;
  if (status == simbridge::kCallTimeout) {
    error = kErrTimeout;
    text = Gbk("应答超时");
  } else if (status != simbridge::kCallDone || frames.empty()) {
    error = kErrNoSession;
    text = Gbk("未连接");
  } else if (frames.back().error_id() != 0) {
    error = frames.back().error.error_id;
    text = frames.back().error.error_msg;
  }
  // Unlike the refusal of an unknown order, this one can name the currency account, as the order's
  // instrument is known.
  if (error) {
    CShZdMessage answer;
    RefusalMessage("C1", account, error, text, &answer);
    answer.SetTag(11, CurrencyAccount(GetText(order.InstrumentID)).c_str());
    answer.SetTag(301, m.GetString(301));
    Emit(answer);
  }
  // Flow records that arrived during the wait have queued up behind this job. Running them here
  // brings out the cancelled return's C1 before the next request is handled.
  dispatch_.RunEvents();
}

template <class Query, class Record, class Answer>
void ZdTrader::AnswerInCurrency(const CShZdMessage& m, uint32_t kind, const char* type,
                                Answer answer) {
  std::string currency;
  // The client gets no message at all in this case, not even a refusal.
  if (!CurrencyOfAccount(Tag(m, 11), &currency)) return;  // another account's currency
  Query q{};
  copy_field(q.BrokerID, broker_id_.c_str());
  copy_field(q.InvestorID, user_.c_str());
  std::vector<Frame> frames;
  std::string text;
  if (int error = Ask(trade_.get(), kind, &q, sizeof(q), &frames, &text)) {
    return Refuse(type, user_, error, text);
  }
  for (const Record& r : RecordsOf<Record>(frames)) {
    std::string id = GetText(r.InstrumentID);
    // The query carries no currency, so the selection is made here on the instrument's currency.
    // If nothing matches, no message is sent.
    if (!currency.empty() && CurrencyOf(id) != currency) continue;
    CShZdMessage message;
    answer(r, CurrencyAccount(id), &message);
    Emit(message);
  }
}

// The records go straight to the client and are not stored in orders_, which FindOrder fills
// through its own query.
void ZdTrader::QueryOrders(const CShZdMessage& m) {
  AnswerInCurrency<CThostFtdcQryOrderField, CThostFtdcOrderField>(
      m, kind::kReqQryOrder, "ORS1",
      [this](const CThostFtdcOrderField& o, const std::string& account, CShZdMessage* out) {
        OrderMessage("ORS1", o, account, out);
      });
}

// Uses the same builder as the O3 messages of live fills, with the type changed to FS1.
void ZdTrader::QueryFills(const CShZdMessage& m) {
  AnswerInCurrency<CThostFtdcQryTradeField, CThostFtdcTradeField>(
      m, kind::kReqQryTrade, "FS1",
      [this](const CThostFtdcTradeField& t, const std::string& account, CShZdMessage* out) {
        FillMessage("FS1", t, account, out);
      });
}

// Does not use AnswerInCurrency because several broker records can merge into one message here.
void ZdTrader::QueryPositions(const CShZdMessage& m) {
  std::string currency;
  if (!CurrencyOfAccount(Tag(m, 11), &currency)) return;  // another account's currency
  CThostFtdcQryInvestorPositionField q{};
  copy_field(q.BrokerID, broker_id_.c_str());
  copy_field(q.InvestorID, user_.c_str());
  std::vector<Frame> frames;
  std::string text;
  if (int error = Ask(trade_.get(), kind::kReqQryInvestorPosition, &q, sizeof(q), &frames, &text)) {
    return Refuse("OS1", user_, error, text);
  }
  // One message per instrument: the long and the short side, all dates together, each
  // with its average price.
  struct Side {
    int volume = 0;
    double cost = 0;
  };
  std::map<std::string, std::pair<Side, Side>> sides;
  for (const auto& p : RecordsOf<CThostFtdcInvestorPositionField>(frames)) {
    std::string id = GetText(p.InstrumentID);
    if (p.Position <= 0 || (!currency.empty() && CurrencyOf(id) != currency)) continue;
    auto& both = sides[id];
    // Every direction other than short is added to the long side.
    Side& s = p.PosiDirection == ctp::kPosiDirectionShort ? both.second : both.first;
    s.volume += p.Position;
    s.cost += p.PositionCost;
  }
  for (const auto& [id, both] : sides) {
    auto it = instruments_.find(id);
    // An unknown instrument or a multiple of 0 or less counts as 1, which keeps the division below
    // from dividing by zero.
    int multiple = it == instruments_.end() || it->second.record.VolumeMultiple <= 0
                       ? 1
                       : it->second.record.VolumeMultiple;
    // Cost includes the contract multiple, so it is divided out again. With a multiple of 50, 2
    // lots costing 2,000,000 and 1 lot costing 1,030,000 give 3,030,000 / (3 * 50) = 20,200. A
    // side without volume gets price 0.
    auto price = [multiple](const Side& s) {
      return s.volume > 0 ? s.cost / (static_cast<double>(s.volume) * multiple) : 0.0;
    };
    CShZdMessage answer;
    answer.SetMsgType("OS1");
    answer.SetTag(12, user_.c_str());
    answer.SetTag(11, CurrencyAccount(id).c_str());
    answer.SetTag(307, id.c_str());
    answer.SetTag(442, std::to_string(both.first.volume).c_str());
    answer.SetTag(443, Number(price(both.first)).c_str());
    answer.SetTag(445, std::to_string(both.second.volume).c_str());
    answer.SetTag(447, Number(price(both.second)).c_str());
    answer.SetTag(404, Code(0).c_str());
    Emit(answer);
  }
}

void ZdTrader::QueryAccount(const CShZdMessage& m) {
  std::string account = Tag(m, 12);
  if (account.empty()) account = user_;
  // One answer per currency the account holds, whichever currency account was named.
  for (const std::string& currency : currencies_) {
    CThostFtdcQryTradingAccountField q{};
    copy_field(q.BrokerID, broker_id_.c_str());
    copy_field(q.InvestorID, account.c_str());
    copy_field(q.CurrencyID, currency.c_str());
    std::vector<Frame> frames;
    std::string text;
    if (int error = Ask(trade_.get(), kind::kReqQryTradingAccount, &q, sizeof(q), &frames, &text)) {
      return Refuse("AC1", account, error, text);
    }
    auto funds = RecordsOf<CThostFtdcTradingAccountField>(frames);
    if (funds.empty()) continue;
    CShZdMessage answer;
    AccountMessage(funds[0], account, currency, &answer);
    Emit(answer);
  }
}

// Asks the broker afresh, then sends everything in instruments_ in order of id, including entries
// kept from earlier answers. Tag 305 is echoed so the client can match the messages to its
// request.
void ZdTrader::QueryInstruments(const CShZdMessage& m) {
  bool ok = false;
  LoadInstruments(&ok);
  if (!ok) return ReportError(kErrNoSession, "合约查询失败");
  for (const auto& [id, instrument] : instruments_) {
    CShZdMessage answer;
    InstrumentMessage(instrument.record, instrument.currency, &answer);
    answer.SetTag(305, m.GetString(305));
    Emit(answer);
  }
}

// Success sends no confirmation: the client sees the quotes arrive through OnQuote. Failures go to
// the error callback.
void ZdTrader::OnMarketMessage(const CShZdMessage& m) {
  if (std::string(m.GetMesgType()) != "MA") return ReportError(kErrNoSession, "不支持的消息类型");
  // 307: "exchange,code;exchange,code"; 201: "+" subscribe, "-" unsubscribe.
  std::vector<std::string> ids;
  std::string list = m.GetString(307);
  size_t at = 0;
  // "HKEX,HSI2701;HKEX,HSI2702;" gives HSI2701 and HSI2702. The piece after the last semicolon is
  // empty and dropped, as are repeated ids. A piece without a comma is taken whole as the id.
  while (at <= list.size()) {
    size_t end = list.find(';', at);
    if (end == std::string::npos) end = list.size();
    std::string pair = list.substr(at, end - at);
    size_t comma = pair.find(',');
    std::string id = Trim(comma == std::string::npos ? pair : pair.substr(comma + 1));
    if (!id.empty() && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    at = end + 1;
  }
  if (ids.empty()) return;
  if (!market_) return ReportError(kErrNoSession, "行情未连接");
  std::vector<Frame> frames;
  std::string text;
  // The quote session logs in at its first subscription. Connect and the closed handler reset the
  // flag, so a new session logs in again.
  if (!market_logged_in_) {
    CThostFtdcReqUserLoginField login{};
    copy_field(login.UserID, user_.c_str());
    if (int error =
            Ask(market_.get(), kind::kMdReqUserLogin, &login, sizeof(login), &frames, &text)) {
      // Bypasses ReportError because this text is GBK already.
      if (auto* out = out_.load()) out->OnReceiveErrorInfo(error, text.c_str());
      return;
    }
    market_logged_in_ = true;
  }
  // The request is one block of fixed-size, zero-filled slots, so the second id starts at
  // kInstrumentIdSize. The broker is sent the block's total size, not a count of ids.
  std::string request(ids.size() * simbroker::kInstrumentIdSize, '\0');
  for (size_t i = 0; i < ids.size(); ++i) {
    copy_text_bounded(&request[i * simbroker::kInstrumentIdSize], simbroker::kInstrumentIdSize,
                      ids[i].c_str());
  }
  // Anything but "-" subscribes, a missing tag included.
  uint32_t k = Tag(m, 201) == "-" ? kind::kUnSubscribeMarketData : kind::kSubscribeMarketData;
  if (int error = Ask(market_.get(), k, request.data(), request.size(), &frames, &text)) {
    if (auto* out = out_.load()) out->OnReceiveErrorInfo(error, text.c_str());
  }
}

// Quotes have their own callback, separate from the trade messages. A frame that does not yield a
// quote record is dropped.
void ZdTrader::OnQuote(const Frame& f) {
  CThostFtdcDepthMarketDataField d;
  if (!f.Get(&d)) return;
  CShZdMessage m;
  QuoteMessage(d, &m);
  if (auto* out = out_.load()) out->OnReceiveMarketInfo(&m);
}

void ZdTrader::OnFlow(const Frame& f) {
  switch (f.header.kind) {
    case kind::kRtnOrder: {
      CThostFtdcOrderField o;
      if (!f.Get(&o)) return;
      // Stored before the status is looked at, so that an order not yet reported to the client can
      // still be found by its number.
      orders_[o.BrokerOrderSeq] = o;
      {
        // This session's first return of a pending order: it was taken, nothing to refuse.
        std::lock_guard<std::mutex> lock(state_mutex_);
        // The reference alone is not enough, since another session can use the same number. Front
        // and session id must match too before the order counts as taken.
        auto it = pending_.find(std::atoi(o.OrderRef));
        if (it != pending_.end() && it->second.front_id == o.FrontID &&
            it->second.session_id == o.SessionID) {
          pending_.erase(it);
        }
      }
      std::string id = GetText(o.InstrumentID);
      CShZdMessage m;
      // A cancelled order is reported as C1, whether or not this object asked for the cancel.
      if (o.OrderStatus == ctp::kOrderStatusCanceled) {
        CancelMessage(o, CurrencyAccount(id), &m);
      } else if (o.OrderStatus == ctp::kOrderStatusUnknown) {
        return;  // still on its way to the exchange: reported once it is there
      } else {
        OrderMessage("O1", o, CurrencyAccount(id), &m);
      }
      Emit(m);
      return;
    }
    case kind::kRtnTrade: {
      CThostFtdcTradeField t;
      if (!f.Get(&t)) return;
      CShZdMessage m;
      FillMessage("O3", t, CurrencyAccount(GetText(t.InstrumentID)), &m);
      Emit(m);
      return;
    }
    case kind::kErrRtnOrderInsert: {
      // A refusal no answer reported yet: the pending order's O1.
      CThostFtdcInputOrderField o;
      if (!f.Get(&o)) return;
      PendingOrder p;
      {
        std::lock_guard<std::mutex> lock(state_mutex_);
        auto it = pending_.find(std::atoi(o.OrderRef));
        // Either OnOrderAnswer has refused the order already, or the return belongs to another
        // request with the same reference. Whichever refusal comes first removes the entry, so the
        // client gets one O1.
        if (it == pending_.end() || it->second.request != o.RequestID) return;
        p = std::move(it->second);
        pending_.erase(it);
      }
      RefuseOrder(p, f.error_id(), f.error.error_msg);
      return;
    }
    default:
      // Cancel refusals (400006) are answered by the cancel that caused them.
      return;
  }
}

}  // namespace zdsim
