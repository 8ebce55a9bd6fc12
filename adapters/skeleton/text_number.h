// Numbers read from vendor text (B2C items, ZhiDa tags, Esunny fields): one checked reader
// for every adapter. It reads the whole text or nothing, independent of the C locale
// (std::from_chars), and says whether the text was a number: a text that is not one is
// never taken as 0, a number outside the caller's range is no number, and a double is
// finite (no NaN, no infinity, no overflow).
//
// What a text may hold: blanks (' ', '\t') around the number, one optional sign, digits;
// a double also a '.', a fraction and an exponent ("1e3"). Nothing else: no thousands
// separator, no hex, no "inf" or "nan", no trailing letters ("12abc" is no number). An
// empty or all-blank text is no number; a caller for whom a blank item means 0 says so
// (is_blank).
//
// Any thread; no state.
#pragma once

#include <climits>
#include <limits>
#include <optional>
#include <string_view>

namespace text_number {

// The integer the text holds, when it lies in [min, max].
std::optional<long long> read_integer(std::string_view text, long long min = LLONG_MIN,
                                      long long max = LLONG_MAX);

// The integer the text holds, when it lies in [min, max] (within int).
inline std::optional<int> read_int(std::string_view text, int min = INT_MIN, int max = INT_MAX) {
  const std::optional<long long> value = read_integer(text, min, max);
  if (!value) return std::nullopt;
  return static_cast<int>(*value);
}

// The finite double the text holds, when it lies in [min, max].
std::optional<double> read_double(std::string_view text,
                                  double min = std::numeric_limits<double>::lowest(),
                                  double max = std::numeric_limits<double>::max());

// True when the text is empty or only blanks (' ', '\t').
bool is_blank(std::string_view text);

}  // namespace text_number
