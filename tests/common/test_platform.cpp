/*
 * Exercises the platform functions against the real operating system: file lookup by pattern, the
 * program folder, shared libraries, folder creation, clock and sleep, and thread ids. Cases that
 * need files build them in a TempFolder, which deletes them when the case ends. The ModuleDir
 * cases share process-wide state, an environment variable and a cached folder, so each sets or
 * clears the variable first and resets the cache after it. The last case forks, and its child
 * reports back through its exit status alone.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/platform.h"

namespace fs = std::filesystem;

namespace {

class TempFolder {
 public:
  TempFolder() {
    std::string templ = (fs::temp_directory_path() / "platform-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place with a unique suffix, so it needs the string's own
    // writable buffer, and path_ is taken from templ only afterwards.
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ + "/";
  }
  ~TempFolder() {
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  void touch(const std::string& name, time_t mtime = 0) const {
    // The temporary stream closes at the end of this statement, so the write cannot disturb the
    // time set below.
    std::ofstream(path_ + name) << "x";
    if (mtime) {
      utimbuf times{mtime, mtime};
      utime((path_ + name).c_str(), &times);
    }
  }

 private:
  std::string path_;
};

std::vector<std::string> names(const std::vector<platform::FoundFile>& files) {
  std::vector<std::string> result;
  for (const auto& f : files) result.push_back(f.name);
  return result;
}

TEST(FindFiles, MatchesPatternAndSortsByName) {
  TempFolder folder;
  // Created out of order, so a sorted result has to come from find_files. The last two names
  // contain a match for BA_*.so but do not match as a whole.
  for (const char* name :
       {"BA_XT.so", "BA_CTP.so", "BA_WR.so", "Tradehub.so", "BA_CTP.so.txt", "xBA_A.so"}) {
    folder.touch(name);
  }
  fs::create_directory(folder.path() + "BA_DIR.so");

  struct Case {
    const char* pattern;
    std::vector<std::string> expected;
  } cases[] = {
      {"BA_*.so", {"BA_CTP.so", "BA_DIR.so", "BA_WR.so", "BA_XT.so"}},
      {"BA_??.so", {"BA_WR.so", "BA_XT.so"}},
      {"*.txt", {"BA_CTP.so.txt"}},
      {"nothing*", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(names(platform::find_files(folder.path(), c.pattern)), c.expected) << c.pattern;
  }
  // The folder may be given without its trailing '/'.
  std::string bare = folder.path().substr(0, folder.path().size() - 1);
  EXPECT_EQ(names(platform::find_files(bare, "BA_??.so")),
            (std::vector<std::string>{"BA_WR.so", "BA_XT.so"}));
}

TEST(FindFiles, ReportsModificationTimeAndFolders) {
  TempFolder folder;
  folder.touch("old.log", 1000000000);
  fs::create_directory(folder.path() + "sub.log");
  auto found = platform::find_files(folder.path(), "*.log");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].name, "old.log");
  EXPECT_EQ(found[0].mtime_seconds, 1000000000);
  EXPECT_FALSE(found[0].is_dir);
  EXPECT_TRUE(found[1].is_dir);
}

TEST(FindFiles, MissingFolderGivesNothing) {
  EXPECT_TRUE(platform::find_files("/no/such/folder/at/all", "*").empty());
}

TEST(ModuleDir, FollowsTheProgramDirSetting) {
  setenv("CORVANE_PROGRAM_DIR", "/opt/corvane", 1);
  platform::reset_module_dir();
  // A missing trailing '/' is added; the later value that already ends in one gets no second.
  EXPECT_EQ(platform::module_dir(), "/opt/corvane/");
  EXPECT_EQ(module_dir(), "/opt/corvane/");

  // Cached until reset.
  setenv("CORVANE_PROGRAM_DIR", "/elsewhere/", 1);
  EXPECT_EQ(platform::module_dir(), "/opt/corvane/");
  platform::reset_module_dir();
  EXPECT_EQ(platform::module_dir(), "/elsewhere/");
}

TEST(ModuleDir, DefaultsToTheExecutablesFolder) {
  unsetenv("CORVANE_PROGRAM_DIR");
  platform::reset_module_dir();
  std::string exe = fs::read_symlink("/proc/self/exe").string();
  // Keeps the last '/': for /a/b/test, rfind gives 4 and the first 5 characters are /a/b/.
  std::string expected = exe.substr(0, exe.rfind('/') + 1);
  EXPECT_EQ(platform::module_dir(), expected);
}

TEST(SharedLibrary, MissingFileGivesLoaderText) {
  platform::SharedLibrary library;
  EXPECT_FALSE(library.Open("/no/such/BA_NONE.so"));
  EXPECT_FALSE(library.IsOpen());
  EXPECT_NE(library.Error().find("BA_NONE.so"), std::string::npos) << library.Error();
  EXPECT_EQ(library.Symbol("Fut_Request"), nullptr);
}

TEST(SharedLibrary, FindsSymbolsOfALoadedLibraryAndMoves) {
  platform::SharedLibrary library;
  ASSERT_TRUE(library.Open("libm.so.6")) << library.Error();
  using CosFn = double (*)(double);
  CosFn cos_fn = library.Bind<CosFn>("cos");
  ASSERT_NE(cos_fn, nullptr);
  EXPECT_DOUBLE_EQ(cos_fn(0.0), 1.0);
  EXPECT_EQ(library.Symbol("no_such_symbol_here"), nullptr);

  // The handle changes owner: the source must report closed while lookups go on through the new
  // object.
  platform::SharedLibrary moved(std::move(library));
  EXPECT_FALSE(library.IsOpen());
  EXPECT_TRUE(moved.IsOpen());
  EXPECT_NE(moved.Symbol("cos"), nullptr);
}

TEST(MakeDirs, CreatesParentsAndAcceptsExisting) {
  TempFolder folder;
  std::string deep = folder.path() + "accounts/8001/tradedir/";
  EXPECT_TRUE(platform::make_dirs(deep));
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(platform::make_dirs(deep));  // already there
  folder.touch("file");
  // A plain file can be neither a parent nor the wanted folder, even though its name already
  // exists.
  EXPECT_FALSE(platform::make_dirs(folder.path() + "file/below"));
  EXPECT_FALSE(platform::make_dirs(folder.path() + "file"));
}

TEST(Ticks, MonotonicAndSleepWaitsAtLeastTheTime) {
  uint64_t before = platform::monotonic_ms();
  platform::sleep_ms(20);
  uint64_t after = platform::monotonic_ms();
  EXPECT_GE(after - before, 20u);
  platform::sleep_ms(0);
  platform::sleep_ms(-5);  // no wait, no error
  EXPECT_GE(platform::monotonic_ms(), after);
}

TEST(ThreadId, DiffersBetweenThreadsAndMatchesGettid) {
  uint32_t main_id = platform::current_thread_id();
  EXPECT_EQ(main_id, static_cast<uint32_t>(getpid()));  // the main thread's id is the pid
  uint32_t other = 0;
  std::thread([&] { other = platform::current_thread_id(); }).join();
  EXPECT_NE(other, main_id);
}

TEST(ThreadId, ForkedChildHasItsOwnId) {
  uint32_t parent_id = platform::current_thread_id();  // cached in this thread now
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // fork copies the cached id into the child. The child must leave through _exit, or it would
  // return into the test runner and carry on with the parent's cases.
  if (child == 0) {
    // The child's only thread has the child's pid as its id, not the parent's cached one.
    _exit(platform::current_thread_id() == static_cast<uint32_t>(getpid()) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // WEXITSTATUS means something only after a normal exit, hence this check first.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(platform::current_thread_id(), parent_id);
}

}  // namespace
