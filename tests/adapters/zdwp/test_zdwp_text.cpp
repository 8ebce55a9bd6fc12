// The ZhiDa message texts: instrument codes as orders name them, prices with the decimals
// a tick needs, statuses, sides and currencies.
#include <gtest/gtest.h>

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
  const struct {
    double price;
    double tick;
    const char* text;
  } cases[] = {
      {0, 1, "0.00"},         {12.3456, 0.01, "12.35"},  // rounded to 12.346 first
      {12.3456, 0, "12.35"},  {12.3456, 0.0001, "12.3456"}, {0.00375, 0.00005, "0.00375"},
      {21000, 1, "21000.00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(zd::price_text(zd::round_price(c.price, c.tick), c.tick), c.text)
        << c.price << " tick " << c.tick;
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
