/*
 * Speaks the client side of the control protocol over a non-blocking TCP socket, turning frames
 * into blocking calls with a deadline. Connect must succeed first: it opens the socket, exchanges
 * hello for welcome and then presents the secret; after that Run sends a command and gathers the
 * answer frames. Everything passes through Send and Receive, which share the socket and close it
 * on failure, so a failed exchange leaves the client disconnected until the next Connect.
 */
#include "sim/broker/control_client.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace simbroker {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left for poll, never below 0: a negative timeout would make poll wait without
// limit, while 0 makes it check once and return. With the deadline 250 ms ahead it gives about
// 250, and 0 once it has passed.
int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

ControlClient::~ControlClient() { Close(); }

void ControlClient::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool ControlClient::Connect(const std::string& host, uint16_t port, const std::string& secret,
                            int timeout_ms, std::string* error) {
  Close();
  timeout_ms_ = timeout_ms;
  sockaddr_in addr;
  std::memset(&addr, 0, sizeof(addr));
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
    *error = "not an IPv4 address: " + host;
    return false;
  }
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) {
    *error = strerror(errno);
    return false;
  }
  // A non-blocking connect usually returns EINPROGRESS; the attempt then goes on in the
  // background, and any other errno is a final failure.
  if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    if (errno != EINPROGRESS) {
      *error = "cannot connect to " + host + ":" + std::to_string(port) + ": " + strerror(errno);
      Close();
      return false;
    }
    pollfd p{fd_, POLLOUT, 0};
    int soerr = 0;
    socklen_t len = sizeof(soerr);
    // The socket also becomes writable when the attempt fails, so poll alone does not prove a
    // connection; SO_ERROR holds the real outcome, 0 for success.
    if (poll(&p, 1, timeout_ms_) != 1 || getsockopt(fd_, SOL_SOCKET, SO_ERROR, &soerr, &len) != 0 ||
        soerr != 0) {
      *error = "cannot connect to " + host + ":" + std::to_string(port) + ": " +
               (soerr ? strerror(soerr) : "timed out");
      Close();
      return false;
    }
  }
  // Commands are small frames, which Nagle's algorithm could hold back. The result is ignored
  // because the connection works without the option.
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));

  Hello hello;
  // The struct is sent as raw bytes, so it is zeroed first to keep stack contents out of unset
  // fields and text tails.
  std::memset(&hello, 0, sizeof(hello));
  hello.protocol_version = kProtocolVersion;
  hello.client_kind = kClientControl;
  SetText(hello.library_name, "simctl");
  // No Close is needed when Send or Receive fails here, as they have already closed the socket.
  if (!Send(kind::kHello, 0, std::string(reinterpret_cast<char*>(&hello), sizeof(hello)), error)) {
    return false;
  }
  FrameHeader h;
  std::string payload;
  if (!Receive(&h, &payload, error)) return false;
  if (h.kind != kind::kWelcome || payload.size() != sizeof(Welcome)) {
    *error = "the broker did not welcome the control connection";
    Close();
    return false;
  }
  if (secret.empty()) return true;
  if (secret.size() > kMaxControlSecret) {
    *error = "the control secret is longer than the broker takes";
    Close();
    return false;
  }
  if (!Send(kind::kControlAuth, 0, secret, error) || !Receive(&h, &payload, error)) return false;
  // Starts as a refusal, so a reply of another kind or one too short to hold a status counts as
  // refused.
  int32_t status = kControlNotAuthorized;
  if (h.kind == kind::kControlAuth && payload.size() >= sizeof(status)) {
    std::memcpy(&status, payload.data(), sizeof(status));
  }
  if (status != kControlDone) {
    *error = "the broker refused the control secret";
    Close();
    return false;
  }
  return true;
}

bool ControlClient::Run(const std::vector<std::string>& words, ControlStatus* status,
                        std::string* output, std::string* error) {
  std::string payload;
  // Each word ends with its own NUL, the last one too, which the broker insists on. {"insert",
  // "000101"} becomes 14 bytes, 7 for each word.
  for (const std::string& w : words) {
    payload += w;
    payload += '\0';
  }
  int32_t id = next_request_id_++;
  if (!Send(kind::kControlCommand, id, payload, error)) return false;
  output->clear();
  for (;;) {
    FrameHeader h;
    std::string piece;
    if (!Receive(&h, &piece, error)) return false;
    // Each piece must answer this very request and start with a 4-byte status in host byte order;
    // the rest is text.
    if (h.kind != kind::kControlCommand || h.request_id != id || piece.size() < sizeof(int32_t)) {
      *error = "unexpected frame from the broker";
      Close();
      return false;
    }
    int32_t code = 0;
    std::memcpy(&code, piece.data(), sizeof(code));
    *status = static_cast<ControlStatus>(code);
    output->append(piece, sizeof(code), std::string::npos);
    // Output may span several frames; only the one marked last ends the loop. The time limit
    // applies to each Receive, not to the whole answer.
    if (h.last) return true;
  }
}

bool ControlClient::Send(uint32_t kind, int32_t request_id, const std::string& payload,
                         std::string* error) {
  if (fd_ < 0) {
    *error = "not connected";
    return false;
  }
  std::string frame;
  FrameHeader h;
  h.kind = kind;
  h.request_id = request_id;
  AppendFrame(frame, h, payload.data(), payload.size());
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms_);
  size_t sent = 0;
  // send may take only part of the frame, so the loop resumes at the first unsent byte. One
  // deadline covers the whole frame, and MSG_NOSIGNAL turns a closed peer into an error instead of
  // SIGPIPE.
  while (sent < frame.size()) {
    ssize_t n = send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    pollfd p{fd_, POLLOUT, 0};
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
        poll(&p, 1, remaining_ms(deadline)) == 1) {
      continue;
    }
    *error = "the broker closed the control connection";
    Close();
    return false;
  }
  return true;
}

bool ControlClient::Receive(FrameHeader* header, std::string* payload, std::string* error) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms_);
  for (;;) {
    const uint8_t* data = nullptr;
    // Asks the reader before the socket, since one recv can bring several frames and the later
    // ones would otherwise wait for new data.
    FrameReader::Result r = reader_.Next(header, &data);
    if (r == FrameReader::Result::kFrame) {
      payload->assign(reinterpret_cast<const char*>(data), header->length);
      return true;
    }
    if (r == FrameReader::Result::kMalformed) {
      *error = "malformed frame from the broker: " + reader_.reason();
      Close();
      return false;
    }
    if (fd_ < 0) {
      *error = "not connected";
      return false;
    }
    pollfd p{fd_, POLLIN, 0};
    int ready = poll(&p, 1, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      *error = "no answer from the broker in time";
      Close();
      return false;
    }
    char buffer[65536];
    ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
    // Nothing was read, but the connection still stands; go back to poll with what remains of the
    // same deadline.
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) {
      *error = "the broker closed the control connection";
      Close();
      return false;
    }
    reader_.Feed(buffer, static_cast<size_t>(n));
  }
}

}  // namespace simbroker
