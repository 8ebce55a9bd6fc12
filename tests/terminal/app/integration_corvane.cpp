// The real Tradehub.so and Followcore.so under the terminal's binding, and the Corvane
// program itself in a program folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "common/platform.h"
#include "terminal/app/terminal_units.h"
#include "terminal/bridge/fut_rsp_manager.h"
#include "tests/support/child_process.h"
#include "tests/support/program_folder.h"
#include "tests/terminal/support/recording_prompts.h"

namespace {

using corvane::test::ProgramFolder;
using terminal_test::RecordingPrompts;

// Waits for a child to end; its exit status, or -1 after the deadline (then killed).
int wait_for_exit(pid_t pid, int seconds = 60) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status;
}

TEST(RealLibrariesTest, BindStartStopAndRelease) {
  ProgramFolder folder;
  folder.link("Tradehub.so");
  folder.link("Followcore.so");
  // No account-service broker: the gateway's service thread finds no login and waits.
  folder.write_file("config.ini", "[MQ]\nHOST=127.0.0.1\nPORT=1\n");
  folder.enter();
  platform::reset_module_dir();

  RecordingPrompts prompts;
  TerminalUnits units(folder.path());
  ASSERT_TRUE(units.Initialise(prompts));
  EXPECT_TRUE(units.link().tradehub_complete());
  EXPECT_TRUE(units.link().followcore_complete());
  EXPECT_TRUE(units.fut_api_loaded() && units.followcore_loaded());
  EXPECT_GT(units.request_id().Next(), 0);

  char identities[kIntfaceTextMax + 1] = {};
  units.link().get_intface(identities);
  EXPECT_STREQ(identities, "");  // no adapter in this folder
  units.link().start_mdapi();
  units.link().start_tradeapi();
  EXPECT_TRUE(units.link().STGF_Start());

  units.link().stop_mdapi();
  units.link().STGF_Stop();
  units.link().stop_tradeapi();
  units.Finalise();
  EXPECT_FALSE(units.fut_api_loaded() || units.followcore_loaded());
  EXPECT_EQ(TFutRspManager::Instance(), nullptr);
  EXPECT_TRUE(prompts.shown.empty());
  EXPECT_FALSE(folder.list("log").empty());  // the gateway's log went to ./log/
}

class CorvaneProgramTest : public testing::Test {
 protected:
  std::vector<std::string> Environment() const {
    return {"CORVANE_PROGRAM_DIR=" + folder_.path(), "QT_QPA_PLATFORM=offscreen"};
  }
  std::string Output() const { return corvane::test::file_text(folder_.file("output.txt")); }

  ProgramFolder folder_;
};

// A run binds both libraries and shows the login dialog; SIGTERM there ends it as a
// cancelled login does (options written, nothing sent) with exit code 0, and the
// libraries unload Followcore.so before Tradehub.so.
TEST_F(CorvaneProgramTest, SigtermAtTheLoginDialogEndsInOrder) {
  folder_.link_test_library("termtest_tradehub.so", "Tradehub.so");
  folder_.link_test_library("termtest_followcore.so", "Followcore.so");
  const pid_t pid = corvane::test::spawn_process({CORVANE_BIN_DIR "/Corvane"}, Environment(),
                                                 folder_.file("output.txt"));
  ASSERT_GT(pid, 0);
  // Once both libraries registered, the signal waits in the program's pipe until the
  // login dialog's event loop reads it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!folder_.exists("journal.txt") ||
         folder_.read_file("journal.txt").find("STGF_RegOnResponse") == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << Output();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGTERM);
  const int status = wait_for_exit(pid);
  ASSERT_TRUE(WIFEXITED(status)) << status << Output();
  EXPECT_EQ(WEXITSTATUS(status), 0) << Output();
  // The program's folder was the working folder: the journal and log/ are there.
  EXPECT_EQ(folder_.read_file("journal.txt"),
            "Tradehub loaded\nFollowcore loaded\nTradehub RegOnResponse\n"
            "Followcore STGF_RegOnResponse\nFollowcore unloaded\nTradehub unloaded\n");
  EXPECT_TRUE(folder_.exists("log"));
  EXPECT_NE(folder_.read_file("config.ini").find("SINGLECLICK=1\n"), std::string::npos);
}

// A missing library stops the start: the box names it, and SIGTERM, like closing the
// box, ends the program with a non-zero code.
TEST_F(CorvaneProgramTest, MissingLibraryIsReportedAndTheProgramEndsNonZero) {
  folder_.link_test_library("termtest_tradehub.so", "Tradehub.so");
  const pid_t pid = corvane::test::spawn_process({CORVANE_BIN_DIR "/Corvane"}, Environment(),
                                                 folder_.file("output.txt"));
  ASSERT_GT(pid, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Output().find("Assertion failure: Followcore.so cannot be loaded") == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << Output();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGTERM);
  const int status = wait_for_exit(pid);
  ASSERT_TRUE(WIFEXITED(status)) << status << Output();
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_FALSE(folder_.exists("config.ini"));
}

}  // namespace
