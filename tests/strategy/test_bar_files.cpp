// Bar files: fixtures load and are written back byte for byte with their text twins;
// minute words, years, trailing bytes, unsafe ids and a save that cannot complete.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "strategy/bar_file.h"
#include "strategy/kdata.h"
#include "tests/strategy/strategy_fixture.h"

namespace {

using strategy_test::Bar;
using strategy_test::ReadFile;

class BarFiles : public strategy_test::StrategyFolderTest {
 protected:
  std::string Fixture(const std::string& name) {
    return ReadFile(std::string(CORVANE_STRATEGY_TEST_DATA) + "/" + name);
  }
  std::string KdataFile(const std::string& name) { return folder_.file("kdata/" + name); }
  void PutKdataFile(const std::string& name, const std::string& bytes) {
    folder_.write_file("kdata/" + name, bytes);
  }
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

TEST_F(BarFiles, FixturesRoundTripByteForByte) {
  struct Case {
    const char* file;
    int kind;
    int bars;
  };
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
    EXPECT_EQ(Lines(ReadFile(KdataFile(std::string(c.file) + ".txt"))),
              Lines(Fixture(std::string(c.file) + ".txt")));
  }
}

TEST_F(BarFiles, MidnightBarLoadsAsTimeZeroInKeyOrder) {
  PutKdataFile("IF2412.lc1", Fixture("IF2412.lc1"));
  KData series("IF2412", 1);
  std::vector<int> oldest_first;
  st_kdata bar;
  for (int i = series.GetSize() - 1; series.GetAt(i, &bar); --i) oldest_first.push_back(bar.time);
  EXPECT_EQ(oldest_first, (std::vector<int>{2101, 2102, 0, 1, 901, 901}));
}

BarRecord MinuteRecord(uint16_t packed_date, uint16_t minute_word) {
  BarRecord rec{};
  rec[0] = packed_date & 0xFF;
  rec[1] = packed_date >> 8;
  rec[2] = minute_word & 0xFF;
  rec[3] = minute_word >> 8;
  return rec;
}

TEST_F(BarFiles, MinuteWordsAndTrailingBytes) {
  const uint16_t dec26 = (2024 - 2004) * 2048 + 1226;
  struct Case {
    uint16_t word;
    bool loaded;
    int time;
  };
  const Case cases[] = {
      {0, false, 0}, {1440, true, 0}, {1, true, 1}, {541, true, 901}, {1439, true, 2359}};
  std::string bytes;
  for (const Case& c : cases) {
    BarRecord rec = MinuteRecord(dec26, c.word);
    st_kdata bar{};
    EXPECT_EQ(decode_minute_record(rec, &bar), c.loaded) << c.word;
    if (c.loaded) {
      EXPECT_EQ(bar.time, c.time) << c.word;
      EXPECT_EQ(bar.date, 20241226);
    }
    bytes.append(reinterpret_cast<const char*>(rec.data()), rec.size());
  }
  bytes.append(31, '\x01');  // a partial record at the end is ignored
  PutKdataFile("X1.lc1", bytes);
  KData series("X1", 1);
  EXPECT_EQ(series.GetSize(), 4);
}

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
    series.Add(bar);
  }
  series.SaveToFile();
  const std::string bytes = ReadFile(KdataFile("Y1.lc1"));
  ASSERT_EQ(bytes.size(), 2 * kBarRecordSize);

  KData reloaded("Y1", 1);
  st_kdata oldest, newest;
  ASSERT_TRUE(reloaded.GetAt(1, &oldest));
  ASSERT_TRUE(reloaded.GetAt(0, &newest));
  EXPECT_EQ(oldest.date, 20040101);
  EXPECT_EQ(newest.date, 20351231);
  EXPECT_EQ(Lines(ReadFile(KdataFile("Y1.lc1.txt"))).size(), 2u);
}

TEST_F(BarFiles, UnsafeIdsNeverReachTheFileSystem) {
  const std::string long_id(31, 'a');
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
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder_.path()))
    if (e.is_regular_file() && e.path().filename().string().rfind("log", 0) != 0 &&
        e.path().parent_path().filename() != "log")
      files.push_back(e.path().string());
  EXPECT_TRUE(files.empty()) << files.front();
}

TEST_F(BarFiles, FailedSaveLeavesBothPreviousFiles) {
  struct Case {
    const char* blocked;  // where a folder stands in the way
  };
  for (const Case& c : {Case{"Z1.lc1.txt"}, Case{"Z1.lc1"}}) {
    SCOPED_TRACE(c.blocked);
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
    std::filesystem::create_directory(blocked);
    st_kdata more = Bar(20241226, 902, 2);
    series.Add(more);
    series.SaveToFile();
    EXPECT_TRUE(std::filesystem::is_directory(blocked));
    EXPECT_EQ(ReadFile(kept), kept == KdataFile("Z1.lc1") ? old_binary : old_text);
    for (const auto& e : std::filesystem::directory_iterator(folder_.file("kdata")))
      EXPECT_NE(e.path().filename().string()[0], '.') << "temporary left behind";
  }
}

}  // namespace
