// The periodic save of the bar series: which series a round saves, the order of
// concurrent saves of one series, and the tick lines a round hands to the system.
#include <gtest/gtest.h>

#include <string>

#include "strategy/md_center.h"
#include "strategy/md_tick.h"
#include "strategy/series_files.h"
#include "strategy/series_lock.h"
#include "strategy/series_saver.h"
#include "tests/strategy/strategy_fixture.h"

namespace {

using strategy_test::Bar;
using strategy_test::ReadFile;

class SeriesSaving : public strategy_test::StrategyFolderTest {
 protected:
  size_t FileSize(const std::string& relative) { return ReadFile(folder_.file(relative)).size(); }
};

TEST_F(SeriesSaving, ARoundSavesOnlyTheSeriesThatGainedBars) {
  MDCenter* center = Get_mdcenter();
  KData* silver = center->GetKData("ag2506", 1);
  KData* steel = center->GetKData("rb2505", 1);
  KData* ticks = center->GetKData("rb2505", 0);  // no files
  st_kdata bar = Bar(20250106, 931, 10);
  silver->Add(bar);
  st_kdata tick = Bar(20250106, 93010, 10);
  ticks->Add(tick);
  EXPECT_EQ(save_series_round(), 1);
  EXPECT_EQ(FileSize("kdata/ag2506.lc1"), 32u);
  EXPECT_FALSE(folder_.exists("kdata/rb2505.lc1"));
  EXPECT_EQ(save_series_round(), 0);

  // Changing the open bar adds none; the next label does.
  bar.close = 11;
  silver->Add(bar);
  EXPECT_EQ(save_series_round(), 0);
  st_kdata next = Bar(20250106, 932, 12);
  silver->Add(next);
  st_kdata other = Bar(20250106, 931, 3500);
  steel->Add(other);
  EXPECT_EQ(save_series_round(), 2);
  EXPECT_EQ(FileSize("kdata/ag2506.lc1"), 64u);
  EXPECT_EQ(FileSize("kdata/rb2505.lc1"), 32u);
  // The bars of a series' own file are not new.
  center->Clear();
  center->GetKData("ag2506", 1);
  EXPECT_EQ(save_series_round(), 0);
}

TEST_F(SeriesSaving, AnOlderCopyNeverReplacesANewerOneOnDisk) {
  KData series("ag2506", 1);
  st_kdata first = Bar(20250106, 931, 10);
  st_kdata second = Bar(20250106, 932, 11);
  SeriesSnapshot older;
  SeriesSnapshot newer;
  series.Add(first);
  {
    CPCritSec guard(&series_lock());
    ASSERT_TRUE(SeriesFiles::TakeSnapshot(series, &older));
  }
  series.Add(second);
  {
    CPCritSec guard(&series_lock());
    ASSERT_TRUE(SeriesFiles::TakeSnapshot(series, &newer));
  }
  SeriesFiles::Write(newer);
  SeriesFiles::Write(older);  // a slower saver finishing late
  EXPECT_EQ(FileSize("kdata/ag2506.lc1"), 64u);
  EXPECT_NE(ReadFile(folder_.file("kdata/ag2506.lc1.txt")).find("20250106|932|"),
            std::string::npos);
}

TEST_F(SeriesSaving, ARoundHandsTheTickLinesToTheSystem) {
  CThostFtdcDepthMarketDataField quote =
      strategy_test::Quote("rb2505", "20250106", "09:30:10", 3500, 10, 100);
  on_market_data_locked(&quote);
  save_series_round();
  EXPECT_NE(ReadFile(folder_.file("log/TICK-rb2505-20250106.csv")).find("rb2505,09:30:10,3500.00"),
            std::string::npos);
  EXPECT_NE(ReadFile(folder_.file("kdata/rb2505.lc1.txt")).find("20250106|931|"),
            std::string::npos);
}

}  // namespace
