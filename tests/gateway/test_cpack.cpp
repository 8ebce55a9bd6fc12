// The record's layout, the field table's start-up check and the body copy helpers.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "gateway/cpack_fields.h"
#include "gateway/st_cpack.h"

namespace {

// The body starts at byte 130 and its last text ends at 4709, the size of the whole record, so no
// padding follows it. An odd size for a record that holds int32 and double members means the
// record has alignment 1, and code must not assume its scalars are aligned.
TEST(CpackLayout, RecordIs4709BytesWithBodyAt130AndLastTextAtTheEnd) {
  EXPECT_EQ(sizeof(st_cpack), 4709u);
  EXPECT_EQ(offsetof(st_cpack, body), 130u);
  EXPECT_EQ(offsetof(st_cpack, body.vsvarstr3) + sizeof(st_cpack{}.body.vsvarstr3), 4709u);
}

// Offsets from the table count from the start of the record, head included, because they are
// compared with offsetof on st_cpack and not on the body. The sampled names run from front to
// back, since a wrong size in one entry shifts the fields after it.
TEST(CpackLayout, FieldTableAgreesWithTheDeclaredMembers) {
  // A few members across the body: the table's running offsets land on the members.
  const auto table = cpack_field_table();
  struct Case {
    const char* name;
    size_t offset;
  };
  const Case cases[] = {
      {"scust_no", offsetof(st_cpack, body.scust_no)},
      {"lvol12", offsetof(st_cpack, body.lvol12)},
      {"damt33", offsetof(st_cpack, body.damt33)},
      {"usset4", offsetof(st_cpack, body.usset4)},
      {"lserial0", offsetof(st_cpack, body.lserial0)},
      {"vsmess", offsetof(st_cpack, body.vsmess)},
      {"vsvarstr3", offsetof(st_cpack, body.vsvarstr3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cpack_field_offset(table, c.name), static_cast<int>(c.offset)) << c.name;
  }
  // An unknown name gives -1, which cannot be mistaken for a real offset.
  EXPECT_EQ(cpack_field_offset(table, "no_such_field"), -1);
}

TEST(CpackFieldTable, SystemTableValidatesWith163NamedFields) {
  const auto table = cpack_field_table();
  ASSERT_EQ(table.size(), 256u);
  const CpackFieldCheck check = validate_field_table(table);
  EXPECT_TRUE(check.ok) << "entry " << check.index;
  int named = 0;
  // Adds 1 for each entry whose name is not empty; the other 256 - 163 = 93 entries carry no name.
  for (const CpackField& f : table) named += f.name[0] != '\0';
  EXPECT_EQ(named, 163);
}

// A broken copy of the table: each case changes one entry and names the rule that
// must catch it and the entry reported.
struct BrokenTable {
  const char* what;
  int index;
  const char* name;  // null: keep
  int size;          // -1: keep
  int kind;          // -1: keep
  CpackFieldRule rule;
  int reported_index;
};

void PrintTo(const BrokenTable& c, std::ostream* os) { *os << c.what; }

class CpackFieldTableBroken : public ::testing::TestWithParam<BrokenTable> {};

TEST_P(CpackFieldTableBroken, StartUpCheckFailsAtTheFirstBrokenEntry) {
  const BrokenTable& c = GetParam();
  const auto original = cpack_field_table();
  // The change goes into a copy, so the system table stays intact.
  std::vector<CpackField> table(original.begin(), original.end());
  CpackField& e = table[c.index];
  // Null keeps the name, while an empty string is a real change that removes it. Size 0 is a real
  // value too, which is why -1 stands for "keep".
  if (c.name) e.name = c.name;
  if (c.size >= 0) e.size = static_cast<uint16_t>(c.size);
  if (c.kind >= 0) e.kind = static_cast<uint8_t>(c.kind);

  const CpackFieldCheck check = validate_field_table(table);
  EXPECT_FALSE(check.ok);
  EXPECT_EQ(check.rule, c.rule);
  EXPECT_EQ(check.index, c.reported_index);
}

// Entry rules are reported ahead of the total: a 99-byte block also changes the sum, yet
// kSizeForKind at entry 126 is expected. A text of 22 bytes passes the entry rules, so it shows up
// only in the sum, and the index is -1 because no single entry can be blamed.
INSTANTIATE_TEST_SUITE_P(
    Cases, CpackFieldTableBroken,
    ::testing::Values(
        BrokenTable{"text size changed", 6, nullptr, 22, -1, CpackFieldRule::kTotalSize, -1},
        BrokenTable{"long text shortened", 176, nullptr, 255, -1, CpackFieldRule::kTotalSize, -1},
        BrokenTable{"unnamed entry given a kind", 160, nullptr, -1, 1, CpackFieldRule::kNameKind,
                    160},
        BrokenTable{"kind 0 with a name", 200, "extra", -1, -1, CpackFieldRule::kNameKind, 200},
        BrokenTable{"named entry loses its name", 3, "", -1, -1, CpackFieldRule::kNameKind, 3},
        BrokenTable{"int32 of size 8", 19, nullptr, 8, -1, CpackFieldRule::kSizeForKind, 19},
        BrokenTable{"double of size 4", 32, nullptr, 4, -1, CpackFieldRule::kSizeForKind, 32},
        BrokenTable{"block not 100 bytes", 126, nullptr, 99, -1, CpackFieldRule::kSizeForKind, 126},
        BrokenTable{"text of size 0", 0, nullptr, 0, -1, CpackFieldRule::kSizeForKind, 0},
        BrokenTable{"kind 0 with a size", 255, nullptr, 4, -1, CpackFieldRule::kSizeForKind, 255},
        BrokenTable{"unknown kind with a size", 8, nullptr, -1, 6, CpackFieldRule::kSizeForKind,
                    8}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in these names, so "int32 of size
      // 8" becomes int32_of_size_8. Two descriptions that differ only in punctuation would clash.
      std::string n = info.param.what;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(CpackFieldTable, TableOfWrongLengthFails) {
  const auto original = cpack_field_table();
  const CpackFieldCheck check = validate_field_table(original.first(255));
  EXPECT_FALSE(check.ok);
  EXPECT_EQ(check.rule, CpackFieldRule::kEntryCount);
}

TEST(CpackFieldTable, ErrorTextIsTheSystemsOwn) {
  EXPECT_STREQ(kCpackLayoutError, "定义的包结构错误！");
}

// A stand-in for a 184-byte broker record with an unaligned double inside.
struct Record184 {
  char instrument[31];
  char reserved[9];
  // At offset 31 + 9 = 40 the price is aligned within this struct, but in the record it lands at
  // 130 + 40 = 170, which is not a multiple of 8. The copy helpers therefore have to work on
  // bytes.
  double price;
  char tail[136];
};
static_assert(sizeof(Record184) == 184);

TEST(CpackBody, RecordCopiedInLeavesTheRestOfTheBodyUntouched) {
  st_cpack pack;
  // A non-zero fill makes a stray write of zeros visible as well.
  std::memset(&pack, 0xA5, sizeof pack);
  std::memcpy(pack.body.vsmess, "still here", 11);
  const std::array<unsigned char, sizeof pack> before = [&] {
    std::array<unsigned char, sizeof pack> b;
    std::memcpy(b.data(), &pack, sizeof pack);
    return b;
  }();

  Record184 rec{};
  std::memcpy(rec.instrument, "rb2405", 7);
  rec.price = 3571.5;
  put_body(pack, rec);

  const auto* bytes = reinterpret_cast<const unsigned char*>(&pack);
  EXPECT_EQ(std::memcmp(bytes + 130, &rec, 184), 0);
  EXPECT_EQ(std::memcmp(bytes, before.data(), 130), 0) << "head changed";
  // The first 130 + 184 = 314 bytes are the head and the copied record, so 4709 - 314 = 4395 bytes
  // are compared here.
  EXPECT_EQ(std::memcmp(bytes + 130 + 184, before.data() + 130 + 184, sizeof pack - 314), 0)
      << "body changed beyond the record";
  EXPECT_STREQ(pack.body.vsmess, "still here");

  Record184 out{};
  get_body(pack, &out);
  EXPECT_STREQ(out.instrument, "rb2405");
  EXPECT_EQ(out.price, 3571.5);
}

TEST(CpackBody, UnalignedScalarsRoundTripThroughByteAddresses) {
  st_cpack pack{};
  char* base = reinterpret_cast<char*>(&pack);
  write_unaligned<int32_t>(base + offsetof(st_cpack, body.lserial0), -7);
  write_unaligned<double>(base + offsetof(st_cpack, body.drate1), 0.25);
  // The braces make a temporary copy, because EXPECT_EQ takes its arguments by reference and a
  // reference must not bind to an unaligned member. 0.25 is exact in binary, so plain equality is
  // enough.
  EXPECT_EQ(int32_t{pack.body.lserial0}, -7);
  EXPECT_EQ(double{pack.body.drate1}, 0.25);
  EXPECT_EQ(read_unaligned<int32_t>(base + offsetof(st_cpack, body.lserial0)), -7);
}

}  // namespace
