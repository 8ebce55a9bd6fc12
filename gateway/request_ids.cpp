#include "gateway/request_ids.h"

RequestIdCounter::RequestIdCounter(TimeOfDayFn time_of_day) : time_of_day_(time_of_day) {}

int RequestIdCounter::next() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (counter_ == 0) counter_ = request_id_seed(time_of_day_());
  // Unsigned arithmetic: the counter wraps instead of overflowing.
  ++counter_;
  return static_cast<int>(counter_);
}
