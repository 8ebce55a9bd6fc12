// How a process running Strathost.so ends: an exit without STG_Stop while a plug-in
// runs, and a plug-in that crashes the process. Each runs in a child process (this
// program, filtered to StrathostChild.Run) and the parent checks what is left on disk:
// the completed bars in kdata/ and the tick lines in log/.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/strategy/host_rig.h"
#include "tests/support/child_process.h"

namespace {

using host_test::HostRig;
using host_test::WaitFor;

constexpr const char* kModeVariable = "CORVANE_HOST_CHILD";
constexpr const char* kReportVariable = "CORVANE_HOST_CHILD_REPORT";
constexpr int kNoSaveInTime = 3;

std::string FileText(const std::string& path) { return corvane::test::file_text(path); }

// A quote inside the morning session of a past trading day.
void DeliverTimedQuote(HostRig& rig, const char* id, const char* time, double last, int volume) {
  CThostFtdcDepthMarketDataField q = host_test::Quote(id, last, volume, 1000);
  copy_field(q.TradingDay, "20250106");
  copy_field(q.UpdateTime, time);
  rig.Deliver(TID_OnRtnDepthMarketData, q, "");
}

// The child: runs the host in a program folder of its own (named in the report file),
// lets a plug-in see three quotes of rb2505 (bars 931 and 932 complete, 933 open), then
// ends as the mode says:
//   exit   std::exit(0) with the plug-in running and without STG_Stop;
//   crash  waits until the completed bars and the tick lines are on disk (at most the
//          wait bound; else ends with kNoSaveInTime), then lets a plug-in crash.
TEST(StrathostChild, Run) {
  const char* mode = std::getenv(kModeVariable);
  const char* report = std::getenv(kReportVariable);
  if (mode == nullptr || report == nullptr) GTEST_SKIP() << "runs only as an exit test's child";
  const bool crash = std::string(mode) == "crash";
  HostRig rig;
  {
    std::FILE* out = std::fopen(report, "w");
    ASSERT_NE(out, nullptr);
    std::fputs(rig.folder().path().c_str(), out);
    std::fclose(out);
  }
  rig.Describe("keeper.ini", "strategy=probe\r\ninstrument=rb2505\r\n");
  rig.Describe("crasher.ini", "strategy=probe\r\ninstrument=ag2506\r\ncrash=1\r\n");
  rig.Bind();
  rig.StartAndLogIn();
  ASSERT_EQ(rig.Control(TID_StgStart, "all"), 0);
  DeliverTimedQuote(rig, "rb2505", "09:30:10", 3500, 10);
  DeliverTimedQuote(rig, "rb2505", "09:31:10", 3502, 12);
  DeliverTimedQuote(rig, "rb2505", "09:32:10", 3501, 15);
  ASSERT_TRUE(WaitFor([&] { return rig.CountPrefix("probe|keeper|tick") == 3; }));
  if (!crash) std::exit(0);

  const std::string bars = rig.folder().file("kdata/rb2505.lc1.txt");
  const std::string ticks = rig.folder().file("log/TICK-rb2505-20250106.csv");
  const bool saved = WaitFor([&] {
    return FileText(bars).find("20250106|932|") != std::string::npos &&
           FileText(ticks).find("rb2505,09:32:10,") != std::string::npos;
  });
  if (!saved) _exit(kNoSaveInTime);
  DeliverTimedQuote(rig, "ag2506", "09:32:20", 5000, 1);
  WaitFor([] { return false; });  // the plug-in's thread ends the process
  _exit(kNoSaveInTime + 1);
}

// Runs the child in the given mode; returns its wait status and the program folder it
// used (removed when the test ends).
class ChildProcess {
 public:
  explicit ChildProcess(const std::string& mode) {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    EXPECT_GT(n, 0);
    exe[n > 0 ? n : 0] = '\0';
    const std::string report = ::testing::TempDir() + "strathost_child_" + mode;
    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    // The libraries' threads are still running at exit by design: no leak report.
    asan += std::string(asan.empty() ? "" : ":") + "detect_leaks=0";
    const pid_t pid = corvane::test::spawn_process(
        {exe, "--gtest_filter=StrathostChild.Run"},
        {std::string(kModeVariable) + "=" + mode, std::string(kReportVariable) + "=" + report,
         "CORVANE_TIME_DIVISOR=10", "ASAN_OPTIONS=" + asan},
        report + ".log");
    EXPECT_GT(pid, 0);
    if (pid > 0) {
      EXPECT_EQ(waitpid(pid, &status_, 0), pid);
    }
    folder_ = FileText(report);
    std::remove(report.c_str());
  }
  ~ChildProcess() {
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  int status() const { return status_; }
  std::string File(const std::string& relative) const { return FileText(folder_ + relative); }

 private:
  int status_ = -1;
  std::string folder_;
};

void ExpectCompletedBarsAndTicks(const ChildProcess& child) {
  const std::string bars = child.File("kdata/rb2505.lc1.txt");
  EXPECT_NE(bars.find("20250106|931|3500.00|3500.00|"), std::string::npos) << bars;
  EXPECT_NE(bars.find("20250106|932|3502.00|3502.00|"), std::string::npos) << bars;
  EXPECT_EQ(child.File("kdata/rb2505.lc1").size() % 32, 0u);
  const std::string ticks = child.File("log/TICK-rb2505-20250106.csv");
  for (const char* time : {"09:30:10", "09:31:10", "09:32:10"})
    EXPECT_NE(ticks.find(std::string("rb2505,") + time + ","), std::string::npos) << ticks;
}

TEST(StrathostExit, AnExitWithoutStopSavesBarsAndTickLines) {
  ChildProcess child("exit");
  ASSERT_TRUE(WIFEXITED(child.status())) << "ended by signal " << WTERMSIG(child.status());
  EXPECT_EQ(WEXITSTATUS(child.status()), 0);
  ExpectCompletedBarsAndTicks(child);
  // The open bar was saved at the unload too.
  EXPECT_NE(child.File("kdata/rb2505.lc1.txt").find("20250106|933|"), std::string::npos);
}

TEST(StrathostExit, APluginCrashLeavesTheCompletedBarsOnDisk) {
  ChildProcess child("crash");
  ASSERT_FALSE(WIFEXITED(child.status()) && WEXITSTATUS(child.status()) == kNoSaveInTime)
      << "nothing was saved while the process ran";
  EXPECT_FALSE(WIFEXITED(child.status()) && WEXITSTATUS(child.status()) == 0) << "no crash";
  ExpectCompletedBarsAndTicks(child);
}

}  // namespace
