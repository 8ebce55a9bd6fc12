// The chaos run over CTP to CTP for a fixed number of events per seed. Every seed that
// ever failed stays in the table (with what it found), whether it failed every time or not.
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/chaos/chaos_run.h"

namespace {

struct Seed {
  uint64_t seed;
  int events;
};

class ChaosRun : public ::testing::TestWithParam<Seed> {};

TEST_P(ChaosRun, EverySampleEventHasOneChainThatEndsFilledCancelledOrReported) {
  chaos::RunOptions options;
  options.seed = GetParam().seed;
  options.events = GetParam().events;
  const chaos::RunResult result = chaos::Run(options);
  ASSERT_TRUE(result.setup_error.empty()) << chaos::Summary(result);
  EXPECT_GT(result.chains, 0) << chaos::Summary(result);
  EXPECT_TRUE(result.divergences.empty()) << chaos::Summary(result);
}

const Seed kSeeds[] = {
    {1, 150},
    {2, 150},  // found sample orders of a stop-then-kill counted as followed (the run's own
               // bookkeeping of the times down)
    {3, 150},  // the same
    {4, 150},  // found chains that ended before a restart reported unhedged a second time
               // after it (taken up from the journal, brought to the broker's state)
    {5, 150},  // the same
};

INSTANTIATE_TEST_SUITE_P(Seeds, ChaosRun, ::testing::ValuesIn(kSeeds),
                         [](const ::testing::TestParamInfo<Seed>& info) {
                           return "seed" + std::to_string(info.param.seed);
                         });

}  // namespace
