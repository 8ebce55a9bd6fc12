// The ZhiDa message texts: instrument codes as orders name them, prices with the decimals
// a tick needs, statuses, sides and currencies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "adapters/zdwp/zd_text.h"

namespace {

TEST(ZdText, TransformContractCode) {
  const struct {
    const char* code;
    const char* expected;
  } cases[] = {
      {"HSI1612", "HSI1612"},        {"HKEX_HSI_1612", "HSI1612"}, {"HKEX HSI 1612", "HSI1612"},
      {"HKEX HSI_1612 ", "HSI1612"}, {"HSI_1612", "HSI1612"},      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(zd::transform_contract_code(c.code), c.expected) << c.code;
}

TEST(ZdText, PricesKeepTheDecimalsOfTheirTick) {
  // The text carries at least 3 decimals: the price the order record keeps, never a price
  // moved to the tick's 2 decimals (12.346 once went out as 12.35, 1.125 as 1.12).
  const struct {
    double price;
    double tick;
    const char* text;
  } cases[] = {
      {0, 1, "0.000"},
      {-0.0, 0.01, "0.000"},
      {5e-324, 0.01, "0.000"},
      {12.3456, 0.01, "12.346"},
      {12.3456, 0, "12.346"},
      {12.3456, 0.0001, "12.3456"},
      {0.00375, 0.00005, "0.00375"},
      {21000, 1, "21000.000"},
      {1.125, 0.25, "1.125"},
      {1.005, 0.01, "1.005"},
      {999999999999.999, 0.01, "999999999999.999"},
      {1e12, 0.5, "1000000000000.000"},
      {999999999999.9999, 0.0001, "999999999999.9999"},
  };
  for (const auto& c : cases) {
    const double rounded = zd::round_price(c.price, c.tick);
    const std::string text = zd::price_text(rounded, c.tick);
    EXPECT_EQ(text, c.text) << c.price << " tick " << c.tick;
    // What the broker reads from the text is the price the order record keeps.
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), rounded) << c.price << " tick " << c.tick;
    EXPECT_FALSE(std::signbit(rounded)) << c.price;
  }
  EXPECT_EQ(zd::tick_decimals(0.5), 1);
  EXPECT_EQ(zd::tick_decimals(5), 0);
}

TEST(ZdText, StatusesSidesAndCurrencies) {
  const char* statuses = "123456x";
  const char expected[] = {'c', '3', '1', '0', '2', '5', 'a'};
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(zd::order_status(std::string(1, statuses[i])), expected[i]) << statuses[i];
  EXPECT_EQ(zd::direction("1"), '0');
  EXPECT_EQ(zd::direction("2"), '1');
  EXPECT_EQ(zd::direction("3"), 0);
  EXPECT_STREQ(zd::side_text('0'), "1");
  EXPECT_STREQ(zd::side_text('1'), "2");
  EXPECT_EQ(zd::currency_code("HKD-HKFE"), "HKF");
  EXPECT_EQ(zd::currency_code(""), "BAS");
  EXPECT_EQ(zd::currency_code("USD"), "USD");
  EXPECT_EQ(zd::date_digits("2016-12-01"), "20161201");
}

}  // namespace
