// Fixed intervals and the one setting through which tests shorten them.
//
// Every interval the system fixes (query pacing, retries, keep-alives, timer passes)
// keeps its value by default. A test may set CORVANE_TIME_DIVISOR=N in the environment
// before the library starts: every interval taken through scaled_ms is then divided by
// N (at least 1 ms). See docs/testing.md.
#pragma once

#include <cstdint>

// The divisor read once from CORVANE_TIME_DIVISOR (1 when unset or invalid).
int time_divisor();
// ms divided by the divisor, at least 1 when ms > 0.
int scaled_ms(int ms);
