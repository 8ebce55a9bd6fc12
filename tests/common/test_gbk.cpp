#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/gbk.h"
#include "common/string_list.h"

namespace {

// GBK bytes of a few texts, written out so that the tests do not depend on the
// converter they check.
const std::string kZhongWenGbk = "\xD6\xD0\xCE\xC4";  // 中文
const std::string kZhongWenUtf8 = "中文";
// 皘 (U+7698): GBK B0 7C, a trail byte equal to '|'.
const std::string kBarTrailGbk = "\xB0\x7C";
const std::string kBarTrailUtf8 = "皘";

TEST(Gbk, RoundTripsText) {
  struct Case {
    std::string utf8;
    std::string gbk;
  } cases[] = {
      {"", ""},
      {"plain ascii 123", "plain ascii 123"},
      {kZhongWenUtf8, kZhongWenGbk},
      {"委托成功|中文", "\xCE\xAF\xCD\xD0\xB3\xC9\xB9\xA6|" + kZhongWenGbk},
      {kBarTrailUtf8, kBarTrailGbk},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_to_gbk(c.utf8), c.gbk) << c.utf8;
    EXPECT_EQ(gbk_to_utf8(c.gbk), c.utf8) << c.utf8;
  }
}

TEST(Gbk, DecodingStopsAtNulAndAtTheFieldWidth) {
  char field[8] = "\xD6\xD0";  // 中 then NUL padding
  EXPECT_EQ(gbk_to_utf8(field, sizeof(field)), "中");
  // A full-width field without terminator: the width is the limit.
  char full[4];
  std::memcpy(full, kZhongWenGbk.data(), 4);
  EXPECT_EQ(gbk_to_utf8(full, sizeof(full)), kZhongWenUtf8);
  EXPECT_EQ(gbk_to_utf8(nullptr, 10), "");
}

TEST(Gbk, FieldCutInsideACharacterDropsTheLoneLeadByte) {
  // 中文 cut after three bytes: 中 and the lead byte of 文.
  EXPECT_EQ(gbk_to_utf8(kZhongWenGbk.data(), 3), "中");
  EXPECT_EQ(gbk_to_utf8("ab\xD6"), "ab");
}

TEST(Gbk, UndecodableBytesBecomeReplacementCharacters) {
  // 0x80 and 0xFF are no GBK character; a lead byte followed by a blank is no pair.
  EXPECT_EQ(gbk_to_utf8(std::string("a\x80"
                                    "b")),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(gbk_to_utf8(std::string("\xFF"
                                    "x")),
            "\xEF\xBF\xBD"
            "x");
  EXPECT_EQ(gbk_to_utf8(std::string("\xD6 z")), "\xEF\xBF\xBD z");
}

TEST(Gbk, CharactersGbkLacksBecomeQuestionMarks) {
  EXPECT_EQ(utf8_to_gbk("a😀b"), "a?b");
  EXPECT_EQ(utf8_to_gbk("中😀"), "\xD6\xD0?");
  // Malformed UTF-8: one '?' per bad byte, the rest converted.
  EXPECT_EQ(utf8_to_gbk("x\xC3(y"), "x?(y");
  EXPECT_EQ(utf8_to_gbk("end\xE4\xB8"), "end?");
}

TEST(Gbk, BarTrailByteSurvivesAndSplittingIsByteWise) {
  // Sender's fields "皘a" and "中文": the first character's trail byte is itself 0x7C.
  std::string record = kBarTrailGbk + "a|" + kZhongWenGbk;
  CSList list;
  list.Split(record.c_str(), '|');
  // A peer splits the bytes the same way: the character is cut, three pieces result.
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_EQ(std::string(list.GetItem(0)), "\xB0");
  EXPECT_EQ(gbk_to_utf8(std::string(list.GetItem(0))), "");  // a lone lead byte
  // Joined back the bytes are unchanged, and the whole text converts intact.
  char joined[64];
  list.GetBuff(joined, false);
  EXPECT_EQ(std::string(joined), record);
  EXPECT_EQ(gbk_to_utf8(std::string(joined)), "皘a|中文");
  EXPECT_EQ(utf8_to_gbk(gbk_to_utf8(record)), record);
}

TEST(Gbk, PutGbkNeverCutsACharacter) {
  struct Case {
    size_t size;
    std::string text;
    std::string expected;
  } cases[] = {
      {5, "中文", kZhongWenGbk},  // exactly fits: 4 bytes and the terminator
      {4, "中文", "\xD6\xD0"},    // 3 bytes of room: the second character goes
      {2, "中文", ""},            // 1 byte of room: nothing fits
      {1, "中文", ""},            // only the terminator
      {4, "a中文", "a\xD6\xD0"},  // boundary after an ASCII byte
      {3, "a中文", "a"},          //
      {6, "ab" + kBarTrailUtf8 + "c", "ab" + kBarTrailGbk + "c"},
  };
  for (const auto& c : cases) {
    char field[16];
    std::memset(field, 'Z', sizeof(field));
    put_gbk(field, c.size, c.text);
    EXPECT_EQ(std::string(field), c.expected) << c.size << " " << c.text;
    EXPECT_EQ(field[c.size], 'Z') << "wrote past the field";
  }
  char untouched = 'Z';
  put_gbk(&untouched, 0, "x");
  EXPECT_EQ(untouched, 'Z');

  char fixed[3];
  put_gbk(fixed, "中文");
  EXPECT_EQ(std::string(fixed), "\xD6\xD0");
}

TEST(Gbk, BoundaryCountsWholeCharacters) {
  // a 中 b and a GB18030 four-byte character (0x81 0x30 0x81 0x30).
  std::string text =
      "a\xD6\xD0"
      "b\x81\x30\x81\x30";
  struct Case {
    size_t max_bytes;
    size_t expected;
  } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 4}, {5, 4}, {7, 4}, {8, 8}, {100, 8}};
  for (const auto& c : cases) {
    EXPECT_EQ(gbk_boundary(text.data(), text.size(), c.max_bytes), c.expected) << c.max_bytes;
  }
  // A lone lead byte at the end is not a character.
  EXPECT_EQ(gbk_boundary("ab\xD6", 3, 10), 2u);
}

}  // namespace
