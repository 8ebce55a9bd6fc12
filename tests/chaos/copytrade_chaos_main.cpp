// copytrade_chaos: the longer chaos run for scripts/bench.sh.
//
// Usage: copytrade_chaos [--seeds FIRST-LAST] [--events N] [--pair SAMPLE-ORDER] [--mode M]
// (pairs of chaos_link.h: CTP-CTP, the default, KSB2C0-XT, ZDWP-YSWP; mode 0, 1 or 2).
// Runs every seed of the range, prints each run's summary and then the figures of all runs:
// seeds, sample events, faults by kind, chains, re-orders, unhedged reports, divergences and
// the hedge latency's p50 and p99 (a sample order's first return to its hedge's first
// return, under the faults). Exits 1 when a run diverged or did not settle.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/chaos/chaos_run.h"

int main(int argc, char** argv) {
  uint64_t first = 1, last = 10;
  int events = 400;
  std::string pair = "CTP-CTP";
  int mode = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seeds" && i + 1 < argc) {
      const std::string range = argv[++i];
      const size_t dash = range.find('-');
      first = std::strtoull(range.c_str(), nullptr, 10);
      last =
          dash == std::string::npos ? first : std::strtoull(range.c_str() + dash + 1, nullptr, 10);
    } else if (arg == "--events" && i + 1 < argc) {
      events = std::atoi(argv[++i]);
    } else if (arg == "--pair" && i + 1 < argc) {
      pair = argv[++i];
    } else if (arg == "--mode" && i + 1 < argc) {
      mode = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: copytrade_chaos [--seeds FIRST-LAST] [--events N] "
                   "[--pair SAMPLE-ORDER] [--mode M]\n");
      return 2;
    }
  }
  std::vector<long> latency;
  std::map<std::string, int> faults;
  int runs = 0, failed = 0, samples = 0, chains = 0, reorders = 0, unhedged = 0, divergences = 0;
  int waits = 0, down = 0;
  double seconds = 0;
  for (uint64_t seed = first; seed <= last; ++seed) {
    chaos::RunOptions options;
    options.seed = seed;
    options.events = events;
    options.pair = pair;
    options.mode = mode;
    const chaos::RunResult r = chaos::Run(options);
    ++runs;
    if (!r.ok()) ++failed;
    samples += r.sample_orders;
    chains += r.chains;
    reorders += r.reorders;
    unhedged += r.unhedged;
    waits += r.waits;
    down += r.events_while_down;
    divergences += static_cast<int>(r.divergences.size());
    seconds += r.seconds;
    for (const auto& [kind, n] : r.faults) faults[kind] += n;
    latency.insert(latency.end(), r.latency_us.begin(), r.latency_us.end());
  }
  std::sort(latency.begin(), latency.end());
  auto percentile = [&](double p) {
    if (latency.empty()) return 0.0;
    const size_t at = std::min(latency.size() - 1, static_cast<size_t>(p * latency.size()));
    return latency[at] / 1000.0;
  };
  std::printf("\ncopytrade_chaos %s mode %d: seeds %llu-%llu, %d events each, %.0f s\n",
              pair.c_str(), mode, static_cast<unsigned long long>(first),
              static_cast<unsigned long long>(last), events, seconds);
  std::printf(
      "  runs %d (failed %d), sample orders %d, chains %d, re-orders %d, waits %d, "
      "unhedged reports %d, sample orders while down %d, divergences %d\n",
      runs, failed, samples, chains, reorders, waits, unhedged, down, divergences);
  std::printf("  faults:");
  int fault_total = 0;
  for (const auto& [kind, n] : faults) {
    std::printf(" %s %d;", kind.c_str(), n);
    fault_total += n;
  }
  std::printf(" (%d in all)\n", fault_total);
  std::printf("  hedge latency under faults: p50 %.2f ms, p99 %.2f ms (%zu hedges)\n",
              percentile(0.50), percentile(0.99), latency.size());
  return failed == 0 ? 0 : 1;
}
