#include "sim/bridge/bridge_session.h"

#include <chrono>

#include "common/intervals.h"

namespace simbridge {

namespace {
// Pause between connection attempts and the bound of one attempt, as the CTP libraries.
constexpr int kReconnectMs = 1000;
constexpr int kConnectTimeoutMs = 3000;

Frame CopyFrame(const simbroker::FrameHeader& h, const uint8_t* payload) {
  simbroker::PayloadParts parts = simbroker::SplitPayload(h, payload);
  Frame f;
  f.header = h;
  f.record.assign(reinterpret_cast<const char*>(parts.record), parts.record_size);
  f.has_error = parts.has_error;
  f.error = parts.error;
  return f;
}
}  // namespace

Matcher AnswersTo(uint32_t kind, int32_t request_id) {
  return [kind, request_id](const Frame& f) {
    if (f.header.flow != simbroker::kFlowNone || f.header.request_id != request_id) {
      return Match::kSkip;
    }
    // OnRspError answers any request with its id.
    if (f.header.kind != kind && f.header.kind != simbroker::kind::kRspError) return Match::kSkip;
    return f.header.last ? Match::kTakeAndEnd : Match::kTake;
  };
}

Session::Session(SessionOptions options)
    : options_(std::move(options)),
      flow_day_(options_.flow_day),
      flow_last_(options_.continue_flow ? options_.flow_last : 0),
      link_(this, scaled_ms(kReconnectMs), scaled_ms(kConnectTimeoutMs)) {}

Session::~Session() {
  std::unique_lock<std::mutex> lock(mutex_);
  destroying_ = true;
  if (self_stopped_) {
    // The link stopped itself after a lost session: its thread frees nothing and joins
    // nobody; wait until it has made its last call into this object.
    cv_.wait(lock, [this] { return link_thread_done_; });
    return;
  }
  lock.unlock();
  link_.Stop();
}

void Session::OnThreadEndAfterSelfStop() {
  std::lock_guard<std::mutex> lock(mutex_);
  link_thread_done_ = true;
  cv_.notify_all();
}

bool Session::Open(const std::string& front, int bound_ms) {
  link_.AddFront(front);
  if (!link_.Start()) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  if (cv_.wait_for(lock, std::chrono::milliseconds(bound_ms), [this] { return ever_open_; })) {
    return open_;
  }
  lock.unlock();
  link_.Stop();
  return false;
}

bool Session::Connect(const std::string& front) {
  link_.AddFront(front);
  return link_.Start();
}

void Session::Shutdown() {
  std::lock_guard<std::mutex> lock(mutex_);
  shut_down_ = true;
  if (matcher_) call_lost_ = true;
  cv_.notify_all();
}

int32_t Session::NextRequestId() {
  std::lock_guard<std::mutex> lock(mutex_);
  return next_request_id_++;
}

bool Session::IsOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

simbroker::Welcome Session::welcome() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return welcome_;
}

uint32_t Session::flow_last() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return flow_last_;
}

std::string Session::flow_day() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return flow_day_;
}

int Session::Send(uint32_t kind, int32_t request_id, const void* record, size_t size) {
  return link_.Send(kind, request_id, record, size) == 0 ? kCallDone : kCallNotOpen;
}

int Session::Call(uint32_t kind, int32_t request_id, const void* record, size_t size,
                  const Matcher& matcher, std::vector<Frame>* out, int bound_ms) {
  std::lock_guard<std::mutex> serial(call_mutex_);
  std::vector<Frame> taken;
  std::unique_lock<std::mutex> lock(mutex_);
  if (!open_ || shut_down_) return kCallNotOpen;
  matcher_ = &matcher;
  taken_ = &taken;
  call_ended_ = false;
  call_lost_ = false;
  lock.unlock();
  // Registered before the request leaves, so no answer can slip past the call.
  if (link_.Send(kind, request_id, record, size) != 0) {
    lock.lock();
    matcher_ = nullptr;
    taken_ = nullptr;
    return kCallNotOpen;
  }
  lock.lock();
  bool ended = cv_.wait_for(lock, std::chrono::milliseconds(bound_ms),
                            [this] { return call_ended_ || call_lost_; });
  int status = !ended ? kCallTimeout : (call_ended_ ? kCallDone : kCallLost);
  matcher_ = nullptr;
  taken_ = nullptr;
  lock.unlock();
  if (out) *out = std::move(taken);
  return status;
}

int Session::CallAnswers(uint32_t kind, const void* record, size_t size, std::vector<Frame>* out,
                         int bound_ms) {
  int32_t id = NextRequestId();
  return Call(kind, id, record, size, AnswersTo(kind, id), out, bound_ms);
}

simbroker::Hello Session::MakeHello(bool reconnect) {
  std::lock_guard<std::mutex> lock(mutex_);
  simbroker::Hello hello{};
  hello.protocol_version = simbroker::kProtocolVersion;
  hello.client_kind = options_.client_kind;
  hello.flavour = options_.flavour;
  // An automatic reconnection, or a new session taking over where an earlier one of the
  // same account stopped, continues after the last record delivered. Before any record
  // was delivered the position is unknown (a quick start skips what came before the
  // login), so such a session starts quick again rather than replaying the whole day.
  bool continue_flow = (reconnect || options_.continue_flow) && flow_last_ > 0;
  hello.reconnect = continue_flow ? 1 : 0;
  hello.private_resume = simbroker::kResumeQuick;
  hello.public_resume = simbroker::kResumeQuick;
  hello.private_last_seq = continue_flow ? flow_last_ : 0;
  simbroker::SetText(hello.library_name, options_.library_name);
  simbroker::SetText(hello.flow_trading_day, continue_flow ? flow_day_ : std::string());
  return hello;
}

void Session::OnSessionOpened(const simbroker::Welcome& welcome) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string day = simbroker::GetText(welcome.trading_day);
    if (day != flow_day_) {
      // A new trading day numbers the flow from 1 again.
      flow_day_ = day;
      flow_last_ = 0;
    }
    welcome_ = welcome;
    open_ = true;
    ever_open_ = true;
    cv_.notify_all();
  }
  if (opened_handler_) opened_handler_();
}

void Session::OnSessionClosed(int reason) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = false;
    if (matcher_) call_lost_ = true;
    cv_.notify_all();
    if (!options_.reconnect && !destroying_) {
      // From the link's thread: the thread ends after this call instead of reconnecting.
      // Decided under the lock, so the destructor either stops the link itself or waits
      // for the thread's end, never both.
      self_stopped_ = true;
      link_.Stop();
    }
  }
  if (closed_handler_) closed_handler_(reason);
}

void Session::OfferToCall(const Frame& frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!matcher_ || call_ended_) return;
  Match m = (*matcher_)(frame);
  if (m == Match::kTake || m == Match::kTakeAndEnd) taken_->push_back(frame);
  if (m == Match::kTakeAndEnd || m == Match::kEnd) {
    call_ended_ = true;
    cv_.notify_all();
  }
}

bool Session::OnFrame(const simbroker::FrameHeader& h, const uint8_t* payload) {
  Frame frame = CopyFrame(h, payload);
  if (h.kind == simbroker::kind::kFlowHead) {
    // Where the account's flow stands at the login. A front whose flow ends before what
    // this session delivered lost its day: continue after its last record, or the new
    // day's records would be skipped as already seen.
    simbroker::FlowHead head{};
    if (!frame.Get(&head)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (head.private_last < flow_last_) flow_last_ = head.private_last;
    return true;
  }
  if (h.flow == simbroker::kFlowPrivate && h.sequence != 0) {
    // A flow record: delivered once, however often the front sends it.
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (h.sequence <= flow_last_) return true;
      flow_last_ = h.sequence;
    }
    if (push_handler_) push_handler_(frame);
  } else if (h.flow == simbroker::kFlowNone && h.request_id == 0 &&
             h.kind == simbroker::kind::kRtnDepthMarketData) {
    if (push_handler_) push_handler_(frame);
  } else if (h.flow == simbroker::kFlowNone && h.request_id != 0) {
    if (answer_handler_) answer_handler_(frame);
  }
  OfferToCall(frame);
  return true;
}

}  // namespace simbridge
