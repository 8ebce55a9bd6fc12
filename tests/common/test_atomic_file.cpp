/*
 * Checks that replacing a file is all or nothing, both for the one-call function and for the
 * two-step class that writes first and replaces on commit. Each test works in a fresh temporary
 * folder and, besides contents and mode, compares the full list of names in it, so a temporary
 * file left by success, failure or a dropped write makes the test fail.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/atomic_file.h"

namespace fs = std::filesystem;

namespace {

class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's in this string, so the folder's path is taken
    // from it only afterwards.
    std::string templ = (fs::temp_directory_path() / "atomic-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    folder_ = templ + "/";
  }
  void TearDown() override {
    // With an error code remove_all reports failure there instead of throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  // A missing file reads as empty text, the same as an empty one.
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Every name in the folder, so a leftover temporary shows.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder_))
      out.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order; sorting lets the tests compare whole lists.
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string folder_;
};

TEST_F(AtomicFile, ReplacesContentAndSetsModeWithoutLeftovers) {
  const std::string path = folder_ + "table.dat";
  ASSERT_TRUE(write_file_atomically(path, "old", 0644));
  std::string error;
  // The length of 9 keeps the NUL inside the text; built from the bare literal it would end at
  // "new".
  ASSERT_TRUE(write_file_atomically(path, std::string("new\0bytes", 9), 0600, &error)) << error;
  EXPECT_EQ(read(path), std::string("new\0bytes", 9));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask covers the set-id and sticky bits too, and 0600 shows that the old file's 0644 was
  // not kept.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(names(), std::vector<std::string>{"table.dat"});
}

TEST_F(AtomicFile, FailedWriteLeavesTheOldFileAndSaysWhy) {
  const std::string path = folder_ + "missing-folder/table.dat";
  std::string error;
  EXPECT_FALSE(write_file_atomically(path, "x", 0644, &error));
  EXPECT_NE(error.find("missing-folder"), std::string::npos) << error;

  // A folder standing where the file should be: the rename fails, nothing is left behind.
  const std::string blocked = folder_ + "blocked";
  fs::create_directories(blocked + "/inside");
  EXPECT_FALSE(write_file_atomically(blocked, "x", 0644, &error));
  EXPECT_TRUE(fs::is_directory(blocked + "/inside"));
  EXPECT_EQ(names(), std::vector<std::string>{"blocked"});
}

TEST_F(AtomicFile, PendingFilesReplaceTargetsOnlyOnCommit) {
  const std::string a = folder_ + "a.dat";
  const std::string b = folder_ + "b.dat";
  ASSERT_TRUE(write_file_atomically(a, "a1", 0644));
  ASSERT_TRUE(write_file_atomically(b, "b1", 0644));
  {
    // The inner scope ends the life of both objects while their writes are still pending.
    PendingFile first, second;
    ASSERT_TRUE(first.Write(a, "a2", 0644));
    ASSERT_TRUE(second.Write(b, "b2", 0644));
    EXPECT_EQ(read(a), "a1");  // nothing replaced before the commit
    // Dropped without a commit: both targets stay, both temporaries go.
  }
  EXPECT_EQ(read(a), "a1");
  EXPECT_EQ(read(b), "b1");
  EXPECT_EQ(names(), (std::vector<std::string>{"a.dat", "b.dat"}));

  PendingFile first, second;
  ASSERT_TRUE(first.Write(a, "a3", 0644));
  ASSERT_TRUE(second.Write(b, "b3", 0644));
  EXPECT_TRUE(first.Commit());
  EXPECT_TRUE(second.Commit());
  EXPECT_FALSE(second.Commit());  // a second commit has nothing to commit
  EXPECT_EQ(read(a), "a3");
  EXPECT_EQ(read(b), "b3");
  EXPECT_EQ(names(), (std::vector<std::string>{"a.dat", "b.dat"}));
}

}  // namespace
