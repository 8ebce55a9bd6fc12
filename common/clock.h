// A replaceable millisecond clock for everything that times intervals.
//
// Production reads the monotonic clock; a unit test installs its own source and moves
// time by hand. Each library has its own copy (the common library is private to it).
#pragma once

#include <cstdint>
#include <ctime>

using ClockSource = uint64_t (*)();

// Monotonic milliseconds from the installed source.
uint64_t clock_now_ms();
// Installs a source; null restores the monotonic clock.
void set_clock_source(ClockSource source);

// The local date and time of day (as the system stamps records and logs), from a
// replaceable source: production reads the system clock in the local zone; a test
// installs its own. Any thread.
using LocalTimeSource = std::tm (*)();
std::tm local_now();
// Installs a source; null restores the system clock.
void set_local_time_source(LocalTimeSource source);
