/*
 * Carries blocking IPv4 TCP and UDP traffic through one object. Create makes the descriptor; a UDP
 * socket can transfer at once, while a TCP one must first succeed in Connect or be filled in by
 * Accept from a listening object. The transfer calls test sock_ (-1 means no descriptor) and
 * ready_ before they touch the socket. Errors that reach LogSocketError clear ready_ but leave the
 * descriptor open, so later transfers return -1 until the object is made ready again.
 */
#include "common/socket_common.h"

#include <arpa/inet.h>
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdint>

#include "common/log.h"
#include "common/platform.h"
#include "common/text_helpers.h"

namespace {

// shutdown ends the connection itself, even if another descriptor still refers to it; close alone
// would just drop this descriptor.
void shut_and_close(int sock) {
  shutdown(sock, SHUT_RDWR);
  close(sock);
}

// Milliseconds for poll: below 0 waits without limit; large values are capped.
int timeout_ms(int seconds) {
  if (seconds < 0) return -1;
  // INT_MAX / 1000 is 2147483, so 2147484 seconds would overflow the multiplication and is capped
  // instead; 5 gives 5000, and 0 makes poll check once without waiting.
  if (seconds > INT_MAX / 1000) return INT_MAX;
  return seconds * 1000;
}

}  // namespace

SocketCommon::~SocketCommon() {
  if (sock_ != -1) shut_and_close(sock_);
  sock_ = -1;
  ready_ = 0;
}

bool SocketCommon::Create(int timeout_s, bool udp) {
  if (sock_ != -1) Close();
  recv_timeout_s_ = timeout_s;
  ready_ = 0;
  is_udp_ = udp ? 1 : 0;
  sock_ = socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
  if (udp && sock_ != -1) ready_ = 1;
  return sock_ != -1;
}

bool SocketCommon::Connect(const char* ip, int port) {
  if (sock_ == -1) return false;
  copy_field(host_, ip != nullptr ? ip : "");
  port_ = port;

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  // inet_aton takes numeric addresses, not host names, and does not set errno, so EINVAL is set by
  // hand for the log line.
  if (ip == nullptr || inet_aton(ip, &address.sin_addr) == 0) {
    errno = EINVAL;
    OnSocketError();
    return false;
  }
  if (connect(sock_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    if (errno != EINTR) {
      OnSocketError();
      return false;
    }
    // An interrupted connect goes on in the background: wait for its outcome.
    pollfd waiter{sock_, POLLOUT, 0};
    int polled;
    do {
      polled = poll(&waiter, 1, -1);
    } while (polled < 0 && errno == EINTR);
    // poll also reports a failed connect as ready. The real outcome is in SO_ERROR, which arrives
    // as a value and is copied to errno because OnSocketError reads it there.
    int error = 0;
    socklen_t error_size = sizeof(error);
    if (polled < 0 || getsockopt(sock_, SOL_SOCKET, SO_ERROR, &error, &error_size) != 0 ||
        error != 0) {
      if (error != 0) errno = error;
      OnSocketError();
      return false;
    }
  }
  const int receive_buffer = 0xFFFF;
  setsockopt(sock_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof(receive_buffer));
  ready_ = 1;
  return true;
}

bool SocketCommon::Listen(int port) {
  if (sock_ == -1) return false;
  // Lets a restarted TCP server bind its port while old connections linger in TIME_WAIT. On UDP
  // the option would let sockets share a port.
  if (!is_udp_) {
    const int reuse = 1;
    setsockopt(sock_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(sock_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    OnSocketError();
    return false;
  }
  if (!is_udp_ && listen(sock_, 1024) != 0) {
    OnSocketError();
    return false;
  }
  ready_ = 1;
  return true;
}

bool SocketCommon::Accept(SocketCommon& client) {
  if (sock_ == -1 || ready_ == 0) return false;
  int accepted;
  do {
    accepted = accept4(sock_, nullptr, nullptr, SOCK_CLOEXEC);
  } while (accepted < 0 && errno == EINTR);
  if (accepted < 0) return false;
  // The client's old socket is closed after accept succeeded, so a failed Accept leaves the client
  // untouched. Its receive timeout stays as it was.
  if (client.sock_ != -1) client.Close();
  client.sock_ = accepted;
  client.is_udp_ = 0;
  client.ready_ = 1;
  return true;
}

void SocketCommon::Close() {
  if (sock_ != -1) shut_and_close(sock_);
  sock_ = -1;
  ready_ = 0;
}

// Gives the port the kernel picked after Listen(0); 0 means no socket or a failed query.
int SocketCommon::LocalPort() const {
  if (sock_ == -1) return 0;
  sockaddr_in address{};
  socklen_t size = sizeof(address);
  if (getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  return ntohs(address.sin_port);
}

void SocketCommon::OnSocketError() { LogSocketError(errno); }

void SocketCommon::LogSocketError(int error) {
  ready_ = 0;
  char text[256];
  // The GNU strerror_r may return a fixed string and leave text unfilled, so the returned pointer
  // is what gets logged.
  const char* message = strerror_r(error, text, sizeof(text));
  write_log(kLogLevelError, kSocketErrorNumber, "socket error! [%d-%s]", error, message);
}

// Returns the byte count, kRecvTimeout when nothing came in time, -1 on failure, and 0 for an
// empty datagram or a closed TCP peer.
int SocketCommon::Recv(char* buffer, int size) {
  if (sock_ == -1 || ready_ == 0) return -1;
  // recv with no room returns 0, which would read as a closed peer.
  if (buffer == nullptr || size <= 0) return -1;

  pollfd waiter{sock_, POLLIN, 0};
  const int limit_ms = timeout_ms(recv_timeout_s_);
  const uint64_t start = platform::monotonic_ms();
  int polled;
  for (;;) {
    int wait_ms = limit_ms;
    // With a 5 s limit and a signal after 1200 ms, the next poll waits 3800 ms. Limits of -1 and 0
    // go to poll unchanged.
    if (limit_ms > 0) {
      const uint64_t elapsed = platform::monotonic_ms() - start;
      wait_ms =
          elapsed >= static_cast<uint64_t>(limit_ms) ? 0 : limit_ms - static_cast<int>(elapsed);
    }
    polled = poll(&waiter, 1, wait_ms);
    // A signal is not a socket failure: wait for the rest of the time.
    if (polled >= 0 || errno != EINTR) break;
  }
  if (polled == 0) return kRecvTimeout;
  if (polled < 0) {
    LogSocketError(errno);
    print_log("recv err:%d.", -1);
    return -1;
  }

  ssize_t received;
  do {
    received = recv(sock_, buffer, static_cast<size_t>(size), 0);
  } while (received < 0 && errno == EINTR);
  if (received > 0) return static_cast<int>(received);
  if (received < 0) return -1;
  // An empty datagram is a message of its own, not the end of anything.
  if (is_udp_) return 0;
  // The caller's buffer holds no text here (nothing was received), so only its size
  // is logged.
  print_log("收到空包. buflen=%d", size);
  // The end of the stream is reported as 0 once; sock_ is then -1, so the next Recv returns -1.
  Close();
  return 0;
}

// Waits without the timeout given to Create. from may be null when the sender does not matter.
int SocketCommon::RecvFrom(char* buffer, int size, sockaddr_in* from) {
  if (sock_ == -1 || ready_ == 0) return -1;
  if (buffer == nullptr || size < 0) return -1;
  socklen_t from_size = sizeof(sockaddr_in);
  ssize_t received;
  do {
    received = recvfrom(sock_, buffer, static_cast<size_t>(size), 0,
                        reinterpret_cast<sockaddr*>(from), from != nullptr ? &from_size : nullptr);
  } while (received < 0 && errno == EINTR);
  return static_cast<int>(received);
}

int SocketCommon::SendTo(const char* data, int length, const sockaddr_in& to) {
  if (sock_ == -1 || ready_ == 0) return -1;
  // Length 0 is allowed, even with null data, and sends an empty datagram.
  if ((data == nullptr && length > 0) || length < 0) return -1;
  ssize_t sent;
  do {
    sent = sendto(sock_, data, static_cast<size_t>(length), MSG_NOSIGNAL,
                  reinterpret_cast<const sockaddr*>(&to), sizeof(to));
  } while (sent < 0 && errno == EINTR);
  return static_cast<int>(sent);
}

// Loops because send may take part of the data. If 600 of 1000 bytes went out before an error, it
// returns 600, so a result below length means failure.
int SocketCommon::Send(const char* data, int length) {
  if (sock_ == -1 || ready_ == 0) return -1;
  if (length <= 0) return 0;
  if (data == nullptr) return -1;
  int total = 0;
  while (total < length) {
    const ssize_t sent =
        send(sock_, data + total, static_cast<size_t>(length - total), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      OnSocketError();
      break;
    }
    total += static_cast<int>(sent);
  }
  return total;
}
