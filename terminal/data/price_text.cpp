/*
 * Turns a stored tick into a count of decimals and a price into text with that count.
 */
#include "terminal/data/price_text.h"

#include <cfloat>
#include <cmath>

namespace terminal {

// Multiplies by ten until the value is whole: 0.25, 2.5, 25 gives 2.
int PriceDecimals(double tick) {
  if (!HasValue(tick) || tick <= 0) return -1;
  double scaled = tick;
  for (int decimals = 0; decimals <= 6; ++decimals) {
    // The table keeps ticks as truncated multiples of 0.0001, so compare with slack.
    if (std::fabs(scaled - std::round(scaled)) < 1e-6 * std::max(1.0, scaled)) return decimals;
    scaled *= 10;
  }
  return 6;
}

// A stored 2500 gives 0.25; the 0 for an unknown instrument becomes -1 in PriceDecimals.
double TickOf(const std::unordered_map<std::string, int>& price_ticks,
              const std::string& instrument) {
  const auto it = price_ticks.find(instrument);
  return it == price_ticks.end() ? 0.0 : it->second / 10000.0;
}

bool HasValue(double value) { return std::isfinite(value) && value < DBL_MAX; }

QString PriceText(double value, int decimals) {
  if (!HasValue(value)) return QStringLiteral("-");
  if (decimals < 0) return QString::asprintf("%f", value);
  return QString::number(value, 'f', decimals);
}

}  // namespace terminal
