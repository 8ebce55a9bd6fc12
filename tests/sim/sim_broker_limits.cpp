// The broker under exhaustion and hostile input: descriptors running out, clients that
// never say hello, never log in or never read, too many connections, endless hello/close
// cycles and a seeded table of malformed frames. Each case ends with a well-formed client
// that still logs in and gets a fill. Loop passes are counted, never timed; the peak
// memory goes to the test's log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/sim/broker_test_fixture.h"

namespace simbroker::test {
namespace {

// The process's peak resident memory (VmHWM) in KiB, for the log.
long PeakRssKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// A raw loopback connection that never reads; writes never block. small_receive: a
// small receive buffer, so what the broker sends backs up in the broker soon.
int RawConnect(uint16_t port, bool small_receive = false) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && small_receive) {
    int size = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void SendFrame(int fd, uint32_t kind, const void* payload, size_t size) {
  std::string out;
  FrameHeader h;
  h.kind = kind;
  AppendFrame(out, h, payload, size);
  ssize_t n = send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  (void)n;  // a full socket or a closed connection is part of the test
}

Hello MakeHello(uint8_t client_kind) {
  Hello hello{};
  hello.protocol_version = kProtocolVersion;
  hello.client_kind = client_kind;
  SetText(hello.library_name, "limits-test");
  return hello;
}

class LimitsTest : public BrokerTest {
 protected:
  void SetUp() override {}  // each test starts its broker with its own limits
  void Start(const SimBrokerConfig& config) {
    broker_ = std::make_unique<SimBroker>(config);
    ASSERT_TRUE(broker_->Start(0));
  }
  // A well-formed client logs in and gets a fill: the broker still serves.
  void ExpectServing() {
    SetTouch("m2505", 3000, 100, 3001, 100);
    auto c = Trader();
    c->Send(kind::kReqOrderInsert, 1, MakeOrder("m2505", '0', '0', 3001, 1, ""));
    EXPECT_TRUE(c->TakeKind(kind::kRtnTrade)) << "no fill for a well-formed client";
  }
  // Waits (bounded, generously: a sanitizer build is slow) until the broker's stats pass
  // the test.
  template <class Test>
  bool WaitStats(Test test) {
    for (int i = 0; i < 6000; ++i) {
      if (test(broker_->Stats())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void LogPeak(const char* what) {
    SimBroker::LoopStats s = broker_->Stats();
    std::printf("%s: peak output %zu bytes, peak RSS %ld KiB, %llu loop passes\n", what,
                s.peak_output, PeakRssKib(), static_cast<unsigned long long>(s.loop_passes));
  }
  std::vector<int> fds_;
  void TearDown() override {
    for (int fd : fds_) close(fd);
    BrokerTest::TearDown();
  }
};

TEST_F(LimitsTest, OutOfDescriptorsTheListenerRestsInsteadOfSpinning) {
  Start(TestConfig());
  // Connections the kernel completes, waiting in the backlog for an accept that cannot get
  // a descriptor: their sockets are made first, the limit is lowered to what the process
  // uses, then they connect (which needs no descriptor on this side).
  for (int i = 0; i < 8; ++i) fds_.push_back(RawConnect(broker_->port()));
  ASSERT_TRUE(WaitStats([](const SimBroker::LoopStats& s) { return s.connections >= 8; }));
  std::vector<int> waiting;
  for (int i = 0; i < 8; ++i) waiting.push_back(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  int highest = 0;
  for (int fd = 0; fd < 65536 && fd < static_cast<int>(old.rlim_cur); ++fd) {
    if (fcntl(fd, F_GETFD) != -1) highest = fd;
  }
  rlimit tight = old;
  tight.rlim_cur = static_cast<rlim_t>(highest + 1);
  // Every descriptor below the limit is in use now: the broker cannot accept.
  for (int fd = 0; fd <= highest; ++fd) {
    if (fcntl(fd, F_GETFD) == -1) fds_.push_back(dup(0));
  }
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(broker_->port());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int fd : waiting) {
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  }
  broker_->StepWalk();  // wakes the loop so it tries the backlog now
  ASSERT_TRUE(WaitStats([](const SimBroker::LoopStats& s) { return s.accept_pauses > 0; }));
  uint64_t before = broker_->Stats().loop_passes;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // a window to count in
  uint64_t passes = broker_->Stats().loop_passes - before;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
  // Resting 100 ms at a time gives a handful of passes; a busy loop gives thousands.
  EXPECT_LT(passes, 100u) << "the listener was polled in a busy loop";
  for (int fd : waiting) fds_.push_back(fd);
  EXPECT_TRUE(WaitStats([](const SimBroker::LoopStats& s) { return s.connections >= 16; }))
      << "the waiting connections are taken once descriptors are back";
  LogPeak("descriptor limit");
  ExpectServing();
}

TEST_F(LimitsTest, ConnectionsWithoutAHelloAreClosedInTime) {
  SimBrokerConfig config = TestConfig();
  config.hello_timeout_ms = 100;
  Start(config);
  std::vector<std::unique_ptr<BrokerClient>> silent;
  for (int i = 0; i < 5; ++i) {
    silent.push_back(std::make_unique<BrokerClient>());
    ASSERT_TRUE(silent.back()->Connect(broker_->port()));
  }
  auto talking = Connect();
  for (auto& c : silent) EXPECT_TRUE(c->WaitClosed());
  talking->Sync();
  EXPECT_FALSE(talking->closed()) << "a connection that said hello stays";
  ExpectServing();
}

TEST_F(LimitsTest, ConnectionsBeyondTheLimitAreClosedAtOnce) {
  SimBrokerConfig config = TestConfig();
  config.max_connections = 4;
  Start(config);
  std::vector<std::unique_ptr<BrokerClient>> open;
  for (int i = 0; i < 4; ++i) open.push_back(Connect());
  auto extra = std::make_unique<BrokerClient>();
  ASSERT_TRUE(extra->Connect(broker_->port()));
  EXPECT_TRUE(extra->WaitClosed());
  EXPECT_GE(broker_->Stats().refused_connections, 1u);
  open.clear();  // room again
  ASSERT_TRUE(WaitStats([](const SimBroker::LoopStats& s) { return s.connections == 0; }));
  ExpectServing();
}

TEST_F(LimitsTest, RequestOfAClientNotLoggedInGetsOneError) {
  Start(TestConfig());
  auto md = Connect(kClientMd);
  std::vector<CThostFtdcSpecificInstrumentField> ids(500);
  for (size_t i = 0; i < ids.size(); ++i) Put(ids[i].InstrumentID, "m2505");
  md->Send(kind::kSubscribeMarketData, 9, ids.data(), ids.size() * sizeof(ids[0]));
  auto answers = md->TakeAnswers(kind::kSubscribeMarketData, 9);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].error_id(), err::kNotLoggedIn);
  EXPECT_EQ(answers[0].record_size(), 0u);
}

TEST_F(LimitsTest, ClientsThatNeverReadCannotFillTheBrokersMemory) {
  SimBrokerConfig config = TestConfig();
  config.max_output_mb = 2;
  Start(config);
  // Logged-in market-data clients that subscribe 64 KiB of instruments again and again
  // and never read a byte of the answers.
  std::vector<CThostFtdcSpecificInstrumentField> ids(kMaxPayload / kInstrumentIdSize);
  for (size_t i = 0; i < ids.size(); ++i) Put(ids[i].InstrumentID, i % 2 ? "m2505" : "cu2502");
  CThostFtdcReqUserLoginField login{};
  for (int i = 0; i < 16; ++i) {
    int fd = RawConnect(broker_->port(), true);
    ASSERT_GE(fd, 0);
    fds_.push_back(fd);
    Hello hello = MakeHello(kClientMd);
    SendFrame(fd, kind::kHello, &hello, sizeof(hello));
    SendFrame(fd, kind::kMdReqUserLogin, &login, sizeof(login));
  }
  // Forty whole frames each, pushed without ever blocking: what a socket does not take
  // waits in the test's own buffer, so the stream stays whole. Offering ends when no
  // socket takes anything for a while (the broker stopped reading them).
  std::string frame;
  FrameHeader h;
  h.kind = kind::kSubscribeMarketData;
  AppendFrame(frame, h, ids.data(), ids.size() * kInstrumentIdSize);
  std::vector<std::string> unsent(fds_.size());
  for (std::string& out : unsent) {
    for (int round = 0; round < 40; ++round) out += frame;
  }
  for (int idle = 0; idle < 200;) {
    bool progress = false;
    for (size_t i = 0; i < fds_.size(); ++i) {
      if (unsent[i].empty()) continue;
      ssize_t n = send(fds_[i], unsent[i].data(), unsent[i].size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        unsent[i].erase(0, static_cast<size_t>(n));
        progress = true;
      } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        unsent[i].clear();  // closed by the broker
      }
    }
    idle = progress ? 0 : idle + 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  size_t limit = static_cast<size_t>(config.max_output_mb) << 20;
  EXPECT_TRUE(WaitStats([&](const SimBroker::LoopStats& s) {
    return s.output_waiting <= limit && (s.dropped_for_output > 0 || s.connections < 16);
  })) << "output waiting: "
      << broker_->Stats().output_waiting;
  LogPeak("clients that never read");
  ExpectServing();
}

TEST_F(LimitsTest, TwentyThousandHelloCloseCyclesLeaveTheSessionsBounded) {
  SimBrokerConfig config = TestConfig();
  config.sessions_kept = 100;
  Start(config);
  Hello hello = MakeHello(kClientTrader);
  for (int i = 0; i < 20000; ++i) {
    int fd = RawConnect(broker_->port());
    ASSERT_GE(fd, 0) << "cycle " << i;
    SendFrame(fd, kind::kHello, &hello, sizeof(hello));
    // The welcome shows the session was made; closing with a reset leaves no TIME_WAIT
    // behind, so twenty thousand cycles do not use up the loopback's ports.
    char welcome[kHeaderSize + sizeof(Welcome)];
    size_t got = 0;
    while (got < sizeof(welcome)) {
      ssize_t n = recv(fd, welcome + got, sizeof(welcome) - got, 0);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    ASSERT_EQ(got, sizeof(welcome)) << "cycle " << i;
    linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
    close(fd);
  }
  ASSERT_TRUE(WaitStats([](const SimBroker::LoopStats& s) { return s.connections == 0; }));
  EXPECT_LE(broker_->Sessions().size(), 100u);
  LogPeak("hello/close cycles");
  ExpectServing();
}

// Malformed frames, made from well-formed ones by a seeded generator: every connection
// that sends one is closed or answered, and the broker goes on serving.
TEST_F(LimitsTest, SeededMalformedFramesNeitherCrashNorStopTheBroker) {
  Start(TestConfig());
  std::mt19937 rng(20250103);
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  const uint32_t kinds[] = {kind::kHello,
                            kind::kHeartbeat,
                            kind::kControlAuth,
                            kind::kControlCommand,
                            kind::kReqUserLogin,
                            kind::kReqOrderInsert,
                            kind::kReqOrderAction,
                            kind::kReqQryOrder,
                            kind::kReqUserPasswordUpdate,
                            kind::kReqFromBankToFutureByFuture,
                            kind::kSubscribeMarketData,
                            kind::kMdReqUserLogin,
                            kind::kReqQryAccountregister,
                            77,
                            0xFFFFFFFFu};
  constexpr int kCases = 400;
  for (int i = 0; i < kCases; ++i) {
    int fd = RawConnect(broker_->port());
    ASSERT_GE(fd, 0);
    uint8_t client = static_cast<uint8_t>(1 + pick(3));
    if (pick(4) != 0) {
      Hello hello = MakeHello(client);
      SendFrame(fd, kind::kHello, &hello, sizeof(hello));
      if (pick(2)) {
        CThostFtdcReqUserLoginField login{};
        Put(login.BrokerID, kBroker);
        Put(login.UserID, kPlain);
        Put(login.Password, kPlainPassword);
        SendFrame(fd, client == kClientMd ? kind::kMdReqUserLogin : kind::kReqUserLogin, &login,
                  sizeof(login));
      }
    }
    // A frame of a picked kind with a payload of a size near a real one, then mangled.
    uint32_t k = kinds[pick(sizeof(kinds) / sizeof(kinds[0]))];
    std::string payload(pick(4) == 0 ? pick(2000) : (pick(2) ? 96 : 236), '\0');
    for (char& ch : payload) ch = pick(3) == 0 ? static_cast<char>(rng()) : ch;
    FrameHeader h;
    h.kind = k;
    h.request_id = static_cast<int32_t>(rng());
    std::string frame;
    AppendFrame(frame, h, payload.data(), payload.size());
    switch (pick(6)) {
      case 0:  // a header byte flipped
        frame[pick(kHeaderSize)] ^= static_cast<char>(1 + pick(255));
        break;
      case 1:  // cut short
        frame.resize(pick(static_cast<uint32_t>(frame.size())));
        break;
      case 2: {  // a length that lies
        uint32_t length = rng();
        std::memcpy(frame.data(), &length, sizeof(length));
        break;
      }
      case 3:  // flags, flow and reserved bytes set at random
        for (int b = 16; b < 20; ++b) frame[b] = static_cast<char>(rng());
        break;
      case 4:  // pure noise
        for (char& ch : frame) ch = static_cast<char>(rng());
        break;
      default:  // the frame as made: a wrong-sized or unexpected request
        break;
    }
    ssize_t n = send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)n;
    close(fd);
    if (i % 100 == 99) {
      auto probe = Connect();
      probe->Sync();
      ASSERT_FALSE(probe->closed()) << "after case " << i;
    }
  }
  ExpectServing();
}

}  // namespace
}  // namespace simbroker::test
