// The order check every adapter runs before it sends an order: price and volume against
// the back end's bound, with the code of each refusal and its text.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <ostream>

#include "adapters/skeleton/adapter_settings.h"
#include "adapters/skeleton/order_check.h"
#include "common/gbk.h"

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
const double kNotANumber = std::nan("");

struct CheckCase {
  const char* name;
  double price;
  int volume;
  double bound;
  int fault;  // 0: the order may go
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class OrderCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(OrderCheck, RefusesWhatTheBackEndMustNotSend) {
  const CheckCase& c = GetParam();
  EXPECT_EQ(order_check::order_fault(c.price, c.volume, c.bound), c.fault);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OrderCheck,
    ::testing::Values(
        // Prices that go: a limit, 0 and a price that rounds to 0 from above (the market
        // order), the bound itself.
        CheckCase{"limit", 3012.5, 1, kTextPriceBound, 0},
        CheckCase{"zero_is_market", 0, 1, kTextPriceBound, 0},
        CheckCase{"rounds_to_zero_from_above", 0.0004, 1, kTextPriceBound, 0},
        CheckCase{"at_the_text_bound", kTextPriceBound, 1, kTextPriceBound, 0},
        CheckCase{"record_takes_a_large_price", 1e300, 1, kRecordPriceBound, 0},
        CheckCase{"record_bound_itself", kRecordPriceBound, 1, kRecordPriceBound, 0},
        // Negative, however small or large.
        CheckCase{"negative", -5, 1, kTextPriceBound, order_check::kNegativePrice},
        CheckCase{"negative_rounds_to_zero", -0.0004, 1, kTextPriceBound,
                  order_check::kNegativePrice},
        CheckCase{"negative_no_value", -DBL_MAX, 1, kRecordPriceBound, order_check::kNegativePrice},
        CheckCase{"negative_infinity", -kInfinity, 1, kRecordPriceBound,
                  order_check::kNegativePrice},
        // No number at all: NaN, infinity, the API's "no value" mark.
        CheckCase{"not_a_number", kNotANumber, 1, kRecordPriceBound,
                  order_check::kPriceWithoutValue},
        CheckCase{"infinity", kInfinity, 1, kRecordPriceBound, order_check::kPriceWithoutValue},
        CheckCase{"no_value_mark", DBL_MAX, 1, kRecordPriceBound, order_check::kPriceWithoutValue},
        // Above what the back end carries.
        CheckCase{"above_the_text_bound", 1.0000001e12, 1, kTextPriceBound,
                  order_check::kPriceAboveBound},
        CheckCase{"huge_on_a_text_back_end", 1e300, 1, kTextPriceBound,
                  order_check::kPriceAboveBound},
        // Volume.
        CheckCase{"no_volume", 3000, 0, kTextPriceBound, order_check::kVolumeBelowOne},
        CheckCase{"negative_volume", 3000, -5, kTextPriceBound, order_check::kVolumeBelowOne},
        CheckCase{"market_without_volume", 0, 0, kTextPriceBound, order_check::kVolumeBelowOne},
        // A bad price is named before a bad volume.
        CheckCase{"both_bad", -5, 0, kTextPriceBound, order_check::kNegativePrice}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

// Every refusal says why in the error record (GBK), and its code stays a final refusal:
// positive, and none of the codes that say a request never left.
TEST(OrderCheckRecord, CarriesTheCodeAndItsText) {
  for (int code : {order_check::kNegativePrice, order_check::kPriceWithoutValue,
                   order_check::kPriceAboveBound, order_check::kVolumeBelowOne}) {
    SCOPED_TRACE(code);
    EXPECT_GT(code, 0);
    const CThostFtdcRspInfoField error = order_check::fault_record(code);
    EXPECT_EQ(error.ErrorID, code);
    EXPECT_EQ(gbk_to_utf8(error.ErrorMsg, sizeof error.ErrorMsg), order_check::fault_message(code));
  }
  EXPECT_EQ(order_check::fault_message(0), nullptr);
}

}  // namespace
