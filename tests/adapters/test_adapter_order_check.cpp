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

// A price the check lets through to a text back end is written into its text and read
// back: the text says the price rounded to its decimals, a price already on them (3
// decimals, a tick's multiple) comes back unchanged to the last bit, and zero never
// carries a sign.
struct PriceTextCase {
  const char* name;
  double price;
  int decimals;
  const char* text;
  double read_back;
};
void PrintTo(const PriceTextCase& c, std::ostream* os) { *os << c.name; }

class OrderCheckPriceText : public ::testing::TestWithParam<PriceTextCase> {};

TEST_P(OrderCheckPriceText, SaysThePriceTheOrderKeeps) {
  const PriceTextCase& c = GetParam();
  ASSERT_EQ(order_check::order_fault(c.price, 1, kTextPriceBound), 0);
  EXPECT_EQ(order_check::price_text(c.price, c.decimals), c.text);
  const double back = order_check::text_rounded_price(c.price, c.decimals);
  EXPECT_EQ(back, c.read_back);
  EXPECT_FALSE(std::signbit(back));
  // Written again, the price read back is the same text and the same price.
  EXPECT_EQ(order_check::price_text(back, c.decimals), c.text);
  EXPECT_EQ(order_check::text_rounded_price(back, c.decimals), back);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OrderCheckPriceText,
    ::testing::Values(
        PriceTextCase{"bound", kTextPriceBound, 3, "1000000000000.000", kTextPriceBound},
        PriceTextCase{"bound_8_decimals", kTextPriceBound, 8, "1000000000000.00000000",
                      kTextPriceBound},
        PriceTextCase{"below_bound_3_decimals", 999999999999.999, 3, "999999999999.999",
                      999999999999.999},
        PriceTextCase{"below_bound_4_decimals", 999999999999.9999, 4, "999999999999.9999",
                      999999999999.9999},
        PriceTextCase{"rounds_up_to_the_bound", 999999999999.9996, 3, "1000000000000.000",
                      kTextPriceBound},
        PriceTextCase{"three_decimals", 123456789.123, 3, "123456789.123", 123456789.123},
        PriceTextCase{"quarter_tick_3_decimals", 1.125, 3, "1.125", 1.125},
        PriceTextCase{"tick_00005", 0.00375, 5, "0.00375", 0.00375},
        PriceTextCase{"sum_of_tenths", 0.1 + 0.2, 3, "0.300", 0.3},
        PriceTextCase{"more_decimals_rounded", 12.3456, 3, "12.346", 12.346},
        PriceTextCase{"zero", 0.0, 3, "0.000", 0.0},
        PriceTextCase{"negative_zero", -0.0, 3, "0.000", 0.0},
        PriceTextCase{"smallest_double", 5e-324, 3, "0.000", 0.0},
        PriceTextCase{"rounds_to_zero", 0.0004, 3, "0.000", 0.0},
        PriceTextCase{"thousandth", 0.001, 3, "0.001", 0.001}),
    [](const ::testing::TestParamInfo<PriceTextCase>& info) { return info.param.name; });

// Every price of 3 decimals across the bound's range, and every multiple of common ticks,
// reads back as itself.
TEST(OrderCheckPriceTextSweep, PricesOnTheirDecimalsComeBackUnchanged) {
  for (double scale = 1e-3; scale <= kTextPriceBound; scale *= 10) {
    for (long long step : {1LL, 3LL, 7LL, 9LL, 125LL, 999LL}) {
      const double price = std::round(scale * step * 1000) / 1000;
      if (price > kTextPriceBound) continue;
      EXPECT_EQ(order_check::text_rounded_price(price, 3), price) << price;
    }
  }
  for (double tick : {0.25, 0.5, 0.01, 0.2, 5.0}) {
    for (double price = tick; price < 1e12; price = price * 7 + tick) {
      // The double nearest to the tick's multiple (an integer number of thousandths).
      const double on_tick = std::round(price / tick) * (tick * 1000) / 1000;
      EXPECT_EQ(order_check::text_rounded_price(on_tick, 3), on_tick) << on_tick << " " << tick;
    }
  }
}

}  // namespace
