#include "adapters/skeleton/text_number.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace text_number {
namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// The text without its surrounding blanks and without one leading '+' (from_chars takes
// only '-'); empty when nothing is left or a sign stands alone.
std::string_view number_part(std::string_view text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // "+-5" and "+ 5" are no numbers.
    if (!text.empty() && (text.front() == '-' || blank(text.front()))) return {};
  }
  return text;
}

}  // namespace

std::optional<long long> read_integer(std::string_view text, long long min, long long max) {
  const std::string_view part = number_part(text);
  if (part.empty()) return std::nullopt;
  long long value = 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value, 10);
  if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
  if (value < min || value > max) return std::nullopt;
  return value;
}

std::optional<double> read_double(std::string_view text, double min, double max) {
  const std::string_view part = number_part(text);
  if (part.empty()) return std::nullopt;
  // from_chars also reads "inf", "nan" and "infinity": refused below as not finite.
  double value = 0;
  const auto [end, error] =
      std::from_chars(part.data(), part.data() + part.size(), value, std::chars_format::general);
  if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
  if (!std::isfinite(value) || value < min || value > max) return std::nullopt;
  return value;
}

bool is_blank(std::string_view text) {
  for (char c : text)
    if (!blank(c)) return false;
  return true;
}

}  // namespace text_number
