// CXTReporter over the fake XT API: connection and login, the login status, orders and
// their caches, cancels, queries, pushes and the position passes.
#include <gtest/gtest.h>

#include "adapters/xt/xt_md_spi.h"
#include "tests/adapters/sound_test_support.h"
#include "tests/adapters/xt_test_support.h"

namespace {

using namespace adapter_test;

// ---- connection and login ----

TEST_F(XtReporterTest, ConnectMakesTheApiAndAnotherConnectReleasesTheOld) {
  CXTReporter reporter(&FakeXtApi::Create, "8001");
  st_cpack login = Login("8001");
  reporter.DoRequest(&login);  // before any connect: dropped
  EXPECT_EQ(FakeXtApi::Last(), nullptr);

  st_cpack connect = make_request(TID_Connect, "8001", 1);
  copy_field(connect.body.vsvarstr0, "tcp://127.0.0.1:41205");
  reporter.DoRequest(&connect);
  FakeXtApi* first = Api();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->address, "tcp://127.0.0.1:41205");
  EXPECT_EQ(first->callback, &reporter);
  EXPECT_EQ(first->Methods(), std::vector<std::string>{"init"});

  reporter.DoRequest(&connect);
  EXPECT_NE(Api(), first);
  EXPECT_EQ(first->Methods(), (std::vector<std::string>{"init", "stop", "release"}));
}

TEST_F(XtReporterTest, FailedConnectionPostsDisconnectAndALoginError) {
  auto reporter = Connected();
  const size_t mark = Mark();
  reporter->onConnected(false, utf8_to_gbk("连接断开 0x1001").c_str());
  auto posted = Since(mark);
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(+posted[0].rt, TID_OnFrontDisconnected);
  EXPECT_EQ(+posted[0].error_id, 1u);
  EXPECT_EQ(Message(posted[0]), "连接断开 0x1001");
  EXPECT_EQ(+posted[1].rt, TID_ReqUserLogin);
  EXPECT_EQ(+posted[1].rid, 2u);  // the login request's id
  EXPECT_EQ(+posted[1].error_id, 1u);
  EXPECT_EQ(Message(posted[1]), "连接断开 0x1001");
}

TEST_F(XtReporterTest, LoginAnswersAndTheReloginAfterAReconnection) {
  auto reporter = Connected();
  EXPECT_EQ(Api()->CallsOf("reqUserLogin").at(0).text, "8001");
  size_t mark = Mark();
  reporter->onUserLogin("8001", "", 2, Error(3, "密码错误"));
  auto refused = Since(mark, TID_ReqUserLogin);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(+refused[0].error_id, 3u);
  EXPECT_EQ(Message(refused[0]), "登录失败[密码错误]");
  EXPECT_FALSE(reporter->IsLoggedIn());

  reporter->onUserLogin("8001", "", 2, xti::XtError{});
  EXPECT_TRUE(reporter->IsLoggedIn());
  // XT reconnects by itself; the reporter logs in again with the saved request.
  skeleton::order_queue().Clear();
  reporter->onConnected(true, "");
  EXPECT_FALSE(reporter->IsLoggedIn());
  st_cpack relogin;
  ASSERT_TRUE(skeleton::order_queue().Pop(&relogin));
  EXPECT_EQ(+relogin.rt, TID_ReqUserLogin);
  EXPECT_STREQ(Body<CThostFtdcReqUserLoginField>(relogin).Password, "secret-pw");
}

// A lost session: XT reconnects by itself and the reporter queues its own login, while
// the terminal answers the 400001 with a connect and a login of its own. One login per
// session, whoever asks first; the caller hears its login answered; an own login queued
// for a session that a caller's connect has replaced goes nowhere.
TEST_F(XtReporterTest, AfterALostSessionOneLoginGoesOutWhoeverAsksFirst) {
  enum class Order { kOwnFirst, kCallerFirst, kCallerConnectsBetween };
  for (const Order order : {Order::kOwnFirst, Order::kCallerFirst, Order::kCallerConnectsBetween}) {
    SCOPED_TRACE(static_cast<int>(order));
    auto reporter = LoggedIn();
    skeleton::order_queue().Clear();
    size_t mark = Mark();
    reporter->onConnected(false, utf8_to_gbk("连接断开").c_str());
    ASSERT_EQ(Since(mark, TID_OnFrontDisconnected).size(), 1u);
    reporter->onConnected(true, "");  // XT's own reconnection
    st_cpack own;
    ASSERT_TRUE(skeleton::order_queue().Pop(&own));
    ASSERT_EQ(+own.rt, TID_ReqUserLogin);

    st_cpack caller = Login("8001");
    caller.rid = 21;
    if (order == Order::kCallerConnectsBetween) {
      st_cpack connect = make_request(TID_Connect, "8001", 20);
      copy_field(connect.body.vsvarstr0, "127.0.0.1:41205");
      reporter->DoRequest(&connect);
    }
    const size_t logins = Api()->CallsOf("reqUserLogin").size();
    mark = Mark();
    if (order == Order::kCallerFirst) {
      reporter->DoRequest(&caller);
      reporter->DoRequest(&own);
    } else {
      reporter->DoRequest(&own);
      reporter->DoRequest(&caller);
    }
    EXPECT_EQ(Api()->CallsOf("reqUserLogin").size(), logins + 1);
    EXPECT_TRUE(Since(mark, TID_ReqUserLogin).empty());  // nothing answered before XT
    reporter->onUserLogin("8001", "", 21, xti::XtError{});
    auto answers = Since(mark, TID_ReqUserLogin);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(+answers[0].rid, 21u);
    EXPECT_EQ(+answers[0].error_id, 0);

    // Logged in on this session: a further login is answered at once, not sent.
    caller.rid = 22;
    reporter->DoRequest(&caller);
    EXPECT_EQ(Api()->CallsOf("reqUserLogin").size(), logins + 1);
    answers = Since(mark, TID_ReqUserLogin);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(+answers[1].rid, 22u);
    EXPECT_EQ(+answers[1].error_id, 0);

    // A refused login leaves the session open to the next one.
    reporter->onConnected(true, "");
    skeleton::order_queue().Clear();
    reporter->DoRequest(&caller);
    reporter->onUserLogin("8001", "", 22, Error(3, "密码错误"));
    reporter->DoRequest(&caller);
    EXPECT_EQ(Api()->CallsOf("reqUserLogin").size(), logins + 3);
  }
}

TEST_F(XtReporterTest, AuthenticateIsAnsweredAtOnceAndItsCodeNeverLogged) {
  auto reporter = Connected();
  st_cpack auth = make_request(TID_ReqAuthenticate, "8001", 3);
  CThostFtdcReqAuthenticateField request{};
  copy_field(request.UserID, "8001");
  copy_field(request.AuthCode, "AUTHCODE4711");
  put_body(auth, request);
  const size_t mark = Mark();
  testing::internal::CaptureStdout();
  reporter->DoRequest(&auth);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("AUTHCODE4711"), std::string::npos) << out;
  EXPECT_NE(out.find("|******===="), std::string::npos) << out;
  auto answers = Since(mark, TID_ReqAuthenticate);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(+answers[0].rid, 3u);
  EXPECT_EQ(+answers[0].error_id, 0u);
  EXPECT_EQ(+answers[0].rec_count, 0);
}

TEST_F(XtReporterTest, LoginStatusPostsItsRecordAndReadyAsksFourQueries) {
  auto reporter = LoggedIn();
  struct Case {
    int status;
    size_t queries;
  } cases[] = {{xti::kLoginLoggingIn, 0}, {xti::kLoginReady, 4}};
  for (const Case& c : cases) {
    const size_t mark = Mark();
    const size_t calls = Api()->Calls().size();
    testing::internal::CaptureStdout();
    reporter->onRtnLoginStatus("X8001", c.status, utf8_to_gbk("状态").c_str());
    std::string out = testing::internal::GetCapturedStdout();
    auto posted = Since(mark);
    ASSERT_EQ(posted.size(), 1u) << c.status;
    EXPECT_EQ(+posted[0].rt, TID_XtOnRtnLoginStatus);
    EXPECT_EQ(+posted[0].rid, 1u);
    EXPECT_EQ(+posted[0].error_id, 0u);
    auto login = Body<CThostFtdcRspUserLoginField>(posted[0]);
    EXPECT_STREQ(login.UserID, "8001");
    EXPECT_STREQ(login.SystemName, "X8001");
    // The status text goes to the log line, nothing else to the output.
    EXPECT_NE(out.find("onRtnLoginStatus[X8001|" + std::to_string(c.status) + "|状态]"),
              std::string::npos)
        << out;

    auto all = Api()->Calls();
    std::vector<std::string> asked;
    for (size_t i = calls; i < all.size(); ++i) {
      asked.push_back(all[i].method);
      EXPECT_EQ(all[i].text, "X8001");
    }
    if (c.queries == 4)
      EXPECT_EQ(asked, (std::vector<std::string>{"reqAccountDetail", "reqPositionStatics",
                                                 "reqDealDetail", "reqOrderDetail"}));
    else
      EXPECT_TRUE(asked.empty());
  }
  const size_t mark = Mark();
  reporter->onRtnLoginStatus("", 0, "");  // no account: ignored
  EXPECT_TRUE(Since(mark).empty());
}

// ---- orders ----

TEST_F(XtReporterTest, OrderGoesOutWithTheLearnedMarketAndItsAnswersUseTheCaches) {
  auto reporter = LoggedIn();
  // The market comes from XT's own records: an order push teaches cu1105's exchange.
  auto pushed = OrderDetail(7, "  100", '3');
  reporter->onRtnOrderDetail(&pushed);
  EXPECT_EQ(xt_exchanges().Find("cu1105"), "SHFE");

  size_t mark = Mark();
  st_cpack order = Order("cu1105", '0', '0', 0, 2, 50);  // no price: any price
  EXPECT_EQ(reporter->DoRequest(&order), 0);
  auto calls = Api()->CallsOf("order");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].rid, 50);
  EXPECT_STREQ(calls[0].order.market, "SHFE");
  EXPECT_EQ(calls[0].order.price_type, xti::kPriceAny);
  EXPECT_EQ(calls[0].order.operation_type, xti::kOpenLong);
  auto answered = Since(mark, TID_ReqOrderInsert);
  ASSERT_EQ(answered.size(), 1u);  // at once, as sent
  auto sent = Body<CThostFtdcInputOrderField>(answered[0]);
  EXPECT_STREQ(sent.OrderRef, "1");
  EXPECT_EQ(sent.RequestID, 50);
  EXPECT_STREQ(sent.UserID, "8001");

  // XT's answer carries the cached order; a later push of that order gets its RequestID.
  mark = Mark();
  reporter->onOrder(50, 31, xti::XtError{});
  answered = Since(mark, TID_ReqOrderInsert);
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_EQ(+answered[0].error_id, 0u);
  EXPECT_STREQ(Body<CThostFtdcInputOrderField>(answered[0]).InstrumentID, "cu1105");
  auto later = OrderDetail(31, "  101", '6');
  reporter->onRtnOrderDetail(&later);
  auto returns = Since(mark, TID_OnRtnOrder);
  ASSERT_EQ(returns.size(), 1u);
  EXPECT_EQ(Body<CThostFtdcOrderField>(returns[0]).RequestID, 50);
  EXPECT_EQ(Body<CThostFtdcOrderField>(returns[0]).OrderStatus, '5');

  // A refusal (negative id) is answered with its error and the cached order.
  st_cpack second = Order("cu1105", '1', '0', 70000, 1, 51);
  reporter->DoRequest(&second);
  mark = Mark();
  reporter->onOrder(51, -1, Error(2001, "未登录"));
  answered = Since(mark, TID_ReqOrderInsert);
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_EQ(+answered[0].error_id, 2001u);
  EXPECT_EQ(Message(answered[0]), "未登录");
  EXPECT_EQ(Body<CThostFtdcInputOrderField>(answered[0]).Direction, '1');
  // And without a cached order: an empty one with the request id.
  mark = Mark();
  reporter->onOrder(99, -1, Error(2004, "bad"));
  answered = Since(mark, TID_ReqOrderInsert);
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_EQ(Body<CThostFtdcInputOrderField>(answered[0]).RequestID, 99);
}

// The order's returns may come before XT's answer names the order: the answer then posts
// the latest of them again with the RequestID, once.
TEST_F(XtReporterTest, ReturnsBeforeTheAnswerArePostedAgainWithTheRequestId) {
  auto reporter = LoggedIn();
  auto pushed = OrderDetail(7, "  100", '3');
  reporter->onRtnOrderDetail(&pushed);  // teaches cu1105's exchange
  st_cpack order = Order("cu1105", '0', '0', 70000, 1, 60);
  ASSERT_EQ(reporter->DoRequest(&order), 0);
  size_t mark = Mark();
  auto early = OrderDetail(32, "  102", '3');
  reporter->onRtnOrderDetail(&early);
  auto returns = Since(mark, TID_OnRtnOrder);
  ASSERT_EQ(returns.size(), 1u);
  EXPECT_EQ(Body<CThostFtdcOrderField>(returns[0]).RequestID, 0) << "not known yet";
  const char status = Body<CThostFtdcOrderField>(returns[0]).OrderStatus;

  mark = Mark();
  reporter->onOrder(60, 32, xti::XtError{});
  ASSERT_EQ(Since(mark, TID_ReqOrderInsert).size(), 1u);
  returns = Since(mark, TID_OnRtnOrder);
  ASSERT_EQ(returns.size(), 1u);
  EXPECT_EQ(Body<CThostFtdcOrderField>(returns[0]).RequestID, 60);
  EXPECT_EQ(Body<CThostFtdcOrderField>(returns[0]).BrokerOrderSeq, 32);
  EXPECT_EQ(Body<CThostFtdcOrderField>(returns[0]).OrderStatus, status);

  // An order whose answer came first is not posted twice.
  st_cpack second = Order("cu1105", '0', '0', 70000, 1, 61);
  ASSERT_EQ(reporter->DoRequest(&second), 0);
  mark = Mark();
  reporter->onOrder(61, 33, xti::XtError{});
  EXPECT_TRUE(Since(mark, TID_OnRtnOrder).empty());
}

// An order query's answer names each order by its own request id where this reporter
// sent it, else by none: never by the query's id (an earlier process's orders would seem
// to be the query's). The answer's records carry the query's id, the empty and refused
// answers too, so the caller can match them.
TEST_F(XtReporterTest, OrderQueryAnswersKeepTheOrdersOwnRequestIds) {
  auto reporter = LoggedIn();
  auto pushed = OrderDetail(7, "  100", '3');
  reporter->onRtnOrderDetail(&pushed);  // teaches cu1105's exchange
  st_cpack order = Order("cu1105", '0', '0', 70000, 1, 60);
  ASSERT_EQ(reporter->DoRequest(&order), 0);
  reporter->onOrder(60, 32, xti::XtError{});

  size_t mark = Mark();
  const xti::COrderDetail earlier = OrderDetail(5, "  090", '3');  // another process's
  const xti::COrderDetail own = OrderDetail(32, "  102", '3');
  reporter->onReqOrderDetail("8001", 95, &earlier, false, xti::XtError{});
  reporter->onReqOrderDetail("8001", 95, &own, true, xti::XtError{});
  auto answers = Since(mark, TID_ReqQryOrder);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(+answers[0].rid, 95u);
  EXPECT_EQ(Body<CThostFtdcOrderField>(answers[0]).BrokerOrderSeq, 5);
  EXPECT_EQ(Body<CThostFtdcOrderField>(answers[0]).RequestID, 0);
  EXPECT_EQ(+answers[1].rid, 95u);
  EXPECT_EQ(Body<CThostFtdcOrderField>(answers[1]).RequestID, 60);

  mark = Mark();
  reporter->onReqOrderDetail("8001", 96, nullptr, true, xti::XtError{});
  reporter->onReqOrderDetail("8001", 97, nullptr, true, Error(2001, "not logged in"));
  answers = Since(mark, TID_ReqQryOrder);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(+answers[0].rid, 96u);
  EXPECT_EQ(+answers[1].rid, 97u);
  EXPECT_EQ(+answers[1].error_id, 2001u);
}

// The request-id caches keep an order only while something may still come for it: a
// finished order leaves them with its last return, a refused one with its error push
// (or at the next login, when its session ended before the push).
TEST_F(XtReporterTest, RequestCachesForgetFinishedAndRefusedOrders) {
  auto reporter = LoggedIn();
  auto pushed = OrderDetail(7, "  100", '3');
  reporter->onRtnOrderDetail(&pushed);  // teaches cu1105's exchange
  const struct {
    const char* name;
    int order_id;         // XT's answer: the order id, or -1 for a refusal
    char first_status;    // XT status of a return before the answer (0: none)
    char final_status;    // XT status of the return after the answer (0: none)
    bool error_push;      // the refusal's error push
    size_t cached_after;  // request-id entries left
  } cases[] = {
      {"cancelled after the answer", 41, 0, '6', false, 0},
      {"all traded after the answer", 42, '2', '5', false, 0},
      {"finished before the answer", 43, '5', 0, false, 0},
      {"still working", 44, '2', '2', false, 1},
      {"refused, then its error push", -1, 0, 0, true, 1},
      {"refused, no push", -1, 0, 0, false, 2},
  };
  uint32_t rid = 70;
  for (const auto& c : cases) {
    st_cpack order = Order("cu1105", '0', '0', 70000, 1, ++rid);
    ASSERT_EQ(reporter->DoRequest(&order), 0);
    const int id = c.order_id;
    if (c.first_status) {
      auto early = OrderDetail(id, "  200", c.first_status);
      reporter->onRtnOrderDetail(&early);
    }
    reporter->onOrder(static_cast<int>(rid), id, id < 0 ? Error(31, "no money") : xti::XtError{});
    if (c.final_status) {
      auto last = OrderDetail(id, "  200", c.final_status);
      reporter->onRtnOrderDetail(&last);
    }
    if (c.error_push) {
      const size_t mark = Mark();
      xti::COrderError e{};
      copy_field(e.account_id, "8001");
      e.request_id = static_cast<int>(rid);
      e.error_id = 31;
      reporter->onRtnOrderError(&e);
      const auto refused = Since(mark, TID_OnErrRtnOrderInsert);
      ASSERT_EQ(refused.size(), 1u);
      EXPECT_EQ(+refused[0].rid, rid);
      EXPECT_STREQ(Body<CThostFtdcInputOrderField>(refused[0]).InstrumentID, "cu1105");
    }
    EXPECT_EQ(reporter->RequestCacheSize(), c.cached_after) << c.name;
  }
  EXPECT_EQ(reporter->XtIdCacheSize(), 1u);  // the working order only

  // A late return of a forgotten order is still posted (without its request id).
  const size_t mark = Mark();
  auto late = OrderDetail(41, "  200", '6');
  reporter->onRtnOrderDetail(&late);
  ASSERT_EQ(Since(mark, TID_OnRtnOrder).size(), 1u);
  EXPECT_EQ(Body<CThostFtdcOrderField>(Since(mark, TID_OnRtnOrder)[0]).RequestID, 0);

  // A new login forgets the refusal whose push never came; the working order stays.
  reporter->onUserLogin("8001", "", 3, xti::XtError{});
  EXPECT_EQ(reporter->RequestCacheSize(), 1u);
  auto working = OrderDetail(44, "  200", '7');
  const size_t after_login = Mark();
  reporter->onRtnOrderDetail(&working);
  EXPECT_EQ(Body<CThostFtdcOrderField>(Since(after_login, TID_OnRtnOrder)[0]).RequestID, 74);
}

TEST_F(XtReporterTest, MarketComesFromDepthElseReserved3ElseTheOrderIsRefused) {
  auto reporter = LoggedIn();
  XtMdSpi md(nullptr);
  CThostFtdcDepthMarketDataField depth{};
  copy_field(depth.InstrumentID, "rb1105");
  copy_field(depth.ExchangeID, "SHFE");
  md.OnRtnDepthMarketData(&depth);

  struct Case {
    const char* instrument;
    const char* reserved3;
    const char* market;  // null: refused
  } cases[] = {
      {"rb1105", "", "SHFE"},
      {"rb1105", "DCE", "SHFE"},  // what XT told wins
      {"m1105", "DCE", "DCE"},
      {"i1105", "", nullptr},
  };
  uint32_t rid = 60;
  for (const Case& c : cases) {
    const size_t mark = Mark();
    const size_t orders = Api()->CallsOf("order").size();
    st_cpack order = Order(c.instrument, '0', '0', 3000, 1, ++rid);
    copy_field(order.reserved3, c.reserved3);
    reporter->DoRequest(&order);
    auto calls = Api()->CallsOf("order");
    auto answers = Since(mark, TID_ReqOrderInsert);
    ASSERT_EQ(answers.size(), 1u) << c.instrument;
    if (c.market) {
      ASSERT_EQ(calls.size(), orders + 1) << c.instrument;
      EXPECT_STREQ(calls.back().order.market, c.market);
      EXPECT_EQ(+answers[0].error_id, 0u);
    } else {
      EXPECT_EQ(calls.size(), orders) << "nothing sent";
      EXPECT_EQ(+answers[0].error_id, 990u);
      EXPECT_NE(Message(answers[0]).find("i1105"), std::string::npos) << Message(answers[0]);
    }
  }
}

TEST_F(XtReporterTest, OpenLimitAndQuickCloseReadTheSnapshotAndWorkingOrders) {
  auto reporter = LoggedIn();
  skeleton::set_open_limits({{"cu", 3}});
  // 2 long today and 1 long yesterday held in cu1105.
  auto today = Position("cu1105", '0', true, 2);
  auto yesterday = Position("cu1105", '0', false, 1);
  reporter->onReqPositionStatics("8001", 5, &today, false, xti::XtError{});
  reporter->onReqPositionStatics("8001", 5, &yesterday, true, xti::XtError{});

  size_t mark = Mark();
  st_cpack open = Order("cu1106", '0', '0', 70000, 1, 70);
  EXPECT_EQ(reporter->DoRequest(&open), 999);
  auto refused = Since(mark, TID_ReqOrderInsert);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(+refused[0].error_id, 999u);
  EXPECT_TRUE(Api()->CallsOf("order").empty());

  // A quick close of 3: today's 2 as close-today, 1 as close (both sell, type 6).
  st_cpack close = Order("cu1105", '1', '1', 70000, 3, 71);
  CThostFtdcInputOrderField body = Body<CThostFtdcInputOrderField>(close);
  copy_field(body.BusinessUnit, "Q");
  put_body(close, body);
  mark = Mark();
  reporter->DoRequest(&close);
  auto answers = Since(mark, TID_ReqOrderInsert);
  ASSERT_EQ(answers.size(), 2u);
  auto first = Body<CThostFtdcInputOrderField>(answers[0]);
  auto second = Body<CThostFtdcInputOrderField>(answers[1]);
  EXPECT_EQ(first.CombOffsetFlag[0], '3');
  EXPECT_EQ(first.VolumeTotalOriginal, 2);
  EXPECT_EQ(second.CombOffsetFlag[0], '1');
  EXPECT_EQ(second.VolumeTotalOriginal, 1);
  auto calls = Api()->CallsOf("order");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].order.operation_type, xti::kCloseLong);
  EXPECT_EQ(calls[1].order.operation_type, xti::kCloseLong);
}

TEST_F(XtReporterTest, CancelNamesTheXtOrderOrIsRefused) {
  auto reporter = LoggedIn();
  auto pushed = OrderDetail(44, "  200", '3');
  reporter->onRtnOrderDetail(&pushed);
  struct Case {
    int action_ref;
    const char* sys_id;
    int sent_id;  // 0: refused
  } cases[] = {{17, "", 17}, {0, "  200", 44}, {0, "  999", 0}, {0, "", 0}};
  uint32_t rid = 80;
  for (const Case& c : cases) {
    const size_t mark = Mark();
    const size_t cancels = Api()->CallsOf("cancel").size();
    st_cpack pack = make_request(TID_ReqOrderAction, "8001", ++rid);
    CThostFtdcInputOrderActionField action{};
    action.OrderActionRef = c.action_ref;
    copy_field(action.OrderSysID, c.sys_id);
    put_body(pack, action);
    reporter->DoRequest(&pack);
    auto calls = Api()->CallsOf("cancel");
    if (c.sent_id) {
      ASSERT_EQ(calls.size(), cancels + 1);
      EXPECT_EQ(calls.back().order_id, c.sent_id);
      EXPECT_EQ(calls.back().rid, static_cast<int>(rid));
      EXPECT_TRUE(Since(mark).empty());
    } else {
      EXPECT_EQ(calls.size(), cancels) << "nothing sent";
      auto answers = Since(mark, TID_ReqOrderAction);
      ASSERT_EQ(answers.size(), 1u);
      EXPECT_EQ(+answers[0].error_id, 989u);
    }
  }
  // XT's answers: the cancel's own and a pushed refusal.
  size_t mark = Mark();
  reporter->onCancel(81, Error(2003, "no such order"));
  xti::CCancelError pushed_error;
  copy_field(pushed_error.account_id, "8001");
  pushed_error.request_id = 82;
  pushed_error.error_id = 26;
  reporter->onRtnCancelError(&pushed_error);
  auto posted = Since(mark);
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(+posted[0].rt, TID_ReqOrderAction);
  EXPECT_EQ(+posted[0].error_id, 2003u);
  EXPECT_EQ(+posted[1].rt, TID_OnErrRtnOrderAction);
  EXPECT_EQ(+posted[1].rid, 82u);
  EXPECT_EQ(+posted[1].error_id, 26u);
}

TEST_F(XtReporterTest, QueriesGoToTheirXtCounterparts) {
  auto reporter = LoggedIn();
  struct Case {
    uint32_t rt;
    const char* method;
  } cases[] = {{TID_ReqQryOrder, "reqOrderDetail"},
               {TID_ReqQryTrade, "reqDealDetail"},
               {TID_ReqQryInvestorPosition, "reqPositionStatics"},
               {TID_ReqQryTradingAccount, "reqAccountDetail"}};
  uint32_t rid = 90;
  for (const Case& c : cases) {
    st_cpack pack = make_request(c.rt, "8001", ++rid);
    CThostFtdcQryInvestorPositionField body{};
    copy_field(body.InvestorID, "X8001");
    put_body(pack, body);
    reporter->DoRequest(&pack);
    auto calls = Api()->CallsOf(c.method);
    ASSERT_EQ(calls.size(), 1u) << c.method;
    EXPECT_EQ(calls[0].text, "X8001");
    EXPECT_EQ(calls[0].rid, static_cast<int>(rid));
  }
}

// ---- pushes and answers ----

TEST_F(XtReporterTest, DealPushPostsTheTradeThenAsksPositionsAndPlaysTheSound) {
  set_sound_output_factory(&make_counting_output);
  folder_.write_file("trade.wav", tiny_wav());
  auto reporter = LoggedIn();
  auto pushed = OrderDetail(55, "  300", '7');
  reporter->onRtnOrderDetail(&pushed);

  const size_t mark = Mark();
  xti::CDealDetail deal;
  copy_field(deal.account_id, "X8001");
  copy_field(deal.instrument, "cu1105");
  copy_field(deal.exchange, "SHFE");
  copy_field(deal.order_sys_id, "  300");
  copy_field(deal.trade_id, "T1");
  deal.order_id = 0;
  deal.volume = 1;
  reporter->onRtnDealDetail(&deal);
  auto posted = Since(mark);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(+posted[0].rt, TID_OnRtnTrade);
  EXPECT_EQ(Body<CThostFtdcTradeField>(posted[0]).BrokerOrderSeq, 55);  // from the order
  auto queued = Queued();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(+queued[0].rt, TID_ReqQryInvestorPosition);
  EXPECT_STREQ(Body<CThostFtdcQryInvestorPositionField>(queued[0]).InvestorID, "X8001");
  EXPECT_TRUE(wait_until([] { return sounds_opened().load() == 1; }));
  play_sound(nullptr);
  set_sound_output_factory(nullptr);
}

TEST_F(XtReporterTest, PositionPassesReplaceTheSnapshotAndAGonePositionIsPostedOnce) {
  auto reporter = LoggedIn();
  auto cu = Position("cu1105", '0', true, 2);
  auto stock = Position("600000", '0', true, 100);  // starts with a digit: ignored
  size_t mark = Mark();
  reporter->onReqPositionStatics("8001", 5, &stock, false, xti::XtError{});
  reporter->onReqPositionStatics("8001", 5, &cu, true, xti::XtError{});
  auto posted = Since(mark, TID_ReqQryInvestorPosition);
  ASSERT_EQ(posted.size(), 1u);
  auto p = Body<CThostFtdcInvestorPositionField>(posted[0]);
  EXPECT_STREQ(p.InstrumentID, "cu1105");
  EXPECT_EQ(p.Position, 2);
  EXPECT_EQ(p.TodayPosition, 2);
  EXPECT_DOUBLE_EQ(p.CashIn, 70000);
  EXPECT_EQ(+posted[0].more, 0);
  // A first sight subscribes the instrument's quotes, once.
  st_cpack sub;
  ASSERT_TRUE(skeleton::md_queue().Pop(&sub));
  EXPECT_EQ(+sub.rt, TID_SubscribeMarketData);
  EXPECT_STREQ(sub.body.vsvarstr0, "cu1105");
  EXPECT_FALSE(skeleton::md_queue().Pop(&sub));

  // XT no longer reports it: posted once with zeros, then never again.
  for (int pass = 0; pass < 2; ++pass) {
    mark = Mark();
    reporter->onReqPositionStatics("8001", 6 + pass, nullptr, true, xti::XtError{});
    posted = Since(mark, TID_ReqQryInvestorPosition);
    ASSERT_EQ(posted.size(), 1u) << pass;
    EXPECT_EQ(+posted[0].more, 0);
    if (pass == 0) {
      ASSERT_EQ(+posted[0].rec_count, 1);
      p = Body<CThostFtdcInvestorPositionField>(posted[0]);
      EXPECT_STREQ(p.InstrumentID, "cu1105");
      EXPECT_EQ(p.Position, 0);
    } else {
      EXPECT_EQ(+posted[0].rec_count, 0);  // an empty end
    }
  }
  EXPECT_TRUE(reporter->PositionSnapshot().empty());

  // A refused pass keeps the snapshot and ends with its error.
  reporter->onReqPositionStatics("8001", 8, &cu, true, xti::XtError{});
  mark = Mark();
  reporter->onReqPositionStatics("8001", 9, nullptr, true, Error(2002, "timeout"));
  posted = Since(mark, TID_ReqQryInvestorPosition);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(+posted[0].error_id, 2002u);
  EXPECT_EQ(reporter->PositionSnapshot().size(), 1u);
}

TEST_F(XtReporterTest, AccountAnswerAndPushFillTheAccountCache) {
  auto reporter = LoggedIn();
  xti::CAccountDetail detail;
  copy_field(detail.account_id, "X8001");
  detail.balance = 1000;
  detail.available = 800;
  size_t mark = Mark();
  reporter->onRtnAccountDetail("X8001", &detail);
  auto posted = Since(mark, TID_ReqQryTradingAccount);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(+posted[0].rid, 0u);
  EXPECT_DOUBLE_EQ(Body<CThostFtdcTradingAccountField>(posted[0]).Available, 800);

  // Orders now go out for the XT account.
  auto pushed = OrderDetail(1, "  1", '3');
  reporter->onRtnOrderDetail(&pushed);
  st_cpack order = Order("cu1105");
  reporter->DoRequest(&order);
  EXPECT_STREQ(Api()->CallsOf("order").at(0).order.account_id, "X8001");
}

}  // namespace
