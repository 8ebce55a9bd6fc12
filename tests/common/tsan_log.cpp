// Several threads of two libraries (each with its own copy of the log) write to one
// shared file name at once: every line must arrive whole.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/platform.h"
#include "tests/support/program_folder.h"

namespace {

using PrintFn = void (*)(const char*);
using OpenFn = void (*)(const char*);

// Loads two libraries, opens the same log name in both and lets four threads per library print 300
// numbered lines. The file is read back only after the inner block has unloaded them, and each
// line is matched against the expected shape.
TEST(LogSharedFile, LinesOfTwoLibrariesNeverInterleave) {
  constexpr int kThreadsPerLibrary = 4;
  constexpr int kLinesPerThread = 300;
  corvane::test::ProgramFolder folder;
  folder.enter();
  {
    platform::SharedLibrary libs[2];
    ASSERT_TRUE(libs[0].Open(std::string(CORVANE_TEST_BIN_DIR) + "/log_lib_a.so"))
        << libs[0].Error();
    ASSERT_TRUE(libs[1].Open(std::string(CORVANE_TEST_BIN_DIR) + "/log_lib_b.so"))
        << libs[1].Error();
    std::vector<std::thread> threads;
    for (int l = 0; l < 2; ++l) {
      libs[l].Bind<OpenFn>("log_lib_open")("log/shared.log");
      PrintFn print = libs[l].Bind<PrintFn>("log_lib_print");
      ASSERT_NE(print, nullptr);
      for (int t = 0; t < kThreadsPerLibrary; ++t) {
        // Captured by value, because the loop variables change or end while the threads run.
        threads.emplace_back([print, l, t] {
          // Long lines: a writer that split them would show it quickly.
          const std::string padding(700, static_cast<char>('a' + l));
          for (int i = 0; i < kLinesPerThread; ++i) {
            std::string text = std::string("L").append(std::to_string(l)).append("-");
            text.append(std::to_string(t)).append("-").append(std::to_string(i)).append("-");
            text.append(padding);
            print(text.c_str());
          }
        });
      }
    }
    // Joining must come before libs goes out of scope, since the threads execute code inside those
    // libraries.
    for (auto& th : threads) th.join();
  }  // unloaded: each library closes its log

  std::istringstream in(folder.read_file("log/shared.log"));
  // A whole line looks like "[09:15:02.123][T:4711]: 0,L1-2-17-" followed by 700 letters b.
  const std::regex head("\\[\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\]\\[T:\\d+\\]: 0,");
  const std::regex data("L([01])-\\d+-\\d+-");
  int data_lines = 0;
  int bad_lines = 0;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    bool ok = std::regex_search(line, m, head, std::regex_constants::match_continuous);
    if (ok) {
      // The copy is needed because the next search reuses m.
      std::string text = m.suffix();
      if (text == "启动日志." || text == "关闭日志.") continue;
      // The library digit selects the expected letter, and the rest must be exactly 700 of it, so
      // a missing, extra or foreign character makes the line bad.
      ok = std::regex_search(text, m, data, std::regex_constants::match_continuous) &&
           m.suffix().str() == std::string(700, m[1].str() == "0" ? 'a' : 'b');
      if (ok) ++data_lines;
    }
    // Every bad line is counted, but only the first two are printed.
    if (!ok && ++bad_lines < 3) ADD_FAILURE() << "split line: " << line.substr(0, 120);
  }
  EXPECT_EQ(bad_lines, 0);
  // 2 * 4 * 300 = 2400 lines, so a line lost entirely is noticed as well.
  EXPECT_EQ(data_lines, 2 * kThreadsPerLibrary * kLinesPerThread);
}

}  // namespace
