// Display formats of the field catalogue, values x patterns.
#include <gtest/gtest.h>

#include "terminal/data/display_format.h"

namespace terminal {
namespace {

TEST(DisplayFormat, ValuesTimesPatterns) {
  const char* patterns[] = {"#,#0", "#,#0.00", "#,#0.##", "#,#0.###", "#0.0%", "#"};
  struct Case {
    double value;
    const char* expected[6];  // in the order of patterns
  } cases[] = {
      {0, {"0", "0.00", "0", "0", "0.0%", ""}},
      {1234567.891,
       {"1,234,568", "1,234,567.89", "1,234,567.89", "1,234,567.891", "1234567.9%", "1234568"}},
      {-1234.5, {"-1,235", "-1,234.50", "-1,234.5", "-1,234.5", "-1234.5%", "-1235"}},
      {2.675, {"3", "2.68", "2.68", "2.675", "2.7%", "3"}},  // half away from zero, decimally
      {0.4, {"0", "0.40", "0.4", "0.4", "0.4%", ""}},
      {-0.001, {"0", "0.00", "0", "-0.001", "0.0%", ""}},  // no "-0"
      {999.9996, {"1,000", "1,000.00", "1,000", "1,000", "1000.0%", "1000"}},
      {12.34, {"12", "12.34", "12.34", "12.34", "12.3%", "12"}},  // '%' is literal
      {0.05, {"0", "0.05", "0.05", "0.05", "0.1%", ""}},
      {100, {"100", "100.00", "100", "100", "100.0%", "100"}},
  };
  for (const Case& c : cases) {
    for (int p = 0; p < 6; ++p) {
      EXPECT_EQ(format_number(c.value, patterns[p]), c.expected[p])
          << c.value << " " << patterns[p];
    }
  }
}

}  // namespace
}  // namespace terminal
