// KSInterB2C: the Kingstar B2C text library over the simulated broker. The exports of
// api/kingstar/ksinterb2c.h; every account's session is a ksb2c::Account, every pushed
// text waits in one library-wide queue until ordinal 10 takes it.
#include "api/kingstar/ksinterb2c.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/gbk.h"
#include "sim/kingstar/b2c_account.h"
#include "sim/kingstar/b2c_codes.h"
#include "sim/kingstar/b2c_quote_feed.h"
#include "sim/kingstar/b2c_records.h"
#include "sim/kingstar/b2c_text.h"

namespace ksb2c {
namespace {

// The library's state. Allocated once and never destroyed: session threads may still
// deliver pushes while the process exits.
class Library {
 public:
  // A second call (the adapter repeats ordinals 2 and 3 when it stops) resets the
  // library: every account's session and the quote feed end with their threads, so a
  // stopped adapter leaves nothing running. Where each account's flow stood is kept.
  int Init() {
    std::map<std::string, std::shared_ptr<Account>> ended;
    std::unique_ptr<QuoteFeed> feed;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const auto& [account, session] : accounts_) {
        const FlowStart flow = session->flow();
        if (flow.known) flows_[account] = flow;
      }
      ended.swap(accounts_);
      feed = std::move(quotes_);
      initialised_ = true;
      started_ = false;
    }
    ended.clear();  // the sessions end here, outside the lock: their threads may push
    feed.reset();
    return 0;
  }

  int Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialised_) return kErrInitFirst;
    if (!quotes_) {
      quotes_ = std::make_unique<QuoteFeed>(
          [this](const CThostFtdcDepthMarketDataField& d) { AddPush(QuotePush(Station(), d)); });
    }
    started_ = true;
    return 0;
  }

  bool started() {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
  }

  int Login(const std::string& front, const std::string& request, std::string* reply) {
    std::vector<std::string> items = SplitItems(request);
    std::string account = Trim(ItemAt(items, 6));
    if (Trim(ItemAt(items, 3)) != "6011" || account.empty()) return kErrBadArgument;
    FlowStart start;
    std::shared_ptr<Account> old;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      station_ = ItemAt(items, 1);
      auto it = accounts_.find(account);
      if (it != accounts_.end()) {
        old = it->second;
        accounts_.erase(it);
      }
    }
    // The new session takes over where the old one stopped, so that no order or trade is
    // pushed twice.
    FlowStart old_flow = old ? old->flow() : FlowStart();
    old.reset();  // its session ends here
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (old_flow.known) flows_[account] = old_flow;
      start = flows_[account];
    }
    auto next = std::make_shared<Account>(
        account, ItemAt(items, 7), [this](std::string text) { AddPush(std::move(text)); },
        [this](const std::string& instrument) { Quote(instrument); });
    int code = next->Login(front, items, start, reply);
    Learn(*reply);
    if (code == 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      accounts_[account] = next;
      quotes_->SetFront(front);
    }
    return code;
  }

  int Request(const std::string& request, std::string* reply) {
    std::vector<std::string> items = SplitItems(request);
    std::string account = Trim(ItemAt(items, 6));
    std::shared_ptr<Account> session;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = accounts_.find(account);
      if (it != accounts_.end()) session = it->second;
    }
    if (!session || !session->Owns(account, ItemAt(items, 7))) return kErrNoSession;
    if (!session->alive()) return kErrSessionLost;
    int code = session->Request(items, reply);
    Learn(*reply);
    return code;
  }

  int Pending() {
    std::lock_guard<std::mutex> lock(push_mutex_);
    return static_cast<int>(pushes_.size());
  }

  int Fetch(char* buffer, int* length) {
    int capacity = *length > 0 ? *length : kB2cDefaultFetchCapacity;
    int written = 0;
    int count = 0;
    std::lock_guard<std::mutex> lock(push_mutex_);
    while (!pushes_.empty()) {
      const std::string& text = pushes_.front();
      int need = static_cast<int>(text.size()) + 1;
      if (written + need > capacity) {
        if (written > 0) break;
        // Not even the next text fits: said so with the size it needs, and it stays.
        *length = need;
        return kFetchBufferTooSmall;
      }
      std::memcpy(buffer + written, text.c_str(), static_cast<size_t>(need));
      written += need;
      ++count;
      pushes_.pop_front();
    }
    *length = written;
    return count;
  }

  // The text of a code: the library's own, else the broker's text last seen with it.
  std::string Text(int code) {
    if (const char* own = CodeText(code)) return utf8_to_gbk(own);
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = learnt_.find(code);
    if (it != learnt_.end()) return it->second;
    char text[64];
    std::snprintf(text, sizeof(text), "错误 %d", code);
    return utf8_to_gbk(text);
  }

 private:
  static std::string Trim(std::string s) {
    s.erase(0, s.find_first_not_of(' '));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  std::string Station() {
    std::lock_guard<std::mutex> lock(mutex_);
    return station_;
  }

  void AddPush(std::string text) {
    std::lock_guard<std::mutex> lock(push_mutex_);
    pushes_.push_back(CutText(std::move(text), kB2cMaxText));
  }

  void Quote(const std::string& instrument) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (quotes_) quotes_->Interest(instrument);
  }

  // Keeps the text of a refusal so that ordinal 1 can name its number.
  void Learn(const std::string& reply) {
    // Only "N" replies teach anything; most replies are "Y" and cost one search.
    if (reply.find("|N|") == std::string::npos) return;
    std::vector<std::string> items = SplitItems(reply);
    if (ItemAt(items, 3) != "N") return;
    int code = std::atoi(ItemAt(items, 4).c_str());
    if (CodeText(code)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    learnt_[code] = ItemAt(items, 5);
  }

  std::mutex mutex_;  // flags, accounts, flows, station, learnt texts
  bool initialised_ = false;
  bool started_ = false;
  std::string station_;
  std::map<std::string, std::shared_ptr<Account>> accounts_;
  std::map<std::string, FlowStart> flows_;  // where each account's last session stopped
  std::map<int, std::string> learnt_;
  std::unique_ptr<QuoteFeed> quotes_;

  std::mutex push_mutex_;
  std::deque<std::string> pushes_;
};

Library& TheLibrary() {
  static Library* library = new Library();
  return *library;
}

void PutReply(const std::string& text, char* reply) {
  std::string cut = CutText(text, kB2cMaxText);
  std::memcpy(reply, cut.c_str(), cut.size() + 1);
}

}  // namespace
}  // namespace ksb2c

using ksb2c::TheLibrary;

extern "C" {

int CV_STDCALL KSI_ErrorText_B2C(int code, char* text, int size) {
  if (!text || size <= 0) return ksb2c::kErrBadArgument;
  std::string t = ksb2c::CutText(TheLibrary().Text(code), static_cast<size_t>(size) - 1);
  std::memcpy(text, t.c_str(), t.size() + 1);
  return 0;
}

int CV_STDCALL KSI_InitSystem_B2C(int /*mode*/) { return TheLibrary().Init(); }

int CV_STDCALL KSI_Start_B2C() { return TheLibrary().Start(); }

int CV_STDCALL KSI_Login_B2C(const char* /*branch*/, const char* host, int port, int /*unused1*/,
                             const char* /*unused2*/, int /*unused3*/, const char* /*unused4*/,
                             const char* /*unused5*/, const char* request, char* reply) {
  if (!reply) return ksb2c::kErrBadArgument;
  reply[0] = '\0';
  if (!request || !host) return ksb2c::kErrBadArgument;
  if (!TheLibrary().started()) return ksb2c::kErrNotStarted;
  if (!*host || port <= 0 || port > 65535) return ksb2c::kErrConnect;
  std::string text;
  int code = TheLibrary().Login(std::string(host) + ":" + std::to_string(port), request, &text);
  ksb2c::PutReply(text, reply);
  return code;
}

int CV_STDCALL KSI_ResetLogin_B2C() { return 0; }

int CV_STDCALL KSI_Request_B2C(const char* request, char* reply) {
  if (!reply) return ksb2c::kErrBadArgument;
  reply[0] = '\0';
  if (!request) return ksb2c::kErrBadArgument;
  if (!TheLibrary().started()) return ksb2c::kErrNotStarted;
  std::string text;
  int code = TheLibrary().Request(request, &text);
  ksb2c::PutReply(text, reply);
  return code;
}

int CV_STDCALL KSI_PendingPushes_B2C() {
  if (!TheLibrary().started()) return 0;
  return TheLibrary().Pending();
}

int CV_STDCALL KSI_FetchPushes_B2C(char* buffer, int* length) {
  if (!buffer || !length) return 0;
  if (!TheLibrary().started()) {
    *length = 0;
    return 0;
  }
  return TheLibrary().Fetch(buffer, length);
}

}  // extern "C"
