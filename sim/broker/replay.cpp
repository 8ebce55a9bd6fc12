/*
 * Turns a CSV of quotes into rows stamped with their offset from the first row, then hands those
 * rows out as a caller's clock reaches them. Loading checks the whole file before the caller's
 * vector is touched, so one bad line rejects the file. Playback keeps a start time and the index
 * of the next row; a row is due at the start time plus its offset divided by the speed. Start must
 * run before TakeDue or NextDue yield anything, and looping simply moves the start time forward.
 */
#include "sim/broker/replay.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "sim/broker/file_text.h"

namespace simbroker {

namespace {

constexpr int64_t kDayMs = 24LL * 3600 * 1000;
// Pause between the last row and the first when the replay loops.
constexpr uint64_t kLoopPauseMs = 1000;

// getline yields no final empty cell after a trailing comma, so it is added by hand: "a,b," gives
// three cells. Quoted commas are not supported.
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream in(line);
  std::string cell;
  while (std::getline(in, cell, ',')) cells.push_back(TrimText(cell));
  if (!line.empty() && line.back() == ',') cells.push_back("");
  return cells;
}

// "HH:MM:SS" or "HH:MM:SS.mmm" -> milliseconds since midnight.
bool parse_time(const std::string& text, int64_t* ms, std::string* hms, int* millisec) {
  int h = 0, m = 0, s = 0, n = 0;
  // %n stores how many characters the three numbers took, so whatever follows can be checked as
  // the fraction.
  if (std::sscanf(text.c_str(), "%d:%d:%d%n", &h, &m, &s, &n) != 3) return false;
  int milli = 0;
  std::string rest = text.substr(static_cast<size_t>(n));
  if (!rest.empty()) {
    if (rest[0] != '.' || rest.size() < 2 || rest.size() > 4 ||
        rest.find_first_not_of("0123456789", 1) != std::string::npos) {
      return false;
    }
    // The fraction is padded on the right, as decimals are: ".5" is 500 ms and ".05" is 50 ms.
    std::string digits = rest.substr(1);
    while (digits.size() < 3) digits += '0';
    milli = std::atoi(digits.c_str());
  }
  if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59) return false;
  *ms = ((h * 60LL + m) * 60 + s) * 1000 + milli;
  char text_hms[16];
  std::snprintf(text_hms, sizeof(text_hms), "%02d:%02d:%02d", h, m, s);
  *hms = text_hms;
  *millisec = milli;
  return true;
}

// Empty text succeeds and leaves *out as it was, so an absent column keeps the field's default.
// Trailing characters, negatives, infinities and NaN fail.
bool parse_number(const std::string& text, double* out) {
  if (text.empty()) return true;  // not given
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || !std::isfinite(v) || v < 0) return false;
  *out = v;
  return true;
}

}  // namespace

bool LoadReplayFile(const std::string& path, std::vector<ReplayRow>* rows, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read the replay file " + path;
    return false;
  }
  auto fail = [&](int line, const std::string& why) {
    *error = path + " line " + std::to_string(line) + ": " + why;
    return false;
  };
  std::map<std::string, size_t> columns;
  // Rows collect here and are moved to the caller only on success; a failure leaves *rows
  // unchanged.
  std::vector<ReplayRow> out;
  std::string line;
  int number = 0;
  int64_t first = 0, previous = 0, wrap = 0;
  while (std::getline(in, line)) {
    ++number;
    if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    std::string trimmed = TrimText(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    std::vector<std::string> cells = split(trimmed);
    if (columns.empty()) {
      // Names match without regard to case; if a name is repeated, emplace keeps the first column.
      for (size_t i = 0; i < cells.size(); ++i) columns.emplace(LowerText(cells[i]), i);
      for (const char* required : {"time", "instrument", "last"}) {
        if (!columns.count(required)) {
          return fail(number, std::string("the header has no column ") + required);
        }
      }
      continue;
    }
    auto cell = [&](const std::string& name) -> std::string {
      auto it = columns.find(name);
      // An unknown column and a row too short to reach it both read as empty.
      return it != columns.end() && it->second < cells.size() ? cells[it->second] : "";
    };
    ReplayRow row;
    row.line = number;
    row.instrument = cell("instrument");
    if (row.instrument.empty()) return fail(number, "no instrument");
    int64_t time_ms = 0;
    if (!parse_time(cell("time"), &time_ms, &row.quote.update_time, &row.quote.update_millisec)) {
      return fail(number, "time '" + cell("time") + "' is not HH:MM:SS[.mmm]");
    }
    Quote& q = row.quote;
    struct Column {
      std::string name;
      double* value;
    };
    // These pointers aim into row.quote, so they must be used before the row is moved into out.
    std::vector<Column> numbers = {{"last", &q.last},         {"open", &q.open},
                                   {"high", &q.high},         {"low", &q.low},
                                   {"turnover", &q.turnover}, {"open_interest", &q.open_interest}};
    for (int i = 0; i < kLevels; ++i) {
      numbers.push_back({"bid" + std::to_string(i + 1), &q.bid[i]});
      numbers.push_back({"ask" + std::to_string(i + 1), &q.ask[i]});
    }
    for (const Column& c : numbers) {
      if (!parse_number(cell(c.name), c.value)) {
        return fail(number, c.name + " '" + cell(c.name) + "' is not a number");
      }
    }
    auto whole = [&](const std::string& name, int* out_value) {
      double v = 0;
      // The upper bound keeps the cast to int defined.
      if (!parse_number(cell(name), &v) || v != std::floor(v) || v > 2147483647.0) return false;
      *out_value = static_cast<int>(v);
      return true;
    };
    bool volumes_ok = whole("volume", &q.volume);
    for (int i = 0; i < kLevels && volumes_ok; ++i) {
      volumes_ok = whole("bid_volume" + std::to_string(i + 1), &q.bid_volume[i]) &&
                   whole("ask_volume" + std::to_string(i + 1), &q.ask_volume[i]);
    }
    if (!volumes_ok) return fail(number, "a volume is not a whole number");
    // An empty last cell passes parse_number as 0, so it is caught here.
    if (!(q.last > 0)) return fail(number, "no last price");

    // Times run forward: a big step back is the next day (a night session crossing
    // midnight), a small one is taken as no step at all.
    if (out.empty()) {
      first = previous = time_ms;
    } else if (time_ms + wrap < previous - kDayMs / 2) {
      wrap += kDayMs;
    }
    // For example, 23:59:59 (86399000) followed by 00:00:01 (1000) is over half a day back, so
    // wrap grows by 86400000 and the row lands at 86401000, two seconds later. 09:00:04 after
    // 09:00:05 stays at 09:00:05.
    int64_t at = std::max(time_ms + wrap, previous);
    previous = at;
    row.at_ms = at - first;
    out.push_back(std::move(row));
  }
  if (columns.empty()) return fail(number, "no header row");
  *rows = std::move(out);
  return true;
}

void QuoteReplay::Start(uint64_t now_ms) {
  // With no rows the replay never runs, which keeps DueOf from indexing an empty vector.
  running_ = !rows_.empty();
  next_ = 0;
  start_ms_ = now_ms;
}

uint64_t QuoteReplay::DueOf(size_t index) const {
  // At speed 2, a row 3000 ms after the first is due 1500 ms after the start.
  return start_ms_ + static_cast<uint64_t>(std::llround(rows_[index].at_ms / speed_));
}

// The returned pointers refer to rows_ and hold only while that vector is unchanged. A late call
// returns every overdue row of the current round at once.
std::vector<const ReplayRow*> QuoteReplay::TakeDue(uint64_t now_ms) {
  std::vector<const ReplayRow*> due;
  while (running_ && next_ < rows_.size() && DueOf(next_) <= now_ms) {
    due.push_back(&rows_[next_++]);
    if (next_ == rows_.size()) {
      if (!loop_) {
        running_ = false;
        break;
      }
      // Once round per call at most: the next round starts after a pause.
      start_ms_ = DueOf(rows_.size() - 1) + kLoopPauseMs;
      next_ = 0;
      break;
    }
  }
  return due;
}

// The broker's loop uses this to bound its poll timeout; the result may already lie in the past.
bool QuoteReplay::NextDue(uint64_t* due_ms) const {
  if (!running_ || next_ >= rows_.size()) return false;
  *due_ms = DueOf(next_);
  return true;
}

}  // namespace simbroker
