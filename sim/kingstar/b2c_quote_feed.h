// The quotes behind KSInterB2C's 16001 pushes: one market-data session of the simulated
// broker, opened with the first good login, subscribed to every instrument an account
// holds or has an order in (an instrument stays subscribed once named).
//
// Threads: Interest may be called from any thread (also a session's link thread); it
// only records the id and wakes the feed's own thread (started by the first SetFront),
// which opens the session and subscribes. The destructor ends the session and joins the
// thread. Depth records reach the sink on the market-data session's link thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api/ctp/ctp_fields.h"
#include "sim/bridge/bridge_session.h"

namespace ksb2c {

class QuoteFeed {
 public:
  using Sink = std::function<void(const CThostFtdcDepthMarketDataField&)>;

  explicit QuoteFeed(Sink sink);
  ~QuoteFeed();
  QuoteFeed(const QuoteFeed&) = delete;
  QuoteFeed& operator=(const QuoteFeed&) = delete;

  // The front to take quotes from (the first login's); later calls keep the first.
  void SetFront(const std::string& front);
  // An instrument to quote.
  void Interest(const std::string& instrument);

 private:
  void Run();
  bool OpenSession(const std::string& front);

  const Sink sink_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::string front_;
  std::set<std::string> wanted_;
  std::set<std::string> subscribed_;
  bool stop_ = false;
  std::unique_ptr<simbridge::Session> session_;  // the feed's thread only
  std::thread thread_;
};

}  // namespace ksb2c
