// The timed and breakout engines (types 101 and 800) on the fake gateway with both fake
// clocks: the opening window, breakouts, stops, trailing, take profit, end of day and
// rounds.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "common/clock.h"
#include "strategy/arb_timed.h"
#include "tests/strategy/arb_fixture.h"

namespace {

using arb_test::FakeGateway;
using arb_test::SetLeg;

// The monotonic clock in milliseconds. Tests add to it and do not set it back, so time moves
// forward from one test to the next; use differences, not absolute values.
uint64_t g_now_ms = 1000000;
std::tm g_local{};

uint64_t FakeNow() { return g_now_ms; }
std::tm FakeLocal() { return g_local; }

// Moves the wall clock alone and leaves the monotonic one as it is. The structure is rebuilt from
// zero, so the date is 6 January 2025 (year 125 counts from 1900, month 0 is January) and the
// weekday is not filled in.
void SetTime(int hour, int minute, int second = 0) {
  g_local = std::tm{};
  g_local.tm_year = 125;
  g_local.tm_mday = 6;
  g_local.tm_hour = hour;
  g_local.tm_min = minute;
  g_local.tm_sec = second;
}

// Sets up a strategy with one engine on a contract with a tick of 1, so tick counts in the cases
// equal price distances.
class TimedTest : public arb_test::ArbTest {
 protected:
  void SetUp() override {
    ArbTest::SetUp();
    set_clock_source(&FakeNow);
    set_local_time_source(&FakeLocal);
    SetTime(10, 0);
    Instrument("rb2505", 1);
  }
  // The clock sources are set for the whole process and outlive the test object, so they are taken
  // out again here.
  void TearDown() override {
    set_clock_source(nullptr);
    set_local_time_source(nullptr);
  }
  // The shared base of the cases: one buy leg and up to 5 rounds, with the other exits and limits
  // left to the test. The name stays "timed", which Engine() looks up.
  static ArbParam Timed(int type = 101) {
    ArbParam b = arb_test::Block("timed", type);
    SetLeg(b, 0, "rb2505", '0');
    b.timed.max_rounds = 5;
    return b;
  }
  // A quote with a one-tick book above last: a buy without a price goes out at last.
  void At(double last) { Quote("rb2505", last, last, last + 1, 0, 0, ++volume_); }
  // The cast holds because types 101 and 800 create engines of this base. The engine belongs to
  // the strategy, so the pointer is good until that strategy is stopped or replaced; it is null
  // when the name is unknown.
  ArbPolicyMyBase* Engine() {
    ArbPolicyMyBase* engine = nullptr;
    arb_->With("timed", [&](ArbStrategy& s) {
      engine = static_cast<ArbPolicyMyBase*>(s.engines().at(0).get());
    });
    return engine;
  }
  // Opens a buy at 100 (timed open) and fills it.
  void OpenAt100() {
    At(100);
    // A failed assertion in a helper leaves the helper and not the test, so here it merely
    // prevents indexing an empty list.
    ASSERT_EQ(Orders().size(), 1u);
    EXPECT_DOUBLE_EQ(Orders()[0].LimitPrice, 100);
    Fill(Orders()[0]);
  }
  // Raised by one for each quote sent through At(), so two quotes at the same price still differ
  // in volume.
  int volume_ = 0;
};

TEST_F(TimedTest, OpensOnlyInsideItsWindow) {
  struct Case {
    int hour, minute;
    bool opens;
  };
  // Both ends belong to the window: 9:30 and 14:30 open, one minute outside does not. The bounds
  // are written as hour x 100 + minute.
  const Case cases[] = {{9, 29, false}, {9, 30, true}, {14, 30, true}, {14, 31, false}};
  for (const Case& c : cases) {
    FakeGateway::Reset();
    ArbParam b = Timed();
    b.timed.open_from = 930;
    b.timed.open_until = 1430;
    ASSERT_TRUE(Start(b));
    // The time changes after the start, so the window has to be checked when a quote arrives and
    // not once at the start.
    SetTime(c.hour, c.minute);
    At(100);
    EXPECT_EQ(Orders().size(), c.opens ? 1u : 0u) << c.hour << ":" << c.minute;
    At(100);  // one group at a time
    EXPECT_EQ(Orders().size(), c.opens ? 1u : 0u) << c.hour << ":" << c.minute;
  }
}

TEST_F(TimedTest, ExitsOfAnOpenBuy) {
  struct Step {
    double last;
    bool closes;
  };
  struct Case {
    const char* what;
    int stop_ticks, trail_ticks, trail_mode, take_profit_ticks;
    std::vector<Step> steps;
  };
  // From a buy at 100: a stop of 5 ticks lies at 95 and a profit of 4 at 104. The trailing case
  // starts with its stop at 90; the price of 105 moves it to 105 - 3 = 102, so 103 holds and 102
  // closes.
  const Case cases[] = {
      {"stop loss at 95, not 95.5", 5, 0, 0, 0, {{95.5, false}, {95, true}}},
      {"trailing stop moves to 102 at 105, then 102 closes",
       10,
       3,
       1,
       0,
       {{105, false}, {103, false}, {102, true}}},
      {"a one-tick stop still runs", 1, 0, 0, 0, {{99.5, false}, {99, true}}},
      {"take profit", 0, 0, 0, 4, {{103, false}, {104, true}}},
  };
  for (const Case& c : cases) {
    FakeGateway::Reset();
    ArbParam b = Timed();
    b.timed.stop_ticks = c.stop_ticks;
    b.timed.trail_ticks = c.trail_ticks;
    b.timed.trail_mode = c.trail_mode;
    b.timed.take_profit_ticks = c.take_profit_ticks;
    ASSERT_TRUE(Start(b));
    OpenAt100();
    for (const Step& s : c.steps) {
      At(s.last);
      EXPECT_EQ(Orders().size(), s.closes ? 2u : 1u) << c.what << " at " << s.last;
    }
    ASSERT_EQ(Orders().size(), 2u) << c.what;
    EXPECT_EQ(Orders()[1].Direction, '1');
    EXPECT_EQ(Orders()[1].CombOffsetFlag[0], '1');
    if (c.trail_mode) {
      // After the peak of 105 came a quote of 103, which would give 103 - 3 = 100. The stop
      // staying at 102 shows that it does not move back down.
      EXPECT_DOUBLE_EQ(Engine()->stop_price(), 102) << c.what;
    }
  }
}

TEST_F(TimedTest, EndOfDayExitFiresOnlyBefore1500) {
  struct Case {
    int hour, minute;
    bool closes;
  };
  // With 60 seconds set, 14:59 is the first minute inside the span before 15:00 and 14:58 is still
  // 120 seconds away. After 15:00 nothing fires, or a night session position would be closed at
  // once.
  const Case cases[] = {{14, 58, false}, {14, 59, true}, {21, 30, false}, {15, 1, false}};
  for (const Case& c : cases) {
    FakeGateway::Reset();
    // The case before left the clock late in the day. Going back to 10:00 lets the position open
    // and fill outside the closing span.
    SetTime(10, 0);
    ArbParam b = Timed();
    b.timed.eod_close_s = 60;
    ASSERT_TRUE(Start(b));
    OpenAt100();
    SetTime(c.hour, c.minute);
    At(100);
    EXPECT_EQ(Orders().size(), c.closes ? 2u : 1u) << c.hour << ":" << c.minute;
  }
}

TEST_F(TimedTest, HoldTimeComesFromTheMonotonicClock) {
  ArbParam b = Timed();
  b.timed.hold_s = 60;
  ASSERT_TRUE(Start(b));
  OpenAt100();
  SetTime(23, 59);  // the wall clock jumps: not a held minute
  At(100);
  EXPECT_EQ(Orders().size(), 1u);
  // 60000 ms is exactly the hold time of 60 s, so reaching the limit is enough. The price has not
  // moved and no stop or profit is set, which leaves the hold time as the cause of the close.
  g_now_ms += 60000;
  At(100);
  EXPECT_EQ(Orders().size(), 2u);
}

TEST_F(TimedTest, FinishesAfterMaxRounds) {
  ArbParam b = Timed();
  b.timed.max_rounds = 2;
  b.timed.take_profit_ticks = 1;
  ASSERT_TRUE(Start(b));
  for (int round = 0; round < 2; ++round) {
    At(100);
    // A round is two orders, an open and a close: totals of 1 and 2 in round 0, then 3 and 4 in
    // round 1.
    ASSERT_EQ(Orders().size(), 2u * round + 1) << round;
    Fill(Orders().back());
    At(101);  // take profit
    ASSERT_EQ(Orders().size(), 2u * round + 2) << round;
    Fill(Orders().back());
  }
  At(100);
  EXPECT_EQ(Orders().size(), 4u);
  // The engine switches itself off but stays in its strategy, and the last status carries state 2
  // to report the end.
  EXPECT_FALSE(Engine()->enabled());
  ArbParam last;
  get_body(Statuses().back(), &last);
  EXPECT_EQ(last.state, 2);
}

TEST_F(TimedTest, BreakoutOpensInTheDirectionOfTheMove) {
  struct Case {
    std::vector<double> prices;
    char direction;  // 0: no order
  };
  // A window of 2 needs 4 prices. 103 is 3 ticks above the earlier 100s and 97 is 3 below, which
  // meets the threshold; the climb from 100 to 102 is 2 ticks and falls short. The sell at 97
  // shows that the move sets the direction, not the buy leg.
  const Case cases[] = {
      {{100, 100, 100, 103}, '0'},
      {{100, 100, 100, 97}, '1'},
      {{100, 101, 102, 102}, 0},
      {{100, 100, 103}, 0},  // fewer than twice the window
  };
  for (const Case& c : cases) {
    FakeGateway::Reset();
    ArbParam b = Timed();
    b.timed.breakout_mode = 1;
    b.timed.breakout_window = 2;
    b.timed.breakout_ticks = 3;
    ASSERT_TRUE(Start(b));
    for (double p : c.prices) At(p);
    if (c.direction == 0) {
      EXPECT_TRUE(Orders().empty());
    } else {
      ASSERT_EQ(Orders().size(), 1u);
      EXPECT_EQ(Orders()[0].Direction, c.direction);
    }
    // The history may hold at most two windows, 2 x 2 = 4 prices.
    arb_->With("timed", [](ArbStrategy& s) { EXPECT_LE(s.engines()[0]->history().size(), 4u); });
  }
}

TEST_F(TimedTest, NothingWithoutTheLegsTickAndPreOrdersAtTheBasePrice) {
  ArbParam b = Timed();
  // Without the instrument's tick, distances given in ticks have no price, so the engine places
  // nothing although the quote is complete.
  copy_field(b.legs[0].instrument, "zz9999");  // not in the instrument cache
  ASSERT_TRUE(Start(b));
  Quote("zz9999", 100, 100, 101, 0, 0, 1);
  EXPECT_TRUE(Orders().empty());
  EXPECT_EQ(FakeGateway::SentOfType(TID_ReqQryInstrument).size(), 1u);  // asked for at start

  ArbParam pre = Timed(800);
  pre.timed.breakout_mode = 1;
  pre.preorder.base_price = 98;
  ASSERT_TRUE(Start(pre));
  At(100);
  ASSERT_EQ(Orders().size(), 1u);
  // The order stands at the base price of 98 while the market's bid is 100.
  EXPECT_DOUBLE_EQ(Orders()[0].LimitPrice, 98);
}

// max_rounds 0 sets no limit, for the timed open, its exits and the pre-placed open.
TEST_F(TimedTest, MaxRoundsZeroMeansNoLimit) {
  struct Case {
    const char* what;
    int type;
    uint8_t breakout_mode;
    double base_price;
    double first_price;  // of the first open
  };
  const Case cases[] = {
      {"timed open", 101, 0, 0, 100},
      {"pre-placed open", 800, 1, 98, 98},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeGateway::Reset();
    ArbParam b = Timed(c.type);
    b.timed.max_rounds = 0;
    b.timed.breakout_mode = c.breakout_mode;
    b.timed.take_profit_ticks = 1;
    b.timed.preorder_refresh_s = 1;
    b.preorder.base_price = c.base_price;
    ASSERT_TRUE(Start(b));
    At(100);
    ASSERT_EQ(Orders().size(), 1u);
    EXPECT_DOUBLE_EQ(Orders()[0].LimitPrice, c.first_price);
    Fill(Orders()[0]);
    // One tick of profit above the fill: 101 for the timed open and 99 for the pre-placed one.
    At(c.first_price + 1);  // take profit
    ASSERT_EQ(Orders().size(), 2u);
    EXPECT_EQ(Orders()[1].CombOffsetFlag[0], '1');
    Fill(Orders()[1]);
    // Passes well beyond the refresh time of 1 s, so that interval cannot be what holds back the
    // third order.
    g_now_ms += 60000;
    At(100);  // a round closed: the engine goes on
    EXPECT_TRUE(Engine()->enabled());
    EXPECT_EQ(Orders().size(), 3u);
  }
}

}  // namespace
