// Fake EsunnyQuot client and TAP quote API for the quote handlers' tests: every call is
// recorded as a text, results can be set, and the test drives the callbacks through the
// notify object the fake was given.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/esunny/es_record_io.h"
#include "api/esunny/esunny_quot.h"
#include "api/esunny/tap_quote_api.h"

namespace yswp_test {

// Replaces both quote libraries without a network: the create functions hand out fakes, and these
// append their recorded calls as texts to one shared list. The state behind g_quotes is guarded by
// its mutex, since calls can come from several threads. A test resets it, sets the wanted results
// before the call that reads them, and then drives callbacks through the stored notify pointers.
// Both kinds of fake share the alive count, raised on create and lowered on delete.
struct QuoteFakes {
  std::mutex mutex;
  std::vector<std::string> calls;
  int host_result = 0;  // SetHostAddress's result for the first front
  bool create_fails = false;
  IEsunnyQuotNotify* quot_notify = nullptr;
  ITapQuoteAPINotify* tap_notify = nullptr;
  int alive = 0;
  // Delivers quotes on a thread of the fake while set (the tsan test).
  bool deliver_quotes = false;
};
// Not deleted here, so a fake released late during program exit can still lock the mutex.
inline QuoteFakes* g_quotes = new QuoteFakes;

// Takes the mutex itself, so a caller must not hold it; the create and delete functions, which do,
// append to the list directly.
inline void quote_call(const std::string& call) {
  std::lock_guard<std::mutex> lock(g_quotes->mutex);
  g_quotes->calls.push_back(call);
}
inline std::vector<std::string> quote_calls() {
  std::lock_guard<std::mutex> lock(g_quotes->mutex);
  return g_quotes->calls;
}
// Call it with no fake alive: alive restarts at 0, and deleting an older object afterwards would
// take it to -1.
inline void reset_quote_fakes() {
  std::lock_guard<std::mutex> lock(g_quotes->mutex);
  g_quotes->calls.clear();
  g_quotes->host_result = 0;
  g_quotes->create_fails = false;
  g_quotes->quot_notify = nullptr;
  g_quotes->tap_notify = nullptr;
  g_quotes->alive = 0;
  g_quotes->deliver_quotes = false;
}

class FakeQuotClient final : public IEsunnyQuotClient {
 public:
  int Connect(const char* ip, int port) override {
    quote_call("Connect " + std::string(ip) + ":" + std::to_string(port));
    return 0;
  }
  int Disconnect() override { return 0; }
  int Login(const char* user, const char* password) override {
    quote_call("Login " + std::string(user) + " " + password);
    return 0;
  }
  int RequestQuot(const char* market, const char* code, int need) override {
    quote_call("RequestQuot " + std::string(market) + "|" + code + "|" + std::to_string(need));
    return 0;
  }
  int Reserved4() override { return kEsQuotNotSupported; }
  int Reserved5() override { return kEsQuotNotSupported; }
  int Reserved6() override { return kEsQuotNotSupported; }
  int Reserved7() override { return kEsQuotNotSupported; }
  int SetApiKey(const char* key, int mode) override {
    quote_call("SetApiKey " + std::string(key) + " " + std::to_string(mode));
    return 0;
  }
  ~FakeQuotClient() = default;
};

// Only the latest notify object is kept; a second create replaces the first.
inline IEsunnyQuotClient* fake_create_quot(IEsunnyQuotNotify* notify) {
  std::lock_guard<std::mutex> lock(g_quotes->mutex);
  g_quotes->calls.push_back("create");
  g_quotes->quot_notify = notify;
  ++g_quotes->alive;
  return new FakeQuotClient;
}
inline void fake_delete_quot(IEsunnyQuotClient* client) {
  delete static_cast<FakeQuotClient*>(client);
  std::lock_guard<std::mutex> lock(g_quotes->mutex);
  g_quotes->calls.push_back("delete");
  --g_quotes->alive;
}

class FakeTapApi final : public ITapQuoteAPI {
 public:
  ~FakeTapApi() {
    // Set before the join, which would otherwise wait forever. After the join no more quotes reach
    // notify, which must stay valid until then.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int SetAPINotify(ITapQuoteAPINotify* notify) override {
    {
      std::lock_guard<std::mutex> lock(g_quotes->mutex);
      g_quotes->tap_notify = notify;
    }
    bool deliver;
    {
      std::lock_guard<std::mutex> lock(g_quotes->mutex);
      // Copied under the lock and used after it. Call SetAPINotify once per object while this is
      // set, as assigning over a running std::thread ends the program.
      deliver = g_quotes->deliver_quotes;
    }
    if (deliver)
      thread_ = std::thread([this, notify] {
        TapAPIQuoteWhole q{};
        ESForeign::set_text(q.Contract.ExchangeNo, "HKFE");
        while (!stop_) notify->OnRtnQuote(&q);
      });
    return 0;
  }
  int SetHostAddress(const char* ip, unsigned short port) override {
    quote_call("SetHostAddress " + std::string(ip) + ":" + std::to_string(port));
    std::lock_guard<std::mutex> lock(g_quotes->mutex);
    // Hands out the set result once and puts 0 back: with -1 set, the first front gets -1 and the
    // next gets 0.
    return std::exchange(g_quotes->host_result, 0);
  }
  int Login(const TapAPIQuoteLoginAuth* login) override {
    quote_call("Login " + ESForeign::get_text(login->UserNo) + " " +
               ESForeign::get_text(login->Password));
    return 0;
  }
  int Disconnect() override { return 0; }
  int Reserved4() override { return kTapNotSupported; }
  int Reserved5() override { return kTapNotSupported; }
  int SubscribeQuote(unsigned int* session_id, const TapAPIContract* c) override {
    *session_id = 1;
    quote_call("Subscribe " + ESForeign::get_text(c->ExchangeNo) + "|" +
               ESForeign::get_text(c->CommodityNo) + "|" + ESForeign::get_text(c->ContractNo1));
    return 0;
  }
  int UnSubscribeQuote(unsigned int* session_id, const TapAPIContract* c) override {
    *session_id = 2;
    quote_call("Unsubscribe " + ESForeign::get_text(c->ExchangeNo) + "|" +
               ESForeign::get_text(c->CommodityNo) + "|" + ESForeign::get_text(c->ContractNo1));
    return 0;
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The attempt is recorded even when it fails. A failure leaves alive unchanged, and create_fails
// stays set until the reset, unlike host_result.
inline ITapQuoteAPI* fake_create_tap(const TapAPIApplicationInfo* info, int* result) {
  std::lock_guard<std::mutex> lock(g_quotes->mutex);
  g_quotes->calls.push_back("create " + ESForeign::get_text(info->AuthCode));
  if (g_quotes->create_fails) {
    *result = -9;
    return nullptr;
  }
  ++g_quotes->alive;
  return new FakeTapApi;
}
inline void fake_free_tap(ITapQuoteAPI* api) {
  // Deleted before the lock is taken: the destructor joins the quote thread, whose callback may
  // need the same mutex to record a call, and holding it here could then deadlock.
  delete static_cast<FakeTapApi*>(api);
  std::lock_guard<std::mutex> lock(g_quotes->mutex);
  g_quotes->calls.push_back("free");
  --g_quotes->alive;
}

}  // namespace yswp_test
