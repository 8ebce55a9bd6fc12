// The convention every benchmark program follows (docs/benchmarks.md): it measures each
// figure beside a baseline in the same run, prints both with their ratio and its target,
// and exits non-zero when a ratio exceeds its target.
#pragma once

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace corvane::bench {

enum class Better { kLower, kHigher };

// One figure compared with its baseline. Both are benchmark names registered in the same
// program; value is a user counter of theirs, or "real_time" (time per iteration).
struct Comparison {
  std::string label;     // printed, e.g. "Fut_Request latency p50"
  std::string figure;    // the measured path
  std::string baseline;  // the same work without the system's part
  std::string value;     // counter name or "real_time"
  Better better;         // kLower: times, latencies; kHigher: rates
  double max_ratio;      // target: how many times worse than the baseline is allowed
  // false: a goal the system does not meet yet. Its line is printed as any other
  // ("over goal" when over) but never fails the program.
  bool enforced = true;
};

// Runs the registered benchmarks (console output as usual; the command line takes the
// usual --benchmark_* options), then prints one line per comparison:
//   label  figure  baseline  ratio  target  ok|OVER
// A benchmark run several times (repetitions) counts with the median of its runs.
// The ratio is figure/baseline for kLower and baseline/figure for kHigher, so above 1
// always means slower than the baseline. Returns the program's exit code: 0 when every
// ratio is within its target, 1 when one exceeds it, 2 when a figure ran without its
// baseline or the other way round (filtered apart, failed or misnamed). A comparison
// neither of whose benchmarks ran (--benchmark_filter) is listed as "not run".
int run_and_compare(int argc, char** argv, const std::vector<Comparison>& comparisons);

// A throw-away program folder for benchmarks that load the real shared libraries: links
// the named files into a temporary folder, makes it the working folder and points
// CORVANE_PROGRAM_DIR at it. Removed when destroyed.
class BenchFolder {
 public:
  BenchFolder();
  ~BenchFolder();
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;

  // Links from_dir/name into the folder as as_name. false when the file is missing.
  bool link(const std::string& from_dir, const std::string& name, const std::string& as_name);
  void enter();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string old_cwd_;
};

// Sorts latency samples (ns) and reports their median and 99th percentile as the
// counters "p50_ns" and "p99_ns" of state, the names the comparisons use. Nothing when
// there are no samples.
template <class Sample>
void report_percentiles(benchmark::State& state, std::vector<Sample>& samples) {
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  state.counters["p50_ns"] = static_cast<double>(samples[samples.size() / 2]);
  state.counters["p99_ns"] = static_cast<double>(samples[samples.size() * 99 / 100]);
}

// Looks up an export of a loaded library as a function of type Fn; names the missing
// export on standard error and returns false when there is none.
template <class Fn>
bool bind_export(void* handle, const char* name, Fn* out) {
  *out = reinterpret_cast<Fn>(dlsym(handle, name));
  if (!*out) std::fprintf(stderr, "missing export %s\n", name);
  return *out != nullptr;
}

// Sends what the loaded libraries print to standard output to /dev/null and keeps the
// benchmark's own output (stdout, std::cout) on the console. Call once, before the
// libraries start printing. false when the descriptors could not be set up (nothing is
// redirected then).
bool keep_console_for_the_benchmark();

// The steady clock in nanoseconds, the time base of every latency sample.
int64_t now_ns();

// Busy-waits (yielding) for at least ns: the spacing between iterations, outside timing.
void pause_yielding(int64_t ns);

// Collects one latency sample per iteration and reports the median and the 99th
// percentile in ns (report_percentiles).
class Latencies {
 public:
  explicit Latencies(int64_t n) { samples_.reserve(static_cast<size_t>(n)); }
  void Add(int64_t ns) { samples_.push_back(static_cast<uint32_t>(std::max<int64_t>(ns, 0))); }
  void Report(benchmark::State& state);

 private:
  std::vector<uint32_t> samples_;
};

// The common baseline of the latency figures: one thread hands a record (copied into a
// slot, as the system's queues copy it) to another through a condition variable; each
// iteration is timed from the hand-over to the consumer's wake-up. pause runs between
// iterations, outside timing, so every sample finds the consumer asleep.
void measure_condition_variable_handoff(benchmark::State& state,
                                        const std::function<void()>& pause);

}  // namespace corvane::bench
