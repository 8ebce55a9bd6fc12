// The daily grid: its levels from the previous close, their names, directions and
// orders, and the cases that build no grid.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "strategy/arb_grid.h"
#include "tests/strategy/arb_fixture.h"

namespace {

using arb_test::ArbTest;
using arb_test::SetLeg;

// A grid reuses the timed fields of an ordinary block: breakout_ticks holds the step between
// levels and take_profit_ticks the distance from open to close. The band runs from open_until, its
// lowest price, up to open_from, its highest, so the two are easily swapped.
ArbParam Grid(const char* id, char direction, int step_ticks, int width_ticks, int lowest,
              int highest, int volume = 1) {
  ArbParam g = arb_test::Block("grid", 9000);
  SetLeg(g, 0, id, direction, 1, 0, volume);
  g.timed.breakout_ticks = step_ticks;
  g.timed.take_profit_ticks = width_ticks;
  g.timed.open_until = lowest;
  g.timed.open_from = highest;
  return g;
}

// Previous close and previous settlement get the same value, so these tests don't show which of
// them the grid starts from. The limits decide which levels are dropped.
CThostFtdcDepthMarketDataField GridQuote(const char* id, double pre_close, double lower,
                                         double upper) {
  CThostFtdcDepthMarketDataField q{};
  copy_field(q.InstrumentID, id);
  q.LastPrice = pre_close;
  q.PreClosePrice = q.PreSettlementPrice = pre_close;
  q.LowerLimitPrice = lower;
  q.UpperLimitPrice = upper;
  q.BidPrice1 = pre_close - 1;
  q.AskPrice1 = pre_close + 1;
  q.Volume = 1;
  return q;
}

// Takes the lower of a level's two prices, so the result doesn't depend on whether the level opens
// at its lower or its upper one. The order of the blocks is kept.
std::vector<double> OpenLows(const std::vector<ArbParam>& blocks) {
  std::vector<double> lows;
  for (const ArbParam& b : blocks)
    lows.push_back(std::min(b.levels[0].open_price, b.levels[0].close_price));
  return lows;
}

TEST(DailyGrid, LevelsAroundThePreviousClose) {
  struct Case {
    const char* what;
    int lowest, highest;
    double upper;
    size_t levels;
  };
  // From 2950 to 3050 in steps of 10 there are 100 / 10 + 1 = 11 levels. With the upper limit at
  // 3055, the level 3050 would close at 3060 and is dropped, while 3040 closes at 3050 and stays.
  // An empty band is no error: the call succeeds with no blocks.
  const Case cases[] = {
      {"eleven levels in the band", 2950, 3050, 3150, 11},
      {"a level whose close passes the upper limit is dropped", 2950, 3050, 3055, 10},
      {"an empty band", 0, 0, 3150, 0},
  };
  for (const Case& c : cases) {
    std::vector<ArbParam> blocks;
    std::string why;
    ASSERT_TRUE(build_daily_grid(Grid("rb2505", '0', 10, 10, c.lowest, c.highest),
                                 GridQuote("rb2505", 3000, 2850, c.upper), 1, 0, &blocks, &why))
        << c.what;
    ASSERT_EQ(blocks.size(), c.levels) << c.what;
    if (c.levels == 0) continue;
    EXPECT_DOUBLE_EQ(OpenLows(blocks).front(), 2950) << c.what;
    // Checks that levels are dropped from the top: 11 levels end at 3050, 10 at 3040.
    EXPECT_DOUBLE_EQ(OpenLows(blocks).back(), 2950 + 10.0 * (c.levels - 1)) << c.what;
  }

  std::vector<ArbParam> blocks;
  std::string why;
  ASSERT_TRUE(build_daily_grid(Grid("rb2505", '0', 10, 10, 2950, 3050),
                               GridQuote("rb2505", 3000, 2850, 3150), 1, 0, &blocks, &why));
  // Index 5 is 2950 + 5 x 10 = 3000, the previous close. The name joins contract, direction and
  // the price in thousandths, so 3000 appears as 3000000.
  const ArbParam& at_base = blocks[5];
  EXPECT_EQ(arb_name(at_base), "rb2505_0_3000000");
  EXPECT_EQ(at_base.type, 1);
  EXPECT_EQ(at_base.max_groups, 1u);
  EXPECT_EQ(at_base.levels[0].open_cond, '1');
  EXPECT_DOUBLE_EQ(at_base.levels[0].open_price, 3000);
  EXPECT_EQ(at_base.levels[0].close_cond, '2');
  EXPECT_DOUBLE_EQ(at_base.levels[0].close_price, 3010);
  // Within four steps of the close the levels place their orders at once.
  EXPECT_EQ(blocks[0].PreDoOrder, 0);  // 2950: five steps below
  EXPECT_EQ(blocks[1].PreDoOrder, 1);  // 2960
  EXPECT_EQ(blocks[9].PreDoOrder, 1);  // 3040
  EXPECT_EQ(blocks[10].PreDoOrder, 0);
}

TEST(DailyGrid, HeldLotsTurnTheLowestLevelsAtOrAboveTheCloseIntoCloses) {
  struct Case {
    char direction;
    char held_direction, held_offset, held_open_cond;
    char free_direction, free_open_cond;
  };
  // A held level mirrors a free one: the direction flips, the offset changes from open '0' to
  // close '1', and the opening condition becomes the one a free level of the opposite grid uses.
  const Case cases[] = {{'0', '1', '1', '2', '0', '1'}, {'1', '0', '1', '1', '1', '2'}};
  for (const Case& c : cases) {
    std::vector<ArbParam> blocks;
    std::string why;
    ASSERT_TRUE(build_daily_grid(Grid("rb2505", c.direction, 10, 10, 2950, 3050, 2),
                                 GridQuote("rb2505", 3000, 2850, 3150), 1, 5, &blocks, &why));
    ASSERT_EQ(blocks.size(), 11u);
    // 5 lots held, 2 per level: the levels 3000 and 3010 close, the rest open.
    for (size_t i = 0; i < blocks.size(); ++i) {
      // 5 / 2 rounds down to two levels, so the odd lot turns no third level into a close. Both
      // directions count upward from the close at index 5.
      const bool holds = i == 5 || i == 6;
      const ArbLeg& leg = blocks[i].legs[0];
      EXPECT_EQ(leg.direction, holds ? c.held_direction : c.free_direction) << i;
      EXPECT_EQ(leg.offset, holds ? c.held_offset : '0') << i;
      EXPECT_EQ(blocks[i].levels[0].open_cond, holds ? c.held_open_cond : c.free_open_cond) << i;
    }
  }
}

TEST(DailyGrid, PricesStayOnTheTickGridAndBadGridsAreRefused) {
  std::vector<ArbParam> blocks;
  std::string why;
  // With a width of 0 the close still lies 0.2 from the open, which is one tick and here also the
  // step.
  ASSERT_TRUE(build_daily_grid(Grid("ag2506", '0', 1, 0, 4100, 4150),
                               GridQuote("ag2506", 4123.4, 4000, 4300), 0.2, 0, &blocks, &why));
  ASSERT_FALSE(blocks.empty());
  for (const ArbParam& b : blocks) {
    // Rounded rather than truncated, since a product just below a whole number would otherwise
    // lose one. A tick of 0.2 is 200 thousandths, hence the check for multiples of 200.
    const long long open = std::llround(b.levels[0].open_price * 1000);
    EXPECT_EQ(open % 200, 0) << open;  // 4123.4 x 1000 is 4123400, not 4123399
    EXPECT_NEAR(b.levels[0].close_price - b.levels[0].open_price, 0.2, 1e-9);
  }
  // A step of 0 is refused. blocks still holds the levels of the successful call above, so the
  // check that follows shows that a refusal empties it.
  EXPECT_FALSE(build_daily_grid(Grid("ag2506", '0', 0, 0, 4100, 4150),
                                GridQuote("ag2506", 4123.4, 4000, 4300), 0.2, 0, &blocks, &why));
  EXPECT_TRUE(blocks.empty());
  // "abcdefghijklmnop_0_3000000" needs 26 bytes: cut, two levels could share a name.
  EXPECT_FALSE(build_daily_grid(Grid("abcdefghijklmnop", '0', 10, 10, 2950, 3050),
                                GridQuote("abcdefghijklmnop", 3000, 2850, 3150), 1, 0, &blocks,
                                &why));
  EXPECT_TRUE(blocks.empty());
}

TEST_F(ArbTest, AGridStartsItsLevelsAfterThePassAndTheNearOnesOrderAtOnce) {
  ASSERT_TRUE(Start(Grid("rb2505", '0', 10, 10, 2950, 3050)));
  CThostFtdcDepthMarketDataField q = GridQuote("rb2505", 3000, 2850, 3150);
  // The same record is delivered three times, so only the cached instrument and the calls to
  // AfterPass can change the outcome.
  st_cpack quote = Record(TID_OnRtnDepthMarketData, q, "");
  arb_->OnRecord(quote);  // no instrument in the cache yet: no grid
  arb_->AfterPass();
  EXPECT_EQ(arb_->size(), 1u);
  Instrument("rb2505", 1);
  arb_->OnRecord(quote);
  EXPECT_EQ(arb_->size(), 1u);  // the levels start after the pass
  arb_->AfterPass();
  // The grid's own block stays beside its 11 levels, which makes 12.
  EXPECT_EQ(arb_->size(), 12u);
  arb_->OnRecord(quote);
  arb_->AfterPass();
  EXPECT_EQ(arb_->size(), 12u);  // one grid per strategy
  std::vector<double> prices;
  for (const CThostFtdcInputOrderField& o : Orders()) prices.push_back(o.LimitPrice);
  // 2960 and 3040 are the outermost levels within four steps of 3000. 2950 lies five steps away,
  // so its order must not be there yet.
  for (double near : {2960.0, 2970.0, 3000.0, 3040.0})
    EXPECT_NE(std::find(prices.begin(), prices.end(), near), prices.end()) << near;
  EXPECT_EQ(std::find(prices.begin(), prices.end(), 2950.0), prices.end());
}

}  // namespace
