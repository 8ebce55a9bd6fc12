// Stored tables: every type round trips and re-saves byte for byte; a hand-written file
// in the documented layout loads; damaged files are kept as .bad and reported; files that
// cannot be read stay in place; a repeated key drops the later record only; a failed
// save leaves the old file; tables with secrets are 0600 and hold no plain secret.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <regex>

#include "terminal/data/field_catalogue.h"
#include "terminal/data/sealed_secret.h"
#include "terminal/data/stored_table.h"
#include "tests/support/program_folder.h"

namespace terminal {
namespace {

using corvane::test::ProgramFolder;

// One field for each type the tests store. Fields without a size argument are left at the default
// of FieldDef.
std::vector<FieldDef> every_type() {
  return {{"ID", FieldType::kAutoInc},       {"name", FieldType::kText, 10},
          {"log", FieldType::kWideText, 50}, {"level", FieldType::kInt32},
          {"t1", FieldType::kInt64},         {"price", FieldType::kDouble},
          {"selected", FieldType::kBool},    {"time", FieldType::kTime}};
}

// Adds three records that differ in what is set, so that values, nulls and empty texts all pass
// through the file. The auto-increment field numbers them, from 1 in a new dataset.
void fill(Dataset& ds) {
  ds.append();
  ds.set_value("name", "螺纹钢rb2505");  // cut to 10 characters
  ds.set_value("log", "行情接口已断开！！！ [600005|42]");
  ds.set_value("level", int64_t{-30000});
  // This is 2^53 + 1, the smallest positive integer a double cannot hold. A detour through double
  // anywhere on the way would change it to 9007199254740992.
  ds.set_value("t1", int64_t{9007199254740993});
  ds.set_value("price", 3456.789012345678);
  ds.set_value("selected", true);
  ds.set_value("time", "23:59:59.999");
  ds.post();
  ds.append();  // every field but the number null
  ds.post();
  ds.append();
  // An empty text is not a null: the second record has null in this field, and the file has to
  // keep the two apart.
  ds.set_value("name", "");
  ds.set_value("selected", false);
  // -0.0 compares equal to 0.0, so a sign lost while loading would show up just in the byte
  // comparison of the two files.
  ds.set_value("price", -0.0);
  ds.post();
}

TEST(StoredTable, EveryTypeRoundTripsAndResavesByteForByte) {
  ProgramFolder folder;
  Dataset ds("mdTest", every_type());
  // The source is sorted by level while the loaded table has no sort. Records and bytes have to
  // agree nevertheless.
  ds.set_sort({{"level"}});
  fill(ds);
  ASSERT_TRUE(save_stored_table(ds, folder.file("a.cfg")));

  Dataset loaded("mdTest", every_type());
  StoredTableLoad result = load_stored_table(loaded, folder.file("a.cfg"));
  ASSERT_EQ(result.status, StoredTableLoad::Status::kLoaded) << result.message;
  EXPECT_TRUE(result.message.empty());
  EXPECT_EQ(loaded.all_records(), ds.all_records());
  ASSERT_TRUE(loaded.locate("ID", int64_t{1}));
  EXPECT_EQ(loaded.as_string("name"), "螺纹钢rb2505");
  // The display drops the milliseconds and does not round 23:59:59.999 up.
  EXPECT_EQ(loaded.display_text(loaded.field_index("time")), "23:59:59");
  EXPECT_EQ(std::get<int64_t>(loaded.value("t1")), 9007199254740993);
  ASSERT_TRUE(loaded.locate("ID", int64_t{2}));
  EXPECT_TRUE(is_null(loaded.value("name")));
  EXPECT_TRUE(is_null(loaded.value("level")));

  // Saving what was loaded must give the same bytes, which proves more than equal values: order,
  // widths and null flags have to match as well.
  ASSERT_TRUE(save_stored_table(loaded, folder.file("b.cfg")));
  EXPECT_EQ(folder.read_file("b.cfg"), folder.read_file("a.cfg"));
  // A successful save leaves the dataset without pending changes.
  EXPECT_EQ(loaded.change_count(), 0);
  loaded.append();  // numbering goes on after the loaded keys
  loaded.post();
  // The loaded records hold 1 to 3. If the counter started again, the new record would collide
  // with a loaded key.
  EXPECT_EQ(loaded.as_int("ID"), 4);
}

// "Ver", 1.91, three field descriptions (size, type, name length with its zero, name),
// two records of present flags and values, and the footer: "CVDT", 2, CRC-32.
const unsigned char kGolden[] = {
    'V', 'e', 'r', 0x8f, 0xc2, 0xf5, 0x28, 0x5c, 0x8f, 0xfe, 0x3f,  // head, 1.91
    3,   0,   0,   0,                                               // fields
    31,  0,   0,   0,    1,    0,    13,   0,    'I',  'n',  's',  't', 'r', 'u', 'm',
    'e', 'n', 't', 'I',  'D',  0,                                                     // text
    0,   0,   0,   0,    3,    0,    7,    0,    'V',  'o',  'l',  'u', 'm', 'e', 0,  // int
    20,  0,   0,   0,    1,    0,    6,    0,    'E',  'x',  't',  'r', 'a', 0,       // text
    1,   6,   0,   0,    0,    'r',  'b',  '2',  '5',  '0',  '5',  1,   5,   0,   0,
    0,   1,   1,   0,    0,    0,    'x',                                   // record 1
    1,   6,   0,   0,    0,    0xe8, 0x9e, 0xba, 0xe7, 0xba, 0xb9, 0,   0,  // "螺纹", null, null
    'C', 'V', 'D', 'T',  2,    0,    0,    0,    0xb7, 0x7c, 0xa8, 0x9b};

TEST(StoredTable, AHandWrittenFileLoadsByFieldName) {
  ProgramFolder folder;
  folder.write_file("md.cfg", std::string(reinterpret_cast<const char*>(kGolden), sizeof kGolden));
  // The board differs from the file on purpose: it lacks Extra, has an ExchangeID the file does
  // not know, and spells volume in lower case where the file has Volume. Fields are therefore
  // matched by name without regard to case.
  Dataset board("mdMD", {{"InstrumentID", FieldType::kText, 30},
                         {"ExchangeID", FieldType::kText, 9},
                         {"volume", FieldType::kInt32}});
  StoredTableLoad result = load_stored_table(board, folder.file("md.cfg"));
  ASSERT_EQ(result.status, StoredTableLoad::Status::kLoaded) << result.message;
  ASSERT_EQ(result.notes.size(), 1u);
  EXPECT_NE(result.notes[0].find("Extra"), std::string::npos);  // skipped, and said so
  ASSERT_EQ(board.record_count(), 2);
  EXPECT_EQ(board.as_string("InstrumentID"), "rb2505");
  EXPECT_EQ(board.as_int("volume"), 5);
  EXPECT_TRUE(is_null(board.value("ExchangeID")));  // not in the file
  board.next();
  EXPECT_EQ(board.as_string("InstrumentID"), "螺纹");
  // The second record's flag for this field is 0, so no value bytes follow it and the field
  // becomes null, not 0.
  EXPECT_TRUE(is_null(board.value("volume")));
}

// Appends the CRC-32 of everything so far, marker and count included, lowest byte first. A
// checksum of 0x9ba87cb7 is written as b7 7c a8 9b, the way kGolden ends.
std::string with_footer(std::string body_and_marker_count) {
  uint32_t crc = crc32_of(body_and_marker_count);
  for (int i = 0; i < 4; ++i) body_and_marker_count += static_cast<char>((crc >> (8 * i)) & 0xFF);
  return body_and_marker_count;
}

TEST(StoredTable, DamagedFilesAreKeptAsBadAndTheTableStartsEmpty) {
  std::string good(reinterpret_cast<const char*>(kGolden), sizeof kGolden);
  // kGolden without its checksum. A case that alters this copy and signs it again with with_footer
  // gets past the checksum, so the check it is meant for has to refuse it.
  std::string unsealed = good.substr(0, good.size() - 4);
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;  // part of the message
  } cases[] = {
      {"truncated", good.substr(0, good.size() - 20), "文件尾"},
      {"flipped byte",
       [&] {
         // Byte 60 is the x in the field name Extra. The old checksum stays in place, so the
         // checksum check is what catches the change.
         std::string b = good;
         b[60] ^= 0x04;
         return b;
       }(),
       "校验和"},
      {"wrong count",
       with_footer(unsealed.substr(0, unsealed.size() - 4) + std::string("\x03\0\0\0", 4)),
       "记录数"},
      {"bad marker",
       [&] {
         // The footer is 12 bytes: marker, count and checksum of 4 each, so this hits the first
         // letter of the marker. The checksum no longer fits either, yet the footer is named as
         // the reason: the marker is checked first.
         std::string b = good;
         b[good.size() - 12] = 'X';
         return b;
       }(),
       "文件尾"},
      {"bad head",
       [&] {
         // Turns "Ver" into "Vex" under a valid checksum, so the head itself must be checked.
         std::string b = unsealed;
         b[2] = 'x';
         return with_footer(b);
       }(),
       "文件头"},
      {"field of another type",
       [&] {
         // Byte 40 is the type of Volume: 11 bytes of head, 4 of field count and 21 for the first
         // field put its description at 36, and the type follows the 4-byte size. The board wants
         // an integer there, stored as 3.
         std::string b = unsealed;
         b[40] = 6;
         return with_footer(b);
       }(),
       "类型"},
      {"empty", "", "不完整"},
  };
  for (const Case& c : cases) {
    ProgramFolder folder;
    folder.write_file("md.cfg", c.bytes);
    Dataset board("mdMD", {{"InstrumentID", FieldType::kText, 30}, {"Volume", FieldType::kInt32}});
    // Puts a record in the table beforehand, so the test sees that a failed load empties it and
    // does not merely leave it untouched.
    board.append();
    board.post();
    StoredTableLoad result = load_stored_table(board, folder.file("md.cfg"));
    EXPECT_EQ(result.status, StoredTableLoad::Status::kDamaged) << c.name;
    EXPECT_EQ(board.record_count(), 0) << c.name;
    EXPECT_FALSE(folder.exists("md.cfg")) << c.name;
    EXPECT_NE(result.message.find("md.cfg"), std::string::npos) << c.name;
    EXPECT_NE(result.message.find(c.reason), std::string::npos) << c.name << ": " << result.message;
    std::vector<std::string> files = folder.list();
    ASSERT_EQ(files.size(), 1u) << c.name;
    // The damaged file keeps its name, followed by eight digits, a dash and six digits, then .bad.
    EXPECT_TRUE(std::regex_match(files[0], std::regex(R"(md\.cfg\.\d{8}-\d{6}\.bad)"))) << files[0];
    EXPECT_EQ(folder.file(files[0]), result.kept_as);
    // The bytes are kept exactly as found, even for the empty file.
    EXPECT_EQ(folder.read_file(files[0]), c.bytes) << c.name;
  }
}

// Files that would stop or exhaust the program: layouts whose records cost nothing, counts
// the bytes cannot hold, failed reads and things that are no regular file. Damage is kept
// as .bad; what cannot be read stays in place. The load always returns, the table empty.
TEST(StoredTable, FilesThatCannotBeReadOrWouldNeverEndAreRefused) {
  const std::string head("Ver\x8f\xc2\xf5\x28\x5c\x8f\xfe\x3f", 11);
  // Leaves off the last 8 bytes, count and checksum, so the text ends with the marker and a case
  // can add a count of its own.
  std::string golden_body(reinterpret_cast<const char*>(kGolden), sizeof kGolden - 8);
  struct Case {
    const char* name;
    std::function<void(const ProgramFolder&)> make;
    StoredTableLoad::Status status;
    const char* reason;  // part of the message
  } cases[] = {
      {"no fields, a byte left",
       [&](const ProgramFolder& f) {
         // Without fields a record takes up no bytes, so reading records until the bytes are used
         // up would never consume the x.
         f.write_file("md.cfg", with_footer(head + std::string(4, '\0') + "x" + "CVDT" +
                                            std::string("\x01\0\0\0", 4)));
       },
       StoredTableLoad::Status::kDamaged, "没有字段"},
      {"count beyond the bytes",
       [&](const ProgramFolder& f) {
         // Read lowest byte first, this count is 0x100000, over a million records. Each of them
         // needs at least three flag bytes, and the record area has 35 bytes in all, room for 11
         // at most.
         f.write_file("md.cfg", with_footer(golden_body + std::string("\x00\x00\x10\x00", 4)));
       },
       StoredTableLoad::Status::kDamaged, "记录数超出"},
      {"read error",
       [](const ProgramFolder& f) {
         f.write_file("md.cfg",
                      std::string(reinterpret_cast<const char*>(kGolden), sizeof kGolden));
         // The file itself is intact. Replacing the read function with one that fails with EIO
         // shows that an error while reading is not mistaken for damage.
         set_stored_table_read_for_test([](int, void*, size_t) -> ssize_t {
           errno = EIO;
           return -1;
         });
       },
       StoredTableLoad::Status::kRefused, "无法读取"},
      {"fifo", [](const ProgramFolder& f) { ASSERT_EQ(mkfifo(f.file("md.cfg").c_str(), 0644), 0); },
       StoredTableLoad::Status::kRefused, "不是普通文件"},
      {"device",
       [](const ProgramFolder& f) { ASSERT_EQ(symlink("/dev/zero", f.file("md.cfg").c_str()), 0); },
       StoredTableLoad::Status::kRefused, "不是普通文件"},
      {"directory",
       [](const ProgramFolder& f) { ASSERT_EQ(mkdir(f.file("md.cfg").c_str(), 0755), 0); },
       StoredTableLoad::Status::kRefused, "不是普通文件"},
      {"sparse file over the bound",
       [](const ProgramFolder& f) {
         f.write_file("md.cfg", "x");
         // One byte above the bound. truncate extends the file with a hole, so the size is reached
         // without writing that much data.
         ASSERT_EQ(truncate(f.file("md.cfg").c_str(), static_cast<off_t>(kMaxStoredTableBytes + 1)),
                   0);
       },
       StoredTableLoad::Status::kRefused, "上限"},
  };
  for (const Case& c : cases) {
    ProgramFolder folder;
    c.make(folder);
    Dataset board("mdMD", {{"InstrumentID", FieldType::kText, 30}, {"Volume", FieldType::kInt32}});
    board.append();
    board.post();
    // That this call returns is part of the test: opening a FIFO for reading normally waits for a
    // writer, and /dev/zero has no end.
    StoredTableLoad result = load_stored_table(board, folder.file("md.cfg"));
    // The replaced read function would outlive the case, so it is put back before an assertion can
    // leave the test.
    set_stored_table_read_for_test(nullptr);
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(board.record_count(), 0) << c.name;
    EXPECT_NE(result.message.find("md.cfg"), std::string::npos) << c.name;
    EXPECT_NE(result.message.find(c.reason), std::string::npos) << c.name << ": " << result.message;
    const std::vector<std::string> files = folder.list();
    ASSERT_EQ(files.size(), 1u) << c.name;
    // A refused file keeps its name and kept_as stays empty. A damaged one has been renamed, and
    // kept_as gives its new path.
    if (c.status == StoredTableLoad::Status::kRefused) {
      EXPECT_EQ(files[0], "md.cfg") << c.name;
      EXPECT_TRUE(result.kept_as.empty()) << c.name;
    } else {
      EXPECT_EQ(folder.file(files[0]), result.kept_as) << c.name;
    }
  }
}

TEST(StoredTable, ARepeatedKeyKeepsTheFirstRecordAndNamesTheOthers) {
  ProgramFolder folder;
  // This dataset has no index on accno, which is what allows it to hold and save 1001 twice.
  Dataset plain("mdAccountInfo", {{"accno", FieldType::kText, 20}, {"str2", FieldType::kText, 20}});
  for (const auto& [accno, name] :
       {std::pair{"1001", "first"}, std::pair{"1002", "other"}, std::pair{"1001", "second"}}) {
    plain.append();
    plain.set_value("accno", accno);
    plain.set_value("str2", name);
    plain.post();
  }
  ASSERT_TRUE(save_stored_table(plain, folder.file("mdAccountInfo.dat")));

  auto accounts = make_catalogue_dataset("mdAccountInfo");
  // The unique index has to exist before the load, since it is what turns the second 1001 away.
  accounts->add_index("accno", {"accno"}, true);
  StoredTableLoad result = load_stored_table(*accounts, folder.file("mdAccountInfo.dat"));
  EXPECT_EQ(result.status, StoredTableLoad::Status::kLoaded);
  EXPECT_NE(result.message.find("accno=1001"), std::string::npos) << result.message;
  ASSERT_EQ(accounts->record_count(), 2);
  ASSERT_TRUE(accounts->locate("accno", std::string("1001")));
  EXPECT_EQ(accounts->as_string("str2"), "first");
  // Dropping a record is reported in the message but does not count as damage, so the file is not
  // moved aside.
  EXPECT_EQ(folder.list(), std::vector<std::string>{"mdAccountInfo.dat"});
}

TEST(StoredTable, AFileWithoutItsTableIsNoDamage) {
  ProgramFolder folder;
  Dataset board("mdMD", {{"InstrumentID", FieldType::kText, 30}});
  EXPECT_EQ(load_stored_table(board, folder.file("md.cfg")).status,
            StoredTableLoad::Status::kMissing);
  // Loading must not create the missing file.
  EXPECT_TRUE(folder.list().empty());
}

TEST(StoredTable, AFailedSaveLeavesTheOldFile) {
  ProgramFolder folder;
  Dataset ds("mdTest", every_type());
  fill(ds);
  ASSERT_TRUE(save_stored_table(ds, folder.file("a.cfg")));
  std::string before = folder.read_file("a.cfg");
  // Adds 300 records, so the new contents differ from the saved ones and go far beyond the size
  // limit set below.
  for (int i = 0; i < 100; ++i) fill(ds);

  // Files above a few bytes cannot be written: the save must fail as a whole.
  signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // Just the soft limit is lowered, because an ordinary process may raise that one again. With
  // SIGXFSZ ignored, a write past 64 bytes fails with EFBIG instead of ending the process.
  rlimit small = old;
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error;
  bool saved = save_stored_table(ds, folder.file("a.cfg"), &error);
  // The limit holds for the whole process, including the test's own output to a file, so it is
  // lifted before anything is checked.
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_FALSE(saved);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(folder.read_file("a.cfg"), before);
  EXPECT_EQ(folder.list(), std::vector<std::string>{"a.cfg"});  // no temporary left
}

TEST(StoredTable, ATableWithSecretsIsPrivateAndHoldsNoPlainSecret) {
  ProgramFolder folder;
  SecretSealer sealer(folder.file("corvane.key"));
  auto accounts = make_catalogue_dataset("mdAccountInfo");
  bind_secret_field(*accounts, "password", sealer, 40);
  accounts->append();
  accounts->set_value("accno", "1001");
  // 33 characters: longer than the catalogue's 30 for this field, but within the 40 bytes given
  // when binding.
  ASSERT_TRUE(
      accounts->set_text(accounts->field_index("password"), "Pa55-word-that-is-longer-than-30!"));
  accounts->post();
  ASSERT_TRUE(save_stored_table(*accounts, folder.file("mdAccountInfo.dat")));
  std::string bytes = folder.read_file("mdAccountInfo.dat");
  EXPECT_EQ(bytes.find("Pa55"), std::string::npos);
  // The prefix of sealed values, which shows that the password was stored in sealed form and not
  // simply left out.
  EXPECT_NE(bytes.find("g1:"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat(folder.file("mdAccountInfo.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto loaded = make_catalogue_dataset("mdAccountInfo");
  // The loaded table needs the same sealer to show the password. It opens because key, table name
  // and field name match those it was sealed under.
  bind_secret_field(*loaded, "password", sealer, 40);
  ASSERT_EQ(load_stored_table(*loaded, folder.file("mdAccountInfo.dat")).status,
            StoredTableLoad::Status::kLoaded);
  EXPECT_EQ(secret_value(*loaded, "password", sealer), "Pa55-word-that-is-longer-than-30!");
  EXPECT_EQ(loaded->display_text(loaded->field_index("password")), "******");

  // The counterpart: a table without secret fields is saved readable for others.
  Dataset plain("mdMD", {{"InstrumentID", FieldType::kText, 30}});
  ASSERT_TRUE(save_stored_table(plain, folder.file("md.cfg")));
  ASSERT_EQ(stat(folder.file("md.cfg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

}  // namespace
}  // namespace terminal
