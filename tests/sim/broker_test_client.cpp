/*
 * Drives a socket connection to the simulated broker from the test's own thread, with no
 * background reader. Incoming bytes go through the frame reader into a list of frames with a
 * parallel list of taken marks, and the waiting calls search that list before they read more from
 * the socket. Frames arrive only while such a call runs, so a test that merely sleeps sees nothing
 * new. A test connects first, then says hello, which also fixes the client kind that login and
 * sync depend on. Free helpers at the end build order and cancel records for sending.
 */
#include "tests/sim/broker_test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "common/gbk.h"

namespace simbroker::test {

namespace {
using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll() takes a negative timeout as "wait forever". Part milliseconds are
// cut off, so 0.9 ms left already counts as expired.
int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}
}  // namespace

// The error block sits behind the record at the end of the payload. It is copied out because that
// offset need not be aligned for ErrorInfo.
std::string Frame::error_msg() const {
  if (!has_error()) return "";
  ErrorInfo e;
  std::memcpy(&e, payload.data() + record_size(), sizeof(e));
  return gbk_to_utf8(e.error_msg, sizeof(e.error_msg));
}

BrokerClient::~BrokerClient() {
  if (fd_ >= 0) close(fd_);
}

bool BrokerClient::Connect(uint16_t port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  sockaddr_in addr;
  std::memset(&addr, 0, sizeof(addr));
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return false;
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  return true;
}

void BrokerClient::SendRaw(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // send() may accept only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed peer into an error return; otherwise SIGPIPE would end the test process.
    ssize_t n = send(fd_, p, size, MSG_NOSIGNAL);
    if (n <= 0) return;  // the broker closed us; the test sees it on reading
    p += n;
    size -= static_cast<size_t>(n);
  }
}

void BrokerClient::Send(uint32_t kind, int32_t request_id, const void* record, size_t size) {
  std::string frame;
  FrameHeader h;
  h.kind = kind;
  h.request_id = request_id;
  AppendFrame(frame, h, record, size);
  SendRaw(frame.data(), frame.size());
}

// True means that bytes came in, not that a frame is complete. False covers both a timeout and a
// lost connection; closed_ tells them apart.
bool BrokerClient::ReadSome(int timeout_ms) {
  if (closed_) return false;
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return false;
  char buffer[65536];
  ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
  if (n <= 0) {
    closed_ = true;
    return false;
  }
  reader_.Feed(buffer, static_cast<size_t>(n));
  FrameHeader h;
  const uint8_t* payload;
  // One read can complete several frames or none. Each frame gets its taken mark here, which keeps
  // both lists equally long.
  while (reader_.Next(&h, &payload) == FrameReader::Result::kFrame) {
    frames_.push_back(Frame{h, std::string(reinterpret_cast<const char*>(payload), h.length)});
    taken_.push_back(false);
  }
  return true;
}

std::optional<Frame> BrokerClient::Take(const std::function<bool(const Frame&)>& match,
                                        int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // Counts the frames already tested in this call, so a wake-up tests only new ones. Frames passed
  // over stay untaken for a later call.
  size_t checked = 0;
  for (;;) {
    for (; checked < frames_.size(); ++checked) {
      if (!taken_[checked] && match(frames_[checked])) {
        taken_[checked] = true;
        return frames_[checked];
      }
    }
    int left = remaining_ms(deadline);
    // Checked after the scan, so frames already received are still found with a timeout of 0 or
    // after the connection has closed.
    if (left == 0 || closed_) return std::nullopt;
    ReadSome(left);
  }
}

std::optional<Frame> BrokerClient::TakeKind(uint32_t kind, int timeout_ms) {
  return Take([kind](const Frame& f) { return f.kind() == kind; }, timeout_ms);
}

// The timeout applies to each answer, not to the whole set: three answers at 5000 ms may take
// nearly 15 s. On a timeout the answers collected so far are dropped but stay marked as taken.
std::vector<Frame> BrokerClient::TakeAnswers(uint32_t kind, int32_t request_id, int timeout_ms) {
  std::vector<Frame> out;
  for (;;) {
    auto f =
        Take([&](const Frame& f) { return f.kind() == kind && f.header.request_id == request_id; },
             timeout_ms);
    if (!f) return {};
    out.push_back(*f);
    if (f->header.last) return out;
  }
}

std::vector<Frame> BrokerClient::ReceivedOfKind(uint32_t kind) const {
  std::vector<Frame> out;
  for (const Frame& f : frames_) {
    if (f.kind() == kind) out.push_back(f);
  }
  return out;
}

// Keeps reading because the end of the stream shows only after pending data; frames met on the way
// remain available to Take.
bool BrokerClient::WaitClosed(int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!closed_ && remaining_ms(deadline) > 0) ReadSome(remaining_ms(deadline));
  return closed_;
}

Welcome BrokerClient::Hello(uint8_t client_kind, const std::string& library, uint8_t private_resume,
                            uint32_t last_seq, bool reconnect, const std::string& flow_day) {
  client_kind_ = client_kind;
  simbroker::Hello hello;
  std::memset(&hello, 0, sizeof(hello));
  hello.protocol_version = kProtocolVersion;
  hello.client_kind = client_kind;
  hello.reconnect = reconnect ? 1 : 0;
  hello.private_resume = private_resume;
  hello.public_resume = kResumeQuick;
  hello.private_last_seq = last_seq;
  SetText(hello.library_name, library);
  SetText(hello.flow_trading_day, flow_day);
  Send(kind::kHello, 0, hello);
  Welcome w;
  std::memset(&w, 0, sizeof(w));
  // Without a welcome in time the caller gets an all-zero record.
  if (auto f = TakeKind(kind::kWelcome)) w = f->As<Welcome>();
  return w;
}

Frame BrokerClient::Login(const std::string& broker, const std::string& user,
                          const std::string& password, const std::string& app_id,
                          const std::string& auth_code) {
  if (!app_id.empty()) {
    CThostFtdcReqAuthenticateField auth{};
    Put(auth.BrokerID, broker);
    Put(auth.UserID, user);
    Put(auth.AppID, app_id);
    Put(auth.AuthCode, auth_code);
    int32_t rid = next_request_id();
    Send(kind::kReqAuthenticate, rid, auth);
    // Waits for the answer before logging in but does not examine it; the caller sees only the
    // login's result.
    TakeAnswers(kind::kReqAuthenticate, rid);
  }
  CThostFtdcReqUserLoginField login{};
  Put(login.BrokerID, broker);
  Put(login.UserID, user);
  Put(login.Password, password);
  int32_t rid = next_request_id();
  uint32_t kind = client_kind_ == kClientMd ? kind::kMdReqUserLogin : kind::kReqUserLogin;
  Send(kind, rid, login);
  auto answers = TakeAnswers(kind, rid);
  return answers.empty() ? Frame{} : answers.back();
}

// Frames read while waiting stay in the list, so a test can afterwards check that something did
// not arrive.
void BrokerClient::Sync() {
  int32_t rid = next_request_id();
  if (client_kind_ == kClientMd) {
    // An unknown instrument is answered at once with an error.
    CThostFtdcSpecificInstrumentField f{};
    Put(f.InstrumentID, "sync-" + std::to_string(rid));
    Send(kind::kSubscribeMarketData, rid, f);
    TakeAnswers(kind::kSubscribeMarketData, rid);
    return;
  }
  CThostFtdcQryInvestorField q{};
  Send(kind::kReqQryInvestor, rid, q);
  TakeAnswers(kind::kReqQryInvestor, rid);
}

CThostFtdcInputOrderField MakeOrder(const std::string& instrument, char direction, char offset,
                                    double price, int volume, const std::string& order_ref) {
  CThostFtdcInputOrderField f{};
  Put(f.InstrumentID, instrument);
  Put(f.OrderRef, order_ref);
  // In CTP's codes: a limit price, good for the day, any volume, effective immediately, not a
  // forced close.
  f.OrderPriceType = '2';
  f.Direction = direction;
  f.CombOffsetFlag[0] = offset;
  f.CombHedgeFlag[0] = '1';
  f.LimitPrice = price;
  f.VolumeTotalOriginal = volume;
  f.TimeCondition = '3';
  f.VolumeCondition = '1';
  f.ContingentCondition = '1';
  f.ForceCloseReason = '0';
  return f;
}

// An order reference is unique only within its session, so front and session ids go with it.
CThostFtdcInputOrderActionField CancelByRef(int front_id, int session_id,
                                            const std::string& order_ref) {
  CThostFtdcInputOrderActionField f{};
  f.FrontID = front_id;
  f.SessionID = session_id;
  Put(f.OrderRef, order_ref);
  f.ActionFlag = '0';
  return f;
}

CThostFtdcInputOrderActionField CancelBySysId(const std::string& exchange,
                                              const std::string& order_sys_id) {
  CThostFtdcInputOrderActionField f{};
  Put(f.ExchangeID, exchange);
  Put(f.OrderSysID, order_sys_id);
  f.ActionFlag = '0';
  return f;
}

}  // namespace simbroker::test
