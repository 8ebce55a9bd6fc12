/*
 * Wraps non-blocking sockets, a pipe and poll for an event loop, keeping no state between calls. A
 * descriptor from Listen or MakePipe is handed to PollAll, whose flags tell the caller when to
 * accept, receive, send or drain. Poke ends a PollAll that is waiting on the pipe's read end. The
 * caller owns each descriptor returned and releases it with CloseFd.
 */
#include "sim/broker/net.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace simbroker::net {

int Listen(const std::string& address, uint16_t port, uint16_t* bound_port, std::string* error) {
  sockaddr_in addr;
  std::memset(&addr, 0, sizeof(addr));
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  // Only numeric IPv4 text passes, so a host name such as "localhost" is refused here, before
  // there is a socket to close.
  if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
    *error = "not an IPv4 address: " + address;
    return -1;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = strerror(errno);
    return -1;
  }
  // Lets a restarted broker bind its port while old connections still sit in TIME_WAIT.
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 128) != 0) {
    *error = strerror(errno);
    // Comes after errno was turned into text, since close may overwrite it.
    close(fd);
    return -1;
  }
  // Reads the address back, so a request for port 0 reports the port the system picked.
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *bound_port = ntohs(addr.sin_port);
  return fd;
}

int Accept(int listen_fd, bool* loopback, int* error) {
  sockaddr_storage peer;
  socklen_t peer_len = sizeof(peer);
  int fd;
  do {
    fd = accept4(listen_fd, reinterpret_cast<sockaddr*>(&peer), &peer_len,
                 SOCK_NONBLOCK | SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (error) *error = errno;
    return -1;
  }
  if (error) *error = 0;
  if (loopback) {
    *loopback = false;
    if (peer.ss_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
      *loopback = (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    } else if (peer.ss_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&peer);
      *loopback = IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr) != 0;
    }
  }
  // Turns off Nagle's algorithm, so small frames are not held back waiting for acknowledgements.
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  return fd;
}

int Receive(int fd, char* buffer, size_t size) {
  for (;;) {
    ssize_t n = recv(fd, buffer, size, 0);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return kWouldBlock;
    return -1;
  }
}

// May write fewer than size bytes; the caller must keep the rest and send it later.
int Send(int fd, const char* data, size_t size) {
  for (;;) {
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return kWouldBlock;
    return -1;
  }
}

void Shutdown(int fd) {
  if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

void CloseFd(int fd) {
  if (fd >= 0) close(fd);
}

bool MakePipe(int* read_fd, int* write_fd) {
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  *read_fd = fds[0];
  *write_fd = fds[1];
  return true;
}

void Poke(int write_fd) {
  char byte = 1;
  // A full pipe already wakes the loop, so a failed write loses nothing.
  ssize_t ignored = write(write_fd, &byte, 1);
  (void)ignored;
}

// Ends when the empty non-blocking pipe makes read fail. After 300 pokes it reads 256 bytes, then
// 44, then stops, so many pokes collapse into one wake-up.
void Drain(int read_fd) {
  char buffer[256];
  while (read(read_fd, buffer, sizeof(buffer)) > 0) {
  }
}

void PollAll(std::vector<PollEntry>* entries, int timeout_ms) {
  std::vector<pollfd> fds(entries->size());
  for (size_t i = 0; i < entries->size(); ++i) {
    const PollEntry& e = (*entries)[i];
    fds[i].fd = e.fd;
    fds[i].events = static_cast<short>((e.want_read ? POLLIN : 0) | (e.want_write ? POLLOUT : 0));
    fds[i].revents = 0;
  }
  // An interrupted poll starts again with the full timeout_ms. On a timeout every revents is 0,
  // which clears all three result flags.
  int n;
  do {
    n = poll(fds.data(), fds.size(), timeout_ms);
  } while (n < 0 && errno == EINTR);
  for (size_t i = 0; i < entries->size(); ++i) {
    PollEntry& e = (*entries)[i];
    e.readable = (fds[i].revents & POLLIN) != 0;
    e.writable = (fds[i].revents & POLLOUT) != 0;
    // Poll reports these conditions even when not asked for, and failed can be set together with
    // readable when data precedes a hang-up.
    e.failed = (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
  }
}

}  // namespace simbroker::net
