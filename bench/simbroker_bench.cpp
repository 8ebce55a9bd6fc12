// The simulated broker's order round trip beside a bare loopback round trip, in one run:
// - ReqOrderInsert through thosttraderapi.so to simbrokerd (a child process on
//   loopback) until the order's first OnRtnOrder reaches the callback: median and 99th
//   percentile;
// - the same bytes without the system: an order-insert frame written to a loopback TCP
//   connection whose other end (a thread) answers with a frame the size of an order
//   return, until that is read back.
// Target: within 3x of the baseline. Each order rests and is cancelled outside the timed
// part, so the broker's book and the account's margin stay as they were.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/ctp/ctp_trader_api.h"
#include "bench/bench_compare.h"
#include "sim/broker/protocol.h"

namespace {

using corvane::bench::Better;
using Clock = std::chrono::steady_clock;

constexpr const char* kBroker = "9999";
constexpr const char* kInvestor = "900001";
constexpr const char* kPassword = "bench-only";
constexpr const char* kInstrument = "m2505";
constexpr int64_t kOrderSamples = 5000;
constexpr int64_t kLoopbackSamples = 20000;
constexpr int kWaitMs = 10000;

template <size_t N>
void put(char (&field)[N], const char* text) {
  simbroker::SetText(field, text);
}

// Records what the benchmark waits for: the login, the time the first return of the
// order in flight arrived, and its cancel.
class BenchSpi : public CThostFtdcTraderSpi {
 public:
  void OnFrontConnected() override {
    Signal([this] { connected_ = true; });
  }
  void OnRspUserLogin(CThostFtdcRspUserLoginField* rsp, CThostFtdcRspInfoField* error, int,
                      bool) override {
    Signal([&] {
      logged_in_ = rsp && (!error || error->ErrorID == 0);
      if (rsp) session_ = *rsp;
      login_answered_ = true;
    });
  }
  void OnRtnOrder(CThostFtdcOrderField* order) override {
    Clock::time_point now = Clock::now();
    int ref = std::atoi(order->OrderRef);
    if (ref != waiting_ref_.load()) return;
    Signal([&] {
      if (!first_seen_) {
        first_seen_ = true;
        first_at_ = now;
      }
      if (order->OrderStatus == '3') queued_ = true;
      if (order->OrderStatus == '5' || order->OrderStatus == '0') finished_ = true;
    });
  }

  // Expects the returns of order `ref` from now on.
  void Expect(int ref) {
    std::lock_guard<std::mutex> lock(mutex_);
    first_seen_ = queued_ = finished_ = false;
    waiting_ref_ = ref;
  }
  bool WaitFirst(Clock::time_point* at) {
    std::unique_lock<std::mutex> lock(mutex_);
    bool ok = cv_.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return first_seen_; });
    *at = first_at_;
    return ok;
  }
  bool WaitQueued() {
    return Wait([&] { return queued_; });
  }
  bool WaitFinished() {
    return Wait([&] { return finished_; });
  }
  bool WaitConnected() {
    return Wait([&] { return connected_; });
  }
  bool WaitLogin() {
    return Wait([&] { return login_answered_; }) && logged_in_;
  }
  const CThostFtdcRspUserLoginField& session() const { return session_; }

 private:
  template <class F>
  void Signal(F change) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      change();
    }
    cv_.notify_all();
  }
  template <class P>
  bool Wait(P done) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(kWaitMs), done);
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  bool connected_ = false, logged_in_ = false, login_answered_ = false;
  bool first_seen_ = false, queued_ = false, finished_ = false;
  Clock::time_point first_at_;
  std::atomic<int> waiting_ref_{0};
  CThostFtdcRspUserLoginField session_{};
};

CThostFtdcTraderApi* g_api = nullptr;
BenchSpi g_spi;
int g_next_ref = 1;
int g_loopback_fd = -1;

void BM_OrderRoundTripThroughSimBroker(benchmark::State& state) {
  std::vector<uint32_t> samples;
  samples.reserve(static_cast<size_t>(kOrderSamples));
  CThostFtdcInputOrderField order{};
  put(order.BrokerID, kBroker);
  put(order.InvestorID, kInvestor);
  put(order.UserID, kInvestor);
  put(order.InstrumentID, kInstrument);
  order.OrderPriceType = '2';
  order.Direction = '0';
  order.CombOffsetFlag[0] = '0';
  order.CombHedgeFlag[0] = '1';
  order.LimitPrice = 2800;  // far below the market: it rests
  order.VolumeTotalOriginal = 1;
  order.TimeCondition = '3';
  order.VolumeCondition = '1';
  order.MinVolume = 1;
  order.ContingentCondition = '1';
  order.ForceCloseReason = '0';
  for (auto _ : state) {
    int ref = g_next_ref++;
    std::snprintf(order.OrderRef, sizeof(order.OrderRef), "%d", ref);
    order.RequestID = ref;
    g_spi.Expect(ref);
    Clock::time_point sent = Clock::now();
    if (g_api->ReqOrderInsert(&order, ref) != 0) {
      state.SkipWithError("ReqOrderInsert refused");
      break;
    }
    Clock::time_point first;
    if (!g_spi.WaitFirst(&first)) {
      state.SkipWithError("no order return");
      break;
    }
    samples.push_back(static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(first - sent).count()));

    state.PauseTiming();
    bool queued = g_spi.WaitQueued();
    CThostFtdcInputOrderActionField cancel{};
    put(cancel.BrokerID, kBroker);
    put(cancel.InvestorID, kInvestor);
    put(cancel.OrderRef, order.OrderRef);
    cancel.FrontID = g_spi.session().FrontID;
    cancel.SessionID = g_spi.session().SessionID;
    cancel.ActionFlag = '0';
    put(cancel.InstrumentID, kInstrument);
    bool cancelled = queued && g_api->ReqOrderAction(&cancel, ref) == 0 && g_spi.WaitFinished();
    state.ResumeTiming();
    if (!cancelled) {
      state.SkipWithError("the order was not cancelled");
      break;
    }
  }
  corvane::bench::report_percentiles(state, samples);
}

constexpr size_t kRequestBytes = simbroker::kHeaderSize + sizeof(CThostFtdcInputOrderField);
constexpr size_t kAnswerBytes = simbroker::kHeaderSize + sizeof(CThostFtdcOrderField);

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool read_all(int fd, char* data, size_t size) {
  while (size > 0) {
    ssize_t n = recv(fd, data, size, 0);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void BM_BareLoopbackRoundTrip(benchmark::State& state) {
  std::vector<uint32_t> samples;
  samples.reserve(static_cast<size_t>(kLoopbackSamples));
  char request[kRequestBytes] = {};
  char answer[kAnswerBytes];
  for (auto _ : state) {
    Clock::time_point sent = Clock::now();
    if (!write_all(g_loopback_fd, request, sizeof(request)) ||
        !read_all(g_loopback_fd, answer, sizeof(answer))) {
      state.SkipWithError("loopback connection lost");
      break;
    }
    samples.push_back(static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - sent).count()));
  }
  corvane::bench::report_percentiles(state, samples);
}

BENCHMARK(BM_OrderRoundTripThroughSimBroker)->Iterations(kOrderSamples)->Repetitions(3);
BENCHMARK(BM_BareLoopbackRoundTrip)->Iterations(kLoopbackSamples)->Repetitions(3);

// A loopback port nobody listens on now.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

int connect_loopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  return fd;
}

// simbrokerd on `port` with one account and one instrument, no random walk.
pid_t start_broker(const std::string& folder, int port) {
  std::string config = folder + "bench.ini";
  std::ofstream(config) << "[broker]\nlisten = 127.0.0.1\nport = " << port
                        << "\nquote_interval_ms = 0\n\n"
                        << "[account " << kInvestor << "]\nbroker_id = " << kBroker
                        << "\npassword = " << kPassword << "\nname = bench\nbalance = 100000000\n\n"
                        << "[instrument " << kInstrument
                        << "]\nexchange = DCE\ntick = 1\nmultiplier = 10\nprice = 3000\n"
                           "limit = 0.07\nmargin = 0.1\n";
  pid_t pid = fork();
  if (pid == 0) {
    if (!freopen("/dev/null", "w", stdout)) _exit(127);
    std::string program = std::string(CORVANE_BIN_DIR) + "/simbrokerd";
    execl(program.c_str(), program.c_str(), config.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Ready when it takes a connection.
  auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
  while (Clock::now() < deadline) {
    int fd = connect_loopback(port);
    if (fd >= 0) {
      close(fd);
      return pid;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return -1;
}

// Answers every order-insert-sized frame with an order-return-sized one until closed.
void echo(int listen_fd) {
  int fd = accept(listen_fd, nullptr, nullptr);
  if (fd < 0) return;
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  char request[kRequestBytes];
  char answer[kAnswerBytes] = {};
  while (read_all(fd, request, sizeof(request)) && write_all(fd, answer, sizeof(answer))) {
  }
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  corvane::bench::BenchFolder folder;
  folder.enter();
  int port = free_port();
  pid_t broker = port > 0 ? start_broker(folder.path(), port) : -1;
  if (broker < 0) {
    std::fprintf(stderr, "simbrokerd did not start (%s/simbrokerd)\n", CORVANE_BIN_DIR);
    return 2;
  }
  auto stop_broker = [broker] {
    kill(broker, SIGTERM);
    waitpid(broker, nullptr, 0);
  };

  std::string library = std::string(CORVANE_BIN_DIR) + "/thosttraderapi.so";
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto create = handle ? reinterpret_cast<CThostFtdcTraderApi* (*)(const char*)>(
                             dlsym(handle, "CreateFtdcTraderApi"))
                       : nullptr;
  if (!create) {
    std::fprintf(stderr, "cannot load %s\n", library.c_str());
    stop_broker();
    return 2;
  }
  g_api = create((folder.path() + "flow/").c_str());
  g_api->RegisterSpi(&g_spi);
  g_api->SubscribePrivateTopic(THOST_TERT_QUICK);
  g_api->SubscribePublicTopic(THOST_TERT_QUICK);
  std::string front = "tcp://127.0.0.1:" + std::to_string(port);
  g_api->RegisterFront(front.data());
  g_api->Init();
  CThostFtdcReqUserLoginField login{};
  put(login.BrokerID, kBroker);
  put(login.UserID, kInvestor);
  put(login.Password, kPassword);
  if (!g_spi.WaitConnected() || g_api->ReqUserLogin(&login, 1) != 0 || !g_spi.WaitLogin()) {
    std::fprintf(stderr, "no session with simbrokerd\n");
    g_api->Release();
    stop_broker();
    return 2;
  }

  // The baseline's echo end, on its own thread as the broker's loop is.
  int listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  listen(listen_fd, 1);
  getsockname(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
  std::thread echo_thread(echo, listen_fd);
  g_loopback_fd = connect_loopback(ntohs(addr.sin_port));

  int result = corvane::bench::run_and_compare(
      argc, argv,
      {
          {"order round trip p50 (ns)", "BM_OrderRoundTripThroughSimBroker",
           "BM_BareLoopbackRoundTrip", "p50_ns", Better::kLower, 3.0},
          {"order round trip p99 (ns)", "BM_OrderRoundTripThroughSimBroker",
           "BM_BareLoopbackRoundTrip", "p99_ns", Better::kLower, 3.0},
      });

  if (g_loopback_fd >= 0) close(g_loopback_fd);
  echo_thread.join();
  close(listen_fd);
  g_api->Release();
  stop_broker();
  return result;
}
