// ForeignTradeApi.so against the simulated broker running in-process, with the foreign
// set: login with the certificate and application id, reference data, orders and their
// states, fills, refusals and cancels, money per currency, net holds, the day replayed at
// login, and reconnection.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "api/esunny/es_foreign_trade_api.h"
#include "api/esunny/es_record_io.h"
#include "tests/sim/esunny_test_support.h"

namespace {

using namespace esunny_test;
using namespace ESForeign;
using ctp_client_test::Event;
using ctp_client_test::EventLog;

using CreateFn = IEsunnyTradeApi*(const char*, int*, const char*, const char*);

// Records the trade callbacks in an EventLog for the test thread to search. They come in three
// shapes: a bare code for a request (Result), an unrequested notice (Push), and an answer that
// carries a record with its request id.
class TradeSpi : public IEsunnyTradeSpi {
 public:
  EventLog log;

  void OnConnect() override { log.AddFrontEvent("OnConnect", 0); }
  void OnDisconnect(int reason) override { log.AddFrontEvent("OnDisconnect", reason); }
  void OnRspLogin(int err, int id) override { Result("OnRspLogin", err, id); }
  void OnInitFinished(int err) override { Result("OnInitFinished", err, 0); }
  void OnRspOrderInsert(const TEsOrderInsertRspField* r, int err, int id) override {
    Code c{err};
    log.AddAnswer("OnRspOrderInsert", r, &c, id, true);
  }
  void OnRspOrderAction(const TEsOrderActionRspField* r, int err, int id) override {
    Code c{err};
    log.AddAnswer("OnRspOrderAction", r, &c, id, true);
  }
  void OnRtnOrderState(const TEsOrderStateNoticeField* r) override { Push("OnRtnOrderState", r); }
  void OnRtnOrderInfo(const TEsOrderDataNoticeField* r) override { Push("OnRtnOrderInfo", r); }
  void OnRtnMatchState(const TEsMatchInfoNoticeField* r) override { Push("OnRtnMatchState", r); }
  void OnRtnMatchInfo(const TEsMatchInfoNoticeField* r) override { Push("OnRtnMatchInfo", r); }
  void OnRspQryMoney(const TEsMoneyQryRspField* r, bool last, int id) override {
    log.AddAnswer<TEsMoneyQryRspField, Code>("OnRspQryMoney", r, nullptr, id, last);
  }
  void OnRspQryHold(const TEsHoldQryRspField* r, bool last, int id) override {
    log.AddAnswer<TEsHoldQryRspField, Code>("OnRspQryHold", r, nullptr, id, last);
  }
  void OnRspQryCommodity(const TEsCommodityQryRspField* r, bool last, int id) override {
    log.AddAnswer<TEsCommodityQryRspField, Code>("OnRspQryCommodity", r, nullptr, id, last);
  }
  void OnRspQryContract(const TEsContractQryRspField* r, bool last, int id) override {
    log.AddAnswer<TEsContractQryRspField, Code>("OnRspQryContract", r, nullptr, id, last);
  }
  void OnRspQryMatch(const TEsMatchInfoNoticeField* r, bool last, int id) override {
    log.AddAnswer<TEsMatchInfoNoticeField, Code>("OnRspQryMatch", r, nullptr, id, last);
  }
  void OnRspQryOrder(const TEsOrderDataNoticeField* r, bool last, int err, int id) override {
    Code c{err};
    log.AddAnswer("OnRspQryOrder", r, &c, id, last);
  }
  void OnRspLogout(int err, int id) override { Result("OnRspLogout", err, id); }

 private:
  // There is no record to log, so a null one is passed. Code stands in as its type because the
  // template needs one.
  void Result(const char* slot, int err, int id) {
    Code c{err};
    log.AddAnswer<Code, Code>(slot, nullptr, &c, id, true);
  }
  template <class Rec>
  void Push(const char* slot, const Rec* r) {
    // A notice answers no request, so it gets id 0 and counts as complete in itself. Tests find
    // notices by the bytes of the record instead, as WaitState does.
    log.AddAnswer<Rec, Code>(slot, r, nullptr, 0, true);
  }
};

// The events of a slot up to and including the one marked last.
std::vector<Event> Answers(const EventLog& log, const std::string& slot, int request_id) {
  // Selects by request id from what has been logged so far and keeps the log's order. It does not
  // wait, so callers first wait for the event marked last; otherwise they could count a partial
  // answer.
  std::vector<Event> out;
  for (const Event& e : log.Of(slot)) {
    if (e.request_id == request_id) out.push_back(e);
  }
  return out;
}

// Holds one broker and at most one API object at a time. The API is given a raw pointer to spi_,
// so it is released before that receiver is replaced or destroyed.
class EsunnyTrade : public ::testing::Test {
 protected:
  void SetUp() override {
    broker_ = std::make_unique<simbroker::SimBroker>(ForeignConfig());
    ASSERT_TRUE(broker_->Start(0));
    // The spread from 19900 to 20100 leaves room for orders that rest: a buy at 19950 is below the
    // ask and a sell at 20050 is above the bid. Tests then fill or cancel them when they choose.
    ASSERT_TRUE(broker_->SetQuote(kHsi, Book(19900, 5, 20100, 5, 20000)));
    create_ = Export<CreateFn>("ForeignTradeApi.so", "ESForeign_CreateTradeApi");
  }
  void TearDown() override {
    // Runs before the members are destroyed, so spi_ still exists while the API shuts down. The
    // pointer is null when SetUp failed early or the test never opened an API.
    if (api_) api_->Release();
    broker_->Stop();
  }

  // A new API object with its own callback receiver, connected.
  void Open(const char* certificate = kCertificate, const char* app_id = kAppId) {
    // A test may call Open several times. The old API goes first because it still points at the
    // receiver that the next line destroys.
    if (api_) api_->Release();
    spi_ = std::make_unique<TradeSpi>();
    // Starts at a value other than 0, so the check below proves that the create call wrote its
    // result.
    int error = -1;
    api_ = create_(certificate, &error, "log/", app_id);
    ASSERT_NE(api_, nullptr);
    EXPECT_EQ(error, 0);
    api_->RegisterSpi(spi_.get());
    TEsAddressField address{};
    set_text(address.Ip, "127.0.0.1");
    address.Port = broker_->port();
    ASSERT_EQ(api_->SetAddress(&address), kEsOk);
    // Connecting happens in the background, and Login returns kEsNotConnected until it is done, so
    // callers get the object back only after the connection is reported.
    ASSERT_GE(spi_->log.WaitFor("OnConnect"), 0);
  }
  // Logs in; the login answer's code.
  int LogIn(const char* password = kPassword, size_t from = 0) {
    // Uses the fixed request id 7 each time. A second login on the same log must therefore pass a
    // from index beyond the first answer, or it would find that old one.
    TEsLoginReqField login{};
    login.IsForcePassword = 'N';
    login.LoginKind = 'c';
    login.IsCaLogin = 'N';
    set_text(login.UserNo, kClient);
    set_text(login.Password, password);
    int id = 7;
    EXPECT_EQ(api_->Login(&login, &id), kEsOk);
    int at =
        spi_->log.WaitFor("OnRspLogin", from, [](const Event& e) { return e.request_id == 7; });
    EXPECT_GE(at, 0);
    // ASSERT macros need a function returning void, so a missing answer is recorded by the EXPECT
    // above and reported to the caller as -1.
    return at < 0 ? -1 : spi_->log.At(at).error_id;
  }
  void OpenAndLogIn() {
    Open();
    ASSERT_EQ(LogIn(), 0);
    // The login answer alone is not the end: the day's orders and fills are replayed before
    // OnInitFinished, and waiting for it keeps them from mixing with what the test does next.
    ASSERT_GE(spi_->log.WaitFor("OnInitFinished"), 0);
  }
  // Sends an HSI 2701 order; the OnRspOrderInsert event.
  Event Insert(char side, char type, double price, int volume) {
    TEsOrderInsertReqField o{};
    set_text(o.ClientNo, kClient);
    set_text(o.CommodityNo, "HSI");
    set_text(o.ContractNo, "2701");
    o.OrderType = type;
    o.OrderMode = 'E';
    o.OrderWay = '3';
    o.IsRiskOrder = 'N';
    o.Direct = side;
    o.Offset = 'N';
    o.Hedge = 'T';
    o.OrderPrice = price;
    o.OrderVol = volume;
    // A fresh number for each order keeps several answers in one log apart, as with the buy and
    // the sell of the holds test. The same number goes into the record and into the call.
    int id = next_id_++;
    o.RequestId = id;
    EXPECT_EQ(api_->OrderInsert(&o, &id), kEsOk);
    int at = spi_->log.WaitFor("OnRspOrderInsert", 0,
                               [id](const Event& e) { return e.request_id == id; });
    EXPECT_GE(at, 0);
    return at < 0 ? Event{} : spi_->log.At(at);
  }
  // The index of the first state record of the order with this state, from `from`.
  int WaitState(int order_no, char state, size_t from = 0) {
    // Both the order number at 27 and the state at 149 must match, since one log can hold several
    // orders and an order passes through several states. A state that has already been passed is
    // still found, because the log keeps its entries.
    return spi_->log.WaitFor("OnRtnOrderState", from, [order_no, state](const Event& e) {
      return At<int32_t>(e.record, 27) == order_no && At<char>(e.record, 149) == state;
    });
  }

  std::unique_ptr<simbroker::SimBroker> broker_;
  CreateFn* create_ = nullptr;
  IEsunnyTradeApi* api_ = nullptr;
  std::unique_ptr<TradeSpi> spi_;
  // Starts at 100, clear of the small ids the tests write out themselves, such as 7 for the login
  // and 55 for a cancel.
  int next_id_ = 100;
};

// Each row opens a new API object, since certificate and application id are given at creation. A
// wrong one of either fails authentication, whereas a wrong password gives a different error.
TEST_F(EsunnyTrade, LoginChecksCertificateAndAppIdThenFinishesInitialisation) {
  const struct {
    const char* name;
    const char* certificate;
    const char* app_id;
    const char* password;
    int error;
  } cases[] = {
      {"wrong Cer", "CERT-OTHER", kAppId, kPassword, simbroker::err::kAuthenticateFailed},
      {"wrong AppID", kCertificate, "other-app", kPassword, simbroker::err::kAuthenticateFailed},
      {"wrong password", kCertificate, kAppId, "nope", simbroker::err::kInvalidLogin},
      {"good", kCertificate, kAppId, kPassword, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.certificate, c.app_id);
    EXPECT_EQ(LogIn(c.password), c.error);
    // The good row has to stay last in the table: its API object is left logged in, and the logout
    // below depends on that.
    if (c.error != 0) continue;
    int login = spi_->log.WaitFor("OnRspLogin");
    int init = spi_->log.WaitFor("OnInitFinished");
    ASSERT_GE(init, 0);
    EXPECT_LT(login, init);
    EXPECT_EQ(spi_->log.At(init).error_id, 0);
  }

  // A logout ends the login: requests are refused until the next one.
  int id = 0;
  ASSERT_EQ(api_->Logout(&id), kEsOk);
  int out = spi_->log.WaitFor("OnRspLogout");
  ASSERT_GE(out, 0);
  EXPECT_EQ(spi_->log.At(out).error_id, 0);
  // Waiting for the logout answer first makes sure the login has ended. The null request does not
  // matter here, as the missing login is what gets reported.
  EXPECT_EQ(api_->QryMoney(nullptr, &id), kEsNotLoggedIn);
}

TEST_F(EsunnyTrade, RequestsBeforeTheLoginAreRefused) {
  Open();
  int id = 1;
  TEsMoneyQryReqField q{};
  EXPECT_EQ(api_->QryMoney(&q, &id), kEsNotLoggedIn);
  TEsOrderInsertReqField o{};
  EXPECT_EQ(api_->OrderInsert(&o, &id), kEsNotLoggedIn);
  // A null order is reported as a bad argument although there is no login either, so the argument
  // is checked first.
  EXPECT_EQ(api_->OrderInsert(nullptr, &id), kEsBadArgument);
}

TEST_F(EsunnyTrade, CommoditiesAndContractsOfTheForeignSet) {
  OpenAndLogIn();
  // Two different ids, because both queries are sent before either answer is awaited. They later
  // select the records of each query.
  int commodities = 11, contracts = 12;
  ASSERT_EQ(api_->QryCommodity(nullptr, &commodities), kEsOk);
  ASSERT_EQ(api_->QryContract(nullptr, &contracts), kEsOk);
  // Waits for the closing record of each answer, so the counts below see complete lists.
  ASSERT_GE(spi_->log.WaitFor("OnRspQryContract", 0, [](const Event& e) { return e.last; }), 0);
  ASSERT_GE(spi_->log.WaitFor("OnRspQryCommodity", 0, [](const Event& e) { return e.last; }), 0);

  const struct {
    const char* commodity;
    const char* exchange;
    double multiplier;
    double numerator;
    int denominator;
  } products[] = {{"HSI", "HKEX", 50, 1, 1},
                  {"MHI", "HKEX", 10, 1, 1},
                  {"CN", "SGX", 1, 1, 1},
                  {"CL", "NYMEX", 1000, 1, 100}};
  std::vector<Event> got = Answers(spi_->log, "OnRspQryCommodity", commodities);
  ASSERT_EQ(got.size(), 4u);
  for (const auto& p : products) {
    SCOPED_TRACE(p.commodity);
    // The broker may list the commodities in another order than the table, so each one is searched
    // for by its text at offset 12. Without this flag a missing commodity would pass unnoticed,
    // its checks simply never running.
    bool found = false;
    for (const Event& e : got) {
      if (TextAt(e.record, 12) != p.commodity) continue;
      found = true;
      EXPECT_EQ(TextAt(e.record, 0), p.exchange);
      EXPECT_EQ(At<char>(e.record, 11), 'F');
      EXPECT_EQ(At<double>(e.record, 77), p.multiplier);
      EXPECT_EQ(At<double>(e.record, 85), p.numerator);
      EXPECT_EQ(At<int32_t>(e.record, 93), p.denominator);
    }
    EXPECT_TRUE(found);
  }

  // A set makes the comparison independent of the order of the answers. Four commodities with two
  // months each give the eight names expected.
  std::set<std::string> names;
  for (const Event& e : Answers(spi_->log, "OnRspQryContract", contracts)) {
    names.insert(TextAt(e.record, 0) + " " + TextAt(e.record, 11));
    EXPECT_EQ(At<char>(e.record, 104), 'Y');
  }
  EXPECT_EQ(names, (std::set<std::string>{"HSI 2701", "HSI 2702", "MHI 2701", "MHI 2702", "CN 2701",
                                          "CN 2702", "CL 2701", "CL 2702"}));
}

TEST_F(EsunnyTrade, OrderIsAnsweredThenQueuedThenFilledWithItsMatch) {
  OpenAndLogIn();
  Event answer = Insert(kSideBuy, kOrderTypeLimit, 19950, 2);  // rests below the ask
  ASSERT_EQ(answer.error_id, 0);
  // The answer starts with its own fields, among them the order number at 4, and repeats the
  // request from byte 84 on. The sums below keep the two apart: the side is at 84 + 128 = 212 and
  // the price at 84 + 131 = 215.
  int order_no = At<int32_t>(answer.record, 4);
  ASSERT_GT(order_no, 0);
  EXPECT_EQ(TextAt(answer.record, 84 + 0), kClient);
  EXPECT_EQ(TextAt(answer.record, 84 + 21), "HSI");
  EXPECT_EQ(TextAt(answer.record, 84 + 32), "2701");
  EXPECT_EQ(At<char>(answer.record, 84 + 128), 'B');
  EXPECT_EQ(At<double>(answer.record, 84 + 131), 19950);
  EXPECT_EQ(At<int32_t>(answer.record, 84 + 147), 2);

  int queued = WaitState(order_no, kStateQueued);
  ASSERT_GE(queued, 0);
  int answered = spi_->log.WaitFor("OnRspOrderInsert");
  EXPECT_LT(answered, queued);  // the answer comes before the order's states
  // The broker takes the same number that the API reported for the order, so no mapping is needed.
  // The queued state was awaited first, which fixes the order of the two states.
  ASSERT_EQ(broker_->FillOrder(order_no, 19950, 2), 0);
  int filled = WaitState(order_no, kStateFilled);
  ASSERT_GE(filled, 0);
  EXPECT_LT(queued, filled);
  EXPECT_EQ(At<int32_t>(spi_->log.At(filled).record, 158), 2);

  int match = spi_->log.WaitFor("OnRtnMatchState");
  ASSERT_GE(match, 0);
  const std::string& m = spi_->log.At(match).record;
  EXPECT_EQ(TextAt(m, 4), kClient);
  // The fill refers to its order by this number; it is the link between the two records.
  EXPECT_EQ(At<int32_t>(m, 217), order_no);
  EXPECT_GT(At<int32_t>(m, 221), 0);
  EXPECT_EQ(At<double>(m, 162), 19950);
  EXPECT_EQ(At<int32_t>(m, 170), 2);
  std::string when = TextAt(m, 174);  // "YYYY-MM-DD HH:MM:SS"
  // Must stop the test on a wrong length, because the characters are indexed next. Four digits of
  // year put the first dash at 4, the date ends before the space at 10, and two digits of hour put
  // the colon at 13.
  ASSERT_EQ(when.size(), 19u) << when;
  EXPECT_EQ(when[4], '-');
  EXPECT_EQ(when[10], ' ');
  EXPECT_EQ(when[13], ':');
}

TEST_F(EsunnyTrade, MarketOrderTakesTheAsk) {
  OpenAndLogIn();
  // Price 0 is sent because a market order names none. The one lot fits within the 5 on the ask,
  // so the order fills at 20100 without a call to FillOrder.
  Event answer = Insert(kSideBuy, kOrderTypeMarket, 0, 1);
  ASSERT_EQ(answer.error_id, 0);
  int order_no = At<int32_t>(answer.record, 4);
  EXPECT_EQ(At<char>(answer.record, 84 + 103), kOrderTypeMarket);
  ASSERT_GE(WaitState(order_no, kStateFilled), 0);
  int match = spi_->log.WaitFor("OnRtnMatchState");
  ASSERT_GE(match, 0);
  EXPECT_EQ(At<double>(spi_->log.At(match).record, 162), 20100);
}

TEST_F(EsunnyTrade, RefusedOrderAndCancelledOrder) {
  OpenAndLogIn();
  // Arranged before the order is sent, and it affects that one order: the sell below is accepted.
  broker_->RefuseNext(simbroker::kind::kReqOrderInsert, simbroker::err::kInsufficientMoney);
  Event refused = Insert(kSideBuy, kOrderTypeLimit, 19950, 1);
  EXPECT_EQ(refused.error_id, simbroker::err::kInsufficientMoney);
  // A refused order gets no number, so the field is 0, yet the request is still repeated in the
  // answer for the caller to recognise.
  EXPECT_EQ(At<int32_t>(refused.record, 4), 0);
  EXPECT_EQ(TextAt(refused.record, 84 + 21), "HSI");

  Event resting = Insert(kSideSell, kOrderTypeLimit, 20050, 1);
  ASSERT_EQ(resting.error_id, 0);
  int order_no = At<int32_t>(resting.record, 4);
  ASSERT_GE(WaitState(order_no, kStateQueued), 0);
  TEsOrderActionReqField cancel{order_no};
  int id = 55;
  ASSERT_EQ(api_->OrderAction(&cancel, &id), kEsOk);
  int answered =
      spi_->log.WaitFor("OnRspOrderAction", 0, [](const Event& e) { return e.request_id == 55; });
  ASSERT_GE(answered, 0);
  EXPECT_EQ(spi_->log.At(answered).error_id, 0);
  // The cancelled state must be in before the cancel is repeated below; that repeat expects an
  // order that is already finished.
  EXPECT_GE(WaitState(order_no, kStateCancelled), 0);

  // The same order again, and one that does not exist.
  const struct {
    int order_no;
    int error;
  } cases[] = {{order_no, simbroker::err::kOrderFinished},
               {999999, simbroker::err::kOrderNotFound}};
  for (const auto& c : cases) {
    TEsOrderActionReqField again{c.order_no};
    int request = next_id_++;
    // The call succeeds even for an order that does not exist, since it reports only that the
    // request was sent. The error comes with the callback.
    ASSERT_EQ(api_->OrderAction(&again, &request), kEsOk);
    int at = spi_->log.WaitFor("OnRspOrderAction", 0,
                               [request](const Event& e) { return e.request_id == request; });
    ASSERT_GE(at, 0);
    EXPECT_EQ(spi_->log.At(at).error_id, c.error) << c.order_no;
  }
}

TEST_F(EsunnyTrade, MoneyIsPerCurrency) {
  OpenAndLogIn();
  int id = 21;
  TEsMoneyQryReqField q{};
  set_text(q.ClientNo, kClient);
  ASSERT_EQ(api_->QryMoney(&q, &id), kEsOk);
  ASSERT_GE(spi_->log.WaitFor("OnRspQryMoney", 0, [](const Event& e) { return e.last; }), 0);
  std::map<std::string, double> equity;
  for (const Event& e : Answers(spi_->log, "OnRspQryMoney", id)) {
    EXPECT_EQ(TextAt(e.record, 0), kClient);
    // One record arrives per currency, keyed here by the text at 21. CNY comes from the account's
    // balance of 1000000, HKD and USD from its currencies list.
    equity[TextAt(e.record, 21)] = At<double>(e.record, 272);
    EXPECT_EQ(At<double>(e.record, 184), At<double>(e.record, 272));  // nothing in use yet
  }
  EXPECT_EQ(equity,
            (std::map<std::string, double>{{"CNY", 1000000}, {"HKD", 500000}, {"USD", 100000}}));
}

TEST_F(EsunnyTrade, HoldsAreNetAfterBuyingTwoAndSellingThree) {
  OpenAndLogIn();
  // Two lots bought and three sold leave 2 - 3 = -1, so a single short lot is expected. Its price
  // is that of the sell fill which opened it, 20050; the two lots that were closed play no part.
  Event buy = Insert(kSideBuy, kOrderTypeLimit, 19950, 2);
  ASSERT_EQ(broker_->FillOrder(At<int32_t>(buy.record, 4), 19950, 2), 0);
  Event sell = Insert(kSideSell, kOrderTypeLimit, 20050, 3);
  ASSERT_EQ(broker_->FillOrder(At<int32_t>(sell.record, 4), 20050, 3), 0);
  // The query waits for the sell's final state, so that the hold it returns includes both fills.
  ASSERT_GE(WaitState(At<int32_t>(sell.record, 4), kStateFilled), 0);

  int id = 31;
  TEsHoldQryReqField q{};
  set_text(q.ClientNo, kClient);
  ASSERT_EQ(api_->QryHold(&q, &id), kEsOk);
  ASSERT_GE(spi_->log.WaitFor("OnRspQryHold", 0, [](const Event& e) { return e.last; }), 0);
  std::vector<Event> holds = Answers(spi_->log, "OnRspQryHold", id);
  ASSERT_EQ(holds.size(), 1u);
  const std::string& h = holds[0].record;
  EXPECT_EQ(TextAt(h, 4), kClient);
  EXPECT_EQ(TextAt(h, 25), "HSI");
  EXPECT_EQ(TextAt(h, 36), "2701");
  EXPECT_EQ(At<char>(h, 107), 'S');
  EXPECT_EQ(At<int32_t>(h, 117), 1);
  EXPECT_DOUBLE_EQ(At<double>(h, 109), 20050);
  // The broker values the short lot at the last price: profit 50 points of 50 each.
  simbroker::PositionRow row;
  // Selects the row that still has lots. A side that has been closed out may remain as a row with
  // position 0.
  for (const auto& r : broker_->GetPositions(kClient)) {
    if (r.instrument == kHsi && r.position > 0) row = r;
  }
  // Turns the broker's profit back into a price: for one short lot with multiplier 50, a profit of
  // 2500 is 50 points, and 20050 - 50 = 20000, the last price.
  EXPECT_DOUBLE_EQ(At<double>(h, 129), 20050 - row.position_profit / 50);

  // Fills and orders asked by commodity: the two orders and their three fills (the sell
  // closed two lots and opened one) for HSI, none for CL.
  const struct {
    const char* commodity;
    size_t matches;
    size_t orders;
  } cases[] = {{"HSI", 3, 2}, {"CL", 0, 0}};
  for (const auto& c : cases) {
    TEsMatchQryReqField mq{};
    set_text(mq.CommodityNo, c.commodity);
    TEsOrderQryReqField oq{};
    set_text(oq.CommodityNo, c.commodity);
    int matches = next_id_++, orders = next_id_++;
    ASSERT_EQ(api_->QryMatch(&mq, &matches), kEsOk);
    ASSERT_EQ(api_->QryOrder(&oq, &orders), kEsOk);
    const struct {
      const char* slot;
      int id;
      size_t records;
    } answers[] = {{"OnRspQryMatch", matches, c.matches}, {"OnRspQryOrder", orders, c.orders}};
    for (const auto& a : answers) {
      int id = a.id;
      // Needs both the id and the last mark, as answers to the earlier commodity are in the same
      // slot. An empty result still sends a closing event, so the wait ends for CL too.
      int last = spi_->log.WaitFor(a.slot, 0,
                                   [id](const Event& e) { return e.request_id == id && e.last; });
      ASSERT_GE(last, 0) << a.slot;
      size_t records = 0;
      // The closing event of an empty answer has no record and must not be counted.
      for (const Event& e : Answers(spi_->log, a.slot, id)) records += e.has_record ? 1 : 0;
      EXPECT_EQ(records, a.records) << a.slot << " " << c.commodity;
    }
  }
}

TEST_F(EsunnyTrade, LoginReplaysTheDaysOrdersAndFills) {
  simbroker::TerminalOrder o;
  o.investor_id = kClient;
  o.instrument_id = kHsi;
  o.direction = '0';
  o.price = 19950;
  o.volume = 1;
  simbroker::Order filled, resting;
  // Orders are placed directly at the broker while no API object exists, so what the client later
  // sees of them can only come from the replay at login. One is filled, the other left resting.
  ASSERT_EQ(broker_->InsertOrderAs(o, &filled), 0);
  ASSERT_EQ(broker_->FillOrder(filled.broker_order_seq, 19950, 1), 0);
  ASSERT_EQ(broker_->InsertOrderAs(o, &resting), 0);

  Open();
  ASSERT_EQ(LogIn(), 0);
  int init = spi_->log.WaitFor("OnInitFinished");
  ASSERT_GE(init, 0);
  std::map<int, char> states;
  int infos_before_init = 0;
  // Stops at OnInitFinished, so an order replayed too late would be missing from the count and
  // from the map.
  for (const Event& e : spi_->log.Snapshot()) {
    if (e.slot == "OnInitFinished") break;
    if (e.slot == "OnRtnOrderInfo") {
      ++infos_before_init;
      states[At<int32_t>(e.record, 222)] = At<char>(e.record, 397);
    }
  }
  // One record per order, not one per state: the filled order arrives once, already in its final
  // state.
  EXPECT_EQ(infos_before_init, 2);
  EXPECT_EQ(states, (std::map<int, char>{{filled.broker_order_seq, kStateFilled},
                                         {resting.broker_order_seq, kStateQueued}}));
  std::vector<Event> matches = spi_->log.Of("OnRtnMatchInfo");
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(At<int32_t>(matches[0].record, 217), filled.broker_order_seq);
  EXPECT_EQ(At<int32_t>(matches[0].record, 170), 1);
}

TEST_F(EsunnyTrade, ConnectsOnceTheFrontComesUp) {
  // Read before the broker stops, because the new broker below has to listen where the API keeps
  // trying.
  uint16_t port = broker_->port();
  broker_->Stop();
  spi_ = std::make_unique<TradeSpi>();
  int error = 0;
  api_ = create_(kCertificate, &error, "", kAppId);
  ASSERT_NE(api_, nullptr);
  api_->RegisterSpi(spi_.get());
  TEsAddressField address{};
  set_text(address.Ip, "127.0.0.1");
  address.Port = port;
  ASSERT_EQ(api_->SetAddress(&address), kEsOk);
  EXPECT_EQ(api_->SetAddress(&address), kEsBadArgument);  // once per object
  TEsLoginReqField login{};
  set_text(login.UserNo, kClient);
  int id = 0;
  // No broker is listening, so the login is refused by its return code and nothing is sent.
  EXPECT_EQ(api_->Login(&login, &id), kEsNotConnected);

  broker_ = std::make_unique<simbroker::SimBroker>(ForeignConfig());
  ASSERT_TRUE(broker_->Start(port));
  // The API was given its address while the front was down; it has to connect by itself, with no
  // second SetAddress.
  ASSERT_GE(spi_->log.WaitFor("OnConnect"), 0);
  EXPECT_EQ(LogIn(), 0);
}

TEST_F(EsunnyTrade, DroppedConnectionIsReportedAndRestored) {
  OpenAndLogIn();
  ASSERT_GT(broker_->DropConnections(kClient), 0);
  int lost = spi_->log.WaitFor("OnDisconnect");
  ASSERT_GE(lost, 0);
  // The search starts at the disconnect, since the log still holds the OnConnect from Open, which
  // would match at once.
  int back = spi_->log.WaitFor("OnConnect", static_cast<size_t>(lost));
  ASSERT_GE(back, 0);
  // The session is usable again after a new login.
  EXPECT_EQ(LogIn(kPassword, static_cast<size_t>(back)), 0);
}

}  // namespace
