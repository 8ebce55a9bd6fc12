// BA_YSWP.so through Tradehub.so against the simulated broker with the foreign set
// (ForeignTradeApi.so beside it in the program folder): the connect with the settings
// file of the server entry, the login and its two answers, the instruments of the
// exchange list, orders filled in parts, holds and money per currency, a cancel, a
// dropped connection and its automatic re-login, and the stop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/esunny/es_foreign_trade_api.h"
#include "common/gbk.h"
#include "tests/adapters/ctp_integration_support.h"
#include "tests/adapters/order_record_checks.h"

namespace {

using namespace adapter_test;

constexpr const char* kIntf = "YSWP";

class YswpIntegration : public CtpIntegration {
 protected:
  void Start(const std::string& config = "[ESHQ]\nEXCH=HKEX\n") {
    folder_.link("EsunnyQuot.so");
    folder_.link("TapQuoteAPI.so");
    folder_.write_file("srv.ini",
                       std::string("[APP]\nAppID=simclient\nCer=0000000000000000\nHQLoginName=") +
                           kSimAccount + "\nHQPassword=x\nAuthCode=tap\nsecretKey=key\n");
    folder_.write_file("bad.ini", "[APP]\nAppID=simclient\nCer=wrong\n");
    StartScene("BA_YSWP", "ForeignTradeApi.so", config, [](simbroker::SimBrokerConfig& c) {
      for (auto& spec : simbroker::ForeignInstruments(c.ResolvedTradingDay()))
        c.instruments.push_back(spec);
      for (auto& a : c.accounts)
        if (a.investor_id == kSimAccount) a.currencies = {{"HKD", 500000}, {"USD", 100000}};
    });
    ASSERT_NE(identities_.find("YSWP|"), std::string::npos);
  }

  void Connect(const char* file) {
    st_cpack connect = gateway_request(TID_Connect, kIntf);
    copy_field(connect.body.vsvarstr0, ("127.0.0.1:" + std::to_string(broker_->port())).c_str());
    copy_field(connect.body.scusttypes, file);
    const size_t from = records().Count();
    ASSERT_EQ(lib_->Fut_Request(&connect), 0);
    ASSERT_TRUE(wait_until([&] { return !records().OfSince(TID_OnFrontConnected, from).empty(); }));
  }
  // Logs in and returns the login answers that came after it (at least `answers`).
  std::vector<st_cpack> Login(size_t answers, const char* password = kSimPassword) {
    const size_t from = records().Count();
    st_cpack login = gateway_request(TID_ReqUserLogin, kIntf);
    CThostFtdcReqUserLoginField body{};
    copy_field(body.UserID, kSimAccount);
    copy_field(body.Password, password);
    put_body(login, body);
    EXPECT_EQ(lib_->Fut_Request(&login), 0);
    EXPECT_TRUE(wait_until(
        [&] { return records().OfSince(TID_ReqUserLogin, from).size() >= answers; }, 30000));
    return records().OfSince(TID_ReqUserLogin, from);
  }
  void LogInYswp() {
    Connect("srv.ini");
    auto answers = Login(2);
    ASSERT_EQ(answers.size(), 2u);
    for (const st_cpack& a : answers) ASSERT_EQ(+a.error_id, 0) << gbk_to_utf8(a.body.vsmess);
    ASSERT_TRUE(wait_until([&] { return !Instruments().empty(); }, 30000));
  }
  std::vector<CThostFtdcInstrumentField> Instruments() {
    std::vector<CThostFtdcInstrumentField> out;
    for (const st_cpack& p : records().Of(TID_ReqQryInstrument)) {
      CThostFtdcInstrumentField i;
      get_body(p, &i);
      out.push_back(i);
    }
    return out;
  }
  // "HKEX HSI 2701" of the broker's first HSI contract.
  std::string Hsi() {
    const std::string id = InstrumentOf("HSI");
    return "HKEX HSI " + id.substr(3);
  }
  std::vector<CThostFtdcOrderField> Orders(uint32_t rid) {
    std::vector<CThostFtdcOrderField> out;
    for (const st_cpack& p : records().Of(TID_OnRtnOrder)) {
      CThostFtdcOrderField o;
      get_body(p, &o);
      if (p.rid == rid || (o.RequestID == static_cast<int>(rid) && rid != 0)) out.push_back(o);
    }
    return out;
  }
  int OrderNo(uint32_t rid) {
    int seq = 0;
    EXPECT_TRUE(wait_until(
        [&] {
          for (const auto& o : Orders(rid))
            if (o.BrokerOrderSeq != 0) seq = o.BrokerOrderSeq;
          return seq != 0;
        },
        30000));
    return seq;
  }
  bool HasStatus(uint32_t rid, char status, int traded) {
    for (const auto& o : Orders(rid))
      if (o.OrderStatus == status && o.VolumeTraded == traded) return true;
    return false;
  }
  uint32_t Query(uint32_t rt) {
    st_cpack pack = gateway_request(rt, kIntf);
    CThostFtdcQryInvestorPositionField body{};  // InvestorID leads every query record
    copy_field(body.InvestorID, kSimAccount);
    put_body(pack, body);
    EXPECT_EQ(lib_->Fut_Request(&pack), 0);
    return pack.rid;
  }
  template <class T>
  std::vector<T> Answers(uint32_t rt, uint32_t rid) {
    std::vector<T> out;
    for (const st_cpack& p : records().Of(rt))
      if (p.rid == rid && p.rec_count == 1) {
        T body;
        get_body(p, &body);
        out.push_back(body);
      }
    return out;
  }
  // The 600005 answers since from: how many good ones, how many refused.
  struct LoginAnswers {
    size_t good = 0;
    size_t refused = 0;
  };
  LoginAnswers LoginAnswersSince(size_t from) {
    LoginAnswers a;
    for (const st_cpack& p : records().OfSince(TID_ReqUserLogin, from))
      ++(p.error_id == 0 ? a.good : a.refused);
    return a;
  }
  // Open trade connections of the Esunny flavour.
  int OpenTradeSessions() {
    int n = 0;
    for (const auto& s : broker_->Sessions())
      if (s.connected && s.flavour == 5) ++n;
    return n;
  }
};

TEST_F(YswpIntegration, SettingsFileChecksTheCertificateThenLogsIn) {
  Start();
  Connect("bad.ini");
  auto refused = Login(1);
  ASSERT_FALSE(refused.empty());
  EXPECT_NE(+refused[0].error_id, 0);
  EXPECT_NE(gbk_to_utf8(refused[0].body.vsmess).find("登录失败"), std::string::npos);

  LogInYswp();
  // The exchange list keeps HKEX's contracts only.
  bool hsi = false;
  for (const auto& i : Instruments()) {
    EXPECT_STREQ(i.ExchangeID, "HKEX") << i.InstrumentID;
    if (Hsi() == i.InstrumentID) {
      hsi = true;
      EXPECT_EQ(i.VolumeMultiple, 50);
      EXPECT_DOUBLE_EQ(i.PriceTick, 1.0);
    }
  }
  EXPECT_TRUE(hsi);
}

TEST_F(YswpIntegration, OrderFilledInPartsThenHoldsMoneyAndACancel) {
  Start();
  LogInYswp();
  const std::string hsi = Hsi();
  const std::string broker_id = InstrumentOf("HSI");
  const double bid = broker_->GetQuote(broker_id)->bid[0];
  const uint32_t rid = PlaceOrder(kIntf, hsi, '0', '0', 3, bid);
  const int seq = OrderNo(rid);
  ASSERT_NE(seq, 0);
  ASSERT_EQ(broker_->FillOrder(seq, bid, 1), 0);
  EXPECT_TRUE(wait_until([&] { return HasStatus(rid, '1', 1); }, 30000));
  ASSERT_EQ(broker_->FillOrder(seq, bid, 0), 0);
  EXPECT_TRUE(wait_until([&] { return HasStatus(rid, '0', 3); }, 30000));
  ASSERT_TRUE(wait_until(
      [&] {
        int volume = 0;
        for (const st_cpack& p : records().Of(TID_OnRtnTrade)) {
          CThostFtdcTradeField t;
          get_body(p, &t);
          if (t.BrokerOrderSeq == seq) volume += t.Volume;
        }
        return volume == 3;
      },
      30000));
  for (const st_cpack& p : records().Of(TID_OnRtnTrade)) {
    CThostFtdcTradeField t;
    get_body(p, &t);
    EXPECT_EQ(hsi, t.InstrumentID);
    EXPECT_EQ(t.Direction, '0');
  }

  const uint32_t holds = Query(TID_ReqQryInvestorPosition);
  ASSERT_TRUE(wait_until(
      [&] {
        for (const auto& p :
             Answers<CThostFtdcInvestorPositionField>(TID_ReqQryInvestorPosition, holds))
          if (hsi == p.InstrumentID && p.PosiDirection == '2' && p.Position == 3) return true;
        return false;
      },
      30000));
  const uint32_t money = Query(TID_ReqQryTradingAccount);
  ASSERT_TRUE(wait_until(
      [&] {
        for (const auto& a :
             Answers<CThostFtdcTradingAccountField>(TID_ReqQryTradingAccount, money))
          if (std::string(a.CurrencyID) == "HKD") return a.CurrMargin > 0;
        return false;
      },
      30000));

  const uint32_t resting = PlaceOrder(kIntf, hsi, '0', '0', 1, bid - 10);
  const int resting_seq = OrderNo(resting);
  st_cpack cancel = gateway_request(TID_ReqOrderAction, kIntf);
  CThostFtdcInputOrderActionField action{};
  action.OrderActionRef = resting_seq;
  copy_field(action.InstrumentID, hsi.c_str());
  put_body(cancel, action);
  ASSERT_EQ(lib_->Fut_Request(&cancel), 0);
  EXPECT_TRUE(wait_until(
      [&] {
        for (const st_cpack& p : records().Of(TID_ReqOrderAction))
          if (p.rid == cancel.rid && p.error_id == 0) return true;
        return false;
      },
      30000));
  EXPECT_TRUE(wait_until(
      [&] {
        for (const st_cpack& p : records().Of(TID_OnRtnOrder)) {
          CThostFtdcOrderField o;
          get_body(p, &o);
          if (o.BrokerOrderSeq == resting_seq && o.OrderStatus == '5') return true;
        }
        return false;
      },
      30000));
  // Status and traded volume agree in every order record.
  for (const st_cpack& p : records().Of(TID_OnRtnOrder)) {
    CThostFtdcOrderField o;
    get_body(p, &o);
    EXPECT_TRUE(status_agrees_with_traded(o))
        << o.BrokerOrderSeq << " status " << o.OrderStatus << " traded " << o.VolumeTraded;
  }
}

TEST_F(YswpIntegration, DroppedConnectionLogsInAgainWithOneApiObject) {
  Start();
  LogInYswp();
  EXPECT_EQ(OpenTradeSessions(), 1);
  const size_t from = records().Count();
  ASSERT_GT(broker_->DropConnections(kSimAccount), 0);
  ASSERT_TRUE(wait_until([&] { return LoginAnswersSince(from).good >= 2; }, 30000));
  EXPECT_FALSE(records().OfSince(TID_OnFrontConnected, from).empty());
  // Every object the retries made but the last was released with its connection.
  EXPECT_TRUE(wait_until([&] { return OpenTradeSessions() == 1; }, 30000));
}

// The broker drops the account: the loss is posted at once. The terminal connects and
// logs in again on that 400001 while the adapter logs in again by itself: one login goes
// out on the new connection, the caller's is answered without a refusal, and an order
// trades again.
TEST_F(YswpIntegration, ALostConnectionIsPostedAndTheCallersLoginMeetsNoRefusal) {
  Start();
  LogInYswp();
  const size_t from = records().Count();
  ASSERT_GT(broker_->DropConnections(kSimAccount), 0);
  ASSERT_TRUE(wait_until([&] {
    for (const st_cpack& p : records().OfSince(TID_OnFrontDisconnected, from))
      if (p.error_id != 0) return true;
    return false;
  }));
  Connect("srv.ini");  // what the terminal's account list does on the 400001
  Login(1);
  // The login and its InitFinished.
  ASSERT_TRUE(wait_until([&] { return LoginAnswersSince(from).good >= 2; }, 30000));
  const double bid = broker_->GetQuote(InstrumentOf("HSI"))->bid[0];
  EXPECT_NE(OrderNo(PlaceOrder(kIntf, Hsi(), '0', '0', 1, bid - 10)), 0);
  EXPECT_EQ(LoginAnswersSince(from).refused, 0u);
  EXPECT_TRUE(wait_until([&] { return OpenTradeSessions() == 1; }, 30000));
}

// The broker stops for longer than one retry interval: the loss is posted, the retries go
// on, and once the broker is back the adapter logs in again by itself.
TEST_F(YswpIntegration, BrokerStoppedAndBackLogsInAgainByItself) {
  Start();
  LogInYswp();
  const uint16_t port = broker_->port();
  const size_t from = records().Count();
  broker_->Stop();
  ASSERT_TRUE(
      wait_until([&] { return !records().OfSince(TID_OnFrontDisconnected, from).empty(); }));
  const size_t lost = records().Count();
  // Two retries: at least one whole interval passed with the broker away.
  ASSERT_TRUE(
      wait_until([&] { return LogLines("YSWP", "连接已断开，开始重新连接").size() >= 2; }, 30000));
  EXPECT_TRUE(records().OfSince(TID_ReqUserLogin, lost).empty());
  ASSERT_TRUE(broker_->Start(port));
  ASSERT_TRUE(wait_until([&] { return LoginAnswersSince(lost).good >= 2; }, 30000));
  const double bid = broker_->GetQuote(InstrumentOf("HSI"))->bid[0];
  EXPECT_NE(OrderNo(PlaceOrder(kIntf, Hsi(), '0', '0', 1, bid - 10)), 0);
}

// A connect and a login sent together, while the broker is away: the login is not sent
// on a connection that is not up (the library refused it at once, and the account's
// login failed), it waits, and once the broker is there it goes out on the connection
// and logs in.
TEST_F(YswpIntegration, ALoginSentBeforeTheConnectionIsUpWaitsForIt) {
  Start();
  const uint16_t port = broker_->port();
  broker_->Stop();
  const size_t from = records().Count();
  st_cpack connect = gateway_request(TID_Connect, kIntf);
  copy_field(connect.body.vsvarstr0, ("127.0.0.1:" + std::to_string(port)).c_str());
  copy_field(connect.body.scusttypes, "srv.ini");
  ASSERT_EQ(lib_->Fut_Request(&connect), 0);
  st_cpack login = gateway_request(TID_ReqUserLogin, kIntf);
  CThostFtdcReqUserLoginField body{};
  copy_field(body.UserID, kSimAccount);
  copy_field(body.Password, kSimPassword);
  put_body(login, body);
  ASSERT_EQ(lib_->Fut_Request(&login), 0);
  // The adapter has taken the login: answered (refused), or waiting for the connection.
  ASSERT_TRUE(wait_until([&] {
    return !records().OfSince(TID_ReqUserLogin, from).empty() ||
           !LogLines("YSWP", "waits for the connection").empty();
  }));
  EXPECT_EQ(LoginAnswersSince(from).refused, 0u);
  ASSERT_TRUE(broker_->Start(port));
  ASSERT_TRUE(wait_until([&] { return LoginAnswersSince(from).good >= 2; }, 30000));
  EXPECT_EQ(LoginAnswersSince(from).refused, 0u);
  EXPECT_EQ(+records().OfSince(TID_ReqUserLogin, from)[0].rid, +login.rid);
  EXPECT_EQ(OpenTradeSessions(), 1);
}

// A front whose port is no port is refused with the reason, never connected elsewhere
// ("70000" went to port 4464) or left waiting ("abc" went to port 0, which the library
// refused without a word).
TEST_F(YswpIntegration, ABadFrontIsAnsweredNeverConnected) {
  Start();
  for (const char* port : {"70000", "abc"}) {
    SCOPED_TRACE(port);
    const size_t from = records().Count();
    st_cpack connect = gateway_request(TID_Connect, kIntf);
    copy_field(connect.body.vsvarstr0, (std::string("127.0.0.1:") + port).c_str());
    copy_field(connect.body.scusttypes, "srv.ini");
    ASSERT_EQ(lib_->Fut_Request(&connect), 0);
    ASSERT_TRUE(wait_until([&] { return !records().OfSince(TID_ReqUserLogin, from).empty(); }));
    const st_cpack refused = records().OfSince(TID_ReqUserLogin, from)[0];
    EXPECT_EQ(+refused.rid, +connect.rid);
    EXPECT_EQ(+refused.error_id, ESForeign::kEsBadArgument);
    EXPECT_NE(gbk_to_utf8(refused.body.vsmess).find("前置地址无效"), std::string::npos);
    EXPECT_FALSE(records().OfSince(TID_OnFrontDisconnected, from).empty());
    EXPECT_TRUE(records().OfSince(TID_OnFrontConnected, from).empty());
  }
  EXPECT_EQ(OpenTradeSessions(), 0);
}

TEST_F(YswpIntegration, StopLeavesNoConnectionOpen) {
  Start();
  LogInYswp();
  ASSERT_EQ(OpenTradeSessions(), 1);
  ASSERT_TRUE(lib_->stop_tradeapi());
  EXPECT_TRUE(wait_until([&] { return OpenTradeSessions() == 0; }, 30000));
}

// Market data through each quote back end: the connect and login, a subscription of an
// HKEX instrument whose quote side says HKFE, its quotes under the trade side's text, and
// the subscription restored after the connections were dropped and the GUI connected the
// market data again.
class YswpQuoteIntegration : public YswpIntegration,
                             public ::testing::WithParamInterface<const char*> {
 protected:
  bool Tap() const { return std::string(GetParam()) == "TapQuote"; }
  void MdConnect() {
    const size_t from = records().Count();
    st_cpack connect = gateway_request(TID_MdConnect, kIntf);
    copy_field(connect.body.vsvarstr0, ("127.0.0.1:" + std::to_string(broker_->port())).c_str());
    ASSERT_EQ(lib_->Fut_Request(&connect), 0);
    ASSERT_TRUE(
        wait_until([&] { return !records().OfSince(TID_MdReqUserLogin, from).empty(); }, 30000));
    EXPECT_EQ(+records().OfSince(TID_MdReqUserLogin, from)[0].error_id, 0);
  }
  void SetLast(const std::string& id, double last) {
    simbroker::Quote q;
    q.last = last;
    q.bid[0] = last - 1;
    q.bid_volume[0] = 3;
    q.ask[0] = last + 1;
    q.ask_volume[0] = 4;
    q.open = q.high = q.low = last;
    ASSERT_TRUE(broker_->SetQuote(id, q));
  }
  bool QuoteSeen(const std::string& text, double last) {
    for (const st_cpack& p : records().Of(TID_OnRtnDepthMarketData)) {
      CThostFtdcDepthMarketDataField d;
      get_body(p, &d);
      if (text == d.InstrumentID && d.LastPrice == last && d.BidPrice1 == last - 1) return true;
    }
    return false;
  }
};

TEST_P(YswpQuoteIntegration, SubscribeQuoteAndRestoreAfterADrop) {
  std::string config =
      std::string("[ESHQ]\nEXCH=HKEX\nEYHQMODE=") + GetParam() + "\nEXCHTRANSFORM=HKFE=HKEX\n";
  // TAP names the exchange as its quote side does; EsunnyQuot quotes carry the text the
  // subscription gave.
  if (Tap()) config += "EXCHTRANSFORM_HQ_SUB=HKEX=HKFE\n";
  Start(config);
  LogInYswp();
  MdConnect();
  const std::string hsi = Hsi();
  const std::string id = InstrumentOf("HSI");
  SetLast(id, 20100);
  st_cpack subscribe = gateway_request(TID_SubscribeMarketData, kIntf);
  subscribe.body.lserial0 = 1;
  copy_field(subscribe.body.vsvarstr0, hsi.c_str());
  ASSERT_EQ(lib_->Fut_Request(&subscribe), 0);
  ASSERT_TRUE(wait_until([&] { return QuoteSeen(hsi, 20100); }, 30000));

  ASSERT_GT(broker_->DropConnections(kSimAccount), 0);
  ASSERT_TRUE(wait_until([&] { return !records().Of(TID_MdOnFrontDisconnected).empty(); }, 30000));
  MdConnect();  // the GUI connects the market data again; no new subscription from it
  SetLast(id, 20200);
  EXPECT_TRUE(wait_until([&] { return QuoteSeen(hsi, 20200); }, 30000));
}

INSTANTIATE_TEST_SUITE_P(Modes, YswpQuoteIntegration, ::testing::Values("TapQuote", "EsunnyQuot"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
