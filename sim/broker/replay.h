// Quote replay: quotes read from a CSV file and delivered in the file's order at the
// file's pace, as an alternative to the random walk (columns in README.md).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/broker/engine.h"

namespace simbroker {

// One row of a replay file. Prices and volumes not given are 0.
struct ReplayRow {
  int64_t at_ms = 0;  // since the first row, never before the row above it
  std::string instrument;
  Quote quote;  // update_time and update_millisec from the row's time
  int line = 0;
};

// Reads a replay file: a header row naming the columns, then one quote per row. Returns
// false with a reason (file and line) when the file cannot be read, a required column is
// missing or a value is not a number or time.
bool LoadReplayFile(const std::string& path, std::vector<ReplayRow>* rows, std::string* error);

// The replay's position in its rows. Not thread-safe: the broker uses it under its mutex.
class QuoteReplay {
 public:
  QuoteReplay() = default;
  QuoteReplay(std::vector<ReplayRow> rows, double speed, bool loop)
      : rows_(std::move(rows)), speed_(speed > 0 ? speed : 1), loop_(loop) {}

  bool empty() const { return rows_.empty(); }
  bool running() const { return running_; }
  const std::vector<ReplayRow>& rows() const { return rows_; }
  // Starts from the first row, which is due at now_ms.
  void Start(uint64_t now_ms);
  void Stop() { running_ = false; }
  // The rows due at now_ms in file order; the replay moves past them. With loop on, the
  // first row is due again one second after the last one.
  std::vector<const ReplayRow*> TakeDue(uint64_t now_ms);
  // When the next row is due; false when the replay is stopped or done.
  bool NextDue(uint64_t* due_ms) const;

 private:
  uint64_t DueOf(size_t index) const;

  std::vector<ReplayRow> rows_;
  double speed_ = 1;
  bool loop_ = false;
  bool running_ = false;
  size_t next_ = 0;
  uint64_t start_ms_ = 0;
};

}  // namespace simbroker
