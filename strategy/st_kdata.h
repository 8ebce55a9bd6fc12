// The bar record every series, bar file and strategy shares.
#pragma once

#include <cstddef>
#include <cstdint>

// One tick, minute bar or day bar (36 bytes, 4-byte fields).
//   date: trading day YYYYMMDD (a night-session record carries the next business day)
//   time: ticks HHMMSS; minute bars HHMM of the bar's end minute (the bar 931 covers
//         09:30 to 09:31; the bar ending at midnight is 0); day bars 0
struct st_kdata {
  int32_t date;
  float open;
  float high;
  float low;
  float close;
  int32_t open_interest;
  int32_t volume;
  float average;
  int32_t time;
};
static_assert(sizeof(st_kdata) == 36);
static_assert(offsetof(st_kdata, date) == 0);
static_assert(offsetof(st_kdata, open) == 4);
static_assert(offsetof(st_kdata, high) == 8);
static_assert(offsetof(st_kdata, low) == 12);
static_assert(offsetof(st_kdata, close) == 16);
static_assert(offsetof(st_kdata, open_interest) == 20);
static_assert(offsetof(st_kdata, volume) == 24);
static_assert(offsetof(st_kdata, average) == 28);
static_assert(offsetof(st_kdata, time) == 32);

// Bar kinds: 0 ticks, 1 one-minute bars, N N-minute bars, kKindDay (and above) day bars.
constexpr int kKindTick = 0;
constexpr int kKindMinute = 1;
constexpr int kKindDay = 1440;
