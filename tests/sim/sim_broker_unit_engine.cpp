// The broker's engine without sockets: the random walk, frozen closing volumes, and
// immediate orders with volume conditions.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "sim/broker/engine.h"
#include "sim/broker/protocol.h"
#include "tests/sim/broker_test_fixture.h"

namespace simbroker::test {
namespace {

// Calls the engine directly and judges it by return codes, the account's order list and the
// quotes. The walk test steps three engines side by side, two with one seed and one with another.
// The fixture tests share one engine and one account, and each sets a touch before placing orders,
// so that the outcome follows from known prices. Orders go in under front 1 and session 1, and a
// cancel names that pair together with the order reference.
OrderRequest Limit(const std::string& instrument, char direction, char offset, double price,
                   int volume, const std::string& ref) {
  OrderRequest r;
  r.instrument_id = instrument;
  r.direction = direction;
  r.offset = offset;
  r.limit_price = price;
  r.volume = volume;
  r.order_ref = ref;
  return r;
}

TEST(SimBrokerWalk, StaysOnTicksInsideTheLimitsAndRepeatsWithItsSeed) {
  SimBrokerConfig config = TestConfig();
  config.instruments = BuiltInInstruments(kDay);
  Engine a(config), b(config);
  // The first two engines are already built at this point; only the third starts from seed 8.
  config.seed = 8;
  Engine other_seed(config);
  bool differs = false;
  for (int step = 0; step < 2000; ++step) {
    a.StepWalk();
    b.StepWalk();
    other_seed.StepWalk();
    for (const InstrumentSpec& s : config.instruments) {
      const Quote& q = *a.GetQuote(s.id);
      ASSERT_EQ(q.bid[0], b.GetQuote(s.id)->bid[0]) << s.id << " step " << step;
      // One differing best bid in the whole run is enough, since two seeds may agree on single
      // steps.
      differs = differs || q.bid[0] != other_seed.GetQuote(s.id)->bid[0];
      for (int i = 0; i < kLevels; ++i) {
        for (double price : {q.bid[i], q.ask[i]}) {
          // Zero stands for a level without a price and would fail the lower limit check.
          if (price == 0) continue;
          ASSERT_GE(price, s.lower_limit() - 1e-9) << s.id;
          ASSERT_LE(price, s.upper_limit() + 1e-9) << s.id;
          // On a tick, price / tick is a whole number; the tolerance absorbs binary rounding with
          // fractional ticks.
          ASSERT_NEAR(price / s.tick, std::round(price / s.tick), 1e-6) << s.id;
        }
      }
      // An empty ask side reads 0 and fails here, so the walk has to keep a first ask at each
      // step.
      ASSERT_LT(q.bid[0], q.ask[0]) << s.id;
    }
  }
  EXPECT_TRUE(differs);
}

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() : engine_(TestConfig()) { account_ = engine_.FindAccount(kTrader); }

  int Place(const OrderRequest& r) {
    std::string why;
    return engine_.InsertOrder(account_, r, 1, 1, &why);
  }
  // Needs a stored order: after an insert that stored nothing, this is the order before it.
  const Order& Last() { return *engine_.FindOrder(account_->orders.back()); }

  Engine engine_;
  Account* account_;
};

TEST_F(EngineTest, WorkingClosesHoldTheirVolumeUntilCancelled) {
  // Yesterday: 3 long cu2502. The bid is far below the closing price, so closes rest.
  ASSERT_TRUE(engine_.SetQuote("cu2502", Touch(71000, 5, 71010, 5)));
  // Sells 2 of the 3 lots to close. One lot stays free, so the next close of 2 is refused although
  // nothing has traded.
  EXPECT_EQ(Place(Limit("cu2502", '1', '1', 72000, 2, "1")), 0);
  EXPECT_EQ(Place(Limit("cu2502", '1', '1', 72000, 2, "2")), err::kCloseYesterdayShort);
  ActionRequest cancel;
  cancel.order_ref = "1";
  cancel.front_id = 1;
  cancel.session_id = 1;
  std::string why;
  ASSERT_EQ(engine_.CancelOrder(account_, cancel, 1, 1, &why), 0);
  // Passes only if the cancel gave back the 2 held lots; otherwise 1 would be free.
  EXPECT_EQ(Place(Limit("cu2502", '1', '1', 72000, 3, "3")), 0);
}

TEST_F(EngineTest, ImmediateLimitOrderTradesWhatItCanAndCancelsTheRest) {
  ASSERT_TRUE(engine_.SetQuote("m2505", Touch(2999, 5, 3001, 2)));
  OrderRequest r = Limit("m2505", '0', '0', 3001, 5, "1");
  r.time_condition = '1';
  ASSERT_EQ(Place(r), 0);
  EXPECT_EQ(Last().status, '5');
  EXPECT_EQ(Last().volume_traded, 2);
  // The 3 cancelled lots must release their margin, and the 2 filled ones no longer count as
  // frozen.
  EXPECT_DOUBLE_EQ(engine_.GetFunds(*account_).frozen_margin, 0);
}

TEST_F(EngineTest, AllOrNothingOrderDoesNotTradeAPart) {
  ASSERT_TRUE(engine_.SetQuote("m2505", Touch(2999, 5, 3001, 2)));
  OrderRequest r = Limit("m2505", '0', '0', 3001, 5, "1");
  r.time_condition = '1';
  r.volume_condition = '3';
  ASSERT_EQ(Place(r), 0);
  EXPECT_EQ(Last().status, '5');
  EXPECT_EQ(Last().volume_traded, 0);
  // Finding that 5 lots do not fit must leave the 2 on offer untouched.
  EXPECT_EQ(engine_.GetQuote("m2505")->ask_volume[0], 2);
}

TEST_F(EngineTest, OrdersRestInTimePriorityAgainstANewQuote) {
  ASSERT_TRUE(engine_.SetQuote("m2505", Touch(2990, 5, 3010, 5)));
  ASSERT_EQ(Place(Limit("m2505", '0', '0', 3000, 2, "1")), 0);
  ASSERT_EQ(Place(Limit("m2505", '0', '0', 3005, 2, "2")), 0);
  // Three lots on offer: the earlier order is filled first, the later one in part.
  ASSERT_TRUE(engine_.SetQuote("m2505", Touch(2990, 5, 3000, 3)));
  EXPECT_EQ(engine_.FindOrder(account_->orders[0])->status, '0');
  // The first order takes 2 of the 3 lots. The second gets the last one despite its better limit
  // of 3005, so arrival decides here, not price.
  EXPECT_EQ(engine_.FindOrder(account_->orders[1])->volume_traded, 1);
}

// Automatic OrderRefs near and past the largest int: a reference that does not exist is
// refused, never wrapped around.
struct OrderRefCase {
  const char* name;
  const char* first_ref;      // an order placed with this reference first
  int error_of_automatic;     // what the next order without a reference gets
  const char* automatic_ref;  // the reference it gets when accepted
};
void PrintTo(const OrderRefCase& c, std::ostream* os) { *os << c.name; }

class OrderRefLimit : public EngineTest, public ::testing::WithParamInterface<OrderRefCase> {};

TEST_P(OrderRefLimit, NextAutomaticReferenceIsRefusedPastTheLargest) {
  const OrderRefCase& p = GetParam();
  ASSERT_TRUE(engine_.SetQuote("m2505", Touch(2900, 5, 3100, 5)));
  ASSERT_EQ(Place(Limit("m2505", '0', '0', 3000, 1, p.first_ref)), 0);
  size_t orders = account_->orders.size();
  // An empty reference asks the engine to assign one, counting on from the order above: 2147483646
  // gives 2147483647, blanks before 41 are skipped to give 42, and ab12 does not count as a
  // number, so numbering starts at 1.
  EXPECT_EQ(Place(Limit("m2505", '0', '0', 3000, 1, "")), p.error_of_automatic);
  if (p.error_of_automatic == 0) {
    EXPECT_EQ(Last().req.order_ref, p.automatic_ref);
  } else {
    EXPECT_EQ(account_->orders.size(), orders);
    EXPECT_EQ(account_->flow.back().kind, FlowRecord::Kind::kErrOrderInsert);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OrderRefLimit,
    ::testing::Values(OrderRefCase{"BelowTheLargest", "2147483646", 0, "2147483647"},
                      OrderRefCase{"TheLargest", "2147483647", err::kOrderFieldError, ""},
                      OrderRefCase{"BeyondAnInt", "999999999999", err::kOrderFieldError, ""},
                      OrderRefCase{"NotANumber", "ab12", 0, "1"},
                      OrderRefCase{"Blanks", "        41", 0, "42"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace simbroker::test
