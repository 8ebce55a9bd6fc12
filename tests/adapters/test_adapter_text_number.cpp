// The checked reader of numbers in vendor text: whole text or nothing, ranges, finiteness,
// independent of the C locale.
#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <string>

#include "adapters/skeleton/text_number.h"

namespace {

using text_number::read_double;
using text_number::read_int;
using text_number::read_integer;

// Refusal comes back as nullopt, so a refused text cannot be mistaken for a real zero: "0" gives
// 0, while "" and "-" give nothing. Blanks around the number and a single sign are accepted.
TEST(TextNumber, IntegersWholeTextOrNothing) {
  struct Case {
    const char* text;
    std::optional<int> value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"-17", -17},
      {"+5", 5},
      {"  1234", 1234},  // right-aligned fields
      {"88\t ", 88},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},   // beyond int: no number, never a wrapped value
      {"99999999999", std::nullopt},  // atoi gave 1215752191
      {"4294967297", std::nullopt},   // atoi gave 1
      {"abc", std::nullopt},
      {"12abc", std::nullopt},
      {"1 2", std::nullopt},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"+-5", std::nullopt},
      {"--5", std::nullopt},
  };
  // The text is quoted in the failure message, which keeps blank and padded rows readable.
  for (const auto& c : cases) EXPECT_EQ(read_int(c.text), c.value) << '"' << c.text << '"';
}

// The optional arguments are the lowest and highest accepted value, and the lowest itself is
// accepted: with a minimum of 1, "1" is read and "0" is refused.
TEST(TextNumber, IntegerRangeIsTheCallers) {
  EXPECT_EQ(read_int("0", 1), std::nullopt);
  EXPECT_EQ(read_int("1", 1), 1);
  EXPECT_EQ(read_int("-1", 0, 100), std::nullopt);
  EXPECT_EQ(read_int("101", 0, 100), std::nullopt);
  // The same text is refused by read_int above; here it fits, because the result has 64 bits.
  EXPECT_EQ(read_integer("99999999999"), 99999999999LL);
  EXPECT_EQ(read_integer("99999999999999999999"), std::nullopt);  // beyond 64 bits
}

// Exponents are read, but a value that overflows to infinity is refused just like the words for
// it: 1e300 passes, 1e400 does not.
TEST(TextNumber, DoublesAreFiniteNumbers) {
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"71230.5", 71230.5},      {"-5", -5.0},
      {"+2.25", 2.25},           {" 0.001 ", 0.001},
      {"1e3", 1000.0},           {"0", 0.0},
      {"1e300", 1e300},          {"1e400", std::nullopt},  // overflows
      {"nan", std::nullopt},     {"NaN", std::nullopt},
      {"inf", std::nullopt},     {"-infinity", std::nullopt},
      {"71230,5", std::nullopt},  // no locale's decimal comma
      {"1.2.3", std::nullopt},   {"abc", std::nullopt},
      {"", std::nullopt},        {" ", std::nullopt},
      {"0x1p3", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_double(c.text), c.value) << '"' << c.text << '"';
  // Bounds work as for integers: -0.5 lies below 0, and 1e10 above 1e9.
  EXPECT_EQ(read_double("-0.5", 0), std::nullopt);
  EXPECT_EQ(read_double("1e10", 0, 1e9), std::nullopt);
}

TEST(TextNumber, IndependentOfTheCLocale) {
  // A locale with a decimal comma, where atof("1.5") reads 1; the reader still reads 1.5.
  if (!setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no locale with a decimal comma";
  EXPECT_EQ(read_double("1.5"), 1.5);
  EXPECT_EQ(read_double("1,5"), std::nullopt);
  // setlocale acts on the whole process, so later cases would inherit the comma. The checks above
  // are EXPECT, not ASSERT, so a failure still reaches this line.
  setlocale(LC_NUMERIC, "C");
}

// A zero between blanks is not blank, which lets a caller tell an unfilled field from one that
// holds 0.
TEST(TextNumber, BlankText) {
  EXPECT_TRUE(text_number::is_blank(""));
  EXPECT_TRUE(text_number::is_blank(" \t "));
  EXPECT_FALSE(text_number::is_blank(" 0 "));
}

}  // namespace
