// Concurrency of the periodic scans with per-reporter caps: reporters are created and
// logged in from other threads while QueryThread scans, and each still gets its capped
// queries exactly up to the cap.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "adapters/skeleton/adapter_skeleton.h"
#include "tests/adapters/adapter_test_support.h"
#include "tests/support/program_folder.h"

using namespace adapter_test;

namespace {

TEST(ScanConcurrency, CapsHoldWhileReportersAreAddedAndLoggedIn) {
  // Intervals / 1000: scans every 11-16 ms, pacing 1 ms.
  setenv("CORVANE_TIME_DIVISOR", "1000", 1);
  corvane::test::ProgramFolder folder;
  folder.enter();
  static AdapterTraits traits;
  traits.log_word = "TST";
  traits.create_reporter = create_fake_reporter;
  traits.settings = adapter_settings(AdapterKind::kZdwp);
  skeleton::install_traits(&traits);
  skeleton::start_tradeapi();

  std::vector<std::thread> adders;
  for (int t = 0; t < 4; ++t) {
    adders.emplace_back([t] {
      for (int i = 0; i < 5; ++i) {
        const std::string account = std::to_string(8000 + t * 10 + i);
        skeleton::GetTraderSpi(account.c_str())->SetLoggedIn(true);
      }
    });
  }
  for (std::thread& adder : adders) adder.join();

  std::vector<FakeReporter*> reporters;
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 5; ++i)
      reporters.push_back(fake_reporter(std::to_string(8000 + t * 10 + i)));
  auto all_at = [&](uint32_t rt, size_t count) {
    for (FakeReporter* r : reporters)
      if (r->CallsOfType(rt).size() < count) return false;
    return true;
  };
  ASSERT_TRUE(
      wait_until([&] { return all_at(TID_ReqQryOrder, 6) && all_at(TID_ReqQryTrade, 6); }, 60000));
  // Three more trading-account rounds for everybody: the capped scans had their turns.
  std::vector<size_t> accounts_seen;
  for (FakeReporter* r : reporters)
    accounts_seen.push_back(r->CallsOfType(TID_ReqQryTradingAccount).size());
  ASSERT_TRUE(wait_until(
      [&] {
        for (size_t i = 0; i < reporters.size(); ++i)
          if (reporters[i]->CallsOfType(TID_ReqQryTradingAccount).size() < accounts_seen[i] + 3)
            return false;
        return true;
      },
      60000));
  // The workers end; the reporters stay until stop_tradeapi below.
  skeleton::stop_threads();

  for (FakeReporter* r : reporters) {
    EXPECT_EQ(r->CallsOfType(TID_ReqQryOrder).size(), 6u);
    EXPECT_EQ(r->CallsOfType(TID_ReqQryTrade).size(), 6u);
    // The instrument list went out once per run, to the reporters logged in by then.
    EXPECT_LE(r->CallsOfType(TID_ReqQryInstrument).size(), 1u);
  }
  skeleton::stop_tradeapi();
}

}  // namespace
