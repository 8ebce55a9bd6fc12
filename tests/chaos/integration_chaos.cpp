// The chaos run for a fixed number of events per seed: CTP to CTP in mode 0, and every
// seed that ever failed over any pair or mode, with what it found, whether it failed every
// time or not.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "tests/chaos/chaos_run.h"

namespace {

struct Seed {
  uint64_t seed;
  int events;
  const char* pair = "CTP-CTP";
  int mode = 0;
};

class ChaosRun : public ::testing::TestWithParam<Seed> {};

TEST_P(ChaosRun, EverySampleEventHasOneChainThatEndsFilledCancelledOrReported) {
  chaos::RunOptions options;
  options.seed = GetParam().seed;
  options.events = GetParam().events;
  options.pair = GetParam().pair;
  options.mode = GetParam().mode;
  const chaos::RunResult result = chaos::Run(options);
  ASSERT_TRUE(result.setup_error.empty()) << chaos::Summary(result);
  EXPECT_GT(result.chains, 0) << chaos::Summary(result);
  EXPECT_TRUE(result.divergences.empty()) << chaos::Summary(result);
}

const Seed kSeeds[] = {
    {1, 150},
    {2, 150},  // found sample orders of a stop-then-kill counted as followed (the run's own
               // bookkeeping of the times down); then, on a loaded machine, a sample return
               // the engine had not taken 500 ms before a kill (a second's margin since)
    {3, 150},  // the same
    {4, 150},  // found chains that ended before a restart reported unhedged a second time
               // after it (taken up from the journal, brought to the broker's state)
    {5, 150},  // the same; then (sanitizer build) a hedge whose order query was lost waited
               // for its answer forever (asked again after an account wait)
    {1, 150, "ZDWP-YSWP"},   // found journals named by no trading day (ZhiDa, Esunny and XT
                             // name none): read again after a restart by the login's day or
                             // the local date; then (sanitizer build, loaded machine) a hedge
                             // whose answer was lost with its session (Esunny's 90002)
                             // reported unhedged while its order worked on at the broker
                             // (asked for since, and followed when found)
    {2, 400, "CTP-CTP", 1},  // found a restored hedge that never left taken up by another
                             // chain's order of the same contents, and a chain reported
                             // unhedged at loading again by every later restart
    {2, 150, "KSB2C0-XT"},   // found restored XT hedges (XT answers an earlier process's
                             // orders without request ids) reported unhedged and left
                             // working, then reported unhedged although their orders traded
                             // while the program was down (each order's number journalled
                             // from its first return); and a kill between a hedge's request
                             // and that first return: its finished order is taken by its
                             // contents where nothing else could pair with it
    {6, 400, "KSB2C0-XT"},   // found a hedge sent on an XT connection that a new connect
                             // replaced before its order's answer and pushes came: no
                             // return named it, the answer named its order without a
                             // request id, and it was sent a second time (taken by its
                             // contents since); and cancels refused as finished frozen
};

std::string ChaosSeedName(const ::testing::TestParamInfo<Seed>& info) {
  std::ostringstream name;
  name << "seed" << info.param.seed;
  if (std::string(info.param.pair) != "CTP-CTP") {
    name << "_";
    for (const char* c = info.param.pair; *c; ++c) name << (*c == '-' ? '_' : *c);
  }
  if (info.param.mode != 0) name << "_mode" << info.param.mode;
  return name.str();
}

INSTANTIATE_TEST_SUITE_P(Seeds, ChaosRun, ::testing::ValuesIn(kSeeds), ChaosSeedName);

}  // namespace
