// SocketCommon: one IPv4 socket (TCP or UDP) with connect, listen/accept, a receive with a
// time-out and a send-all loop. Socket errors go to the library log.
//
// One object belongs to one thread at a time; nothing here takes a lock. Sends never
// raise SIGPIPE (a send to a closed peer is an ordinary error), and waits use poll, so
// any descriptor number works.
#pragma once

#include <netinet/in.h>

#include <cstdint>

class SocketCommon {
 public:
  // Recv's result when no data arrived within the receive time-out.
  static constexpr int kRecvTimeout = -8007;
  // The number of the error log line of a socket failure.
  static constexpr int kSocketErrorNumber = -8002;

  SocketCommon() = default;
  // Shuts down and closes an open socket.
  virtual ~SocketCommon();
  SocketCommon(const SocketCommon&) = delete;
  SocketCommon& operator=(const SocketCommon&) = delete;

  // Closes an open socket first, then creates a UDP (udp true) or TCP socket. A UDP
  // socket is ready at once; a TCP socket becomes ready by Connect or Listen.
  // timeout_s bounds each Recv wait (below 0: no limit). true when created.
  bool Create(int timeout_s, bool udp);
  // Connects to an IPv4 address in dotted text (the forms inet_addr accepts) and port.
  // The text is kept (20 characters at most). On success the receive buffer is set to
  // 0xFFFF bytes and the socket is ready; a failure is logged (OnSocketError) and
  // returns false. false without a socket.
  bool Connect(const char* ip, int port);
  // TCP: binds the created socket to any local address on port (SO_REUSEADDR), listens
  // with a backlog of 1024 and marks it ready. UDP: binds only, so that datagrams sent to
  // port arrive here. Port 0 takes a free port (see LocalPort). A failure is logged and
  // returns false; false without a socket.
  bool Listen(int port);
  // Waits for one connection on a listening socket and hands it to client (which closes
  // any socket it had first; its receive time-out stays as it was). true when a
  // connection was accepted. false without a socket or while not ready.
  bool Accept(SocketCommon& client);
  // Shuts down and closes the socket; not ready afterwards.
  void Close();

  int GetSocket() const { return sock_; }
  bool IsConnected() const { return sock_ != -1 && ready_ != 0; }
  bool IsUdp() const { return is_udp_ != 0; }
  const char* Host() const { return host_; }
  int Port() const { return port_; }
  // The local port the socket is bound to, 0 when none.
  int LocalPort() const;
  // Changes the receive time-out of later Recv calls (seconds; below 0: no limit).
  void SetRecvTimeout(int timeout_s) { recv_timeout_s_ = timeout_s; }

  // Marks the socket not ready and logs "socket error! [errno-text]" with number -8002.
  void OnSocketError();

  // Receives at most size bytes. Returns the byte count; kRecvTimeout (-8007) when
  // nothing arrived within the time-out; -1 without a socket, while not ready, for a
  // null buffer or size <= 0, on a failed wait (which also marks the socket not ready)
  // or a receive error. 0 when the TCP peer closed the connection: the socket is then
  // closed. An empty UDP datagram also gives 0 but leaves the socket open.
  int Recv(char* buffer, int size);
  // recvfrom on an open, ready socket (blocks without time limit); -1 otherwise. from
  // may be null.
  int RecvFrom(char* buffer, int size, sockaddr_in* from);
  // sendto on an open, ready socket; -1 otherwise.
  int SendTo(const char* data, int length, const sockaddr_in& to);
  // Sends all length bytes unless an error stops it (logged; the socket is then not
  // ready). Returns the bytes sent; -1 without a socket or while not ready.
  int Send(const char* data, int length);

 private:
  void LogSocketError(int error);

  int sock_ = -1;
  uint8_t is_udp_ = 0;
  uint8_t ready_ = 0;
  char host_[21] = {};
  int port_ = 0;
  int recv_timeout_s_ = 0;
};
