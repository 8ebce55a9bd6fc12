// Concurrent use of the INI writer: writers in several threads and processes, readers
// beside them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/ini_reader.h"

namespace fs = std::filesystem;

namespace {

// Runs writers and readers against one INI file in a fresh temporary folder and then checks that
// no update was lost or torn. The fixture seeds the file with a comment and an unrelated key.
// Writers fill it through write_keys, and expect_all_keys recomputes the same section, key and
// value formulas to verify the result, so the two must change together. The checks run only after
// the writers have been joined or reaped.
class SharedIni : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "tsan-ini-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer,
    // and templ holds the real folder name afterwards.
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    folder_ = templ + "/";
    path_ = folder_ + "config.ini";
    std::ofstream(path_) << "; shared settings\n[Keep]\nme=1\n";
  }
  void TearDown() override {
    // With an error_code, remove_all reports failure there instead of throwing out of the
    // teardown.
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  std::vector<std::string> folder_entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder_)) names.push_back(e.path().filename());
    return names;
  }
  // Every key writer w wrote must hold its last value.
  void expect_all_keys(int writers, int keys) const {
    for (int w = 0; w < writers; ++w) {
      // Writers share two sections by parity, so they also compete inside one section. Writer 3
      // with k = 4 owns key w3k4 in section W1, and its final value is 4 * 10 + 3 = 43.
      std::string section = std::string("W").append(std::to_string(w % 2));
      for (int k = 0; k < keys; ++k) {
        std::string key =
            std::string("w").append(std::to_string(w)).append("k").append(std::to_string(k));
        EXPECT_EQ(get_profile_int(section.c_str(), key.c_str(), -1, path_.c_str()), k * 10 + w)
            << key;
      }
    }
    EXPECT_EQ(get_profile_int("Keep", "me", -1, path_.c_str()), 1);
    // The folder must hold the INI file alone, so a leftover helper file fails the test too.
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"config.ini"});
  }
  static void write_keys(const std::string& path, int w, int keys, bool* ok) {
    std::string section = std::string("W").append(std::to_string(w % 2));
    for (int k = 0; k < keys; ++k) {
      std::string key =
          std::string("w").append(std::to_string(w)).append("k").append(std::to_string(k));
      // A first value, then the final one: both writes must land on the latest file.
      *ok &= write_profile_string(section.c_str(), key.c_str(), "x", path.c_str());
      *ok &= write_profile_string(section.c_str(), key.c_str(), std::to_string(k * 10 + w).c_str(),
                                  path.c_str());
    }
  }

  std::string folder_;
  std::string path_;
};

TEST_F(SharedIni, ThreadsWritingDifferentKeysLoseNone) {
  constexpr int kWriters = 6;
  constexpr int kKeys = 15;
  std::vector<std::thread> threads;
  // One flag per writer, set before its thread starts and read after the join, so the flags need
  // no lock.
  bool ok[kWriters];
  for (int w = 0; w < kWriters; ++w) {
    ok[w] = true;
    threads.emplace_back(write_keys, path_, w, kKeys, &ok[w]);
  }
  for (auto& t : threads) t.join();
  for (int w = 0; w < kWriters; ++w) EXPECT_TRUE(ok[w]) << w;
  expect_all_keys(kWriters, kKeys);
}

TEST_F(SharedIni, ProcessesWritingDifferentKeysLoseNone) {
  // Other processes (like other libraries of one process) share no mutex with us: the
  // lock on the folder keeps them apart.
  constexpr int kWriters = 4;
  constexpr int kKeys = 15;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      bool ok = true;
      write_keys(path_, w, kKeys, &ok);
      // _exit ends the child at once, without returning into the test runner, whose TearDown would
      // delete the folder the other processes still use.
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  expect_all_keys(kWriters, kKeys);
}

TEST_F(SharedIni, ReaderNeverSeesAHalfWrittenFile) {
  // A large file: a torn write would show a missing key or a cut value.
  std::string text = "[A]\n";
  // About 100 KB of filler puts [B] at the very end, where a truncated file would lose it first.
  for (int i = 0; i < 2000; ++i) {
    text += "filler" + std::to_string(i) + "=" + std::string(40, 'f') + "\n";
  }
  text += "[B]\nvalue=0\n";
  std::ofstream(path_, std::ios::trunc) << text;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 1; i <= 100; ++i) {
      write_profile_string("B", "value", std::to_string(i).c_str(), path_.c_str());
    }
    done = true;
  });
  int last = 0;
  bool read_once = false;
  // read_once forces at least one read even if the writer finishes before the loop begins.
  while (!done.load() || !read_once) {
    int value = get_profile_int("B", "value", -1, path_.c_str());
    EXPECT_GE(value, last) << "the key went missing or back";
    // Leaving by break still reaches the join below; destroying a joinable std::thread would
    // terminate the program.
    if (value < last) break;
    last = value;
    read_once = true;
  }
  writer.join();
  EXPECT_EQ(get_profile_int("B", "value", -1, path_.c_str()), 100);
  EXPECT_EQ(get_profile_string("A", "filler1999", "", path_.c_str()), std::string(40, 'f'));
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"config.ini"});
}

}  // namespace
