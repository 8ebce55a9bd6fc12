// CYSReporter over a fake trade API: the settings file, the connect and its retries, the
// login answers, orders, fills, holds, money and the instrument query.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "adapters/yswp/ys_config_file.h"
#include "common/log.h"
#include "tests/adapters/yswp/yswp_test_support.h"

namespace {

using namespace yswp_test;
using namespace ESForeign;

using YswpReporter = YswpReporterTest;

TEST_F(YswpReporter, SettingsFileNames) {
  struct Case {
    const char* named;
    bool own_file;  // YSConfig_8001.ini exists
    const char* chosen;
  } cases[] = {
      {"", true, "./YSConfig_8001.ini"},       {"", false, "./YSConfig.ini"},
      {"mine.ini", true, "./mine.ini"},        {"../x.ini", true, "./YSConfig_8001.ini"},
      {"/etc/x.ini", false, "./YSConfig.ini"}, {"x.txt", true, "./YSConfig_8001.ini"},
      {"a\\x.ini", false, "./YSConfig.ini"},
  };
  for (const Case& c : cases) {
    unlink("YSConfig_8001.ini");
    if (c.own_file) Write("YSConfig_8001.ini", secrets("own"));
    EXPECT_EQ(yswp::choose_config_file(c.named, "", "8001"), c.chosen) << c.named;
  }
  // A later connect without a name keeps the first one's file.
  EXPECT_EQ(yswp::choose_config_file("", "./mine.ini", "8001"), "./mine.ini");
}

TEST_F(YswpReporter, ConnectReadsTheNamedFileAndLogsNoSecret) {
  open_log((folder_ + "/log/test.log").c_str());
  Write("mine.ini", secrets("mine"), 0644);
  CYSReporter r(YswpFunctions{fake_create}, "8001");
  connect(r, "mine.ini");
  r.OnConnect();
  login(r, "8001", "PASSWORD-SECRET");
  EXPECT_EQ(r.ConfigFile(), "./mine.ini");
  EXPECT_EQ(g_fake->certificate, "cert-mine");
  EXPECT_EQ(g_fake->app_id, "app-mine");
  EXPECT_EQ(count_calls("SetAddress 127.0.0.1:7001"), 1);
  EXPECT_EQ(get_text(g_fake->last_login.UserNo), "8001");
  EXPECT_EQ(get_text(g_fake->last_login.Password), "PASSWORD-SECRET");
  Write("safe.ini", secrets("safe"), 0600);  // its owner's only: no warning
  connect(r, "safe.ini");
  EXPECT_EQ(g_fake->certificate, "cert-safe");
  close_log();
  std::stringstream log;
  log << std::ifstream(folder_ + "/log/test.log").rdbuf();
  EXPECT_NE(log.str().find("mine.ini"), std::string::npos);
  const size_t warning = log.str().find("readable by others");
  ASSERT_NE(warning, std::string::npos);
  EXPECT_EQ(log.str().find("readable by others", warning + 1), std::string::npos);
  for (const char* secret :
       {"cert-mine", "app-mine", "KEY-mine", "HQPW-mine", "AUTH-mine", "PASSWORD-SECRET"})
    EXPECT_EQ(log.str().find(secret), std::string::npos) << secret;
  struct stat st {};
  ASSERT_EQ(stat("mine.ini", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);  // left as its owner wrote it
}

TEST_F(YswpReporter, RequestsBeforeAConnectAreDropped) {
  CYSReporter r(YswpFunctions{fake_create}, "8001");
  const size_t from = mark();
  for (uint32_t rt : {TID_ReqAuthenticate, TID_ReqUserLogin, TID_ReqQryOrder}) {
    st_cpack pack = request(rt);
    EXPECT_EQ(r.DoRequest(&pack), 0);
  }
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(mark(), from);
  connect(r);
  st_cpack auth = request(TID_ReqAuthenticate);
  r.DoRequest(&auth);
  auto answers = since(from, TID_ReqAuthenticate);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(+answers[0].rid, 0u);
}

// The terminal logs in on the 400000, but a login may come first (another caller, or a
// connect and a login queued together): it is not sent on a connection that is not up
// (the API would refuse it), it waits for the connection and goes out on it under its
// own request id.
TEST_F(YswpReporter, ALoginBeforeTheConnectionWaitsForIt) {
  CYSReporter r(YswpFunctions{fake_create}, "8001");
  connect(r);
  const size_t from = mark();
  login(r, "8001", "pw");
  EXPECT_EQ(count_calls("Login"), 0);
  EXPECT_TRUE(since(from, TID_ReqUserLogin).empty());
  EXPECT_TRUE(drain().empty());

  r.OnConnect();
  EXPECT_EQ(since(from, TID_OnFrontConnected).size(), 1u);
  auto queued = of_type(drain(), TID_ReqUserLogin);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(+queued[0].rid, 12u);
  EXPECT_NE(+queued[0].body.lserial0, kReporterOwn);
  r.DoRequest(&queued[0]);
  ASSERT_EQ(count_calls("Login"), 1);
  EXPECT_EQ(g_fake->request_ids.back(), 12);
  EXPECT_EQ(get_text(g_fake->last_login.Password), "pw");
  r.OnRspLogin(0, 12);
  auto answers = since(from, TID_ReqUserLogin);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(+answers[0].rid, 12u);
  EXPECT_EQ(+answers[0].error_id, 0);
  EXPECT_TRUE(r.IsLoggedIn());
}

// A connect that makes no connection is said (400001 and a 600005 error), and a login
// that waited for it is answered: nobody waits for a connection that is not coming.
TEST_F(YswpReporter, AFailedConnectIsAnsweredAndSoIsTheLoginWaitingForIt) {
  struct Case {
    const char* name;
    int create_error;
    int address_result;
    int code;
  } cases[] = {
      {"no API object", 77, 0, 77},
      {"address refused", 0, ESForeign::kEsBadArgument, ESForeign::kEsBadArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_fake->create_error = c.create_error;
    g_fake->address_result = c.address_result;
    CYSReporter r(YswpFunctions{fake_create}, "8001");
    size_t from = mark();
    connect(r);
    auto lost = since(from, TID_OnFrontDisconnected);
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(+lost[0].error_id, c.code);
    auto refused = since(from, TID_ReqUserLogin);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(+refused[0].rid, 10u);  // the connect's
    EXPECT_EQ(+refused[0].error_id, c.code);
    EXPECT_EQ(g_fake->alive, 0);  // an object that took no address is released
    // A login after it is answered too, neither sent nor dropped.
    from = mark();
    login(r);
    refused = since(from, TID_ReqUserLogin);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(+refused[0].rid, 12u);
    EXPECT_NE(+refused[0].error_id, 0);
    EXPECT_EQ(count_calls("Login"), 0);
  }
  g_fake->create_error = 0;
  g_fake->address_result = 0;

  // After a loss the caller's login waits for the retries; a retry that makes no object
  // answers it under its own id (a retry with nobody waiting goes on quietly).
  CYSReporter r(YswpFunctions{fake_create}, "8001");
  connect(r);
  r.OnConnect();
  login(r);
  r.OnRspLogin(0, 12);
  r.OnDisconnect(7);
  drain();
  st_cpack retry = request(TID_Connect, "8001", 0);
  copy_field(retry.body.vsvarstr0, "127.0.0.1:7001");
  retry.body.lserial0 = kReporterOwn;
  g_fake->create_error = 77;
  size_t from = mark();
  r.DoRequest(&retry);
  EXPECT_EQ(mark(), from);  // nobody waits: nothing posted
  st_cpack caller_login = request(TID_ReqUserLogin, "8001", 30);
  r.DoRequest(&caller_login);
  EXPECT_TRUE(since(from, TID_ReqUserLogin).empty());
  r.DoRequest(&retry);
  auto refused = since(from, TID_ReqUserLogin);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(+refused[0].rid, 30u);
  EXPECT_EQ(+refused[0].error_id, 77);
  EXPECT_EQ(count_calls("Login"), 1);  // the first login only
  g_fake->create_error = 0;
}

// A port that is no port never reaches the API: "70000" went out as (uint16_t) 4464,
// another server's, and "abc" as 0. The connect is refused and says so.
TEST_F(YswpReporter, ABadFrontIsRefusedNeverConnectedElsewhere) {
  const std::string long_host(41, 'h');  // past the address record's 40 characters
  for (const std::string& front :
       {std::string("127.0.0.1:70000"), std::string("127.0.0.1:abc"), std::string("127.0.0.1"),
        std::string("127.0.0.1:7001x"), long_host + ":7001"}) {
    SCOPED_TRACE(front);
    CYSReporter r(YswpFunctions{fake_create}, "8001");
    const size_t from = mark();
    connect(r, "", "8001", front.c_str());
    EXPECT_EQ(count_calls("SetAddress"), 0);
    auto lost = since(from, TID_OnFrontDisconnected);
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(+lost[0].error_id, ESForeign::kEsBadArgument);
    EXPECT_NE(message(lost[0]).find(front), std::string::npos) << message(lost[0]);
    auto refused = since(from, TID_ReqUserLogin);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(+refused[0].error_id, ESForeign::kEsBadArgument);
    EXPECT_EQ(g_fake->alive, 0);
  }
  CYSReporter r(YswpFunctions{fake_create}, "8001");
  connect(r, "", "8001", "tcp://127.0.0.1:7001,127.0.0.1:7002");
  EXPECT_EQ(count_calls("SetAddress 127.0.0.1:7001"), 1);
}

TEST_F(YswpReporter, DisconnectRetriesHoldOneApiObjectAtATime) {
  setenv("CORVANE_TIME_DIVISOR", "100", 1);  // retries every 50 ms
  {
    CYSReporter r(YswpFunctions{fake_create}, "8001");
    connect(r);
    r.OnConnect();
    r.OnDisconnect(1);
    r.OnDisconnect(2);  // a second loss starts no second loop
    // Five retries, each run as ReporterThread would.
    int retries = 0;
    ASSERT_TRUE(adapter_test::wait_until([&] {
      for (const st_cpack& p : drain())
        if (+p.rt == TID_Connect) {
          st_cpack pack = p;
          EXPECT_STREQ(pack.body.vsvarstr0, "127.0.0.1:7001");
          r.DoRequest(&pack);
          ++retries;
        }
      return retries >= 5;
    }));
    EXPECT_EQ(g_fake->most_alive, 1);
    EXPECT_EQ(g_fake->alive, 1);
    EXPECT_EQ(count_calls("create"), 1 + retries);
    EXPECT_EQ(count_calls("release"), retries);
    r.OnConnect();  // ends the retries
    drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_TRUE(of_type(drain(), TID_Connect).empty());
  }
  // The reporter's end releases its object and ends its loop.
  EXPECT_EQ(g_fake->alive, 0);
}

TEST_F(YswpReporter, ReconnectionLogsInAgainOnceLoggedIn) {
  CYSReporter r(YswpFunctions{fake_create}, "8001");
  connect(r);
  const size_t from = mark();
  r.OnConnect();
  EXPECT_EQ(since(from, TID_OnFrontConnected).size(), 1u);
  EXPECT_TRUE(of_type(drain(), TID_ReqUserLogin).empty());  // never logged in yet
  login(r, "8001", "pw");
  r.OnRspLogin(13, 12);
  auto refused = since(from, TID_ReqUserLogin);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(+refused[0].error_id, 13);
  EXPECT_EQ(message(refused[0]), "8001登录失败。errCode=13");
  EXPECT_FALSE(r.IsLoggedIn());
  r.OnRspLogin(0, 12);
  r.OnInitFinished(0);
  EXPECT_TRUE(r.IsLoggedIn());
  EXPECT_EQ(since(from, TID_ReqUserLogin).size(), 3u);  // the refusal, login, InitFinished
  drain();
  r.OnConnect();
  auto logins = of_type(drain(), TID_ReqUserLogin);
  ASSERT_EQ(logins.size(), 1u);
  CThostFtdcReqUserLoginField body;
  get_body(logins[0], &body);
  EXPECT_STREQ(body.UserID, "8001");
  EXPECT_STREQ(body.Password, "pw");
}

// The loss is posted at once; on the new connection the reporter logs in again by
// itself, and the caller's login (the terminal's, on that 400001) is answered from it:
// one login per connection, whichever of the two comes first.
TEST_F(YswpReporter, ALostConnectionIsPostedAndLogsInOnceWhoeverAsksFirst) {
  for (const bool caller_first : {false, true}) {
    CYSReporter r(YswpFunctions{fake_create}, "8001");
    connect(r);
    r.OnConnect();
    login(r);
    r.OnRspLogin(0, 12);
    drain();
    size_t from = mark();
    r.OnDisconnect(7);
    r.OnDisconnect(7);  // one loss, one record
    const auto lost = since(from, TID_OnFrontDisconnected);
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(+lost[0].error_id, 7);
    EXPECT_FALSE(r.IsLoggedIn());

    // The caller's connect; the reporter's own login on the new connection.
    st_cpack caller_connect = request(TID_Connect, "8001", 20);
    copy_field(caller_connect.body.vsvarstr0, "127.0.0.1:7001");
    r.DoRequest(&caller_connect);
    r.OnConnect();
    auto own = of_type(drain(), TID_ReqUserLogin);
    ASSERT_EQ(own.size(), 1u);
    const int logins = count_calls("Login");
    st_cpack caller_login = request(TID_ReqUserLogin, "8001", 21);
    CThostFtdcReqUserLoginField body{};
    copy_field(body.UserID, "8001");
    copy_field(body.Password, "pw");
    put_body(caller_login, body);
    from = mark();
    if (caller_first) {
      r.DoRequest(&caller_login);
      r.DoRequest(&own[0]);
    } else {
      r.DoRequest(&own[0]);
      r.DoRequest(&caller_login);
    }
    EXPECT_EQ(count_calls("Login"), logins + 1) << caller_first;
    r.OnRspLogin(0, 21);
    auto answers = since(from, TID_ReqUserLogin);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(+answers[0].rid, 21u);  // the caller hears its own login answered
    EXPECT_EQ(+answers[0].error_id, 0);

    // Logged in on this connection: a further login is answered at once, not sent.
    caller_login.rid = 22;
    r.DoRequest(&caller_login);
    EXPECT_EQ(count_calls("Login"), logins + 1);
    answers = since(from, TID_ReqUserLogin);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(+answers[1].rid, 22u);
    EXPECT_EQ(+answers[1].error_id, 0);
  }
}

// After a loss the reporter's own retry and the caller's connect meet: the caller's
// connect releases the retry's object, whose connection may come up (or fail, or answer
// a login) while it is released. None of that is posted under the caller's connect: the
// caller hears the connection it asked for, and its login then goes to that one.
struct YswpReleasedConnectionEvent {
  const char* name;
  void (*event)(ESForeign::IEsunnyTradeSpi*);
};
const YswpReleasedConnectionEvent kYswpReleasedConnectionEvents[] = {
    {"connected", [](ESForeign::IEsunnyTradeSpi* spi) { spi->OnConnect(); }},
    {"lost", [](ESForeign::IEsunnyTradeSpi* spi) { spi->OnDisconnect(9); }},
    {"login refused", [](ESForeign::IEsunnyTradeSpi* spi) { spi->OnRspLogin(-1, 0); }},
    {"login done",
     [](ESForeign::IEsunnyTradeSpi* spi) {
       spi->OnRspLogin(0, 0);
       spi->OnInitFinished(0);
     }},
};

TEST_F(YswpReporter, AReleasedConnectionsEventsAreNotTakenForTheNewOnes) {
  for (const YswpReleasedConnectionEvent& c : kYswpReleasedConnectionEvents) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> lock(g_fake->mutex);
      g_fake->on_release = nullptr;
    }
    CYSReporter r(YswpFunctions{fake_create}, "8001");
    connect(r);
    r.OnConnect();
    login(r);
    r.OnRspLogin(0, 12);
    r.OnDisconnect(7);
    // The retry's connect, as ReporterThread runs it.
    st_cpack retry = request(TID_Connect, "8001", 0);
    copy_field(retry.body.vsvarstr0, "127.0.0.1:7001");
    retry.body.lserial0 = kReporterOwn;
    r.DoRequest(&retry);
    drain();

    {
      std::lock_guard<std::mutex> lock(g_fake->mutex);
      g_fake->on_release = c.event;
    }
    const size_t from = mark();
    st_cpack caller_connect = request(TID_Connect, "8001", 20);
    copy_field(caller_connect.body.vsvarstr0, "127.0.0.1:7001");
    r.DoRequest(&caller_connect);
    {
      std::lock_guard<std::mutex> lock(g_fake->mutex);
      g_fake->on_release = nullptr;
    }
    EXPECT_TRUE(since(from, TID_OnFrontConnected).empty());
    EXPECT_TRUE(since(from, TID_OnFrontDisconnected).empty());
    EXPECT_TRUE(since(from, TID_ReqUserLogin).empty());
    const auto queued = drain();  // no login again, no instrument query
    EXPECT_TRUE(of_type(queued, TID_ReqUserLogin).empty());
    EXPECT_TRUE(of_type(queued, TID_ReqQryInstrument).empty());
    EXPECT_FALSE(r.IsConnected());

    // The current object's connection: answered under the caller's connect.
    r.OnConnect();
    const auto connected = since(from, TID_OnFrontConnected);
    ASSERT_EQ(connected.size(), 1u);
    EXPECT_EQ(+connected[0].rid, 20u);
    drain();
  }
}

TEST_F(YswpReporter, InstrumentQueryGoesThroughTheQueueWithoutSleeping) {
  CYSReporter r(YswpFunctions{fake_create}, "8001");
  connect(r);
  drain();
  r.OnInitFinished(0);  // on the API's thread: nothing is asked there
  EXPECT_EQ(count_calls("QryCommodity") + count_calls("QryContract"), 0);
  auto queued = of_type(drain(), TID_ReqQryInstrument);
  ASSERT_EQ(queued.size(), 1u);
  st_cpack first = queued[0];
  r.DoRequest(&first);  // QueryThread: the commodities, then the contracts queued behind
  EXPECT_EQ(count_calls("QryCommodity"), 1);
  EXPECT_EQ(count_calls("QryContract"), 0);
  auto second = of_type(drain(), TID_ReqQryInstrument);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(+second[0].rid, +first.rid);
  r.DoRequest(&second[0]);
  EXPECT_EQ(count_calls("QryContract"), 1);
}

TEST_F(YswpReporter, OrderInsertSendsTheRecordAndSubscribesItsQuotes) {
  CYSReporter r(YswpFunctions{fake_create}, "8001");
  connect(r);
  drain();
  CThostFtdcProductField hsi{};
  copy_field(hsi.ProductID, "HSI");
  copy_field(hsi.ExchangeID, "HKEX");
  yswp::store_product(hsi);
  struct Case {
    double price;
    int result;
    char es_type;
    size_t refusals;
  } cases[] = {{20000.1234, 0, '1', 0}, {0, 0, '2', 0}, {20000, -1, '1', 1}};
  for (const Case& c : cases) {
    g_fake->insert_result = c.result;
    const size_t from = mark();
    st_cpack pack = hsi_buy(30, c.price, 2);
    EXPECT_EQ(r.DoRequest(&pack), c.result);
    EXPECT_EQ(g_fake->last_order.OrderType, c.es_type) << c.price;
    EXPECT_DOUBLE_EQ(+g_fake->last_order.OrderPrice, std::round(c.price * 1000) / 1000);
    EXPECT_EQ(+g_fake->last_order.RequestId, 30);
    auto refused = since(from, TID_OnErrRtnOrderInsert);
    ASSERT_EQ(refused.size(), c.refusals);
    if (c.refusals) {
      EXPECT_EQ(+refused[0].error_id, c.result);
      CThostFtdcInputOrderField body;
      get_body(refused[0], &body);
      EXPECT_STREQ(body.InstrumentID, "HKEX HSI 2701");
      EXPECT_EQ(body.VolumeTotalOriginal, 2);
    }
    auto subscriptions = of_type(drain(), TID_SubscribeMarketData);
    ASSERT_EQ(subscriptions.size(), 1u);
    EXPECT_STREQ(subscriptions[0].body.vsvarstr0, "HKEX HSI 2701");
  }
  yswp::add_subscription("HKEX HSI 2701");
  st_cpack again = request(TID_ReqOrderInsert, "8001", 31);
  CThostFtdcInputOrderField order{};
  copy_field(order.InstrumentID, "HKEX HSI 2701");
  put_body(again, order);
  r.DoRequest(&again);
  EXPECT_TRUE(of_type(drain(), TID_SubscribeMarketData).empty());
}

// A price the order check lets through reaches the API as the thousandth it rounds to:
// up to the bound, to the last bit, and a zero without sign (the market order).
TEST_F(YswpReporter, PricesTheCheckLetsThroughGoOutUnchanged) {
  CYSReporter r(YswpFunctions{fake_create}, "8001");
  connect(r);
  drain();
  yswp::add_subscription("HKEX HSI 2701");
  const struct {
    double price;
    double sent;
    char es_type;
  } cases[] = {
      {1e12, 1e12, '1'},
      {999999999999.999, 999999999999.999, '1'},
      {123456789.123, 123456789.123, '1'},
      {1.125, 1.125, '1'},
      {20000.1234, 20000.123, '1'},
      {0.0004, 0, '2'},
      {5e-324, 0, '2'},
      {-0.0, 0, '2'},
  };
  for (const auto& c : cases) {
    st_cpack pack = hsi_buy(40, c.price, 1);
    EXPECT_EQ(r.DoRequest(&pack), 0) << c.price;
    EXPECT_EQ(+g_fake->last_order.OrderPrice, c.sent) << c.price;
    EXPECT_FALSE(std::signbit(+g_fake->last_order.OrderPrice)) << c.price;
    EXPECT_EQ(g_fake->last_order.OrderType, c.es_type) << c.price;
  }
  drain();
}

TEST_F(YswpReporter, CancelAndItsAnswers) {
  CYSReporter r(YswpFunctions{fake_create}, "8001");
  connect(r);
  st_cpack pack = request(TID_ReqOrderAction, "8001", 40);
  CThostFtdcInputOrderActionField action{};
  action.OrderActionRef = 1203;
  put_body(pack, action);
  EXPECT_EQ(r.DoRequest(&pack), 0);
  EXPECT_EQ(count_calls("OrderAction 1203"), 1);
  r.OnConnect();
  login(r, "u1", "pw");
  const size_t from = mark();
  Raw<TEsOrderActionRspField> rsp;
  rsp.At<int32_t>(0, 1203).Text(521, "8001");
  r.OnRspOrderAction(nullptr, 26, 40);
  r.OnRspOrderAction(rsp.Ptr(), 26, 40);
  r.OnRspOrderAction(rsp.Ptr(), 0, 41);
  auto refused = since(from, TID_OnErrRtnOrderAction);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(+refused[0].error_id, 26);
  EXPECT_EQ(message(refused[0]), "撤单错误。errCode=26");
  CThostFtdcOrderActionField body;
  get_body(refused[0], &body);
  EXPECT_STREQ(body.InvestorID, "8001");
  EXPECT_EQ(body.RequestID, 40);
  EXPECT_STREQ(body.UserID, "u1");
  auto done = since(from, TID_ReqOrderAction);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(+done[0].rid, 41u);
  EXPECT_EQ(+done[0].rec_count, 0);

  // A cancel the API does not take (no connection) is answered, never left waiting.
  g_fake->action_result = ESForeign::kEsNotConnected;
  pack.rid = 42;
  r.DoRequest(&pack);
  done = since(from, TID_ReqOrderAction);
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(+done[1].rid, 42u);
  EXPECT_EQ(+done[1].error_id, ESForeign::kEsNotConnected);
}

Raw<TEsMatchInfoNoticeField> fill(const char* client, int order_no, int match_no) {
  Raw<TEsMatchInfoNoticeField> m;
  m.Text(4, client).At<double>(162, 20010.0).At<int32_t>(170, 1);
  m.Text(174, "2026-12-17 10:02:03").At<int32_t>(217, order_no).At<int32_t>(221, match_no);
  return m;
}

TEST_F(YswpReporter, AFillSeenBothWaysIsPostedOnce) {
  CYSReporter r(YswpFunctions{fake_create}, "8001");
  connect(r);
  drain();
  const size_t from = mark();
  auto match = fill("8001", 1203, 77);
  r.OnRtnMatchState(match.Ptr());
  r.OnRtnMatchInfo(match.Ptr());
  auto other = fill("8001", 1203, 78);
  r.OnRtnMatchInfo(other.Ptr());
  r.OnRtnMatchState(other.Ptr());
  auto trades = since(from, TID_OnRtnTrade);
  ASSERT_EQ(trades.size(), 2u);
  CThostFtdcTradeField t;
  get_body(trades[1], &t);
  EXPECT_STREQ(t.TradeID, "78");
  EXPECT_EQ(of_type(drain(), TID_ReqQryInvestorPosition).size(), 1u);
}

TEST_F(YswpReporter, AFillOfAnotherClientQueriesTheReportersOwnPositions) {
  CYSReporter r(YswpFunctions{fake_create}, "8001");
  connect(r);
  drain();
  auto match = fill("9999", 1, 5);
  r.OnRtnMatchState(match.Ptr());
  auto queries = of_type(drain(), TID_ReqQryInvestorPosition);
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_STREQ(queries[0].account, "8001");
  CThostFtdcQryInvestorPositionField q;
  get_body(queries[0], &q);
  EXPECT_STREQ(q.InvestorID, "8001");
}

TEST_F(YswpReporter, OrderReturnsKeepTheAnswerTable) {
  CYSReporter r(YswpFunctions{fake_create}, "8001");
  connect(r);
  const size_t from = mark();
  Raw<TEsOrderStateNoticeField> state;
  state.Text(188, "8001").Text(188 + 21, "HSI").Text(188 + 32, "2701").At<char>(188 + 128, 'S');
  state.At<int32_t>(27, 1203).At<char>(149, '3').At<int32_t>(188 + 147, 1);
  r.OnRtnOrderState(state.Ptr());
  auto orders = since(from, TID_OnRtnOrder);
  ASSERT_EQ(orders.size(), 1u);
  auto match = fill("8001", 1203, 9);
  r.OnRtnMatchState(match.Ptr());
  auto trades = since(from, TID_OnRtnTrade);
  ASSERT_EQ(trades.size(), 1u);
  CThostFtdcTradeField t;
  get_body(trades[0], &t);
  EXPECT_STREQ(t.InstrumentID, " HSI 2701");  // HSI is not in the product table here
  EXPECT_EQ(t.Direction, '1');

  Raw<TEsOrderInsertRspField> refused;
  refused.Text(84, "8001").Text(84 + 21, "HSI").At<int32_t>(84 + 147, 4);
  r.OnRspOrderInsert(refused.Ptr(), 21, 50);
  auto errors = since(from, TID_OnErrRtnOrderInsert);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(+errors[0].rid, 50u);
  EXPECT_EQ(message(errors[0]), "委托错误。errCode=21");
}

TEST_F(YswpReporter, HoldsAddUpPerInstrumentAndSideWithTheMultiple) {
  CYSReporter r(YswpFunctions{fake_create}, "8001");
  CThostFtdcInstrumentField hsi{};
  copy_field(hsi.InstrumentID, " HSI 2701");
  hsi.VolumeMultiple = 50;
  yswp::store_instrument(hsi);
  auto hold = [](int volume) {
    Raw<TEsHoldQryRspField> h;
    h.Text(4, "8001").Text(25, "HSI").Text(36, "2701").At<char>(107, 'B');
    h.At<double>(109, 100.0).At<int32_t>(117, volume).At<double>(129, 110.0);
    return h;
  };
  size_t from = mark();
  r.OnRspQryHold(hold(2).Ptr(), false, 60);
  r.OnRspQryHold(hold(3).Ptr(), true, 60);
  auto answer = since(from, TID_ReqQryInvestorPosition);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(+answer[0].more, 0);
  CThostFtdcInvestorPositionField p;
  get_body(answer[0], &p);
  EXPECT_EQ(p.Position, 5);
  EXPECT_EQ(p.PositionCost, 500.0 * 50);
  EXPECT_EQ(p.PositionProfit, 50.0 * 50);
  // An answer without records reports the known entry zeroed.
  from = mark();
  r.OnRspQryHold(nullptr, true, 61);
  answer = since(from, TID_ReqQryInvestorPosition);
  ASSERT_EQ(answer.size(), 1u);
  get_body(answer[0], &p);
  EXPECT_EQ(p.Position, 0);
  EXPECT_STREQ(p.InstrumentID, " HSI 2701");
}

// An order answer or return whose price is no number, whose volume is below 1 or whose
// traded volume lies outside it says nothing true: logged, neither posted nor stored (a
// later fill of it is named from its match). A query answer still ends with its last record.
TEST_F(YswpReporter, OrderRecordsWithUnusableNumbersAreNotPosted) {
  CYSReporter r(YswpFunctions{fake_create}, "8001");
  connect(r);
  drain();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    double price;
    int32_t volume;
    int32_t traded;
  } cases[] = {
      {"price_nan", nan, 5, 0},
      {"price_infinite", std::numeric_limits<double>::infinity(), 5, 0},
      {"no_volume", 20000, 0, 0},
      {"negative_volume", 20000, std::numeric_limits<int32_t>::min(), 1},
      {"traded_negative", 20000, 5, -1},
      {"traded_past_volume", 20000, 5, 6},
  };
  int order_no = 3000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t from = mark();
    ++order_no;
    Raw<TEsOrderStateNoticeField> state;
    state.Text(188, "8001").Text(188 + 21, "HSI").Text(188 + 32, "2701");
    state.At<int32_t>(27, order_no).At<char>(149, '5').At<int32_t>(158, c.traded);
    state.At<double>(188 + 131, c.price).At<int32_t>(188 + 147, c.volume);
    r.OnRtnOrderState(state.Ptr());
    Raw<TEsOrderDataNoticeField> info;
    info.Text(0, "8001").Text(21, "HSI").Text(32, "2701").At<int32_t>(222, order_no);
    info.At<double>(131, c.price).At<int32_t>(147, c.volume).At<int32_t>(406, c.traded);
    r.OnRtnOrderInfo(info.Ptr());
    r.OnRspQryOrder(info.Ptr(), true, 0, 90);
    if (c.traded == 0) {  // an answer carries no traded volume
      Raw<TEsOrderInsertRspField> answer;
      answer.Text(84, "8001").Text(84 + 21, "HSI").At<int32_t>(4, order_no);
      answer.At<double>(84 + 131, c.price).At<int32_t>(84 + 147, c.volume);
      r.OnRspOrderInsert(answer.Ptr(), 0, 91);
    }
    EXPECT_TRUE(since(from, TID_OnRtnOrder).empty());
    const auto query = since(from, TID_ReqQryOrder);
    ASSERT_EQ(query.size(), 1u);
    EXPECT_EQ(+query[0].more, 0);
    EXPECT_EQ(+query[0].rid, 90u);
    EXPECT_EQ(+query[0].rec_count, 0u);
    ESForeign::TEsOrderInsertRspField stored;
    EXPECT_FALSE(yswp::find_order_answer("8001", order_no, &stored));
  }
}

TEST_F(YswpReporter, MoneyPerCurrency) {
  CYSReporter r(YswpFunctions{fake_create}, "8001");
  const size_t from = mark();
  Raw<TEsMoneyQryRspField> empty;
  empty.Text(0, "8001").Text(21, "USD");
  r.OnRspQryMoney(empty.Ptr(), false, 70);  // nothing held in it: dropped
  Raw<TEsMoneyQryRspField> hkd;
  hkd.Text(0, "8001").Text(21, "HKD").At<double>(56, 500.0).At<double>(160, 20.0);
  hkd.At<double>(184, 80.0).At<double>(272, 100.0);
  r.OnRspQryMoney(hkd.Ptr(), true, 70);
  auto answer = since(from, TID_ReqQryTradingAccount);
  ASSERT_EQ(answer.size(), 1u);
  CThostFtdcTradingAccountField a;
  get_body(answer[0], &a);
  EXPECT_STREQ(a.CurrencyID, "HKD");
  EXPECT_EQ(a.SettlementID, -1);
  EXPECT_EQ(a.Balance, 100.0);
  EXPECT_EQ(a.PreBalance, 500.0);

  // A damaged record (a NaN amount) is not posted; nor is a fill without volume.
  hkd.At<double>(184, std::numeric_limits<double>::quiet_NaN());
  r.OnRspQryMoney(hkd.Ptr(), true, 71);
  EXPECT_EQ(since(from, TID_ReqQryTradingAccount).size(), 1u);
  Raw<TEsMatchInfoNoticeField> fill;
  fill.Text(4, "8001").At<double>(162, 20010.0).At<int32_t>(170, 0).At<int32_t>(221, 5);
  r.OnRtnMatchState(fill.Ptr());
  EXPECT_TRUE(since(from, TID_OnRtnTrade).empty());
  fill.At<int32_t>(170, 2);  // the same fill with its volume counts
  r.OnRtnMatchState(fill.Ptr());
  EXPECT_EQ(since(from, TID_OnRtnTrade).size(), 1u);
}

TEST_F(YswpReporter, ContractsOfTheExchangeListArePosted) {
  CYSReporter r(YswpFunctions{fake_create}, "8001");
  auto commodity = [](const char* exchange, const char* code, char type) {
    Raw<TEsCommodityQryRspField> c;
    c.Text(0, exchange).At<char>(11, type).Text(12, code).At<double>(77, 50.0);
    c.At<double>(85, 1.0).At<int32_t>(93, 1);
    return c;
  };
  r.OnRspQryCommodity(commodity("HKEX", "HSI", 'F').Ptr(), false, 80);
  r.OnRspQryCommodity(commodity("SGX", "CN", 'F').Ptr(), false, 80);
  r.OnRspQryCommodity(commodity("HKEX", "OPT", 'O').Ptr(), true, 80);
  const size_t from = mark();
  for (const char* code : {"HSI", "CN", "OPT"}) {
    Raw<TEsContractQryRspField> c;
    c.Text(0, code).Text(11, "2701").At<char>(104, 'Y');
    r.OnRspQryContract(c.Ptr(), false, 81);
  }
  auto posted = since(from, TID_ReqQryInstrument);
  ASSERT_EQ(posted.size(), 1u);
  CThostFtdcInstrumentField i;
  get_body(posted[0], &i);
  EXPECT_STREQ(i.InstrumentID, "HKEX HSI 2701");
  EXPECT_STREQ(i.ExchangeID, "HKEX");
  EXPECT_EQ(i.VolumeMultiple, 50);
  EXPECT_EQ(+posted[0].rid, 81u);
  EXPECT_EQ(yswp::GetVolumeMultiple("SGX CN 2701"), 50);   // stored, not posted
  EXPECT_EQ(yswp::GetVolumeMultiple("HKEX OPT 2701"), 1);  // not futures: unknown
}

}  // namespace
