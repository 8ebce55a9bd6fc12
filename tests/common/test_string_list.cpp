/*
 * Pins down how CSList splits a text on one delimiter, hands items back by index and joins them
 * again. The items helper copies a list into a vector so that a test can compare the whole content
 * at once. Most join cases call Split before GetBuff, because the join reuses the delimiter Split
 * stored; lists filled through Add show the join without one. An empty field becomes a single
 * blank, and so does a read outside the list, so a blank alone does not tell whether an item
 * exists.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/string_list.h"

namespace {

// Stops at GetCount, since GetItem answers " " past the end and would not reveal an overrun.
std::vector<std::string> items(const CSList& list) {
  std::vector<std::string> result;
  for (int i = 0; i < list.GetCount(); ++i) result.emplace_back(list.GetItem(i));
  return result;
}

struct SplitCase {
  const char* text;
  char delimiter;
  std::vector<std::string> expected;
};

class CSListSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CSListSplit, GivesOneItemPerFieldWithBlankForEmpty) {
  const SplitCase& c = GetParam();
  CSList list;
  list.Split(c.text, c.delimiter);
  EXPECT_EQ(items(list), c.expected);
  EXPECT_EQ(list.GetCount(), static_cast<int>(c.expected.size()));
}

// The item count is the number of delimiters plus one: "" gives one blank, "|" gives two. " 10 "
// keeps its spaces, so Split does not trim.
INSTANTIATE_TEST_SUITE_P(
    Fields, CSListSplit,
    ::testing::Values(SplitCase{"a|b", '|', {"a", "b"}}, SplitCase{"a|", '|', {"a", " "}},
                      SplitCase{"|a", '|', {" ", "a"}}, SplitCase{"a||b", '|', {"a", " ", "b"}},
                      SplitCase{"", '|', {" "}}, SplitCase{"|", '|', {" ", " "}},
                      SplitCase{"x", ',', {"x"}},
                      SplitCase{"cu, 10 ,al", ',', {"cu", " 10 ", "al"}},
                      SplitCase{"a|b", ',', {"a|b"}}));

// One long field ends at a delimiter and the other at the end of the text. The 905 characters
// beyond the limit are dropped instead of starting a new item, so the count stays 3.
TEST(CSList, SplitCutsLongFieldsTo4095Characters) {
  std::string middle(5000, 'm');
  std::string last(5000, 'z');
  std::string text = "a|" + middle + "|" + last;
  CSList list;
  list.Split(text.c_str(), '|');
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_EQ(std::string(list.GetItem(1)), std::string(4095, 'm'));
  EXPECT_EQ(std::string(list.GetItem(2)), std::string(4095, 'z'));
  // A field of exactly 4095 characters is kept whole.
  std::string exact(4095, 'e');
  list.Split(exact.c_str(), '|');
  EXPECT_EQ(std::string(list.GetItem(0)), exact);
}

TEST(CSList, SplitReplacesThePreviousContent) {
  CSList list;
  list.Split("a,b,c", ',');
  list.Split("x|y", '|');
  EXPECT_EQ(items(list), (std::vector<std::string>{"x", "y"}));
  char out[16];
  // The join uses the second delimiter, so Split replaced that too. "x|y|" has length 4 before its
  // last character goes.
  EXPECT_EQ(list.GetBuff(out, false), 4);
  EXPECT_STREQ(out, "x|y");
}

TEST(CSList, OutOfRangeItemsReadAsBlankAndAreNotSet) {
  CSList list;
  EXPECT_STREQ(list.GetItem(0), " ");
  list.Split("x", ',');
  EXPECT_STREQ(list.GetItem(1), " ");
  EXPECT_STREQ(list.GetItem(-1), " ");
  // Indices 1 and -1 lie just outside a list of one; SetItem ignores them and does not append.
  list.SetItem("y", 1);
  list.SetItem("y", -1);
  EXPECT_EQ(items(list), (std::vector<std::string>{"x"}));
  list.SetItem("y", 0);
  EXPECT_STREQ(list.GetItem(0), "y");
}

TEST(CSList, AddAndClear) {
  CSList list;
  EXPECT_TRUE(list.Add("one"));
  EXPECT_TRUE(list.Add("two"));
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_STREQ(list.GetItem(1), "two");
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_STREQ(list.GetItem(0), " ");
}

// The join puts a delimiter after each item, takes the length, then drops the last character:
// "a,b,c," counts 6 and leaves "a,b,c". Trimming happens per item before that, so " a , b "
// becomes "a,b," and counts 4.
TEST(CSList, GetBuffJoinsAndReturnsLengthBeforeTheLastCharacterGoes) {
  struct Case {
    const char* text;
    char delimiter;
    bool trim;
    const char* expected;
    int result;
  } cases[] = {
      {"a,b,c", ',', false, "a,b,c", 6},     {" a , b ", ',', true, "a,b", 4},
      {" a , b ", ',', false, " a , b ", 8}, {"a||b", '|', false, "a| |b", 6},
      {"a||b", '|', true, "a||b", 5},  // the blank item trims to nothing
      {"\ta\t", '|', true, "a", 2},
  };
  for (const auto& c : cases) {
    CSList list;
    list.Split(c.text, c.delimiter);
    char out[64];
    EXPECT_EQ(list.GetBuff(out, c.trim), c.result) << c.text;
    EXPECT_STREQ(out, c.expected) << c.text;
  }
}

TEST(CSList, GetBuffEdgeCases) {
  CSList empty;
  // Prefilled, so the empty result proves that a terminator is written even without items.
  char out[16] = "garbage";
  EXPECT_EQ(empty.GetBuff(out, false), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(empty.GetBuff(nullptr, false), 0);

  // Without a stored delimiter (Add only) the join drops the last item's last character.
  CSList added;
  added.Add("ab");
  added.Add("cd");
  EXPECT_EQ(added.GetBuff(out, false), 4);
  EXPECT_STREQ(out, "abc");

  // A list of one blank item trimmed to nothing: an empty text, nothing before out.
  CSList blank;
  blank.Add(" ");
  char guarded[4] = {'G', 'x', 'x', 'x'};
  // With length 0 there is no last character to drop; dropping one anyway would overwrite
  // guarded[0].
  EXPECT_EQ(blank.GetBuff(guarded + 1, true), 0);
  EXPECT_EQ(guarded[0], 'G');
  EXPECT_EQ(guarded[1], '\0');
}

TEST(CSList, GetBuffTrimCutsItemsTo4095Characters) {
  CSList list;
  list.Split("x,r", ',');
  list.SetItem(std::string(5000, 'q').c_str(), 0);  // SetItem keeps the whole text
  // GetBuff receives no buffer size, so the caller must provide room: here 5000 + 1 + 1
  // characters, the trailing delimiter and the terminator.
  std::vector<char> out(12000);
  list.GetBuff(out.data(), false);
  EXPECT_EQ(std::string(out.data()), std::string(5000, 'q') + ",r");
  list.GetBuff(out.data(), true);
  EXPECT_EQ(std::string(out.data()), std::string(4095, 'q') + ",r");
}

TEST(CSList, TrimRemovesBlanksAndTabsOnly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"  a b  ", "a b"}, {"\t x\t", "x"}, {"   ", ""}, {"", ""}, {"\na\n", "\na\n"}};
  for (const auto& c : cases) {
    char buffer[16];
    // Trim edits its argument in place, so the literal is copied into a writable array first.
    snprintf(buffer, sizeof(buffer), "%s", c.in);
    CSList::Trim(buffer);
    EXPECT_STREQ(buffer, c.out) << '[' << c.in << ']';
  }
}

}  // namespace
