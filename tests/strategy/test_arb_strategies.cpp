// Built-in strategies: start, stop and trigger through the host's control records, the
// combined price and the evaluation ladder, and the level engine's groups, prices and
// returns, on the fake gateway.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/log.h"
#include "tests/strategy/arb_fixture.h"

namespace {

using arb_test::ArbTest;
using arb_test::Block;
using arb_test::FakeGateway;
using arb_test::SetLeg;
using arb_test::SetLevel;

// Reads the parameter block out of a record into a local copy, so one expression can check a field
// of an answer or a status.
ArbParam BlockOf(const st_cpack& record) {
  ArbParam b;
  get_body(record, &b);
  return b;
}

// How many lines of the log hold text.
size_t LogLinesWith(const std::string& text) {
  const std::string log = strategy_test::ReadFile(current_log_path());
  size_t count = 0;
  // Counts occurrences, resuming one character after each hit. The count equals a number of lines
  // as long as the text stands at most once in a line.
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
  return count;
}

// Starts five types under names built from the type, then controls the survivors by name. The
// later stops and triggers depend on t1, t2 and t500 still running after the loop.
TEST_F(ArbTest, StartStopAndTriggerAnswerOnlyForKnownStrategies) {
  struct Case {
    int type;
    bool started;
    size_t engines;
  };
  // Types 1 and 2 get one engine for their one level. Type 500 starts without an engine, while 3
  // and 0 are refused and leave no strategy behind.
  const Case cases[] = {{1, true, 1}, {2, true, 1}, {3, false, 0}, {0, false, 0}, {500, true, 0}};
  for (const Case& c : cases) {
    ArbParam b = Block(std::string("t").append(std::to_string(c.type)).c_str(), c.type);
    SetLeg(b, 0, "rb2505", '0');
    SetLevel(b, 0, '1', 100, '2', 110);
    EXPECT_EQ(Start(b), c.started) << c.type;
    // Stays 0 when With finds no strategy of that name, because the lambda then does not run. The
    // refused types therefore expect 0 engines.
    size_t engines = 0;
    const bool known =
        arb_->With(arb_name(b), [&](ArbStrategy& s) { engines = s.engines().size(); });
    EXPECT_EQ(known, c.started) << c.type;
    EXPECT_EQ(engines, c.engines) << c.type;
  }
  // The answer carries the parameter block; each engine reported "started".
  ArbParam b = Block("t1", 1);
  std::vector<st_cpack> trigger = Control(TID_StgUpdate, b);
  ASSERT_EQ(trigger.size(), 1u);
  EXPECT_EQ(trigger[0].rt, TID_StgStart);
  // The answer carries a request id, which tells it apart from a status sent because of a quote:
  // that one has id 0, as the combined price test shows.
  EXPECT_EQ(uint32_t{trigger[0].rid}, 77u);
  EXPECT_EQ(arb_name(BlockOf(trigger[0])), "t1");
  EXPECT_EQ(BlockOf(Statuses().front()).state, 1);
  EXPECT_TRUE(arb_->RunTrigger());

  // An unknown name gets no answer record at all, so the caller must read silence as "not found".
  EXPECT_TRUE(Control(TID_StgStop, Block("unknown", 1)).empty());
  EXPECT_EQ(Control(TID_StgStop, Block("t2", 1)).size(), 1u);
  // A trigger after a stop finds nothing; a trigger queued before the stop goes with it.
  EXPECT_EQ(Control(TID_StgUpdate, Block("t500", 1)).size(), 1u);
  EXPECT_EQ(Control(TID_StgStop, Block("t500", 1)).size(), 1u);
  // The stop took the queued trigger of t500 with it, and the trigger of t1 was consumed above, so
  // nothing is left to run.
  EXPECT_FALSE(arb_->RunTrigger());
  EXPECT_TRUE(Control(TID_StgUpdate, Block("t500", 1)).empty());

  // The name "all" stops whatever still runs, here t1 alone, and gives one answer. Repeated on an
  // empty host it behaves like an unknown name.
  EXPECT_EQ(Control(TID_StgStop, Block("all", 1)).size(), 1u);
  EXPECT_EQ(arb_->size(), 0u);
  EXPECT_TRUE(Control(TID_StgStop, Block("all", 1)).empty());
}

// Checks the formula first on bare blocks and then through a running strategy, where a missing leg
// price must hold back the status.
TEST_F(ArbTest, CombinedPriceOfTheLegs) {
  struct Case {
    const char* what;
    char op;
    double weight0, last_a, last_b;
    bool priced;  // false: no combined price, no status
    double combined;
  };
  // Leg B has weight 2, so A - 2 x B is 100 - 2 x 30 = 40, and weight 3 on leg 0 gives 300 - 60 =
  // 240. The ratio is 60 / (2 x 30) = 1. DBL_MAX stands for a price without a value.
  const Case cases[] = {
      {"A - 2 x B", '-', 1, 100, 30, true, 40},
      {"leg 0 weight below 1 counts as 1", '-', 0.5, 100, 30, true, 40},
      {"leg 0 weight 3", '-', 3, 100, 30, true, 240},
      {"a difference may be negative", '-', 1, 50, 30, true, -10},
      {"a difference may be 0", '-', 1, 60, 30, true, 0},
      {"a ratio", '/', 1, 60, 30, true, 1},
      {"B at 0: no status", '-', 1, 100, 0, false, 0},
      {"B without a value", '-', 1, 100, DBL_MAX, false, 0},
      {"A not a number", '-', 1, NAN, 30, false, 0},
      {"A infinite", '+', 1, INFINITY, 30, false, 0},
  };
  for (const Case& c : cases) {
    ArbParam b = Block("spread", 1);
    SetLeg(b, 0, "A1", '0', c.weight0, c.op);
    SetLeg(b, 1, "B1", '1', 2);
    // The prices are written straight into the block, so the function is tested without a gateway,
    // a quote or a started strategy.
    b.legs[0].quote.LastPrice = c.last_a;
    b.legs[1].quote.LastPrice = c.last_b;
    const std::optional<double> combined = arb_combined_price(b);
    // An assertion rather than an expectation, because the optional is dereferenced below and must
    // hold a value there.
    ASSERT_EQ(combined.has_value(), c.priced) << c.what;
    if (c.priced) {
      EXPECT_DOUBLE_EQ(*combined, c.combined) << c.what;
    }
  }
  ArbParam b = Block("spread", 1);
  SetLeg(b, 0, "A1", '0', 1, '-');
  SetLeg(b, 1, "B1", '1', 2);
  SetLevel(b, 0, '1', 10, '2', 50);
  ASSERT_TRUE(Start(b));
  // Taken after the start, because starting reports statuses of its own that must not count as
  // price statuses.
  const size_t before = Statuses().size();
  Last("A1", 100);  // B has no price yet: no status
  EXPECT_EQ(Statuses().size(), before);
  // Now both legs have a price and 100 - 2 x 30 = 40. That lies between the open below 10 and the
  // close above 50, so neither condition of the level is met.
  Last("B1", 30);
  ASSERT_EQ(Statuses().size(), before + 1);
  EXPECT_DOUBLE_EQ(BlockOf(Statuses().back()).combined_price, 40);
  EXPECT_EQ(uint32_t{Statuses().back().rid}, 0u);
}

// Starts strategies with unsorted or empty levels and reads back what was kept. Comparing whole
// vectors checks both the dropping and the order.
TEST_F(ArbTest, LevelsAreKeptAndSortedByTheirHigherPrice) {
  struct Case {
    const char* what;
    bool manual;
    std::vector<ArbLevel> levels;
    std::vector<double> kept_open_prices;
  };
  // Builds a level that opens below `open` and closes above `close`, with one lot on both sides
  // unless a case sets the volumes to 0.
  auto level = [](double open, double close, int ov = 1, int cv = 1) {
    ArbLevel l{};
    l.open_cond = '1';
    l.open_price = open;
    l.close_cond = '2';
    l.close_price = close;
    l.open_volume = ov;
    l.close_volume = cv;
    return l;
  };
  // The higher prices of the first case are 12, 6 and 9. Sorted ascending they become 6, 9, 12,
  // which puts the open prices in the order 5, 8, 10.
  const Case cases[] = {
      {"ascending", false, {level(10, 12), level(5, 6), level(8, 9)}, {5, 8, 10}},
      {"zero volumes dropped", false, {level(10, 12, 0, 0), level(5, 6)}, {5}},
      {"zero prices dropped", false, {level(0, 0), level(5, 6)}, {5}},
      {"zero prices kept when manual", true, {level(0, 0), level(5, 6)}, {0, 5}},
  };
  for (const Case& c : cases) {
    ArbParam b = Block("levels", 1);
    b.manual = c.manual;
    SetLeg(b, 0, "rb2505", '0');
    for (size_t i = 0; i < c.levels.size(); ++i) b.levels[i] = c.levels[i];
    ASSERT_TRUE(Start(b)) << c.what;
    std::vector<double> kept;
    arb_->With("levels", [&](ArbStrategy& s) {
      for (const ArbLevel& l : s.levels()) kept.push_back(l.open_price);
      // Engines and kept levels match in number, so a dropped level leaves no engine behind. The
      // ladder test relies on this when it uses one index for both.
      EXPECT_EQ(s.engines().size(), s.levels().size());
    });
    EXPECT_EQ(kept, c.kept_open_prices) << c.what;
  }
}

// Follows one group through opening, open, closing and closed. At each stage a price that meets
// the opening condition arrives, and a new order may appear only after the close is filled.
TEST_F(ArbTest, LevelOpensBelowItsPriceAndWaitsForTheCloseBeforeOpeningAgain) {
  Instrument("rb2505", 1);
  ArbParam b = Block("one", 2);
  SetLeg(b, 0, "rb2505", '0');
  SetLevel(b, 0, '1', 100, '2', 110);
  ASSERT_TRUE(Start(b));
  Last("rb2505", 100);  // 100000 is not below 100000
  EXPECT_TRUE(Orders().empty());
  // Prices are compared as whole thousandths, cut and not rounded: 99.9999 x 1000 = 99999.9
  // becomes 99999. Rounding would give 100000 and leave the condition unmet.
  Last("rb2505", 99.9999);  // 99999 < 100000
  ASSERT_EQ(Orders().size(), 1u);
  CThostFtdcInputOrderField open = Orders()[0];
  EXPECT_EQ(open.Direction, '0');
  // Offset '0' opens a position and '1' closes one; direction '0' buys and '1' sells. The close
  // further down must carry the opposite of both.
  EXPECT_EQ(open.CombOffsetFlag[0], '0');
  // The account has to be in the order body as well as in the record that carries it, so both are
  // checked.
  EXPECT_EQ(std::string(open.InvestorID), arb_test::kAccount);
  EXPECT_EQ(std::string(FakeGateway::SentOfType(TID_ReqOrderInsert)[0].account),
            arb_test::kAccount);
  Last("rb2505", 99);  // the group is still opening
  EXPECT_EQ(Orders().size(), 1u);
  // Until this fill arrives the group counts as opening, and a close price would find nothing to
  // close.
  Fill(open);
  Last("rb2505", 99);  // max_groups 1: one open group, none closed
  EXPECT_EQ(Orders().size(), 1u);

  // The close sells at the bid when no price is given.
  Quote("rb2505", 111, 110.5, 111.5);
  ASSERT_EQ(Orders().size(), 2u);
  CThostFtdcInputOrderField close = Orders()[1];
  EXPECT_EQ(close.Direction, '1');
  EXPECT_EQ(close.CombOffsetFlag[0], '1');
  EXPECT_DOUBLE_EQ(close.LimitPrice, 110.5);
  Last("rb2505", 99);  // the close is still working
  EXPECT_EQ(Orders().size(), 2u);
  Fill(close);
  Last("rb2505", 99);
  // The filled close frees the single group slot, so the same price of 99 that was ignored twice
  // now places a third order.
  EXPECT_EQ(Orders().size(), 3u);
}

// Traces the price of a buy order: it starts from the bid, adds the slip in ticks, and is then
// held between the limits of the quote.
TEST_F(ArbTest, OpeningPricesAndTheirBounds) {
  struct Case {
    const char* what;
    double bid, ask, upper, lower, last;
    double tick;
    int slip;
    double price;
  };
  // Bid 100 plus 2 ticks of 0.2 is 100.4. An upper limit of 100.2 caps it and a lower limit of 101
  // raises it. Limits of 0 are ignored, since capping at 0 would make the order useless, and a bid
  // of 0 falls back to the last price.
  const Case cases[] = {
      {"bid plus slip", 100, 100.6, 200, 50, 100.2, 0.2, 2, 100.4},
      {"capped at the upper limit", 100, 100.6, 100.2, 50, 100.2, 0.2, 2, 100.2},
      {"a limit the quote lacks is not used", 100, 100.6, 0, 0, 100.2, 0.2, 2, 100.4},
      {"an empty bid leaves the last price", 0, 100.6, 200, 50, 100.2, 0.2, 2, 100.2},
      {"raised to the lower limit", 100, 100.6, 200, 101, 100.2, 0.2, 2, 101},
  };
  for (const Case& c : cases) {
    FakeGateway::Reset();
    Instrument("ag2506", c.tick);
    ArbParam b = Block("price", 1);
    SetLeg(b, 0, "ag2506", '0', 1, 0, 1, c.slip);
    // Opens above 1 and closes above 1000000, so the prices of the cases meet the opening
    // condition and stay far from the close.
    SetLevel(b, 0, '2', 1, '2', 1000000);
    ASSERT_TRUE(Start(b));
    Quote("ag2506", c.last, c.bid, c.ask, c.upper, c.lower);
    ASSERT_EQ(Orders().size(), 1u) << c.what;
    // Compared with a tolerance, because 100 + 2 x 0.2 has no exact binary form.
    EXPECT_NEAR(Orders()[0].LimitPrice, c.price, 1e-9) << c.what;
  }
}

// The sell order goes out at 120 on the first quote although the market is at 100. The quote
// merely sets the engine going; the price comes from the level.
TEST_F(ArbTest, PreDoOrderPlacesAtTheLevelPriceAtOnce) {
  ArbParam b = Block("pre", 1);
  b.PreDoOrder = 1;
  SetLeg(b, 0, "rb2505", '1');
  SetLevel(b, 0, '2', 120, '1', 110);
  ASSERT_TRUE(Start(b));
  Last("rb2505", 100);  // far from the condition
  ASSERT_EQ(Orders().size(), 1u);
  EXPECT_DOUBLE_EQ(Orders()[0].LimitPrice, 120);
  EXPECT_EQ(Orders()[0].Direction, '1');
}

// One leg of a pair fails in three ways while the other is still working. The next quote must drop
// the group, cancel the working leg once and be free to open a new pair.
TEST_F(ArbTest, RefusedOrCancelledLegsDropTheGroupAndCancelTheOthers) {
  Instrument("A1", 1);
  Instrument("B1", 1);
  for (const char* how : {"refused", "cancelled", "error return"}) {
    FakeGateway::Reset();
    ArbParam b = Block("pair", 1);
    SetLeg(b, 0, "A1", '0', 1, '-');
    SetLeg(b, 1, "B1", '1', 1);
    SetLevel(b, 0, '1', 50, '2', 80);
    ASSERT_TRUE(Start(b));
    Last("A1", 100);
    Last("B1", 40);  // 60 is not below 50
    EXPECT_TRUE(Orders().empty()) << how;
    Last("B1", 60);  // 40 < 50: a group of two legs
    ASSERT_EQ(Orders().size(), 2u) << how;
    // Orders arrive in leg order, A before B. Copies are kept because the returns below must refer
    // to this first pair after newer orders exist.
    const CThostFtdcInputOrderField a = Orders()[0];
    const CThostFtdcInputOrderField bb = Orders()[1];
    Return(a, '1', 1);  // A part-traded and still working
    if (std::string(how) == "cancelled") {
      Return(bb, '5', 0);
    } else {
      CThostFtdcInputOrderField answer = bb;
      // The two failures differ in how they show: the answer to the insert needs an error code,
      // while the error return is a failure by its record type and carries code 0 here.
      st_cpack r =
          Record(std::string(how) == "refused" ? TID_ReqOrderInsert : TID_OnErrRtnOrderInsert,
                 answer, arb_test::kAccount, std::string(how) == "refused" ? 31 : 0);
      arb_->OnRecord(r);
    }
    // The failure itself is handled on this quote, not on the record. Two orders of the dropped
    // pair plus two of the new one make 4, since 100 - 60 = 40 still meets the condition.
    Last("B1", 60);  // the upkeep drops the group, cancels A's order and opens anew
    EXPECT_EQ(Orders().size(), 4u) << how;
    std::vector<st_cpack> cancels = FakeGateway::SentOfType(TID_ReqOrderAction);
    ASSERT_EQ(cancels.size(), 1u) << how;
    CThostFtdcInputOrderActionField action;
    get_body(cancels[0], &action);
    EXPECT_EQ(std::string(action.InstrumentID), "A1");
    // The action reference is derived from the order's request id: the remainder keeps it within
    // 1000 to 100999, and a test can predict it from the order.
    EXPECT_EQ(action.OrderActionRef, 1000 + a.RequestID % 100000);
    Last("B1", 60);  // one cancel per order
    EXPECT_EQ(FakeGateway::SentOfType(TID_ReqOrderAction).size(), 1u) << how;
    Return(a, '5', 1);  // A's cancel confirmed: nothing more to cancel
    Last("B1", 60);
    EXPECT_EQ(FakeGateway::SentOfType(TID_ReqOrderAction).size(), 1u) << how;
  }
}

// Covers a request that fails at the call itself, with no record coming back. The engine has to
// mark the leg on its own, or the group would wait for a return that does not arrive.
TEST_F(ArbTest, ALegRefusedByTheGatewayIsMarkedAndItsGroupDropped) {
  Instrument("A1", 1);
  ArbParam b = Block("solo", 1);
  SetLeg(b, 0, "A1", '0');
  SetLevel(b, 0, '1', 50, '2', 80);
  ASSERT_TRUE(Start(b));
  FakeGateway::SetRequestResult(-1);
  Last("A1", 40);
  // The fake gateway records the order even when it reports failure, so this one counts in the
  // total of 2 at the end.
  ASSERT_EQ(Orders().size(), 1u);
  arb_->With("solo", [](ArbStrategy& s) {
    ASSERT_EQ(s.engines()[0]->opening().size(), 1u);
    // The mark 'x' is set by the engine and not by a return. It stays visible until the next
    // quote, whose upkeep drops the group.
    EXPECT_EQ(s.engines()[0]->opening()[0].legs[0].OrderStatus, 'x');
  });
  FakeGateway::SetRequestResult(0);
  Last("A1", 40);  // dropped, then opened again
  EXPECT_EQ(Orders().size(), 2u);
}

TEST_F(ArbTest, ReturnsOfAnotherAccountAreNotMatched) {
  Instrument("A1", 1);
  ArbParam b = Block("solo", 1);
  SetLeg(b, 0, "A1", '0');
  SetLevel(b, 0, '1', 50, '2', 80);
  ASSERT_TRUE(Start(b));
  Last("A1", 40);
  ASSERT_EQ(Orders().size(), 1u);
  // Same order and a full fill, but under another account. If it were matched, the group would be
  // open and the quote of 90, above the close at 80, would place a second order.
  Return(Orders()[0], '0', 1, "other");
  Last("A1", 90);  // still opening: nothing to close
  EXPECT_EQ(Orders().size(), 1u);
  Fill(Orders()[0]);
  Last("A1", 90);
  EXPECT_EQ(Orders().size(), 2u);
}

TEST_F(ArbTest, TheLadderWalksTheLevelsByTheirDirection) {
  // Three sell-high levels (a > b): open '2' above, close '1' below.
  struct Case {
    const char* what;
    bool sell_high;
    double price;
    std::vector<double> opened_at;  // open prices of the levels that placed a group
  };
  // At 125 all three sell levels qualify but just the highest opens. At 112 the top level does not
  // open and 112 < 115 lets 110 open, while 100 waits because 112 is not below 105. The buy side
  // mirrors this: 88 > 85 lets 90 open, and 100 waits for a price above 95.
  const Case cases[] = {
      {"a > b: the highest level first", true, 125, {120}},
      {"a > b: a lower level opens only below the close of the level above", true, 112, {110}},
      {"a < b: the lowest level first", false, 75, {80}},
      {"a < b: a higher level opens only above the close of the level below", false, 88, {90}},
  };
  for (const Case& c : cases) {
    FakeGateway::Reset();
    Instrument("rb2505", 1);
    ArbParam b = Block("ladder", 1, 1);
    SetLeg(b, 0, "rb2505", c.sell_high ? '1' : '0');
    if (c.sell_high) {
      SetLevel(b, 0, '2', 100, '1', 95);
      SetLevel(b, 1, '2', 110, '1', 105);
      SetLevel(b, 2, '2', 120, '1', 115);
    } else {
      SetLevel(b, 0, '1', 80, '2', 85);
      SetLevel(b, 1, '1', 90, '2', 95);
      SetLevel(b, 2, '1', 100, '2', 105);
    }
    ASSERT_TRUE(Start(b));
    Last("rb2505", c.price);
    std::vector<double> opened;
    arb_->With("ladder", [&](ArbStrategy& s) {
      // The index of an engine is also the index of its level, so an engine with an opening group
      // names the open price that was used.
      for (size_t i = 0; i < s.engines().size(); ++i)
        if (!s.engines()[i]->opening().empty()) opened.push_back(s.levels()[i].open_price);
    });
    EXPECT_EQ(opened, c.opened_at) << c.what;
  }
}

TEST_F(ArbTest, AManualStrategyOpensOnlyWhenTriggered) {
  ArbParam b = Block("hand", 1);
  b.manual = 1;
  SetLeg(b, 0, "rb2505", '0');
  SetLevel(b, 0, '1', 100, '2', 110);
  ASSERT_TRUE(Start(b));
  Last("rb2505", 90);  // meets the condition, but manual
  EXPECT_TRUE(Orders().empty());
  // Queues the trigger and answers; the order is placed by RunTrigger. The second RunTrigger below
  // returns false because a trigger is used up by one run.
  EXPECT_EQ(Control(TID_StgUpdate, b).size(), 1u);
  EXPECT_TRUE(arb_->RunTrigger());
  EXPECT_EQ(Orders().size(), 1u);
  EXPECT_FALSE(arb_->RunTrigger());
}

// A group goes out with every leg or not at all: a leg without a lot or without a usable
// price holds it back, and the reason is logged once however often the group is tried.
TEST_F(ArbTest, AGroupWaitsUntilEveryLegHasALotAndAPrice) {
  struct Case {
    const char* what;
    int volume_b;  // lots of leg B (no leg B when below 0)
    bool manual;
    double last, bid, ask;  // leg A's quote (none when last is 0)
    const char* reason;
  };
  // In the first case 3520 - 3500 = 20 meets the condition, so the 0 lots of B are what holds the
  // group back. The manual cases bypass the condition, which leaves the missing price as the
  // reason.
  const Case cases[] = {
      {"a leg of 0 lots", 0, false, 3520, 3519, 3521, "[B1] 手数0"},
      {"a trigger before any quote", -1, true, 0, 0, 0, "[A1] 没有可用价格(0)"},
      {"a quote that is not a number", -1, true, NAN, DBL_MAX, DBL_MAX, "[A1] 没有可用价格(nan)"},
      {"an empty book without a last price", -1, true, DBL_MAX, DBL_MAX, DBL_MAX,
       "[A1] 没有可用价格"},
  };
  open_log(folder_.file("log/arb.log").c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeGateway::Reset();
    ArbParam b = Block("wait", 1);  // a start replaces the strategy of the same name
    b.manual = c.manual;
    SetLeg(b, 0, "A1", '0', 1, '-');
    if (c.volume_b >= 0) SetLeg(b, 1, "B1", '1', 1, 0, c.volume_b);
    SetLevel(b, 0, '1', 100, '2', 200);
    ASSERT_TRUE(Start(b));
    // All cases write to one log, and the last reason is a prefix of the two before it, so lines
    // are counted relative to this starting value.
    const size_t lines = LogLinesWith(c.reason);
    // Three tries for one reason must add a single line to the log.
    for (int round = 0; round < 3; ++round) {
      if (c.volume_b >= 0) Last("B1", 3500);
      if (c.last != 0) Quote("A1", c.last, c.bid, c.ask);
      if (c.manual) {
        ASSERT_EQ(Control(TID_StgUpdate, b).size(), 1u);
        EXPECT_TRUE(arb_->RunTrigger());
      }
    }
    EXPECT_TRUE(Orders().empty());
    EXPECT_EQ(LogLinesWith(c.reason), lines + 1);
  }
  // The waiting group goes out once its leg has a price.
  Quote("A1", 3500, 3499, 3501);
  // The strategy of the last case is still running, and this block has no legs: the trigger finds
  // it by name and uses the parameters given at its start.
  ASSERT_EQ(Control(TID_StgUpdate, Block("wait", 1)).size(), 1u);
  EXPECT_TRUE(arb_->RunTrigger());
  ASSERT_EQ(Orders().size(), 1u);
  // The buy goes out at the bid of 3499, not at the last price. The level asks for a price below
  // 100, which shows that a trigger opens without regard to the condition.
  EXPECT_DOUBLE_EQ(Orders()[0].LimitPrice, 3499);
  EXPECT_EQ(Orders()[0].VolumeTotalOriginal, 1);
}

// A spread of differences below 0 is reported and evaluated like any other; the log
// says so once.
TEST_F(ArbTest, ANegativeSpreadIsReportedAndOpensAtItsLevel) {
  open_log(folder_.file("log/arb.log").c_str());
  Instrument("A1", 1);
  Instrument("B1", 1);
  ArbParam b = Block("negative", 1);
  SetLeg(b, 0, "A1", '0', 1, '-');
  SetLeg(b, 1, "B1", '1');
  // Opens below -10 and closes above 5, so a spread of -5 meets neither side.
  SetLevel(b, 0, '1', -10, '2', 5);
  ASSERT_TRUE(Start(b));
  Last("A1", 3500);
  Last("B1", 3505);  // -5: not below -10
  EXPECT_TRUE(Orders().empty());
  ASSERT_FALSE(Statuses().empty());
  EXPECT_DOUBLE_EQ(BlockOf(Statuses().back()).combined_price, -5);
  // 3500 - 3520 = -20 is below -10, so both legs go out: A is bought and B is sold.
  Last("B1", 3520);  // -20
  EXPECT_DOUBLE_EQ(BlockOf(Statuses().back()).combined_price, -20);
  ASSERT_EQ(Orders().size(), 2u);
  EXPECT_EQ(Orders()[0].Direction, '0');
  EXPECT_EQ(Orders()[1].Direction, '1');
  // Both -5 and -20 were evaluated, yet the warning about a combined price not above 0 is written
  // a single time.
  EXPECT_EQ(LogLinesWith("组合价不大于0"), 1u);
}

}  // namespace
