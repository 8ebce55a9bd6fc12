// KSInterB2C's threads under ThreadSanitizer: requests on the caller's thread, pushes
// fetched on another, the session's link thread delivering the flow, a dropped session
// ending its own link and a new login replacing it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "sim/broker/sim_broker.h"

namespace {

// Used both for the broker's account and inside the login and order texts, so a change here keeps
// the two sides in step.
constexpr const char* kAccount = "000101";
constexpr const char* kPassword = "pw101";

// Fn is a bare function type such as int(int), so Fn* is the pointer to call through. A missing
// export throws with its name, because the ASSERT macros cannot be used in a function that returns
// a value.
template <class Fn>
Fn* Bind(void* h, const char* name) {
  auto* fn = reinterpret_cast<Fn*>(dlsym(h, name));
  if (!fn) throw std::runtime_error(name);
  return fn;
}

TEST(KingstarB2cThreads, PushesFetchedWhileSessionsComeAndGo) {
  // Set before the library is loaded and before this test starts a thread, since changing the
  // environment while another thread reads it is a race.
  setenv("CORVANE_TIME_DIVISOR", "5", 1);
  simbroker::SimBrokerConfig c;
  c.trading_day = "20250103";
  c.quote_interval_ms = 0;
  simbroker::AccountSpec a;
  a.broker_id = "9999";
  a.investor_id = kAccount;
  a.password = kPassword;
  a.balance = 1000000;
  c.accounts = {a};
  simbroker::InstrumentSpec m;
  m.id = m.name = "m2505";
  m.exchange = "DCE";
  m.product = "m";
  m.tick = 1;
  m.multiplier = 10;
  m.pre_settlement = 3000;
  m.limit_ratio = 0.07;
  c.instruments = {m};
  simbroker::SimBroker broker(c);
  ASSERT_TRUE(broker.Start(0));

  std::string path = std::string(CORVANE_BIN_DIR) + "/KSInterB2C.so";
  // RTLD_NOW makes an unresolved symbol fail here rather than at a later call; RTLD_LOCAL keeps
  // the library's symbols from satisfying those of libraries loaded later.
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  auto init = Bind<int(int)>(h, "KSI_InitSystem_B2C");
  auto start = Bind<int()>(h, "KSI_Start_B2C");
  auto login = Bind<int(const char*, const char*, int, int, const char*, int, const char*,
                        const char*, const char*, char*)>(h, "KSI_Login_B2C");
  auto request = Bind<int(const char*, char*)>(h, "KSI_Request_B2C");
  auto pending = Bind<int()>(h, "KSI_PendingPushes_B2C");
  auto fetch = Bind<int(char*, int*)>(h, "KSI_FetchPushes_B2C");
  ASSERT_EQ(init(1), 0);
  ASSERT_EQ(start(), 0);

  std::atomic<bool> stop{false};
  std::atomic<int> fetched{0};
  std::atomic<int> logouts{0};  // 15007 pushes
  std::thread reader([&] {
    std::vector<char> buffer(10240);
    while (!stop) {
      int length = 0;
      int n = pending() > 0 ? fetch(buffer.data(), &length) : 0;
      // The n texts lie back to back, each ended by a NUL, so the next starts one past the
      // previous text's size: "ab" and "c" start at 0 and 3.
      for (int i = 0, at = 0; i < n; ++i) {
        std::string text(buffer.data() + at);
        at += static_cast<int>(text.size()) + 1;
        if (text.find("|15007|") != std::string::npos) ++logouts;
      }
      fetched += n;
      std::this_thread::yield();
    }
  });
  // The counter is compared again after the loop, so the result reflects its latest value. The
  // ten-second limit turns a lost push into a failure instead of a hang.
  auto wait_for = [](const std::atomic<int>& counter, int value) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (counter < value && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return counter >= value;
  };

  std::string login_text = std::string("R|ST| |6011| |other#C#|") + kAccount + "|" + kPassword +
                           "|127.0.0.1|1|1| | |1.6.2011.725| | | | | | | | | |13256| ";
  std::string order_text = std::string("R|ST| |6021||other#C#|") + kAccount + "|" + kPassword +
                           "|B|m2505|0|0|0|1|2900.000| | |0|0|0.00|1| |1|";
  char reply[2048];
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(login("", "127.0.0.1", broker.port(), 0, "", 0, "", "", login_text.c_str(), reply),
              0);
    ASSERT_EQ(request(order_text.c_str(), reply), 0);
    if (round < 2) {
      // The next login follows the forced logout, as the adapter's does.
      ASSERT_GE(broker.DropConnections(kAccount), 1);
      // logouts is never reset, so round 0 waits for 1 and round 1 for 2. Round 2 drops nothing
      // and leaves its session up until the broker stops.
      ASSERT_TRUE(wait_for(logouts, round + 1));
    }
  }
  // Every order's two returns and each forced logout reach the reader.
  wait_for(fetched, 3 * 2 + 2);
  // Stopping earlier could leave pushes unfetched, as the reader leaves its loop without a final
  // drain.
  stop = true;
  reader.join();
  // Checked after the join, when the count is final: 3 orders with 2 returns each and 2 logouts
  // make 8. The earlier wait's result can be ignored because this line decides.
  EXPECT_GE(fetched.load(), 3 * 2 + 2);
  broker.Stop();
}

}  // namespace
