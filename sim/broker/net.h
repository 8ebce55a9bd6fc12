// The few socket calls the broker's loop needs: a non-blocking listening socket,
// accept, receive, send without SIGPIPE, a wake-up pipe and poll.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace simbroker::net {

// Receive and Send return this when the call would block.
constexpr int kWouldBlock = -2;

// A non-blocking TCP socket listening on address:port (port 0: any free port).
// Returns the descriptor and the bound port, or -1 with a reason.
int Listen(const std::string& address, uint16_t port, uint16_t* bound_port, std::string* error);
// Accepts one pending connection as a non-blocking socket with TCP_NODELAY; -1 when none
// or on an error (*error, when given: the errno, EAGAIN when none was pending).
// *loopback (when given) tells whether the peer's address is a loopback address.
int Accept(int listen_fd, bool* loopback = nullptr, int* error = nullptr);
// Bytes read (> 0), 0 when the peer closed, kWouldBlock, or -1 on an error.
int Receive(int fd, char* buffer, size_t size);
// Bytes written (>= 0), kWouldBlock, or -1 on an error. Never raises SIGPIPE.
int Send(int fd, const char* data, size_t size);
// Stops both directions of a connection; the descriptor stays open until CloseFd.
void Shutdown(int fd);
void CloseFd(int fd);

// A non-blocking pipe whose read end wakes a poll.
bool MakePipe(int* read_fd, int* write_fd);
void Poke(int write_fd);
void Drain(int read_fd);

struct PollEntry {
  int fd;
  bool want_read;
  bool want_write;
  bool readable = false;
  bool writable = false;
  bool failed = false;  // error or hang-up
};
// Waits until an entry is ready or timeout_ms passed (-1: no limit); fills the results.
void PollAll(std::vector<PollEntry>* entries, int timeout_ms);

}  // namespace simbroker::net
