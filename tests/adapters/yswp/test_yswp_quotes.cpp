// The two quote handlers over fake quote APIs: the back end chosen by EYHQMODE, connect
// and login, subscriptions (translated, pending, restored at each login or readiness),
// unsubscriptions, answers and quotes at their offsets.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "adapters/yswp/esunny_md_spi.h"
#include "adapters/yswp/tap_quote_spi.h"
#include "common/log.h"
#include "tests/adapters/yswp/yswp_test_support.h"

namespace {

using namespace yswp_test;

// HSI and MHI are known products here, so their subscriptions can go out at once. The two exchange
// maps are opposites: subscriptions go out as HKFE and quotes come back as HKEX.
class YswpQuotes : public YswpReporterTest {
 protected:
  void SetUp() override {
    YswpReporterTest::SetUp();
    for (auto [commodity, exchange] : {std::pair{"HSI", "HKEX"}, std::pair{"MHI", "HKEX"}}) {
      CThostFtdcProductField p{};
      copy_field(p.ProductID, commodity);
      copy_field(p.ExchangeID, exchange);
      yswp::store_product(p);
    }
    Translate("HKFE=HKEX", "HKEX=HKFE");
  }
  static void Translate(const char* pushes, const char* subscriptions) {
    // The current settings are read first and only the two maps replaced, so whatever else the
    // settings hold survives.
    yswp::ExchangeSettings s = yswp::exchange_settings();
    s.transform = yswp::parse_exchange_map(pushes);
    s.quote_sub = yswp::parse_exchange_map(subscriptions);
    yswp::set_exchange_settings(s);
  }
  // The account is more than a label: it decides which key file a connect reads and which folder
  // it uses.
  static st_cpack md(uint32_t rt, const char* text, const char* account = "8001") {
    st_cpack pack = request(rt, account, 0);
    pack.body.lserial0 = 1;
    copy_field(pack.body.vsvarstr0, text);
    return pack;
  }
  // The request is handled directly on the test's thread, so the calls made to the fake API can be
  // checked as soon as this returns.
  static int run(MdHandlerBase& h, uint32_t rt, const char* text) {
    st_cpack pack = md(rt, text);
    return h.DoRequest(&pack);
  }
  static std::vector<std::string> texts(const std::vector<st_cpack>& packs) {
    std::vector<std::string> out;
    for (const st_cpack& p : packs) out.push_back(p.body.vsvarstr0);
    return out;
  }
  static std::vector<std::string> calls_starting(const std::string& prefix) {
    std::vector<std::string> out;
    // Searching from position 0 backwards matches a prefix and nothing later in the text.
    for (const std::string& c : quote_calls())
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
  using Strings = std::vector<std::string>;
};

// The name must match exactly, including case: "esunnyquot" still gives the TAP handler, as do a
// missing file and another name. The setting takes effect at each creation, so one process can
// yield both kinds.
TEST_F(YswpQuotes, QuoteBackEndFollowsEyhqmode) {
  struct Case {
    const char* config;
    bool esunny;
  } cases[] = {{"", false},
               {"[ESHQ]\nEYHQMODE=esunnyquot\n", false},
               {"[ESHQ]\nEYHQMODE=TapQuote\n", false},
               {"[ESHQ]\nEYHQMODE=EsunnyQuot\n", true}};
  for (const Case& c : cases) {
    // Removes the previous case's file; the empty case needs there to be none.
    unlink("config.ini");
    if (*c.config) Write("config.ini", c.config);
    std::unique_ptr<MdHandlerBase> h(g_traits.create_md_handler());
    EXPECT_EQ(dynamic_cast<yswp::CMdSpi*>(h.get()) != nullptr, c.esunny) << c.config;
    EXPECT_EQ(dynamic_cast<yswp::TapQuoteSpi*>(h.get()) != nullptr, !c.esunny) << c.config;
  }
}

TEST_F(YswpQuotes, EsunnyQuotConnectTakesTheFirstNonEmptyFrontAndTheReportersFile) {
  // The two files hold different secrets, so the calls recorded below reveal which one was read.
  Write("YSConfig.ini", secrets("default"));
  Write("mine.ini", secrets("mine"));
  open_log((folder_ + "/log/test.log").c_str());
  CYSReporter reporter(YswpFunctions{fake_create}, "8001");
  // This must come before the quote connect, which takes over the file that the reporter of the
  // same account has chosen.
  connect(reporter, "mine.ini");  // the account's reporter chose mine.ini
  yswp::CMdSpi h(YswpFunctions{nullptr, fake_create_quot, fake_delete_quot});
  // The first item is blank and is skipped; the third is never used, since one Connect is
  // expected.
  run(h, TID_MdConnect, " ,127.0.0.1:7001,127.0.0.1:7002");
  EXPECT_EQ(quote_calls(), (Strings{"create", "SetApiKey KEY-mine 1", "Connect 127.0.0.1:7001",
                                    "Login hq-mine HQPW-mine"}));
  // The log is closed before it is read, so that lines still buffered are in the file and the
  // search for secrets covers them.
  close_log();
  std::stringstream log;
  log << std::ifstream(folder_ + "/log/test.log").rdbuf();
  for (const char* secret : {"KEY-mine", "HQPW-mine", "AUTH-mine"})
    EXPECT_EQ(log.str().find(secret), std::string::npos) << secret;
  struct stat st {};
  EXPECT_EQ(stat((folder_ + "/8001/mddir").c_str(), &st), 0);
  // A second connect replaces the client.
  run(h, TID_MdConnect, "127.0.0.1:7003");
  // A count of 2 would mean that the first client was not released.
  EXPECT_EQ(g_quotes->alive, 1);
}

TEST_F(YswpQuotes, EsunnyQuotSubscribesTranslatedAndRestoresAfterLogin) {
  yswp::CMdSpi h(YswpFunctions{nullptr, fake_create_quot, fake_delete_quot});
  run(h, TID_MdConnect, "127.0.0.1:7001");
  // The first text names its exchange; the second has none and gets HKEX from the product table.
  // Both are then translated to HKFE, and the set keeps the translated form.
  run(h, TID_SubscribeMarketData, "HKEX HSI 2701");
  run(h, TID_SubscribeMarketData, "MHI2701");
  EXPECT_EQ(calls_starting("RequestQuot"),
            (Strings{"RequestQuot HKFE|HKFE HSI 2701|1", "RequestQuot HKFE|HKFE MHI 2701|1"}));
  EXPECT_EQ(yswp::subscriptions(), (std::set<std::string>{"HKFE HSI 2701", "HKFE MHI 2701"}));

  // A second login asks the set again through the market-data queue, for its account.
  const size_t from = mark();
  // The login does not call the API itself but queues one request for each entry of the set. The
  // queued texts already say HKFE, which is no key of the subscription map, so running them would
  // not translate them twice.
  g_quotes->quot_notify->OnRspLogin(0, "");
  auto again = of_type(drain(), TID_SubscribeMarketData);
  EXPECT_EQ(texts(again), (Strings{"HKFE HSI 2701", "HKFE MHI 2701"}));
  for (const st_cpack& p : again) EXPECT_STREQ(p.account, "8001");
  EXPECT_EQ(since(from, TID_MdReqUserLogin).size(), 1u);

  // Both items of an unsubscription leave the set and the API.
  run(h, TID_UnSubscribeMarketData, "HKEX HSI 2701,HKEX MHI 2701");
  EXPECT_EQ(calls_starting("RequestQuot HKFE|HKFE HSI 2701|0").size(), 1u);
  EXPECT_EQ(calls_starting("RequestQuot HKFE|HKFE MHI 2701|0").size(), 1u);
  EXPECT_TRUE(yswp::subscriptions().empty());
}

TEST_F(YswpQuotes, SubscriptionsOfUnknownCommoditiesWaitForTheirCommodity) {
  yswp::CMdSpi h(YswpFunctions{nullptr, fake_create_quot, fake_delete_quot});
  run(h, TID_MdConnect, "127.0.0.1:7001");
  // CN is no stored product, so the request is neither sent nor queued; it waits without an entry
  // in either place.
  run(h, TID_SubscribeMarketData, "SGX CN 2701");
  EXPECT_TRUE(calls_starting("RequestQuot").empty());
  EXPECT_TRUE(drain().empty());
  // The commodity answer arrives: the subscription is queued again.
  CYSReporter reporter(YswpFunctions{fake_create}, "8001");
  Raw<ESForeign::TEsCommodityQryRspField> cn;
  cn.Text(0, "SGX").At<char>(11, 'F').Text(12, "CN").At<double>(77, 1.0);
  // The commodity arrives at the trading reporter, not at the quote handler, so the waiting
  // subscriptions must be reachable from both.
  reporter.OnRspQryCommodity(cn.Ptr(), true, 1);
  auto queued = of_type(drain(), TID_SubscribeMarketData);
  ASSERT_EQ(texts(queued), (Strings{"SGX CN 2701"}));
  EXPECT_STREQ(queued[0].account, "8001");
  // The API is reached only when the queued request is run. SGX has no entry in the map and goes
  // out unchanged.
  h.DoRequest(&queued[0]);
  EXPECT_EQ(calls_starting("RequestQuot"), (Strings{"RequestQuot SGX|SGX CN 2701|1"}));
}

TEST_F(YswpQuotes, EsunnyQuotRecordAtItsOffsets) {
  yswp::CMdSpi h(YswpFunctions{nullptr, fake_create_quot, fake_delete_quot});
  run(h, TID_MdConnect, "127.0.0.1:7001");
  Raw<TEsQuotRecord> q;
  // Each field gets its own small whole number, which a float holds exactly, so the doubles can be
  // compared with plain equality and a mixed-up offset shows.
  q.Text(40, "HKEX HSI 2701").At<float>(106, 1.0f).At<float>(110, 2.0f).At<float>(114, 3.0f);
  q.At<float>(118, 4.0f).At<float>(122, 5.0f).At<float>(126, 6.0f).At<float>(130, 7.0f);
  q.At<float>(154, 8.0f).At<float>(194, 9.0f).At<float>(234, 10.0f).At<float>(274, 11.0f);
  const size_t from = mark();
  g_quotes->quot_notify->OnStkQuot(q.Ptr());
  auto quotes = since(from, TID_OnRtnDepthMarketData);
  ASSERT_EQ(quotes.size(), 1u);
  EXPECT_STREQ(quotes[0].account, "8001");
  CThostFtdcDepthMarketDataField d;
  get_body(quotes[0], &d);
  EXPECT_STREQ(d.InstrumentID, "HKEX HSI 2701");
  EXPECT_EQ(d.PreClosePrice, 1.0);
  EXPECT_EQ(d.PreSettlementPrice, 2.0);
  EXPECT_EQ(d.OpenPrice, 3.0);
  EXPECT_EQ(d.HighestPrice, 4.0);
  EXPECT_EQ(d.LastPrice, 6.0);
  EXPECT_EQ(d.LowestPrice, 7.0);      // the day's low at 130
  EXPECT_EQ(d.LowerLimitPrice, 5.0);  // the lower price limit at 122
  // The quote sets no value for an upper limit, so it must stay zero and not repeat a neighbouring
  // price.
  EXPECT_EQ(d.UpperLimitPrice, 0.0);
  EXPECT_EQ(d.AskPrice1, 8.0);
  EXPECT_EQ(d.AskVolume1, 9);
  EXPECT_EQ(d.BidPrice1, 10.0);
  EXPECT_EQ(d.BidVolume1, 11);
}

// The fake gives the same result to each SetHostAddress call. A result of 0 stops the search at
// the first front; -1 makes the handler go on to the second, in the order of the list.
TEST_F(YswpQuotes, TapConnectUsesOneFrontUnlessItsCallFails) {
  Write("YSConfig_8001.ini", secrets("own"));
  struct Case {
    int host_result;
    Strings calls;
  } cases[] = {
      {0, {"create AUTH-own", "SetHostAddress 127.0.0.1:7001", "Login hq-own HQPW-own"}},
      {-1,
       {"create AUTH-own", "SetHostAddress 127.0.0.1:7001", "SetHostAddress 127.0.0.1:7002",
        "Login hq-own HQPW-own"}},
  };
  for (const Case& c : cases) {
    // The reset comes before the handler is built, so the list of calls starts empty for each
    // case.
    reset_quote_fakes();
    g_quotes->host_result = c.host_result;
    yswp::TapQuoteSpi h(YswpFunctions{nullptr, nullptr, nullptr, fake_create_tap, fake_free_tap});
    EXPECT_EQ(run(h, TID_MdConnect, "127.0.0.1:7001,127.0.0.1:7002"), 0);
    EXPECT_EQ(quote_calls(), c.calls);
  }
}

// A quote front whose port is no port never reaches the quote API ("70000" went out as
// 4464, another server's port, "abc" as 0): TAP tries the next front, EsunnyQuot (one
// front) answers the quote login with the refusal.
TEST_F(YswpQuotes, ABadQuoteFrontIsNeverConnected) {
  Write("YSConfig_8001.ini", secrets("own"));
  // The three forms are a port above 65535, a port that is no number, and no port at all.
  for (const char* bad : {"127.0.0.1:70000", "127.0.0.1:abc", "127.0.0.1"}) {
    SCOPED_TRACE(bad);
    reset_quote_fakes();
    yswp::TapQuoteSpi tap(YswpFunctions{nullptr, nullptr, nullptr, fake_create_tap, fake_free_tap});
    // The good second front must be the only address handed over, and the connect still reports
    // success.
    EXPECT_EQ(run(tap, TID_MdConnect, (std::string(bad) + ",127.0.0.1:7002").c_str()), 0);
    EXPECT_EQ(quote_calls(), (Strings{"create AUTH-own", "SetHostAddress 127.0.0.1:7002",
                                      "Login hq-own HQPW-own"}));

    // Clears the calls of the TAP handler, so that the checks for Connect and Login see only those
    // of EsunnyQuot.
    reset_quote_fakes();
    const size_t from = mark();
    yswp::CMdSpi quot(YswpFunctions{nullptr, fake_create_quot, fake_delete_quot});
    run(quot, TID_MdConnect, bad);
    EXPECT_TRUE(calls_starting("Connect").empty());
    EXPECT_TRUE(calls_starting("Login").empty());
    const auto refused = since(from, TID_MdReqUserLogin);
    ASSERT_EQ(refused.size(), 1u);
    // The plus passes the field as a plain value, so the macro binds no reference into the pack.
    EXPECT_EQ(+refused[0].error_id, ESForeign::kEsBadArgument);
  }
}

TEST_F(YswpQuotes, TapCreationFailureIsRetriedAtTheNextConnect) {
  yswp::TapQuoteSpi h(YswpFunctions{nullptr, nullptr, nullptr, fake_create_tap, fake_free_tap});
  // The failed creation must leave the handler able to try again. Just one Login is expected in
  // all, so the first connect stops before it and the second completes.
  g_quotes->create_fails = true;
  run(h, TID_MdConnect, "127.0.0.1:7001");
  g_quotes->create_fails = false;
  run(h, TID_MdConnect, "127.0.0.1:7001");
  EXPECT_EQ(calls_starting("Login").size(), 1u);
  EXPECT_EQ(g_quotes->alive, 1);
}

// A connect alone does not make the handler ready; OnAPIReady does. Until then requests are kept,
// and readiness hands them to the queue instead of calling the API.
TEST_F(YswpQuotes, TapSubscribesOnlyWhileReady) {
  yswp::TapQuoteSpi h(YswpFunctions{nullptr, nullptr, nullptr, fake_create_tap, fake_free_tap});
  run(h, TID_MdConnect, "127.0.0.1:7001");
  ITapQuoteAPINotify* notify = g_quotes->tap_notify;
  run(h, TID_SubscribeMarketData, "HKEX HSI 2701");  // before OnAPIReady: kept
  EXPECT_TRUE(calls_starting("Subscribe").empty());
  notify->OnAPIReady();
  auto queued = of_type(drain(), TID_SubscribeMarketData);
  // A kept request still carries the text as it was sent, with HKEX. The translation to HKFE
  // happens when it is run, as the call below shows.
  ASSERT_EQ(texts(queued), (Strings{"HKEX HSI 2701"}));
  h.DoRequest(&queued[0]);
  EXPECT_EQ(calls_starting("Subscribe"), (Strings{"Subscribe HKFE|HSI|2701"}));
  EXPECT_EQ(yswp::subscriptions(), (std::set<std::string>{"HKFE HSI 2701"}));

  // Lost, then ready again: a subscription meanwhile waits; the set comes back by itself.
  const size_t from = mark();
  // The reason code travels as a plain int in the body of the push.
  notify->OnDisconnect(7);
  EXPECT_FALSE(h.IsReady());
  auto lost = since(from, TID_MdOnFrontDisconnected);
  ASSERT_EQ(lost.size(), 1u);
  int reason = 0;
  get_body(lost[0], &reason);
  EXPECT_EQ(reason, 7);
  run(h, TID_SubscribeMarketData, "HKEX MHI 2701");
  EXPECT_EQ(calls_starting("Subscribe").size(), 1u);
  // Two sources are queued together: the set, whose entry is already translated to HKFE, and the
  // request that waited, still with HKEX.
  notify->OnAPIReady();
  EXPECT_EQ(texts(of_type(drain(), TID_SubscribeMarketData)),
            (Strings{"HKFE HSI 2701", "HKEX MHI 2701"}));

  // An unsubscription leaves the set: the next readiness does not bring it back.
  EXPECT_EQ(run(h, TID_UnSubscribeMarketData, "HKEX HSI 2701"), 0);
  EXPECT_EQ(calls_starting("Unsubscribe"), (Strings{"Unsubscribe HKFE|HSI|2701"}));
  notify->OnAPIReady();
  // MHI is absent too. Its request was handed to the queue at the last readiness but never run, so
  // it is neither waiting nor in the set.
  EXPECT_TRUE(of_type(drain(), TID_SubscribeMarketData).empty());
}

TEST_F(YswpQuotes, TapAnswersAndQuotes) {
  yswp::TapQuoteSpi h(YswpFunctions{nullptr, nullptr, nullptr, fake_create_tap, fake_free_tap});
  run(h, TID_MdConnect, "127.0.0.1:7001");
  ITapQuoteAPINotify* notify = g_quotes->tap_notify;
  const size_t from = mark();
  // A failed login may come without any login data, so the answer must be built from the error
  // code alone.
  notify->OnRspLogin(13, nullptr);
  auto login = since(from, TID_MdReqUserLogin);
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(+login[0].error_id, 13);

  Raw<TapAPIQuoteWhole> q;
  q.Text(0, "HKFE").Text(12, "HSI").Text(23, "2701");
  q.At<double>(105, 1.0).At<double>(129, 3.0).At<double>(137, 6.0).At<double>(145, 4.0);
  q.At<double>(153, 5.0).At<double>(161, 7.0).At<double>(249, 10.0).At<uint64_t>(409, 11);
  q.At<double>(569, 8.0).At<uint64_t>(729, 9);
  // The second argument is the error code. The refusal is passed on with success 0 and the
  // contract rebuilt from the record's exchange, commodity and contract texts.
  notify->OnRspSubscribeQuote(1, 5, 1, q.Ptr());
  auto refused = since(from, TID_SubscribeMarketData);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(+refused[0].error_id, 5);
  EXPECT_EQ(+refused[0].success, 0);
  CThostFtdcSpecificInstrumentField named;
  get_body(refused[0], &named);
  // The refusal keeps the exchange as the API names it, HKFE, whereas the quote below is
  // translated to HKEX.
  EXPECT_STREQ(named.InstrumentID, "HKFE HSI 2701");  // what was refused

  notify->OnRtnQuote(q.Ptr());
  auto quotes = since(from, TID_OnRtnDepthMarketData);
  ASSERT_EQ(quotes.size(), 1u);
  CThostFtdcDepthMarketDataField d;
  get_body(quotes[0], &d);
  EXPECT_STREQ(d.InstrumentID, "HKEX HSI 2701");  // HKFE=HKEX on quotes
  EXPECT_EQ(d.PreClosePrice, 1.0);
  EXPECT_EQ(d.OpenPrice, 3.0);
  EXPECT_EQ(d.LastPrice, 6.0);
  EXPECT_EQ(d.HighestPrice, 4.0);
  EXPECT_EQ(d.LowestPrice, 7.0);      // the day's low at 161
  EXPECT_EQ(d.LowerLimitPrice, 5.0);  // the lower price limit at 153
  EXPECT_EQ(d.BidPrice1, 10.0);
  // The quantities at 409 and 729 are unsigned 64-bit numbers and are narrowed to the int volumes
  // of the quote.
  EXPECT_EQ(d.BidVolume1, 11);
  EXPECT_EQ(d.AskPrice1, 8.0);
  EXPECT_EQ(d.AskVolume1, 9);
}

}  // namespace
