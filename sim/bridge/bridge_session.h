// simbridge::Session: one connection to the simulated broker for the client libraries
// that stand in for other vendors' APIs (Kingstar B2C, XT, ZhiDa, Esunny). They translate
// their own calls into simbrokerd's protocol on their side and use this class for the
// wire: blocking calls (one request and its answers) and the delivery of flow records
// and pushes, over sim/ctp's FrontLink.
//
// Threads: Open and Call block the calling thread (any thread but the link's); Send only
// queues and may be called from any thread; the handlers run on the link's thread, one
// at a time. Calls on one session are
// serialised.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sim/broker/protocol.h"
#include "sim/ctp/front_link.h"

namespace simbridge {

// A received frame, copied out of the link's buffer.
struct Frame {
  simbroker::FrameHeader header;
  std::string record;  // the record bytes, without the error record
  bool has_error = false;
  simbroker::ErrorInfo error{};

  int error_id() const { return has_error ? error.error_id : 0; }
  // Copies the record into out when it has out's size.
  template <class Rec>
  bool Get(Rec* out) const {
    if (record.size() != sizeof(Rec)) return false;
    std::memcpy(out, record.data(), sizeof(Rec));
    return true;
  }
};

// The records of type Rec among frames (those of its size), in order.
template <class Rec>
std::vector<Rec> RecordsOf(const std::vector<Frame>& frames) {
  std::vector<Rec> out;
  for (const Frame& f : frames) {
    Rec r;
    if (f.Get(&r)) out.push_back(r);
  }
  return out;
}

// Results of Call.
enum CallStatus {
  kCallDone = 0,
  kCallNotOpen = 1,  // no session (never opened, or lost)
  kCallTimeout = 2,  // the answers did not end within the bound
  kCallLost = 3,     // the session ended while the call waited
};

// What a waiting call does with one received frame.
enum class Match { kSkip, kTake, kTakeAndEnd, kEnd };
using Matcher = std::function<Match(const Frame&)>;

// The usual matcher: the answers of kind to request_id, ending with the one marked last.
Matcher AnswersTo(uint32_t kind, int32_t request_id);

struct SessionOptions {
  std::string library_name;                        // reported in the hello
  uint8_t flavour = simbroker::kFlavourCtp;        // simbroker::kFlavour*
  uint8_t client_kind = simbroker::kClientTrader;  // kClientTrader or kClientMd
  // Reconnect by itself after a lost session (the flow then continues after the last
  // record delivered). Without it a lost session stays lost.
  bool reconnect = true;
  // Where the private flow starts at the first login: false: quick (only what comes after
  // the login); true: after flow_last of flow_day (a position an earlier session of the
  // same account reached), so that nothing is delivered twice across sessions.
  bool continue_flow = false;
  std::string flow_day;
  uint32_t flow_last = 0;
};

class Session : private simctp::FrontLink::Handler {
 public:
  // Flow records (each delivered once) and pushes that answer no request (depth data).
  using PushHandler = std::function<void(const Frame&)>;
  // The session ended (reason: a ctp::kDisconnect... code).
  using ClosedHandler = std::function<void(int reason)>;
  // A session opened (the first one, or an automatic reconnection): requests may go out.
  using OpenedHandler = std::function<void()>;
  // Every answer to a request (no flow, a request id), before a waiting call sees it: how
  // a library that sends without waiting (Send) learns of a refusal.
  using AnswerHandler = std::function<void(const Frame&)>;

  explicit Session(SessionOptions options);
  // Stops the link; no handler runs afterwards. Not from inside a handler.
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Set before Open.
  void SetPushHandler(PushHandler handler) { push_handler_ = std::move(handler); }
  void SetClosedHandler(ClosedHandler handler) { closed_handler_ = std::move(handler); }
  void SetOpenedHandler(OpenedHandler handler) { opened_handler_ = std::move(handler); }
  void SetAnswerHandler(AnswerHandler handler) { answer_handler_ = std::move(handler); }

  // Connects to front ("tcp://host:port" or "host:port") and waits for the welcome at
  // most bound_ms. false when no session opened in time (the link is then stopped).
  bool Open(const std::string& front, int bound_ms);
  // Starts connecting to front without waiting: the opened handler says when a session
  // is open, and the link keeps trying until then. false when the link cannot start.
  bool Connect(const std::string& front);

  // Sends one request and collects the frames the matcher takes until it ends the call;
  // at most bound_ms. The request id is the caller's (see NextRequestId).
  int Call(uint32_t kind, int32_t request_id, const void* record, size_t size,
           const Matcher& matcher, std::vector<Frame>* out, int bound_ms);
  // Call with AnswersTo(kind, a new request id).
  int CallAnswers(uint32_t kind, const void* record, size_t size, std::vector<Frame>* out,
                  int bound_ms);
  // Sends without waiting for anything. 0, or kCallNotOpen.
  int Send(uint32_t kind, int32_t request_id, const void* record, size_t size);

  // Ends a waiting call (kCallLost) and refuses later ones (kCallNotOpen), so that a
  // thread blocked in Call returns before the session is destroyed. Any thread.
  void Shutdown();

  int32_t NextRequestId();
  bool IsOpen() const;
  simbroker::Welcome welcome() const;
  // The last private-flow record delivered and its trading day.
  uint32_t flow_last() const;
  std::string flow_day() const;

 private:
  simbroker::Hello MakeHello(bool reconnect) override;
  void OnSessionOpened(const simbroker::Welcome& welcome) override;
  bool OnFrame(const simbroker::FrameHeader& h, const uint8_t* payload) override;
  void OnSessionClosed(int reason) override;
  void OnThreadEndAfterSelfStop() override;
  // Offers a frame to the waiting call, if any.
  void OfferToCall(const Frame& frame);

  const SessionOptions options_;
  PushHandler push_handler_;
  ClosedHandler closed_handler_;
  OpenedHandler opened_handler_;
  AnswerHandler answer_handler_;

  std::mutex call_mutex_;  // one call at a time

  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable cv_;
  bool open_ = false;
  bool ever_open_ = false;
  simbroker::Welcome welcome_{};
  std::string flow_day_;
  uint32_t flow_last_ = 0;
  int32_t next_request_id_ = 1;
  // The waiting call.
  const Matcher* matcher_ = nullptr;
  std::vector<Frame>* taken_ = nullptr;
  bool call_ended_ = false;
  bool call_lost_ = false;
  bool shut_down_ = false;
  // A session that does not reconnect stops its link from the link's thread.
  bool destroying_ = false;
  bool self_stopped_ = false;
  bool link_thread_done_ = false;

  simctp::FrontLink link_;  // last: its thread calls into the members above
};

}  // namespace simbridge
