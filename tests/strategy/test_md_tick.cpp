// The bar builder: bar labels, bar volume and open interest, the day bar, tick files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "strategy/md_center.h"
#include "strategy/md_tick.h"
#include "tests/strategy/strategy_fixture.h"

namespace {

using strategy_test::Bar;
using strategy_test::Quote;
using strategy_test::ReadFile;

class MdTick : public strategy_test::StrategyFolderTest {
 protected:
  KData* Series(const char* id, int kind) { return Get_mdcenter()->GetKData(id, kind); }
  void Feed(CThostFtdcDepthMarketDataField q) { on_market_data_locked(&q); }
  // The newest 1-minute bar; time -1 when there is none.
  st_kdata Newest(const char* id) {
    st_kdata bar = Bar(0, -1, 0);
    Series(id, 1)->GetAt(0, &bar);
    return bar;
  }
};

struct LabelCase {
  const char* name;
  int preset_date;  // 0: an empty 1-minute series
  int preset_time;
  std::vector<const char*> ticks;  // UpdateTimes fed in order
  std::vector<int> labels;         // the label each tick's bar gets; -1: no bar

  friend void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }
};

class BarLabels : public MdTick, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(BarLabels, LabelOfEachTick) {
  const LabelCase& c = GetParam();
  const char* id = "rb2505";
  if (c.preset_date) {
    st_kdata preset = Bar(c.preset_date, c.preset_time, 1);
    Series(id, 1)->Add(preset);
  }
  for (size_t i = 0; i < c.ticks.size(); ++i) {
    SCOPED_TRACE(c.ticks[i]);
    const int before = Series(id, 1)->GetSize();
    const double price = 100 + static_cast<double>(i);
    CThostFtdcDepthMarketDataField q = Quote(id, "20241226", c.ticks[i], price);
    if (std::string(c.ticks[i]) == "09:31:00.5") {
      copy_field(q.UpdateTime, "09:31:00");
      q.UpdateMillisec = 500;
    }
    Feed(q);
    if (c.labels[i] < 0) {
      EXPECT_EQ(Series(id, 1)->GetSize(), before);
    } else {
      bool found = false;
      st_kdata bar;
      for (int p = 0; Series(id, 1)->GetAt(p, &bar); ++p)
        if (bar.time == c.labels[i] && bar.close == static_cast<float>(price)) found = true;
      EXPECT_TRUE(found) << "label " << c.labels[i];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BarLabels,
    ::testing::Values(
        LabelCase{"CloseOfMinute", 20241226, 930, {"09:31:00"}, {931}},
        LabelCase{"HalfSecond", 20241226, 930, {"09:31:00.5"}, {931}},
        LabelCase{"NextSecond", 20241226, 930, {"09:31:01"}, {932}},
        LabelCase{"AfterLunchOnTheMinute", 20241226, 1130, {"13:30:00"}, {1331}},
        LabelCase{"AfterLunchBothSteps", 20241226, 1130, {"13:30:05", "13:30:06"}, {1332, 1331}},
        LabelCase{"EmptySeries", 0, 0, {"09:00:00"}, {901}},
        LabelCase{"NewTradingDay", 20241225, 1500, {"09:00:00"}, {901}},
        LabelCase{"Midnight", 0, 0, {"23:59:30"}, {0}},
        LabelCase{"AfterNightClose", 0, 0, {"02:30:30"}, {-1}},
        LabelCase{"CallAuction", 0, 0, {"08:59:00"}, {-1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MdTick, TicksOutsideTheSessionsOnlyUpdateTheQuote) {
  Feed(Quote("ag2506", "20241226", "02:30:30", 7000));
  EXPECT_EQ(Series("ag2506", 0)->GetSize(), 1);  // logged after the tick was kept
  EXPECT_EQ(Series("ag2506", 1)->GetSize(), 0);
  EXPECT_EQ(Series("ag2506", 1440)->GetSize(), 0);
  Feed(Quote("ag2506", "20241226", "08:59:00", 7001));
  EXPECT_EQ(Series("ag2506", 0)->GetSize(), 1);
  CThostFtdcDepthMarketDataField last{};
  ASSERT_TRUE(Get_mdtick()->GetMarketData("ag2506", &last));
  EXPECT_EQ(last.LastPrice, 7001);
  fflush(nullptr);
  EXPECT_FALSE(folder_.exists("log/TICK-ag2506-20241226.csv"));

  CThostFtdcDepthMarketDataField untouched{};
  untouched.Volume = 9;
  EXPECT_FALSE(Get_mdtick()->GetMarketData("nosuch", &untouched));
  EXPECT_EQ(untouched.Volume, 9);
}

TEST_F(MdTick, UnsafeIdsBuildBarsWithoutFiles) {
  Feed(Quote("../x", "20241226", "09:00:01", 10));
  EXPECT_EQ(Series("../x", 1)->GetSize(), 1);
  // Ids longer than a record's field reach the registry only from strategies.
  const std::string long_a = std::string(200, 'a') + "1";
  const std::string long_b = std::string(200, 'a') + "2";
  st_kdata bar = Bar(20241226, 901, 1);
  Series(long_a.c_str(), 1)->Add(bar);
  EXPECT_EQ(Series(long_b.c_str(), 1)->GetSize(), 0);  // never cut to one series
  Get_mdcenter()->Clear();
  fflush(nullptr);
  EXPECT_FALSE(folder_.exists("log"));
  EXPECT_FALSE(folder_.exists("kdata/../x.lc1"));
  EXPECT_FALSE(folder_.exists("x.lc1"));
  EXPECT_TRUE(folder_.list("kdata").empty());
}

TEST_F(MdTick, BarVolumeIsTheChangeOfTheDaysVolume) {
  const char* id = "cu2502";
  Feed(Quote(id, "20241226", "09:00:05", 100, 500, 1000));  // first tick of the run: 0
  Feed(Quote(id, "20241226", "09:00:30", 101, 510, 1003));
  Feed(Quote(id, "20241226", "09:01:10", 102, 530, 1001));
  // A new day (the running total restarted): the first tick adds its whole Volume. It
  // comes after a gap and has seconds, so its label moves on by two minutes.
  Feed(Quote(id, "20241227", "21:00:05", 103, 4, 1100));
  Feed(Quote(id, "20241227", "21:00:20", 104, 6, 1102));

  struct Expect {
    int date, time, volume, open_interest;
    float open, close;
  };
  const Expect want[] = {{20241226, 901, 10, 1003, 100, 101},
                         {20241226, 902, 20, 1001, 102, 102},
                         {20241227, 2101, 2, 1102, 104, 104},
                         {20241227, 2102, 4, 1100, 103, 103}};
  KData* one_min = Series(id, 1);
  ASSERT_EQ(one_min->GetSize(), 4);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    st_kdata bar;
    ASSERT_TRUE(one_min->GetAt(3 - i, &bar));
    EXPECT_EQ(bar.date, want[i].date);
    EXPECT_EQ(bar.time, want[i].time);
    EXPECT_EQ(bar.volume, want[i].volume);
    EXPECT_EQ(bar.open_interest, want[i].open_interest);
    EXPECT_EQ(bar.open, want[i].open);
    EXPECT_EQ(bar.close, want[i].close);
  }
  // A merged bar (a derived kind is rebuilt on request) sums the volumes and takes the
  // last open interest.
  KData* five = Series(id, 3);
  st_kdata merged;
  ASSERT_TRUE(five->GetAt(1, &merged));
  EXPECT_EQ(merged.volume, 30);
  EXPECT_EQ(merged.open_interest, 1001);
}

TEST_F(MdTick, DayBarFromTheQuoteAndNotFromTheNightSession) {
  const char* id = "au2506";
  CThostFtdcDepthMarketDataField q = Quote(id, "20241226", "10:00:01", 600.5, 70, 300);
  q.OpenPrice = 590;
  q.HighestPrice = 610;
  q.LowestPrice = 580;
  q.AveragePrice = 601.25;
  q.ClosePrice = 0;
  Feed(q);
  st_kdata day;
  ASSERT_TRUE(Series(id, 1440)->GetAt(0, &day));
  EXPECT_EQ(day.close, 600.5f);  // no close price yet: the last price
  EXPECT_EQ(day.open, 590);
  EXPECT_EQ(day.high, 610);
  EXPECT_EQ(day.low, 580);
  EXPECT_EQ(day.volume, 70);
  EXPECT_EQ(day.open_interest, 300);
  EXPECT_EQ(day.average, 601.25f);

  q.ClosePrice = 605;
  copy_field(q.UpdateTime, "15:00:01");
  Feed(q);
  ASSERT_TRUE(Series(id, 1440)->GetAt(0, &day));
  EXPECT_EQ(day.close, 605);
  EXPECT_EQ(Series(id, 1440)->GetSize(), 1);

  Feed(Quote(id, "20241227", "21:05:00", 620));
  EXPECT_EQ(Series(id, 1440)->GetSize(), 1);
  EXPECT_EQ(Newest(id).date, 20241227);
}

TEST_F(MdTick, TickFilesPerTradingDayWithOneHeader) {
  const std::string header = "Code,Time,LastPrice,Bid,Ask,Amount";
  Feed(Quote("IF2501", "20241226", "14:59:59", 3900.5, 10));
  Feed(Quote("IF2501", "20241227", "09:30:01", 3901.25, 3));
  fflush(nullptr);
  {
    MDTick second;  // opens the same file again
    CThostFtdcDepthMarketDataField q = Quote("IF2501", "20241227", "09:30:02", 3902, 4);
    second.OnMarketData(&q);
  }
  fflush(nullptr);
  EXPECT_EQ(ReadFile(folder_.file("log/TICK-IF2501-20241226.csv")),
            header + "\nIF2501,14:59:59,3900.50,3899.50,3901.50,10,0.00\n");
  EXPECT_EQ(ReadFile(folder_.file("log/TICK-IF2501-20241227.csv")),
            header + "\nIF2501,09:30:01,3901.25,3900.25,3902.25,3,0.00\n" +
                "IF2501,09:30:02,3902.00,3901.00,3903.00,4,0.00\n");
}

TEST_F(MdTick, MoreInstrumentsThanOpenFiles) {
  const int count = static_cast<int>(MDTick::kMaxOpenTickFiles) + 3;
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < count; ++i)
      Feed(Quote(std::string("m").append(std::to_string(i)).c_str(), "20241226",
                 round ? "09:00:02" : "09:00:01", i));
  fflush(nullptr);
  for (int i = 0; i < count; ++i) {
    const std::string id = std::string("m").append(std::to_string(i));
    const std::string text = ReadFile(folder_.file("log/TICK-" + id + "-20241226.csv"));
    const std::string price = std::to_string(i) + ".00,";
    EXPECT_EQ(text, "Code,Time,LastPrice,Bid,Ask,Amount\n" + id + ",09:00:01," + price +
                        std::to_string(i - 1) + ".00," + std::to_string(i + 1) + ".00,0,0.00\n" +
                        id + ",09:00:02," + price + std::to_string(i - 1) + ".00," +
                        std::to_string(i + 1) + ".00,0,0.00\n")
        << id;
  }
}

// A quote whose price is not a number (or the "no value" mark for its last price) makes
// no tick, no bar and no tick line; a day value the quote lacks falls back to its last
// price instead of becoming an infinite bar.
TEST_F(MdTick, QuotesWithoutUsablePricesMakeNoBarsAndNoTickLines) {
  const char* id = "ag2506";
  Feed(Quote(id, "20241226", "09:30:01", 5000, 1));
  struct Case {
    const char* what;
    double last, bid, turnover, close;
  };
  const Case cases[] = {
      {"last price not a number", NAN, 4999, 0, 0},
      {"last price infinite", INFINITY, 4999, 0, 0},
      {"last price without a value", DBL_MAX, 4999, 0, 0},
      {"last price below 0", -1, 4999, 0, 0},
      {"bid not a number", 5001, NAN, 0, 0},
      {"turnover infinite", 5001, 4999, INFINITY, 0},
      {"close not a number", 5001, 4999, 0, NAN},
  };
  for (const Case& c : cases) {
    CThostFtdcDepthMarketDataField q = Quote(id, "20241226", "09:30:02", c.last, 2);
    q.BidPrice1 = c.bid;
    q.Turnover = c.turnover;
    q.ClosePrice = c.close;
    Feed(q);
    EXPECT_EQ(Series(id, 0)->GetSize(), 1) << c.what;
    EXPECT_FLOAT_EQ(Newest(id).close, 5000) << c.what;
  }
  // The "no value" mark in the day values: the day bar takes the last price.
  CThostFtdcDepthMarketDataField q = Quote(id, "20241226", "09:30:03", 5002, 3);
  q.OpenPrice = q.HighestPrice = q.LowestPrice = q.ClosePrice = q.AveragePrice = DBL_MAX;
  Feed(q);
  EXPECT_EQ(Series(id, 0)->GetSize(), 2);
  st_kdata day{};
  ASSERT_TRUE(Series(id, 1440)->GetAt(0, &day));
  for (float v : {day.open, day.high, day.low, day.close}) EXPECT_FLOAT_EQ(v, 5002);
  EXPECT_FLOAT_EQ(day.average, 0);
  fflush(nullptr);
  const std::string text = ReadFile(folder_.file("log/TICK-ag2506-20241226.csv"));
  EXPECT_EQ(text.find("nan"), std::string::npos) << text;
  EXPECT_EQ(text.find("inf"), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;  // header and two ticks
}

}  // namespace
