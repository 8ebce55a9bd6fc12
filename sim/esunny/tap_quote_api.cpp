/*
 * Runs quote logins and subscriptions as tasks on one callback thread, which owns session_ until
 * Free stops it. A public call checks its arguments, copies what it needs and posts a task, so its
 * return code covers only those checks and the outcome comes through the notify object.
 * SetHostAddress must precede Login, and subscriptions are refused until a login task has set
 * ready_.
 */
#include "sim/esunny/tap_quote_api.h"

#include <cstring>

#include "api/esunny/es_record_io.h"
#include "sim/broker/protocol.h"
#include "sim/esunny/es_instrument.h"
#include "sim/esunny/quote_records.h"

namespace esunny {

using ESForeign::get_text;

namespace {

// Results other than these two, 0 included, pass through unchanged.
int TapError(int result) {
  if (result == QuoteSession::kTimeout) return kTapErrTimeout;
  if (result == QuoteSession::kLost) return kTapErrLost;
  return result;
}

}  // namespace

// The thread stops first because its tasks use session_. The pointer is dead once this returns.
void TapQuoteApi::Free() {
  thread_.Stop();
  session_.reset();
  delete this;
}

int TapQuoteApi::SetAPINotify(ITapQuoteAPINotify* notify) {
  notify_.store(notify);
  return kTapOk;
}

int TapQuoteApi::SetHostAddress(const char* ip, unsigned short port) {
  if (!ip || !*ip || port == 0) return kTapBadArgument;
  std::lock_guard<std::mutex> lock(mutex_);
  front_ = std::string(ip) + ":" + std::to_string(port);
  return kTapOk;
}

int TapQuoteApi::Login(const TapAPIQuoteLoginAuth* login) {
  if (!login) return kTapBadArgument;
  std::string front;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    front = front_;
  }
  if (front.empty()) return kTapNotConnected;
  TapAPIQuoteLoginAuth auth = ESForeign::load_record<TapAPIQuoteLoginAuth>(login);
  std::string user = get_text(auth.UserNo);
  std::string password = get_text(auth.Password);
  // The strings are captured by value, since the caller's record may be gone when the task runs.
  thread_.Post([this, front, user, password] {
    ready_.store(false);
    session_.reset();
    session_ = std::make_unique<QuoteSession>(
        "TapQuoteAPI.so", simbroker::kFlavourTapQuote,
        [this](const CThostFtdcDepthMarketDataField& d) {
          // The push is copied and posted, so OnRtnQuote cannot run in the middle of a login task.
          thread_.Post([this, d] {
            TapAPIQuoteWhole quote = ToTapQuote(d);
            if (auto* n = notify()) n->OnRtnQuote(&quote);
          });
        },
        [this](int reason) {
          ready_.store(false);
          thread_.Post([this, reason] {
            if (auto* n = notify()) n->OnDisconnect(reason);
          });
        });
    TapAPIQuotLoginRspInfo info{};
    ESForeign::set_text(info.UserNo, user);
    int error = session_->Open(front) ? TapError(session_->Login(user, password)) : kTapErrConnect;
    ITapQuoteAPINotify* n = notify();
    if (n) n->OnRspLogin(error, &info);
    if (error) return;
    // Set between the two callbacks: a subscription made inside OnAPIReady passes the check in
    // Request, while a first login's OnRspLogin still comes too early for one.
    ready_.store(true);
    if (n) n->OnAPIReady();
  });
  return kTapOk;
}

int TapQuoteApi::Disconnect() {
  thread_.Post([this] {
    if (!session_) return;
    ready_.store(false);
    session_.reset();
    if (auto* n = notify()) n->OnDisconnect(0);
  });
  return kTapOk;
}

int TapQuoteApi::SubscribeQuote(unsigned int* session_id, const TapAPIContract* contract) {
  return Request(session_id, contract, true);
}

int TapQuoteApi::UnSubscribeQuote(unsigned int* session_id, const TapAPIContract* contract) {
  return Request(session_id, contract, false);
}

int TapQuoteApi::Request(unsigned int* session_id, const TapAPIContract* contract, bool on) {
  if (!contract) return kTapBadArgument;
  if (!ready_.load()) return kTapNotReady;
  TapAPIContract c = ESForeign::load_record<TapAPIContract>(contract);
  std::string commodity = get_text(c.CommodityNo);
  std::string contract_no = get_text(c.ContractNo1);
  if (commodity.empty() || contract_no.empty()) return kTapBadArgument;
  unsigned int id = next_session_id_.fetch_add(1);
  // Written before the task is posted, so the caller has the id before its answer can arrive.
  if (session_id) *session_id = id;
  std::string instrument = SimInstrumentId(commodity, contract_no);
  thread_.Post([this, c, instrument, id, on] {
    // A Disconnect queued earlier may have ended the session after ready_ was checked; the request
    // is then answered with kTapErrLost.
    int error = session_ ? TapError(session_->Subscribe(instrument, on)) : kTapErrLost;
    ITapQuoteAPINotify* n = notify();
    if (!n) return;
    if (on) {
      TapAPIQuoteWhole info{};
      info.Contract = c;
      n->OnRspSubscribeQuote(id, error, 'Y', &info);
    } else {
      n->OnRspUnSubscribeQuote(id, error, 'Y', &c);
    }
  });
  return kTapOk;
}

}  // namespace esunny
