// Replay files without a broker: columns found by the header, times that run forward,
// the rows a file is refused for, and when each row falls due.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "sim/broker/replay.h"

namespace simbroker::test {
namespace {

// A replay file in a private temporary folder, removed at the end.
class ReplayFile {
 public:
  explicit ReplayFile(const std::string& text) {
    // mkdtemp writes the final name over the X characters, so the template must be a writable
    // array.
    char folder[] = "/tmp/simbroker-replay-XXXXXX";
    if (mkdtemp(folder)) folder_ = folder;
    path_ = folder_ + "/quotes.csv";
    // The stream is a temporary: the text is flushed and the file closed at the end of this
    // statement, before a test loads it.
    std::ofstream(path_) << text;
  }
  ~ReplayFile() {
    // rmdir takes only an empty folder, so the file goes first.
    unlink(path_.c_str());
    rmdir(folder_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string folder_, path_;
};

TEST(SimBrokerReplayFile, ColumnsAreFoundByTheHeaderInAnyOrder) {
  // The header also tests matching in spite of capitals and blanks, and a column the loader has no
  // use for. In the second row the cells after the last price are empty, which is allowed.
  ReplayFile file(
      "# comment lines and blank lines are skipped\n"
      "Instrument, time, LAST, ask1, bid1, bid_volume1, ask_volume1, volume, source\n"
      "\n"
      "cu2502, 09:00:00.000, 72010, 72020, 72000, 3, 4, 100, x\n"
      "m2505, 09:00:00.25, 3001, , , , , , y\n");
  std::vector<ReplayRow> rows;
  std::string error;
  ASSERT_TRUE(LoadReplayFile(file.path(), &rows, &error)) << error;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].instrument, "cu2502");
  // Times are counted in milliseconds from the first row, not from midnight.
  EXPECT_EQ(rows[0].at_ms, 0);
  EXPECT_DOUBLE_EQ(rows[0].quote.last, 72010);
  EXPECT_DOUBLE_EQ(rows[0].quote.bid[0], 72000);
  EXPECT_EQ(rows[0].quote.bid_volume[0], 3);
  EXPECT_DOUBLE_EQ(rows[0].quote.ask[0], 72020);
  EXPECT_EQ(rows[0].quote.ask_volume[0], 4);
  EXPECT_EQ(rows[0].quote.volume, 100);
  EXPECT_EQ(rows[0].quote.update_time, "09:00:00");
  // The fraction is a decimal part of a second: .25 means 250 ms, not 25.
  EXPECT_EQ(rows[1].at_ms, 250);
  EXPECT_EQ(rows[1].quote.update_millisec, 250);
  EXPECT_DOUBLE_EQ(rows[1].quote.bid[0], 0);  // not given
  EXPECT_EQ(rows[1].quote.volume, 0);
}

TEST(SimBrokerReplayFile, TimesRunForwardAcrossMidnight) {
  ReplayFile file(
      "time,instrument,last\n"
      "21:00:00.000,cu2502,1\n"
      "21:00:00.500,cu2502,2\n"
      "20:59:59.000,cu2502,3\n"  // a step back: taken as no step
      "23:59:59.900,cu2502,4\n"
      "00:00:00.100,cu2502,5\n");  // the night session crosses midnight
  std::vector<ReplayRow> rows;
  std::string error;
  ASSERT_TRUE(LoadReplayFile(file.path(), &rows, &error)) << error;
  std::vector<int64_t> at;
  for (const ReplayRow& r : rows) at.push_back(r.at_ms);
  const int64_t kHour = 3600 * 1000;
  // The step back to 20:59:59 keeps the 500 of the row before it, while 00:00:00.100 must count as
  // the next day. From 21:00, 23:59:59.900 is 100 ms short of three hours, or 10799900, and the
  // last row comes 200 ms later, at 10800100.
  EXPECT_EQ(at, (std::vector<int64_t>{0, 500, 500, 3 * kHour - 100, 3 * kHour + 100}));
}

struct BadFileCase {
  const char* name;
  const char* text;
  const char* reason;  // a part of the error
};

void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.name; }

class BadReplayFile : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(BadReplayFile, IsRefusedWithItsLine) {
  ReplayFile file(GetParam().text);
  std::vector<ReplayRow> rows;
  std::string error;
  EXPECT_FALSE(LoadReplayFile(file.path(), &rows, &error));
  EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadReplayFile,
    ::testing::Values(
        BadFileCase{"NoLastColumn", "time,instrument,bid1\n09:00:00,cu2502,1\n", "line 1"},
        BadFileCase{"Empty", "", "no header"},
        BadFileCase{"TimeNotATime", "time,instrument,last\n9h00,cu2502,1\n", "line 2"},
        BadFileCase{"HourOutOfRange", "time,instrument,last\n25:00:00,cu2502,1\n", "line 2"},
        BadFileCase{"PriceNotANumber", "time,instrument,last\n09:00:00,cu2502,abc\n", "line 2"},
        BadFileCase{"NegativePrice", "time,instrument,last,bid1\n09:00:00,cu2502,1,-5\n", "bid1"},
        BadFileCase{"NoLastPrice", "time,instrument,last\n09:00:00,cu2502,\n", "last"},
        BadFileCase{"FractionalVolume", "time,instrument,last,volume\n09:00:00,cu2502,1,1.5\n",
                    "volume"},
        BadFileCase{"NoInstrument", "time,instrument,last\n09:00:00,,1\n", "instrument"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimBrokerReplayFile, MissingFileIsRefused) {
  std::vector<ReplayRow> rows;
  std::string error;
  EXPECT_FALSE(LoadReplayFile("/nonexistent/quotes.csv", &rows, &error));
  EXPECT_NE(error.find("/nonexistent/quotes.csv"), std::string::npos);
}

std::vector<ReplayRow> RowsAt(std::vector<int64_t> at) {
  std::vector<ReplayRow> rows;
  for (int64_t t : at) {
    ReplayRow r;
    r.at_ms = t;
    r.instrument = "cu2502";
    rows.push_back(r);
  }
  return rows;
}

TEST(SimBrokerQuoteReplay, RowsFallDueAtTheFilesPaceTimesTheSpeed) {
  // At speed 2 the file's offsets are halved and added to the start time: 100 falls due at 1000 +
  // 50 = 1050, and 250 at 1000 + 125 = 1125.
  QuoteReplay replay(RowsAt({0, 100, 250}), 2.0, false);
  EXPECT_TRUE(replay.TakeDue(5000).empty());  // not started
  replay.Start(1000);
  EXPECT_EQ(replay.TakeDue(1000).size(), 1u);
  EXPECT_TRUE(replay.TakeDue(1049).empty());
  uint64_t due = 0;
  ASSERT_TRUE(replay.NextDue(&due));
  EXPECT_EQ(due, 1050u);
  EXPECT_EQ(replay.TakeDue(1050).size(), 1u);
  ASSERT_TRUE(replay.NextDue(&due));
  EXPECT_EQ(due, 1125u);
  // A late call still hands out the row that was due at 1125. It is the last one, and without
  // looping the replay stops.
  EXPECT_EQ(replay.TakeDue(9000).size(), 1u);
  EXPECT_FALSE(replay.running());
  EXPECT_FALSE(replay.NextDue(&due));
}

TEST(SimBrokerQuoteReplay, LoopStartsAgainAfterAPause) {
  // The round ends at 100 and the next begins 1000 ms later, at 1100. Only its first row is due
  // then, as the second follows at 1200.
  QuoteReplay replay(RowsAt({0, 100}), 1.0, true);
  replay.Start(0);
  EXPECT_EQ(replay.TakeDue(100).size(), 2u);  // one round per call at most
  uint64_t due = 0;
  ASSERT_TRUE(replay.NextDue(&due));
  EXPECT_EQ(due, 1100u);
  EXPECT_TRUE(replay.TakeDue(1099).empty());
  EXPECT_EQ(replay.TakeDue(1100).size(), 1u);
  EXPECT_TRUE(replay.running());
}

}  // namespace
}  // namespace simbroker::test
