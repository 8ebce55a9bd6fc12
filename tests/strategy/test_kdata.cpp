// KData in memory: keys and their order, positions, moving average, merge, tick limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "strategy/kdata.h"
#include "tests/strategy/strategy_fixture.h"

namespace {

using strategy_test::Bar;

// Opens the protected members to the tests.
class KDataProbe : public KData {
 public:
  using KData::ElementAt;
  using KData::GetKey;
  KDataProbe(int kind) : KData("", kind) {}
};

// One row pairs a record with the key text expected for it. In the rows for kind 0 the time is
// HHMMSS, in the others it is HHMM, and kind 1440 drops the time from the key.
struct KeyCase {
  int kind;
  int date;
  int time;
  const char* key;
};

// Keys sort in trading order because times from 21:00 on carry the date less one: 2105 of 20241226
// becomes 202412252105, which sorts before 202412260030 and 202412260900. The subtraction is on
// the plain number, so 20240301 gives 20240300, still between 20240229 and 20240301.
TEST(KDataKeys, OrderNightSessionBeforeMorningAndDay) {
  const KeyCase cases[] = {
      {1, 20241226, 2105, "202412252105"},  // night session: the day before
      {1, 20241226, 30, "202412260030"},    // after midnight
      {1, 20241226, 900, "202412260900"},
      {1, 20241226, 0, "202412260000"},     // the bar that ends at midnight
      {1, 20240301, 2105, "202403002105"},  // plain arithmetic: day 00
      {5, 20241226, 2100, "202412252100"},
      {0, 20241226, 205959, "20241226205959"},
      {0, 20241226, 210000, "20241225210000"},
      {1440, 20241226, 1500, "20241226"},
  };
  for (const KeyCase& c : cases) {
    KDataProbe series(c.kind);
    st_kdata bar = Bar(c.date, c.time, 1);
    EXPECT_EQ(series.GetKey(bar), c.key) << c.kind << " " << c.date << " " << c.time;
  }

  KDataProbe minutes(1);
  // Added out of order on purpose, so the order read back has to come from the keys and not from
  // the calls to Add.
  for (int time : {900, 30, 2105}) {
    st_kdata bar = Bar(20241226, time, static_cast<float>(time));
    minutes.Add(bar);
  }
  std::vector<int> newest_first;
  st_kdata out;
  for (int i = 0; minutes.GetAt(i, &out); ++i) newest_first.push_back(out.time);
  EXPECT_EQ(newest_first, (std::vector<int>{900, 30, 2105}));
}

TEST(KDataKeys, DaySeriesZeroesTimeAndKeepsLastAddOfADay) {
  KDataProbe days(1440);
  st_kdata first = Bar(20241226, 1500, 10);
  days.Add(first);
  EXPECT_EQ(first.time, 0);  // the caller's record changes
  // The times differ, but a day key holds the date alone, so this bar replaces the first one
  // instead of joining it.
  st_kdata second = Bar(20241226, 1501, 11);
  days.Add(second);
  ASSERT_EQ(days.GetSize(), 1);
  st_kdata out;
  ASSERT_TRUE(days.GetAt(0, &out));
  EXPECT_EQ(out.close, 11);

  days.Remove(second);
  EXPECT_EQ(days.GetSize(), 0);
}

TEST(KDataPositions, GetAtAndElementAtBounds) {
  KDataProbe series(1);
  for (int t : {901, 902, 903}) {
    st_kdata bar = Bar(20241226, t, static_cast<float>(t));
    series.Add(bar);
  }
  // Recognisable values, so a failed GetAt that wrote to the record would show.
  st_kdata out = Bar(1, 1, -1);
  EXPECT_FALSE(series.GetAt(-1, &out));
  EXPECT_FALSE(series.GetAt(3, &out));
  EXPECT_EQ(out.date, 1);  // untouched
  EXPECT_EQ(series.ElementAt(3), nullptr);
  EXPECT_EQ(series.ElementAt(-1), nullptr);
  ASSERT_NE(series.ElementAt(2), nullptr);
  // Position 0 is the newest bar, so with three bars position 2 is the oldest.
  EXPECT_EQ(series.ElementAt(2)->time, 901);
  ASSERT_TRUE(series.GetAt(0, &out));
  EXPECT_EQ(out.time, 903);
}

// The window starts at position from and runs towards older bars. It needs count > 0, 0 <= from <
// size, count <= from + 1 and from + count < size. With 10 bars, from 4 and count 5, the closes 6,
// 5, 4, 3, 2 sum to 20 and average 4.
TEST(KDataPositions, MovingAverageWindows) {
  struct Case {
    int bars;
    int from;
    int count;
    bool ok;
    double average;
  };
  // Closes are 1 (oldest) .. bars (newest): position p holds bars - p.
  const Case cases[] = {
      {2, 0, 1, true, 2},     // the newest close
      {2, 0, 5, false, 0},    // count > from + 1
      {10, 4, 5, true, 4},    // positions 4..8: closes 6..2
      {10, 5, 5, false, 0},   // from + count == size: no older bar left
      {10, 3, 5, false, 0},   // count > from + 1
      {10, 0, 0, false, 0},   // count <= 0
      {10, -1, 1, false, 0},  // from < 0
      {10, 10, 1, false, 0},  // from >= size
  };
  for (const Case& c : cases) {
    KDataProbe series(1);
    for (int i = 1; i <= c.bars; ++i) {
      st_kdata bar = Bar(20241226, 900 + i, static_cast<float>(i));
      series.Add(bar);
    }
    // A refused window must leave the result alone, so -7 has to survive the call.
    double out = -7;
    EXPECT_EQ(series.GetMA(&out, c.from, c.count), c.ok)
        << c.bars << " " << c.from << " " << c.count;
    EXPECT_DOUBLE_EQ(out, c.ok ? c.average : -7);
  }
}

// Positions count from the newest bar, so walking them downwards gives time order. An empty series
// starts at -1 and returns an empty vector.
std::vector<st_kdata> Bars(KData& series) {
  std::vector<st_kdata> oldest_first;
  st_kdata out;
  for (int i = series.GetSize() - 1; i >= 0 && series.GetAt(i, &out); --i)
    oldest_first.push_back(out);
  return oldest_first;
}

// Groups are counted in bars: 901 to 905, 906 to 910, then 911 and 912, cut short by the new date.
// A merged bar takes its open from the first bar, its label, close and open interest from the
// last, the extreme high and low, and the summed volume.
TEST(KDataConvert, MergesCountedGroupsAndClosesThemAtADayChange) {
  KDataProbe minutes(1);
  for (int t = 901; t <= 912; ++t) {
    st_kdata bar = Bar(20241226, t, static_cast<float>(t), 10, t * 10);
    // Highs and lows rise with the time, so the first group must take its high from 905 (1005) and
    // its low from 901 (801).
    bar.high = static_cast<float>(t + 100);
    bar.low = static_cast<float>(t - 100);
    minutes.Add(bar);
  }
  st_kdata next_day = Bar(20241227, 901, 5000, 3, 77);
  minutes.Add(next_day);

  KDataProbe five(5);
  EXPECT_EQ(minutes.Convert(&five, 5, -1), 4);
  std::vector<st_kdata> got = Bars(five);
  ASSERT_EQ(got.size(), 4u);
  struct Expect {
    int date, time;
    float open, close, high, low;
    int volume, open_interest;
  };
  const Expect want[] = {
      {20241226, 905, 901, 905, 1005, 801, 50, 9050},
      {20241226, 910, 906, 910, 1010, 806, 50, 9100},
      {20241226, 912, 911, 912, 1012, 811, 20, 9120},  // two bars: closed by the new day
      {20241227, 901, 5000, 5000, 5000, 5000, 3, 77},
  };
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].date, want[i].date);
    EXPECT_EQ(got[i].time, want[i].time);
    EXPECT_EQ(got[i].open, want[i].open);
    EXPECT_EQ(got[i].close, want[i].close);
    EXPECT_EQ(got[i].high, want[i].high);
    EXPECT_EQ(got[i].low, want[i].low);
    EXPECT_EQ(got[i].volume, want[i].volume);
    EXPECT_EQ(got[i].open_interest, want[i].open_interest);
  }

  // A day target: only the change of date closes a group.
  KDataProbe days(1440);
  // Twelve bars of volume 10 give 120 for the first date, and the single bar of the next date
  // makes the second day.
  EXPECT_EQ(minutes.Convert(&days, 1440, -1), 2);
  std::vector<st_kdata> day_bars = Bars(days);
  EXPECT_EQ(day_bars[0].volume, 120);
  EXPECT_EQ(day_bars[0].time, 0);
  EXPECT_EQ(day_bars[0].close, 912);
}

TEST(KDataConvert, PeriodOneChangesNothing) {
  KDataProbe minutes(1);
  st_kdata bar = Bar(20241226, 901, 1);
  minutes.Add(bar);
  KDataProbe target(5);
  // A bar the minutes could not produce, so its survival shows that the target was neither cleared
  // nor refilled.
  st_kdata kept = Bar(20241225, 905, 2);
  target.Add(kept);
  EXPECT_EQ(minutes.Convert(&target, 1, -1), 0);
  EXPECT_EQ(target.GetSize(), 1);
}

TEST(KDataConvert, RebuildsFromTheSecondNewestTargetDay) {
  KDataProbe minutes(1);
  for (int date : {20241224, 20241225, 20241226}) {
    for (int t = 901; t <= 902; ++t) {
      st_kdata bar = Bar(date, t, static_cast<float>(t), 1);
      minutes.Add(bar);
    }
  }
  KDataProbe five(5);
  // An old bar of the first day that the minutes would not make: it stays, since the
  // rebuild starts at the second-newest target bar's date.
  st_kdata old = Bar(20241224, 905, 99, 42);
  five.Add(old);
  st_kdata stale = Bar(20241225, 905, 99, 42);
  five.Add(stale);
  st_kdata newest = Bar(20241226, 905, 99, 42);
  five.Add(newest);
  // The rebuild starts at 20241225. The stale 905 bars must be removed first, since the new ones
  // are labelled 902 and would not replace them by key. The result 3 is the kept bar plus two
  // rebuilt ones.
  EXPECT_EQ(minutes.Convert(&five, 5, -1), 3);
  std::vector<st_kdata> got = Bars(five);
  EXPECT_EQ(got[0].volume, 42);  // before the rebuild day: kept
  EXPECT_EQ(got[1].volume, 2);
  EXPECT_EQ(got[1].time, 902);
  EXPECT_EQ(got[2].volume, 2);
}

TEST(KDataTicks, KeepsTheNewestTicks) {
  KDataProbe ticks(0);
  // The bound is inclusive, so one tick more than the limit is added and the oldest, with close 0,
  // has to go.
  for (int i = 0; i <= KData::kMaxTicks; ++i) {
    // Moving to the next date after 40000 ticks keeps the keys unique and rising. Times stay
    // within 90000 to 129999, below the 210000 at which a key would shift to the day before.
    st_kdata tick = Bar(20241226 + i / 40000, 90000 + i % 40000, static_cast<float>(i));
    ticks.Add(tick);
  }
  EXPECT_EQ(ticks.GetSize(), KData::kMaxTicks);
  st_kdata oldest;
  ASSERT_TRUE(ticks.GetAt(KData::kMaxTicks - 1, &oldest));
  EXPECT_EQ(oldest.close, 1);
}

}  // namespace
