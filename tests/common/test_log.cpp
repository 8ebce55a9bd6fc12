/*
 * Checks the log by writing through it and reading its files back: line format, levels, cutting of
 * long texts, the stored last error, the echo to standard output, and the purge of old files. The
 * fixture puts each test into its own folder, so relative paths such as log/X.log start out empty,
 * and closes the log afterwards because the open log is state of the whole process. Opening writes
 * a start line, so expected line counts include one more than the test logged. Cases that could
 * kill or hang the process run in a child process.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/log.h"
#include "common/platform.h"
#include "tests/support/program_folder.h"

namespace {

using corvane::test::ProgramFolder;

// A final newline adds no empty entry, so the size of the result is the number of lines written.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The text of a log line: what follows "]: <number>,".
std::string text_of(const std::string& line) {
  // The search for the comma starts behind "]: ", so "[..][T:5]: -7,a,b" gives "a,b": only the
  // comma after the number separates. A line of another form gives an empty string.
  size_t colon = line.find("]: ");
  if (colon == std::string::npos) return "";
  size_t comma = line.find(',', colon);
  return comma == std::string::npos ? "" : line.substr(comma + 1);
}

int count_lines_with(const std::vector<std::string>& lines, const std::string& piece) {
  int n = 0;
  for (const auto& line : lines)
    if (line.find(piece) != std::string::npos) ++n;
  return n;
}

// Each case runs in a fresh temporary working folder, and leaves no log open behind it:
// a later case of the same process that opens the same relative path opens its own.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_.enter(); }
  void TearDown() override { close_log(); }
  std::vector<std::string> lines(const std::string& file) {
    return split_lines(folder_.read_file(file));
  }
  ProgramFolder folder_;
};

TEST_F(LogTest, OpenCreatesTheFolderAndWritesTheStartLineOncePerPath) {
  // Opening the path that is already open must do nothing; a second start line would make three
  // lines below.
  open_log("log/CTP.log");
  open_log("log/CTP.log");
  EXPECT_EQ(current_log_path(), "log/CTP.log");
  print_log("after");
  auto written = lines("log/CTP.log");
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(text_of(written[0]), "启动日志.");
  EXPECT_NE(written[0].find("]: 0,"), std::string::npos);
  EXPECT_EQ(text_of(written[1]), "after");
}

TEST_F(LogTest, LineCarriesTimeThreadIdNumberAndText) {
  open_log("log/X.log");
  write_log(kLogLevelError, -7, "code %d of %s", 12, "x");
  auto written = lines("log/X.log");
  ASSERT_EQ(written.size(), 2u);
  // regex_match has to cover the whole line, so extra text before or after fails too. The id is
  // that of the calling thread, which here is the test's own.
  std::regex form("\\[(\\d\\d):(\\d\\d):(\\d\\d)\\.\\d\\d\\d\\]\\[T:" + std::to_string(gettid()) +
                  "\\]: -7,code 12 of x");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(written[1], m, form)) << written[1];
  EXPECT_LT(std::stoi(m[1]), 24);
  EXPECT_LT(std::stoi(m[2]), 60);
}

// The line's number in full whatever its sign and size, the time of day as the local
// clock says it, and a text that holds a zero byte cut there.
TEST_F(LogTest, NumbersTimesAndTextsAreWrittenAsTheyAre) {
  open_log("log/X.log");
  const int numbers[] = {INT_MIN, -1, 0, 9, 10, INT_MAX};
  for (int number : numbers) write_log(kLogLevelError, number, "n");
  // %c with 0 puts a zero byte into the middle of the formatted text; what follows it must not
  // reach the file.
  print_log("before%cafter", 0);
  const time_t before = time(nullptr);
  print_log("timed");
  const time_t after = time(nullptr);
  auto written = lines("log/X.log");
  ASSERT_EQ(written.size(), 1u + std::size(numbers) + 2u);
  for (size_t i = 0; i < std::size(numbers); ++i)
    EXPECT_NE(written[1 + i].find("]: " + std::to_string(numbers[i]) + ",n"), std::string::npos)
        << written[1 + i];
  EXPECT_EQ(text_of(written[1 + std::size(numbers)]), "before");
  const std::string& timed = written.back();
  bool matches_a_second = false;
  // The second may change while the line is being written, so each second from before to after is
  // accepted. Comparing up to the dot leaves the milliseconds out, and rfind at position 0 asks
  // whether the line starts with the expected text.
  for (time_t t = before; t <= after; ++t) {
    tm local;
    localtime_r(&t, &local);
    char expected[16];
    std::snprintf(expected, sizeof expected, "[%02d:%02d:%02d.", local.tm_hour, local.tm_min,
                  local.tm_sec);
    if (timed.rfind(expected, 0) == 0) matches_a_second = true;
  }
  EXPECT_TRUE(matches_a_second) << timed;
}

TEST_F(LogTest, StandardOutputGetsTheSameLine) {
  open_log("log/X.log");
  // Output still buffered from earlier would otherwise land in the capture file. The real standard
  // output is back in place before the checks, so their failure messages stay visible.
  fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  int capture = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(capture, 0);
  dup2(capture, STDOUT_FILENO);
  print_log("to both");
  dup2(saved, STDOUT_FILENO);
  close(capture);
  close(saved);
  auto out = lines("stdout.txt");
  auto file = lines("log/X.log");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], file.back());
}

TEST_F(LogTest, PipeOnStandardOutputGetsTheSameLine) {
  open_log("log/X.log");
  fflush(stdout);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int saved = dup(STDOUT_FILENO);
  dup2(ends[1], STDOUT_FILENO);
  // One short line fits into the pipe's buffer, so the same thread can write first and read
  // afterwards without blocking.
  print_log("through a pipe");
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(ends[1]);
  std::string echoed;
  char buffer[4096];
  // The log may keep its own descriptor of the pipe until its next line: read the line,
  // not up to the end of the pipe.
  for (ssize_t n;
       echoed.find('\n') == std::string::npos && (n = read(ends[0], buffer, sizeof buffer)) > 0;)
    echoed.append(buffer, static_cast<size_t>(n));
  close(ends[0]);
  auto file = lines("log/X.log");
  EXPECT_EQ(echoed, file.back() + "\n");
}

// Pointed at the null device, the echo stops looking at standard output for a short
// while; a standard output replaced after that gets the lines again, and the file never
// misses one.
TEST_F(LogTest, EchoComesBackWhenStandardOutputLeavesTheNullDevice) {
  fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int null_device = open("/dev/null", O_WRONLY);
  ASSERT_GE(null_device, 0);
  dup2(null_device, STDOUT_FILENO);
  open_log("log/X.log");
  print_log("to the null device");
  const int capture = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(capture, 0);
  dup2(capture, STDOUT_FILENO);
  // Generous: the echo looks again after a fraction of a second.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int written = 0;
  // Nothing signals when the echo starts again, so numbered lines are logged until one arrives or
  // the deadline passes. The final value of written then tells how many lines the file must hold.
  while (lines("stdout.txt").empty() && std::chrono::steady_clock::now() < deadline) {
    print_log("line %d", written++);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  dup2(saved, STDOUT_FILENO);
  close(capture);
  close(null_device);
  close(saved);
  const auto out = lines("stdout.txt");
  ASSERT_FALSE(out.empty()) << "no line reached the new standard output";
  const auto file = lines("log/X.log");
  // The start line, the null device's line and every numbered line, each once.
  ASSERT_EQ(file.size(), static_cast<size_t>(written) + 2);
  for (int i = 0; i < written; ++i)
    EXPECT_EQ(text_of(file[static_cast<size_t>(i) + 2]), "line " + std::to_string(i));
  // What reached standard output is the file's last lines, unchanged.
  EXPECT_EQ(out.back(), file.back());
  // Lines logged while the echo was off are not sent later.
  EXPECT_EQ(count_lines_with(out, "to the null device"), 0);
}

// A program logging from several threads with a standard output that cannot take the
// echo: it must neither die (SIGPIPE) nor stall, and its file must hold every line.
enum class Stdout { kClosed, kPipeWithoutReader, kPipeNobodyReads };

struct StdoutCase {
  const char* name;
  Stdout kind;
};

// Found by the test framework through the argument's type; without it a failing case would be
// shown as raw bytes.
void PrintTo(const StdoutCase& c, std::ostream* os) { *os << c.name; }

class LogEcho : public LogTest, public ::testing::WithParamInterface<StdoutCase> {};

TEST_P(LogEcho, NeitherKillsNorStallsAndTheFileKeepsEveryLine) {
  constexpr int kThreads = 4;
  constexpr int kLines = 400;  // about 400 KB: far more than a pipe holds
  // The probe is a program of its own because a SIGPIPE or a stall inside the test program would
  // take down the test itself. It gets the log path, the number of threads and the lines per
  // thread.
  const std::string program = std::string(CORVANE_TEST_BIN_DIR) + "/log_echo_probe";
  const std::string log = folder_.path() + "probe.log";
  int ends[2] = {-1, -1};
  if (GetParam().kind != Stdout::kClosed) {
    // Close-on-exec removes the child's copies of both ends, so the probe does not hold the
    // reading end of its own pipe. The copy that dup2 makes as standard output lacks the flag and
    // survives. When nobody reads, the parent keeps ends[0] open and the pipe simply fills up.
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  }
  if (GetParam().kind == Stdout::kPipeWithoutReader) {
    close(ends[0]);
    ends[0] = -1;
  }
  const std::string threads = std::to_string(kThreads);
  const std::string count = std::to_string(kLines);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // As a terminal started from a shell: SIGPIPE kills by default.
    signal(SIGPIPE, SIG_DFL);
    if (ends[1] >= 0)
      dup2(ends[1], STDOUT_FILENO);
    else
      close(STDOUT_FILENO);
    execl(program.c_str(), program.c_str(), log.c_str(), threads.c_str(), count.c_str(),
          static_cast<char*>(nullptr));
    // Reached only if execl failed. _exit skips the exit handlers and buffered output copied from
    // the test program, and 127 fails the exit code check in the parent.
    _exit(127);
  }
  if (ends[1] >= 0) close(ends[1]);
  // Generous: only a stalled program takes this long.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  pid_t ended = 0;
  while ((ended = waitpid(pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Zero means the child was still running at the deadline. It is killed and then waited for so
  // that no zombie stays; ended remains 0, and the first check below reports the stall.
  if (ended == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  // Has to wait until the child is gone: closing the reading end earlier would turn the unread
  // pipe into a pipe without a reader.
  if (ends[0] >= 0) close(ends[0]);
  ASSERT_EQ(ended, pid) << "the program stalled";
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);

  const std::vector<std::string> written = split_lines(folder_.read_file("probe.log"));
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(count_lines_with(written, "probe t" + std::to_string(t) + " line"), kLines) << t;
  EXPECT_EQ(count_lines_with(written, "启动日志."), 1);
  EXPECT_EQ(count_lines_with(written, "关闭日志."), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, LogEcho,
    ::testing::Values(StdoutCase{"Closed", Stdout::kClosed},
                      StdoutCase{"PipeWithoutReader", Stdout::kPipeWithoutReader},
                      StdoutCase{"PipeNobodyReads", Stdout::kPipeNobodyReads}),
    [](const ::testing::TestParamInfo<StdoutCase>& info) { return info.param.name; });

struct LevelCase {
  int level;
  bool written;
};

class LogLevel : public LogTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LogLevel, OnlyLevelsFromOneThousandAreWritten) {
  open_log("log/X.log");
  // The number comes back even when the level is too low for the line to be written, so callers
  // can log and return it in one statement.
  EXPECT_EQ(write_log(GetParam().level, 42, "level line"), 42);
  EXPECT_EQ(count_lines_with(lines("log/X.log"), "42,level line"), GetParam().written ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Levels, LogLevel,
                         ::testing::Values(LevelCase{0, false}, LevelCase{999, false},
                                           LevelCase{1000, true}, LevelCase{kLogLevelInfo, true},
                                           LevelCase{kLogLevelError, true}));

// Texts longer than 1023 bytes are cut, never inside a UTF-8 character.
struct CutCase {
  const char* name;
  std::string text;
  size_t expected_length;
};

std::string repeat(const std::string& piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

class LogCut : public LogTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(LogCut, KeepsAtMost1023BytesOfWholeCharacters) {
  const CutCase& c = GetParam();
  open_log("log/X.log");
  print_log("%s", c.text.c_str());
  // The same text takes both routes, and code 3 is not zero, so this call logs a line as well:
  // with the start line that makes three. The buffer below is larger than any expected text, so a
  // cut found in it was made when the text was stored.
  set_last_error(3, "%s", c.text.c_str());
  auto written = lines("log/X.log");
  ASSERT_EQ(written.size(), 3u);
  std::string expected = c.text.substr(0, c.expected_length);
  EXPECT_EQ(text_of(written[1]), expected);
  EXPECT_EQ(text_of(written[2]), expected);
  char stored[2048];
  int code = 0;
  ASSERT_EQ(get_last_error(&code, stored, sizeof stored), 0);
  EXPECT_EQ(std::string(stored), expected);
}

// The Chinese character takes 3 bytes in UTF-8. 341 of them fill 1023 bytes exactly. After one
// ASCII byte, 340 fit, 1 + 1020 = 1021, as another would end at 1024; after two the same count
// gives 1022.
INSTANTIATE_TEST_SUITE_P(
    Texts, LogCut,
    ::testing::Values(
        CutCase{"Ascii2000", std::string(2000, 'x'), 1023},
        CutCase{"AsciiExactly1023", std::string(1023, 'y'), 1023},
        CutCase{"ChineseFitsExactly", repeat("中", 341), 1023},
        CutCase{"ChineseWouldSplitAfterOne", std::string("a").append(repeat("中", 400)), 1021},
        CutCase{"ChineseWouldSplitAfterTwo", std::string("ab").append(repeat("中", 400)), 1022}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return info.param.name; });

TEST_F(LogTest, LastErrorTextWithPercentSignsIsStoredAndLoggedUnchanged) {
  open_log("log/X.log");
  // The text is passed as an argument, not as the format. If the stored text were used as a format
  // again on its way to the log, its %d and %s would be expanded.
  EXPECT_EQ(set_last_error(7, "%s", "rate %d of %s"), 7);
  int code = 0;
  char text[64];
  ASSERT_EQ(get_last_error(&code, text, sizeof text), 0);
  EXPECT_EQ(code, 7);
  EXPECT_STREQ(text, "rate %d of %s");
  EXPECT_EQ(count_lines_with(lines("log/X.log"), "]: 7,rate %d of %s"), 1);
}

TEST_F(LogTest, LastErrorWithCodeZeroIsStoredButNotLogged) {
  open_log("log/X.log");
  set_last_error(0, "all fine");
  int code = -1;
  char text[64];
  ASSERT_EQ(get_last_error(&code, text, sizeof text), 0);
  EXPECT_EQ(code, 0);
  EXPECT_STREQ(text, "all fine");
  EXPECT_EQ(count_lines_with(lines("log/X.log"), "all fine"), 0);
}

TEST_F(LogTest, LastErrorBeforeAnyIsMinusOneAndLeavesOutputsAlone) {
  int code = 55;
  char text[8] = "keep";
  EXPECT_EQ(get_last_error(&code, text, sizeof text), -1);
  EXPECT_EQ(code, 55);
  EXPECT_STREQ(text, "keep");
}

TEST_F(LogTest, LastErrorIsCutToTheCallersBufferOnACharacterBoundary) {
  set_last_error(9, "abcdef");
  // One byte goes to the terminating zero, so 4 bytes hold "abc". With 5 bytes there is room for
  // 4, but the two characters need 3 each: the fourth byte would be a broken piece of the second
  // and is left out.
  char small[4];
  int code = 0;
  ASSERT_EQ(get_last_error(&code, small, sizeof small), 0);
  EXPECT_STREQ(small, "abc");
  set_last_error(9, "中文");
  char five[5];
  ASSERT_EQ(get_last_error(&code, five, sizeof five), 0);
  EXPECT_STREQ(five, "中");
}

TEST_F(LogTest, CloseWritesTheEndLineAndAReopenLogsAgain) {
  open_log("log/X.log");
  close_log();
  EXPECT_EQ(current_log_path(), "");
  print_log("not in the file");
  open_log("log/X.log");
  print_log("in the file again");
  auto written = lines("log/X.log");
  // Start, end, start and one text: reopening appends to the file rather than emptying it, and the
  // line printed while no log was open is absent.
  ASSERT_EQ(written.size(), 4u);
  EXPECT_EQ(text_of(written[0]), "启动日志.");
  EXPECT_EQ(text_of(written[1]), "关闭日志.");
  EXPECT_EQ(text_of(written[2]), "启动日志.");
  EXPECT_EQ(text_of(written[3]), "in the file again");
}

TEST_F(LogTest, OpeningAnotherPathMovesTheLog) {
  open_log("log/A.log");
  open_log("log/B.log");
  print_log("second");
  EXPECT_EQ(count_lines_with(lines("log/A.log"), "second"), 0);
  EXPECT_EQ(count_lines_with(lines("log/B.log"), "second"), 1);
}

TEST_F(LogTest, FailedOpenLeavesStandardOutputOnly) {
  open_log("log/A.log");
  // A regular file named like the needed folder makes the next open fail. That failed open must
  // also let go of A.log: the current path becomes empty and A gets no further line.
  folder_.write_file("blocker", "a file where a folder should be");
  open_log("blocker/X.log");
  EXPECT_EQ(current_log_path(), "");
  EXPECT_EQ(print_log("still works"), 0);
  EXPECT_EQ(count_lines_with(lines("log/A.log"), "still works"), 0);
}

TEST_F(LogTest, LogPathNamesPrefixDateAndThread) {
  char date[16];
  time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  strftime(date, sizeof date, "%Y%m%d", &local);
  EXPECT_EQ(make_log_path("FUTAPI"),
            std::string("log/FUTAPI") + date + "-" + std::to_string(gettid()) + ".log");
}

// Threads that still log while the process exits (and the library closes its log on
// the way out) must not meet destroyed log state.
TEST_F(LogTest, ThreadsStillLoggingAtExitDoNotCrashIt) {
  // Runs in a child process, as the statement ends with exit. The detached threads never stop, so
  // they keep printing while exit runs close_log and then the remaining cleanup. The short sleep
  // lets them get going first. A crash would replace the expected exit code 0; the empty pattern
  // accepts whatever is on standard error.
  EXPECT_EXIT(
      {
        open_log("log/exit.log");
        std::atexit(close_log);
        for (int i = 0; i < 4; ++i) {
          std::thread([] {
            for (;;) print_log("still here");
          }).detach();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------------------
// purge_old_files

struct PurgeCase {
  const char* name;
  const char* directory;
  const char* extension;
  int days;
  int expected_count;
  std::vector<std::string> remaining;  // sorted names left in log/
};

class Purge : public LogTest, public ::testing::WithParamInterface<PurgeCase> {
 protected:
  // Sets the access and the modification time back by whole days of 86400 seconds, so 6 days are
  // 518400 seconds. The assertion leaves only this helper: the calling test goes on after a
  // failure.
  void age(const std::string& relative, int days) {
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = time(nullptr) - days * 86400L;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(utimensat(AT_FDCWD, relative.c_str(), times, 0), 0) << relative;
  }
};

TEST_P(Purge, DeletesOnlyOldFilesOfTheExtension) {
  const PurgeCase& c = GetParam();
  folder_.write_file("log/old.log", "x");
  folder_.write_file("log/new.log", "x");
  folder_.write_file("log/old.cdd", "x");
  // A folder whose name ends in the extension and which is old enough must survive, since only
  // files are to be deleted.
  ASSERT_TRUE(platform::make_dirs("log/folder.log"));
  age("log/old.log", 6);
  age("log/new.log", 1);
  age("log/old.cdd", 6);
  age("log/folder.log", 6);
  EXPECT_EQ(purge_old_files(c.directory, c.extension, c.days), c.expected_count);
  EXPECT_EQ(folder_.list("log"), c.remaining);
}

// The full listing in sorted order, expected wherever nothing may be deleted.
const std::vector<std::string> kAll = {"folder.log", "new.log", "old.cdd", "old.log"};

// A file aged 6 days goes at a limit of 5 and stays at 10. Limits of zero or less, an empty
// extension and one with a wildcard must delete nothing, so a bad setting cannot empty the folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, Purge,
    ::testing::Values(
        PurgeCase{
            "SixDaysOldGoesAtFive", "log/", ".log", 5, 1, {"folder.log", "new.log", "old.cdd"}},
        PurgeCase{"SixDaysOldStaysAtTen", "log/", ".log", 10, 0, kAll},
        PurgeCase{"OtherExtension", "log/", ".cdd", 5, 1, {"folder.log", "new.log", "old.log"}},
        PurgeCase{"FolderWithoutSlash", "log", ".log", 5, 1, {"folder.log", "new.log", "old.cdd"}},
        PurgeCase{"ZeroDaysDoesNothing", "log/", ".log", 0, 0, kAll},
        PurgeCase{"NegativeDaysDoesNothing", "log/", ".log", -3, 0, kAll},
        PurgeCase{"WildExtensionDoesNothing", "log/", ".*", 5, 0, kAll},
        PurgeCase{"EmptyExtensionDoesNothing", "log/", "", 5, 0, kAll},
        PurgeCase{"MissingFolderFindsNothing", "nowhere/", ".log", 5, 0, kAll}),
    [](const ::testing::TestParamInfo<PurgeCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// Two libraries in one process, each with its own copy of the log.

struct LogLibrary {
  explicit LogLibrary(const std::string& name) {
    // The ASSERT macros return from the function and do not compile in a constructor, so a failed
    // load is recorded here and the test checks the pointers before calling them.
    if (!lib.Open(std::string(CORVANE_TEST_BIN_DIR) + "/" + name)) ADD_FAILURE() << lib.Error();
    open = lib.Bind<void (*)(const char*)>("log_lib_open");
    print = lib.Bind<void (*)(const char*)>("log_lib_print");
    set_error = lib.Bind<int (*)(int, const char*)>("log_lib_set_error");
    get_error = lib.Bind<int (*)(int*, char*, int)>("log_lib_get_error");
  }
  // The pointers below lead into this library and are valid only while it stays loaded, that is,
  // as long as this object lives.
  platform::SharedLibrary lib;
  void (*open)(const char*) = nullptr;
  void (*print)(const char*) = nullptr;
  int (*set_error)(int, const char*) = nullptr;
  int (*get_error)(int*, char*, int) = nullptr;
};

TEST_F(LogTest, EachLibraryKeepsItsOwnLogAndLastError) {
  {
    LogLibrary a("log_lib_a.so");
    LogLibrary b("log_lib_b.so");
    ASSERT_TRUE(a.open && a.print && b.open && b.print && a.set_error && b.get_error);
    a.open("log/A.log");
    b.open("log/B.log");
    a.print("line of A");
    b.print("line of B");
    a.set_error(5, "error of A");
    int code = 0;
    char text[64];
    EXPECT_EQ(b.get_error(&code, text, sizeof text), -1) << "B has no error of its own";
    EXPECT_EQ(current_log_path(), "") << "the test program's own log is untouched";
  }  // both unloaded: each closes its log
  auto a_lines = lines("log/A.log");
  auto b_lines = lines("log/B.log");
  EXPECT_EQ(count_lines_with(a_lines, "line of A"), 1);
  EXPECT_EQ(count_lines_with(a_lines, "line of B"), 0);
  EXPECT_EQ(count_lines_with(a_lines, "5,error of A"), 1);
  EXPECT_EQ(count_lines_with(b_lines, "line of B"), 1);
  // "of A" matches both the line and the error text of the first library, so neither may show up
  // here.
  EXPECT_EQ(count_lines_with(b_lines, "of A"), 0);
  // Calling back() on an empty vector is undefined, so a missing or empty log has to end the test
  // first.
  ASSERT_FALSE(a_lines.empty());
  ASSERT_FALSE(b_lines.empty());
  EXPECT_EQ(text_of(a_lines.back()), "关闭日志.");
  EXPECT_EQ(text_of(b_lines.back()), "关闭日志.");
}

}  // namespace
