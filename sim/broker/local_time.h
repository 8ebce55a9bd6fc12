// The broker's wall-clock texts (dates and times of returns, the calendar day).
#pragma once

#include <ctime>
#include <string>

namespace simbroker {

// The local time now as strftime writes it with `format` (at most 31 characters).
inline std::string LocalTimeText(const char* format) {
  time_t now = time(nullptr);
  struct tm tm_now;
  localtime_r(&now, &tm_now);
  char text[32];
  strftime(text, sizeof(text), format, &tm_now);
  return text;
}

}  // namespace simbroker
