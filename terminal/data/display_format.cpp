/*
 * Renders a double through a pattern by working on decimal digits instead of binary arithmetic.
 * parse splits the pattern into literal text and digit rules; format_number then takes 15
 * significant digits from to_chars, rounds that digit string, splits it at the decimal point, and
 * trims, pads and groups the two parts before joining them.
 */
#include "terminal/data/display_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace terminal {

namespace {

bool is_placeholder(char c) { return c == '#' || c == '0' || c == ',' || c == '.'; }

struct Pattern {
  std::string prefix;
  std::string suffix;
  int whole_zeros = 0;  // digits always shown left of the point
  bool grouping = false;
  int fraction_zeros = 0;
  int fraction_max = 0;
};

// Only the first run of placeholders describes the number; later ones stay literal in the suffix.
Pattern parse(std::string_view pattern) {
  Pattern p;
  size_t begin = 0;
  while (begin < pattern.size() && !is_placeholder(pattern[begin])) ++begin;
  size_t end = begin;
  while (end < pattern.size() && is_placeholder(pattern[end])) ++end;
  p.prefix = std::string(pattern.substr(0, begin));
  p.suffix = std::string(pattern.substr(end));
  bool fraction = false;
  for (size_t i = begin; i < end; ++i) {
    char c = pattern[i];
    if (c == '.') {
      fraction = true;
    } else if (!fraction) {
      if (c == '0') ++p.whole_zeros;
      if (c == ',') p.grouping = true;
    } else if (c == '0' || c == '#') {
      // A 0 after a # forces the earlier places too, so .#0 shows two decimals.
      if (c == '0') p.fraction_zeros = p.fraction_max + 1;
      ++p.fraction_max;
    }
  }
  return p;
}

}  // namespace

std::string format_number(double value, std::string_view pattern) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  Pattern p = parse(pattern);

  // 15 significant digits d1..d15 of |value| = 0.d1d2... x 10^(exponent + 1).
  char buf[40];
  auto res =
      std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
  *res.ptr = 0;
  std::string digits;
  digits += buf[0];
  digits.append(buf + 2, 14);
  // One digit, a point, 14 digits and the e put the exponent's sign at offset 17.
  int exponent = std::atoi(buf + 17);
  if (value == 0) exponent = 0;
  int whole_digits = exponent + 1;

  // Keep the digits up to fraction_max decimals, rounding half away from zero.
  int keep = whole_digits + p.fraction_max;
  // Negative when the first digit lies beyond the place that decides rounding: 0.0004 with two
  // decimals gives -1, and the result is zero.
  if (keep < 0) {
    digits.clear();
  } else if (keep < static_cast<int>(digits.size())) {
    bool up = digits[static_cast<size_t>(keep)] >= '5';
    digits.resize(static_cast<size_t>(keep));
    if (up) {
      int i = keep - 1;
      while (i >= 0 && digits[static_cast<size_t>(i)] == '9')
        digits[static_cast<size_t>(i--)] = '0';
      if (i >= 0) {
        ++digits[static_cast<size_t>(i)];
      } else {
        // Each kept digit was a nine: 999.995 to two decimals turns into 00000, then 100000 with
        // four whole digits. An empty string also lands here, which is how 0.006 becomes 0.01.
        digits.insert(digits.begin(), '1');
        ++whole_digits;
      }
    }
  }
  if (digits.empty() && keep < 0) whole_digits = 0;

  // Split into whole and fraction digits.
  std::string whole, fraction;
  for (int i = 0; i < whole_digits; ++i) {
    whole += i < static_cast<int>(digits.size()) ? digits[static_cast<size_t>(i)] : '0';
  }
  for (int i = 0; i < p.fraction_max; ++i) {
    int at = whole_digits + i;
    fraction +=
        (at >= 0 && at < static_cast<int>(digits.size())) ? digits[static_cast<size_t>(at)] : '0';
  }
  size_t first = whole.find_first_not_of('0');
  whole = first == std::string::npos ? "" : whole.substr(first);
  while (static_cast<int>(fraction.size()) > p.fraction_zeros && !fraction.empty() &&
         fraction.back() == '0') {
    fraction.pop_back();
  }
  // Tested before padding, since a padded zero would make whole non-empty and give -0.001 a minus
  // sign.
  bool nonzero = !whole.empty() || fraction.find_first_not_of('0') != std::string::npos;
  while (static_cast<int>(whole.size()) < p.whole_zeros) whole.insert(whole.begin(), '0');
  if (p.grouping) {
    // Working from the right keeps the remaining positions valid: 1234567 becomes 1234,567, then
    // 1,234,567.
    for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3) {
      whole.insert(static_cast<size_t>(i), 1, ',');
    }
  }
  std::string out;
  if (value < 0 && nonzero) out += '-';
  out += p.prefix;
  out += whole;
  if (!fraction.empty()) out += '.' + fraction;
  out += p.suffix;
  return out;
}

}  // namespace terminal
