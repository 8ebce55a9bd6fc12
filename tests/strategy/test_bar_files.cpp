// Bar files: fixtures load and are written back byte for byte with their text twins;
// minute words, years, trailing bytes, unsafe ids and a save that cannot complete.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "common/clock.h"
#include "strategy/bar_file.h"
#include "strategy/kdata.h"
#include "strategy/trading_day.h"
#include "tests/strategy/strategy_fixture.h"

namespace {

using strategy_test::Bar;
using strategy_test::ReadFile;

// mktime fills in the weekday, which the trading day rules need, and -1 lets the library decide on
// summer time. That can shift the hour, so it is set again afterwards. Minutes and seconds are 0.
std::tm LocalTime(int year, int month, int day, int hour) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_isdst = -1;
  std::mktime(&t);
  t.tm_hour = hour;
  return t;
}
std::tm g_bar_clock{};
// The source is a plain function without arguments, so the time it returns sits in a global that a
// test may change while a series is in use.
std::tm BarClock() { return g_bar_clock; }

class BarFiles : public strategy_test::StrategyFolderTest {
 protected:
  // Bars load up to the current trading day: the last day minute files can hold, unless a
  // case sets another.
  void SetUp() override {
    StrategyFolderTest::SetUp();
    g_bar_clock = LocalTime(2035, 12, 31, 10);
    set_local_time_source(&BarClock);
  }
  // The source is a process-wide setting, so leaving it in place would give later tests the fake
  // time.
  void TearDown() override { set_local_time_source(nullptr); }
  std::string Fixture(const std::string& name) {
    return ReadFile(std::string(CORVANE_STRATEGY_TEST_DATA) + "/" + name);
  }
  std::string KdataFile(const std::string& name) { return folder_.file("kdata/" + name); }
  void PutKdataFile(const std::string& name, const std::string& bytes) {
    folder_.write_file("kdata/" + name, bytes);
  }
};

// Splits at line feeds. A final line feed adds no empty line, so "a\nb\n" and "a\nb" both give two
// lines; a last line without one is kept.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Loads a stored file, deletes it and saves the series, so the bytes compared must come from the
// bars in memory.
TEST_F(BarFiles, FixturesRoundTripByteForByte) {
  struct Case {
    const char* file;
    int kind;
    int bars;
  };
  // The kind is the length of a bar in minutes, with 1440 for a day.
  for (const Case& c :
       {Case{"IF2412.lc1", 1, 6}, Case{"IF2412.lc5", 5, 2}, Case{"IF2412.day", 1440, 2}}) {
    SCOPED_TRACE(c.file);
    const std::string bytes = Fixture(c.file);
    ASSERT_EQ(bytes.size(), c.bars * kBarRecordSize);
    PutKdataFile(c.file, bytes);
    KData series("IF2412", c.kind);
    ASSERT_EQ(series.GetSize(), c.bars);
    std::remove(KdataFile(c.file).c_str());

    series.SaveToFile();
    EXPECT_EQ(ReadFile(KdataFile(c.file)), bytes);
    // The text twin is compared line by line, so a missing final line feed makes no difference;
    // the binary file above must match exactly.
    EXPECT_EQ(Lines(ReadFile(KdataFile(std::string(c.file) + ".txt"))),
              Lines(Fixture(std::string(c.file) + ".txt")));
  }
}

TEST_F(BarFiles, MidnightBarLoadsAsTimeZeroInKeyOrder) {
  PutKdataFile("IF2412.lc1", Fixture("IF2412.lc1"));
  KData series("IF2412", 1);
  std::vector<int> oldest_first;
  st_kdata bar;
  // Index 0 is the newest bar, so counting down from the last index gives the oldest first. The
  // loop ends when GetAt refuses index -1.
  for (int i = series.GetSize() - 1; series.GetAt(i, &bar); --i) oldest_first.push_back(bar.time);
  // Time 0 stands after 2102 and before 1: the bars are not ordered by time of day alone, or
  // midnight would come first.
  EXPECT_EQ(oldest_first, (std::vector<int>{2101, 2102, 0, 1, 901, 901}));
}

// Writes both words low byte first and leaves the remaining bytes 0, so the prices of such a
// record read as 0.
BarRecord MinuteRecord(uint16_t packed_date, uint16_t minute_word) {
  BarRecord rec{};
  rec[0] = packed_date & 0xFF;
  rec[1] = packed_date >> 8;
  rec[2] = minute_word & 0xFF;
  rec[3] = minute_word >> 8;
  return rec;
}

// The bytes of a minute record of YYYYMMDD (packed as it stands, whatever the date) or of
// a day record, all prices `price`; `at` (offset 4 to 28) gets `odd` instead.
std::string Record(bool day, int date, uint16_t minute_word, float price, int at = 0,
                   float odd = 0) {
  BarRecord rec{};
  if (day) {
    // A day record holds the date as a plain number in four bytes, low byte first, instead of the
    // packed form used for minutes.
    for (int i = 0; i < 4; ++i) rec[i] = static_cast<unsigned char>(date >> (8 * i));
  } else {
    // The year counts from 2004 in steps of 2048, plus month and day: 20241226 gives 20 x 2048 +
    // 1226 = 42186. The year 2035 still fits in 16 bits (31 x 2048 + 1231 = 64719); 2036 would
    // begin at 65536 and wrap.
    rec = MinuteRecord(static_cast<uint16_t>((date / 10000 - 2004) * 2048 + date % 10000),
                       minute_word);
  }
  // Offsets 4, 8, 12 and 16 hold open, high, low and close, and 28 the average. The default `at`
  // of 0 matches none of them, so all five get the plain price; bytes 20 to 27 stay 0.
  for (int offset : {4, 8, 12, 16, 28}) {
    const float f = offset == at ? odd : price;
    std::memcpy(rec.data() + offset, &f, sizeof f);
  }
  // Built with an explicit length, because the record contains zero bytes that would end a C
  // string.
  return std::string(reinterpret_cast<const char*>(rec.data()), rec.size());
}

TEST_F(BarFiles, MinuteWordsAndTrailingBytes) {
  const uint16_t dec26 = (2024 - 2004) * 2048 + 1226;
  struct Case {
    uint16_t word;
    bool loaded;
    int time;
  };
  // The word counts minutes of the day: 541 = 9 x 60 + 1 is 09:01 and 1439 is 23:59. 1440 is
  // midnight and becomes time 0, while 0 means no bar, so the two must not be mixed up.
  const Case cases[] = {
      {0, false, 0}, {1440, true, 0}, {1, true, 1}, {541, true, 901}, {1439, true, 2359}};
  std::string bytes;
  for (const Case& c : cases) {
    BarRecord rec = MinuteRecord(dec26, c.word);
    st_kdata bar{};
    EXPECT_EQ(decode_minute_record(rec, 20241226, &bar),
              c.loaded ? RecordRead::kBar : RecordRead::kNoBar)
        << c.word;
    if (c.loaded) {
      EXPECT_EQ(bar.time, c.time) << c.word;
      EXPECT_EQ(bar.date, 20241226);
    }
    bytes.append(reinterpret_cast<const char*>(rec.data()), rec.size());
  }
  bytes.append(31, '\x01');  // a partial record at the end is damage: the file is kept aside
  PutKdataFile("X1.lc1", bytes);
  KData series("X1", 1);
  EXPECT_EQ(series.GetSize(), 4);
  // The file is rewritten with the four good bars. The record with word 0 and the 31 loose bytes
  // are gone from it.
  EXPECT_EQ(ReadFile(KdataFile("X1.lc1")).size(), 4 * kBarRecordSize);
}

// Tries the days on both sides of each end of the range, first on the encoder alone and then
// through a save and a reload.
TEST_F(BarFiles, MinuteFilesHoldYears2004To2035) {
  struct Case {
    int date;
    bool written;
  };
  const Case cases[] = {{20031231, false}, {20040101, true}, {20351231, true}, {20360101, false}};
  KData series("Y1", 1);
  for (const Case& c : cases) {
    st_kdata bar = Bar(c.date, 901, 1);
    BarRecord rec;
    EXPECT_EQ(encode_minute_record(bar, &rec), c.written) << c.date;
    // All four bars go into the series, including the two that cannot be encoded. The save has to
    // leave those out by itself.
    series.Add(bar);
  }
  series.SaveToFile();
  const std::string bytes = ReadFile(KdataFile("Y1.lc1"));
  ASSERT_EQ(bytes.size(), 2 * kBarRecordSize);

  g_bar_clock = LocalTime(2035, 12, 31, 10);  // bars are loaded up to the current trading day
  KData reloaded("Y1", 1);
  st_kdata oldest, newest;
  ASSERT_TRUE(reloaded.GetAt(1, &oldest));
  ASSERT_TRUE(reloaded.GetAt(0, &newest));
  EXPECT_EQ(oldest.date, 20040101);
  EXPECT_EQ(newest.date, 20351231);
  // The text twin leaves out the same two bars, so both files describe the same series.
  EXPECT_EQ(Lines(ReadFile(KdataFile("Y1.lc1.txt"))).size(), 2u);
}

TEST_F(BarFiles, UnsafeIdsNeverReachTheFileSystem) {
  const std::string long_id(31, 'a');
  // Path separators of both kinds, a leading dot, a control character and 31 characters are
  // refused; 30 are allowed. The literal with \x01 is split because a hex escape would take the
  // following b as another digit.
  const std::string ids[] = {"../x",
                             "a/b",
                             ".x",
                             long_id,
                             "a\x01"
                             "b",
                             "a\\b"};
  for (const std::string& id : ids) {
    EXPECT_FALSE(is_safe_file_id(id.c_str())) << id;
    for (int kind : {1, 5, 1440}) {
      // Construction may load and SaveToFile may write, so both are run for the three kinds with
      // an id that must not become a path.
      KData series(id.c_str(), kind);
      st_kdata bar = Bar(20241226, 901, 1);
      series.Add(bar);
      EXPECT_EQ(series.GetSize(), 1);  // the series still works in memory
      series.SaveToFile();
    }
  }
  EXPECT_TRUE(is_safe_file_id(std::string(30, 'a').c_str()));
  EXPECT_TRUE(is_safe_file_id("IF2412"));

  std::vector<std::string> files;
  // Looks through the whole test folder, since an id such as "../x" could land outside kdata. Log
  // files are left out because logging may write them in the meantime.
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder_.path()))
    if (e.is_regular_file() && e.path().filename().string().rfind("log", 0) != 0 &&
        e.path().parent_path().filename() != "log")
      files.push_back(e.path().string());
  // The message is built just when the expectation fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(files.empty()) << files.front();
}

// The binary file and its text twin have to stay a matching pair: if one of them cannot be
// replaced, the other must keep its old content too.
TEST_F(BarFiles, FailedSaveLeavesBothPreviousFiles) {
  struct Case {
    const char* blocked;  // where a folder stands in the way
  };
  for (const Case& c : {Case{"Z1.lc1.txt"}, Case{"Z1.lc1"}}) {
    SCOPED_TRACE(c.blocked);
    // Starts from an empty folder, because the case before left a directory where this one needs
    // to save a file.
    std::filesystem::remove_all(folder_.file("kdata"));
    KData series("Z1", 1);
    st_kdata bar = Bar(20241226, 901, 1);
    series.Add(bar);
    series.SaveToFile();
    const std::string old_binary = ReadFile(KdataFile("Z1.lc1"));
    const std::string old_text = ReadFile(KdataFile("Z1.lc1.txt"));
    ASSERT_EQ(old_binary.size(), kBarRecordSize);

    const std::string blocked = KdataFile(c.blocked);
    const std::string kept =
        std::string(c.blocked) == "Z1.lc1" ? KdataFile("Z1.lc1.txt") : KdataFile("Z1.lc1");
    std::filesystem::remove(blocked);
    // A directory under the target name cannot be replaced by a file, which makes this half of the
    // save fail while the other half could succeed.
    std::filesystem::create_directory(blocked);
    st_kdata more = Bar(20241226, 902, 2);
    series.Add(more);
    series.SaveToFile();
    EXPECT_TRUE(std::filesystem::is_directory(blocked));
    EXPECT_EQ(ReadFile(kept), kept == KdataFile("Z1.lc1") ? old_binary : old_text);
    // Files whose names begin with a dot are the temporaries of a save, and a failed save has to
    // remove them as well.
    for (const auto& e : std::filesystem::directory_iterator(folder_.file("kdata")))
      EXPECT_NE(e.path().filename().string()[0], '.') << "temporary left behind";
  }
}

// Damaged records are refused; the file is kept aside as "<file>.<stamp>.bad" with all
// its bytes, and its good bars load and are written back at once.
TEST_F(BarFiles, DamagedRecordsAreRefusedAndTheFileKeptAside) {
  g_bar_clock = LocalTime(2024, 12, 26, 10);                        // a Thursday morning
  const std::string good = Record(false, 20241226, 541, 3500);  // 09:01 today
  const std::string good_day = Record(true, 20241225, 0, 3500);
  struct Case {
    const char* what;
    bool day;
    std::string bytes;
    int loaded;
    bool damaged;
  };
  // `loaded` counts the good bars. A word of 0 is skipped without being damage, whereas 1441 is
  // damage. The case dated 2035 puts the bad record first, to show that the bars after it still
  // load.
  const Case cases[] = {
      {"sound records", false, good + Record(false, 20241226, 542, 3501), 2, false},
      {"the minute word 0 is no bar", false, good + Record(false, 20241226, 0, 1), 1, false},
      {"the minute word 1440 ends at midnight", false, good + Record(false, 20241226, 1440, 1), 2,
       false},
      {"minute word over 1440", false, good + Record(false, 20241226, 1441, 1), 1, true},
      {"month 13", false, good + Record(false, 20241326, 541, 1), 1, true},
      {"30 February", false, good + Record(false, 20240230, 541, 1), 1, true},
      {"all zero", false, good + std::string(kBarRecordSize, '\0'), 1, true},
      {"dated 2035", false, Record(false, 20351226, 541, 1) + good, 1, true},
      {"dated tomorrow", false, good + Record(false, 20241227, 541, 1), 1, true},
      {"close not a number", false, good + Record(false, 20241226, 542, 1, 16, NAN), 1, true},
      {"high infinite", false, good + Record(false, 20241226, 542, 1, 8, INFINITY), 1, true},
      {"open below 0", false, good + Record(false, 20241226, 542, 1, 4, -1), 1, true},
      {"average below 0", false, good + Record(false, 20241226, 542, 1, 28, -0.5f), 1, true},
      {"a partial record at the end", false, good + good.substr(0, 10), 1, true},
      {"sound day records", true, good_day + Record(true, 20241226, 0, 3501), 2, false},
      {"day date 0", true, good_day + Record(true, 0, 0, 1), 1, true},
      {"day in month 13", true, good_day + Record(true, 20241301, 0, 1), 1, true},
      {"day after today", true, good_day + Record(true, 20241227, 0, 1), 1, true},
      {"day price not a number", true, good_day + Record(true, 20241226, 0, 1, 12, NAN), 1, true},
  };
  char id[16];
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new id for each case keeps its files apart from those of the cases before, so the search
    // for ".bad" files finds its own.
    std::snprintf(id, sizeof id, "D%d", ++n);
    const std::string file = std::string(id) + (c.day ? ".day" : ".lc1");
    PutKdataFile(file, c.bytes);
    KData series(id, c.day ? kKindDay : kKindMinute);
    EXPECT_EQ(series.GetSize(), c.loaded);
    std::vector<std::string> bad;
    for (const std::string& name : folder_.list("kdata"))
      if (name.rfind(file + ".", 0) == 0 && name.size() > 4 &&
          name.compare(name.size() - 4, 4, ".bad") == 0)
        bad.push_back(name);
    if (!c.damaged) {
      EXPECT_TRUE(bad.empty());
      // Without damage, loading must not rewrite the file: the record with minute word 0 is still
      // in it.
      EXPECT_EQ(ReadFile(KdataFile(file)), c.bytes);  // untouched
      continue;
    }
    ASSERT_EQ(bad.size(), 1u);
    // The stamp comes from the fake clock, 26 December 2024 at 10:00:00, which makes the name
    // predictable.
    EXPECT_EQ(bad[0].substr(file.size()), ".20241226-100000.bad");
    EXPECT_EQ(ReadFile(KdataFile(bad[0])), c.bytes);
    EXPECT_EQ(ReadFile(KdataFile(file)).size(), c.loaded * kBarRecordSize);  // the good bars
    // Loads the rewritten file to show that the bars saved after the damage form a readable series
    // with the same count.
    KData again(id, c.day ? kKindDay : kKindMinute);
    EXPECT_EQ(again.GetSize(), c.loaded);
  }
}

TEST(TradingDay, TheNewestDayABarMayCarry) {
  struct Case {
    const char* what;
    std::tm now;
    int latest;
  };
  // From 20:00 on, the next day counts, and weekends are skipped: Friday night and the hours after
  // it belong to Monday the 30th. Holidays are not known here, so New Year's Eve night gives 1
  // January.
  const Case cases[] = {
      {"Thursday morning", LocalTime(2024, 12, 26, 10), 20241226},
      {"Thursday 19:59", LocalTime(2024, 12, 26, 19), 20241226},
      {"Thursday night", LocalTime(2024, 12, 26, 20), 20241227},
      {"Friday night", LocalTime(2024, 12, 27, 21), 20241230},
      {"Saturday after midnight", LocalTime(2024, 12, 28, 1), 20241230},
      {"Sunday", LocalTime(2024, 12, 29, 15), 20241230},
      {"New Year's Eve night", LocalTime(2024, 12, 31, 22), 20250101},
  };
  for (const Case& c : cases) {
    g_bar_clock = c.now;
    // This test has no fixture, so it sets the time source itself and has to take it out again
    // below.
    set_local_time_source(&BarClock);
    EXPECT_EQ(latest_trading_day(), c.latest) << c.what;
  }
  // A live quote's trading day counts too.
  g_bar_clock = LocalTime(2024, 12, 26, 10);
  note_quote_trading_day(20991301);  // no date: ignored
  EXPECT_EQ(latest_trading_day(), 20241226);
  // Noted after the table has run, because a later quote day outranks the clock: 20250103 would
  // replace the 20241226 expected above.
  note_quote_trading_day(20250103);
  EXPECT_EQ(latest_trading_day(), 20250103);
  set_local_time_source(nullptr);

  EXPECT_TRUE(is_calendar_date(20240229));
  EXPECT_FALSE(is_calendar_date(20230229));
  // Years divisible by 100 are leap years just when 400 divides them too, so 1900 has no 29
  // February and 2000 has one.
  EXPECT_FALSE(is_calendar_date(19000229));
  EXPECT_TRUE(is_calendar_date(20000229));
  EXPECT_FALSE(is_calendar_date(20241200));
  // Splits into year 899, month 12 and day 31. Month and day are possible, so it is the year that
  // gets it refused.
  EXPECT_FALSE(is_calendar_date(8991231));
}

}  // namespace
