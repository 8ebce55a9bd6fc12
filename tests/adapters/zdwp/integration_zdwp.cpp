// BA_ZDWP.so through Tradehub.so against the simulated broker with the foreign set
// (ShZdTradeLib.so beside it in the program folder): the login and what the periodic
// queries learn, orders filled in parts, a cancel, a market order, quotes subscribed
// before and after the instrument answer, and two accounts side by side.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/gbk.h"
#include "tests/adapters/ctp_integration_support.h"
#include "tests/adapters/order_record_checks.h"

namespace {

using namespace adapter_test;

// Goes into every pack as intf_id, and is also the name under which the adapter's log lines are
// looked up.
constexpr const char* kIntf = "ZDWP";
constexpr const char* kSecondAccount = "000202";
constexpr const char* kSecondPassword = "sim202";

// Leaves rid cleared; the callers read it back from the pack after Fut_Request has filled it in.
st_cpack request(uint32_t rt, const char* account) {
  st_cpack pack;
  clear_cpack(pack);
  pack.rt = rt;
  copy_field(pack.account, account);
  copy_field(pack.intf_id, kIntf);
  return pack;
}

template <class T>
T body_of(const st_cpack& p) {
  T out{};
  get_body(p, &out);
  return out;
}

// Requests go in through lib_->Fut_Request and whatever comes back piles up in records(). Since
// the periodic queries keep adding records, a test takes records().Count() before a step and
// searches from there, polling with wait_until instead of expecting a fixed sequence.
class ZdwpIntegration : public CtpIntegration {
 protected:
  void Start() {
    StartScene("BA_ZDWP", "ShZdTradeLib.so", "[ZDHQ]\r\nEXCH=HKEX,SGX\r\n",
               [](simbroker::SimBrokerConfig& c) {
                 // The contracts are built for the trading day the broker itself resolves, so both
                 // agree on which ones are listed.
                 for (const auto& s : simbroker::ForeignInstruments(c.ResolvedTradingDay()))
                   c.instruments.push_back(s);
                 // Replaces the currencies of all accounts. The 500000 HKD is the figure that the
                 // tests compare Available with.
                 for (auto& a : c.accounts) a.currencies = {{"HKD", 500000}, {"USD", 100000}};
               });
    // Remembered here because a test stops the broker and has to start it again at the same
    // address.
    port_ = broker_->port();
  }

  // Keeps arrival order, so the first element is the oldest match and back() the newest.
  std::vector<st_cpack> OfAccount(uint32_t rt, const char* account, size_t from = 0) {
    std::vector<st_cpack> out;
    for (const st_cpack& p : records().OfSince(rt, from))
      if (std::string(p.account) == account) out.push_back(p);
    return out;
  }
  template <class T>
  std::vector<T> Bodies(uint32_t rt, const char* account, size_t from = 0) {
    // Packs whose rec_count is not 1, such as an answer without a record, are skipped; decoding
    // them would yield a body that means nothing.
    std::vector<T> out;
    for (const st_cpack& p : OfAccount(rt, account, from))
      if (p.rec_count == 1) out.push_back(body_of<T>(p));
    return out;
  }

  void Connect(const char* account) {
    // Counted before sending, so the answer to an earlier connect of the same account can't end
    // the wait.
    const size_t from = records().Count();
    SendConnect(account, TID_Connect);
    ASSERT_TRUE(
        wait_until([&] { return !OfAccount(TID_OnFrontConnected, account, from).empty(); }));
  }
  void ConnectQuotes(const char* account) {
    const size_t from = records().Count();
    SendConnect(account, TID_MdConnect);
    // The quote connect is answered under its own request type, while the trade connect is
    // answered with TID_OnFrontConnected.
    ASSERT_TRUE(wait_until([&] { return !OfAccount(TID_MdConnect, account, from).empty(); }));
  }
  void SendConnect(const char* account, uint32_t rt) {
    st_cpack connect = request(rt, account);
    copy_field(connect.body.vsvarstr0, ("127.0.0.1:" + std::to_string(port_)).c_str());
    // An ASSERT in a helper leaves only the helper; the calling test runs on and is marked as
    // failed.
    ASSERT_EQ(lib_->Fut_Request(&connect), 0);
  }
  void Subscribe(const char* account, const std::string& instrument) {
    st_cpack pack = request(TID_SubscribeMarketData, account);
    pack.body.lserial0 = 1;
    copy_field(pack.body.vsvarstr0, instrument.c_str());
    ASSERT_EQ(lib_->Fut_Request(&pack), 0);
  }
  // Does not wait, so that a test can also send a wrong password and look at the answer itself.
  void SendLogin(const char* account, const char* password) {
    st_cpack login = request(TID_ReqUserLogin, account);
    CThostFtdcReqUserLoginField body{};
    copy_field(body.UserID, account);
    copy_field(body.Password, password);
    put_body(login, body);
    ASSERT_EQ(lib_->Fut_Request(&login), 0);
  }
  // Logs the account in and waits until the periodic queries have brought its
  // instruments and its HKD funds (so orders find exchange and currency account).
  void LogInZd(const char* account = kSimAccount, const char* password = kSimPassword,
               bool connect = true) {
    // Pass false when the test has connected already, for instance after a refused login or when
    // it subscribed before logging in.
    if (connect) Connect(account);
    const size_t from = records().Count();
    SendLogin(account, password);
    ASSERT_TRUE(
        wait_until([&] { return !OfAccount(TID_ReqUserLogin, account, from).empty(); }, 30000));
    // The first login answer after from, so a refusal from an earlier attempt is not mistaken for
    // this one.
    const st_cpack answer = OfAccount(TID_ReqUserLogin, account, from).at(0);
    ASSERT_EQ(+answer.error_id, 0) << gbk_to_utf8(answer.body.vsmess);
    // Only funds are awaited here, and from any time in the test. A test that needs an instrument
    // waits for InstrumentKnown as well.
    ASSERT_TRUE(wait_until([&] { return Funds(account, "HKD").size() > 0; }, 30000));
  }
  // Each currency has its own record. Without from, [0] is the first answer of the test; back() is
  // the latest one.
  std::vector<CThostFtdcTradingAccountField> Funds(const char* account, const char* currency,
                                                   size_t from = 0) {
    std::vector<CThostFtdcTradingAccountField> out;
    for (const auto& f :
         Bodies<CThostFtdcTradingAccountField>(TID_ReqQryTradingAccount, account, from))
      if (std::string(f.CurrencyID) == currency) out.push_back(f);
    return out;
  }
  // Searches the answers to kSimAccount, whichever account is going to trade.
  bool InstrumentKnown(const std::string& id) {
    for (const auto& i : Bodies<CThostFtdcInstrumentField>(TID_ReqQryInstrument, kSimAccount))
      if (id == i.InstrumentID) return true;
    return false;
  }
  // Sends an order; returns its request id.
  uint32_t SendOrder(const char* account, const std::string& instrument, char direction,
                     double price, int volume) {
    st_cpack pack = request(TID_ReqOrderInsert, account);
    CThostFtdcInputOrderField order{};
    copy_field(order.InvestorID, account);
    copy_field(order.InstrumentID, instrument.c_str());
    order.Direction = direction;
    // CTP's '0' opens a position.
    order.CombOffsetFlag[0] = '0';
    // A price of 0 makes it a market order, as CancelAndMarketOrder uses it.
    order.LimitPrice = price;
    order.VolumeTotalOriginal = volume;
    put_body(pack, order);
    EXPECT_EQ(lib_->Fut_Request(&pack), 0);
    // Fut_Request wrote the id into the pack, so it has to be read after the call.
    return pack.rid;
  }
  // The order returns of a request id (the library echoes it).
  std::vector<CThostFtdcOrderField> ReturnsOf(uint32_t rid) {
    std::vector<CThostFtdcOrderField> out;
    for (const st_cpack& p : records().Of(TID_OnRtnOrder))
      if (p.rid == rid) out.push_back(body_of<CThostFtdcOrderField>(p));
    return out;
  }
  // A buy limit order resting at the bid; its order number.
  int RestingOrder(const char* account, const std::string& instrument, int volume, uint32_t* rid) {
    *rid = SendOrder(account, instrument, '0', broker_->GetQuote(instrument)->bid[0], volume);
    // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
    // Without a return the result is 0, which callers check for.
    EXPECT_TRUE(wait_until([&] { return !ReturnsOf(*rid).empty(); }, 30000));
    return ReturnsOf(*rid).empty() ? 0 : ReturnsOf(*rid)[0].BrokerOrderSeq;
  }
  // True if any answer since from shows exactly this volume, not just the latest: after fills of 2
  // and 3 lots both 2 and 5 can be found. Pass from to rule out older answers.
  bool HasPosition(const char* account, const std::string& instrument, char direction, int volume,
                   size_t from = 0) {
    for (const auto& p :
         Bodies<CThostFtdcInvestorPositionField>(TID_ReqQryInvestorPosition, account, from))
      if (instrument == p.InstrumentID && p.PosiDirection == direction && p.Position == volume)
        return true;
    return false;
  }
  std::string Hsi() { return InstrumentOf("HSI"); }
  std::string Mhi() { return InstrumentOf("MHI"); }

  // The first record of a type of the account since from with this error id (and rid).
  bool Posted(uint32_t rt, int error_id, size_t from, uint32_t rid = 0) {
    // Looks at kSimAccount only. A rid of 0 accepts any request, and error id 0 asks for a
    // success.
    for (const st_cpack& p : OfAccount(rt, kSimAccount, from))
      if (p.error_id == error_id && (rid == 0 || p.rid == rid)) return true;
    return false;
  }

  uint16_t port_ = 0;  // the broker's, kept over a stop
};

// A refused login must leave the connection usable: the right password is then sent without a new
// connect.
TEST_F(ZdwpIntegration, LoginLearnsCurrencyAccountsAndInstruments) {
  Start();
  ASSERT_NE(identities_.find("ZDWP|"), std::string::npos);
  Connect(kSimAccount);
  st_cpack auth = request(TID_ReqAuthenticate, kSimAccount);
  ASSERT_EQ(lib_->Fut_Request(&auth), 0);
  ASSERT_TRUE(wait_until([&] { return !records().Of(TID_ReqAuthenticate).empty(); }));

  SendLogin(kSimAccount, "wrong");
  // This is the first login of the test, so index 0 below is the answer to the wrong password.
  ASSERT_TRUE(wait_until([&] { return !records().Of(TID_ReqUserLogin).empty(); }, 30000));
  EXPECT_NE(+records().Of(TID_ReqUserLogin)[0].error_id, 0);
  LogInZd(kSimAccount, kSimPassword, false);

  ASSERT_TRUE(wait_until([&] { return InstrumentKnown(Hsi()); }, 30000));
  // The scene's EXCH setting lists HKEX and SGX, so an instrument of another exchange would mean
  // that the filter was not applied.
  for (const auto& i : Bodies<CThostFtdcInstrumentField>(TID_ReqQryInstrument, kSimAccount)) {
    const std::string exchange = i.ExchangeID;
    EXPECT_TRUE(exchange == "HKEX" || exchange == "SGX") << i.InstrumentID << " " << exchange;
    if (Hsi() == i.InstrumentID) {
      // For these instruments the field holds the currency, which leads an order to the right
      // currency account.
      EXPECT_STREQ(i.UnderlyingInstrID, "HKD");
    }
  }
  // LogInZd waits for HKD only, so the second currency needs its own wait.
  ASSERT_TRUE(wait_until([&] { return !Funds(kSimAccount, "USD").empty(); }, 30000));
  // Nothing has traded yet, so the first answer must show the full starting amount.
  EXPECT_EQ(Funds(kSimAccount, "HKD")[0].Available, 500000);
}

// One order of 5 lots is filled with 2 and then 3. Order returns carry the running total (2, then
// 5), trade returns the single fill, and positions and funds follow through the periodic queries.
TEST_F(ZdwpIntegration, OrdersFillInPartsWithPositionsAndFundsFollowing) {
  Start();
  LogInZd();
  ASSERT_TRUE(wait_until([&] { return InstrumentKnown(Hsi()); }, 30000));
  const std::string hsi = Hsi();
  uint32_t rid = 0;
  const int seq = RestingOrder(kSimAccount, hsi, 5, &rid);
  ASSERT_NE(seq, 0);
  // CTP's '3': resting, nothing traded. Below, '1' is partly traded and still resting, '0' fully
  // traded.
  EXPECT_EQ(ReturnsOf(rid)[0].OrderStatus, '3');
  const size_t from = records().Count();
  const double price = broker_->GetQuote(hsi)->bid[0];

  ASSERT_EQ(broker_->FillOrder(seq, price, 2), 0);
  ASSERT_TRUE(wait_until(
      [&] {
        for (const auto& o : Bodies<CThostFtdcOrderField>(TID_OnRtnOrder, kSimAccount, from))
          if (o.BrokerOrderSeq == seq && o.VolumeTraded == 2 && o.OrderStatus == '1') return true;
        return false;
      },
      30000));
  // '2' is a long position in CTP's codes, '3' a short one.
  ASSERT_TRUE(wait_until([&] { return HasPosition(kSimAccount, hsi, '2', 2, from); }, 30000));

  ASSERT_EQ(broker_->FillOrder(seq, price, 3), 0);
  ASSERT_TRUE(wait_until(
      [&] {
        for (const auto& o : Bodies<CThostFtdcOrderField>(TID_OnRtnOrder, kSimAccount, from))
          if (o.BrokerOrderSeq == seq && o.VolumeTraded == 5 && o.OrderStatus == '0') return true;
        return false;
      },
      30000));
  const auto trades = Bodies<CThostFtdcTradeField>(TID_OnRtnTrade, kSimAccount, from);
  ASSERT_EQ(trades.size(), 2u);
  // The sum is checked and not the order of the two: 2 + 3 = 5.
  EXPECT_EQ(trades[0].Volume + trades[1].Volume, 5);
  ASSERT_TRUE(wait_until([&] { return HasPosition(kSimAccount, hsi, '2', 5, from); }, 30000));
  // HKD funds follow: the margin of the five lots is held.
  ASSERT_TRUE(wait_until(
      [&] {
        const auto funds = Funds(kSimAccount, "HKD", from);
        // Uses the newest answer, because a funds query between the fills and now may still show
        // the old figures.
        return !funds.empty() && funds.back().CurrMargin > 0 && funds.back().Available < 500000;
      },
      30000));

  // Later order query answers keep the traded volume.
  const size_t filled = records().Count();
  st_cpack query = request(TID_ReqQryOrder, kSimAccount);
  ASSERT_EQ(lib_->Fut_Request(&query), 0);
  ASSERT_TRUE(wait_until(
      [&] {
        for (const auto& o : Bodies<CThostFtdcOrderField>(TID_ReqQryOrder, kSimAccount, filled))
          if (o.BrokerOrderSeq == seq) return true;
        return false;
      },
      30000));
  // Answers recorded after the full fill must all say 5; one that fell back to 0 would undo what
  // the order returns had reported.
  for (const auto& o : Bodies<CThostFtdcOrderField>(TID_ReqQryOrder, kSimAccount, filled))
    if (o.BrokerOrderSeq == seq) {
      EXPECT_EQ(o.VolumeTraded, 5) << "order query answer";
    }
}

// The order is cancelled without a fill, so the account is flat when the market sell goes out and
// the sell must open a short position.
TEST_F(ZdwpIntegration, CancelAndMarketOrder) {
  Start();
  LogInZd();
  ASSERT_TRUE(wait_until([&] { return InstrumentKnown(Hsi()); }, 30000));
  const std::string hsi = Hsi();
  uint32_t rid = 0;
  const int seq = RestingOrder(kSimAccount, hsi, 1, &rid);
  ASSERT_NE(seq, 0);

  st_cpack cancel = request(TID_ReqOrderAction, kSimAccount);
  CThostFtdcInputOrderActionField action{};
  // The cancel names its order by the broker's number, the one that came back as BrokerOrderSeq.
  action.OrderActionRef = seq;
  put_body(cancel, action);
  ASSERT_EQ(lib_->Fut_Request(&cancel), 0);
  ASSERT_TRUE(wait_until(
      [&] {
        // Matched by the request id that Fut_Request gave this cancel.
        for (const st_cpack& p : records().Of(TID_ReqOrderAction))
          if (p.rid == cancel.rid) return true;
        return false;
      },
      30000));
  for (const st_cpack& p : records().Of(TID_ReqOrderAction))
    if (p.rid == cancel.rid) {
      EXPECT_EQ(+p.error_id, 0);
    }
  ASSERT_TRUE(wait_until(
      [&] {
        // '5' is cancelled with nothing traded; a cancel after a part fill ends in '2' instead.
        for (const auto& o : Bodies<CThostFtdcOrderField>(TID_OnRtnOrder, kSimAccount))
          if (o.BrokerOrderSeq == seq && o.OrderStatus == '5') return true;
        return false;
      },
      30000));

  // A market order (no price) trades at once.
  const size_t from = records().Count();
  // '1' is a sell, and the 0 is the missing price.
  SendOrder(kSimAccount, hsi, '1', 0, 1);
  ASSERT_TRUE(wait_until(
      [&] { return !Bodies<CThostFtdcTradeField>(TID_OnRtnTrade, kSimAccount, from).empty(); },
      30000));
  EXPECT_EQ(Bodies<CThostFtdcTradeField>(TID_OnRtnTrade, kSimAccount, from)[0].Direction, '1');
  ASSERT_TRUE(wait_until([&] { return HasPosition(kSimAccount, hsi, '3', 1, from); }, 30000));
}

TEST_F(ZdwpIntegration, QuotesSubscribedBeforeAndAfterTheInstrumentAnswer) {
  Start();
  Connect(kSimAccount);
  ConnectQuotes(kSimAccount);
  const std::string hsi = Hsi();
  const std::string mhi = Mhi();
  Subscribe(kSimAccount, hsi);  // the instrument is not known yet: kept for its answer
  // No new connect: the subscription above must survive the login on the existing session.
  LogInZd(kSimAccount, kSimPassword, false);
  auto quoted = [&](const std::string& id) {
    // A record with a zero LastPrice does not count as a quote.
    for (const auto& d :
         Bodies<CThostFtdcDepthMarketDataField>(TID_OnRtnDepthMarketData, kSimAccount))
      if (id == d.InstrumentID && d.LastPrice > 0) return true;
    return false;
  };
  ASSERT_TRUE(wait_until([&] { return quoted(hsi); }, 30000));
  // Waits until the instrument is known, so that this subscription takes the other path and needs
  // no later answer.
  ASSERT_TRUE(wait_until([&] { return InstrumentKnown(mhi); }, 30000));
  Subscribe(kSimAccount, mhi);
  ASSERT_TRUE(wait_until([&] { return quoted(mhi); }, 30000));
}

TEST_F(ZdwpIntegration, TwoAccountsQueryOnlyTheirOwnCurrencyAccounts) {
  Start();
  LogInZd(kSimAccount, kSimPassword);
  LogInZd(kSecondAccount, kSecondPassword);
  ASSERT_TRUE(wait_until([&] { return InstrumentKnown(Hsi()); }, 30000));
  const std::string hsi = Hsi();
  uint32_t rid = 0;
  // The volumes differ, 2 and 3 lots, so a position delivered to the wrong account is recognised
  // by its size.
  const int first = RestingOrder(kSimAccount, hsi, 2, &rid);
  const int second = RestingOrder(kSecondAccount, hsi, 3, &rid);
  ASSERT_NE(first, 0);
  ASSERT_NE(second, 0);
  const double price = broker_->GetQuote(hsi)->bid[0];
  ASSERT_EQ(broker_->FillOrder(first, price, 2), 0);
  ASSERT_EQ(broker_->FillOrder(second, price, 3), 0);
  ASSERT_TRUE(wait_until([&] { return HasPosition(kSimAccount, hsi, '2', 2); }, 30000));
  ASSERT_TRUE(wait_until([&] { return HasPosition(kSecondAccount, hsi, '2', 3); }, 30000));
  // These two mean something only after both positions have arrived; checked earlier they would
  // pass on missing data.
  EXPECT_FALSE(HasPosition(kSimAccount, hsi, '2', 3));
  EXPECT_FALSE(HasPosition(kSecondAccount, hsi, '2', 2));

  // Every position query named one of the account's own currency accounts.
  const auto lines = LogLines("ZDWP", "查询持仓");
  // Without this the loop would pass when no query had been logged.
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    const size_t at = line.find("查询持仓 ");
    ASSERT_NE(at, std::string::npos);
    const std::string rest = line.substr(at + std::string("查询持仓 ").size());
    const size_t comma = rest.find(", ");
    ASSERT_NE(comma, std::string::npos) << line;
    const std::string investor = rest.substr(0, comma);
    // The text after the comma must start with the investor again. For "000202, " the comma is at
    // 6, so the six characters from 8 on must be 000202; what follows them is not checked.
    EXPECT_EQ(rest.compare(comma + 2, investor.size(), investor), 0) << line;
  }
}

// The broker drops the account: the trade and the quote session's losses are posted at
// once, an order while down is answered here and reaches no broker, and the caller's new
// connect and login (what the terminal's account list does on 400001) trade again. Then
// the broker stops: the caller's connect fails and is answered, and once the broker is
// back a connect and login work again.
TEST_F(ZdwpIntegration, LostSessionsArePostedAndTheCallersNewLoginTradesAgain) {
  Start();
  LogInZd();
  ConnectQuotes(kSimAccount);
  ASSERT_TRUE(wait_until([&] { return InstrumentKnown(Hsi()); }, 30000));
  const std::string hsi = Hsi();
  Subscribe(kSimAccount, hsi);  // the quote session logs in with its first subscription
  // A first quote proves that the quote session is logged in; otherwise the drop below would not
  // find two connections.
  ASSERT_TRUE(
      wait_until([&] { return !OfAccount(TID_OnRtnDepthMarketData, kSimAccount).empty(); }));

  size_t from = records().Count();
  // Two connections: the trade session and the quote session, each with its own loss record and
  // error id below.
  ASSERT_EQ(broker_->DropConnections(kSimAccount), 2);
  ASSERT_TRUE(wait_until([&] { return Posted(TID_OnFrontDisconnected, 90004, from); }));
  ASSERT_TRUE(wait_until([&] { return Posted(TID_MdOnFrontDisconnected, 90006, from); }));
  // Taken before the refused order, so that the comparison shows it did not reach the broker.
  const size_t orders = broker_->GetOrders(kSimAccount).size();
  const uint32_t refused = SendOrder(kSimAccount, hsi, '0', broker_->GetQuote(hsi)->bid[0], 1);
  ASSERT_TRUE(wait_until([&] { return Posted(TID_OnErrRtnOrderInsert, -1, from, refused); }));
  EXPECT_EQ(broker_->GetOrders(kSimAccount).size(), orders);

  // Connects again too, since the old connection is gone.
  LogInZd();
  uint32_t rid = 0;
  EXPECT_NE(RestingOrder(kSimAccount, hsi, 1, &rid), 0);
  // Just one more than before the loss: the refused order was not kept and sent after the new
  // login.
  EXPECT_EQ(broker_->GetOrders(kSimAccount).size(), orders + 1);

  // Stopped: the loss is posted, a connect while stopped is answered as failed.
  from = records().Count();
  broker_->Stop();
  ASSERT_TRUE(wait_until([&] { return Posted(TID_OnFrontDisconnected, 90004, from); }));
  from = records().Count();
  // SendConnect and not Connect, which would wait for a TID_OnFrontConnected that can't come. The
  // failure is posted as a login answer with 90001.
  SendConnect(kSimAccount, TID_Connect);
  ASSERT_TRUE(wait_until([&] { return Posted(TID_ReqUserLogin, 90001, from); }, 30000));
  // The same port, because SendConnect builds the front address from port_.
  ASSERT_TRUE(broker_->Start(port_));
  LogInZd();
  EXPECT_NE(RestingOrder(kSimAccount, hsi, 1, &rid), 0);
}

// A full fill, a part fill, a cancel after a part fill and a refusal, each with the trade
// return after and before the order return: status and traded volume agree in every
// order record, and the refusal names its order.
TEST_F(ZdwpIntegration, StatusAndTradedVolumeAgreeInEveryRecord) {
  Start();
  LogInZd();
  // The mini contract: the account's HKD carries the margin of every case.
  ASSERT_TRUE(wait_until([&] { return InstrumentKnown(Mhi()); }, 30000));
  const std::string mhi = Mhi();
  // Status and volume must match in the same record; seeing them in two different records is not
  // enough.
  auto reached = [&](int seq, char status, int traded) {
    return wait_until(
        [&] {
          for (const auto& o : Bodies<CThostFtdcOrderField>(TID_OnRtnOrder, kSimAccount))
            if (o.BrokerOrderSeq == seq && o.OrderStatus == status && o.VolumeTraded == traded)
              return true;
          return false;
        },
        30000);
  };
  // The broker can send the trade return before or after the order return, and the adapter has to
  // reach the same final figures either way.
  for (const bool trade_first : {false, true}) {
    SCOPED_TRACE(trade_first ? "trade first" : "order first");
    ASSERT_TRUE(broker_->SetTradeFirst(kSimAccount, trade_first));
    const double price = broker_->GetQuote(mhi)->bid[0];
    uint32_t rid = 0;
    const int full = RestingOrder(kSimAccount, mhi, 3, &rid);
    ASSERT_EQ(broker_->FillOrder(full, price, 3), 0);
    EXPECT_TRUE(reached(full, '0', 3));
    // Stays open with 2 of 3 lots left, also into the second pass.
    const int part = RestingOrder(kSimAccount, mhi, 3, &rid);
    ASSERT_EQ(broker_->FillOrder(part, price, 1), 0);
    EXPECT_TRUE(reached(part, '1', 1));
    const int cancelled = RestingOrder(kSimAccount, mhi, 3, &rid);
    ASSERT_EQ(broker_->FillOrder(cancelled, price, 1), 0);
    // The part fill must be seen before the cancel goes out, so that the order ends as '2' with 1
    // traded and not as '5' with 0.
    ASSERT_TRUE(reached(cancelled, '1', 1));
    st_cpack cancel = request(TID_ReqOrderAction, kSimAccount);
    CThostFtdcInputOrderActionField action{};
    action.OrderActionRef = cancelled;
    put_body(cancel, action);
    ASSERT_EQ(lib_->Fut_Request(&cancel), 0);
    EXPECT_TRUE(reached(cancelled, '2', 1));
    EXPECT_TRUE(wait_until([&] { return Posted(TID_ReqOrderAction, 0, 0, cancel.rid); }));

    // Applies to the next order insert of the account, so it is set right before that order is
    // sent.
    broker_->RefuseNext(simbroker::kind::kReqOrderInsert, simbroker::err::kInsufficientMoney,
                        kSimAccount);
    const uint32_t refused = SendOrder(kSimAccount, mhi, '0', price, 1);
    // The refusal must carry both the request id and the instrument, or the caller could not tell
    // which order failed.
    ASSERT_TRUE(wait_until([&] {
      for (const st_cpack& p : OfAccount(TID_OnErrRtnOrderInsert, kSimAccount))
        if (p.rid == refused && mhi == body_of<CThostFtdcInputOrderField>(p).InstrumentID)
          return true;
      return false;
    }));
  }
  // Goes through all order records of the test, intermediate ones and periodic query answers
  // included, not just the final states awaited above.
  for (uint32_t rt : {TID_OnRtnOrder, TID_ReqQryOrder})
    for (const auto& o : Bodies<CThostFtdcOrderField>(rt, kSimAccount))
      EXPECT_TRUE(status_agrees_with_traded(o))
          << o.BrokerOrderSeq << " status " << o.OrderStatus << " traded " << o.VolumeTraded;
  // Cancels answered: only the two asked for.
  EXPECT_EQ(OfAccount(TID_ReqOrderAction, kSimAccount).size(), 2u);
}

}  // namespace
