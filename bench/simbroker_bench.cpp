// The simulated broker's order round trip beside a bare loopback round trip, in one run:
// - ReqOrderInsert through thosttraderapi.so to simbrokerd (a child process on
//   loopback) until the order's first OnRtnOrder reaches the callback: median and 99th
//   percentile; the same through KSTradeAPI.so (the vendor's records, converted both
//   ways); and a 6021 order text through KSInterB2C.so until its reply (built from the
//   order's accepted return);
// - the same bytes without the system: an order-insert frame written to a loopback TCP
//   connection whose other end (a thread) answers with a frame the size of an order
//   return, until that is read back.
// (XtTraderApi.so and ShZdTradeLib.so: simbroker_bench_xt_zhida.cpp.)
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
#include "api/kingstar/ks_trader_api.h"
#include "bench/bench_compare.h"
#include "bench/simbroker_bench_esunny.h"
#include "bench/simbroker_bench_xt_zhida.h"
#include "sim/broker/protocol.h"

namespace {

using corvane::bench::Better;
using Clock = std::chrono::steady_clock;

constexpr const char* kBroker = "9999";
constexpr const char* kInvestor = "900001";
// Each library trades on an account of its own, so no session hears another's returns.
constexpr const char* kKsInvestor = "900002";
constexpr const char* kB2cInvestor = "900003";
constexpr const char* kPassword = "bench-only";
constexpr const char* kInstrument = "m2505";
constexpr int64_t kOrderSamples = 5000;
constexpr int64_t kLoopbackSamples = 20000;
// Upper bound in milliseconds for each wait on a callback and for the broker's start, so a lost
// return ends a benchmark with an error instead of hanging it.
constexpr int kWaitMs = 10000;

// N is deduced from the destination array, so the field's size cannot be mismatched; a plain char
// pointer as destination does not compile.
template <size_t N>
void put(char (&field)[N], const char* text) {
  simbroker::SetText(field, text);
}

// Records what the benchmark waits for: the login, the time the first return of the
// order in flight arrived, and its cancel.
template <class Base, class Login, class Info, class Order>
class BenchSpiOf : public Base {
 public:
  void OnFrontConnected() override {
    Signal([this] { connected_ = true; });
  }
  void OnRspUserLogin(Login* rsp, Info* error, int, bool) override {
    // The record is copied because the library's pointer is only good during the callback. A
    // refused login also sets login_answered_, so WaitLogin returns false at once instead of
    // running into its timeout.
    Signal([&] {
      logged_in_ = rsp && (!error || error->ErrorID == 0);
      if (rsp) session_ = *rsp;
      login_answered_ = true;
    });
  }
  void OnRtnOrder(Order* order) override {
    // The time is taken before the mutex is asked for, so waiting for the lock does not count as
    // part of the round trip.
    Clock::time_point now = Clock::now();
    int ref = std::atoi(order->OrderRef);
    // Returns of other orders are dropped here, such as a late one of the previous order; without
    // this check they could set the flags of the order in flight.
    if (ref != waiting_ref_.load()) return;
    Signal([&] {
      // Only the first return sets the time. Later ones for the same order just move the state on:
      // '3' means it is queued, while '5' (cancelled) or '0' (fully traded) ends it.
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
    // The flags and the reference change under one lock. Call this before sending the order: its
    // return may arrive on the library's thread before ReqOrderInsert has come back.
    std::lock_guard<std::mutex> lock(mutex_);
    first_seen_ = queued_ = finished_ = false;
    waiting_ref_ = ref;
  }
  // *at holds this order's arrival time only when the result is true; after a timeout it is
  // whatever first_at_ held before.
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
    // logged_in_ is read after the lock is released, which works because it was written in the
    // same locked change that set login_answered_.
    return Wait([&] { return login_answered_; }) && logged_in_;
  }
  // Returned without the lock, so read it only after WaitLogin has succeeded; the login answer is
  // what fills it.
  const Login& session() const { return session_; }

 private:
  // Runs change under the mutex and wakes the waiters afterwards. Changing a flag without the
  // mutex could fall between a waiter's check and its sleep, and the wake-up would be lost.
  template <class F>
  void Signal(F change) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      change();
    }
    cv_.notify_all();
  }
  // Checks the condition before sleeping, so an event that came before the call is not missed. On
  // a timeout it returns the condition's last value, which is false.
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
  // Atomic because OnRtnOrder compares it on the library's thread before taking the mutex.
  std::atomic<int> waiting_ref_{0};
  Login session_{};
};

using BenchSpi = BenchSpiOf<CThostFtdcTraderSpi, CThostFtdcRspUserLoginField,
                            CThostFtdcRspInfoField, CThostFtdcOrderField>;
using KsBenchSpi =
    BenchSpiOf<KingstarAPI::CThostFtdcTraderSpi, KingstarAPI::CThostFtdcRspUserLoginField,
               KingstarAPI::CThostFtdcRspInfoField, KingstarAPI::CThostFtdcOrderField>;

// Benchmark functions receive nothing but their State, so main fills these globals before it runs
// them.
CThostFtdcTraderApi* g_api = nullptr;
BenchSpi g_spi;
KingstarAPI::CThostFtdcTraderApi* g_ks_api = nullptr;
KsBenchSpi g_ks_spi;
// Shared by the CTP, KSTradeAPI and B2C benchmarks and never reset, so no reference repeats within
// a session, not even across repetitions. Three full repetitions of 5000 orders take 1 to 15000,
// and the next benchmark goes on from 15001.
int g_next_ref = 1;
int g_loopback_fd = -1;

// KSInterB2C's exports the benchmark uses.
int (*g_b2c_request)(const char*, char*) = nullptr;
int (*g_b2c_fetch)(char*, int*) = nullptr;

// Orders through a CTP-style API (the CTP records or the vendor's): each rests, its first
// return is timed, and it is cancelled outside the timed part.
template <class Api, class Spi, class InputOrder, class InputOrderAction>
void RunOrderRoundTrips(benchmark::State& state, Api* api, Spi* spi, const char* investor) {
  // Each repetition calls the function anew and so starts with an empty list. The space is
  // reserved up front to keep the vector from reallocating between orders.
  std::vector<uint32_t> samples;
  samples.reserve(static_cast<size_t>(kOrderSamples));
  InputOrder order{};
  put(order.BrokerID, kBroker);
  put(order.InvestorID, investor);
  put(order.UserID, investor);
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
    // Must come before the send, as the first return can overtake the end of ReqOrderInsert.
    spi->Expect(ref);
    Clock::time_point sent = Clock::now();
    if (api->ReqOrderInsert(&order, ref) != 0) {
      // SkipWithError only marks the run as failed; the break is needed to leave the loop. The
      // samples taken so far still go to report_percentiles.
      state.SkipWithError("ReqOrderInsert refused");
      break;
    }
    Clock::time_point first;
    if (!spi->WaitFirst(&first)) {
      state.SkipWithError("no order return");
      break;
    }
    samples.push_back(static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(first - sent).count()));

    state.PauseTiming();
    // The first return need not be the one that says the order is queued, so the cancel waits for
    // status '3'. If the first return already had it, this comes back at once.
    bool queued = spi->WaitQueued();
    InputOrderAction cancel{};
    put(cancel.BrokerID, kBroker);
    put(cancel.InvestorID, investor);
    put(cancel.OrderRef, order.OrderRef);
    // An order reference is unique only within its session, so the cancel names the order by
    // FrontID, SessionID and OrderRef together, the first two taken from the login answer.
    cancel.FrontID = spi->session().FrontID;
    cancel.SessionID = spi->session().SessionID;
    cancel.ActionFlag = '0';
    put(cancel.InstrumentID, kInstrument);
    // Waiting for the end state keeps at most one order of this session in the book, and lets its
    // last returns arrive before Expect moves on to the next reference.
    bool cancelled = queued && api->ReqOrderAction(&cancel, ref) == 0 && spi->WaitFinished();
    state.ResumeTiming();
    if (!cancelled) {
      state.SkipWithError("the order was not cancelled");
      break;
    }
  }
  corvane::bench::report_percentiles(state, samples);
}

void BM_OrderRoundTripThroughSimBroker(benchmark::State& state) {
  RunOrderRoundTrips<CThostFtdcTraderApi, BenchSpi, CThostFtdcInputOrderField,
                     CThostFtdcInputOrderActionField>(state, g_api, &g_spi, kInvestor);
}

void BM_OrderRoundTripThroughKSTradeAPI(benchmark::State& state) {
  RunOrderRoundTrips<KingstarAPI::CThostFtdcTraderApi, KsBenchSpi,
                     KingstarAPI::CThostFtdcInputOrderField,
                     KingstarAPI::CThostFtdcInputOrderActionField>(state, g_ks_api, &g_ks_spi,
                                                                   kKsInvestor);
}

// A B2C request text with the login head of the B2C account.
std::string B2cText(int function, const std::string& fields) {
  // The head fills items 0 to 7: the function number is item 3, the account item 6 and the
  // password item 7. What the caller passes in fields therefore starts at item 8.
  return "R|BENCH| |" + std::to_string(function) + "||other#C#|" + kB2cInvestor + "|" + kPassword +
         "|" + fields;
}

// The n-th '|'-separated item of a text.
std::string B2cItem(const char* text, int n) {
  // Counts from 0. For "A|ST|6021|Y|1|" and n = 3 the loop moves start to 2, 5 and 10, and the
  // text from 10 up to the next '|' is "Y". Too few separators give an empty string, and a last
  // item with no '|' after it runs to the end of the text.
  std::string s = text;
  size_t start = 0;
  for (int i = 0; i < n; ++i) {
    start = s.find('|', start);
    if (start == std::string::npos) return "";
    ++start;
  }
  return s.substr(start, s.find('|', start) - start);
}

// A 6021 order text until its reply; the order is cancelled (6022) and the pushes are
// taken outside the timed part.
void BM_OrderRoundTripThroughKSInterB2C(benchmark::State& state) {
  std::vector<uint32_t> samples;
  samples.reserve(static_cast<size_t>(kOrderSamples));
  std::vector<char> pushes(10240);
  char reply[2048];
  for (auto _ : state) {
    int ref = g_next_ref++;
    // After the eight head items, "B" is item 8, the instrument item 9 and the price item 14. The
    // price is the same 2800 that RunOrderRoundTrips uses, so this order rests too.
    std::string order =
        B2cText(6021, std::string("B|") + kInstrument + "|0|0|0|1|2800.000| | |0|0|0.00|" +
                          std::to_string(ref) + "| |" + std::to_string(ref) + "|");
    Clock::time_point sent = Clock::now();
    int code = g_b2c_request(order.c_str(), reply);
    Clock::time_point done = Clock::now();
    // Two checks are needed: the return code tells whether the call worked, item 3 of the reply
    // whether the order was accepted.
    if (code != 0 || B2cItem(reply, 3) != "Y") {
      state.SkipWithError("6021 refused");
      break;
    }
    samples.push_back(static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(done - sent).count()));

    state.PauseTiming();
    // Item 4 of the order's reply is its number, which goes into item 15 of the cancel. The text
    // has to be built before the next request, because that call writes its answer into the same
    // reply buffer.
    std::string cancel = B2cText(6022, " | | | | | | |" + B2cItem(reply, 4) + "| | | | |");
    bool cancelled = g_b2c_request(cancel.c_str(), reply) == 0 && B2cItem(reply, 3) == "Y";
    // The pushes are thrown away, but they have to be fetched, or they would pile up from order to
    // order. length goes back to 0 before each further call.
    int length = 0;
    while (g_b2c_fetch(pushes.data(), &length) > 0) length = 0;
    state.ResumeTiming();
    if (!cancelled) {
      state.SkipWithError("the order was not cancelled");
      break;
    }
  }
  corvane::bench::report_percentiles(state, samples);
}

// Both sizes come from the CTP records and the broker's frame header, so the baseline carries as
// many bytes as a CTP order and its return, and follows any change of those records.
constexpr size_t kRequestBytes = simbroker::kHeaderSize + sizeof(CThostFtdcInputOrderField);
constexpr size_t kAnswerBytes = simbroker::kHeaderSize + sizeof(CThostFtdcOrderField);

// send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into an
// error return; otherwise SIGPIPE would end the whole process.
bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// recv may deliver a frame in pieces, so this reads until size bytes are there. A result of 0
// means the peer has closed, which is how echo learns that it is done.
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
  // The content stays zero, since echo only counts bytes. Both ends must use the same two sizes,
  // or each would wait for the other.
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

// The fixed iteration counts equal the sizes reserved for the samples, and they stop the library
// from choosing a count of its own by elapsed time.
BENCHMARK(BM_OrderRoundTripThroughSimBroker)->Iterations(kOrderSamples)->Repetitions(3);
BENCHMARK(BM_OrderRoundTripThroughKSTradeAPI)->Iterations(kOrderSamples)->Repetitions(3);
BENCHMARK(BM_OrderRoundTripThroughKSInterB2C)->Iterations(kOrderSamples)->Repetitions(3);
BENCHMARK(BM_BareLoopbackRoundTrip)->Iterations(kLoopbackSamples)->Repetitions(3);

// A loopback port nobody listens on now.
int free_port() {
  // The address is zeroed, so bind asks for port 0 and the kernel picks a free one, which
  // getsockname then reads. The result is -1 if either call fails.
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

// Returns a connected socket that the caller must close, or -1. TCP_NODELAY sends small frames at
// once instead of holding them back to be merged, which would distort the baseline.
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

std::string Account(const char* investor) {
  return std::string("[account ") + investor + "]\nbroker_id = " + kBroker +
         "\npassword = " + kPassword + "\nname = bench\nbalance = 100000000\n\n";
}

// simbrokerd on `port` with the accounts and one instrument, no random walk.
pid_t start_broker(const std::string& folder, int port) {
  // The price of 3000 belongs together with the 2800 in the orders: a price at or below 2800 here
  // would let them trade instead of rest. The stream is a temporary, so the file is written and
  // closed before the fork.
  std::string config = folder + "bench.ini";
  std::ofstream(config) << "[broker]\nlisten = 127.0.0.1\nport = " << port
                        << "\nquote_interval_ms = 0\n\n"
                        << Account(kInvestor) << Account(kKsInvestor) << Account(kB2cInvestor)
                        << Account(simbroker_bench::kXtInvestor)
                        << Account(simbroker_bench::kZhiDaInvestor) << Account(kEsunnyBenchInvestor)
                        << "[instrument " << kInstrument
                        << "]\nexchange = DCE\ntick = 1\nmultiplier = 10\nprice = 3000\n"
                           "limit = 0.07\nmargin = 0.1\n";
  // main calls this before it loads a trader library or starts a thread. Keep that order: the
  // child builds a string before exec, which is not allowed for in a process forked from several
  // threads.
  pid_t pid = fork();
  if (pid == 0) {
    // The broker's output would otherwise mix with the benchmark's report. _exit leaves without
    // running the parent's exit handlers or flushing its copied buffers.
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
    // A child that has already ended, for example with 127 because the program is missing, is
    // noticed within about 10 ms instead of after the full wait. It is reaped here, so no kill
    // follows.
    if (waitpid(pid, &status, WNOHANG) == pid) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return -1;
}

// Answers every order-insert-sized frame with an order-return-sized one until closed.
void echo(int listen_fd) {
  // Serves a single connection and ends when the other side closes it.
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
  // Waiting after the signal keeps the child from staying behind as a zombie. Every exit from main
  // after this point calls it, after releasing the sessions opened so far.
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
  // The callback object, the topics and the front are set before Init, because Init starts
  // connecting and callbacks can come from then on. The QUICK mode delivers only what happens
  // after the login, so no older returns are replayed.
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
  // The order of the tests matters: the login is sent only once the front is connected, and its
  // answer is awaited only if the request was taken.
  if (!g_spi.WaitConnected() || g_api->ReqUserLogin(&login, 1) != 0 || !g_spi.WaitLogin()) {
    std::fprintf(stderr, "no session with simbrokerd\n");
    g_api->Release();
    stop_broker();
    return 2;
  }

  // KSTradeAPI on its own account.
  std::string ks_library = std::string(CORVANE_BIN_DIR) + "/KSTradeAPI.so";
  void* ks_handle = dlopen(ks_library.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto ks_create = ks_handle ? reinterpret_cast<KingstarAPI::CThostFtdcTraderApi* (*)(const char*)>(
                                   dlsym(ks_handle, "KS_CreateFtdcTraderApi"))
                             : nullptr;
  // KSInterB2C on its own account.
  std::string b2c_library = std::string(CORVANE_BIN_DIR) + "/KSInterB2C.so";
  void* b2c_handle = dlopen(b2c_library.c_str(), RTLD_NOW | RTLD_LOCAL);
  using B2cLogin = int (*)(const char*, const char*, int, int, const char*, int, const char*,
                           const char*, const char*, char*);
  auto b2c_init = b2c_handle
                      ? reinterpret_cast<int (*)(int)>(dlsym(b2c_handle, "KSI_InitSystem_B2C"))
                      : nullptr;
  auto b2c_start =
      b2c_handle ? reinterpret_cast<int (*)()>(dlsym(b2c_handle, "KSI_Start_B2C")) : nullptr;
  auto b2c_login =
      b2c_handle ? reinterpret_cast<B2cLogin>(dlsym(b2c_handle, "KSI_Login_B2C")) : nullptr;
  g_b2c_request =
      b2c_handle
          ? reinterpret_cast<int (*)(const char*, char*)>(dlsym(b2c_handle, "KSI_Request_B2C"))
          : nullptr;
  g_b2c_fetch =
      b2c_handle ? reinterpret_cast<int (*)(char*, int*)>(dlsym(b2c_handle, "KSI_FetchPushes_B2C"))
                 : nullptr;
  // Each pointer is null when its library did not load or lacks the export, so this one test
  // covers both libraries.
  if (!ks_create || !b2c_init || !b2c_start || !b2c_login || !g_b2c_request || !g_b2c_fetch) {
    std::fprintf(stderr, "cannot load %s or %s\n", ks_library.c_str(), b2c_library.c_str());
    g_api->Release();
    stop_broker();
    return 2;
  }
  g_ks_api = ks_create((folder.path() + "ksflow/").c_str());
  g_ks_api->RegisterSpi(&g_ks_spi);
  g_ks_api->SubscribePrivateTopic(THOST_TERT_QUICK);
  g_ks_api->SubscribePublicTopic(THOST_TERT_QUICK);
  g_ks_api->RegisterFront(front.data());
  g_ks_api->Init();
  KingstarAPI::CThostFtdcReqUserLoginField ks_login{};
  put(ks_login.BrokerID, kBroker);
  put(ks_login.UserID, kKsInvestor);
  put(ks_login.Password, kPassword);
  char b2c_reply[2048];
  std::string b2c_text = std::string("R|BENCH| |6011| |other#C#|") + kB2cInvestor + "|" +
                         kPassword + "|127.0.0.1|1|1| | |1.6.2011.725| | | | | | | | | |13256| ";
  // The || chain also sets the order of the calls: KSTradeAPI logs in first, then the B2C library
  // is initialised, started and logged in. The first failure skips the rest.
  if (!g_ks_spi.WaitConnected() || g_ks_api->ReqUserLogin(&ks_login, 1) != 0 ||
      !g_ks_spi.WaitLogin() || b2c_init(1) != 0 || b2c_start() != 0 ||
      b2c_login("", "127.0.0.1", port, 0, "", 0, "", "", b2c_text.c_str(), b2c_reply) != 0) {
    std::fprintf(stderr, "no KSTradeAPI or KSInterB2C session with simbrokerd\n");
    g_ks_api->Release();
    g_api->Release();
    stop_broker();
    return 2;
  }

  // XtTraderApi and ShZdTradeLib on their own accounts.
  std::string why;
  if (!simbroker_bench::StartXtAndZhiDa(port, kPassword, kInstrument, &why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    // The stop function is called even though the start failed, so it has to cope with sessions
    // that were only partly set up. The same holds for esunny_bench_stop below.
    simbroker_bench::StopXtAndZhiDa();
    g_ks_api->Release();
    g_api->Release();
    stop_broker();
    return 2;
  }

  // ForeignTradeApi on its own account.
  if (!esunny_bench_start(port)) {
    std::fprintf(stderr, "no ForeignTradeApi session with simbrokerd\n");
    esunny_bench_stop();
    simbroker_bench::StopXtAndZhiDa();
    g_ks_api->Release();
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
  // Listening starts before the thread does, so the connect below succeeds even if echo has not
  // reached accept yet: the connection waits in the backlog.
  listen(listen_fd, 1);
  getsockname(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
  std::thread echo_thread(echo, listen_fd);
  g_loopback_fd = connect_loopback(ntohs(addr.sin_port));

  std::vector<corvane::bench::Comparison> comparisons =
      simbroker_bench::XtAndZhiDaComparisons("BM_BareLoopbackRoundTrip");
  // Put in front, so these rows come before those of XtTraderApi and ShZdTradeLib. The benchmark
  // names are plain strings, so renaming a function means changing them here as well.
  comparisons.insert(
      comparisons.begin(),
      {
          {"order round trip p50 (ns)", "BM_OrderRoundTripThroughSimBroker",
           "BM_BareLoopbackRoundTrip", "p50_ns", Better::kLower, 3.0},
          {"order round trip p99 (ns)", "BM_OrderRoundTripThroughSimBroker",
           "BM_BareLoopbackRoundTrip", "p99_ns", Better::kLower, 3.0},
          {"KSTradeAPI order round trip p50 (ns)", "BM_OrderRoundTripThroughKSTradeAPI",
           "BM_BareLoopbackRoundTrip", "p50_ns", Better::kLower, 3.0},
          {"KSTradeAPI order round trip p99 (ns)", "BM_OrderRoundTripThroughKSTradeAPI",
           "BM_BareLoopbackRoundTrip", "p99_ns", Better::kLower, 3.0},
          {"KSInterB2C order reply p50 (ns)", "BM_OrderRoundTripThroughKSInterB2C",
           "BM_BareLoopbackRoundTrip", "p50_ns", Better::kLower, 3.0},
          {"KSInterB2C order reply p99 (ns)", "BM_OrderRoundTripThroughKSInterB2C",
           "BM_BareLoopbackRoundTrip", "p99_ns", Better::kLower, 3.0},
          {"ForeignTradeApi order to first state p50 (ns)",
           "BM_OrderToFirstStateThroughForeignTradeApi", "BM_BareLoopbackRoundTrip", "p50_ns",
           Better::kLower, 3.0},
          {"ForeignTradeApi order to first state p99 (ns)",
           "BM_OrderToFirstStateThroughForeignTradeApi", "BM_BareLoopbackRoundTrip", "p99_ns",
           Better::kLower, 3.0},
      });
  int result = corvane::bench::run_and_compare(argc, argv, comparisons);

  // Closing this end makes echo's read fail and its thread finish. It must come before the join,
  // which would otherwise wait forever.
  if (g_loopback_fd >= 0) close(g_loopback_fd);
  echo_thread.join();
  close(listen_fd);
  // The sessions are closed in the reverse order of their start, and the broker stops last, so the
  // libraries still have their server while they shut down.
  esunny_bench_stop();
  simbroker_bench::StopXtAndZhiDa();
  g_ks_api->Release();
  g_api->Release();
  stop_broker();
  return result;
}
