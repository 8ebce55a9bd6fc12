/*
 * Checks the profile functions that read and write INI files, and the reader class beside them, on
 * real files. The fixture gives each of its tests a fresh temporary folder and one path inside it.
 * A test writes raw bytes there, calls the functions on that path, then compares the returned
 * values or the bytes read back. Several rules stand in tables that a loop runs row by row, so a
 * new case is usually a new row. The reader class is tested without the fixture.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/ini_reader.h"

namespace fs = std::filesystem;

namespace {

class IniFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "ini-XXXXXX").string();
    // mkdtemp writes the real name into the string it is given, so templ must be writable and
    // folder_ can only be built afterwards. A fatal failure here makes the framework skip the test
    // body.
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    folder_ = templ + "/";
    path_ = folder_ + "config.ini";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  void write(const std::string& text) const {
    // Each call replaces the whole file. The stream is a temporary, closed at the semicolon, so
    // the function called next sees the full text. Binary mode keeps \r\n as given.
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
  }
  std::string read() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The default is a text no test file holds, so a missing key can be told from a key whose value
  // is empty.
  std::string get(const char* section, const char* key, const char* def = "<none>") const {
    return get_profile_string(section, key, def, path_.c_str());
  }
  std::vector<std::string> folder_entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder_)) names.push_back(e.path().filename());
    return names;
  }

  std::string folder_;
  std::string path_;
};

TEST_F(IniFile, ReadsWithTheProfileRules) {
  write(
      "; comment=no\r\n"
      "[APP]\r\n"
      "  LIMIT =   cu|10   \r\n"
      "Name=first\r\n"
      "name=second\r\n"
      "Quoted=\"  spaced  \"\r\n"
      "Single='x'\r\n"
      "Half=\"x\r\n"
      "Empty=\r\n"
      "Equals=a=b\r\n"
      "NoEquals\r\n"
      ";Hidden=1\r\n"
      "[ app ]\r\n"
      "Other=from the second section\r\n"
      "[Trade]\n"
      "Gbk=\xD6\xD0\xCE\xC4\n"
      "last=no newline");
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"APP", "LIMIT", "cu|10"},        // blanks around key and value
      {"app", "limit", "cu|10"},        // case-insensitive
      {"  APP ", " LIMIT ", "cu|10"},   // the caller's names are trimmed too
      {"APP", "NAME", "first"},         // the first match wins
      {"APP", "Quoted", "  spaced  "},  // quotes around the whole value go
      {"APP", "Single", "x"},           //
      {"APP", "Half", "\"x"},           // unbalanced quotes stay
      {"APP", "Empty", ""},             //
      {"APP", "Equals", "a=b"},         // the first '=' separates
      {"APP", "NoEquals", "<none>"},    // not a key line
      {"APP", "Hidden", "<none>"},      // a comment
      {"APP", "comment", "<none>"},     // comments outside sections too
      {"APP", "Other", "<none>"},       // only the first section of a name counts
      {"trade", "gbk", "\xD6\xD0\xCE\xC4"},
      {"Trade", "last", "no newline"},
      {"Missing", "LIMIT", "<none>"},
      {"APP", "Missing", "<none>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(get(c.section, c.key), c.expected) << c.section << "/" << c.key;
  }
}

TEST_F(IniFile, DefaultsAndCutting) {
  write("[A]\nlong=abcdefgh\ngbk=a\xD6\xD0\xCE\xC4\n");
  // A missing file, and a default with trailing blanks (they go, leading ones stay).
  EXPECT_EQ(get_profile_string("A", "x", " def  ", (folder_ + "none.ini").c_str()), " def");
  EXPECT_EQ(get_profile_string("A", "x", nullptr, path_.c_str()), "");

  // The size counts the terminating zero, the result does not. The gbk value is one ASCII byte and
  // two characters of two bytes. Size 4 has room for 3 bytes, "a" and one character; size 5 has
  // room for 4, which would split the second character, so the result stays 3.
  struct Case {
    const char* key;
    int size;
    const char* expected;
    int result;
  } cases[] = {
      {"long", 5, "abcd", 4},      {"long", 1, "", 0},
      {"long", 64, "abcdefgh", 8}, {"gbk", 4, "a\xD6\xD0", 3},  // a GBK character is never cut
      {"gbk", 5, "a\xD6\xD0", 3},  {"missing", 3, "de", 2},
  };
  for (const auto& c : cases) {
    char out[80];
    // Filling the buffer first gives the byte at out[c.size] a known value, so a write one past
    // the stated size shows. Sizes in the table must stay below 80 for that index to exist.
    std::memset(out, 'G', sizeof(out));
    EXPECT_EQ(get_profile_string("A", c.key, "def", out, c.size, path_.c_str()), c.result)
        << c.key << c.size;
    EXPECT_STREQ(out, c.expected) << c.key << c.size;
    EXPECT_EQ(out[c.size], 'G') << "past the buffer";
  }
  char untouched = 'G';
  EXPECT_EQ(get_profile_string("A", "long", "", &untouched, 0, path_.c_str()), 0);
  EXPECT_EQ(untouched, 'G');
}

TEST_F(IniFile, IntegersTakeTheLeadingDecimalNumber) {
  write(
      "[N]\n"
      "plain=42\n"
      "negative=-17\n"
      "plus=+8\n"
      "trailing=12abc\n"
      "word=abc\n"
      "empty=\n"
      "spaced=  7  \n"
      "quoted=\"9\"\n"
      "huge=99999999999\n"
      "hex=0x10\n");
  // The default 5 differs from 0 to separate two outcomes: a missing key or an empty value gives
  // 5, while text that does not start with a number gives 0. "0x10" stops at the x and gives 0,
  // and a number too large for int is held at 2147483647.
  struct Case {
    const char* key;
    int expected;
  } cases[] = {{"plain", 42},        {"negative", -17}, {"plus", 8},   {"trailing", 12},
               {"word", 0},          {"empty", 5},      {"spaced", 7}, {"quoted", 9},
               {"huge", 2147483647}, {"hex", 0},        {"missing", 5}};
  for (const auto& c : cases) {
    EXPECT_EQ(get_profile_int("N", c.key, 5, path_.c_str()), c.expected) << c.key;
  }
  EXPECT_EQ(get_profile_int("N", "plain", 5, (folder_ + "none.ini").c_str()), 5);
}

TEST_F(IniFile, WriteReplacesTheValueAndKeepsEverythingElse) {
  // The write asks for "app" and "limit" in lower case, yet the file keeps its own spelling and
  // the blanks around '='. Only the blanks after the old value go. The key of the same name under
  // [Trade] must not change.
  const std::string before =
      "; settings of the terminal\r\n"
      "[APP]\r\n"
      "LIMIT = cu|10   \r\n"
      "  ; keep me\r\n"
      "Other=1\r\n"
      "\r\n"
      "[Trade]\r\n"
      "limit=untouched\r\n";
  write(before);
  ASSERT_TRUE(write_profile_string("app", "limit", "al|5", path_.c_str()));
  EXPECT_EQ(read(),
            "; settings of the terminal\r\n"
            "[APP]\r\n"
            "LIMIT = al|5\r\n"
            "  ; keep me\r\n"
            "Other=1\r\n"
            "\r\n"
            "[Trade]\r\n"
            "limit=untouched\r\n");
  EXPECT_EQ(get("APP", "LIMIT"), "al|5");
}

TEST_F(IniFile, WriteAddsKeysAndSections) {
  // Placement rules behind the rows: a new key goes after the last key line of its section, ahead
  // of comments and blank lines that follow. A new section is set off by one blank line, except in
  // an empty file. Added lines take the file's own line ending, and a last line without one is
  // completed first.
  struct Case {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
  } cases[] = {
      {"key at the end of its section, before the blank line and the next section",
       "[A]\nx=1\n; note\n\n[B]\ny=2\n", "a", "new", "v", "[A]\nx=1\nnew=v\n; note\n\n[B]\ny=2\n"},
      {"key into an empty section", "[A]\n[B]\n", "A", "k", "v", "[A]\nk=v\n[B]\n"},
      {"key after a last line without newline", "[A]\nx=1", "A", "k", "v", "[A]\nx=1\nk=v\n"},
      {"new section at the end", "[A]\nx=1\n", "B", "k", "v", "[A]\nx=1\n\n[B]\nk=v\n"},
      {"new section after a file without newline", "[A]\nx=1", "B", "k", "v",
       "[A]\nx=1\n\n[B]\nk=v\n"},
      {"new section in a CRLF file", "[A]\r\nx=1\r\n", "B", "k", "v",
       "[A]\r\nx=1\r\n\r\n[B]\r\nk=v\r\n"},
      {"empty file", "", "A", "k", "v", "[A]\nk=v\n"},
      {"GBK bytes pass through", "[A]\nk=old\n", "A", "k", "\xD6\xD0\xCE\xC4",
       "[A]\nk=\xD6\xD0\xCE\xC4\n"},
      {"null value removes the first match", "[A]\nk=1\nK=2\nz=3\n", "A", "k", nullptr,
       "[A]\nK=2\nz=3\n"},
      {"removing a missing key changes nothing", "[A]\nz=3\n", "A", "k", nullptr, "[A]\nz=3\n"},
      {"null key removes the section", "[A]\nk=1\n[B]\nm=2\n[C]\n", "b", nullptr, nullptr,
       "[A]\nk=1\n[C]\n"},
      {"the byte order mark stays", "\xEF\xBB\xBF[A]\nk=1\n", "A", "k", "2",
       "\xEF\xBB\xBF[A]\nk=2\n"},
  };
  for (const auto& c : cases) {
    write(c.before);
    EXPECT_TRUE(write_profile_string(c.section, c.key, c.value, path_.c_str())) << c.name;
    EXPECT_EQ(read(), c.after) << c.name;
  }
}

TEST_F(IniFile, WriteCreatesAMissingFileWithMode0644) {
  ASSERT_FALSE(fs::exists(path_));
  EXPECT_TRUE(write_profile_string("APP", "LIMIT", "cu|10", path_.c_str()));
  EXPECT_EQ(read(), "[APP]\nLIMIT=cu|10\n");
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  // Removing from a missing file creates nothing.
  std::string other = folder_ + "other.ini";
  EXPECT_TRUE(write_profile_string("APP", "LIMIT", nullptr, other.c_str()));
  EXPECT_FALSE(fs::exists(other));
}

TEST_F(IniFile, WriteKeepsTheFileModeAndLeavesNoTemporaryFile) {
  write("[Account]\npassword=old\n");
  // A writer that swaps in a new file could lose the mode or leave its working copy behind. Mode
  // 0600 differs from the 0644 of a newly created file, so a lost mode shows.
  ASSERT_EQ(chmod(path_.c_str(), 0600), 0);
  EXPECT_TRUE(write_profile_string("Account", "password", "new", path_.c_str()));
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"config.ini"});
}

TEST_F(IniFile, WriteThroughALinkKeepsTheLink) {
  std::string real = folder_ + "real.ini";
  std::ofstream(real) << "[A]\nk=1\n";
  fs::create_symlink(real, path_);
  EXPECT_TRUE(write_profile_string("A", "k", "2", path_.c_str()));
  // Reading through path_ alone would also succeed if the link had been replaced by a regular
  // file, so the link itself is checked first.
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(read(), "[A]\nk=2\n");
}

TEST_F(IniFile, WriteRefusesTextsThatWouldBreakTheFile) {
  const std::string before = "[A]\nk=1\n";
  write(before);
  // Each row would change how the file parses: a line break starts a new line, '=' moves the split
  // between key and value, a leading '[' makes the key look like a section, and ']' ends a section
  // name early.
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"A", "k", "1\n[B]\nx=2"}, {"A", "k", "1\r"}, {"A", "k\nx", "1"},
      {"A", "a=b", "1"},         {"A", "", "1"},    {"A", "[B", "1"},
      {"A\n", "k", "1"},         {"A]", "k", "1"},  {nullptr, "k", "1"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(write_profile_string(c.section, c.key, c.value, path_.c_str()));
  }
  EXPECT_EQ(read(), before);
  EXPECT_FALSE(write_profile_string("A", "k", "1", (folder_ + "no/such/dir.ini").c_str()));
}

// After the folder exists only EXPECT checks follow, so a failed one does not return early and the
// removal at the end still runs.
TEST(IniReader, ForwardsToTheFileItNames) {
  std::string templ = (fs::temp_directory_path() / "inireader-XXXXXX").string();
  ASSERT_NE(mkdtemp(templ.data()), nullptr);
  std::string path = templ + "/config.ini";
  std::ofstream(path) << "[APP]\nLIMIT=  cu|10  \nCount=12\n";

  IniReader reader;
  EXPECT_STREQ(reader.File(), "");
  EXPECT_TRUE(reader.SetFile(path.c_str()));
  EXPECT_STREQ(reader.File(), path.c_str());
  char out[32];
  EXPECT_STREQ(reader.ReadStringTrim("APP", "LIMIT", "", out, sizeof(out)), "cu|10");
  // The trimming read strips both ends of the default as well, unlike get_profile_string, which
  // keeps leading blanks.
  EXPECT_STREQ(reader.ReadStringTrim("APP", "missing", "  dflt  ", out, sizeof(out)), "dflt");
  EXPECT_EQ(reader.ReadString("APP", "missing", "dflt", out, sizeof(out)), 0);
  EXPECT_STREQ(out, "dflt");
  EXPECT_EQ(reader.ReadInt("app", "count", 0), 12);
  EXPECT_EQ(reader.ReadInt("APP", "missing", 3), 3);

  // Read fresh on every call.
  write_profile_string("APP", "Count", "13", path.c_str());
  EXPECT_EQ(reader.ReadInt("APP", "Count", 0), 13);
  // Clear does not make the reader forget its file: the next read still finds 13.
  reader.Clear();
  EXPECT_EQ(reader.ReadInt("APP", "Count", 0), 13);
  fs::remove_all(templ);
}

TEST(IniReader, SetFileKeepsAtMost1023Characters) {
  // An overlong name is cut without an error: SetFile still returns true, and a null name becomes
  // an empty one.
  std::string long_path(2000, 'p');
  IniReader reader;
  EXPECT_TRUE(reader.SetFile(long_path.c_str()));
  EXPECT_EQ(std::string(reader.File()), long_path.substr(0, 1023));
  EXPECT_EQ(reader.ReadInt("A", "b", 7), 7);  // no such file
  EXPECT_TRUE(reader.SetFile(nullptr));
  EXPECT_STREQ(reader.File(), "");
}

}  // namespace
