/*
 * Keeps one market-data session subscribed to a growing set of instruments and hands its depth
 * records to the sink. Callers only change front_ and wanted_ under mutex_ and wake the thread;
 * Run compares wanted_ with subscribed_ and sends the difference, opening a session first when
 * none is open. A lost session empties subscribed_, so the sets differ again and that alone drives
 * the next login and subscription.
 */
#include "sim/kingstar/b2c_quote_feed.h"

#include "common/intervals.h"
#include "common/text_helpers.h"

namespace ksb2c {

namespace {
namespace kind = simbroker::kind;
constexpr int kCallBoundMs = 10000;
// Pause before a new try after the market-data session could not be opened or was lost.
constexpr int kRetryMs = 1000;
}  // namespace

QuoteFeed::QuoteFeed(Sink sink) : sink_(std::move(sink)) {}

QuoteFeed::~QuoteFeed() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void QuoteFeed::SetFront(const std::string& front) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!front_.empty()) return;
    front_ = front;
    // The feed's thread starts with the first front: a library that never logs in
    // runs no thread.
    if (!stop_) thread_ = std::thread(&QuoteFeed::Run, this);
  }
  cv_.notify_all();
}

void QuoteFeed::Interest(const std::string& instrument) {
  if (instrument.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!wanted_.insert(instrument).second) return;
  }
  cv_.notify_all();
}

// Runs without mutex_, which the closed handler takes. Both handlers are set before Open so that
// no early frame or close goes unheard. Open and login each get the full bound, so one call can
// last two of them.
bool QuoteFeed::OpenSession(const std::string& front) {
  simbridge::SessionOptions options;
  options.library_name = "KSInterB2C.so";
  options.flavour = simbroker::kFlavourB2c;
  options.client_kind = simbroker::kClientMd;
  options.reconnect = false;  // a new session logs in and subscribes again (Run)
  session_ = std::make_unique<simbridge::Session>(options);
  session_->SetPushHandler([this](const simbridge::Frame& f) {
    CThostFtdcDepthMarketDataField d;
    if (f.header.kind == kind::kRtnDepthMarketData && f.Get(&d)) sink_(d);
  });
  session_->SetClosedHandler([this](int) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      subscribed_.clear();
    }
    cv_.notify_all();
  });
  if (!session_->Open(front, scaled_ms(kCallBoundMs))) return false;
  CThostFtdcReqUserLoginField login{};
  copy_field(login.UserProductInfo, "KSInterB2C");
  std::vector<simbridge::Frame> frames;
  return session_->CallAnswers(kind::kMdReqUserLogin, &login, sizeof(login), &frames,
                               scaled_ms(kCallBoundMs)) == simbridge::kCallDone;
}

void QuoteFeed::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // With wanted_ {a, b} and subscribed_ {a} the wait ends at once and ids becomes {b}; with
    // equal sets it sleeps on.
    cv_.wait_for(lock, std::chrono::milliseconds(scaled_ms(kRetryMs)),
                 [this] { return stop_ || (!front_.empty() && wanted_ != subscribed_); });
    if (stop_) break;
    if (front_.empty() || wanted_ == subscribed_) continue;
    std::string front = front_;
    std::vector<std::string> ids;
    for (const std::string& id : wanted_) {
      if (!subscribed_.count(id)) ids.push_back(id);
    }
    lock.unlock();
    if (!session_ || !session_->IsOpen()) {
      // A new session subscribes everything again.
      if (!OpenSession(front)) {
        session_.reset();
        lock.lock();
        // Only stop_ ends this pause early: a new instrument must not cut short the wait between
        // two tries.
        cv_.wait_for(lock, std::chrono::milliseconds(scaled_ms(kRetryMs)),
                     [this] { return stop_; });
        continue;
      }
      lock.lock();
      subscribed_.clear();
      ids.assign(wanted_.begin(), wanted_.end());
      lock.unlock();
    }
    std::string payload(ids.size() * simbroker::kInstrumentIdSize, '\0');
    for (size_t i = 0; i < ids.size(); ++i) {
      copy_text_bounded(&payload[i * simbroker::kInstrumentIdSize], simbroker::kInstrumentIdSize,
                        ids[i].c_str());
    }
    bool sent = session_->Send(kind::kSubscribeMarketData, 0, payload.data(), payload.size()) ==
                simbridge::kCallDone;
    lock.lock();
    // Inserts ids, not wanted_, which may have grown while the lock was off. After a failed send
    // nothing is marked, so the next pass takes the same ids again.
    if (sent) subscribed_.insert(ids.begin(), ids.end());
  }
  lock.unlock();
  session_.reset();
}

}  // namespace ksb2c
