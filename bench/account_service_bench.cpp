// The account-service thread, connected to a private rabbitmq-server:
// - its CPU share while idle (a few seconds with nothing queued), beside a thread that
//   spins for the same kind of interval: the idle thread must use under 1% of what a
//   busy core does (target ratio 0.01);
// - a request's time from its push into the service queue to the return of its publish
//   (the real librabbitmq transport, timed by a thin wrapper around it), beside one
//   thread handing a record to another through a condition variable: within 30x at the
//   median and the 99th percentile.
#include <benchmark/benchmark.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_compare.h"
#include "common/text_helpers.h"
#include "gateway/account_service/ft_thread.h"
#include "gateway/account_service/rabbitmq_transport.h"
#include "gateway/service_queue.h"
#include "gateway/type_codes.h"
#include "tests/support/rabbitmq_broker.h"

namespace {

using corvane::bench::Better;

// CPU time (ns) a thread of this process has used, by its kernel id.
int64_t ThreadCpuNs(pid_t tid) {
  // The kernel's per-thread CPU clock id: ~tid << 3 | per-thread | scheduler clock.
  const clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6u);
  timespec used{};
  if (clock_gettime(clock, &used) != 0) return -1;
  return static_cast<int64_t>(used.tv_sec) * 1000000000 + used.tv_nsec;
}

// The real transport, with the time each publish returned.
class TimedTransport : public ServiceTransport {
 public:
  explicit TimedTransport(std::unique_ptr<ServiceTransport> inner) : inner_(std::move(inner)) {}
  OpenResult Open(const ServiceSettings& settings, std::string* error) override {
    return inner_->Open(settings, error);
  }
  void Close() override { inner_->Close(); }
  bool Publish(const uint8_t* body, size_t length, const std::string& correlation_id) override {
    const bool ok = inner_->Publish(body, length, correlation_id);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      last_publish_ns_ = corvane::bench::now_ns();
      ++publishes_;
    }
    published_.notify_all();
    return ok;
  }
  ReceiveResult Receive(int timeout_ms, int wake_fd, ServiceMessage* message) override {
    return inner_->Receive(timeout_ms, wake_fd, message);
  }

  // Waits for the publish after `seen` publishes; its time, or -1 after 10 s.
  int64_t WaitPublish(uint64_t seen) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!published_.wait_for(lock, std::chrono::seconds(10), [&] { return publishes_ > seen; }))
      return -1;
    return last_publish_ns_;
  }
  uint64_t publishes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return publishes_;
  }

 private:
  std::unique_ptr<ServiceTransport> inner_;
  std::mutex mutex_;
  std::condition_variable published_;
  int64_t last_publish_ns_ = 0;
  uint64_t publishes_ = 0;
};

struct Setup {
  std::unique_ptr<corvane::test::RabbitBroker> broker;
  std::string folder;
  ServiceQueue queue;
  TimedTransport* transport = nullptr;  // owned by the thread
  std::unique_ptr<FTThread> thread;
  std::string error;
};
Setup& setup() {
  static Setup* s = new Setup;  // threads use it until exit
  return *s;
}

bool StartService() {
  Setup& s = setup();
  s.broker = std::make_unique<corvane::test::RabbitBroker>();
  if (!s.broker->Start(&s.error)) return false;
  char pattern[] = "/tmp/corvane_svcbench_XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    s.error = "no temporary folder";
    return false;
  }
  s.folder = std::string(pattern) + "/";
  setenv("CORVANE_PROGRAM_DIR", s.folder.c_str(), 1);
  std::ofstream(s.folder + "config.ini")
      << "[MQ]\nHOST=127.0.0.1\nPORT=" << s.broker->port() << "\nUSER=" << s.broker->user()
      << "\nPASSWORD=" << s.broker->password() << "\n";
  auto transport = std::make_unique<TimedTransport>(make_rabbitmq_transport());
  s.transport = transport.get();
  s.thread = std::make_unique<FTThread>(
      &s.queue, [](st_cpack*) {}, std::move(transport), s.folder + "config.ini");
  if (!s.thread->Start()) {
    s.error = "the service thread did not start";
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!s.thread->connected() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!s.thread->connected()) s.error = "the service thread did not connect";
  return s.thread->connected();
}

void StopService() {
  Setup& s = setup();
  if (s.thread) s.thread->Stop();
  if (s.broker) s.broker->Stop();
  if (!s.folder.empty()) std::system(("rm -rf '" + s.folder + "'").c_str());
}

// ---------------------------------------------------------------------------------------
// CPU share

constexpr auto kIdleWindow = std::chrono::seconds(3);

// Baseline: a thread that spins for the window uses a whole core (or what the machine
// gives it).
void BM_SpinningThreadCpuShare(benchmark::State& state) {
  for (auto _ : state) {
    std::atomic<pid_t> tid{0};
    std::atomic<bool> stop{false};
    std::thread spinner([&] {
      tid = gettid();
      while (!stop.load(std::memory_order_relaxed)) {
      }
    });
    while (tid.load() == 0) std::this_thread::yield();
    const int64_t cpu0 = ThreadCpuNs(tid);
    const int64_t wall0 = corvane::bench::now_ns();
    std::this_thread::sleep_for(kIdleWindow / 3);
    const int64_t cpu1 = ThreadCpuNs(tid);
    const int64_t wall1 = corvane::bench::now_ns();
    stop = true;
    spinner.join();
    state.counters["cpu_share"] =
        static_cast<double>(cpu1 - cpu0) / static_cast<double>(wall1 - wall0);
  }
}

// The connected service thread with nothing to do.
void BM_IdleServiceThreadCpuShare(benchmark::State& state) {
  Setup& s = setup();
  const pid_t tid = static_cast<pid_t>(s.thread->GetThreadId());
  for (auto _ : state) {
    const int64_t cpu0 = ThreadCpuNs(tid);
    const int64_t wall0 = corvane::bench::now_ns();
    std::this_thread::sleep_for(kIdleWindow);
    const int64_t cpu1 = ThreadCpuNs(tid);
    const int64_t wall1 = corvane::bench::now_ns();
    if (cpu0 < 0 || cpu1 < 0) state.SkipWithError("no CPU clock for the service thread");
    state.counters["cpu_share"] =
        static_cast<double>(cpu1 - cpu0) / static_cast<double>(wall1 - wall0);
  }
}

// ---------------------------------------------------------------------------------------
// Latency

// Pauses between samples, so every sample finds the thread asleep.
void Pause(int64_t ns) { std::this_thread::sleep_for(std::chrono::nanoseconds(ns)); }

void BM_HandOffThroughConditionVariable(benchmark::State& state) {
  corvane::bench::measure_condition_variable_handoff(state, [] { Pause(1000000); });
}

// A query pushed into the service queue until its publish returned.
void BM_QueuedRequestToPublish(benchmark::State& state) {
  Setup& s = setup();
  st_cpack request{};
  request.rt = TID_SvcQryServer;
  copy_field(request.account, "bench");
  copy_field(request.body.sname, "bench");
  std::vector<int64_t> samples;
  samples.reserve(static_cast<size_t>(state.max_iterations));
  uint32_t rid = 1;
  for (auto _ : state) {
    request.rid = rid++;
    const uint64_t seen = s.transport->publishes();
    const int64_t t0 = corvane::bench::now_ns();
    s.queue.push(request);
    const int64_t published = s.transport->WaitPublish(seen);
    if (published < 0) {
      state.SkipWithError("a queued request was not published within 10 s");
      break;
    }
    samples.push_back(published - t0);
    Pause(1000000);
  }
  corvane::bench::report_percentiles(state, samples);
}

BENCHMARK(BM_SpinningThreadCpuShare)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_IdleServiceThreadCpuShare)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_HandOffThroughConditionVariable)->Iterations(2000)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_QueuedRequestToPublish)->Iterations(2000)->Repetitions(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  corvane::bench::keep_console_for_the_benchmark();
  if (!StartService()) {
    std::fprintf(stderr, "set-up failed: %s\n", setup().error.c_str());
    StopService();
    return 2;
  }
  const int result = corvane::bench::run_and_compare(
      argc, argv,
      {
          {"idle service thread CPU share (of a spinning core)", "BM_IdleServiceThreadCpuShare",
           "BM_SpinningThreadCpuShare", "cpu_share", Better::kLower, 0.01},
          {"queued request->publish p50 (ns)", "BM_QueuedRequestToPublish",
           "BM_HandOffThroughConditionVariable", "p50_ns", Better::kLower, 30.0},
          {"queued request->publish p99 (ns)", "BM_QueuedRequestToPublish",
           "BM_HandOffThroughConditionVariable", "p99_ns", Better::kLower, 30.0},
      });
  std::fflush(stdout);
  std::cout.flush();
  StopService();
  return result;
}
