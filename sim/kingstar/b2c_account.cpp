/*
 * Serves one account's text requests: each is turned into CTP records, sent to the broker over one
 * session, and the answer is turned back into item text. Login opens the session and must come
 * first; Request then picks a handler by the function item, and most handlers go through Ask. List
 * answers are stored in records_ and handed out one by one by later fetch requests. Login and
 * Request hold serial_ for their whole run, while pushes arrive on the link's thread and share
 * orders_ with the handlers under mutex_.
 */
#include "sim/kingstar/b2c_account.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "api/ctp/ctp_constants.h"
#include "common/gbk.h"
#include "common/intervals.h"
#include "common/text_helpers.h"
#include "sim/broker/protocol.h"
#include "sim/kingstar/b2c_codes.h"
#include "sim/kingstar/b2c_records.h"
#include "sim/kingstar/b2c_text.h"

namespace ksb2c {

namespace {
namespace kind = simbroker::kind;
using simbridge::Frame;
using simbridge::RecordsOf;
using simbroker::GetText;

// Bound of one exchange with the broker.
constexpr int kCallBoundMs = 10000;
constexpr const char* kLibraryName = "KSInterB2C.so";
// Request items every function shares.
constexpr size_t kStation = 1;
constexpr size_t kFunction = 3;

std::string Gbk(const char* utf8) { return utf8_to_gbk(utf8); }

// Builds an "N" reply. The text must already be GBK: the module's own texts go through Gbk first,
// while the broker's error_msg is passed on as received.
std::string Refusal(const std::string& station, const std::string& function, int code,
                    const std::string& text_gbk) {
  ItemText t(6);
  t.Set(0, "A").Set(1, station).Set(2, function).Set(3, "N").SetInt(4, code).Set(5, text_gbk);
  return t.Join();
}

// Builds a "Y" reply with a number in item 4. List functions put their record count there; logout
// and the settlement confirmation put 0.
std::string Head(const std::string& station, const std::string& function, long long number) {
  ItemText t(5);
  t.Set(0, "A").Set(1, station).Set(2, function).Set(3, "Y").SetInt(4, number);
  return t.Join();
}

// Local time through localtime_r, which fills the caller's struct instead of a buffer shared
// between threads. The formatted text must fit 32 bytes with its terminator, because strftime
// leaves the buffer undefined otherwise.
std::string NowText(const char* format) {
  time_t now = time(nullptr);
  struct tm tm_now;
  localtime_r(&now, &tm_now);
  char text[32];
  strftime(text, sizeof(text), format, &tm_now);
  return text;
}

// Strips blanks only, so tabs stay. For a text of nothing but blanks the search gives npos and
// erase(0, npos) empties it, which lets callers use empty() to detect a blank item.
std::string Trimmed(std::string s) {
  s.erase(0, s.find_first_not_of(' '));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// An empty item reads as a blank, so callers can compare the result with a letter without checking
// the length first.
char Letter(const std::vector<std::string>& r, size_t i) {
  const std::string& item = ItemAt(r, i);
  return item.empty() ? ' ' : item[0];
}

// Records of a frame list that have the given record type.
}  // namespace

// The push sink is called without a test and must therefore be callable. The quote callback is
// tested before use and may be empty.
Account::Account(std::string account, std::string password, PushSink push, QuoteInterest quotes)
    : account_(std::move(account)),
      password_(std::move(password)),
      push_(std::move(push)),
      quotes_(std::move(quotes)) {}

// The session goes first, in the destructor body, while the members its handlers use (mutex_,
// orders_, push_) still exist.
Account::~Account() { session_.reset(); }

// Becomes true as soon as Login has created the session, even before the broker accepts the login,
// because Ask needs it for the login call itself. The closed handler ends it by setting dead_.
bool Account::alive() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return session_ && !dead_;
}

// Gives the day and last position of the session's flow in the form Login takes as its start, so
// that a later login can go on from there. Before a first Login the default value is returned.
FlowStart Account::flow() const {
  FlowStart f;
  if (!session_) return f;
  f.known = true;
  f.day = session_->flow_day();
  f.last = session_->flow_last();
  return f;
}

// Any status other than done or timeout counts as a lost session.
int Account::CallStatusCode(int status) const {
  switch (status) {
    case simbridge::kCallDone:
      return 0;
    case simbridge::kCallTimeout:
      return kErrTimeout;
    default:
      return kErrSessionLost;
  }
}

// Sends one request, waits for its answers and tells three outcomes apart. A non-zero return means
// the exchange failed and *reply is untouched; 0 with *refused set means *reply holds the broker's
// refusal; 0 without it means the frames hold the answer. That is why callers test "code ||
// refused" and then return code, which is 0 for a refusal.
int Account::Ask(uint32_t k, const void* record, size_t size, const std::string& station,
                 const std::string& function, std::vector<Frame>* frames, std::string* reply,
                 bool* refused) {
  *refused = false;
  if (!alive()) return kErrSessionLost;
  int status = session_->CallAnswers(k, record, size, frames, scaled_ms(kCallBoundMs));
  if (int code = CallStatusCode(status)) return code;
  // The first frame with an error decides. The frames are left in place, so Login can look up the
  // error number again.
  for (const Frame& f : *frames) {
    if (f.error_id() != 0) {
      *refused = true;
      *reply = Refusal(station, function, f.error.error_id, f.error.error_msg);
      return 0;
    }
  }
  return 0;
}

// Opens a session, logs in and gathers the extra values of the reply. Once the broker has accepted
// the login, the queries that follow can no longer fail it: if the account query times out, for
// example, broker_id_ keeps its old value and the reply is still a "Y".
int Account::Login(const std::string& front, const std::vector<std::string>& r,
                   const FlowStart& start, std::string* reply) {
  std::lock_guard<std::mutex> serial(serial_);
  const std::string& station = ItemAt(r, kStation);
  // Kept for the pushes, which have no request to take the station from. It is set before the
  // handlers are installed because a push may arrive while the login is still running.
  station_ = station;
  simbridge::SessionOptions options;
  options.library_name = kLibraryName;
  options.flavour = simbroker::kFlavourB2c;
  options.reconnect = false;  // a lost session is a forced logout (15007): log in again
  options.continue_flow = start.known;
  options.flow_day = start.day;
  options.flow_last = start.last;
  session_ = std::make_unique<simbridge::Session>(options);
  // Both handlers are in place before Open, so that nothing arriving right after the connection is
  // missed.
  session_->SetPushHandler([this](const Frame& f) { OnPush(f); });
  session_->SetClosedHandler([this](int reason) { OnClosed(reason); });
  if (!session_->Open(front, scaled_ms(kCallBoundMs))) return kErrConnect;

  CThostFtdcReqUserLoginField login{};
  copy_field(login.UserID, account_.c_str());
  copy_field(login.Password, password_.c_str());
  copy_field(login.UserProductInfo, "KSInterB2C");
  std::vector<Frame> frames;
  bool refused = false;
  int code = Ask(kind::kReqUserLogin, login, station, "6011", &frames, reply, &refused);
  if (code) return code;
  CThostFtdcRspUserLoginField answer{};
  if (refused) {
    // The login's result is the broker's number; its "N" reply is in *reply.
    for (const Frame& f : frames) {
      // Ask returns 0 for a refusal, so the number has to be found again here. Login is the one
      // call that returns non-zero with *reply filled in.
      if (f.error_id() != 0) return f.error_id();
    }
  }
  if (frames.empty() || !frames.back().Get(&answer)) {
    *reply = Refusal(station, "6011", kReplyBadFields, Gbk(CodeText(kReplyBadFields)));
    return kReplyBadFields;
  }

  // The broker id the orders carry, from the trading account.
  CThostFtdcQryTradingAccountField qa{};
  copy_field(qa.InvestorID, account_.c_str());
  std::string ignored;
  // The refusal text of this and the following queries goes into a throwaway string, so it cannot
  // end up in the login's reply.
  if (Ask(kind::kReqQryTradingAccount, qa, station, "6011", &frames, &ignored, &refused) == 0) {
    auto accounts = RecordsOf<CThostFtdcTradingAccountField>(frames);
    if (!accounts.empty()) broker_id_ = GetText(accounts.front().BrokerID);
  }
  // Settlement indicators: 2 and 0 while today's statement is not confirmed.
  bool confirmed = false;
  CThostFtdcQrySettlementInfoConfirmField qc{};
  copy_field(qc.InvestorID, account_.c_str());
  if (Ask(kind::kReqQrySettlementInfoConfirm, qc, station, "6011", &frames, &ignored, &refused) ==
      0) {
    // No record at all, or records with an empty date, leave the day unconfirmed.
    for (const auto& c : RecordsOf<CThostFtdcSettlementInfoConfirmField>(frames)) {
      if (c.ConfirmDate[0]) confirmed = true;
    }
  }
  // Quotes of what the account holds.
  std::vector<CThostFtdcInvestorPositionField> positions;
  // Positions also returns 0 for a refusal, but then the vector is still empty and the loop does
  // nothing.
  if (Positions(&positions, &ignored, station, "6011", &refused) == 0 && quotes_) {
    for (const auto& p : positions) {
      // Entries with no volume left are skipped. An instrument held both long and short is
      // reported twice, so the callback has to accept repeats.
      if (p.Position > 0) quotes_(GetText(p.InstrumentID));
    }
  }

  // The count must be one more than the highest item set: items run to 41 here, hence 42.
  ItemText t(42);
  t.Set(0, "A").Set(1, station).Set(2, "6011").Set(3, "Y");
  t.Set(4, GetText(answer.SystemName))
      .Set(5, account_)
      .Set(11, GetText(answer.LoginTime))
      .SetInt(13, confirmed ? 1 : 2)
      .SetInt(14, confirmed ? 1 : 0)
      .Set(21, GetText(answer.TradingDay))
      .SetInt(40, answer.FrontID)
      .SetInt(41, answer.SessionID);
  *reply = t.Join();
  return 0;
}

// Returns 0 whenever *reply holds an answer, a refusal included. A non-zero code means the
// exchange with the broker failed and *reply was not written. Holding serial_ throughout keeps
// records_ and multiples_, which have no other lock, to one request at a time.
int Account::Request(const std::vector<std::string>& r, std::string* reply) {
  std::lock_guard<std::mutex> serial(serial_);
  const std::string& function = ItemAt(r, kFunction);
  // atoi turns an empty or non-numeric function item into 0, so such a request is handled as a
  // fetch.
  switch (std::atoi(function.c_str())) {
    case 0:
      return FetchNext(r, reply);
    case 6061:
      return Logout(r, reply);
    case 6021:
      return InsertOrder(r, reply);
    case 6022:
      return CancelOrder(r, reply);
    case 6068:
      return MaxVolume(r, reply);
    case 6012:
      return QueryAccount(r, reply);
    case 6013:
      return QueryTrades(r, reply);
    case 6014:
      return QueryPositions(r, reply);
    case 6018:
      return QueryInstruments(r, reply);
    case 6019:
      return QueryOrders(r, reply);
    case 6020:
      return QueryOrderStatus(r, reply);
    case 6038:
      return QueryExchanges(r, reply);
    case 6040:
      return QueryTradingCodes(r, reply);
    case 6071:
      return ConfirmSettlement(r, reply);
    case 6072:
      return QueryStatement(r, reply);
    default:
      *reply = Refusal(ItemAt(r, kStation), function, kReplyUnknownFunction,
                       Gbk(CodeText(kReplyUnknownFunction)));
      return 0;
  }
}

// Stores a list answer and replies with its length. With three records the head says 3, the next
// three fetches return them in order and a fourth is refused. The previous list is dropped even if
// it was not fully fetched, so a caller must finish one list before asking for another.
int Account::KeepRecords(const std::string& station, const std::string& function,
                         std::vector<std::string> records, std::string* reply) {
  records_.assign(std::make_move_iterator(records.begin()), std::make_move_iterator(records.end()));
  *reply = Head(station, function, static_cast<long long>(records_.size()));
  return 0;
}

// Hands out the oldest stored record and removes it, so a record can be fetched only once. An
// empty list, before a first query or after the last record, gives the "no more records" refusal.
int Account::FetchNext(const std::vector<std::string>& r, std::string* reply) {
  if (records_.empty()) {
    *reply =
        Refusal(ItemAt(r, kStation), "0", kReplyNoMoreRecords, Gbk(CodeText(kReplyNoMoreRecords)));
    return 0;
  }
  *reply = std::move(records_.front());
  records_.pop_front();
  return 0;
}

// Only asks the broker to log the user out; session_ itself stays until the destructor or a new
// Login replaces it.
int Account::Logout(const std::vector<std::string>& r, std::string* reply) {
  const std::string& station = ItemAt(r, kStation);
  CThostFtdcUserLogoutField logout{};
  copy_field(logout.BrokerID, broker_id_.c_str());
  copy_field(logout.UserID, account_.c_str());
  std::vector<Frame> frames;
  bool refused = false;
  int code = Ask(kind::kReqUserLogout, logout, station, "6061", &frames, reply, &refused);
  // A refusal has already been written to *reply by Ask, and code is 0 in that case.
  if (code || refused) return code;
  *reply = Head(station, "6061", 0);
  return 0;
}

// Checks the fields, sends the order and waits in one call for whichever comes first: a refusal,
// or an order return that shows the order was placed or is finished. Ask does not fit here because
// the result arrives on the private flow rather than as an answer to the request.
int Account::InsertOrder(const std::vector<std::string>& r, std::string* reply) {
  const std::string& station = ItemAt(r, kStation);
  if (!alive()) return kErrSessionLost;
  char offset = CtpOffset(Letter(r, 11));
  int volume = std::atoi(ItemAt(r, 13).c_str());
  std::string instrument = Trimmed(ItemAt(r, 9));
  // Stops a bad order before anything is sent: an offset letter that CtpOffset maps to zero, a
  // volume that is not a positive number (atoi gives 0 for plain text) or a blank instrument.
  if (!offset || volume <= 0 || instrument.empty()) {
    *reply = Refusal(station, "6021", kReplyBadFields, Gbk(CodeText(kReplyBadFields)));
    return 0;
  }
  CThostFtdcInputOrderField o{};
  copy_field(o.BrokerID, broker_id_.c_str());
  copy_field(o.InvestorID, account_.c_str());
  copy_field(o.UserID, account_.c_str());
  copy_field(o.InstrumentID, instrument.c_str());
  copy_field(o.OrderRef, Trimmed(ItemAt(r, 20)).c_str());
  // A '1' here makes a market order: any price, a price field of 0, and immediate-or-cancel so
  // that an unfilled rest does not stay in the book. Anything else is a limit order good for the
  // day.
  bool market = Letter(r, 17) == '1';
  o.OrderPriceType = market ? ctp::kPriceTypeAnyPrice : ctp::kPriceTypeLimitPrice;
  o.TimeCondition = market ? ctp::kTimeConditionIOC : ctp::kTimeConditionGFD;
  // Any letter other than '1', a blank included, gives a buy.
  o.Direction = Letter(r, 10) == '1' ? ctp::kDirectionSell : ctp::kDirectionBuy;
  o.CombOffsetFlag[0] = offset;
  o.CombHedgeFlag[0] = CtpHedge(Letter(r, 12));
  o.LimitPrice = market ? 0 : std::atof(ItemAt(r, 14).c_str());
  o.VolumeTotalOriginal = volume;
  o.VolumeCondition = ctp::kVolumeConditionAny;
  o.MinVolume = 1;
  o.ContingentCondition = ctp::kContingentImmediately;
  o.StopPrice = std::atof(ItemAt(r, 19).c_str());
  o.ForceCloseReason = ctp::kForceCloseNotForceClose;
  // Drawn before the call because it is needed in two places: the record carries it to the broker,
  // which repeats it in the order's returns, and the matcher looks for it there.
  int32_t id = session_->NextRequestId();
  o.RequestID = id;
  // Holds the front and session ids of this login. Request ids are counted per session, so the
  // matcher needs all three to tell this order from one entered elsewhere on the account.
  simbroker::Welcome w = session_->welcome();

  // Accepted orders answer through the private flow: the call ends with this session's
  // first return of the order that has an exchange number or a final state; a refusal
  // ends it with the answer (or the error return, whichever comes first).
  simbridge::Matcher matcher = [id, w](const Frame& f) {
    // Frames outside a flow are direct answers, matched by request id and kind.
    if (f.header.flow == simbroker::kFlowNone) {
      return f.header.request_id == id && f.header.kind == kind::kReqOrderInsert
                 ? simbridge::Match::kTakeAndEnd
                 : simbridge::Match::kSkip;
    }
    // The error return carries the input order back, without session ids, so the request id is all
    // there is to match on.
    if (f.header.kind == kind::kErrRtnOrderInsert) {
      CThostFtdcInputOrderField e;
      return f.Get(&e) && e.RequestID == id ? simbridge::Match::kTakeAndEnd
                                            : simbridge::Match::kSkip;
    }
    CThostFtdcOrderField ret;
    // The order of the tests matters: Get must have filled ret before its fields are read.
    if (f.header.kind != kind::kRtnOrder || !f.Get(&ret) || ret.RequestID != id ||
        ret.SessionID != w.session_id || ret.FrontID != w.front_id) {
      return simbridge::Match::kSkip;
    }
    // An early return without an exchange number is taken, but the wait goes on. Status '5'
    // (cancelled) and '0' (all traded) end it even without a number, because an order cancelled
    // before it reached the exchange never gets one and the call would run into its timeout.
    bool placed =
        !TrimmedSysId(ret.OrderSysID).empty() || ret.OrderStatus == '5' || ret.OrderStatus == '0';
    return placed ? simbridge::Match::kTakeAndEnd : simbridge::Match::kTake;
  };
  std::vector<Frame> frames;
  int status = session_->Call(kind::kReqOrderInsert, id, &o, sizeof(o), matcher, &frames,
                              scaled_ms(kCallBoundMs));
  if (int code = CallStatusCode(status)) return code;
  if (frames.empty()) return kErrSessionLost;
  // The frame that ended the wait is the last one; those before it are returns taken along the
  // way.
  const Frame& last = frames.back();
  if (last.error_id() != 0) {
    *reply = Refusal(station, "6021", last.error.error_id, last.error.error_msg);
    return 0;
  }
  CThostFtdcOrderField ret{};
  last.Get(&ret);
  *reply = OrderInsertReply(station, ret);
  return 0;
}

// Looks up an order by the broker's sequence number, first among the orders pushed to this object,
// then by a query to the broker. *out is written only when the result is true.
bool Account::FindOrder(int seq, CThostFtdcOrderField* out) {
  {
    // The lock must end with this block: Ask below calls alive(), which takes the same
    // non-recursive mutex and would deadlock.
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = orders_.find(seq);
    if (it != orders_.end()) {
      *out = it->second.order;
      return true;
    }
  }
  // An order from before this session: ask the broker.
  CThostFtdcQryOrderField q{};
  copy_field(q.InvestorID, account_.c_str());
  std::vector<Frame> frames;
  std::string ignored;
  bool refused = false;
  // A failed or refused query counts as not found. Station and function are empty because the
  // refusal text is thrown away.
  if (Ask(kind::kReqQryOrder, q, "", "", &frames, &ignored, &refused) != 0 || refused) return false;
  for (const auto& o : RecordsOf<CThostFtdcOrderField>(frames)) {
    if (o.BrokerOrderSeq == seq) {
      *out = o;
      return true;
    }
  }
  return false;
}

// Cancels an order named in one of two ways: by its sequence number in item 15, or, if that finds
// nothing, by the exchange and exchange number in items 18 and 19. With neither, the request is
// refused without sending a cancel.
int Account::CancelOrder(const std::vector<std::string>& r, std::string* reply) {
  const std::string& station = ItemAt(r, kStation);
  if (!alive()) return kErrSessionLost;
  int seq = std::atoi(ItemAt(r, 15).c_str());
  CThostFtdcOrderField order{};
  CThostFtdcInputOrderActionField a{};
  copy_field(a.BrokerID, broker_id_.c_str());
  copy_field(a.InvestorID, account_.c_str());
  copy_field(a.UserID, account_.c_str());
  a.ActionFlag = ctp::kActionFlagDelete;
  if (FindOrder(seq, &order)) {
    copy_field(a.ExchangeID, order.ExchangeID);
    copy_field(a.OrderSysID, order.OrderSysID);
    copy_field(a.InstrumentID, order.InstrumentID);
  } else if (!Trimmed(ItemAt(r, 19)).empty()) {
    // Named by its cancel fields: the exchange and the exchange number.
    char sys_id[sizeof(a.OrderSysID)];
    // Exchange numbers are right-aligned to 12 characters: "123" becomes nine blanks followed by
    // "123". Longer numbers are not shortened to 12; the array size is the limit.
    std::snprintf(sys_id, sizeof(sys_id), "%12s", Trimmed(ItemAt(r, 19)).c_str());
    copy_field(a.ExchangeID, Trimmed(ItemAt(r, 18)).c_str());
    copy_field(a.OrderSysID, sys_id);
  } else {
    *reply = Refusal(station, "6022", kReplyOrderNotFound, Gbk(CodeText(kReplyOrderNotFound)));
    return 0;
  }
  int32_t id = session_->NextRequestId();
  a.RequestID = id;
  // Compared in trimmed form on both sides, so a difference in padding between the request and the
  // order return does not matter.
  std::string sys_id = TrimmedSysId(a.OrderSysID);
  // The wait ends with the direct answer or with the order's cancelled return, whichever comes
  // first. The return is matched by exchange number because its RequestID is that of the order's
  // insertion, not of this cancel.
  simbridge::Matcher matcher = [id, sys_id](const Frame& f) {
    if (f.header.flow == simbroker::kFlowNone) {
      return f.header.request_id == id && f.header.kind == kind::kReqOrderAction
                 ? simbridge::Match::kTakeAndEnd
                 : simbridge::Match::kSkip;
    }
    CThostFtdcOrderField ret;
    if (f.header.kind == kind::kRtnOrder && f.Get(&ret) && TrimmedSysId(ret.OrderSysID) == sys_id &&
        ret.OrderStatus == ctp::kOrderStatusCanceled) {
      return simbridge::Match::kTakeAndEnd;
    }
    return simbridge::Match::kSkip;
  };
  std::vector<Frame> frames;
  int status = session_->Call(kind::kReqOrderAction, id, &a, sizeof(a), matcher, &frames,
                              scaled_ms(kCallBoundMs));
  if (int code = CallStatusCode(status)) return code;
  if (frames.empty()) return kErrSessionLost;
  const Frame& last = frames.back();
  if (last.error_id() != 0) {
    *reply = Refusal(station, "6022", last.error.error_id, last.error.error_msg);
    return 0;
  }
  // Replaces the state found earlier with the one after the cancel. An order named by its cancel
  // fields had no details at all until this point.
  last.Get(&order);
  *reply = CancelReply(station, order);
  return 0;
}

// The position query shared by Login, MaxVolume and QueryPositions. *out is replaced only when the
// broker answered without an error.
int Account::Positions(std::vector<CThostFtdcInvestorPositionField>* out, std::string* reply,
                       const std::string& station, const std::string& function, bool* refused) {
  CThostFtdcQryInvestorPositionField q{};
  copy_field(q.InvestorID, account_.c_str());
  std::vector<Frame> frames;
  int code = Ask(kind::kReqQryInvestorPosition, q, station, function, &frames, reply, refused);
  if (code || *refused) return code;
  *out = RecordsOf<CThostFtdcInvestorPositionField>(frames);
  return 0;
}

// Contract multiplier of an instrument, asked from the broker once and then kept in multiples_.
// When no positive value is found the result is 1, so callers can divide by it, but this fallback
// is not stored and the next call asks again.
int Account::Multiple(const std::string& instrument) {
  auto it = multiples_.find(instrument);
  if (it != multiples_.end()) return it->second;
  CThostFtdcQryInstrumentField q{};
  copy_field(q.InstrumentID, instrument.c_str());
  std::vector<Frame> frames;
  std::string ignored;
  bool refused = false;
  int multiple = 0;
  if (Ask(kind::kReqQryInstrument, q, "", "", &frames, &ignored, &refused) == 0 && !refused) {
    for (const auto& i : RecordsOf<CThostFtdcInstrumentField>(frames)) multiple = i.VolumeMultiple;
  }
  if (multiple > 0) multiples_[instrument] = multiple;
  return multiple > 0 ? multiple : 1;
}

// Adds up what the account could close with an order of the given instrument, direction and hedge
// flag. Selling looks at long positions: one record of 3 lots from yesterday and one of 2 from
// today give a total of 5 and 2 for today.
int Account::MaxVolume(const std::vector<std::string>& r, std::string* reply) {
  const std::string& station = ItemAt(r, kStation);
  std::string instrument = Trimmed(ItemAt(r, 8));
  // Closing a buy closes the short position, closing a sell the long one.
  char closes = Letter(r, 10) == '1' ? ctp::kPosiDirectionLong : ctp::kPosiDirectionShort;
  char hedge = CtpHedge(Letter(r, 11));
  std::vector<CThostFtdcInvestorPositionField> positions;
  bool refused = false;
  int code = Positions(&positions, reply, station, "6068", &refused);
  if (code || refused) return code;
  int total = 0, today = 0;
  std::string exchange;
  for (const auto& p : positions) {
    // Matching records are added up rather than stopping at the first, since CTP can report
    // today's and yesterday's holdings of one instrument separately.
    if (GetText(p.InstrumentID) != instrument || p.PosiDirection != closes ||
        p.HedgeFlag != hedge) {
      continue;
    }
    total += p.Position;
    today += p.TodayPosition;
  }
  ItemText t(8);
  t.Set(0, "A").Set(1, station).Set(2, "0");
  t.Set(5, instrument).SetInt(6, total).SetInt(7, today);
  // The numbers go out as a list of one record: this reply only says 1, and the next fetch returns
  // them. Without a matching position the record still exists, with two zeros.
  return KeepRecords(station, "6068", {t.Join()}, reply);
}

// Answers directly in *reply instead of through KeepRecords, so a list that is still being fetched
// is not disturbed. Of several account records only the first is used, and none at all is refused.
int Account::QueryAccount(const std::vector<std::string>& r, std::string* reply) {
  const std::string& station = ItemAt(r, kStation);
  CThostFtdcQryTradingAccountField q{};
  copy_field(q.InvestorID, account_.c_str());
  std::vector<Frame> frames;
  bool refused = false;
  int code = Ask(kind::kReqQryTradingAccount, q, station, "6012", &frames, reply, &refused);
  if (code || refused) return code;
  auto accounts = RecordsOf<CThostFtdcTradingAccountField>(frames);
  if (accounts.empty()) {
    *reply = Refusal(station, "6012", kReplyBadFields, Gbk(CodeText(kReplyBadFields)));
    return 0;
  }
  const CThostFtdcTradingAccountField& a = accounts.front();
  ItemText t(27);
  t.Set(0, "A").Set(1, station).Set(2, "6012").Set(3, "Y");
  t.Set(4, GetText(a.BrokerID))
      .SetNumber(5, a.PreBalance)
      .SetNumber(6, a.FrozenMargin)
      .SetNumber(7, a.FrozenCommission + a.FrozenCash)
      .SetNumber(12, a.Available)
      .SetNumber(16, a.Commission)
      .SetNumber(17, a.PositionProfit)
      .SetNumber(18, a.CloseProfit)
      .SetNumber(21, a.Deposit)
      .SetNumber(24, a.CurrMargin)
      .SetNumber(26, a.Mortgage);
  *reply = t.Join();
  return 0;
}

// Each trade the broker returns for the account becomes one record in the broker's order, to be
// fetched afterwards.
int Account::QueryTrades(const std::vector<std::string>& r, std::string* reply) {
  const std::string& station = ItemAt(r, kStation);
  CThostFtdcQryTradeField q{};
  copy_field(q.InvestorID, account_.c_str());
  std::vector<Frame> frames;
  bool refused = false;
  int code = Ask(kind::kReqQryTrade, q, station, "6013", &frames, reply, &refused);
  if (code || refused) return code;
  std::vector<std::string> records;
  for (const auto& t : RecordsOf<CThostFtdcTradeField>(frames)) {
    records.push_back(TradeRecord(station, t));
  }
  return KeepRecords(station, "6013", std::move(records), reply);
}

// Merges the broker's position records by instrument and hedge flag, then works out an average
// open price for each side. The result is a list, so the records themselves come with later
// fetches.
int Account::QueryPositions(const std::vector<std::string>& r, std::string* reply) {
  const std::string& station = ItemAt(r, kStation);
  std::vector<CThostFtdcInvestorPositionField> positions;
  bool refused = false;
  int code = Positions(&positions, reply, station, "6014", &refused);
  if (code || refused) return code;
  // One record per instrument and hedge flag: long and short side by side, today's and
  // yesterday's volumes together.
  struct Side {
    // cost is the total opening cost in money, not a price; the average is derived from it once
    // all records are summed.
    int volume = 0, today = 0;
    double cost = 0, profit = 0;
  };
  struct Line {
    std::string exchange;
    Side side[2];  // long, short
  };
  // The map's key order also sets the order of the records: by instrument, then by hedge flag.
  std::map<std::pair<std::string, char>, Line> lines;
  for (const auto& p : positions) {
    // Net positions belong to neither side and are left out.
    if (p.PosiDirection != ctp::kPosiDirectionLong && p.PosiDirection != ctp::kPosiDirectionShort) {
      continue;
    }
    // The first record of a pair creates its line with zeros on both sides, so a side without
    // holdings is reported as 0.
    Line& line = lines[{GetText(p.InstrumentID), p.HedgeFlag}];
    Side& s = line.side[p.PosiDirection == ctp::kPosiDirectionLong ? 0 : 1];
    s.volume += p.Position;
    s.today += p.TodayPosition;
    s.cost += p.OpenCost;
    s.profit += p.PositionProfit;
  }
  std::vector<std::string> records;
  for (const auto& [key, line] : lines) {
    // May cost one broker call per instrument unless an earlier request has already stored the
    // multiplier.
    int multiple = Multiple(key.first);
    // Cost divided by lots times multiplier: a cost of 70000 for 2 lots with a multiplier of 10
    // gives 3500. An empty side gives 0 instead of dividing by zero, and the cast makes the
    // product a double so that it cannot overflow an int.
    auto average = [multiple](const Side& s) {
      return s.volume > 0 ? s.cost / (static_cast<double>(s.volume) * multiple) : 0.0;
    };
    ItemText t(22);
    t.Set(0, "A").Set(1, station).Set(2, "0");
    t.Set(4, account_)
        .Set(5, key.first)
        .Set(6, HedgeLetter(key.second))
        .SetInt(7, line.side[0].volume)
        .SetNumber(8, average(line.side[0]))
        .SetInt(9, line.side[1].volume)
        .SetNumber(10, average(line.side[1]))
        .SetNumber(11, line.side[0].profit)
        .SetNumber(12, line.side[1].profit)
        .SetInt(20, line.side[0].today)
        .SetInt(21, line.side[1].today);
    records.push_back(t.Join());
  }
  return KeepRecords(station, "6014", std::move(records), reply);
}

// The query record is left empty, which asks for all instruments. As a side effect the multipliers
// are stored, which spares QueryPositions its separate calls.
int Account::QueryInstruments(const std::vector<std::string>& r, std::string* reply) {
  const std::string& station = ItemAt(r, kStation);
  CThostFtdcQryInstrumentField q{};
  std::vector<Frame> frames;
  bool refused = false;
  int code = Ask(kind::kReqQryInstrument, q, station, "6018", &frames, reply, &refused);
  if (code || refused) return code;
  std::vector<std::string> records;
  for (const auto& i : RecordsOf<CThostFtdcInstrumentField>(frames)) {
    // '-' stands for an exchange without a letter here; its instruments are left out of the list
    // and of the stored multipliers.
    if (ExchangeLetter(GetText(i.ExchangeID)) == '-') continue;
    multiples_[GetText(i.InstrumentID)] = i.VolumeMultiple;
    records.push_back(InstrumentRecord(station, i));
  }
  return KeepRecords(station, "6018", std::move(records), reply);
}

// Takes the orders from the broker rather than from orders_, which holds only what was pushed to
// this object.
int Account::QueryOrders(const std::vector<std::string>& r, std::string* reply) {
  const std::string& station = ItemAt(r, kStation);
  CThostFtdcQryOrderField q{};
  copy_field(q.InvestorID, account_.c_str());
  std::vector<Frame> frames;
  bool refused = false;
  int code = Ask(kind::kReqQryOrder, q, station, "6019", &frames, reply, &refused);
  if (code || refused) return code;
  std::vector<std::string> records;
  for (const auto& o : RecordsOf<CThostFtdcOrderField>(frames)) {
    records.push_back(OrderRecord(station, o));
  }
  return KeepRecords(station, "6019", std::move(records), reply);
}

// Answers directly with the state of one order, named by its sequence number in item 8. The stored
// list is left as it is.
int Account::QueryOrderStatus(const std::vector<std::string>& r, std::string* reply) {
  const std::string& station = ItemAt(r, kStation);
  // Tested here because FindOrder could still answer from orders_ after the session is lost, with
  // a state that no push updates any more.
  if (!alive()) return kErrSessionLost;
  CThostFtdcOrderField o{};
  if (!FindOrder(std::atoi(ItemAt(r, 8).c_str()), &o)) {
    *reply = Refusal(station, "6020", kReplyOrderNotFound, Gbk(CodeText(kReplyOrderNotFound)));
    return 0;
  }
  *reply = OrderStatusReply(station, o);
  return 0;
}

// Lists the exchanges that have a letter; the others are skipped, so the count in the reply can be
// lower than what the broker sent.
int Account::QueryExchanges(const std::vector<std::string>& r, std::string* reply) {
  const std::string& station = ItemAt(r, kStation);
  CThostFtdcQryExchangeField q{};
  std::vector<Frame> frames;
  bool refused = false;
  int code = Ask(kind::kReqQryExchange, q, station, "6038", &frames, reply, &refused);
  if (code || refused) return code;
  std::vector<std::string> records;
  for (const auto& e : RecordsOf<CThostFtdcExchangeField>(frames)) {
    char letter = ExchangeLetter(GetText(e.ExchangeID));
    if (letter == '-') continue;
    ItemText t(5);
    t.Set(0, "A").Set(1, station).Set(2, "0").Set(3, letter).Set(4, GetText(e.ExchangeName));
    records.push_back(t.Join());
  }
  return KeepRecords(station, "6038", std::move(records), reply);
}

// Lists the account's client codes per exchange, with the same skip for exchanges without a
// letter.
int Account::QueryTradingCodes(const std::vector<std::string>& r, std::string* reply) {
  const std::string& station = ItemAt(r, kStation);
  CThostFtdcQryTradingCodeField q{};
  copy_field(q.InvestorID, account_.c_str());
  std::vector<Frame> frames;
  bool refused = false;
  int code = Ask(kind::kReqQryTradingCode, q, station, "6040", &frames, reply, &refused);
  if (code || refused) return code;
  std::vector<std::string> records;
  for (const auto& c : RecordsOf<CThostFtdcTradingCodeField>(frames)) {
    char letter = ExchangeLetter(GetText(c.ExchangeID));
    if (letter == '-') continue;
    ItemText t(8);
    t.Set(0, "A").Set(1, station).Set(2, "0").Set(3, letter);
    t.Set(4, letter).Set(5, GetText(c.ClientID)).SetInt(6, c.IsActive).Set(7, GetText(c.BrokerID));
    records.push_back(t.Join());
  }
  return KeepRecords(station, "6040", std::move(records), reply);
}

// Confirms the statement under the local clock's date and time. A filled ConfirmDate is what a
// later Login looks for when it reports the day as confirmed, so the date must not be left empty.
int Account::ConfirmSettlement(const std::vector<std::string>& r, std::string* reply) {
  const std::string& station = ItemAt(r, kStation);
  CThostFtdcSettlementInfoConfirmField c{};
  copy_field(c.BrokerID, broker_id_.c_str());
  copy_field(c.InvestorID, account_.c_str());
  copy_field(c.ConfirmDate, NowText("%Y%m%d").c_str());
  copy_field(c.ConfirmTime, NowText("%H:%M:%S").c_str());
  std::vector<Frame> frames;
  bool refused = false;
  int code = Ask(kind::kReqSettlementInfoConfirm, c, station, "6071", &frames, reply, &refused);
  if (code || refused) return code;
  *reply = Head(station, "6071", 0);
  return 0;
}

// Fetches the statement of the day in item 9, joins its pieces into one text and stores it line by
// line as a list. Empty lines are kept as records, so the layout survives.
int Account::QueryStatement(const std::vector<std::string>& r, std::string* reply) {
  const std::string& station = ItemAt(r, kStation);
  CThostFtdcQrySettlementInfoField q{};
  copy_field(q.BrokerID, broker_id_.c_str());
  copy_field(q.InvestorID, account_.c_str());
  copy_field(q.TradingDay, Trimmed(ItemAt(r, 9)).c_str());
  std::vector<Frame> frames;
  bool refused = false;
  int code = Ask(kind::kReqQrySettlementInfo, q, station, "6072", &frames, reply, &refused);
  if (code || refused) return code;
  // The pieces are cut by byte count, wherever that falls: join them before splitting.
  std::string text;
  for (const auto& piece : RecordsOf<CThostFtdcSettlementInfoField>(frames)) {
    // strnlen bounds the read, because a full piece may fill Content without leaving room for a
    // terminator.
    text.append(piece.Content, strnlen(piece.Content, sizeof(piece.Content)));
  }
  std::vector<std::string> records;
  size_t start = 0;
  // "a\r\n\nb" gives the three records "a", "" and "b". A line break at the very end adds no empty
  // record, since start then equals the text's size.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Only one carriage return is removed, the one that belongs to the line break.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A line starting with 'N' would read as a refusal: it gets a leading blank.
    if (!line.empty() && line[0] == 'N') line.insert(0, " ");
    ItemText t(4);
    // The cut comes after the leading blank is added, so that blank counts towards the 500.
    t.Set(0, "A").Set(1, station).Set(2, "0").Set(3, CutText(line, 500));
    records.push_back(t.Join());
    // Steps over the line break. After a last line without one, start is one past the size, which
    // also ends the loop.
    start = end + 1;
  }
  return KeepRecords(station, "6072", std::move(records), reply);
}

// Keeps orders_ up to date and passes orders and trades on as push texts. mutex_ is released
// before each push, because a sink that called alive() from inside it would otherwise deadlock.
void Account::OnPush(const Frame& f) {
  // On the link's thread: the account's private flow and nothing else.
  if (f.header.kind == kind::kRtnOrder) {
    CThostFtdcOrderField o;
    if (!f.Get(&o)) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Creates the entry if needed. Only the order part is replaced, so volume already counted
      // from earlier trades is kept.
      OrderState& state = orders_[o.BrokerOrderSeq];
      state.order = o;
    }
    // The order's text first: the instrument's first quote push comes after it.
    push_(OrderPush(station_, o));
    if (quotes_) quotes_(GetText(o.InstrumentID));
  } else if (f.header.kind == kind::kRtnTrade) {
    CThostFtdcTradeField t;
    if (!f.Get(&t)) return;
    CThostFtdcOrderField order{};
    bool known = false;
    int traded = 0;
    {
      // A trade may come before its order's return: the volume waits in the entry.
      std::lock_guard<std::mutex> lock(mutex_);
      OrderState& state = orders_[t.BrokerOrderSeq];
      // Running total for the order: trades of 2 and then 3 lots are pushed with 2 and then 5.
      state.traded += t.Volume;
      traded = state.traded;
      // Copied under the lock, so the text can be built after the lock is released even if another
      // push or request touches the entry.
      order = state.order;
      // An entry created by a trade alone still has sequence 0 in its order part; the push then
      // gets a null order.
      known = state.order.BrokerOrderSeq != 0;
    }
    push_(TradePush(station_, t, known ? &order : nullptr, traded));
  }
}

// Marks the account dead and tells the client to log in again. The flag is set before the push, so
// a sink that reacts by calling alive() already gets false.
void Account::OnClosed(int reason) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dead_ = true;
  }
  char text[96];
  // The text is UTF-8 here and converted to GBK for the push. Even with the longest int it takes
  // 46 bytes, well within the buffer.
  std::snprintf(text, sizeof(text), "连接已断开(%d)，请重新登录", reason);
  push_(LogoutPush(station_, account_, Gbk(text)));
}

}  // namespace ksb2c
