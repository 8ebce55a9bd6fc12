/*
 * Keeps one client connection to a broker front alive on its own thread: Run picks a front,
 * connects, exchanges hello and welcome, then lets Pump read, dispatch and write until the session
 * ends, and starts over after a pause. Other threads meet that thread through out_ and fd_ under
 * mutex_, through atomic flags, and through an eventfd that cuts a poll short. Outgoing bytes pass
 * through out_, incoming ones through a FrameReader made anew for each connection. A stop
 * requested inside a callback cannot join the thread, so ThreadMain then does the final handover
 * to the owner.
 */
#include "sim/ctp/front_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "api/ctp/ctp_constants.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/stage_times.h"

namespace simctp {

using simbroker::FrameHeader;
using simbroker::FrameReader;

bool ParseFrontAddress(const std::string& text, FrontAddress* out) {
  std::string rest = text;
  static const std::string kScheme = "tcp://";
  if (rest.compare(0, kScheme.size(), kScheme) == 0) rest.erase(0, kScheme.size());
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  size_t colon = rest.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= rest.size()) return false;
  std::string port_text = rest.substr(colon + 1);
  // Digits only, because strtol would also take blanks and a sign; at most five, so it cannot
  // overflow. "99999" passes here and fails the range check below.
  if (port_text.size() > 5 || port_text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  long port = std::strtol(port_text.c_str(), nullptr, 10);
  if (port < 1 || port > 65535) return false;
  out->host = rest.substr(0, colon);
  out->port = static_cast<uint16_t>(port);
  return true;
}

FrontLink::FrontLink(Handler* handler, int reconnect_ms, int connect_timeout_ms)
    : handler_(handler), reconnect_ms_(reconnect_ms), connect_timeout_ms_(connect_timeout_ms) {}

FrontLink::~FrontLink() {
  if (thread_.joinable()) {
    // Only reached when the owner forgot to stop; never join ourselves.
    if (OnLinkThread()) {
      // Destroying a std::thread that is still joinable ends the process, so it must be detached
      // where it cannot be joined.
      thread_.detach();
    } else {
      Stop();
    }
  }
  if (wake_fd_ >= 0) close(wake_fd_);
}

void FrontLink::AddFront(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  fronts_.push_back(address);
}

bool FrontLink::Start() {
  // The exchange lets exactly one of several concurrent callers create the thread; a failure below
  // resets the flag so that a later call can try again.
  if (started_.exchange(true)) return true;
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd_ < 0) {
    started_ = false;
    return false;
  }
  try {
    thread_ = std::thread(&FrontLink::ThreadMain, this);
  } catch (...) {
    started_ = false;
    return false;
  }
  return true;
}

// thread_id_ is set first thing in ThreadMain. Until then it holds the default id, which equals no
// running thread, so the answer is false.
bool FrontLink::OnLinkThread() const { return thread_id_ == std::this_thread::get_id(); }

bool FrontLink::Stop() {
  // Set before Wake: the thread drains the eventfd and then tests stop_, so a wake-up sent first
  // could be used up without the stop being seen.
  stop_ = true;
  if (!started_) return true;
  if (OnLinkThread()) {
    self_stop_ = true;
    return false;
  }
  Wake();
  if (thread_.joinable()) thread_.join();
  // Let every Join waiter leave before the owner frees us.
  std::unique_lock<std::mutex> lock(mutex_);
  ended_ = true;
  ended_cv_.notify_all();
  ended_cv_.wait(lock, [this] { return join_waiters_ == 0; });
  return true;
}

void FrontLink::WaitEnded() {
  // Waiting on the link's own thread would be waiting for itself, so a call from a callback
  // returns at once.
  if (!started_ || OnLinkThread()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  ++join_waiters_;
  ended_cv_.wait(lock, [this] { return ended_; });
  --join_waiters_;
  // Stop and ThreadMain wait on the same condition variable for the waiter count to reach zero
  // before the object may go away.
  ended_cv_.notify_all();
}

// kReqSent means the frame was accepted, not that the front has it: bytes still queued when the
// session ends are discarded by Run.
int FrontLink::Send(uint32_t kind, int32_t request_id, const void* payload, size_t size) {
  if (size > simbroker::kMaxPayload) return ctp::kReqNotConnected;
  if (!open_) return ctp::kReqNotConnected;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Checked again under the mutex, since the session may have ended after the test of open_. Run
    // resets fd_ under this mutex before closing the socket, so the descriptor stays valid for the
    // write below.
    if (fd_ < 0) return ctp::kReqNotConnected;
    FrameHeader h;
    h.kind = kind;
    h.request_id = request_id;
    h.last = 1;
    CORVANE_STAGE_MARK(kLibraryCall);
    // Must be read before the append. If older bytes are waiting, the link's thread is left to
    // write everything in order.
    const bool nothing_queued = out_.empty();
    simbroker::AppendFrame(out_, h, payload, size);
    // With nothing queued before it, the frame leaves from the caller's thread as far as
    // the socket takes it at once; only a rest (or a failed write) wakes the link's
    // thread, which writes it or finds the failure.
    if (nothing_queued && WriteQueued(fd_) && out_.empty()) return ctp::kReqSent;
  }
  Wake();
  return ctp::kReqSent;
}

// A partial send removes just the bytes taken, so out_ may begin in the middle of a frame: of 100
// bytes with 60 taken, the last 40 stay at the front. It must therefore be continued on the same
// connection or cleared.
bool FrontLink::WriteQueued(int fd) {
  while (!out_.empty()) {
    CORVANE_STAGE_MARK(kLibrarySend);
    // MSG_DONTWAIT keeps the mutex from being held across a blocking send; MSG_NOSIGNAL turns a
    // closed peer into an error return instead of SIGPIPE.
    ssize_t n = send(fd, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      out_.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true;
}

// The eventfd counter stays readable until drained, so a wake-up sent just before the thread
// enters poll is not lost.
void FrontLink::Wake() {
  if (wake_fd_ < 0) return;
  uint64_t one = 1;
  ssize_t n = write(wake_fd_, &one, sizeof(one));
  (void)n;  // a full counter already wakes the thread
}

void FrontLink::DrainWake() {
  uint64_t value;
  // The first read takes the whole counter and resets it; the next one fails because the
  // descriptor is non-blocking, which ends the loop.
  while (read(wake_fd_, &value, sizeof(value)) > 0) {
  }
}

// kReady can also mean a mere wake-up, with *revents left at 0, so callers have to look at revents
// before touching the socket. A stop takes precedence over socket events.
FrontLink::Wait FrontLink::WaitFor(int fd, short events, int timeout_ms, short* revents) {
  pollfd fds[2];
  fds[0] = {wake_fd_, POLLIN, 0};
  fds[1] = {fd, events, 0};
  int count = fd >= 0 ? 2 : 1;
  if (revents) *revents = 0;
  for (;;) {
    int n = poll(fds, count, timeout_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Wait::kTimeout;
    }
    if (n == 0) return Wait::kTimeout;
    if (fds[0].revents) DrainWake();
    if (stop_) return Wait::kStop;
    if (revents && count == 2) *revents = fds[1].revents;
    return Wait::kReady;
  }
}

// A wake-up that is not a stop does not shorten the pause: woken after 300 of 1000 ms, the loop
// waits the remaining 700.
void FrontLink::PauseBeforeRetry() {
  uint64_t deadline = platform::monotonic_ms() + static_cast<uint64_t>(reconnect_ms_);
  while (!stop_) {
    uint64_t now = platform::monotonic_ms();
    if (now >= deadline) return;
    if (WaitFor(-1, 0, static_cast<int>(deadline - now), nullptr) == Wait::kStop) return;
  }
}

template <class Fn>
bool FrontLink::Guarded(Fn fn) {
  try {
    return fn();
  } catch (...) {
    print_log("simctp: a callback threw an exception; it was dropped");
    // True counts the frame as handled, so an exception in client code does not cost the
    // connection.
    return true;
  }
}

void FrontLink::ThreadMain() {
  thread_id_ = std::this_thread::get_id();
  Run();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    ended_ = true;
    ended_cv_.notify_all();
    if (!self_stop_) return;
    // Release came from inside a callback: nobody joins this thread, so the owner frees
    // itself (and this link) here, once every Join waiter has left.
    ended_cv_.wait(lock, [this] { return join_waiters_ == 0; });
  }
  // The owner is about to destroy this link and with it thread_, which must not be joinable by
  // then. The block above has already released mutex_, which goes too.
  thread_.detach();
  handler_->OnThreadEndAfterSelfStop();  // nothing of this object is touched afterwards
}

void FrontLink::Run() {
  bool had_session = false;
  size_t next_front = 0;
  while (!stop_) {
    std::string text;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // With two fronts the order is 0, 1, 0, 1. The size is read each time, so a front added
      // later joins the round.
      if (!fronts_.empty()) text = fronts_[next_front++ % fronts_.size()];
    }
    FrontAddress front;
    // An empty list is handled like a bad address: pause and look again, so fronts may be
    // registered after Start.
    if (text.empty() || !ParseFrontAddress(text, &front)) {
      PauseBeforeRetry();
      continue;
    }
    int fd = ConnectTo(front);
    if (fd < 0) {
      PauseBeforeRetry();
      continue;
    }
    FrameReader reader;
    simbroker::Welcome welcome{};
    std::string hello_frame;
    simbroker::Hello hello = handler_->MakeHello(had_session);
    FrameHeader h;
    h.kind = simbroker::kind::kHello;
    simbroker::AppendFrame(hello_frame, h, &hello, sizeof(hello));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      out_ = hello_frame;
    }
    if (!FlushOutput(fd) || !ReadWelcome(fd, &reader, &welcome)) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        out_.clear();
      }
      close(fd);
      PauseBeforeRetry();
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // fd_ and open_ are both set before OnSessionOpened, so that the callback can already send
      // its first request.
      fd_ = fd;
    }
    open_ = true;
    had_session = true;
    Guarded([&] {
      handler_->OnSessionOpened(welcome);
      return true;
    });
    int reason = Pump(fd, &reader);
    open_ = false;
    {
      // Taking the mutex waits out a Send that is writing. Only then is the socket closed, or a
      // late write could hit a reused descriptor number.
      std::lock_guard<std::mutex> lock(mutex_);
      fd_ = -1;
      out_.clear();  // requests not yet written are lost with the connection
    }
    close(fd);
    if (stop_) break;
    print_log("simctp: connection to %s closed, reason 0x%x", text.c_str(), reason);
    Guarded([&] {
      handler_->OnSessionClosed(reason);
      return true;
    });
    PauseBeforeRetry();
  }
}

// Tries only the first IPv4 address found. Returns a connected non-blocking socket that the caller
// must close, or -1.
int FrontLink::ConnectTo(const FrontAddress& front) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string port = std::to_string(front.port);
  if (getaddrinfo(front.host.c_str(), port.c_str(), &hints, &found) != 0 || !found) return -1;
  sockaddr_in address{};
  std::memcpy(&address, found->ai_addr, sizeof(address));
  freeaddrinfo(found);

  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    if (errno != EINPROGRESS) {
      close(fd);
      return -1;
    }
    short revents = 0;
    uint64_t deadline = platform::monotonic_ms() + static_cast<uint64_t>(connect_timeout_ms_);
    for (;;) {
      uint64_t now = platform::monotonic_ms();
      if (now >= deadline || stop_) {
        close(fd);
        return -1;
      }
      Wait w = WaitFor(fd, POLLOUT, static_cast<int>(deadline - now), &revents);
      if (w != Wait::kReady) {
        close(fd);
        return -1;
      }
      if (revents) break;
    }
    int error = 0;
    socklen_t length = sizeof(error);
    // A failed connect also makes the socket writable, so the outcome has to be read from
    // SO_ERROR.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      close(fd);
      return -1;
    }
  }
  return fd;
}

bool FrontLink::FlushOutput(int fd) {
  uint64_t deadline = platform::monotonic_ms() + static_cast<uint64_t>(connect_timeout_ms_);
  std::unique_lock<std::mutex> lock(mutex_);
  while (!out_.empty()) {
    if (!WriteQueued(fd)) return false;
    if (!out_.empty()) {
      // The socket is full. During a session the caller polls for POLLOUT again. Before
      // the session (the hello) there is no caller loop, so wait here, bounded.
      if (open_) return true;
      // The wait can last until the deadline; holding the mutex would block AddFront and WaitEnded
      // for that long.
      lock.unlock();
      uint64_t now = platform::monotonic_ms();
      short revents = 0;
      if (now >= deadline ||
          WaitFor(fd, POLLOUT, static_cast<int>(deadline - now), &revents) != Wait::kReady) {
        return false;
      }
      lock.lock();
    }
  }
  return true;
}

// Bytes that arrive behind the welcome in the same read stay in the reader, which Pump goes on
// using.
bool FrontLink::ReadWelcome(int fd, FrameReader* reader, simbroker::Welcome* welcome) {
  uint64_t deadline = platform::monotonic_ms() + static_cast<uint64_t>(connect_timeout_ms_);
  char buffer[4096];
  for (;;) {
    FrameHeader h;
    const uint8_t* payload = nullptr;
    FrameReader::Result r = reader->Next(&h, &payload);
    if (r == FrameReader::Result::kMalformed) return false;
    if (r == FrameReader::Result::kFrame) {
      if (h.kind == simbroker::kind::kHeartbeat) continue;
      // A longer welcome is accepted and its extra bytes are ignored; a shorter one could not fill
      // the struct.
      if (h.kind != simbroker::kind::kWelcome || h.length < sizeof(*welcome)) return false;
      std::memcpy(welcome, payload, sizeof(*welcome));
      welcome->trading_day[sizeof(welcome->trading_day) - 1] = '\0';
      return true;
    }
    uint64_t now = platform::monotonic_ms();
    if (now >= deadline) return false;
    short revents = 0;
    if (WaitFor(fd, POLLIN, static_cast<int>(deadline - now), &revents) != Wait::kReady) {
      return false;
    }
    if (!revents) continue;
    ssize_t n = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n == 0) return false;
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return false;
    }
    reader->Feed(buffer, static_cast<size_t>(n));
  }
}

// True means the buffered frames are used up and more bytes are needed; false ends the session. On
// a stop *reason is left unchanged.
bool FrontLink::DispatchFrames(FrameReader* reader, int* reason) {
  for (;;) {
    if (stop_) return false;
    FrameHeader h;
    const uint8_t* payload = nullptr;
    FrameReader::Result r = reader->Next(&h, &payload);
    if (r == FrameReader::Result::kNeedMore) return true;
    if (r == FrameReader::Result::kMalformed) {
      print_log("simctp: bad frame from the front: %s", reader->reason().c_str());
      *reason = ctp::kDisconnectBadMessage;
      return false;
    }
    if (h.kind == simbroker::kind::kHeartbeat || h.kind == simbroker::kind::kHello ||
        h.kind == simbroker::kind::kWelcome) {
      continue;
    }
    CORVANE_STAGE_MARK(kLibraryReceive);
    if (!Guarded([&] { return handler_->OnFrame(h, payload); })) {
      print_log("simctp: unexpected frame kind %u, %u bytes", h.kind, h.length);
      *reason = ctp::kDisconnectBadMessage;
      return false;
    }
    if (drop_reason_ != 0) {
      *reason = drop_reason_;
      // Cleared so that the next session does not end after its first frame.
      drop_reason_ = 0;
      return false;
    }
  }
}

int FrontLink::Pump(int fd, FrameReader* reader) {
  static constexpr size_t kReadChunk = 64 * 1024;
  std::string buffer(kReadChunk, '\0');
  int reason = 0;
  for (;;) {
    // Dispatching comes before polling because frames read together with the welcome may already
    // be buffered, and poll would not report them.
    if (!DispatchFrames(reader, &reason)) return reason;
    short events = POLLIN;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Asked for only while bytes are queued: an idle socket is nearly always writable, and poll
      // would return at once each time.
      if (!out_.empty()) events |= POLLOUT;
    }
    short revents = 0;
    if (WaitFor(fd, events, -1, &revents) == Wait::kStop) return 0;
    if (revents & POLLOUT) {
      if (!FlushOutput(fd)) return ctp::kDisconnectWriteFailed;
    }
    // Hang-up and error also go through recv, which hands over data still buffered before it
    // reports the end or the error.
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n == 0) return ctp::kDisconnectReadFailed;
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        return ctp::kDisconnectReadFailed;
      }
      reader->Feed(buffer.data(), static_cast<size_t>(n));
    }
  }
}

}  // namespace simctp
