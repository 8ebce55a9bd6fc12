// TapQuoteAPI.so and EsunnyQuot.so against the simulated broker running in-process: login,
// readiness, a subscription by exchange, commodity and contract with its answer, the quote
// read back at its offsets, unsubscription, and a dropped session.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "api/esunny/es_record_io.h"
#include "api/esunny/esunny_quot.h"
#include "api/esunny/tap_quote_api.h"
#include "tests/sim/esunny_test_support.h"

namespace {

using namespace esunny_test;
using ctp_client_test::Event;
using ctp_client_test::EventLog;
using ESForeign::set_text;

using CreateTapFn = ITapQuoteAPI*(const TapAPIApplicationInfo*, int*);
using FreeTapFn = void(ITapQuoteAPI*);
using CreateQuotFn = IEsunnyQuotClient*(IEsunnyQuotNotify*);
using DelQuotFn = void(IEsunnyQuotClient*);

// Turns the callbacks into entries of an EventLog, so the test body can wait for them by name and
// compare their order. Answers go in under their session number as request id. Login and quotes
// belong to no numbered request and carry 0.
class TapNotify : public ITapQuoteAPINotify {
 public:
  EventLog log;
  void OnRspLogin(int err, const TapAPIQuotLoginRspInfo* info) override {
    Code c{err};
    log.AddAnswer("OnRspLogin", info, &c, 0, true);
  }
  void OnAPIReady() override { log.AddFrontEvent("OnAPIReady", 0); }
  void OnDisconnect(int reason) override { log.AddFrontEvent("OnDisconnect", reason); }
  void OnRspSubscribeQuote(unsigned int id, int err, char last,
                           const TapAPIQuoteWhole* info) override {
    Code c{err};
    // The library marks the end of an answer with the character 'Y'; the log wants a bool. The
    // session number is kept as the request id, which lets the test tell the answer for HSI from
    // the later one for XYZ.
    log.AddAnswer("OnRspSubscribeQuote", info, &c, static_cast<int>(id), last == 'Y');
  }
  void OnRspUnSubscribeQuote(unsigned int id, int err, char last,
                             const TapAPIContract* info) override {
    Code c{err};
    log.AddAnswer("OnRspUnSubscribeQuote", info, &c, static_cast<int>(id), last == 'Y');
  }
  void OnRtnQuote(const TapAPIQuoteWhole* info) override {
    // A quote has no error code, and a bare nullptr gives the compiler no type to deduce, so both
    // template arguments are spelled out.
    log.AddAnswer<TapAPIQuoteWhole, Code>("OnRtnQuote", info, nullptr, 0, true);
  }
};

// The same kind of recorder for the second library. Its callbacks return an int, and 0 is returned
// throughout.
class QuotNotify : public IEsunnyQuotNotify {
 public:
  EventLog log;
  int OnRspLogin(int err, const char*) override {
    Code c{err};
    log.AddAnswer<Code, Code>("OnRspLogin", nullptr, &c, 0, true);
    return 0;
  }
  int OnChannelLost(int reason) override {
    log.AddFrontEvent("OnChannelLost", reason);
    return 0;
  }
  int OnStkQuot(const TEsQuotRecord* quote) override {
    log.AddAnswer<TEsQuotRecord, Code>("OnStkQuot", quote, nullptr, 0, true);
    return 0;
  }
  int OnRspRequestQuot(const char*, const char* code, int need, int err) override {
    Code c{err};
    // Subscribing and unsubscribing are answered through this one callback. A nonzero need marks a
    // subscription; the two get different names here, so a wait for one cannot be met by the
    // other.
    log.AddAnswer<Code, Code>(need ? "Subscribed" : "Unsubscribed", nullptr, &c, 0, true);
    codes.push_back(code);
    return 0;
  }
  std::vector<std::string> codes;  // of the answers, in order (callback thread only)
};

// Gives each test its own broker with a known HSI 2701 book, set before a client subscribes. The
// tests take the port from broker_->port() instead of fixing one.
class EsunnyQuote : public ::testing::Test {
 protected:
  void SetUp() override {
    broker_ = std::make_unique<simbroker::SimBroker>(ForeignConfig());
    ASSERT_TRUE(broker_->Start(0));
    // Book derives the remaining prices from the last price: 20100 gives open 20050, high 20200
    // and low 20000. Bid and ask volumes differ, 3 and 4, so swapped sides would be noticed.
    simbroker::Quote q = Book(20090, 3, 20110, 4, 20100);
    ASSERT_TRUE(broker_->SetQuote(kHsi, q));
  }
  void TearDown() override { broker_->Stop(); }

  // Drops the market-data session of a library as a network failure would.
  void DropSessionOf(const std::string& library) {
    // Sessions of other libraries and those already closed are passed over. If none matches,
    // nothing fails here; the test's later wait for the disconnect callback does.
    for (const auto& s : broker_->Sessions()) {
      if (s.library_name == library && s.connected) {
        ASSERT_TRUE(broker_->DropSession(s.session_id));
      }
    }
  }
  // Works out the limit from the broker's own instrument data, so the tests hold no copy of it. A
  // pre-settlement of 20000 with a ratio of 0.1 would give 18000. An unlisted instrument gives 0,
  // which a real limit would not match.
  double LowerLimit() const {
    for (const auto& i : broker_->config().instruments) {
      if (i.id == kHsi) return i.pre_settlement * (1 - i.limit_ratio);
    }
    return 0;
  }

  std::unique_ptr<simbroker::SimBroker> broker_;
};

TEST_F(EsunnyQuote, TapLogsInSubscribesReadsTheQuoteUnsubscribesAndIsDropped) {
  auto* create = Export<CreateTapFn>("TapQuoteAPI.so", "CreateTapQuoteAPI");
  auto* release = Export<FreeTapFn>("TapQuoteAPI.so", "FreeTapQuoteAPI");
  TapAPIApplicationInfo app{};
  set_text(app.AuthCode, "any code");
  int result = -1;
  ITapQuoteAPI* api = create(&app, &result);
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(result, kTapOk);
  TapNotify notify;
  api->SetAPINotify(&notify);
  TapAPIContract hsi{};
  set_text(hsi.ExchangeNo, "HKFE");
  hsi.CommodityType = 'F';
  set_text(hsi.CommodityNo, "HSI");
  set_text(hsi.ContractNo1, "2701");
  hsi.CallOrPutFlag1 = hsi.CallOrPutFlag2 = 'N';
  unsigned int session = 0;
  // Before login the call is refused at once by its return code, so no callback is awaited.
  EXPECT_EQ(api->SubscribeQuote(&session, &hsi), kTapNotReady);

  ASSERT_EQ(api->SetHostAddress("127.0.0.1", broker_->port()), kTapOk);
  TapAPIQuoteLoginAuth login{};
  set_text(login.UserNo, "anyone");
  login.ISModifyPassword = 'N';
  set_text(login.Password, "anything");
  login.ISDDA = 'N';
  ASSERT_EQ(api->Login(&login), kTapOk);
  int logged = notify.log.WaitFor("OnRspLogin");
  int ready = notify.log.WaitFor("OnAPIReady");
  ASSERT_GE(ready, 0);
  EXPECT_EQ(notify.log.At(logged).error_id, 0);
  // Indexes in the log follow the order of arrival, so a smaller one means an earlier callback.
  EXPECT_LT(logged, ready);

  ASSERT_EQ(api->SubscribeQuote(&session, &hsi), kTapOk);
  EXPECT_GT(session, 0u);
  int answer = notify.log.WaitFor("OnRspSubscribeQuote");
  ASSERT_GE(answer, 0);
  Event a = notify.log.At(answer);
  EXPECT_EQ(a.request_id, static_cast<int>(session));
  EXPECT_EQ(a.error_id, 0);
  EXPECT_TRUE(a.last);
  EXPECT_EQ(TextAt(a.record, 12), "HSI");

  int quote = notify.log.WaitFor("OnRtnQuote");
  ASSERT_GE(quote, 0);
  EXPECT_LT(answer, quote);
  const std::string& q = notify.log.At(quote).record;
  EXPECT_EQ(TextAt(q, 0), "HKFE");  // the quote side's name of HKEX
  EXPECT_EQ(TextAt(q, 12), "HSI");
  EXPECT_EQ(TextAt(q, 23), "2701");
  // The offsets are literal byte positions, so a changed field size, order or packing shows up
  // here even though it compiles. At copies the bytes out because an offset such as 137 is not
  // aligned for a double, and it yields 0 beyond the record's end.
  EXPECT_EQ(At<double>(q, 137), 20100);
  EXPECT_EQ(At<double>(q, 129), 20050);
  EXPECT_EQ(At<double>(q, 145), 20200);
  EXPECT_NEAR(At<double>(q, 153), LowerLimit(), 1e-6);
  EXPECT_EQ(At<double>(q, 249), 20090);
  EXPECT_EQ(At<int32_t>(q, 409), 3);
  EXPECT_EQ(At<double>(q, 569), 20110);
  EXPECT_EQ(At<int32_t>(q, 729), 4);

  // A contract the broker does not list is refused with its error.
  TapAPIContract unknown = hsi;
  set_text(unknown.CommodityNo, "XYZ");
  unsigned int refused = 0;
  ASSERT_EQ(api->SubscribeQuote(&refused, &unknown), kTapOk);
  // The log still holds the answer for HSI, and the search starts from index 0, so the refusal has
  // to be picked out by its own session number.
  int refusal = notify.log.WaitFor("OnRspSubscribeQuote", 0, [refused](const Event& e) {
    return e.request_id == static_cast<int>(refused);
  });
  ASSERT_GE(refusal, 0);
  EXPECT_EQ(notify.log.At(refusal).error_id, simbroker::err::kInstrumentNotFound);

  unsigned int unsubscribed = 0;
  ASSERT_EQ(api->UnSubscribeQuote(&unsubscribed, &hsi), kTapOk);
  int gone = notify.log.WaitFor("OnRspUnSubscribeQuote");
  ASSERT_GE(gone, 0);
  EXPECT_EQ(notify.log.At(gone).request_id, static_cast<int>(unsubscribed));
  EXPECT_EQ(notify.log.At(gone).error_id, 0);

  DropSessionOf("TapQuoteAPI.so");
  EXPECT_GE(notify.log.WaitFor("OnDisconnect"), 0);
  // Checked after OnDisconnect has been logged, since until then the library may not have noticed
  // the loss.
  EXPECT_EQ(api->SubscribeQuote(&session, &hsi), kTapNotReady);
  release(api);
}

TEST_F(EsunnyQuote, EsunnyQuotLogsInSubscribesReadsTheQuoteUnsubscribesAndIsDropped) {
  auto* create = Export<CreateQuotFn>("EsunnyQuot.so", "CreateEsunnyQuotClient");
  auto* release = Export<DelQuotFn>("EsunnyQuot.so", "DelEsunnyQuotClient");
  QuotNotify notify;
  IEsunnyQuotClient* client = create(&notify);
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->SetApiKey("key", 1), kEsQuotOk);
  // The same login succeeds two lines below; what differs is the Connect between them.
  EXPECT_EQ(client->Login("anyone", "anything"), kEsQuotNotConnected);
  ASSERT_EQ(client->Connect("127.0.0.1", broker_->port()), kEsQuotOk);
  ASSERT_EQ(client->Login("anyone", "anything"), kEsQuotOk);
  int logged = notify.log.WaitFor("OnRspLogin");
  ASSERT_GE(logged, 0);
  EXPECT_EQ(notify.log.At(logged).error_id, 0);

  // Here the contract is one text of exchange, commodity and month. The last argument is 1 to
  // subscribe and 0 to unsubscribe.
  ASSERT_EQ(client->RequestQuot("HKFE", "HKFE HSI 2701", 1), kEsQuotOk);
  int answer = notify.log.WaitFor("Subscribed");
  ASSERT_GE(answer, 0);
  EXPECT_EQ(notify.log.At(answer).error_id, 0);
  int quote = notify.log.WaitFor("OnStkQuot");
  ASSERT_GE(quote, 0);
  const std::string& q = notify.log.At(quote).record;
  // The same text as the trade side's instrument, with the quote side's exchange.
  EXPECT_EQ(TextAt(q, 40), "HKFE HSI 2701");
  // These fields are floats. Whole numbers of this size are held exactly, so equality works; the
  // computed lower limit may have a fraction, and near 20000 floats are about 0.002 apart, hence
  // its wider tolerance.
  EXPECT_EQ(At<float>(q, 126), 20100.0f);
  EXPECT_EQ(At<float>(q, 114), 20050.0f);
  EXPECT_EQ(At<float>(q, 118), 20200.0f);
  EXPECT_NEAR(At<float>(q, 122), LowerLimit(), 1);
  EXPECT_EQ(At<float>(q, 234), 20090.0f);
  EXPECT_EQ(At<float>(q, 274), 3.0f);
  EXPECT_EQ(At<float>(q, 154), 20110.0f);
  EXPECT_EQ(At<float>(q, 194), 4.0f);

  // Subscribed under the trade side's name, quotes carry that name.
  ASSERT_EQ(client->RequestQuot("HKEX", "HKEX HSI 2702", 1), kEsQuotOk);
  int traded_name = notify.log.WaitFor(
      "OnStkQuot", 0, [](const Event& e) { return TextAt(e.record, 40) == "HKEX HSI 2702"; });
  ASSERT_GE(traded_name, 0);
  EXPECT_EQ(TextAt(notify.log.At(traded_name).record, 0), "HKEX");

  ASSERT_EQ(client->RequestQuot("HKFE", "HKFE HSI 2701", 0), kEsQuotOk);
  int gone = notify.log.WaitFor("Unsubscribed");
  ASSERT_GE(gone, 0);
  EXPECT_EQ(notify.log.At(gone).error_id, 0);
  // The text lacks the month, so the call itself refuses it and no answer is awaited.
  EXPECT_EQ(client->RequestQuot("HKFE", "HKFE HSI", 1), kEsQuotBadArgument);

  DropSessionOf("EsunnyQuot.so");
  EXPECT_GE(notify.log.WaitFor("OnChannelLost"), 0);
  release(client);
}

}  // namespace
