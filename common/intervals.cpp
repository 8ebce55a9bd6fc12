/*
 * Scales intervals by a divisor parsed on first use and then kept.
 */
#include "common/intervals.h"

#include <cstdlib>

int time_divisor() {
  static const int divisor = [] {
    const char* text = std::getenv("CORVANE_TIME_DIVISOR");
    if (!text) return 1;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    // Trailing characters void the whole value: "10x" gives 1.
    if (end == text || *end != '\0' || value < 1 || value > 1000000) return 1;
    return static_cast<int>(value);
  }();
  return divisor;
}

int scaled_ms(int ms) {
  if (ms <= 0) return ms;
  int scaled = ms / time_divisor();
  // 5 / 10 truncates to 0, so 1 is returned.
  return scaled < 1 ? 1 : scaled;
}
