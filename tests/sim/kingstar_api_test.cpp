// KSTradeAPI and KSMarketDataAPI against the simulated broker running in-process: the
// CTP client scenarios (login, order, fill, cancel, positions) through the vendor's
// records, the long instrument id, and the field conversion both ways.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/kingstar/ks_convert.h"
#include "api/kingstar/ks_md_api.h"
#include "api/kingstar/ks_trader_api.h"
#include "common/gbk.h"
#include "sim/broker/sim_broker.h"
#include "tests/sim/ctp_client_support.h"

namespace {

using ctp_client_test::Event;
using ctp_client_test::EventLog;
using ctp_client_test::Put;

// The same constants set up the broker's account and fill the client's requests, so a login is
// refused only where a test deliberately leaves out a step or sends another password.
constexpr const char* kDay = "20250103";
constexpr const char* kBroker = "9999";
constexpr const char* kTrader = "000201";
constexpr const char* kPassword = "pw201";
constexpr const char* kAppId = "testapp";
constexpr const char* kAuthCode = "AUTH0201";
// 40 characters: longer than a CTP-style id field holds, within the vendor's.
constexpr const char* kLongId = "cu2502-combination-leg-with-a-long-name1";

namespace ks = KingstarAPI;

// Called anew for each test, so no orders, positions or quotes carry over. The balance covers even
// the full contract value of the largest order placed below: 2 lots at 72000 with multiplier 5
// come to 720000. The long instrument id is left out of the list on purpose, because a test needs
// an id that the broker does not know.
simbroker::SimBrokerConfig Config() {
  simbroker::SimBrokerConfig c;
  c.trading_day = kDay;
  c.quote_interval_ms = 0;
  simbroker::AccountSpec a;
  a.broker_id = kBroker;
  a.investor_id = kTrader;
  a.password = kPassword;
  a.app_id = kAppId;
  a.auth_code = kAuthCode;
  a.balance = 1000000;
  c.accounts = {a};
  simbroker::InstrumentSpec cu;
  cu.id = cu.name = "cu2502";
  cu.exchange = "SHFE";
  cu.product = "cu";
  cu.tick = 10;
  cu.multiplier = 5;
  cu.pre_settlement = 72000;
  cu.limit_ratio = 0.07;
  // Starts as a copy of cu, so whatever is not overwritten below, such as limit_ratio, is shared
  // by both instruments. A field added to cu above this line is inherited here as well.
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

// Loads an adapter library at run time and looks up its factory by export name, as a client of the
// library would. Fn is the factory's function type and must match the export exactly, because the
// cast from the symbol address cannot check parameters or return type.
template <class Fn>
Fn* Bind(const char* library, const char* name) {
  // Has to come before dlopen, so that it is in effect before any code of the library runs.
  ctp_client_test::ShortenIntervals();
  std::string path = std::string(CORVANE_BIN_DIR) + "/" + library;
  // RTLD_NOW makes an unresolved symbol fail here with a message instead of at some later call,
  // and RTLD_LOCAL keeps the library's own symbols out of the lookup of others. The handle is not
  // closed: the returned function and the objects it creates need the library to stay mapped.
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) throw std::runtime_error(dlerror());
  auto* fn = reinterpret_cast<Fn*>(dlsym(h, name));
  if (!fn) throw std::runtime_error(std::string("missing export ") + name);
  return fn;
}

// Defines one answer callback that stores its arguments under its own name. The tests wait for
// exactly that string, and override makes a misspelt callback or a wrong record type a compile
// error rather than a callback that is never called.
#define KS_ANSWER(Name, Rec)                                                         \
  void Name(ks::Rec* r, ks::CThostFtdcRspInfoField* e, int id, bool last) override { \
    log.AddAnswer(#Name, r, e, id, last);                                            \
  }

// The callbacks only record what arrived and check nothing. The test body then waits on the log
// for the event it needs, so expectations stay in the test and do not depend on when the library
// calls back.
class KsTraderSpi : public ks::CThostFtdcTraderSpi {
 public:
  EventLog log;
  void OnFrontConnected() override { log.AddFrontEvent("OnFrontConnected", 0); }
  void OnFrontDisconnected(int reason) override {
    log.AddFrontEvent("OnFrontDisconnected", reason);
  }
  KS_ANSWER(OnRspAuthenticate, CThostFtdcRspAuthenticateField)
  KS_ANSWER(OnRspUserLogin, CThostFtdcRspUserLoginField)
  KS_ANSWER(OnRspOrderInsert, CThostFtdcInputOrderField)
  KS_ANSWER(OnRspOrderAction, CThostFtdcInputOrderActionField)
  KS_ANSWER(OnRspQryInvestorPosition, CThostFtdcInvestorPositionField)
  KS_ANSWER(OnRspQryInstrument, CThostFtdcInstrumentField)
  void OnRtnOrder(ks::CThostFtdcOrderField* r) override {
    // The record types are spelled out because the error argument is a bare nullptr, from which no
    // type can be deduced. Pushed returns belong to no request, so they are logged with id 0 and
    // as complete, and Answer, which looks for a request id, does not pick them up.
    log.AddAnswer<ks::CThostFtdcOrderField, ks::CThostFtdcRspInfoField>("OnRtnOrder", r, nullptr, 0,
                                                                        true);
  }
  void OnRtnTrade(ks::CThostFtdcTradeField* r) override {
    log.AddAnswer<ks::CThostFtdcTradeField, ks::CThostFtdcRspInfoField>("OnRtnTrade", r, nullptr, 0,
                                                                        true);
  }
  void OnErrRtnOrderInsert(ks::CThostFtdcInputOrderField* r,
                           ks::CThostFtdcRspInfoField* e) override {
    // Unlike the two returns above, this one comes with an error record, so the types are deduced
    // from the arguments.
    log.AddAnswer("OnErrRtnOrderInsert", r, e, 0, true);
  }
};

// Has a log of its own, so events of the market data connection do not mix with those of the
// trader connection, whose login callback has the same name.
class KsMdSpi : public ks::CThostFtdcMdSpi {
 public:
  EventLog log;
  void OnFrontConnected() override { log.AddFrontEvent("OnFrontConnected", 0); }
  KS_ANSWER(OnRspUserLogin, CThostFtdcRspUserLoginField)
  KS_ANSWER(OnRspSubMarketData, CThostFtdcSpecificInstrumentField)
  void OnRtnDepthMarketData(ks::CThostFtdcDepthMarketDataField* r) override {
    log.AddAnswer<ks::CThostFtdcDepthMarketDataField, ks::CThostFtdcRspInfoField>(
        "OnRtnDepthMarketData", r, nullptr, 0, true);
  }
};

#undef KS_ANSWER

// Lets a unique_ptr own an object made by the library's factory. Such an object is given back
// through its own Release and must not be deleted, since it was allocated on the library's side.
template <class Api>
struct Releaser {
  void operator()(Api* api) const {
    if (api) api->Release();
  }
};

// Each test has its own broker and client. The usual order is SetTouch where a price matters,
// Connect, LogIn and then requests, because Connect creates the object that the other client
// helpers call.
class KingstarApi : public ::testing::Test {
 protected:
  void SetUp() override {
    broker_ = std::make_unique<simbroker::SimBroker>(Config());
    // Passing 0 leaves the port open, and Front reads the actual one back, so tests running side
    // by side do not compete for a fixed port.
    ASSERT_TRUE(broker_->Start(0));
  }
  void TearDown() override {
    // The client goes first, while the broker is still up. In the other order it would lose its
    // connection and could report that during teardown.
    api_.reset();
    broker_->Stop();
  }

  // A trader object connected to front (default: the broker's address).
  void Connect(std::string front = "") {
    auto create =
        Bind<ks::CThostFtdcTraderApi*(const char*)>("KSTradeAPI.so", "KS_CreateFtdcTraderApi");
    api_.reset(create(""));
    ASSERT_NE(api_, nullptr);
    // The callback object and the two topics have to be set before Init, which starts connecting:
    // a connection made before RegisterSpi would have nobody to report to. With the QUICK mode
    // only events from after the login are sent, so nothing older is replayed into the log.
    api_->RegisterSpi(&spi_);
    api_->SubscribePrivateTopic(THOST_TERT_QUICK);
    api_->SubscribePublicTopic(THOST_TERT_QUICK);
    if (front.empty()) front = Front();
    // RegisterFront takes a writable char pointer, which is why the address is held in a string
    // passed by value and not in a literal.
    api_->RegisterFront(front.data());
    api_->Init();
    ASSERT_GE(spi_.log.WaitFor("OnFrontConnected"), 0);
  }
  // Valid only once the broker has been started, since the port is not known earlier.
  std::string Front() const { return "tcp://127.0.0.1:" + std::to_string(broker_->port()); }

  // Waits for the closing record of one request. A query can answer with several records under the
  // same id, and this returns the last one; the earlier ones stay in the log. The result is empty
  // if the wait ends without a match.
  std::optional<Event> Answer(const char* slot, int id) {
    int at =
        spi_.log.WaitFor(slot, 0, [id](const Event& e) { return e.request_id == id && e.last; });
    if (at < 0) return std::nullopt;
    return spi_.log.At(at);
  }

  // Hands back the login answer without judging it, so a test can also expect a refusal. The
  // authentication step in front of it, when asked for, is expected to succeed.
  std::optional<Event> Login(bool authenticate, const char* password) {
    if (authenticate) {
      ks::CThostFtdcReqAuthenticateField auth{};
      Put(auth.BrokerID, kBroker);
      Put(auth.UserID, kTrader);
      Put(auth.AppID, kAppId);
      Put(auth.AuthCode, kAuthCode);
      // A fresh id per request keeps repeated logins on one connection apart. In the first test
      // the logins use 100, 102 and 104 and the authentications between them 101 and 103, so an
      // older answer cannot be taken for the new one.
      int id = next_id_++;
      EXPECT_EQ(api_->ReqAuthenticate(&auth, id), 0);
      auto a = Answer("OnRspAuthenticate", id);
      EXPECT_TRUE(a && a->error_id == 0);
    }
    ks::CThostFtdcReqUserLoginField login{};
    Put(login.BrokerID, kBroker);
    Put(login.UserID, kTrader);
    Put(login.Password, password);
    int id = next_id_++;
    EXPECT_EQ(api_->ReqUserLogin(&login, id), 0);
    return Answer("OnRspUserLogin", id);
  }
  // For tests that need a working session. If the login fails, the failure is recorded and a
  // zeroed record is returned, so the caller always has something defined to read.
  ks::CThostFtdcRspUserLoginField LogIn() {
    auto a = Login(true, kPassword);
    EXPECT_TRUE(a && a->has_record && a->error_id == 0);
    return a && a->has_record ? a->As<ks::CThostFtdcRspUserLoginField>()
                              : ks::CThostFtdcRspUserLoginField{};
  }

  // Sends a limit order that opens a position and returns its request id without waiting. The
  // result of 0 checked below means only that the request was sent; whether the broker takes the
  // order shows later in OnRtnOrder or OnRspOrderInsert.
  int PlaceOrder(const char* instrument, char direction, double price, int volume,
                 const char* ref) {
    ks::CThostFtdcInputOrderField o{};
    Put(o.BrokerID, kBroker);
    Put(o.InvestorID, kTrader);
    Put(o.InstrumentID, instrument);
    Put(o.OrderRef, ref);
    o.OrderPriceType = ctp::kPriceTypeLimitPrice;
    o.Direction = direction;
    // The flag fields are texts with one character per leg. The zeroed record supplies the
    // terminator behind the first character.
    o.CombOffsetFlag[0] = ctp::kOffsetOpen;
    o.CombHedgeFlag[0] = ctp::kHedgeSpeculation;
    o.LimitPrice = price;
    o.VolumeTotalOriginal = volume;
    o.TimeCondition = ctp::kTimeConditionGFD;
    o.VolumeCondition = ctp::kVolumeConditionAny;
    o.MinVolume = 1;
    o.ContingentCondition = ctp::kContingentImmediately;
    o.ForceCloseReason = ctp::kForceCloseNotForceClose;
    int id = next_id_++;
    // The id goes into the record as well as into the call, because the order returns carry it and
    // a test compares it with the value returned here.
    o.RequestID = id;
    EXPECT_EQ(api_->ReqOrderInsert(&o, id), 0);
    return id;
  }

  // An order is reported again whenever its state changes, so the reference alone is not enough
  // and the status has to match too. References must be distinct within a test.
  std::optional<ks::CThostFtdcOrderField> WaitOrder(const std::string& ref, char status) {
    int at = spi_.log.WaitFor("OnRtnOrder", 0, [&](const Event& e) {
      auto o = e.As<ks::CThostFtdcOrderField>();
      return ref == o.OrderRef && o.OrderStatus == status;
    });
    if (at < 0) return std::nullopt;
    return spi_.log.At(at).As<ks::CThostFtdcOrderField>();
  }

  // Sets only the best level, with the same volume on both sides. Whether a resting order fills is
  // decided by comparing its price with this bid or ask.
  void SetTouch(const char* instrument, double bid, double ask, int volume) {
    simbroker::Quote q;
    q.bid[0] = bid;
    q.bid_volume[0] = volume;
    q.ask[0] = ask;
    q.ask_volume[0] = volume;
    q.last = bid;
    ASSERT_TRUE(broker_->SetQuote(instrument, q));
  }

  // The members are destroyed in reverse order, so api_ goes before spi_ and the library does not
  // hold a pointer to a callback object that is gone. Moving api_ above spi_ would break that.
  std::unique_ptr<simbroker::SimBroker> broker_;
  KsTraderSpi spi_;
  std::unique_ptr<ks::CThostFtdcTraderApi, Releaser<ks::CThostFtdcTraderApi>> api_;
  // Starts well above 0, the id under which pushed returns are logged.
  int next_id_ = 100;
};

TEST_F(KingstarApi, LoginIsCheckedAsCtpAndTheSessionShowsItsFlavour) {
  Connect();
  // This attempt has to come first, while the connection has not yet authenticated. The later ones
  // do authenticate, so the error for the wrong password can only come from the password.
  auto without_auth = Login(false, kPassword);
  ASSERT_TRUE(without_auth);
  EXPECT_EQ(without_auth->error_id, simbroker::err::kNotAuthenticated);
  auto wrong = Login(true, "nope");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->error_id, simbroker::err::kInvalidLogin);
  ks::CThostFtdcRspUserLoginField rsp = LogIn();
  EXPECT_STREQ(rsp.TradingDay, kDay);
  EXPECT_STREQ(rsp.UserID, kTrader);
  EXPECT_STREQ(api_->GetTradingDay(), kDay);
  // The loop checks nothing if no session has the id from the login answer, so seen is needed to
  // make that a failure.
  bool seen = false;
  for (const auto& s : broker_->Sessions()) {
    if (s.session_id != rsp.SessionID) continue;
    seen = true;
    EXPECT_EQ(s.library_name, "KSTradeAPI.so");
    EXPECT_EQ(s.flavour, simbroker::kFlavourKingstarApi);
  }
  EXPECT_TRUE(seen);
}

TEST_F(KingstarApi, FrontListIsTriedInOrder) {
  // Nothing listens on port 1; the second front of the list is the broker.
  Connect("tcp://127.0.0.1:1," + Front().substr(6));
  LogIn();
}

// The buy limit of 72000 lies below the first ask of 72010, so the order rests. Then the ask drops
// to 72000 with volume 5, enough for both lots, and the order fills completely at 72000. The
// resting state is awaited before the price moves, otherwise the order might fill at once and
// never be seen queueing.
TEST_F(KingstarApi, OrderRestsFillsAndShowsInPositions) {
  SetTouch("cu2502", 71990, 72010, 10);
  Connect();
  ks::CThostFtdcRspUserLoginField login = LogIn();
  int id = PlaceOrder("cu2502", ctp::kDirectionBuy, 72000, 2, "17");
  ASSERT_TRUE(WaitOrder("17", ctp::kOrderStatusNoTradeQueueing));
  SetTouch("cu2502", 71990, 72000, 5);
  auto filled = WaitOrder("17", ctp::kOrderStatusAllTraded);
  ASSERT_TRUE(filled);
  EXPECT_EQ(filled->RequestID, id);
  EXPECT_EQ(filled->SessionID, login.SessionID);
  EXPECT_GT(filled->BrokerOrderSeq, 0);
  EXPECT_EQ(filled->OrderSysID[0], ' ') << "right-aligned as the exchanges send it";
  EXPECT_STREQ(filled->ExchangeID, "SHFE");
  // The trade comes in a callback of its own, separate from the order return, so it needs its own
  // wait before the first entry is read.
  ASSERT_GE(spi_.log.WaitFor("OnRtnTrade"), 0);
  auto trade = spi_.log.Of("OnRtnTrade").at(0).As<ks::CThostFtdcTradeField>();
  EXPECT_STREQ(trade.InstrumentID, "cu2502");
  EXPECT_EQ(trade.Volume, 2);
  EXPECT_EQ(trade.Price, 72000);
  EXPECT_EQ(trade.BrokerOrderSeq, filled->BrokerOrderSeq);
  // Clients take the sequence from OrderLocalID (right-aligned), in orders and trades.
  EXPECT_EQ(std::atoi(filled->OrderLocalID), filled->BrokerOrderSeq);
  EXPECT_EQ(filled->OrderLocalID[0], ' ');
  EXPECT_EQ(std::atoi(trade.OrderLocalID), filled->BrokerOrderSeq);

  ks::CThostFtdcQryInvestorPositionField q{};
  Put(q.BrokerID, kBroker);
  Put(q.InvestorID, kTrader);
  int qid = next_id_++;
  ASSERT_EQ(api_->ReqQryInvestorPosition(&q, qid), 0);
  // Once the closing record is there, all rows of this query are in the log, and the sum below is
  // complete.
  ASSERT_TRUE(Answer("OnRspQryInvestorPosition", qid));
  int long_today = 0;
  // The log also keeps rows of other requests, and a query without a match can answer with no
  // record at all, so both are skipped. The position may be spread over several rows and is
  // therefore added up.
  for (const Event& e : spi_.log.Of("OnRspQryInvestorPosition")) {
    if (e.request_id != qid || !e.has_record) continue;
    auto p = e.As<ks::CThostFtdcInvestorPositionField>();
    if (std::string(p.InstrumentID) == "cu2502" && p.PosiDirection == ctp::kPosiDirectionLong) {
      long_today += p.TodayPosition;
    }
  }
  EXPECT_EQ(long_today, 2);
}

// The buy at 3000 stays below the ask of 3010 and so is still open when the cancel arrives.
TEST_F(KingstarApi, CancelEndsARestingOrderAndAnUnknownOneIsRefused) {
  SetTouch("m2505", 2990, 3010, 10);
  Connect();
  ks::CThostFtdcRspUserLoginField login = LogIn();
  PlaceOrder("m2505", ctp::kDirectionBuy, 3000, 1, "21");
  ASSERT_TRUE(WaitOrder("21", ctp::kOrderStatusNoTradeQueueing));
  ks::CThostFtdcInputOrderActionField cancel{};
  Put(cancel.BrokerID, kBroker);
  Put(cancel.InvestorID, kTrader);
  Put(cancel.InstrumentID, "m2505");
  Put(cancel.OrderRef, "21");
  // An order is identified by front, session and reference together. The first two come from the
  // login answer, and a reference alone would not say whose order is meant.
  cancel.FrontID = login.FrontID;
  cancel.SessionID = login.SessionID;
  cancel.ActionFlag = ctp::kActionFlagDelete;
  ASSERT_EQ(api_->ReqOrderAction(&cancel, next_id_++), 0);
  // Success is read from the order's own return, which changes to cancelled, and not from an
  // answer to the cancel request.
  ASSERT_TRUE(WaitOrder("21", ctp::kOrderStatusCanceled));

  // Only the reference changes, to one that no order has, so the refusal must be due to it. The
  // call itself still returns 0, because the refusal arrives later as an answer.
  Put(cancel.OrderRef, "99");
  int id = next_id_++;
  ASSERT_EQ(api_->ReqOrderAction(&cancel, id), 0);
  auto refused = Answer("OnRspOrderAction", id);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->error_id, simbroker::err::kOrderNotFound);
}

// The broker does not know this instrument, and its refusal sends the order record back. That
// shows whether the 40 characters survive both directions: passing through a field of 30 would
// return "cu2502-combination-leg-with-a-".
TEST_F(KingstarApi, LongInstrumentIdSurvivesTheRoundTrip) {
  Connect();
  LogIn();
  int id = PlaceOrder(kLongId, ctp::kDirectionBuy, 100, 1, "51");
  auto answer = Answer("OnRspOrderInsert", id);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->error_id, simbroker::err::kInstrumentNotFound);
  ASSERT_TRUE(answer->has_record);
  EXPECT_STREQ(answer->As<ks::CThostFtdcInputOrderField>().InstrumentID, kLongId);
  // The refusal is reported a second time as an error return without a request id, built
  // separately from the answer, so its instrument id is checked too.
  int at = spi_.log.WaitFor("OnErrRtnOrderInsert");
  ASSERT_GE(at, 0);
  EXPECT_STREQ(spi_.log.At(at).As<ks::CThostFtdcInputOrderField>().InstrumentID, kLongId);
}

TEST_F(KingstarApi, MarketDataArrivesInTheVendorsDepthRecord) {
  auto create = Bind<ks::CThostFtdcMdApi*(const char*, bool, bool)>("KSMarketDataAPI.so",
                                                                    "KS_CreateFtdcMdApi");
  KsMdSpi spi;
  // Declared after spi, so it is released before the callback object even if an ASSERT leaves the
  // test early.
  std::unique_ptr<ks::CThostFtdcMdApi, Releaser<ks::CThostFtdcMdApi>> md(create("", false, false));
  ASSERT_NE(md, nullptr);
  md->RegisterSpi(&spi);
  // The adapter registers its whole list as one front.
  std::string fronts = "127.0.0.1:1," + Front();
  md->RegisterFront(fronts.data());
  md->Init();
  ASSERT_GE(spi.log.WaitFor("OnFrontConnected"), 0);
  // This login carries just a user id and is not preceded by an authentication, unlike the
  // trader's.
  ks::CThostFtdcReqUserLoginField login{};
  Put(login.UserID, kTrader);
  ASSERT_EQ(md->ReqUserLogin(&login, 1), 0);
  ASSERT_GE(spi.log.WaitFor("OnRspUserLogin"), 0);
  // The call takes an array of writable char pointers, which string literals cannot provide.
  char cu[] = "cu2502";
  char* ids[] = {cu};
  ASSERT_EQ(md->SubscribeMarketData(ids, 1), 0);
  // The subscription must be confirmed before the quote is set, or the change could happen before
  // the client is subscribed.
  int sub = spi.log.WaitFor("OnRspSubMarketData");
  ASSERT_GE(sub, 0);
  EXPECT_STREQ(spi.log.At(sub).As<ks::CThostFtdcSpecificInstrumentField>().InstrumentID, "cu2502");
  SetTouch("cu2502", 71980, 72020, 6);
  // A depth record with other prices may arrive first, so the wait looks for the bid that was just
  // set and not simply for the first record.
  int at = spi.log.WaitFor("OnRtnDepthMarketData", 0, [](const Event& e) {
    return e.As<ks::CThostFtdcDepthMarketDataField>().BidPrice1 == 71980;
  });
  ASSERT_GE(at, 0);
  auto d = spi.log.At(at).As<ks::CThostFtdcDepthMarketDataField>();
  EXPECT_STREQ(d.InstrumentID, "cu2502");
  EXPECT_EQ(d.AskPrice1, 72020);
  EXPECT_EQ(d.AskVolume1, 6);
  // Released here while the broker is still running, since TearDown takes care of the trader
  // object only.
  md.reset();
}

// The conversion by field name, both ways: what each kind of field becomes.
struct ConversionCase {
  // Becomes the last part of the test's name, so it must be unique in the table and consist of
  // letters, digits or underscores.
  const char* name;
  // Run inside the test body, so a failed EXPECT in it counts against this case alone.
  std::function<void()> check;
};

// gtest finds this by argument type and prints the case's name; without it the parameter would be
// shown as raw bytes.
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class KingstarConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(KingstarConversion, FieldsByName) { GetParam().check(); }

INSTANTIATE_TEST_SUITE_P(
    Table, KingstarConversion,
    ::testing::Values(ConversionCase{"LongIdIsCutToTheCtpWidth",
                                     [] {
                                       ks::CThostFtdcInputOrderField v{};
                                       Put(v.InstrumentID, kLongId);
                                       ::CThostFtdcInputOrderField c;
                                       kingstar::Convert(v, &c);
                                       // The CTP field has room for 30 characters and a
                                       // terminator. The target was not initialised, so the
                                       // terminator has to be written by the conversion.
                                       EXPECT_EQ(std::string(c.InstrumentID),
                                                 std::string(kLongId).substr(0, 30));
                                     }},
                      ConversionCase{"VendorLayoutHoldsTheLongIdWhole",
                                     [] {
                                       ks::CThostFtdcOrderField a{};
                                       Put(a.InstrumentID, kLongId);
                                       ks::CThostFtdcOrderField b;
                                       // A plain copy of the bytes shows that the whole id lies
                                       // inside the record itself. The 81 bytes checked below are
                                       // 80 characters and a terminator.
                                       std::memcpy(&b, &a, sizeof(a));
                                       EXPECT_STREQ(b.InstrumentID, kLongId);
                                       EXPECT_EQ(sizeof(a.InstrumentID), 81u);
                                     }},
                      ConversionCase{"TextIsCutOnACharacterBoundary",
                                     [] {
                                       // 29 ASCII bytes then a two-byte character: 31 bytes do not
                                       // fit 30, and half a character is not kept.
                                       std::string id(29, 'x');
                                       // In UTF-8 this character would take three bytes. In GBK it
                                       // takes two, which gives the total of 31 that puts the cut
                                       // exactly between them.
                                       id += utf8_to_gbk("铜");
                                       ks::CThostFtdcInstrumentField v{};
                                       Put(v.InstrumentID, id);
                                       ::CThostFtdcInstrumentField c;
                                       kingstar::Convert(v, &c);
                                       EXPECT_EQ(std::string(c.InstrumentID), std::string(29, 'x'));
                                     }},
                      ConversionCase{"NumbersAndCodesAreCopied",
                                     [] {
                                       ::CThostFtdcOrderField c{};
                                       // A value with an exact binary form, so it can be compared
                                       // with EXPECT_EQ after the copy.
                                       c.LimitPrice = 3500.5;
                                       c.VolumeTotalOriginal = 7;
                                       c.BrokerOrderSeq = 1234;
                                       c.OrderStatus = '3';
                                       c.CombOffsetFlag[0] = '1';
                                       ks::CThostFtdcOrderField v;
                                       kingstar::Convert(c, &v);
                                       EXPECT_EQ(v.LimitPrice, 3500.5);
                                       EXPECT_EQ(v.VolumeTotalOriginal, 7);
                                       EXPECT_EQ(v.BrokerOrderSeq, 1234);
                                       EXPECT_EQ(v.OrderStatus, '3');
                                       EXPECT_STREQ(v.CombOffsetFlag, "1");
                                     }},
                      ConversionCase{"VendorOnlyFieldsStayEmpty",
                                     [] {
                                       ::CThostFtdcInputOrderField c{};
                                       Put(c.InstrumentID, "cu2502");
                                       ks::CThostFtdcInputOrderField v;
                                       // Fills the target with a visible pattern first. A field
                                       // that the conversion skipped would then read as a row of U
                                       // characters instead of an empty text, so the check on
                                       // ExchangeID shows that it is cleared.
                                       std::memset(&v, 0x55, sizeof(v));
                                       kingstar::Convert(c, &v);
                                       EXPECT_STREQ(v.ExchangeID, "");
                                       EXPECT_STREQ(v.InstrumentID, "cu2502");
                                     }},
                      ConversionCase{"ErrorTextWidensAndNarrows",
                                     [] {
                                       ::CThostFtdcRspInfoField c{};
                                       c.ErrorID = 31;
                                       Put(c.ErrorMsg, "CTP:x");
                                       ks::CThostFtdcRspInfoField v;
                                       kingstar::Convert(c, &v);
                                       EXPECT_EQ(v.ErrorID, 31);
                                       EXPECT_STREQ(v.ErrorMsg, "CTP:x");
                                       // The vendor's text field takes 200 characters, but the CTP
                                       // one keeps 80. The target c still holds the short message
                                       // from before, which has to be overwritten completely.
                                       Put(v.ErrorMsg, std::string(200, 'e'));
                                       kingstar::Convert(v, &c);
                                       EXPECT_EQ(std::string(c.ErrorMsg), std::string(80, 'e'));
                                     }}),
    [](const auto& info) { return std::string(info.param.name); });

// Sizes the Kingstar adapter relies on.
static_assert(sizeof(ks::CThostFtdcInputOrderField) == 248);
// A changed size stops the build before any test runs. The totals include padding, so a field that
// grows into padding would not be noticed by them.
static_assert(sizeof(ks::CThostFtdcOrderField) == 824);
static_assert(sizeof(ks::CThostFtdcInvestorPositionField) == 384);
static_assert(sizeof(ks::CThostFtdcInstrumentField) == 456);
static_assert(sizeof(ks::CThostFtdcDepthMarketDataField) == 464);
static_assert(sizeof(ks::CThostFtdcRspInfoField) == 260);
static_assert(sizeof(ks::CThostFtdcRspUserLoginField) == 156);
// Compares the two layouts with each other instead of with a number, so a change ahead of FrontID
// in only one of the records breaks the build.
static_assert(offsetof(ks::CThostFtdcRspUserLoginField, FrontID) ==
              offsetof(::CThostFtdcRspUserLoginField, FrontID));

}  // namespace
