/*
 * Runs SocketCommon over real loopback sockets and checks what its calls return, what state they
 * leave and what they log. The TCP fixture connects a client to a listener in the test's own
 * thread and hands the cases both ends; the UDP cases build their sockets themselves. Listening on
 * port 0 lets the kernel pick a free port, which LocalPort then reports for the client to use. A
 * TCP socket becomes ready through Listen, Connect or Accept, a UDP socket already through Create,
 * and an unready one refuses to send or receive with -1.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/log.h"
#include "common/socket_common.h"
#include "tests/support/program_folder.h"

namespace {

using corvane::test::ProgramFolder;

// Address and port are stored in network byte order; port 0 leaves the choice of a free port to
// bind.
sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

// A connected TCP pair on loopback: client -> listener -> peer (the accepted side).
// The library log goes to a file of the fixture's folder so cases can read it.
class SocketCommonTcp : public ::testing::Test {
 protected:
  void SetUp() override {
    log_path_ = folder_.file("log/socket.log");
    // Opened before the first socket is created, so whatever the set-up itself logs is in the file
    // too.
    open_log(log_path_.c_str());
    ASSERT_TRUE(listener_.Create(5, false));
    ASSERT_TRUE(listener_.Listen(0));
    ASSERT_TRUE(listener_.IsConnected());
    port_ = listener_.LocalPort();
    ASSERT_GT(port_, 0);
    ASSERT_TRUE(client_.Create(5, false));
    // One thread is enough: the kernel completes the handshake for a listening socket, so Connect
    // can return before Accept is called, and Accept finds the connection waiting.
    ASSERT_TRUE(client_.Connect("127.0.0.1", port_));
    ASSERT_TRUE(listener_.Accept(peer_));
    peer_.SetRecvTimeout(5);
  }
  void TearDown() override { close_log(); }

  // Cases call this while the log is still open, so they count on a line having reached the file
  // by the time the logging call returns.
  std::string Log() const { return folder_.read_file("log/socket.log"); }

  // Declared first and so destroyed last, after the sockets below.
  ProgramFolder folder_;
  std::string log_path_;
  SocketCommon listener_;
  SocketCommon client_;
  SocketCommon peer_;
  int port_ = 0;
};

TEST_F(SocketCommonTcp, ListenAcceptRoundTrip) {
  EXPECT_TRUE(client_.IsConnected());
  EXPECT_TRUE(peer_.IsConnected());
  EXPECT_FALSE(peer_.IsUdp());
  EXPECT_STREQ(client_.Host(), "127.0.0.1");
  EXPECT_EQ(client_.Port(), port_);

  const std::string request = "R|1001|user";
  // Only the 11 characters go out, without a terminator, so the receiver compares by length.
  EXPECT_EQ(client_.Send(request.data(), static_cast<int>(request.size())),
            static_cast<int>(request.size()));
  char buffer[64] = {};
  ASSERT_EQ(peer_.Recv(buffer, sizeof(buffer)), static_cast<int>(request.size()));
  EXPECT_EQ(std::string(buffer, request.size()), request);

  const std::string answer = "A|1001|0";
  EXPECT_EQ(peer_.Send(answer.data(), static_cast<int>(answer.size())),
            static_cast<int>(answer.size()));
  std::memset(buffer, 0, sizeof(buffer));
  ASSERT_EQ(client_.Recv(buffer, sizeof(buffer)), static_cast<int>(answer.size()));
  EXPECT_EQ(std::string(buffer, answer.size()), answer);
}

TEST_F(SocketCommonTcp, RecvTimesOutAndStaysUsable) {
  peer_.SetRecvTimeout(1);
  char buffer[16];
  EXPECT_EQ(peer_.Recv(buffer, sizeof(buffer)), SocketCommon::kRecvTimeout);
  EXPECT_TRUE(peer_.IsConnected());

  // A zero time-out only looks.
  peer_.SetRecvTimeout(0);
  // Spelled as a number to pin the value that callers see.
  EXPECT_EQ(peer_.Recv(buffer, sizeof(buffer)), -8007);

  ASSERT_EQ(client_.Send("x", 1), 1);
  peer_.SetRecvTimeout(5);
  EXPECT_EQ(peer_.Recv(buffer, sizeof(buffer)), 1);
}

TEST_F(SocketCommonTcp, PeerCloseGivesZeroAndClosesWithoutReadingTheBuffer) {
  client_.Close();
  EXPECT_FALSE(client_.IsConnected());
  EXPECT_EQ(client_.GetSocket(), -1);

  // The buffer holds a terminated text the log must not show: nothing was received.
  char buffer[64];
  std::strcpy(buffer, "previous-message-text");
  // On TCP a result of 0 means the other end has closed. Recv then closes its own socket too,
  // which is why the next call gives -1 and not 0 again.
  EXPECT_EQ(peer_.Recv(buffer, sizeof(buffer)), 0);
  EXPECT_EQ(peer_.GetSocket(), -1);
  EXPECT_FALSE(peer_.IsConnected());
  EXPECT_EQ(peer_.Recv(buffer, sizeof(buffer)), -1);

  const std::string log = Log();
  EXPECT_NE(log.find("收到空包. buflen=64"), std::string::npos) << log;
  EXPECT_EQ(log.find("previous-message-text"), std::string::npos) << log;
}

TEST_F(SocketCommonTcp, SendAllOfLargeBufferToSlowReader) {
  const int total = 6 * 1024 * 1024;
  std::vector<char> data(total);
  // The low byte of i * 31 repeats every 256 bytes; mixing in i >> 11 alters the sequence from one
  // 2048-byte block to the next, so a lost or swapped block shows up. The largest product, about
  // 195 million, fits an int.
  for (int i = 0; i < total; ++i) data[i] = static_cast<char>((i * 31) ^ (i >> 11));

  std::vector<char> received;
  received.reserve(total);
  // Send has to hand over all 6 MiB before it returns, so another thread must drain the other end
  // meanwhile.
  std::thread reader([&] {
    char chunk[8192];
    while (static_cast<int>(received.size()) < total) {
      const int n = peer_.Recv(chunk, sizeof(chunk));
      // A time-out or a close ends the loop, so a failed send does not leave join waiting.
      if (n <= 0) break;
      received.insert(received.end(), chunk, chunk + n);
      // A slow reader keeps the sender's socket buffer full, so send returns short.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  const int sent = client_.Send(data.data(), total);
  reader.join();
  EXPECT_EQ(sent, total);
  ASSERT_EQ(received.size(), data.size());
  // Compared as a bool so that a mismatch does not print the buffers.
  EXPECT_TRUE(received == data);
  EXPECT_TRUE(client_.IsConnected());
}

TEST_F(SocketCommonTcp, SendToClosedPeerFailsWithoutSignal) {
  peer_.Close();
  // The first sends may still be accepted by the kernel; once the reset arrives a send
  // fails (EPIPE or ECONNRESET). A SIGPIPE would end this process.
  const std::vector<char> data(256 * 1024, 'z');
  int sent = static_cast<int>(data.size());
  // sent starts at the full size to enter the loop, which stops at the first short or failed send
  // and after at most 100 rounds of 256 KiB.
  for (int attempt = 0; attempt < 100 && sent == static_cast<int>(data.size()); ++attempt) {
    sent = client_.Send(data.data(), static_cast<int>(data.size()));
  }
  EXPECT_LT(sent, static_cast<int>(data.size()));
  EXPECT_FALSE(client_.IsConnected());
  EXPECT_EQ(client_.Send(data.data(), 1), -1);
  EXPECT_NE(Log().find("-8002,socket error! ["), std::string::npos) << Log();
}

struct FailedConnect {
  const char* name;
  const char* ip;
  bool use_unlistened_port;
};

class SocketCommonConnect : public ::testing::TestWithParam<FailedConnect> {};

TEST_P(SocketCommonConnect, FailureIsLoggedAndNotReady) {
  ProgramFolder folder;
  open_log(folder.file("log/socket.log").c_str());
  // A bound but not listening socket reserves a port that refuses connections.
  SocketCommon reserved;
  ASSERT_TRUE(reserved.Create(1, false));
  sockaddr_in any = loopback(0);
  // bind is called directly because Listen would make the socket accept connections.
  ASSERT_EQ(bind(reserved.GetSocket(), reinterpret_cast<sockaddr*>(&any), sizeof(any)), 0);
  const int port = GetParam().use_unlistened_port ? reserved.LocalPort() : 1;

  SocketCommon client;
  ASSERT_TRUE(client.Create(1, false));
  EXPECT_FALSE(client.Connect(GetParam().ip, port));
  EXPECT_FALSE(client.IsConnected());
  char buffer[8];
  EXPECT_EQ(client.Recv(buffer, sizeof(buffer)), -1);
  close_log();
  // An address that is null or cannot be parsed must log the same error line as a refused
  // connection.
  EXPECT_NE(folder.read_file("log/socket.log").find("-8002,socket error! ["), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Failures, SocketCommonConnect,
                         ::testing::Values(FailedConnect{"Refused", "127.0.0.1", true},
                                           FailedConnect{"NotAnAddress", "not-an-ip", true},
                                           FailedConnect{"NullAddress", nullptr, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SocketCommon, EveryCallRefusesWithoutUsableSocket) {
  SocketCommon none;
  char buffer[8] = {};
  // Nothing goes out to this address: SendTo must refuse first for lack of a socket.
  const sockaddr_in to = loopback(9);
  EXPECT_EQ(none.GetSocket(), -1);
  EXPECT_FALSE(none.IsConnected());
  EXPECT_FALSE(none.Connect("127.0.0.1", 9));
  EXPECT_FALSE(none.Listen(0));
  EXPECT_EQ(none.Recv(buffer, sizeof(buffer)), -1);
  EXPECT_EQ(none.Send(buffer, 1), -1);
  EXPECT_EQ(none.RecvFrom(buffer, sizeof(buffer), nullptr), -1);
  EXPECT_EQ(none.SendTo(buffer, 1, to), -1);

  // A created TCP socket is not ready: it neither accepts nor sends until it listens or
  // connects.
  SocketCommon fresh;
  ASSERT_TRUE(fresh.Create(1, false));
  EXPECT_FALSE(fresh.IsConnected());
  SocketCommon client;
  EXPECT_FALSE(fresh.Accept(client));
  EXPECT_EQ(fresh.Send(buffer, 1), -1);
  EXPECT_EQ(fresh.Recv(buffer, sizeof(buffer)), -1);
}

TEST(SocketCommon, CreateReplacesTheOpenSocket) {
  SocketCommon s;
  // A datagram socket leaves no lingering connection state behind, so its port is free as soon as
  // it closes.
  ASSERT_TRUE(s.Create(1, true));
  ASSERT_TRUE(s.Listen(0));
  const int first_port = s.LocalPort();
  ASSERT_GT(first_port, 0);
  ASSERT_TRUE(s.Create(1, false));
  EXPECT_FALSE(s.IsUdp());
  EXPECT_FALSE(s.IsConnected());
  EXPECT_EQ(s.LocalPort(), 0);
  // The first socket was closed: its port can be bound again.
  SocketCommon again;
  ASSERT_TRUE(again.Create(1, true));
  EXPECT_TRUE(again.Listen(first_port));
}

TEST(SocketCommonUdp, RoundTripAndEmptyDatagram) {
  SocketCommon server;
  ASSERT_TRUE(server.Create(5, true));
  EXPECT_TRUE(server.IsConnected());
  EXPECT_TRUE(server.IsUdp());
  ASSERT_TRUE(server.Listen(0));
  const int server_port = server.LocalPort();

  SocketCommon client;
  ASSERT_TRUE(client.Create(5, true));
  ASSERT_EQ(client.SendTo("ping", 4, loopback(server_port)), 4);

  char buffer[32] = {};
  sockaddr_in from{};
  ASSERT_EQ(server.RecvFrom(buffer, sizeof(buffer), &from), 4);
  EXPECT_EQ(std::string(buffer, 4), "ping");
  // The client never bound a port itself; its first SendTo made the kernel assign one, and
  // LocalPort must report that same number.
  EXPECT_EQ(ntohs(from.sin_port), client.LocalPort());

  ASSERT_EQ(server.SendTo("pong", 4, from), 4);
  ASSERT_EQ(client.Recv(buffer, sizeof(buffer)), 4);
  EXPECT_EQ(std::string(buffer, 4), "pong");

  // An empty datagram is delivered as 0 bytes and does not close the socket.
  ASSERT_EQ(client.SendTo("", 0, loopback(server_port)), 0);
  // Unlike on TCP, 0 is no end of stream here, so the next datagram must still come through.
  EXPECT_EQ(server.Recv(buffer, sizeof(buffer)), 0);
  EXPECT_TRUE(server.IsConnected());
  ASSERT_EQ(client.SendTo("again", 5, loopback(server_port)), 5);
  EXPECT_EQ(server.Recv(buffer, sizeof(buffer)), 5);
}

TEST(SocketCommonUdp, ConnectedDatagramSocketUsesSendAndRecv) {
  SocketCommon server;
  ASSERT_TRUE(server.Create(5, true));
  ASSERT_TRUE(server.Listen(0));
  SocketCommon client;
  ASSERT_TRUE(client.Create(5, true));
  // Connecting a datagram socket sends nothing; it fixes the default destination, which lets Send
  // work without an address.
  ASSERT_TRUE(client.Connect("127.0.0.1", server.LocalPort()));
  ASSERT_EQ(client.Send("hello", 5), 5);
  char buffer[16];
  EXPECT_EQ(server.Recv(buffer, sizeof(buffer)), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
}

}  // namespace
