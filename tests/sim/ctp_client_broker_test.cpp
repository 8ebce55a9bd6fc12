// The CTP client libraries against the simulated broker running in-process: the scenarios
// the adapters rely on, from connect to fills, cancels, other sessions, lost connections
// and market data.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "api/ctp/ctp_constants.h"
#include "sim/broker/sim_broker.h"
#include "tests/sim/ctp_client_support.h"

namespace ctp_client_test {
namespace {

namespace kind = simbroker::kind;

// Runs the client libraries against a SimBroker in the same process and checks what reaches the
// callbacks. The fixture starts a fresh broker for a test, and the test hands the broker's port to
// a TraderSession or to the market-data object. Callbacks are recorded in the log of the spi, and
// the helpers find events there by slot name plus request id or order reference. A test sets
// quotes, connects, logs in, sends a request and waits for its event before it reads the log,
// because callbacks arrive independently of the test's own steps.
constexpr const char* kDay = "20250103";
constexpr const char* kBroker = "9999";
constexpr const char* kTrader = "000201";  // authenticates
constexpr const char* kTraderPassword = "pw201";
constexpr const char* kAppId = "testapp";
constexpr const char* kAuthCode = "AUTH0201";
constexpr const char* kPlain = "000101";  // no authentication
constexpr const char* kPlainPassword = "pw101";

// The product is the part of the id before its first digit: in "cu2502" that digit is at index 2,
// which gives "cu". An id without digits would become its own product, since substr then takes the
// whole string. Margin and fees keep the defaults of InstrumentSpec.
simbroker::InstrumentSpec Instrument(const char* id, const char* exchange, double tick,
                                     int multiplier, double price) {
  simbroker::InstrumentSpec s;
  s.id = id;
  s.exchange = exchange;
  s.product = std::string(id).substr(0, std::string(id).find_first_of("0123456789"));
  s.name = id;
  s.tick = tick;
  s.multiplier = multiplier;
  s.pre_settlement = price;
  s.limit_ratio = 0.07;
  return s;
}

// Balances and positions are left at the defaults of AccountSpec. The TradingAccount query expects
// Available above 0, so it leans on that default balance.
simbroker::SimBrokerConfig Config() {
  simbroker::SimBrokerConfig c;
  c.trading_day = kDay;
  c.quote_interval_ms = 0;  // quotes move only when a test sets them
  simbroker::AccountSpec trader;
  trader.broker_id = kBroker;
  trader.investor_id = kTrader;
  trader.password = kTraderPassword;
  trader.app_id = kAppId;
  trader.auth_code = kAuthCode;
  // The application id and authentication code stay unset here, which is what lets this account
  // log in without an Authenticate step; the AccountWithoutAuthCode case depends on it.
  simbroker::AccountSpec plain;
  plain.broker_id = kBroker;
  plain.investor_id = kPlain;
  plain.password = kPlainPassword;
  c.accounts = {trader, plain};
  // The Instrument query compares its answer with exactly these two ids, so a change to this list
  // has to be made there too.
  c.instruments = {Instrument("cu2502", "SHFE", 10, 5, 72000),
                   Instrument("m2505", "DCE", 1, 10, 3000)};
  return c;
}

// Reads the record as an order, so it must be given events whose record is a CThostFtdcOrderField;
// both callers pass OnRtnOrder events.
bool HasRef(const Event& e, const std::string& ref) {
  return ref == e.As<CThostFtdcOrderField>().OrderRef;
}

// One trader API object of a given library, connected to the broker.
class TraderSession {
 public:
  // The receiver, the resume types and the front address are set before Init, which starts
  // connecting. The constructor does not wait for the connection: callers wait for
  // OnFrontConnected before they send anything.
  TraderSession(const ClientLibrary& library, uint16_t port,
                THOST_TE_RESUME_TYPE resume = THOST_TERT_QUICK)
      : api_(library.CreateTrader("")) {
    api_->RegisterSpi(&spi);
    api_->SubscribePrivateTopic(resume);
    api_->SubscribePublicTopic(THOST_TERT_QUICK);
    // A named, non-const string, because RegisterFront takes a char pointer that is not const.
    std::string front = "tcp://127.0.0.1:" + std::to_string(port);
    api_->RegisterFront(front.data());
    api_->Init();
  }

  CThostFtdcTraderApi* api() { return api_.get(); }

  // The answer (last record) of request id to slot, or nullopt.
  std::optional<Event> Answer(const char* slot, int id) {
    // The search starts at index 0, so an answer that came before this call is found as well.
    // Older answers cannot be mistaken for it because ids from next_id_ are not reused within a
    // session.
    int at =
        spi.log.WaitFor(slot, 0, [id](const Event& e) { return e.request_id == id && e.last; });
    if (at < 0) return std::nullopt;
    return spi.log.At(at);
  }

  // An empty result means that the request was not sent or that no answer came in time. A refusal
  // by the broker is an Event with a nonzero error_id, so callers check both.
  std::optional<Event> Authenticate(const char* user, const char* app, const char* code) {
    CThostFtdcReqAuthenticateField auth{};
    Put(auth.BrokerID, kBroker);
    Put(auth.UserID, user);
    Put(auth.AppID, app);
    Put(auth.AuthCode, code);
    int id = next_id_++;
    if (api_->ReqAuthenticate(&auth, id) != ctp::kReqSent) return std::nullopt;
    return Answer("OnRspAuthenticate", id);
  }

  // As with Authenticate, a refused login still returns an Event. That is how the verdict cases
  // tell a refusal from silence.
  std::optional<Event> Login(const char* user, const char* password) {
    CThostFtdcReqUserLoginField login{};
    Put(login.BrokerID, kBroker);
    Put(login.UserID, user);
    Put(login.Password, password);
    int id = next_id_++;
    if (api_->ReqUserLogin(&login, id) != ctp::kReqSent) return std::nullopt;
    return Answer("OnRspUserLogin", id);
  }

  // Connected, authenticated and logged in as the order account; the login answer.
  CThostFtdcRspUserLoginField LogInTrader(size_t connected_from = 0) {
    CThostFtdcRspUserLoginField rsp{};
    // connected_from is an index into the log. After a reconnect the caller passes the index of
    // the new connect event; starting from 0 would match the first connection and send requests
    // too early.
    EXPECT_GE(spi.log.WaitFor("OnFrontConnected", connected_from), 0);
    auto auth = Authenticate(kTrader, kAppId, kAuthCode);
    // EXPECT rather than ASSERT, since ASSERT needs a function returning void. After a failure the
    // helper runs on and hands back a zeroed record.
    EXPECT_TRUE(auth && auth->error_id == 0);
    auto login = Login(kTrader, kTraderPassword);
    EXPECT_TRUE(login && login->has_record);
    if (login && login->has_record) {
      EXPECT_EQ(login->error_id, 0);
      rsp = login->As<CThostFtdcRspUserLoginField>();
    }
    return rsp;
  }

  // Opens a position with a limit order valid for the day that may fill in parts. It returns the
  // request id without waiting for the outcome, which callers follow through WaitOrder. The
  // reference must be new within the test, because returns are looked up by reference.
  int PlaceOrder(const char* instrument, char direction, double price, int volume,
                 const std::string& ref) {
    CThostFtdcInputOrderField order{};
    Put(order.BrokerID, kBroker);
    Put(order.InvestorID, kTrader);
    Put(order.UserID, kTrader);
    Put(order.InstrumentID, instrument);
    Put(order.OrderRef, ref);
    order.OrderPriceType = ctp::kPriceTypeLimitPrice;
    order.Direction = direction;
    order.CombOffsetFlag[0] = ctp::kOffsetOpen;
    order.CombHedgeFlag[0] = ctp::kHedgeSpeculation;
    order.LimitPrice = price;
    order.VolumeTotalOriginal = volume;
    order.TimeCondition = ctp::kTimeConditionGFD;
    order.VolumeCondition = ctp::kVolumeConditionAny;
    order.MinVolume = 1;
    order.ContingentCondition = ctp::kContingentImmediately;
    order.ForceCloseReason = ctp::kForceCloseNotForceClose;
    int id = next_id_++;
    // The id is put in the record as well as passed to the call; OrderRestsThenFills expects it
    // back as RequestID in the order returns.
    order.RequestID = id;
    EXPECT_EQ(api_->ReqOrderInsert(&order, id), ctp::kReqSent);
    return id;
  }

  // The order return of ref with the given status.
  std::optional<CThostFtdcOrderField> WaitOrder(const std::string& ref, char status) {
    // Searches from the start of the log, so a status the order has already left still matches.
    // Success proves that such a return arrived, not that it is the latest one.
    int at = spi.log.WaitFor("OnRtnOrder", 0, [&](const Event& e) {
      return HasRef(e, ref) && e.As<CThostFtdcOrderField>().OrderStatus == status;
    });
    if (at < 0) return std::nullopt;
    return spi.log.At(at).As<CThostFtdcOrderField>();
  }

  // Gives the returns seen so far, in order of arrival. Wait for the last expected status first,
  // or the list may still be short.
  std::vector<CThostFtdcOrderField> Returns(const std::string& ref) const {
    std::vector<CThostFtdcOrderField> out;
    for (const Event& e : spi.log.Of("OnRtnOrder")) {
      if (HasRef(e, ref)) out.push_back(e.As<CThostFtdcOrderField>());
    }
    return out;
  }

  // For requests a test builds itself: they share the counter with the helpers, so their answers
  // cannot be confused.
  int next_id() { return next_id_++; }

  // Declared before api_ and therefore destroyed after it: the API object is released while its
  // receiver still exists.
  RecordingTraderSpi spi;

 private:
  std::unique_ptr<CThostFtdcTraderApi, ApiReleaser<CThostFtdcTraderApi>> api_;
  int next_id_ = 100;
};

// A test gets its own broker, so orders, quotes and sessions do not carry over. Sessions are local
// to the test body and are gone before TearDown stops the broker.
class CtpClientBroker : public ::testing::Test {
 protected:
  void SetUp() override {
    broker_ = std::make_unique<simbroker::SimBroker>(Config());
    // Port 0 lets the system choose a free port, which tests read back through port(). If the
    // start fails, the test body is skipped but TearDown still runs, with broker_ already set.
    ASSERT_TRUE(broker_->Start(0));
  }
  void TearDown() override { broker_->Stop(); }

  // Fills the first level and uses the bid as the last price; deeper levels keep the defaults of
  // Quote. The tests move the ask through here to decide whether a buy order rests or fills.
  void SetTouch(const char* instrument, double bid, int bid_volume, double ask, int ask_volume) {
    simbroker::Quote q;
    q.bid[0] = bid;
    q.bid_volume[0] = bid_volume;
    q.ask[0] = ask;
    q.ask_volume[0] = ask_volume;
    q.last = bid;
    ASSERT_TRUE(broker_->SetQuote(instrument, q));
  }

  ClientLibrary trader_library_{"thosttraderapi.so"};
  std::unique_ptr<simbroker::SimBroker> broker_;
};

TEST_F(CtpClientBroker, LoginAndSettlementConfirmation) {
  TraderSession s(trader_library_, broker_->port());
  CThostFtdcRspUserLoginField rsp = s.LogInTrader();
  EXPECT_STREQ(rsp.TradingDay, kDay);
  EXPECT_STREQ(rsp.UserID, kTrader);
  // LogInTrader returns a zeroed record when it fails, so a nonzero session id shows that the
  // record came from the broker.
  EXPECT_NE(rsp.SessionID, 0);
  EXPECT_STREQ(s.api()->GetTradingDay(), kDay);

  CThostFtdcSettlementInfoConfirmField confirm{};
  Put(confirm.BrokerID, kBroker);
  Put(confirm.InvestorID, kTrader);
  Put(confirm.ConfirmDate, kDay);
  Put(confirm.ConfirmTime, "091500");
  int id = s.next_id();
  ASSERT_EQ(s.api()->ReqSettlementInfoConfirm(&confirm, id), ctp::kReqSent);
  auto answer = s.Answer("OnRspSettlementInfoConfirm", id);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->error_id, 0);
  ASSERT_TRUE(answer->has_record);
  EXPECT_STREQ(answer->As<CThostFtdcSettlementInfoConfirmField>().InvestorID, kTrader);
}

// The queries the adapter sends after a good login, each answered to its own request id.
struct ChainQuery {
  const char* name;
  // The callback in which the answers are expected, spelled as the recording spi logs it.
  const char* slot;
  // Sends the query with the given request id and returns the result code of the call.
  std::function<int(CThostFtdcTraderApi*, int)> send;
  // Gets the records answered to that id, in order and not empty. An ASSERT inside leaves the
  // lambda, not the test that calls it.
  std::function<void(const std::vector<Event>&)> check;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// ChainQuery. Without it a failure would print the raw bytes of the struct.
void PrintTo(const ChainQuery& q, std::ostream* os) { *os << q.name; }

// Queries with an empty check are still tested for request id, last flag and error. Their content
// is left open, as this account has been given no positions or bank accounts and has sent no
// orders.
std::vector<ChainQuery> ChainQueries() {
  return {
      {"Investor", "OnRspQryInvestor",
       [](CThostFtdcTraderApi* api, int id) {
         CThostFtdcQryInvestorField q{};
         Put(q.BrokerID, kBroker);
         Put(q.InvestorID, kTrader);
         return api->ReqQryInvestor(&q, id);
       },
       [](const std::vector<Event>& answers) {
         ASSERT_TRUE(answers.back().has_record);
         EXPECT_STREQ(answers.back().As<CThostFtdcInvestorField>().InvestorID, kTrader);
       }},
      {"Accountregister", "OnRspQryAccountregister",
       [](CThostFtdcTraderApi* api, int id) {
         CThostFtdcQryAccountregisterField q{};
         Put(q.BrokerID, kBroker);
         Put(q.AccountID, kTrader);
         return api->ReqQryAccountregister(&q, id);
       },
       [](const std::vector<Event>&) {}},
      {"TradingAccount", "OnRspQryTradingAccount",
       [](CThostFtdcTraderApi* api, int id) {
         CThostFtdcQryTradingAccountField q{};
         Put(q.BrokerID, kBroker);
         Put(q.InvestorID, kTrader);
         return api->ReqQryTradingAccount(&q, id);
       },
       [](const std::vector<Event>& answers) {
         ASSERT_TRUE(answers.back().has_record);
         auto account = answers.back().As<CThostFtdcTradingAccountField>();
         EXPECT_STREQ(account.AccountID, kTrader);
         EXPECT_GT(account.Available, 0);
       }},
      {"Instrument", "OnRspQryInstrument",
       [](CThostFtdcTraderApi* api, int id) {
         // A blank filter asks for the whole instrument list.
         CThostFtdcQryInstrumentField q{};
         return api->ReqQryInstrument(&q, id);
       },
       [](const std::vector<Event>& answers) {
         std::vector<std::string> ids;
         for (const Event& e : answers)
           ids.push_back(e.As<CThostFtdcInstrumentField>().InstrumentID);
         // Sorted first, so the check does not depend on the order in which the broker lists
         // instruments.
         std::sort(ids.begin(), ids.end());
         EXPECT_EQ(ids, (std::vector<std::string>{"cu2502", "m2505"}));
       }},
      {"InvestorPosition", "OnRspQryInvestorPosition",
       [](CThostFtdcTraderApi* api, int id) {
         CThostFtdcQryInvestorPositionField q{};
         Put(q.BrokerID, kBroker);
         Put(q.InvestorID, kTrader);
         return api->ReqQryInvestorPosition(&q, id);
       },
       [](const std::vector<Event>&) {}},
      {"Order", "OnRspQryOrder",
       [](CThostFtdcTraderApi* api, int id) {
         CThostFtdcQryOrderField q{};
         Put(q.BrokerID, kBroker);
         Put(q.InvestorID, kTrader);
         return api->ReqQryOrder(&q, id);
       },
       [](const std::vector<Event>&) {}},
      {"Trade", "OnRspQryTrade",
       [](CThostFtdcTraderApi* api, int id) {
         CThostFtdcQryTradeField q{};
         Put(q.BrokerID, kBroker);
         Put(q.InvestorID, kTrader);
         return api->ReqQryTrade(&q, id);
       },
       [](const std::vector<Event>&) {}},
  };
}

class CtpClientLoginChain : public CtpClientBroker,
                            public ::testing::WithParamInterface<ChainQuery> {};

TEST_P(CtpClientLoginChain, QueryIsAnsweredToItsRequestIdEndingWithOneLastRecord) {
  const ChainQuery& q = GetParam();
  TraderSession s(trader_library_, broker_->port());
  s.LogInTrader();
  int id = s.next_id();
  ASSERT_EQ(q.send(s.api(), id), ctp::kReqSent);
  // Answer returns once the record with the last flag is in, so the list collected below is
  // complete.
  ASSERT_TRUE(s.Answer(q.slot, id));
  std::vector<Event> answers;
  for (const Event& e : s.spi.log.Of(q.slot)) {
    if (e.request_id == id) answers.push_back(e);
  }
  ASSERT_FALSE(answers.empty());
  // With the two instruments, record 0 must have the flag clear and record 1 must have it set.
  // Writing i + 1 < size also avoids subtracting from an unsigned size.
  for (size_t i = 0; i + 1 < answers.size(); ++i) EXPECT_FALSE(answers[i].last);
  EXPECT_TRUE(answers.back().last);
  for (const Event& e : answers) EXPECT_EQ(e.error_id, 0);
  q.check(answers);
}

// The name becomes part of the test name, so it must be unique and made of characters GoogleTest
// accepts there.
INSTANTIATE_TEST_SUITE_P(Chain, CtpClientLoginChain, ::testing::ValuesIn(ChainQueries()),
                         [](const auto& info) { return std::string(info.param.name); });

// Logins the broker refuses (and one it takes), with what the answer carries.
struct LoginCase {
  const char* name;
  const char* user;
  const char* password;
  // Whether Authenticate is sent before the login.
  bool authenticate;
  // Error id expected in the login answer; 0 means the login is accepted.
  int error_id;
};

void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }

class CtpClientLogin : public CtpClientBroker, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(CtpClientLogin, AnswerCarriesTheBrokersVerdict) {
  const LoginCase& c = GetParam();
  TraderSession s(trader_library_, broker_->port());
  ASSERT_GE(s.spi.log.WaitFor("OnFrontConnected"), 0);
  // Authentication has to succeed even in the WrongPassword case, so that the refusal can come
  // from the login alone.
  if (c.authenticate) {
    auto auth = s.Authenticate(c.user, kAppId, kAuthCode);
    ASSERT_TRUE(auth);
    EXPECT_EQ(auth->error_id, 0);
  }
  auto login = s.Login(c.user, c.password);
  ASSERT_TRUE(login);
  EXPECT_EQ(login->error_id, c.error_id);
  // A good login must come without an error record, not merely with one whose id is 0.
  EXPECT_EQ(login->has_error, c.error_id != 0);
  // The API takes over the trading day from an accepted login; after a refusal it still reports an
  // empty string.
  EXPECT_STREQ(s.api()->GetTradingDay(), c.error_id == 0 ? kDay : "");
}

// UnknownAccount skips authentication yet expects kInvalidLogin, while the known account without
// it expects kNotAuthenticated. The broker must therefore judge the account before it judges the
// missing authentication.
INSTANTIATE_TEST_SUITE_P(
    Verdicts, CtpClientLogin,
    ::testing::Values(
        LoginCase{"Good", kTrader, kTraderPassword, true, 0},
        LoginCase{"WrongPassword", kTrader, "nope", true, simbroker::err::kInvalidLogin},
        LoginCase{"WithoutAuthentication", kTrader, kTraderPassword, false,
                  simbroker::err::kNotAuthenticated},
        LoginCase{"UnknownAccount", "999999", "x", false, simbroker::err::kInvalidLogin},
        LoginCase{"AccountWithoutAuthCode", kPlain, kPlainPassword, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CtpClientBroker, OrderRestsThenFills) {
  // The best ask of 72010 is above the limit of 72000 used below, so the buy order has to rest.
  SetTouch("cu2502", 71990, 10, 72010, 10);
  TraderSession s(trader_library_, broker_->port());
  CThostFtdcRspUserLoginField login = s.LogInTrader();
  int id = s.PlaceOrder("cu2502", ctp::kDirectionBuy, 72000, 2, "17");
  ASSERT_TRUE(s.WaitOrder("17", ctp::kOrderStatusNoTradeQueueing));
  EXPECT_TRUE(s.spi.log.Of("OnRtnTrade").empty());

  // The ask drops to the limit with 5 lots on offer. The order wants 2, so it fills completely in
  // one trade.
  SetTouch("cu2502", 71990, 10, 72000, 5);
  ASSERT_TRUE(s.WaitOrder("17", ctp::kOrderStatusAllTraded));
  // The trade is a callback of its own, so seeing the AllTraded order return does not prove that
  // it has arrived.
  ASSERT_GE(s.spi.log.WaitFor("OnRtnTrade"), 0);

  auto returns = s.Returns("17");
  // Three returns: submitted with unknown status, accepted and queueing, then fully traded. They
  // must share one BrokerOrderSeq, which is also how the trade below is tied to the order.
  ASSERT_EQ(returns.size(), 3u);
  EXPECT_EQ(returns[0].OrderSubmitStatus, ctp::kSubmitInsertSubmitted);
  EXPECT_EQ(returns[0].OrderStatus, ctp::kOrderStatusUnknown);
  EXPECT_EQ(returns[1].OrderSubmitStatus, ctp::kSubmitAccepted);
  EXPECT_EQ(returns[1].OrderStatus, ctp::kOrderStatusNoTradeQueueing);
  for (const auto& r : returns) {
    EXPECT_EQ(r.RequestID, id);
    EXPECT_EQ(r.SessionID, login.SessionID);
    EXPECT_EQ(r.FrontID, login.FrontID);
    EXPECT_EQ(r.BrokerOrderSeq, returns[0].BrokerOrderSeq);
  }
  EXPECT_GT(returns[0].BrokerOrderSeq, 0);
  EXPECT_EQ(returns[1].OrderSysID[0], ' ') << "right-aligned as the exchanges send it";

  auto trades = s.spi.log.Of("OnRtnTrade");
  ASSERT_EQ(trades.size(), 1u);
  auto trade = trades[0].As<CThostFtdcTradeField>();
  EXPECT_STREQ(trade.OrderRef, "17");
  EXPECT_EQ(trade.Volume, 2);
  EXPECT_EQ(trade.Price, 72000);
  EXPECT_EQ(trade.BrokerOrderSeq, returns[0].BrokerOrderSeq);
}

TEST_F(CtpClientBroker, CancelEndsARestingOrderAndAnUnknownOneIsRefused) {
  // A buy at 3000 lies between bid 2990 and ask 3010, so it rests and can be cancelled.
  SetTouch("m2505", 2990, 10, 3010, 10);
  TraderSession s(trader_library_, broker_->port());
  CThostFtdcRspUserLoginField login = s.LogInTrader();
  s.PlaceOrder("m2505", ctp::kDirectionBuy, 3000, 1, "21");
  ASSERT_TRUE(s.WaitOrder("21", ctp::kOrderStatusNoTradeQueueing));

  CThostFtdcInputOrderActionField cancel{};
  Put(cancel.BrokerID, kBroker);
  Put(cancel.InvestorID, kTrader);
  Put(cancel.UserID, kTrader);
  Put(cancel.InstrumentID, "m2505");
  Put(cancel.OrderRef, "21");
  // The order is named by front, session and reference together, taken from the login that placed
  // it; the exchange's order number stays empty.
  cancel.FrontID = login.FrontID;
  cancel.SessionID = login.SessionID;
  cancel.ActionFlag = ctp::kActionFlagDelete;
  ASSERT_EQ(s.api()->ReqOrderAction(&cancel, s.next_id()), ctp::kReqSent);
  // A successful cancel is recognised by the order return with status Canceled, not by an answer
  // to the request.
  ASSERT_TRUE(s.WaitOrder("21", ctp::kOrderStatusCanceled));

  // The same record with a reference that was not placed. The request still goes out, and the
  // refusal comes back in OnRspOrderAction.
  Put(cancel.OrderRef, "99");
  int id = s.next_id();
  ASSERT_EQ(s.api()->ReqOrderAction(&cancel, id), ctp::kReqSent);
  auto refused = s.Answer("OnRspOrderAction", id);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->error_id, simbroker::err::kOrderNotFound);
}

TEST_F(CtpClientBroker, SecondSessionSeesTheFirstSessionsOrders) {
  SetTouch("m2505", 2990, 10, 3010, 10);
  // Declared before the sessions so that it outlives the one created from it.
  ClientLibrary other_library("thosttraderawr.so");
  TraderSession first(trader_library_, broker_->port());
  TraderSession second(other_library, broker_->port());
  CThostFtdcRspUserLoginField first_login = first.LogInTrader();
  second.LogInTrader();

  first.PlaceOrder("m2505", ctp::kDirectionBuy, 3000, 1, "31");
  auto seen = second.WaitOrder("31", ctp::kOrderStatusNoTradeQueueing);
  ASSERT_TRUE(seen);
  // The return names the session that placed the order, not the one receiving it. This lets a
  // client tell its own orders from those of other sessions.
  EXPECT_EQ(seen->SessionID, first_login.SessionID);

  auto libraries = broker_->TraderLibraries(kTrader);
  std::sort(libraries.begin(), libraries.end());
  EXPECT_EQ(libraries, (std::vector<std::string>{"thosttraderapi.so", "thosttraderawr.so"}));
}

TEST_F(CtpClientBroker, DroppedConnectionComesBackWithoutLosingOrRepeatingReturns) {
  SetTouch("cu2502", 71990, 10, 72010, 10);
  TraderSession s(trader_library_, broker_->port());
  s.LogInTrader();
  s.PlaceOrder("cu2502", ctp::kDirectionBuy, 72000, 1, "41");
  ASSERT_TRUE(s.WaitOrder("41", ctp::kOrderStatusNoTradeQueueing));

  ASSERT_GT(broker_->DropConnections(kTrader), 0);
  // Waiting here makes sure the client has noticed the loss before the quote moves, so the fill
  // happens while it is away.
  ASSERT_GE(s.spi.log.WaitFor("OnFrontDisconnected"), 0);
  SetTouch("cu2502", 71990, 10, 72000, 5);  // fills while the client is away

  // Index 0 holds the first connect event, so a search from 1 can match the second one but not the
  // first.
  int reconnected = s.spi.log.WaitFor("OnFrontConnected", 1);
  ASSERT_GE(reconnected, 0);
  // The new connection needs its own authentication and login before the missed returns can be
  // expected.
  s.LogInTrader(static_cast<size_t>(reconnected));
  ASSERT_TRUE(s.WaitOrder("41", ctp::kOrderStatusAllTraded));
  ASSERT_GE(s.spi.log.WaitFor("OnRtnTrade"), 0);

  // A later order's return proves that everything sent before it has arrived.
  s.PlaceOrder("cu2502", ctp::kDirectionBuy, 71000, 1, "42");
  ASSERT_TRUE(s.WaitOrder("42", ctp::kOrderStatusNoTradeQueueing));
  std::vector<char> statuses;
  for (const auto& r : s.Returns("41")) statuses.push_back(r.OrderStatus);
  // Unknown, queueing and all traded, once each. A lost return would shorten the list, and a
  // replayed one would lengthen it.
  EXPECT_EQ(statuses, (std::vector<char>{'a', '3', '0'}));
  EXPECT_EQ(s.spi.log.Of("OnRtnTrade").size(), 1u);
  EXPECT_EQ(s.spi.log.Of("OnFrontDisconnected").size(), 1u);
  EXPECT_EQ(s.spi.log.Of("OnFrontConnected").size(), 2u);
}

// Brings the market-data API up to a finished login before the test body starts, so tests can
// subscribe at once.
class CtpClientMd : public CtpClientBroker {
 protected:
  void SetUp() override {
    // Comes first because the front address below needs the port of the running broker.
    CtpClientBroker::SetUp();
    api_.reset(md_library_.CreateMd());
    ASSERT_NE(api_, nullptr);
    api_->RegisterSpi(&spi_);
    std::string front = "tcp://127.0.0.1:" + std::to_string(broker_->port());
    api_->RegisterFront(front.data());
    api_->Init();
    ASSERT_GE(spi_.log.WaitFor("OnFrontConnected"), 0);
    CThostFtdcReqUserLoginField login{};
    Put(login.BrokerID, kBroker);
    // No password is set for this login. The user id still matters: DropConnections finds the
    // connection by it.
    Put(login.UserID, kPlain);
    ASSERT_EQ(api_->ReqUserLogin(&login, 1), ctp::kReqSent);
    int at = spi_.log.WaitFor("OnRspUserLogin");
    ASSERT_GE(at, 0);
    EXPECT_EQ(spi_.log.At(at).error_id, 0);
  }
  void TearDown() override {
    // Releases the API while the broker is still running; the other way round, the client would
    // see a lost connection and start reconnecting.
    api_.reset();
    CtpClientBroker::TearDown();
  }

  ClientLibrary md_library_{"thostmduserapi.so"};
  RecordingMdSpi spi_;
  std::unique_ptr<CThostFtdcMdApi, ApiReleaser<CThostFtdcMdApi>> api_;
};

TEST_F(CtpClientMd, SubscriptionDeliversDepthRecords) {
  char cu[] = "cu2502";
  char m[] = "m2505";
  char unknown[] = "zz9999";
  char* ids[] = {cu, m, unknown};
  ASSERT_EQ(api_->SubscribeMarketData(ids, 3), ctp::kReqSent);
  // The depth record of m2505, the last valid id in the request, is taken as the sign that the
  // answers to the subscription are in.
  ASSERT_GE(spi_.log.WaitFor("OnRtnDepthMarketData", 0,
                             [](const Event& e) {
                               return std::string("m2505") ==
                                      e.As<CThostFtdcDepthMarketDataField>().InstrumentID;
                             }),
            0);
  auto answers = spi_.log.Of("OnRspSubMarketData");
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].error_id, 0);
  EXPECT_EQ(answers[1].error_id, 0);
  // The request as a whole was sent, so the unknown instrument shows up in its own answer and does
  // not spoil the other two.
  EXPECT_EQ(answers[2].error_id, simbroker::err::kInstrumentNotFound);
  EXPECT_TRUE(answers[2].last);

  simbroker::Quote q;
  for (int level = 0; level < simbroker::kLevels; ++level) {
    // Gives the levels different values, so a mixed-up level shows. For level 4, sent as the
    // fifth, the bid is 71990 - 40 = 71950 with volume 1 + 4 = 5, and the ask is 72010 + 40 =
    // 72050 with volume 15.
    q.bid[level] = 71990 - 10 * level;
    q.bid_volume[level] = 1 + level;
    q.ask[level] = 72010 + 10 * level;
    q.ask_volume[level] = 11 + level;
  }
  q.last = 72000;
  // Marked before the quote is set; marked afterwards, the search could start behind the very
  // record it looks for.
  size_t from = spi_.log.size();
  ASSERT_TRUE(broker_->SetQuote("cu2502", q));
  int at = spi_.log.WaitFor("OnRtnDepthMarketData", from, [](const Event& e) {
    return e.As<CThostFtdcDepthMarketDataField>().LastPrice == 72000;
  });
  ASSERT_GE(at, 0);
  auto depth = spi_.log.At(at).As<CThostFtdcDepthMarketDataField>();
  EXPECT_STREQ(depth.InstrumentID, "cu2502");
  EXPECT_EQ(depth.BidPrice1, 71990);
  EXPECT_EQ(depth.AskVolume1, 11);
  EXPECT_EQ(depth.BidPrice5, 71950);
  EXPECT_EQ(depth.BidVolume5, 5);
  EXPECT_EQ(depth.AskPrice5, 72050);
  EXPECT_EQ(depth.AskVolume5, 15);
}

TEST_F(CtpClientMd, DroppedConnectionComesBack) {
  ASSERT_GT(broker_->DropConnections(kPlain), 0);
  ASSERT_GE(spi_.log.WaitFor("OnFrontDisconnected"), 0);
  // Searches from index 1 to pass over the connect event that SetUp already waited for.
  ASSERT_GE(spi_.log.WaitFor("OnFrontConnected", 1), 0);
  EXPECT_EQ(spi_.log.Of("OnFrontConnected").size(), 2u);
}

}  // namespace
}  // namespace ctp_client_test
