// The terminal end to end, as a new user meets it: corvane_demo runs the program with the
// real Tradehub.so, BA_CTP.so and Followcore.so against simbrokerd (with a quote walk),
// accountsvcd and the run's rabbitmq-server, in two sessions over one program folder.
// The first logs in, adds the server entry and both accounts, logs them in, subscribes
// an instrument, buys one lot from a ticket, changes the ladder's options, links the
// accounts, sees another terminal's order hedged and writes the screenshots; the second
// finds everything restored and logs in again. Each step of
// the program checks its rows and states; this test checks the broker's records, the
// saved folder and the screenshots.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <QColor>
#include <QImage>
#include <chrono>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/terminal/support/broker_scene.h"

namespace {

constexpr const char* kInstrument = "rb2701";

// The exit status of pid, or -1 when it did not end within seconds (then it is killed).
int wait_for_exit(pid_t pid, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      corvane::test::stop_process(pid, 5000);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return status;
}

// True when the picture has at least two colours.
bool has_two_colours(const QImage& image) {
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != first) return true;
  return false;
}

class TerminalEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    scene_.quote_interval_ms = 100;
    scene_.Start(
        "[account 000201]\nbroker_id = 9999\npassword = sim201\n"
        "app_id = simclient\nauth_code = 0000000000000000\n"
        "balance = 2000000\nbanks = 1:6222020000000201:bank201:1000000\n\n"
        "[account 000101]\nbroker_id = 9999\npassword = sim101\n"
        "app_id = simclient\nauth_code = 0000000000000000\nbalance = 1000000\n\n"
        "[instrument rb2701]\nproduct = rb\nexchange = SHFE\ntick = 1\nmultiplier = 10\n"
        "price = 3500\nlimit = 0.07\nmargin = 0.1\n\n"
        "[instrument rb2705]\nproduct = rb\nexchange = SHFE\ntick = 1\nmultiplier = 10\n"
        "price = 3500\nlimit = 0.07\nmargin = 0.1\n");
    ASSERT_FALSE(HasFatalFailure());
    // The restrictions window shows for an administrator only.
    scene_.folder().write_file("config.ini",
                               scene_.folder().read_file("config.ini") + "[APP]\r\nADMIN=1\r\n");
  }

  // Runs one phase of corvane_demo to its end; its output is in phase.txt.
  void RunPhase(const char* phase) {
    std::vector<std::string> argv = {std::string(CORVANE_BIN_DIR) + "/corvane_demo",
                                     "--phase",
                                     phase,
                                     "--broker",
                                     scene_.front(),
                                     "--user",
                                     terminal_test::BrokerScene::kServiceUser,
                                     "--password",
                                     terminal_test::BrokerScene::kServicePassword,
                                     "--instrument",
                                     kInstrument};
    if (std::string(phase) == "first") {
      argv.push_back("--shots");
      argv.push_back(Shots());
    }
    const std::string output = scene_.folder().file(std::string(phase) + ".txt");
    // No leak check at the demo's exit: LeakSanitizer's own tracer now and then crashes
    // there ("Tracer caught signal 11", exit status 1 after the phase passed) while the
    // libraries' threads end. Memory errors still stop the demo; the terminal's leaks are
    // checked in process by its own tests.
    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    asan += std::string(asan.empty() ? "" : ":") + "detect_leaks=0";
    const pid_t pid = corvane::test::spawn_process(
        argv,
        {"CORVANE_PROGRAM_DIR=" + scene_.folder().path(), "QT_QPA_PLATFORM=offscreen",
         "CORVANE_TIME_DIVISOR=10", "ASAN_OPTIONS=" + asan},
        output);
    ASSERT_GT(pid, 0);
    const int status = wait_for_exit(pid, 400);
    const std::string text = corvane::test::file_text(output);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n"
                                                               << text;
    EXPECT_NE(text.find(std::string("the ") + phase + " phase passed"), std::string::npos) << text;
  }

  std::string Shots() { return scene_.folder().file("shots"); }

  // The lots the broker holds for account in the instrument.
  int BrokerLots(const char* account) {
    std::istringstream text(scene_.Control({"positions", account}));
    std::string line;
    int lots = 0;
    while (std::getline(text, line) && line != "open lots:") {
      std::istringstream row(line);
      std::string instrument, exchange, direction, date;
      int position = 0;
      if (row >> instrument >> exchange >> direction >> date >> position &&
          instrument == kInstrument)
        lots += position;
    }
    return lots;
  }

  terminal_test::BrokerScene scene_;
};

TEST_F(TerminalEndToEnd, TwoSessionsOverOneProgramFolder) {
  RunPhase("first");
  ASSERT_FALSE(HasFatalFailure());
  // The ticket's lot, the other terminal's order on the sample account and its hedge on
  // the order account reached the broker.
  // (The hedge may still be working or chased: it is counted among the orders.)
  EXPECT_NE(scene_.Control({"orders", "000101"}).find(kInstrument), std::string::npos);
  EXPECT_GE(BrokerLots("000201"), 1);
  const std::string orders = scene_.Control({"orders", "000201"});
  int order_count = 0;
  for (size_t at = orders.find(kInstrument); at != std::string::npos;
       at = orders.find(kInstrument, at + 1))
    ++order_count;
  EXPECT_GE(order_count, 2) << orders;
  // The session's options were saved: the remembered user, the ladder's lots and click.
  const std::string config = scene_.folder().read_file("config.ini");
  for (const char* line : {"INVESTOR_ID=u8001", "DEFAULTSIZE=3", "SINGLECLICK=0"})
    EXPECT_NE(config.find(line), std::string::npos) << line << "\n" << config;

  // Every screenshot was written, with the size of its window, and shows something.
  std::istringstream list(scene_.folder().read_file("shots/shots.txt"));
  std::set<std::string> names;
  std::string name;
  int width = 0, height = 0;
  while (list >> name >> width >> height) {
    SCOPED_TRACE(name);
    names.insert(name);
    const QImage image(QString::fromStdString(Shots() + "/" + name + ".png"));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), width);
    EXPECT_EQ(image.height(), height);
    if (name.rfind("main_", 0) == 0) {
      EXPECT_EQ(image.size(), QSize(1280, 800));
    }
    EXPECT_TRUE(has_two_colours(image));
  }
  const std::set<std::string> expected = {
      "login",           "main_tsconfig", "main_tsServer", "main_tsaccountinfo", "main_tsGD",
      "main_tsaccount",  "main_tsorder",  "main_tstrade",  "main_tsposition",    "main_tsmd",
      "main_tsContract", "main_tslog",    "order_ticket",  "settlement",         "bank_transfer",
      "about",           "restrictions",  "quick_order",   "pre_order_param"};
  for (const std::string& n : expected) EXPECT_EQ(names.count(n), 1u) << n;

  RunPhase("second");
}

}  // namespace
