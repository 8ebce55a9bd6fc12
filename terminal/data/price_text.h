// Price texts of the quote views (market board, order ticket, ladder): a price is written
// with as many decimals as the instrument's price tick has (1 -> "3500", 0.5 -> "3500.5",
// 0.25 -> "3500.25", 0.005 -> "3.125"); without a tick "%f". The API's "no value" (the
// largest double) and NaN are no price and read "-".
#pragma once

#include <QString>
#include <string>
#include <unordered_map>

namespace terminal {

// The decimals of a tick: the fewest (0..6) that write it exactly; -1 for no tick (0,
// below 0, no value).
int PriceDecimals(double tick);
// The tick of an instrument from the data module's table (tick x 10000, truncated); 0
// when the instrument has none.
double TickOf(const std::unordered_map<std::string, int>& price_ticks,
              const std::string& instrument);
// false for the API's "no value" (DBL_MAX or more) and NaN.
bool HasValue(double value);
// value written with decimals (-1: "%f"); "-" when it has no value.
QString PriceText(double value, int decimals);

}  // namespace terminal
