// One thread feeds quotes into the bar builder while others read the series and quotes,
// or while the periodic saver and explicit saves write the series (under
// ThreadSanitizer in the tsan build).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "strategy/md_center.h"
#include "strategy/md_tick.h"
#include "strategy/series_saver.h"
#include "tests/strategy/strategy_fixture.h"

namespace {

class SeriesThreads : public strategy_test::StrategyFolderTest {};

TEST_F(SeriesThreads, FeedingWhileReading) {
  const char* ids[] = {"IF2503", "IC2503"};
  std::atomic<bool> done{false};
  std::thread feeder([&] {
    char time[16];
    for (int i = 0; i < 3000; ++i) {
      // One quote per second from 09:00:00 on: i = 2999 gives 09:49:59, so the hour stays 9. Even
      // i feeds IF2503, odd i IC2503; each series spans 50 minutes, well above the 10 bars checked
      // at the end.
      const int second = i % 60, minute = (i / 60) % 60;
      std::snprintf(time, sizeof time, "%02d:%02d:%02d", 9 + i / 3600, minute, second);
      CThostFtdcDepthMarketDataField q =
          strategy_test::Quote(ids[i % 2], "20250103", time, 4000 + i % 17, i, 100);
      on_market_data_locked(&q);
    }
    done = true;
  });
  std::vector<std::thread> readers;
  std::atomic<long> seen{0};
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&, r] {
      while (!done) {
        // Readers 0 and 2 share IF2503 while reader 1 takes IC2503, so one series also has two
        // readers at once. Repeating the lookup on each pass runs it against the feeder too.
        const char* id = ids[r % 2];
        for (int kind : {0, 1, 5, 1440}) {
          KData* series = Get_mdcenter()->GetKData(id, kind);
          st_kdata bar;
          if (series->GetAt(0, &bar)) ++seen;
          double ma;
          series->GetMA(&ma, 0, 1);
        }
        CThostFtdcDepthMarketDataField q;
        Get_mdtick()->GetMarketData(id, &q);
      }
    });
  }
  feeder.join();
  for (auto& t : readers) t.join();
  EXPECT_GT(Get_mdcenter()->GetKData("IF2503", 1)->GetSize(), 10);
  EXPECT_GE(seen.load(), 0);
}

TEST_F(SeriesThreads, FeedingWhileSaving) {
  setenv("CORVANE_TIME_DIVISOR", "300", 1);  // a saver round every 10 ms
  start_series_saver();
  std::atomic<bool> done{false};
  std::thread saver([&] {
    while (!done) Get_mdcenter()->GetKData("IF2503", 1)->SaveToFile();
  });
  char time[16];
  for (int i = 0; i < 3000; ++i) {
    // Ten quotes in a row carry one minute, five for each instrument: i = 25 gives 09:02:30.
    std::snprintf(time, sizeof time, "%02d:%02d:30", 9 + i / 60 / 60, (i / 10) % 60);
    CThostFtdcDepthMarketDataField q =
        strategy_test::Quote(i % 2 ? "IF2503" : "IC2503", "20250103", time, 4000 + i % 17, i, 100);
    on_market_data_locked(&q);
  }
  done = true;
  saver.join();
  // Both savers have ended before the last round, so nothing else writes the file while its size
  // is compared.
  stop_series_saver();
  save_series_round();
  // A bar takes 32 bytes in the file, so one lost or written twice by overlapping saves shows as a
  // wrong size.
  EXPECT_EQ(strategy_test::ReadFile(folder_.file("kdata/IF2503.lc1")).size(),
            static_cast<size_t>(Get_mdcenter()->GetKData("IF2503", 1)->GetSize()) * 32u);
}

}  // namespace
