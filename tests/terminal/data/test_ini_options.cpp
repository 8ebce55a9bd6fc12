// The terminal's options in config.ini: defaults for what is missing, whole numbers
// only, GBK texts, and a save that writes only the terminal's ten keys.
#include <gtest/gtest.h>

#include <functional>

#include "common/gbk.h"
#include "terminal/data/ini_options.h"
#include "tests/support/program_folder.h"

namespace {

using corvane::test::ProgramFolder;

class IniOptionsTest : public testing::Test {
 protected:
  // A null pointer leaves config.ini as it is: missing in a fresh folder, or as the last save
  // wrote it. The tests use this to read a saved file back.
  TIniOptions Load(const char* contents) {
    if (contents) folder_.write_file("config.ini", contents);
    TIniOptions options;
    options.LoadOptions(path());
    return options;
  }
  std::string path() const { return folder_.file("config.ini"); }

  ProgramFolder folder_;
};

// app_version is left out because one of the callers sets it in its file. The other values must be
// the same for a missing file and for one that lacks these keys.
void ExpectTableDefaults(const TIniOptions& o) {
  EXPECT_EQ(o.investor_id, "");
  EXPECT_FALSE(o.confirm);
  EXPECT_EQ(o.default_size, 1);
  EXPECT_TRUE(o.single_click);
  EXPECT_EQ(o.main_instrument, "");
  EXPECT_FALSE(o.jzjy || o.auto_login || o.admin || o.check_instruments || o.gd || o.celue ||
               o.check_position || o.receive);
  EXPECT_EQ(o.skin, "");
  EXPECT_EQ(o.server_name, "");
  EXPECT_EQ(o.title, "对冲交易");
  EXPECT_EQ(o.server_ip, "127.0.0.1");
  EXPECT_EQ(o.port, 19000);
  EXPECT_EQ(o.items, "*");
  EXPECT_EQ(o.cipher_key, "QWPZX");
}

// The zeros of an object that has not loaded anything differ from the defaults that LoadOptions
// applies, such as a default size of 1.
TEST_F(IniOptionsTest, CreatedEmpty) {
  const TIniOptions o;
  EXPECT_EQ(o.default_size, 0);
  EXPECT_FALSE(o.single_click);
  EXPECT_EQ(o.title, "");
  EXPECT_EQ(o.app_version, 0);
}

// Without config.ini the table's defaults apply (not zeros: a ladder order of 0 lots).
TEST_F(IniOptionsTest, MissingFileReadsAsOneWithoutKeys) {
  const TIniOptions o = Load(nullptr);
  ExpectTableDefaults(o);
  EXPECT_EQ(o.app_version, 1);

  // Saving creates the missing file. Options that were loaded but are not among the ten keys, such
  // as title, server address and port, do not appear in it.
  ASSERT_TRUE(o.SaveOptions(path()));
  EXPECT_EQ(folder_.read_file("config.ini"),
            "[FUTURES]\nINVESTOR_ID=\n\n[APP]\nCONFIRM1=0\nDEFAULTSIZE=1\nSINGLECLICK=1\n"
            "MAININSTRUMENT=\nJZJY=0\nSKIN=\nSVRNAME=\nAUTO=0\nAPPVer=1\n");
}

TEST_F(IniOptionsTest, OnlyAppVersionTakesDefaultsForEveryOtherKey) {
  const TIniOptions o = Load("[APP]\nAPPVer=20160523\n");
  ExpectTableDefaults(o);
  EXPECT_EQ(o.app_version, 20160523);
}

TEST_F(IniOptionsTest, NumbersMustBeWholeNumbers) {
  struct Case {
    const char* line;
    std::function<int(const TIniOptions&)> field;
    int expected;
  };
  // A text that is no whole number, or one like 99999999999 that does not fit an int, gives the
  // key's own default: 1 for DEFAULTSIZE and SINGLECLICK, 0 for AUTO. A sign is accepted once and
  // negative sizes pass unchanged. For switches, any whole number but 0 counts as on, hence 2 and
  // -1 read as 1.
  const Case cases[] = {
      {"DEFAULTSIZE=5", [](auto& o) { return o.default_size; }, 5},
      {"DEFAULTSIZE=abc", [](auto& o) { return o.default_size; }, 1},
      {"DEFAULTSIZE=12abc", [](auto& o) { return o.default_size; }, 1},
      {"DEFAULTSIZE=1.5", [](auto& o) { return o.default_size; }, 1},
      {"DEFAULTSIZE=", [](auto& o) { return o.default_size; }, 1},
      {"DEFAULTSIZE=99999999999", [](auto& o) { return o.default_size; }, 1},
      {"DEFAULTSIZE=-3", [](auto& o) { return o.default_size; }, -3},
      {"DEFAULTSIZE=+7", [](auto& o) { return o.default_size; }, 7},
      {"DEFAULTSIZE=+-7", [](auto& o) { return o.default_size; }, 1},
      {"SINGLECLICK=0", [](auto& o) { return int{o.single_click}; }, 0},
      {"SINGLECLICK=x", [](auto& o) { return int{o.single_click}; }, 1},
      {"AUTO=2", [](auto& o) { return int{o.auto_login}; }, 1},
      {"AUTO=-1", [](auto& o) { return int{o.auto_login}; }, 1},
      {"AUTO=yes", [](auto& o) { return int{o.auto_login}; }, 0},
  };
  for (const Case& c : cases) {
    // Load overwrites config.ini, so no case sees the key of the one before.
    const TIniOptions o = Load((std::string("[APP]\n") + c.line + "\n").c_str());
    EXPECT_EQ(c.field(o), c.expected) << c.line;
  }
}

TEST_F(IniOptionsTest, TextsAreGbkInTheFileAndUtf8InMemory) {
  const std::string title = utf8_to_gbk("岑舟对冲");
  const std::string skin = utf8_to_gbk("深蓝");
  TIniOptions o = Load(("[APP]\nTITLE=" + title + "\nSKIN=" + skin + "\n").c_str());
  EXPECT_EQ(o.title, "岑舟对冲");
  EXPECT_EQ(o.skin, "深蓝");

  // The way back: the text set in memory as UTF-8 must be converted again when saved, and skin,
  // which was not touched, must come out with the same bytes it was read from.
  o.investor_id = "用户1";
  ASSERT_TRUE(o.SaveOptions(path()));
  const std::string text = folder_.read_file("config.ini");
  EXPECT_NE(text.find("INVESTOR_ID=" + utf8_to_gbk("用户1") + "\n"), std::string::npos);
  EXPECT_NE(text.find("SKIN=" + skin + "\n"), std::string::npos);
  EXPECT_EQ(Load(nullptr).investor_id, "用户1");
}

// ADMIN is read, never written: an edit in the file survives the shutdown's save, and
// every key the terminal does not own stays as it was.
TEST_F(IniOptionsTest, SaveKeepsWhatItDoesNotOwn) {
  // Sections, a comment line and the key LIMIT that belong to others, mixed with keys the terminal
  // reads or writes.
  const std::string before =
      "; gateway and service settings\n"
      "[MQ]\nHOST=127.0.0.1\nPORT=5678\n\n"
      "[FUTURES]\nINVESTOR_ID=old\n\n"
      "[APP]\nLIMIT=cu|10\nADMIN=1\nTITLE=T\nDEFAULTSIZE=3\n";
  TIniOptions o = Load(before.c_str());
  EXPECT_TRUE(o.admin);
  o.investor_id = "new";
  o.default_size = 4;
  // admin and title are changed in memory to show that the save ignores them: the file keeps
  // ADMIN=1 and TITLE=T.
  o.admin = false;
  o.title = "changed";
  ASSERT_TRUE(o.SaveOptions(path()));
  // Owned keys already present are replaced where they stand, as DEFAULTSIZE=4 shows. Those
  // missing are added at the end of their section.
  EXPECT_EQ(folder_.read_file("config.ini"),
            "; gateway and service settings\n"
            "[MQ]\nHOST=127.0.0.1\nPORT=5678\n\n"
            "[FUTURES]\nINVESTOR_ID=new\n\n"
            "[APP]\nLIMIT=cu|10\nADMIN=1\nTITLE=T\nDEFAULTSIZE=4\nCONFIRM1=0\nSINGLECLICK=1\n"
            "MAININSTRUMENT=\nJZJY=0\nSKIN=\nSVRNAME=\nAUTO=0\nAPPVer=1\n");
  EXPECT_TRUE(Load(nullptr).admin);
}

TEST_F(IniOptionsTest, SaveReportsWhatCannotBeWritten) {
  TIniOptions o = Load(nullptr);
  // A line break inside a value would start a new line in the file and could read as another key,
  // so this value cannot be stored.
  o.server_name = "two\nlines";
  EXPECT_FALSE(o.SaveOptions(path()));
  EXPECT_EQ(Load(nullptr).server_name, "");  // refused, the other keys were written
  EXPECT_EQ(Load(nullptr).default_size, 1);
  // The save does not create missing folders. It reports failure instead.
  EXPECT_FALSE(o.SaveOptions(folder_.file("no/such/folder/config.ini")));
}

}  // namespace
