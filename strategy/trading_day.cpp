#include "strategy/trading_day.h"

#include <atomic>
#include <ctime>

#include "common/clock.h"

namespace {

// The newest trading day seen in a live quote; 0 before the first.
std::atomic<int> g_quote_day{0};

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

bool is_calendar_date(int yyyymmdd) {
  const int year = yyyymmdd / 10000;
  const int month = yyyymmdd / 100 % 100;
  const int day = yyyymmdd % 100;
  if (year < 1900 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return day <= kDays[month - 1] + (month == 2 && is_leap(year) ? 1 : 0);
}

int latest_trading_day() {
  const std::tm now = local_now();
  std::tm day = now;
  day.tm_hour = 12;  // away from any daylight-saving edge
  day.tm_min = day.tm_sec = 0;
  day.tm_isdst = -1;
  std::mktime(&day);  // the weekday of the date, whatever the source filled in
  // From 20:00 on, and all weekend, a session runs for the next weekday.
  int ahead = 0;
  if (day.tm_wday == 6)
    ahead = 2;
  else if (day.tm_wday == 0)
    ahead = 1;
  else if (now.tm_hour >= 20)
    ahead = day.tm_wday == 5 ? 3 : 1;
  day.tm_mday += ahead;
  std::mktime(&day);
  const int local = (day.tm_year + 1900) * 10000 + (day.tm_mon + 1) * 100 + day.tm_mday;
  const int quoted = g_quote_day.load(std::memory_order_relaxed);
  return quoted > local ? quoted : local;
}

void note_quote_trading_day(int yyyymmdd) {
  if (!is_calendar_date(yyyymmdd)) return;
  int seen = g_quote_day.load(std::memory_order_relaxed);
  while (yyyymmdd > seen &&
         !g_quote_day.compare_exchange_weak(seen, yyyymmdd, std::memory_order_relaxed)) {
  }
}
