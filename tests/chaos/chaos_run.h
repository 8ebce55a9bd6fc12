// The copy-trading chaos run, CTP to CTP: simbrokerd as a process of its own on its
// SQLite day, the program (chaos_program: Tradehub.so, BA_CTP.so, Followcore.so and a
// program folder) as another, and a seeded schedule of what a trading day brings: sample
// orders (limit and any-price, both sides, open and close, two instruments, partly filled,
// cancelled, refused), quote moves that fill or strand hedges, and faults (sessions dropped
// short and long, the broker killed and restarted on its store, following stopped and
// started, the program killed and restarted, the order account logged in again by a new
// connect). Then it settles and checks every sample order's hedge chain from the broker's
// books (simctl's orders) against the engine's journal and reports.
//
// The seed fixes the schedule, not the threads' interleaving. Used by the integration test
// (a fixed number of events per seed) and by copytrade_chaos (many seeds, for bench.sh).
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace chaos {

struct RunOptions {
  uint64_t seed = 1;
  int events = 150;
  // The sample and the order back end (a name of Pairs() in chaos_link.h: "CTP-CTP",
  // "KSB2C0-XT", "ZDWP-YSWP").
  std::string pair = "CTP-CTP";
  // The link's mode for opens and closes: 0 every sample order, 1 its first trade, 2 each
  // trade.
  int mode = 0;
  // CORVANE_TIME_DIVISOR of the program: a 3 s re-order interval lasts 300 ms at 10.
  int time_divisor = 10;
  // Where the run's progress and result go (null: nowhere).
  std::FILE* out = stdout;
};

struct RunResult {
  uint64_t seed = 0;
  std::string pair;
  int mode = 0;
  std::string setup_error;  // the scene did not come up or did not settle: no check made
  int sample_orders = 0;    // sample orders the broker took
  int sample_refused = 0;   // sample orders the broker refused
  int sample_cancels = 0;
  int sample_fills = 0;  // fills of sample orders by hand (quote moves fill more)
  int quote_moves = 0;
  int hedge_lots_traded = 0;
  std::map<std::string, int> faults;     // by kind
  int chains = 0;                        // sample orders with a hedge chain in the journal
  int hedge_orders = 0;                  // hedge orders at the broker
  int reorders = 0;                      // "重新下单" reports
  int waits = 0;                         // "【对冲待发】" reports
  int unhedged = 0;                      // "【对冲未成】" reports
  int events_while_down = 0;             // sample orders placed while following was stopped or the
                                         // program was down (checked only against doubling)
  std::vector<long> latency_us;          // sample order's first return to its hedge's first return
  std::vector<std::string> divergences;  // each with the events around it
  double seconds = 0;

  bool ok() const { return setup_error.empty() && divergences.empty(); }
};

// Runs one seed. Needs simbrokerd and the libraries in CORVANE_BIN_DIR and chaos_program
// in CORVANE_TEST_BIN_DIR/chaos.
RunResult Run(const RunOptions& options);

// The seed, the counts, and every divergence (or the setup error), as text.
std::string Summary(const RunResult& result);

}  // namespace chaos
