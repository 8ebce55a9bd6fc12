/*
 * Runs the text, time, network-adapter and file helpers, mostly over tables of inputs and expected
 * results. In-place helpers get a fresh writable copy per case; many output buffers start with
 * junk or have 'G' bytes around them, so a missing terminator or a stray write shows. Tests that
 * check times set TZ and call tzset first, because the zone belongs to the whole process and stays
 * set for later tests. File tests use temporary paths and remove them at the end.
 */
#include <gtest/gtest.h>
#include <net/if_arp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "common/text_helpers.h"

namespace fs = std::filesystem;

namespace {

// Binary mode and the stream buffer bring NUL bytes and line breaks through unchanged. A file that
// cannot be opened gives an empty string.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The process id keeps test processes that run at the same time off each other's files.
std::string temp_path(const char* name) {
  return (fs::temp_directory_path() / (std::to_string(getpid()) + "-" + name)).string();
}

using InPlace = char* (*)(char*);

// The helpers differ in what they cut: trim takes blanks and tabs at the front and also line
// breaks at the end, trim_right works at the end alone, and trim_blanks leaves line breaks. In the
// first input, "\tab" is a tab followed by "ab".
TEST(TextHelpers, TrimFamily) {
  struct Case {
    const char* name;
    InPlace fn;
    const char* in;
    const char* out;
  } cases[] = {
      {"trim", trim, " \tab c \t\r\n", "ab c"},
      {"trim", trim, "\r\nx", "\r\nx"},  // leading line breaks stay
      {"trim", trim, " \t \r\n", ""},
      {"trim_right", trim_right, "  a \t\r\n", "  a"},
      {"trim_blanks", trim_blanks, "\t a b \t", "a b"},
      {"trim_blanks", trim_blanks, "a\r\n", "a\r\n"},
  };
  for (const auto& c : cases) {
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%s", c.in);
    // The result must be the pointer passed in, so trimming the front has to move the text down
    // inside the buffer, not return a later address.
    EXPECT_EQ(c.fn(buffer), buffer);
    EXPECT_STREQ(buffer, c.out) << c.name << " [" << c.in << ']';
  }
  EXPECT_EQ(trim_blanks(nullptr), nullptr);
}

// strip_comment returns trimmed text, while cut_comment keeps the blanks and returns the index
// where it cut. "  key=1 // note" is cut at 8: two blanks, five characters and one blank. Without
// a comment the cut falls at the line break or the end of the text.
TEST(TextHelpers, CommentsAreCut) {
  struct Case {
    const char* in;
    const char* stripped;  // strip_comment's result
    const char* cut;       // cut_comment's buffer
    int cut_index;
  } cases[] = {
      {"  key=1 // note\r\n", "key=1", "  key=1 ", 8},
      {"no comment\n", "no comment", "no comment", 10},
      {"//all", "", "", 0},
      // GBK bytes are text, never taken for control characters.
      {" \xD6\xD0\xCE\xC4 ", "\xD6\xD0\xCE\xC4", " \xD6\xD0\xCE\xC4 ", 6},
  };
  for (const auto& c : cases) {
    char a[32];
    std::snprintf(a, sizeof(a), "%s", c.in);
    EXPECT_STREQ(strip_comment(a), c.stripped) << c.in;
    char b[32];
    std::snprintf(b, sizeof(b), "%s", c.in);
    EXPECT_EQ(cut_comment(b), c.cut_index) << c.in;
    EXPECT_STREQ(b, c.cut) << c.in;
  }
}

// Mind the argument order: copy_text_bounded takes the size before the source, the other copies
// take it last. The size includes the terminator, so size 3 keeps "ab" of "abc". A null source
// gives an empty field.
TEST(TextHelpers, BoundedCopiesNeverWriteOutsideTheField) {
  struct Case {
    size_t size;
    const char* src;
    const char* expected;
  } cases[] = {
      {1, "abc", ""}, {3, "ab", "ab"}, {3, "abc", "ab"}, {8, "abc", "abc"}, {4, nullptr, ""},
  };
  for (const auto& c : cases) {
    char guarded[12];
    std::memset(guarded, 'G', sizeof(guarded));
    // The field starts one byte in, which leaves a guard before it and one at field[size]. The
    // largest size, 8, puts that guard at guarded[9], inside the 12 bytes.
    char* field = guarded + 1;
    copy_text_bounded(field, c.size, c.src);
    EXPECT_STREQ(field, c.expected) << c.size;
    EXPECT_EQ(guarded[0], 'G');
    EXPECT_EQ(field[c.size], 'G') << "past the field";

    // Filled again so that the second helper is not judged on bytes the first one left.
    std::memset(guarded, 'G', sizeof(guarded));
    copy_text(field, c.src, c.size);
    EXPECT_STREQ(field, c.expected) << c.size;
    EXPECT_EQ(guarded[0], 'G');
    EXPECT_EQ(field[c.size], 'G') << "past the field";
  }
  // Size 0 touches nothing, before or after the pointer.
  char guarded[4] = {'G', 'G', 'G', 'G'};
  copy_text_bounded(guarded + 1, 0, "abc");
  copy_text(guarded + 1, "abc", 0);
  copy_text_trim(guarded + 1, "abc", 0);
  copy_text_trim_right(guarded + 1, "abc", 0);
  EXPECT_EQ(std::string(guarded, 4), "GGGG");

  char field[8];
  EXPECT_STREQ(copy_text_trim(field, "  ab  ", sizeof(field)), "ab");
  EXPECT_STREQ(copy_text_trim_right(field, "  ab  ", sizeof(field)), "  ab");
  char fixed[4];
  // No size is passed: copy_field takes it from the array, so 4 bytes hold three characters and
  // the terminator.
  copy_field(fixed, "IF2406");
  EXPECT_STREQ(fixed, "IF2");
}

// The source comes first here, and exactly the given number of bytes is copied with no terminator,
// so the z at index 2 stays. A null on either side leaves dest as it was.
TEST(TextHelpers, CopyBytesNeedsBothPointers) {
  char dest[4] = "xyz";
  copy_bytes("ab", dest, 2);
  EXPECT_STREQ(dest, "abz");
  copy_bytes(nullptr, dest, 2);
  copy_bytes("qq", nullptr, 2);
  EXPECT_STREQ(dest, "abz");
}

// Reads the first run of digits and ignores a sign, so "-3" gives 3. A leading zero does not end
// the search: "0x5" gives 5. Values too large for int stop at 2147483647, and a text without
// digits gives 0.
TEST(TextHelpers, ParseFirstNumber) {
  struct Case {
    const char* text;
    int expected;
  } cases[] = {{"ab12c3", 12}, {"0x5", 5},  {"", 0},   {"abc", 0},
               {"42", 42},     {"007b", 7}, {"-3", 3}, {"99999999999999", 2147483647}};
  for (const auto& c : cases) EXPECT_EQ(parse_first_number(c.text), c.expected) << c.text;
}

// n counts from 1 and the result is a zero-based index: the second '|' of "a|b|c" is at 3. An n of
// 0 or beyond the last delimiter gives -1.
TEST(TextHelpers, FindNthChar) {
  struct Case {
    const char* text;
    int n;
    int expected;
  } cases[] = {{"a|b|c", 1, 1}, {"a|b|c", 2, 3}, {"a|b|c", 3, -1}, {"a|b|c", 0, -1}, {"", 1, -1}};
  for (const auto& c : cases) EXPECT_EQ(find_nth_char(c.text, '|', c.n), c.expected) << c.n;
}

// Returns the rest of the text behind the n-th delimiter, later delimiters included. When there is
// no such delimiter, dest must lose its junk and become empty.
TEST(TextHelpers, GetAfterDelimiter) {
  struct Case {
    const char* src;
    int n;
    const char* expected;
  } cases[] = {{"a|b|c", 1, "b|c"}, {"a|b|c", 2, "c"}, {"a|b|c", 3, ""},
               {"a|b|c", 0, ""},    {"a|", 1, ""},     {"a|b|c", -1, ""}};
  for (const auto& c : cases) {
    char dest[16] = "junk";
    EXPECT_STREQ(get_after_delimiter(c.src, dest, '|', c.n), c.expected) << c.n;
  }
}

// Fields count from 1, and a field needs a delimiter behind it: in "a_b|c_d|e" the e cannot be
// fetched. The last two arguments replace a character in the copy, here '_' by '-', so "a_b" comes
// out as "a-b".
TEST(TextHelpers, GetField) {
  struct Case {
    const char* text;
    int n;
    const char* expected;
  } cases[] = {
      {"a_b|c_d|e", 1, "a-b"},                        // replaced characters
      {"a_b|c_d|e", 2, "c-d"}, {"a_b|c_d|e", 3, ""},  // no delimiter after the last field
      {"a|b|", 2, "b"},        {"a|b|", 3, ""},       // the delimiter before it ends the text
      {"a|b|", 0, ""},         {"a", 1, ""},         {"|x|", 1, ""},  // an empty first field
  };
  for (const auto& c : cases) {
    char dest[16] = "junk";
    EXPECT_STREQ(get_field(c.text, dest, '|', c.n, '_', '-'), c.expected) << c.text << " " << c.n;
  }
}

// Fields count from 0 here, unlike get_field, and the last one needs no closing delimiter. The
// result is the index just behind the field, so "cd" in "ab,cd,ef" gives 5 and the last field
// gives the text length 8. A result of 0 means failure: dest is empty and the message says whether
// the field was absent or too long.
TEST(TextHelpers, GetParam) {
  struct Case {
    const char* text;
    int n;
    int max;
    int result;
    const char* field;
    const char* error;
  } cases[] = {
      {"ab,cd,ef", 0, 10, 2, "ab", ""},
      {"ab,cd,ef", 1, 10, 5, "cd", ""},
      {"ab,cd,ef", 2, 10, 8, "ef", ""},
      {"ab,,cd", 1, 10, 6, "cd", ""},  // a delimiter right after the n-th is skipped
      {"ab,cd", 2, 10, 0, "", "在字符串<ab,cd>中，没有第(2)个参数"},
      {"ab,cdef", 1, 3, 0, "", "在字符串<ab,cdef>中，参数[1]定义超过了允许长度3"},
      {"ab,cde", 1, 3, 6, "cde", ""},  // exactly max characters fit
  };
  for (const auto& c : cases) {
    char dest[16] = "junk";
    char error[kParamErrorSize] = "";
    EXPECT_EQ(get_param(c.text, ',', c.n, dest, c.max, error), c.result) << c.text << c.n;
    EXPECT_STREQ(dest, c.field) << c.text << c.n;
    EXPECT_STREQ(error, c.error) << c.text << c.n;
  }
  // No error buffer: the failure is still reported by the result.
  char dest[8];
  EXPECT_EQ(get_param("a", ',', 3, dest, 4, nullptr), 0);
  // A long text is cut in the message, which stays inside its buffer.
  std::string long_text(1000, 'x');
  char error[kParamErrorSize + 1];
  // One byte beyond the size the helper may use, so a message written too far changes it.
  error[kParamErrorSize] = 'G';
  EXPECT_EQ(get_param(long_text.c_str(), ',', 1, dest, 4, error), 0);
  EXPECT_EQ(error[kParamErrorSize], 'G');
  EXPECT_LT(std::strlen(error), kParamErrorSize);
}

// '*' matches a run of characters, even an empty one, while '?' and '_' match one character other
// than a dot. Since '_' is a wildcard too, "BA_*" also accepts "BAxCTP". The pattern must cover
// the whole text: "a" does not match "ab".
TEST(TextHelpers, WildcardMatch) {
  struct Case {
    const char* pattern;
    const char* text;
    bool expected;
  } cases[] = {
      {"*.log", "a.log", true},
      {"a*", "a", true},
      {"?", ".", false},
      {"_", ".", false},
      {"a?c", "abc", true},
      {"a_c", "abc", true},
      {"a?c", "a.c", false},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"a", "ab", false},
      {"*b*", "aaabaaa", true},
      {"*.log", "a.log.old", false},
      {"BA_*", "BA_CTP", true},
      {"BA_*", "BAxCTP", true},
      {"a*b*c", "abxbc", true},
      {"a*b*c", "abxbd", false},
      {"*?", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wildcard_match(c.pattern, c.text), c.expected) << c.pattern << " ~ " << c.text;
  }
}

TEST(TextHelpers, FormatTimeKinds) {
  // In TZ notation the sign is reversed: CST-8 lies eight hours ahead of UTC, which turns 06:13:20
  // into 14:13:20. The C library picks up the new value with tzset.
  setenv("TZ", "CST-8", 1);
  tzset();
  time_t t = 1718000000;  // 2024-06-10 14:13:20 in Shanghai
  struct Case {
    int kind;
    const char* expected;
  } cases[] = {{0, "14:13:20"}, {1, "06/10 14:13:20"}, {2, "2024/06/10 14:13:20"},
               {3, "20240610"}, {4, "141320"},         {9, "20240610141320"}};
  for (const auto& c : cases) {
    char out[80];
    EXPECT_STREQ(format_time(&t, c.kind, out), c.expected) << c.kind;
    // With a null buffer the text comes from storage the helper keeps itself, and it must be the
    // same text.
    EXPECT_STREQ(format_time(&t, c.kind, nullptr), c.expected) << c.kind;
  }
  // Now: an 8-digit date and a 14-digit date-time.
  EXPECT_TRUE(std::regex_match(format_time(nullptr, 3, nullptr), std::regex("\\d{8}")));
  EXPECT_TRUE(std::regex_match(format_time(nullptr, 9, nullptr), std::regex("\\d{14}")));

  struct tm parts;
  EXPECT_EQ(local_time(&parts, t), &parts);
  EXPECT_EQ(parts.tm_hour, 14);
}

// The pointer from the main thread stays in use while another thread formats a different time.
// Storage shared between threads would then show the 2024 text here.
TEST(TextHelpers, FormatTimeWithoutBufferIsPerThread) {
  setenv("TZ", "UTC", 1);
  tzset();
  time_t early = 0;
  time_t late = 1718000000;
  const char* main_text = format_time(&early, 9, nullptr);
  std::string other_text;
  // The text is copied into a std::string on the thread itself, because that thread's own storage
  // may end with it.
  std::thread([&] { other_text = format_time(&late, 9, nullptr); }).join();
  EXPECT_STREQ(main_text, "19700101000000");  // not overwritten by the other thread
  EXPECT_EQ(other_text, "20240610061320");
}

TEST(TextHelpers, TodayAndNowAgreeWithFormatTime) {
  setenv("TZ", "UTC", 1);
  tzset();
  int today = today_yyyymmdd();
  EXPECT_EQ(std::to_string(today), format_time(nullptr, 3, nullptr));
  int now = now_hhmmss();
  EXPECT_GE(now, 0);
  // The time is one HHMMSS number, so 240000 is the first value past the end of a day; early hours
  // simply have fewer digits, as in 509 for 00:05:09.
  EXPECT_LT(now, 240000);
  MicroTime micro;
  get_micro_time(&micro);
  EXPECT_GE(micro.microseconds, 0);
  EXPECT_LT(micro.microseconds, 1000000);
}

// Test adapters differ in their last address byte, which makes it visible which ones were listed.
// The braces zero the remaining fields.
NetAdapter adapter(const char* name, unsigned type, unsigned char last) {
  NetAdapter a{};
  std::snprintf(a.name, sizeof(a.name), "%s", name);
  a.arp_type = type;
  const unsigned char mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, last};
  std::memcpy(a.address, mac, 6);
  a.address_len = 6;
  return a;
}

// The limit of four counts adapters examined, not listed: with a, c and d of other types, the
// Ethernet adapter e is fifth and stays out. An address takes 17 characters plus the terminator,
// so 17 bytes hold none, 20 hold one, and two need 36. An address that does not fit is left out
// whole.
TEST(MacList, ListsEthernetAdaptersOfTheFirstFour) {
  struct Case {
    const char* name;
    std::vector<NetAdapter> adapters;
    size_t out_size;
    const char* expected;
    int count;
  } cases[] = {
      {"two",
       {adapter("eth0", ARPHRD_ETHER, 0x5E), adapter("eth1", ARPHRD_ETHER, 0x5F)},
       64,
       "00-1A-2B-3C-4D-5E,00-1A-2B-3C-4D-5F",
       2},
      {"five, only four examined",
       {adapter("a", ARPHRD_ETHER, 1), adapter("b", ARPHRD_ETHER, 2), adapter("c", ARPHRD_ETHER, 3),
        adapter("d", ARPHRD_ETHER, 4), adapter("e", ARPHRD_ETHER, 5)},
       128,
       "00-1A-2B-3C-4D-01,00-1A-2B-3C-4D-02,00-1A-2B-3C-4D-03,00-1A-2B-3C-4D-04",
       4},
      {"other types are examined but not listed",
       {adapter("a", ARPHRD_IEEE80211, 1), adapter("b", ARPHRD_ETHER, 2),
        adapter("c", ARPHRD_NONE, 3), adapter("d", ARPHRD_PPP, 4), adapter("e", ARPHRD_ETHER, 5)},
       128,
       "00-1A-2B-3C-4D-02",
       1},
      {"none", {}, 64, "", 0},
      {"room for one only",
       {adapter("a", ARPHRD_ETHER, 1), adapter("b", ARPHRD_ETHER, 2)},
       20,
       "00-1A-2B-3C-4D-01",
       1},
      {"room for none", {adapter("a", ARPHRD_ETHER, 1)}, 17, "", 0},
  };
  for (const auto& c : cases) {
    char out[160] = "";
    // Guard bytes start right behind the size passed in; the largest, 128 plus 8, stays within the
    // 160 bytes.
    std::memset(out + c.out_size, 'G', 8);
    EXPECT_EQ(
        format_mac_list(c.adapters.data(), static_cast<int>(c.adapters.size()), out, c.out_size),
        c.count)
        << c.name;
    EXPECT_STREQ(out, c.expected) << c.name;
    EXPECT_EQ(out[c.out_size], 'G') << c.name;
  }
}

// The adapters depend on the machine, so this checks the form of the list and the limit of four; a
// host with none is accepted.
TEST(MacList, HostListIsWellFormed) {
  char out[128] = "";
  int count = get_mac_list(out, sizeof(out));
  EXPECT_GE(count, 0);
  EXPECT_LE(count, 4);
  if (count == 0) {
    EXPECT_STREQ(out, "");
  } else {
    EXPECT_TRUE(std::regex_match(
        out, std::regex("([0-9A-F]{2}(-[0-9A-F]{2}){5})(,[0-9A-F]{2}(-[0-9A-F]{2}){5})*")))
        << out;
  }
}

TEST(LocalIp, GivesAnAddressWhenTheHostHasOne) {
  // Starts with nonzero bytes so that the failure branch can prove all four were cleared.
  unsigned char ip[4] = {9, 9, 9, 9};
  if (get_local_ip(ip)) {
    EXPECT_NE(ip[0], 0);
  } else {
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ip), 4), std::string(4, '\0'));
  }
}

// Results count bytes without the terminator. A Chinese character takes two bytes in GBK, so "a中文"
// gives 5; a character GBK lacks becomes a single '?'. In 4 bytes the second character would need
// a fifth for the terminator, so it is dropped whole and one byte stays unused.
TEST(TextHelpers, WideToAnsiGivesGbk) {
  char out[16];
  EXPECT_EQ(wide_to_ansi(L"a中文", out, sizeof(out)), 5);
  EXPECT_STREQ(out, "a\xD6\xD0\xCE\xC4");
  EXPECT_EQ(wide_to_ansi(L"😀x", out, sizeof(out)), 2);
  EXPECT_STREQ(out, "?x");
  EXPECT_EQ(wide_to_ansi(L"中文", out, 4), 2);  // cut on a character boundary
  EXPECT_STREQ(out, "\xD6\xD0");
  EXPECT_EQ(wide_to_ansi(nullptr, out, sizeof(out)), 0);
  EXPECT_STREQ(out, "");
}

TEST(TextHelpers, FilesAreAppended) {
  std::string path = temp_path("append.bin");
  std::remove(path.c_str());
  // The length is passed explicitly, so the NUL inside the data is written like the other bytes.
  append_file(path.c_str(), "ab\0c", 4);
  append_file(path.c_str(), "d", 1);
  EXPECT_EQ(read_all(path), std::string("ab\0cd", 5));
  append_file("/no/such/folder/x", "d", 1);  // nothing, no crash
  std::remove(path.c_str());

  setenv("TZ", "UTC", 1);
  tzset();
  std::string trace = temp_path("trace.txt");
  std::remove(trace.c_str());
  trace_to_file(trace.c_str(), "hello", "main.cpp", 42);
  // Capturing starts after the file-only call. On the console "bare" gains a line break and
  // "line\n" gets no second one, while the file keeps that break inside the brackets.
  testing::internal::CaptureStdout();
  trace_to_file_and_console(trace.c_str(), "line\n", "x.cpp", 7);
  trace_to_file_and_console(trace.c_str(), "bare", "x.cpp", 8);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "line\nbare\n");
  std::string text = read_all(trace);
  EXPECT_TRUE(std::regex_match(
      text,
      std::regex("\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d FILE:main\\.cpp LINENO:42 -- \\[hello\\]\n"
                 ".* FILE:x\\.cpp LINENO:7 -- \\[line\n\\]\n"
                 ".* FILE:x\\.cpp LINENO:8 -- \\[bare\\]\n")))
      << text;
  std::remove(trace.c_str());
}

TEST(TextHelpers, SleepPrecisionTestReadsTheCountFromStandardInput) {
  std::string input = temp_path("stdin.txt");
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // stdin is reopened on it.
  std::ofstream(input) << "3\n";
  // Redirects standard input for the whole process, and nothing here switches it back, so later
  // tests see this file too.
  ASSERT_NE(std::freopen(input.c_str(), "r", stdin), nullptr);
  testing::internal::CaptureStdout();
  sleep_precision_test();
  std::string shown = testing::internal::GetCapturedStdout();
  // The prompt ends without a line break, and typed input is not echoed when it comes from a file,
  // so the result follows directly after "us:".
  EXPECT_TRUE(std::regex_match(
      shown, std::regex("Enter test count of us:Sleep\\(3\\) - Ticks:\\d+ - pc:\\d+ us \n")))
      << shown;
  std::remove(input.c_str());
}

}  // namespace
