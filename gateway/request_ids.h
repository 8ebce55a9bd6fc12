// The gateway's request-id counter.
#pragma once

#include <cstdint>
#include <mutex>

// The seed of the counter for a local time of day given as HHMMSS (93015 for 09:30:15):
// (HHMMSS % 100000) * 1000. The first id handed out is seed + 1.
constexpr uint32_t request_id_seed(int hhmmss) {
  return static_cast<uint32_t>(hhmmss % 100000) * 1000u;
}

// A 32-bit counter seeded from the time of day on first use (and again should it ever
// come back to 0). Thread-safe; its lock is a leaf (nothing is called under it), so it
// may be used from inside a response callback.
class RequestIdCounter {
 public:
  using TimeOfDayFn = int (*)();  // local time as HHMMSS
  explicit RequestIdCounter(TimeOfDayFn time_of_day);

  int next();

 private:
  std::mutex mutex_;
  uint32_t counter_ = 0;
  TimeOfDayFn time_of_day_;
};
