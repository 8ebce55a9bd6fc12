// KSInterB2C against the simulated broker running in-process: the library loaded as the
// B2C adapter loads it, driven with the adapter's request texts.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/ctp/ctp_trader_api.h"
#include "api/kingstar/ksinterb2c.h"
#include "common/gbk.h"
#include "sim/broker/sim_broker.h"
#include "sim/kingstar/b2c_codes.h"
#include "sim/kingstar/b2c_text.h"
#include "tests/sim/ctp_client_support.h"

namespace {

using ksb2c::ItemAt;
using ksb2c::SplitItems;

constexpr const char* kB2cDay = "20250103";
constexpr const char* kAccount = "000101";
constexpr const char* kB2cPassword = "pw101";
constexpr const char* kStation = "00163E0A1B2C";
constexpr int kWaitMs = 10000;

// The exports, bound by name from the library of the build's program folder.
struct B2cLibrary {
  B2cLibrary() {
    // A call waits scaled_ms(10000): 2 s here, ample on a loaded machine and short enough
    // for the time-out test.
    setenv("CORVANE_TIME_DIVISOR", "5", 1);
    std::string path = std::string(CORVANE_BIN_DIR) + "/KSInterB2C.so";
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) throw std::runtime_error(dlerror());
    Bind(h, "KSI_ErrorText_B2C", &error_text);
    Bind(h, "KSI_InitSystem_B2C", &init);
    Bind(h, "KSI_Start_B2C", &start);
    Bind(h, "KSI_Login_B2C", &login);
    Bind(h, "KSI_ResetLogin_B2C", &reset);
    Bind(h, "KSI_Request_B2C", &request);
    Bind(h, "KSI_PendingPushes_B2C", &pending);
    Bind(h, "KSI_FetchPushes_B2C", &fetch);
  }
  template <class Fn>
  static void Bind(void* h, const char* name, Fn** out) {
    *out = reinterpret_cast<Fn*>(dlsym(h, name));
    if (!*out) throw std::runtime_error(std::string("missing export ") + name);
  }
  std::string ErrorText(int code) const {
    char text[1024];
    error_text(code, text, sizeof(text));
    return gbk_to_utf8(text);
  }

  int (*error_text)(int, char*, int) = nullptr;
  int (*init)(int) = nullptr;
  int (*start)() = nullptr;
  int (*login)(const char*, const char*, int, int, const char*, int, const char*, const char*,
               const char*, char*) = nullptr;
  int (*reset)() = nullptr;
  int (*request)(const char*, char*) = nullptr;
  int (*pending)() = nullptr;
  int (*fetch)(char*, int*) = nullptr;
};

std::string LoginText(const std::string& account, const std::string& password) {
  char text[512];
  std::snprintf(text, sizeof(text), "R|%s| |6011| |%s|%s|%s|%s|1|1| | |%s| | | | | | | | | |%d| ",
                kStation, "other#C#", account.c_str(), password.c_str(), "127.0.0.1",
                "1.6.2011.725", 13256);
  return text;
}

// A request with the login head: "R|station| |function|<empty>|other#C#|account|password|fields"
std::string RequestText(int function, const std::string& fields,
                        const std::string& account = kAccount,
                        const std::string& password = kB2cPassword) {
  return "R|" + std::string(kStation) + "| |" + std::to_string(function) + "||other#C#|" + account +
         "|" + password + "|" + fields;
}

simbroker::SimBrokerConfig B2cConfig() {
  simbroker::SimBrokerConfig c;
  c.trading_day = kB2cDay;
  c.quote_interval_ms = 0;
  simbroker::AccountSpec a;
  a.broker_id = "9999";
  a.investor_id = kAccount;
  a.password = kB2cPassword;
  a.app_id = "testapp";
  a.auth_code = "AUTH0101";  // B2C logins have no authentication step: never asked
  a.balance = 1000000;
  c.accounts = {a};
  simbroker::InstrumentSpec cu;
  cu.id = "cu2502";
  cu.exchange = "SHFE";
  cu.product = "cu";
  cu.name = "cu2502";
  cu.tick = 10;
  cu.multiplier = 5;
  cu.pre_settlement = 72000;
  cu.limit_ratio = 0.07;
  simbroker::InstrumentSpec m = cu;
  m.id = m.name = "m2505";
  m.exchange = "DCE";
  m.product = "m";
  m.tick = 1;
  m.multiplier = 10;
  m.pre_settlement = 3000;
  c.instruments = {cu, m};
  return c;
}

class KingstarB2c : public ::testing::Test {
 protected:
  void SetUp() override {
    broker_ = std::make_unique<simbroker::SimBroker>(B2cConfig());
    ASSERT_TRUE(broker_->Start(0));
  }
  void TearDown() override { broker_->Stop(); }

  void StartLibrary() {
    ASSERT_EQ(lib_.init(1), 0);
    ASSERT_EQ(lib_.start(), 0);
  }

  int Login(const std::string& password, std::vector<std::string>* items) {
    char reply[2048];
    lib_.reset();
    int code = lib_.login("", "127.0.0.1", broker_->port(), 0, "", 0, "", "",
                          LoginText(kAccount, password).c_str(), reply);
    *items = SplitItems(reply);
    return code;
  }
  void LogIn() {
    std::vector<std::string> items;
    ASSERT_EQ(Login(kB2cPassword, &items), 0);
  }

  int Request(const std::string& text, std::vector<std::string>* items) {
    char reply[2048];
    int code = lib_.request(text.c_str(), reply);
    *items = SplitItems(reply);
    return code;
  }

  // Fetches pushes until one passes the test; all fetched pushes stay in pushes_.
  std::vector<std::string> WaitPush(
      const std::function<bool(const std::vector<std::string>&)>& test, size_t from = 0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    for (;;) {
      for (size_t i = from; i < pushes_.size(); ++i) {
        std::vector<std::string> items = SplitItems(pushes_[i]);
        if (test(items)) return items;
      }
      if (std::chrono::steady_clock::now() > deadline) return {};
      if (lib_.pending() > 0) {
        std::vector<char> buffer(10240);
        int length = 0;  // as the adapter passes it: the default capacity
        int n = lib_.fetch(buffer.data(), &length);
        for (int i = 0, at = 0; i < n; ++i) {
          pushes_.emplace_back(buffer.data() + at);
          at += static_cast<int>(pushes_.back().size()) + 1;
        }
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
  }
  static std::function<bool(const std::vector<std::string>&)> Push(int type, int order,
                                                                   char status = 0) {
    return [type, order, status](const std::vector<std::string>& items) {
      if (std::atoi(ItemAt(items, 3).c_str()) != type) return false;
      size_t order_item = type == 16005 ? 10 : 8;
      if (order && std::atoi(ItemAt(items, order_item).c_str()) != order) return false;
      return !status || ItemAt(items, type == 16005 ? 11 : 13) == std::string(1, status);
    };
  }

  int SessionOf(const char* library) {
    for (const auto& s : broker_->Sessions()) {
      if (s.connected && s.library_name == library && s.client_kind == simbroker::kClientTrader) {
        return s.session_id;
      }
    }
    return 0;
  }

  B2cLibrary lib_;
  std::unique_ptr<simbroker::SimBroker> broker_;
  std::vector<std::string> pushes_;
};

TEST_F(KingstarB2c, EveryCallBeforeInitSystemAndStartIsALibraryError) {
  char reply[2048];
  EXPECT_EQ(lib_.login("", "127.0.0.1", broker_->port(), 0, "", 0, "", "",
                       LoginText(kAccount, kB2cPassword).c_str(), reply),
            ksb2c::kErrNotStarted);
  EXPECT_EQ(lib_.request(RequestText(6012, "").c_str(), reply), ksb2c::kErrNotStarted);
  EXPECT_EQ(lib_.ErrorText(ksb2c::kErrNotStarted), "接口未初始化或未启动");
  EXPECT_EQ(lib_.start(), ksb2c::kErrInitFirst) << "Start before InitSystem";
  EXPECT_EQ(lib_.init(1), 0);
  EXPECT_EQ(lib_.request(RequestText(6012, "").c_str(), reply), ksb2c::kErrNotStarted);
  EXPECT_EQ(lib_.start(), 0);
  EXPECT_EQ(lib_.request(RequestText(6012, "").c_str(), reply), ksb2c::kErrNoSession);
}

TEST_F(KingstarB2c, LoginOpensASessionWithoutBrokerIdOrAuthentication) {
  StartLibrary();
  std::vector<std::string> items;
  ASSERT_EQ(Login(kB2cPassword, &items), 0);
  ASSERT_GE(items.size(), 42u);
  EXPECT_EQ(items[3], "Y");
  EXPECT_EQ(items[21], kB2cDay);
  EXPECT_GT(std::atoi(items[41].c_str()), 0) << "the session id";
  EXPECT_EQ(items[13] + items[14], "20") << "today's statement is not confirmed yet";
  int session = SessionOf("KSInterB2C.so");
  ASSERT_NE(session, 0);
  EXPECT_EQ(std::atoi(items[41].c_str()), session);
  for (const auto& s : broker_->Sessions()) {
    if (s.session_id == session) {
      EXPECT_EQ(s.flavour, simbroker::kFlavourB2c);
    }
  }

  // Requests of the account go over that session.
  ASSERT_EQ(Request(RequestText(6012, ""), &items), 0);
  EXPECT_EQ(items[3], "Y");
  EXPECT_EQ(items[4], "9999") << "the broker id";
  EXPECT_GT(std::atof(items[12].c_str()), 0) << "available funds";
  // A wrong password in the head finds no session.
  EXPECT_EQ(Request(RequestText(6012, "", kAccount, "nope"), &items), ksb2c::kErrNoSession);
}

TEST_F(KingstarB2c, WrongPasswordIsRefusedWithTheBrokersNumberAndText) {
  StartLibrary();
  std::vector<std::string> items;
  EXPECT_EQ(Login("nope", &items), simbroker::err::kInvalidLogin);
  ASSERT_GE(items.size(), 6u);
  EXPECT_EQ(items[3], "N");
  EXPECT_EQ(items[4], "3");
  EXPECT_EQ(gbk_to_utf8(items[5]), "CTP:不合法的登录");
  EXPECT_EQ(lib_.ErrorText(simbroker::err::kInvalidLogin), "CTP:不合法的登录");
  EXPECT_EQ(Request(RequestText(6012, "", kAccount, "nope"), &items), ksb2c::kErrNoSession);
}

TEST_F(KingstarB2c, OrderPartlyFilledThenCancelledPushesEachStep) {
  StartLibrary();
  LogIn();
  std::vector<std::string> items;
  // Buy 3 cu2502 at 71000 (rests: nobody sells that low), OrderRef 41, RequestID 77.
  ASSERT_EQ(
      Request(RequestText(6021, "A|cu2502|0|0|0|3|71000.000|C0101|9999|0|0|0.00|41| |77|"), &items),
      0);
  ASSERT_EQ(items[3], "Y") << (items.size() > 5 ? gbk_to_utf8(items[5]) : "");
  int order = std::atoi(items[4].c_str());
  ASSERT_GT(order, 0);
  EXPECT_EQ(items[5], "A");
  EXPECT_EQ(items[7], "cu2502");
  EXPECT_EQ(items[9], "a") << "queued";
  EXPECT_EQ(std::atoi(items[17].c_str()), 3);
  EXPECT_EQ(std::atof(items[18].c_str()), 71000);
  EXPECT_FALSE(items[22].empty() || items[22] == " ") << "the exchange number";
  EXPECT_EQ(items[31], "SHFE");

  std::vector<std::string> p = WaitPush(Push(16002, order, 'a'));
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(p[7], kAccount);
  EXPECT_EQ(p[11], "cu2502");
  EXPECT_EQ(p[15], "0");
  EXPECT_EQ(p[17], "0");
  EXPECT_EQ(std::atoi(p[21].c_str()), 3);
  EXPECT_EQ(p[47], "41") << "the order reference";
  ASSERT_GE(p.size(), 48u);

  // One lot filled.
  ASSERT_EQ(broker_->FillOrder(order, 71000, 1), 0);
  p = WaitPush(Push(16005, order));
  ASSERT_GE(p.size(), 45u);
  EXPECT_EQ(p[7], kAccount);
  EXPECT_EQ(p[11], "p") << "part traded";
  EXPECT_EQ(p[13], "cu2502");
  EXPECT_EQ(std::atoi(p[21].c_str()), 1);
  EXPECT_EQ(std::atoi(p[22].c_str()), 2) << "still to trade";
  EXPECT_EQ(std::atof(p[23].c_str()), 71000);
  EXPECT_GT(std::atoi(p[28].c_str()), 0) << "the trade number";
  EXPECT_EQ(std::atoi(p[43].c_str()) + std::atoi(p[44].c_str()), 3) << "the order's volume";
  p = WaitPush(Push(16002, order, 'p'));
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(std::atoi(p[23].c_str()), 1);

  // The rest cancelled.
  ASSERT_EQ(
      Request(RequestText(6022, " | | | | | | |" + std::to_string(order) + "| | |SHFE| |"), &items),
      0);
  ASSERT_EQ(items[3], "Y") << (items.size() > 5 ? gbk_to_utf8(items[5]) : "");
  EXPECT_EQ(items[7], "d");
  EXPECT_EQ(std::atoi(items[9].c_str()), 3);
  EXPECT_EQ(std::atoi(items[11].c_str()), 1);
  p = WaitPush(Push(16004, order, 'd'));
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(std::atoi(p[23].c_str()), 1);

  // The order's status afterwards (the adapter's 700001).
  ASSERT_EQ(Request(RequestText(6020, std::to_string(order) + "| |"), &items), 0);
  EXPECT_EQ(items[4], "d");
  EXPECT_EQ(std::atoi(items[10].c_str()), order);
}

TEST_F(KingstarB2c, RefusedOrderAndCancelAreNReplies) {
  StartLibrary();
  LogIn();
  std::vector<std::string> items;
  broker_->RefuseNext(simbroker::kind::kReqOrderInsert, simbroker::err::kInsufficientMoney);
  ASSERT_EQ(
      Request(RequestText(6021, "A|cu2502|0|0|0|1|71000.000|C|9999|0|0|0.00|42| |78|"), &items), 0);
  EXPECT_EQ(items[3], "N");
  EXPECT_EQ(items[4], "31");
  EXPECT_EQ(gbk_to_utf8(items[5]), "CTP:资金不足");
  ASSERT_EQ(Request(RequestText(6022, " | | | | | | |987654| | | | |"), &items), 0);
  EXPECT_EQ(items[3], "N");
  EXPECT_EQ(std::atoi(items[4].c_str()), ksb2c::kReplyOrderNotFound);
}

TEST_F(KingstarB2c, MultiRecordAnswerIsFetchedWithFunctionZero) {
  StartLibrary();
  LogIn();
  std::vector<std::string> items;
  ASSERT_EQ(Request(RequestText(6018, ""), &items), 0);
  ASSERT_EQ(items[3], "Y");
  int count = std::atoi(items[4].c_str());
  ASSERT_EQ(count, 2);
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i) {
    ASSERT_EQ(Request(RequestText(0, ""), &items), 0);
    ASSERT_NE(items[3], "N");
    ids.push_back(items[5]);
    if (items[5] == "cu2502") {
      EXPECT_EQ(items[3], "A");
      EXPECT_EQ(std::atoi(items[7].c_str()), 5) << "the volume multiple";
      EXPECT_EQ(std::atof(items[15].c_str()), 10) << "the tick";
    } else {
      EXPECT_EQ(items[3], "B") << "DCE";
    }
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"cu2502", "m2505"}));
  // One fetch past the end.
  ASSERT_EQ(Request(RequestText(0, ""), &items), 0);
  EXPECT_EQ(items[3], "N");
  EXPECT_EQ(std::atoi(items[4].c_str()), ksb2c::kReplyNoMoreRecords);
}

TEST_F(KingstarB2c, DroppedSessionPushesForcedLogoutAndALateReplyTimesOut) {
  StartLibrary();
  LogIn();
  std::vector<std::string> items;
  // Answers held back longer than a call waits: a time-out, not a hang.
  int session = SessionOf("KSInterB2C.so");
  ASSERT_NE(session, 0);
  ASSERT_TRUE(broker_->DelaySession(session, 20000));
  EXPECT_EQ(Request(RequestText(6012, ""), &items), ksb2c::kErrTimeout);
  EXPECT_EQ(lib_.ErrorText(ksb2c::kErrTimeout), "等待应答超时");

  ASSERT_GE(broker_->DropConnections(kAccount), 1);
  std::vector<std::string> p = WaitPush(Push(15007, 0));
  ASSERT_GE(p.size(), 9u);
  EXPECT_EQ(p[7], kAccount);
  EXPECT_EQ(Request(RequestText(6012, ""), &items), ksb2c::kErrSessionLost);
  // A new login opens a new session.
  LogIn();
  EXPECT_EQ(Request(RequestText(6012, ""), &items), 0);
}

// A new login after a forced logout continues the account's flow where the old session
// stopped: what happened in between is pushed once, nothing before it again.
TEST_F(KingstarB2c, NewLoginContinuesTheFlowWithoutRepeats) {
  StartLibrary();
  LogIn();
  std::vector<std::string> items;
  ASSERT_EQ(Request(RequestText(6021, "B|m2505|0|0|0|2|2900.000|C|9999|0|0|0.00|45| |81|"), &items),
            0);
  int order = std::atoi(items[4].c_str());
  ASSERT_FALSE(WaitPush(Push(16002, order, 'a')).empty());
  ASSERT_GE(broker_->DropConnections(kAccount), 1);
  ASSERT_FALSE(WaitPush(Push(15007, 0)).empty());
  // Filled while nobody of the account listens.
  ASSERT_EQ(broker_->FillOrder(order, 2900, 2), 0);
  LogIn();
  ASSERT_FALSE(WaitPush(Push(16005, order)).empty());
  ASSERT_FALSE(WaitPush(Push(16002, order, 'c')).empty());
  // A later order's return proves that everything before it has arrived.
  ASSERT_EQ(Request(RequestText(6021, "B|m2505|0|0|0|1|2800.000|C|9999|0|0|0.00|46| |82|"), &items),
            0);
  int later = std::atoi(items[4].c_str());
  ASSERT_FALSE(WaitPush(Push(16002, later, 'a')).empty());
  int returns = 0, trades = 0;
  for (const std::string& text : pushes_) {
    std::vector<std::string> p = SplitItems(text);
    returns += Push(16002, order)(p) ? 1 : 0;
    trades += Push(16005, order)(p) ? 1 : 0;
  }
  EXPECT_EQ(returns, 3) << "queued ('a' and accepted) before the logout, filled after it";
  EXPECT_EQ(trades, 1);
}

// Init and start called again (the adapter's stop) reset the library: the account's
// trade session and the quote session close at the broker, requests need a new login,
// and that login continues the flow without repeats.
TEST_F(KingstarB2c, InitAgainEndsEverySessionAndALaterLoginContinuesTheFlow) {
  StartLibrary();
  LogIn();
  std::vector<std::string> items;
  ASSERT_EQ(Request(RequestText(6021, "B|m2505|0|0|0|1|2900.000|C|9999|0|0|0.00|47| |83|"), &items),
            0);
  const int order = std::atoi(items[4].c_str());
  ASSERT_FALSE(WaitPush(Push(16002, order, 'a')).empty());
  // The order opened the quote session too.
  auto open_sessions = [&] {
    int n = 0;
    for (const auto& session : broker_->Sessions()) n += session.connected ? 1 : 0;
    return n;
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (open_sessions() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(open_sessions(), 2);

  StartLibrary();
  deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (open_sessions() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(open_sessions(), 0);
  EXPECT_EQ(Request(RequestText(6012, ""), &items), ksb2c::kErrNoSession);

  const size_t from = pushes_.size();
  LogIn();
  ASSERT_EQ(Request(RequestText(6021, "B|m2505|0|0|0|1|2800.000|C|9999|0|0|0.00|48| |84|"), &items),
            0);
  const int later = std::atoi(items[4].c_str());
  ASSERT_FALSE(WaitPush(Push(16002, later, 'a'), from).empty());
  for (size_t i = from; i < pushes_.size(); ++i)
    EXPECT_FALSE(Push(16002, order)(SplitItems(pushes_[i]))) << "pushed again: " << pushes_[i];
}

// A broker that lost its day (restarted without its store) numbers the flow from 1 again:
// the new login takes the broker's flow head and pushes the new records instead of
// skipping them as already seen.
TEST_F(KingstarB2c, BrokerThatLostItsDayIsFollowedFromItsFlowHead) {
  StartLibrary();
  LogIn();
  std::vector<std::string> items;
  ASSERT_EQ(Request(RequestText(6021, "B|m2505|0|0|0|1|2900.000|C|9999|0|0|0.00|47| |83|"), &items),
            0);
  ASSERT_FALSE(WaitPush(Push(16002, std::atoi(items[4].c_str()), 'a')).empty());
  uint16_t port = broker_->port();
  broker_->Stop();
  ASSERT_FALSE(WaitPush(Push(15007, 0)).empty());
  broker_ = std::make_unique<simbroker::SimBroker>(B2cConfig());
  ASSERT_TRUE(broker_->Start(port));
  LogIn();
  size_t from = pushes_.size();
  ASSERT_EQ(Request(RequestText(6021, "B|m2505|0|0|0|1|2900.000|C|9999|0|0|0.00|48| |84|"), &items),
            0);
  int order = std::atoi(items[4].c_str());
  EXPECT_FALSE(WaitPush(Push(16002, order, 'h'), from).empty()) << "submitted";
  EXPECT_FALSE(WaitPush(Push(16002, order, 'a'), from).empty()) << "queued";
}

TEST_F(KingstarB2c, FetchTooSmallSaysTheSizeNeededThenReturnsWholeTexts) {
  StartLibrary();
  LogIn();
  std::vector<std::string> items;
  ASSERT_EQ(
      Request(RequestText(6021, "A|cu2502|0|0|0|1|71000.000|C|9999|0|0|0.00|43| |79|"), &items), 0);
  ASSERT_EQ(items[3], "Y");
  // The order's two returns ('a' then queued): both pushed.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (lib_.pending() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_GE(lib_.pending(), 2);
  int before = lib_.pending();
  // Too small for the first text: an error with the size it needs, nothing written or
  // taken, the same answer again one byte short.
  std::vector<char> buffer(4096, 'x');
  int length = 1;
  ASSERT_EQ(lib_.fetch(buffer.data(), &length), kFetchBufferTooSmall);
  const int need = length;
  ASSERT_GT(need, 1);
  EXPECT_EQ(buffer[0], 'x');
  length = need - 1;
  ASSERT_EQ(lib_.fetch(buffer.data(), &length), kFetchBufferTooSmall);
  EXPECT_EQ(length, need);
  EXPECT_EQ(buffer[0], 'x');
  // Exactly the size it needs: the first text, whole.
  const int capacity = need;
  length = capacity;
  const int count = lib_.fetch(buffer.data(), &length);
  EXPECT_EQ(count, 1) << "one more byte than the first text needs cannot hold the second";
  std::string first = buffer.data();
  EXPECT_EQ(length, capacity);
  EXPECT_EQ(static_cast<int>(first.size()) + 1, capacity);
  EXPECT_EQ(std::atoi(SplitItems(first)[3].c_str()), 16002);
  // The rest stays queued: the order's second return is still there, once. (The order
  // also subscribes the instrument's quotes, whose first push may come at any time, so
  // the count of pending texts alone proves nothing.)
  EXPECT_GE(lib_.pending(), before - 1);
  std::vector<char> rest(10240);
  int rest_length = 0;
  const int rest_count = lib_.fetch(rest.data(), &rest_length);
  int order_texts = 0;
  for (int i = 0, at = 0; i < rest_count; ++i) {
    std::string text(rest.data() + at);
    at += static_cast<int>(text.size()) + 1;
    if (std::atoi(SplitItems(text)[3].c_str()) == 16002) {
      ++order_texts;
      EXPECT_NE(text, first);
    }
  }
  EXPECT_EQ(order_texts, 1);
}

// A CTP session and a B2C session of one account both see an order another terminal
// places.
TEST_F(KingstarB2c, CtpAndB2cSessionsOfOneAccountBothSeeAnotherTerminalsOrder) {
  StartLibrary();
  LogIn();
  ctp_client_test::ClientLibrary ctp("thosttraderapi.so");
  ctp_client_test::RecordingTraderSpi spi;
  std::unique_ptr<CThostFtdcTraderApi, ctp_client_test::ApiReleaser<CThostFtdcTraderApi>> api(
      ctp.CreateTrader(""));
  api->RegisterSpi(&spi);
  api->SubscribePrivateTopic(THOST_TERT_QUICK);
  std::string front = "tcp://127.0.0.1:" + std::to_string(broker_->port());
  api->RegisterFront(front.data());
  api->Init();
  ASSERT_GE(spi.log.WaitFor("OnFrontConnected"), 0);
  CThostFtdcReqAuthenticateField auth{};
  ctp_client_test::Put(auth.BrokerID, "9999");
  ctp_client_test::Put(auth.UserID, kAccount);
  ctp_client_test::Put(auth.AppID, "testapp");
  ctp_client_test::Put(auth.AuthCode, "AUTH0101");
  ASSERT_EQ(api->ReqAuthenticate(&auth, 1), 0);
  CThostFtdcReqUserLoginField login{};
  ctp_client_test::Put(login.BrokerID, "9999");
  ctp_client_test::Put(login.UserID, kAccount);
  ctp_client_test::Put(login.Password, kB2cPassword);
  ASSERT_EQ(api->ReqUserLogin(&login, 2), 0);
  int at = spi.log.WaitFor("OnRspUserLogin");
  ASSERT_GE(at, 0);
  ASSERT_EQ(spi.log.At(at).error_id, 0);

  // simctl's own command, run as the control connection runs it.
  std::string out;
  ASSERT_EQ(broker_->Control({"insert", kAccount, "m2505", "buy", "open", "2900", "2"}, &out),
            simbroker::kControlDone)
      << out;
  auto orders = broker_->GetOrders(kAccount);
  ASSERT_EQ(orders.size(), 1u);
  simbroker::Order placed = orders[0];
  EXPECT_GE(spi.log.WaitFor("OnRtnOrder", 0,
                            [&](const ctp_client_test::Event& e) {
                              return e.As<CThostFtdcOrderField>().BrokerOrderSeq ==
                                     placed.broker_order_seq;
                            }),
            0);
  std::vector<std::string> p = WaitPush(Push(16002, placed.broker_order_seq));
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(p[11], "m2505");
  EXPECT_EQ(p[9], "B");

  // The sessions listing names each session's flavour.
  std::string listing;
  ASSERT_EQ(broker_->Control({"sessions"}, &listing), simbroker::kControlDone);
  EXPECT_NE(listing.find("b2c"), std::string::npos) << listing;
  EXPECT_NE(listing.find("ctp"), std::string::npos) << listing;
}

// The quotes of an instrument the account has an order in arrive as 16001 pushes.
TEST_F(KingstarB2c, QuotesOfAnInstrumentWithAnOrderArePushed) {
  StartLibrary();
  LogIn();
  std::vector<std::string> items;
  ASSERT_EQ(Request(RequestText(6021, "B|m2505|0|0|0|1|2900.000|C|9999|0|0|0.00|44| |80|"), &items),
            0);
  simbroker::Quote q;
  q.bid[0] = 2999;
  q.bid_volume[0] = 7;
  q.ask[0] = 3001;
  q.ask_volume[0] = 8;
  q.last = 3000;
  // The subscription follows the order: set quotes until one arrives. A new subscriber
  // first gets the instrument's current quote, which may still be the opening one when
  // the subscription overtook the first SetQuote: wait for the quote set here.
  std::vector<std::string> p;
  for (int i = 0; i < 50 && p.empty(); ++i) {
    ASSERT_TRUE(broker_->SetQuote("m2505", q));
    size_t from = pushes_.size();
    p = WaitPush(
        [](const std::vector<std::string>& it) {
          return ItemAt(it, 3) == "16001" && ItemAt(it, 10) == "m2505" &&
                 std::atof(ItemAt(it, 20).c_str()) == 2999;
        },
        from);
  }
  ASSERT_GE(p.size(), 63u);
  EXPECT_EQ(p[8], "B");
  EXPECT_EQ(std::atof(p[20].c_str()), 2999);
  EXPECT_EQ(std::atof(p[21].c_str()), 3001);
  EXPECT_EQ(std::atoi(p[22].c_str()), 7);
  EXPECT_EQ(p[58], kB2cDay);
}

// The text helpers every reply and push goes through.
TEST(KingstarB2cText, LettersItemsAndBars) {
  const std::pair<char, const char*> letters[] = {{'A', "SHFE"},  {'B', "DCE"}, {'C', "CZCE"},
                                                  {'D', "CFFEX"}, {'E', "INE"}, {'F', "GFEX"}};
  for (const auto& [letter, exchange] : letters) {
    EXPECT_EQ(ksb2c::ExchangeLetter(exchange), letter) << exchange;
    EXPECT_EQ(ksb2c::ExchangeOfLetter(letter), exchange) << letter;
  }
  EXPECT_EQ(ksb2c::ExchangeLetter("LME"), '-');
  EXPECT_EQ(ksb2c::ExchangeOfLetter('N'), "");

  EXPECT_EQ(SplitItems("R|a||b|"), (std::vector<std::string>{"R", "a", "", "b"}));
  EXPECT_EQ(SplitItems("R|a| "), (std::vector<std::string>{"R", "a", " "}));
  // Unset items are blanks; a bar inside an item cannot shift the items after it.
  EXPECT_EQ(ksb2c::ItemText(4).Set(1, "x|y").SetInt(3, 7).Join(), " |x y| |7|");
}

}  // namespace
