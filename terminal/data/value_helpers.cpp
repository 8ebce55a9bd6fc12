/*
 * Compares floats with a tolerance, cuts product codes out of instrument ids and parses cell
 * values. Both parsers trim the text, treat empty as 0 and share one strict locale.
 */
#include "terminal/data/value_helpers.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The variant's text, trimmed; empty for a null or empty variant.
QString text_of(const QVariant& value) {
  if (value.isNull()) return {};
  return value.toString().trimmed();
}

QLocale strict_c_locale() {
  QLocale c = QLocale::c();
  // Makes "1,234" fail to parse instead of reading as 1234.
  c.setNumberOptions(QLocale::RejectGroupSeparator);
  return c;
}

}  // namespace

bool FloatEqual(double a, double b) {
  // False when either side is NaN, and for two equal infinities, whose difference is NaN.
  return std::fabs(static_cast<long double>(b) - static_cast<long double>(a)) < 0.00001L;
}

std::string ProductOfInstrument(std::string_view instrument_id) {
  // Without a NUL, find returns npos, the largest size_t, so min picks the full size.
  const size_t length = std::min(instrument_id.size(), instrument_id.find('\0'));
  const std::string_view id = instrument_id.substr(0, length);
  if (length <= 4) return std::string(id);
  if (is_digit(id[length - 4])) return std::string(id.substr(0, length - 4));
  // SR605: index 1 is 'R', so index 2, '6', decides and leaves SR.
  if (is_digit(id[length - 3])) return std::string(id.substr(0, length - 3));
  return {};
}

std::optional<double> VarToFloat(const QVariant& value) {
  const QString text = text_of(value);
  if (text.isEmpty()) return 0.0;
  bool ok = false;
  const double number = strict_c_locale().toDouble(text, &ok);
  // Infinity and NaN count as no number.
  if (!ok || !std::isfinite(number)) return std::nullopt;
  return number;
}

std::optional<int> VarToInt(const QVariant& value) {
  const QString text = text_of(value);
  if (text.isEmpty()) return 0;
  bool ok = false;
  const int number = strict_c_locale().toInt(text, &ok);
  if (!ok) return std::nullopt;
  return number;
}

double VarToFloatDef(const QVariant& value) { return VarToFloat(value).value_or(0.0); }
