/*
 * Runs the registered benchmarks under a reporter that stores each successful repetition's values
 * by function name, then divides medians of those values into ratios and an exit code. The rest is
 * what the benchmark programs share: a temporary program folder, a split of console and descriptor
 * 1, a steady clock and the condition-variable baseline. A program links files into the folder
 * before entering it, and splits the console before run_and_compare prints. The baseline's samples
 * reach the comparisons as the counters p50_ns and p99_ns, picked up by the reporter like any
 * other counter.
 */
#include "bench/bench_compare.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ext/stdio_sync_filebuf.h>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "gateway/st_cpack.h"

namespace corvane::bench {
namespace {

// Shows the runs as the console reporter does and keeps every value for the comparisons.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so that logs of scripts stay plain text.
  CollectingReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Repetitions also yield aggregate rows (mean, median, stddev); counting them as runs would
      // distort the median taken here. Failed runs are dropped too, so a benchmark that failed
      // every time has no values.
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      // The function name lacks the suffixes of the printed name: "BM_X/iterations:2000/repeats:3"
      // is stored under "BM_X", which is what a Comparison names.
      auto& values = values_[run.run_name.function_name];
      // Time per iteration in the benchmark's own unit, so two benchmarks compared by "real_time"
      // must be registered with the same Unit.
      values["real_time"].push_back(run.GetAdjustedRealTime());
      for (const auto& [name, counter] : run.counters) values[name].push_back(counter.value);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The median of a benchmark's runs for one value; false when there is none.
  bool median(const std::string& benchmark, const std::string& value, double* out) const {
    auto b = values_.find(benchmark);
    if (b == values_.end()) return false;
    auto v = b->second.find(value);
    if (v == b->second.end() || v->second.empty()) return false;
    // Sorts a copy, as the method is const. Three runs give index 1, the middle one; an even count
    // gives the upper of the two middle values, index 2 of four.
    std::vector<double> sorted = v->second;
    std::sort(sorted.begin(), sorted.end());
    *out = sorted[sorted.size() / 2];
    return true;
  }

 private:
  std::map<std::string, std::map<std::string, std::vector<double>>> values_;
};

}  // namespace

int run_and_compare(int argc, char** argv, const std::vector<Comparison>& comparisons) {
  benchmark::Initialize(&argc, argv);
  // Initialize has taken the --benchmark_* options out of argv; anything left besides the program
  // name ends the run before a benchmark starts.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  int result = 0;
  std::printf("\n%-36s %14s %14s %8s %8s\n", "comparison", "figure", "baseline", "ratio", "target");
  for (const Comparison& c : comparisons) {
    double figure = 0;
    double baseline = 0;
    const bool have_figure = reporter.median(c.figure, c.value, &figure);
    const bool have_baseline = reporter.median(c.baseline, c.value, &baseline);
    if (!have_figure && !have_baseline) {
      std::printf("%-36s not run\n", c.label.c_str());
      continue;
    }
    // Either value can be the divisor below, so zero and negative values are handled like absent
    // ones.
    if (!have_figure || !have_baseline || figure <= 0 || baseline <= 0) {
      std::printf("%-36s missing (%s / %s, %s)\n", c.label.c_str(), c.figure.c_str(),
                  c.baseline.c_str(), c.value.c_str());
      result = 2;
      continue;
    }
    // For kLower, 4500 against 1000 gives 4.5; for kHigher, a rate of 250 against 1000 gives 4.0.
    // With a max_ratio of 4.0 the first is over and the second still passes.
    const double ratio = c.better == Better::kLower ? figure / baseline : baseline / figure;
    const bool ok = ratio <= c.max_ratio;
    std::printf("%-36s %14.1f %14.1f %8.2f %8.2f %s\n", c.label.c_str(), figure, baseline, ratio,
                c.max_ratio,
                ok           ? "ok"
                : c.enforced ? "OVER"
                             : "over goal (reported only)");
    // A missing pair outranks a missed target in either order: this keeps an earlier 2, and the
    // branch above overwrites an earlier 1.
    if (!ok && c.enforced && result == 0) result = 1;
  }
  return result;
}

BenchFolder::BenchFolder() {
  std::string templ = (std::filesystem::temp_directory_path() / "corvane-bench-XXXXXX").string();
  // mkdtemp fills in the X's in place, hence the writable string. The slash is added afterwards,
  // because the template must end in the X's; callers append file names straight to path().
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ + "/";
}

BenchFolder::~BenchFolder() {
  // Leaves the folder before deleting it. old_cwd_ is empty when enter() was not called.
  if (!old_cwd_.empty() && chdir(old_cwd_.c_str()) != 0) {
    // nothing useful to do in a destructor
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor. Links are
  // removed themselves, not the files they point to.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

bool BenchFolder::link(const std::string& from_dir, const std::string& name,
                       const std::string& as_name) {
  std::error_code ec;
  const std::filesystem::path target = std::filesystem::path(from_dir) / name;
  if (!std::filesystem::exists(target)) return false;
  // A relative from_dir would pass the check above but be resolved from inside the folder later,
  // so it should be absolute. An as_name already present makes this fail and returns false.
  std::filesystem::create_symlink(target, std::filesystem::path(path_) / as_name, ec);
  return !ec;
}

void BenchFolder::enter() {
  char buf[4096];
  if (getcwd(buf, sizeof buf)) old_cwd_ = buf;
  if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed: " + path_);
  setenv("CORVANE_PROGRAM_DIR", path_.c_str(), 1);
}

bool keep_console_for_the_benchmark() {
  // Text still buffered would otherwise be written after descriptor 1 has changed, and be lost.
  std::fflush(stdout);
  std::cout.flush();
  const int console = dup(STDOUT_FILENO);
  const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  FILE* console_file = console >= 0 && devnull >= 0 ? fdopen(console, "w") : nullptr;
  if (!console_file || dup2(devnull, STDOUT_FILENO) < 0) {
    // fclose also closes the descriptor under the stream, so console is closed by one branch or
    // the other, not twice.
    if (console_file)
      std::fclose(console_file);
    else if (console >= 0)
      close(console);
    if (devnull >= 0) close(devnull);
    return false;
  }
  // Descriptor 1 is now its own copy of /dev/null. Direct writes to it vanish, while stdout and
  // std::cout are moved to the duplicate of the console.
  close(devnull);
  stdout = console_file;
  // Synchronised with stdout, so that the benchmark's reporter (std::cout) and the
  // comparison lines (printf) keep their order. Lives as long as the program.
  static auto* const console_buffer = new __gnu_cxx::stdio_sync_filebuf<char>(console_file);
  std::cout.rdbuf(console_buffer);
  return true;
}

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void pause_yielding(int64_t ns) {
  const int64_t until = now_ns() + ns;
  while (now_ns() < until) std::this_thread::yield();
}

void Latencies::Report(benchmark::State& state) { report_percentiles(state, samples_); }

void measure_condition_variable_handoff(benchmark::State& state,
                                        const std::function<void()>& pause) {
  std::mutex mutex;
  std::condition_variable cv;
  bool pending = false;
  bool stop = false;
  std::atomic<int64_t> woke_at{0};
  std::atomic<int> handled{0};
  st_cpack slot{};
  st_cpack record{};
  std::thread consumer([&] {
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
      // The predicate covers spurious wake-ups and a notify sent before the consumer waits. The
      // mutex is held again when wait returns, so a sample includes reacquiring it.
      cv.wait(lock, [&] { return pending || stop; });
      if (stop) return;
      woke_at.store(now_ns(), std::memory_order_relaxed);
      pending = false;
      // The release increment publishes woke_at, which is why its own store and load can be
      // relaxed.
      handled.fetch_add(1, std::memory_order_release);
    }
  });
  Latencies latencies(state.max_iterations);
  for (auto _ : state) {
    const int before = handled.load(std::memory_order_acquire);
    // Taken before the lock, so locking and copying the record count in the sample.
    const int64_t t0 = now_ns();
    {
      std::lock_guard<std::mutex> lock(mutex);
      slot = record;  // the record copied into the queue, as the system's queues do
      pending = true;
    }
    // Notified after unlocking, so the woken consumer does not run straight into a held mutex.
    cv.notify_one();
    while (handled.load(std::memory_order_acquire) == before) std::this_thread::yield();
    // Ends at the consumer's own time stamp; how long this thread took to notice is left out. The
    // pause is outside the sample but inside the benchmark's real_time.
    latencies.Add(woke_at.load(std::memory_order_relaxed) - t0);
    pause();
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Set under the mutex, so it cannot slip in between the consumer's test of the predicate and
    // its sleep, which would leave join() waiting.
    stop = true;
  }
  cv.notify_one();
  consumer.join();
  benchmark::DoNotOptimize(slot);
  latencies.Report(state);
}

}  // namespace corvane::bench
