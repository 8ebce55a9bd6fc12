/*
 * Serves a quote client by posting its calls as tasks to one callback thread, where the session is
 * used and the client is called. Connect has to succeed before Login, and Login before
 * RequestQuot; two atomic flags let the calling thread refuse early. A subscription records the
 * client's own market and code text under the broker's id, and each later quote looks them up
 * there.
 */
#include "sim/esunny/esunny_quot_client.h"

#include <future>

#include "api/esunny/es_record_io.h"
#include "sim/broker/protocol.h"
#include "sim/esunny/es_instrument.h"
#include "sim/esunny/quote_records.h"

namespace esunny {

namespace {

// A timeout and a lost session look the same to the client; any other result, 0 for success
// included, passes unchanged.
int QuotError(int result) {
  if (result == QuoteSession::kTimeout || result == QuoteSession::kLost) {
    return kEsQuotNotConnected;
  }
  return result;
}

}  // namespace

// Not to be called from a callback, since Stop joins the callback thread. The thread ends first
// because its tasks use the session.
void EsunnyQuotClient::Free() {
  thread_.Stop();
  session_.reset();
  delete this;
}

bool EsunnyQuotClient::Open(const std::string& front) {
  connected_.store(false);
  logged_in_.store(false);
  session_.reset();
  session_ = std::make_unique<QuoteSession>(
      "EsunnyQuot.so", simbroker::kFlavourEsunnyQuote,
      [this](const CThostFtdcDepthMarketDataField& d) {
        // The record is captured by value, as the task runs after the handler has returned.
        thread_.Post([this, d] {
          TEsQuotRecord quote = ToEsQuot(d);
          // An instrument without an entry keeps the names ToEsQuot gave it.
          auto it = names_.find(ESForeign::get_text(d.InstrumentID));
          if (it != names_.end()) {
            ESForeign::set_text(quote.Market, it->second.first);
            ESForeign::set_text(quote.Code, it->second.second);
          }
          if (notify_) notify_->OnStkQuot(&quote);
        });
      },
      [this](int reason) {
        // The flags drop at once, so new calls are refused even before the client hears of the
        // loss.
        connected_.store(false);
        logged_in_.store(false);
        thread_.Post([this, reason] {
          if (notify_) notify_->OnChannelLost(reason);
        });
      });
  bool open = session_->Open(front);
  connected_.store(open);
  return open;
}

int EsunnyQuotClient::Connect(const char* ip, int port) {
  if (!ip || !*ip || port <= 0 || port > 65535) return kEsQuotBadArgument;
  std::string front = std::string(ip) + ":" + std::to_string(port);
  // On the callback thread the session is opened directly: waiting there for a posted task would
  // block the thread that has to run it.
  if (thread_.on_thread()) return Open(front) ? kEsQuotOk : kEsQuotNotConnected;
  auto done = std::make_shared<std::promise<bool>>();
  std::future<bool> opened = done->get_future();
  thread_.Post([this, front, done] { done->set_value(Open(front)); });
  // A stopping thread drops the task, and its promise with it.
  try {
    return opened.get() ? kEsQuotOk : kEsQuotNotConnected;
  } catch (const std::future_error&) {
    return kEsQuotNotConnected;
  }
}

int EsunnyQuotClient::Disconnect() {
  thread_.Post([this] {
    if (!session_) return;
    connected_.store(false);
    logged_in_.store(false);
    session_.reset();
    if (notify_) notify_->OnChannelLost(0);
  });
  return kEsQuotOk;
}

int EsunnyQuotClient::Login(const char* user, const char* password) {
  if (!connected_.load()) return kEsQuotNotConnected;
  std::string u = user ? user : "";
  std::string p = password ? password : "";
  thread_.Post([this, u, p] {
    int error = session_ ? QuotError(session_->Login(u, p)) : kEsQuotNotConnected;
    if (error == 0) logged_in_.store(true);
    if (notify_) notify_->OnRspLogin(error, error == 0 ? "" : "login failed");
  });
  return kEsQuotOk;
}

int EsunnyQuotClient::RequestQuot(const char* market, const char* code, int need) {
  if (!code) return kEsQuotBadArgument;
  if (!logged_in_.load()) return kEsQuotNotLoggedIn;
  ContractName name = ParseInstrumentText(code);
  if (name.commodity.empty() || name.contract.empty()) return kEsQuotBadArgument;
  std::string m = market ? market : "";
  std::string c = code;
  std::string instrument = SimInstrumentId(name.commodity, name.contract);
  thread_.Post([this, m, c, instrument, need] {
    int error =
        session_ ? QuotError(session_->Subscribe(instrument, need != 0)) : kEsQuotNotConnected;
    // Quotes that arrive while Subscribe waits are queued behind this task, so they already find
    // the entry. Subscribing the same instrument under another text replaces it.
    if (error == 0 && need) names_[instrument] = {m, c};
    if (notify_) notify_->OnRspRequestQuot(m.c_str(), c.c_str(), need, error);
  });
  return kEsQuotOk;
}

int EsunnyQuotClient::SetApiKey(const char* key, int /*mode*/) {
  std::lock_guard<std::mutex> lock(mutex_);
  key_ = key ? key : "";
  return kEsQuotOk;
}

}  // namespace esunny
