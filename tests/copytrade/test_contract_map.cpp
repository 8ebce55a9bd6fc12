// The contract map file and its loading at every instance start.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "copytrade/contract_map.h"
#include "tests/copytrade/engine_fixture.h"

namespace copytrade_test {
namespace {

using Map = std::map<std::string, std::string>;

// One contract map file and what reading it must give. ContractMapFile writes text to disk, reads
// it back and compares both the resulting map and the number of rejected lines.
struct FileCase {
  const char* name;
  std::string text;
  Map expected;
  // Counts lines that hold text but give no pair. Blank lines and pairs replaced by a later line
  // are not counted.
  size_t skipped;
};

// A line is split at '=' and only its first two parts count, with white space trimmed from the
// ends but kept inside. The editor's example therefore maps its first label to the second label
// plus "  HSI1601", and HSIF6 is dropped as a third part.
const FileCase kFiles[] = {
    {"one pair", "HSI1601=HSIF6\r\n", {{"HSI1601", "HSIF6"}}, 0},
    {"third part ignored", "IF1601=IF1602=X\n", {{"IF1601", "IF1602"}}, 0},
    {"later line wins", "rb2405=rb2410\nrb2405=hc2410\n", {{"rb2405", "hc2410"}}, 0},
    {"line without '=' skipped", "HSI1601\nIF1601=IF1602\n", {{"IF1601", "IF1602"}}, 1},
    {"empty side skipped", "HSI1601=\n=HSIF6\n=\nIF1601=IF1602", {{"IF1601", "IF1602"}}, 3},
    {"blank lines ignored", "\r\n   \r\n\tIF1601=IF1602  \r\n\r\n", {{"IF1601", "IF1602"}}, 0},
    {"example text of the editor",
     "样本合约代码=下单合约代码  HSI1601=HSIF6   \n",
     {{"样本合约代码", "下单合约代码  HSI1601"}},
     0},
    {"last line without line end", "a=b\nc=d", {{"a", "b"}, {"c", "d"}}, 0},
    {"empty file", "", {}, 0},
};

class ContractMapFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(ContractMapFile, Lines) {
  const FileCase& c = GetParam();
  corvane::test::ProgramFolder folder;
  folder.write_file("dat/contractpair.dat", c.text);
  ContractPairFile file = ReadContractPairs(folder.file("dat/contractpair.dat"));
  // Holds for the empty file too: opened tells a file without pairs from a file that is missing.
  EXPECT_TRUE(file.opened);
  // The rule that a later line wins is checked on the built map, so "rb2405=rb2410" followed by
  // "rb2405=hc2410" must leave one entry.
  EXPECT_EQ(BuildContractMap(file), c.expected);
  EXPECT_EQ(file.skipped.size(), c.skipped);
}

INSTANTIATE_TEST_SUITE_P(Cases, ContractMapFile, ::testing::ValuesIn(kFiles), [](const auto& info) {
  std::string name = info.param.name;
  // GoogleTest accepts only letters, digits and underscores in these names. "one pair" becomes
  // "one_pair"; two cases whose names become equal after this would clash.
  for (char& ch : name)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

// Reading a missing file is an ordinary result with opened false, not an error the caller has to
// catch.
TEST(ContractMapFile, MissingFileGivesNoPairs) {
  corvane::test::ProgramFolder folder;
  ContractPairFile file = ReadContractPairs(folder.file("dat/contractpair.dat"));
  EXPECT_FALSE(file.opened);
  EXPECT_TRUE(file.pairs.empty());
}

TEST(ContractMapFile, LivesInTheProgramFolder) {
  // The folder is passed with its trailing slash.
  EXPECT_EQ(ContractMapPath("/opt/corvane/"), "/opt/corvane/dat/contractpair.dat");
}

TEST_F(FollowEngine, EveryInstanceStartReloadsTheMap) {
  WriteContractMap("HSI1601=HSIF6\nIF1601=IF1602\n");
  // Setting parameters creates the instance but must not read the file, although it already
  // exists.
  Dispatch(SetParamRecord({"8001", "9001"}));
  EXPECT_TRUE(Instance("8001")->contract_map.empty()) << "loaded only by a start";
  Dispatch(ControlRecord(TID_GDStart, "8001"));
  EXPECT_EQ(Instance("8001")->contract_map, (Map{{"HSI1601", "HSIF6"}, {"IF1601", "IF1602"}}));

  // A running instance keeps its map until the next start; the next start replaces it.
  WriteContractMap("rb2405=hc2405\n");
  // Still the two pairs of the first file, so rewriting the file alone does not reach the
  // instance.
  EXPECT_EQ(Instance("8001")->contract_map.size(), 2u);
  // This start also names a link, and it must reload the map just as the start without one did.
  // The new map replaces the old one and is not merged into it: HSI1601 and IF1601 are gone.
  Dispatch(ControlRecord(TID_GDStart, "8001", "9001"));
  EXPECT_EQ(Instance("8001")->contract_map, (Map{{"rb2405", "hc2405"}}));
}

TEST_F(FollowEngine, StartWithoutMapFileLeavesTheMapEmpty) {
  WriteContractMap("a=b\n");
  Dispatch(SetParamRecord({"8001", "9001"}));
  Dispatch(ControlRecord(TID_GDStart, "8001"));
  // Proves that a pair was loaded first; otherwise the empty map at the end would not show that
  // the second start cleared it.
  ASSERT_EQ(Instance("8001")->contract_map.size(), 1u);
  std::filesystem::remove(folder_.file("dat/contractpair.dat"));
  Dispatch(ControlRecord(TID_GDStart, "8001"));
  EXPECT_TRUE(Instance("8001")->contract_map.empty());
  // A missing map file does not keep the instance from starting.
  EXPECT_TRUE(Instance("8001")->running);
}

}  // namespace
}  // namespace copytrade_test
