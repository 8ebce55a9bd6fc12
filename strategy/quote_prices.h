// What counts as a price in a quote. The broker API marks a value it does not have with
// its "no value" mark (the largest double); NaN and infinities come only from damaged
// records. Shared by the bar builder and the built-in strategies.
#pragma once

#include <cmath>

// From here up a quote's value is the "no value" mark, not a price.
constexpr double kNoValueFloor = 1e300;

// A price an order may carry or a strategy may compute with: finite, above 0.001 and
// not the "no value" mark.
inline bool usable_price(double price) {
  return std::isfinite(price) && price > 0.001 && price < kNoValueFloor;
}
