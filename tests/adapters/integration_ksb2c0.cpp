// BA_KSB2C0.so through Tradehub.so against the simulated broker (KSInterB2C.so and
// thostmduserapi.so beside it in the program folder): the session, orders and cancels,
// two accounts, market data, the login chain's queries, pushed fills, the statement,
// a dropped connection and another terminal's order.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/gbk.h"
#include "tests/adapters/ctp_integration_support.h"

namespace {

using namespace adapter_test;

// The interface id that request() puts into a pack. The tests also pass it to the shared helpers
// SendConnect and gateway_request, so both ways of building a request name the same adapter.
constexpr const char* kIntf = "KSB2C0";
constexpr const char* kSecondAccount = "000202";
constexpr const char* kSecondPassword = "sim202";

// Builds an otherwise empty request for a chosen account, which the two-account test needs. It
// sets no rid: tests read pack.rid only after Fut_Request has been given the pack, and then match
// answers by it.
st_cpack request(uint32_t rt, const char* account) {
  st_cpack pack;
  clear_cpack(pack);
  pack.rt = rt;
  copy_field(pack.account, account);
  copy_field(pack.intf_id, kIntf);
  return pack;
}

// The tests work on the recorded answers of the gateway. A test takes records().Count() as a mark,
// acts, and then polls with wait_until for records from that mark on. The mark has to be taken
// before the action, or a quick answer could land in front of it and be missed.
class Ksb2c0Integration : public CtpIntegration {
 protected:
  void Start() { StartScene("BA_KSB2C0", "KSInterB2C.so", ""); }

  // Picks the records of one type and one account, in the order they were recorded. from is a mark
  // from records().Count(); the default 0 looks at the whole scene, including what the login chain
  // left there.
  std::vector<st_cpack> OfAccount(uint32_t rt, const char* account, size_t from = 0) {
    std::vector<st_cpack> out;
    for (const st_cpack& p : records().OfSince(rt, from))
      if (std::string(p.account) == account) out.push_back(p);
    return out;
  }
  // Empty last answers of a type: each query posts its begin and its final one.
  size_t EmptyEnds(uint32_t rt, const char* account, size_t from = 0) {
    size_t n = 0;
    for (const st_cpack& p : OfAccount(rt, account, from))
      if (p.more == 0 && p.rec_count == 0) ++n;
    return n;
  }
  // Unpacks the records that carry one body and skips those with rec_count 0, such as the empty
  // begin and end of a query. T must be the struct that belongs to rt, since nothing here checks
  // the pairing.
  template <class T>
  std::vector<T> Bodies(uint32_t rt, const char* account, size_t from = 0) {
    std::vector<T> out;
    for (const st_cpack& p : OfAccount(rt, account, from))
      if (p.rec_count == 1) {
        T body;
        get_body(p, &body);
        out.push_back(body);
      }
    return out;
  }

  // Returns void because gtest's ASSERT macros need it; a failure leaves only this helper and the
  // caller goes on. The wait looks at the whole scene and not from a mark, so it fits an account's
  // first connect.
  void Connect(const char* account) {
    st_cpack connect = request(TID_Connect, account);
    copy_field(connect.body.vsvarstr0,
               ("tcp://127.0.0.1:" + std::to_string(broker_->port())).c_str());
    ASSERT_EQ(lib_->Fut_Request(&connect), 0);
    ASSERT_TRUE(wait_until([&] { return !OfAccount(TID_OnFrontConnected, account).empty(); }));
  }
  // Only sends; the caller waits for the answer, so a test can also send a wrong password. The
  // name hides the one-argument SendLogin that the CTP tests use, so tests of this class must pass
  // account and password.
  void SendLogin(const char* account, const char* password) {
    st_cpack login = request(TID_ReqUserLogin, account);
    CThostFtdcReqUserLoginField body{};
    copy_field(body.UserID, account);
    copy_field(body.Password, password);
    put_body(login, body);
    ASSERT_EQ(lib_->Fut_Request(&login), 0);
  }
  // Connects and logs the account in, then waits for the login chain: instruments,
  // trading codes, trades, orders and positions.
  CThostFtdcRspUserLoginField LogInB2c(const char* account = kSimAccount,
                                       const char* password = kSimPassword) {
    // This helper returns a value, so it can only use EXPECT, and the steps after a failed check
    // still run.
    CThostFtdcRspUserLoginField field{};
    Connect(account);
    // Taken after the connect and before the login, so the counts below cover this login's answer
    // and its chain alone, also when another account has logged in earlier.
    const size_t from = records().Count();
    SendLogin(account, password);
    EXPECT_TRUE(
        wait_until([&] { return !OfAccount(TID_ReqUserLogin, account, from).empty(); }, 30000));
    // The EXPECT above does not stop the function. If no answer came, at(0) throws, which gtest
    // reports as a failure, where [0] would read past the end.
    st_cpack answer = OfAccount(TID_ReqUserLogin, account, from).at(0);
    EXPECT_EQ(+answer.error_id, 0) << gbk_to_utf8(answer.body.vsmess);
    get_body(answer, &field);
    EXPECT_TRUE(wait_until(
        [&] {
          // With two empty records per query, 2 means one finished order query and 4 means two
          // finished position queries. Tests that take a mark after this point do not count the
          // chain's own queries as their follow-ups.
          return EmptyEnds(TID_ReqQryOrder, account, from) >= 2 &&
                 EmptyEnds(TID_ReqQryInvestorPosition, account, from) >= 4;
        },
        30000));
    return field;
  }
  // Finds the broker's order number for a request in two steps: the insert must have been
  // answered, and then the first order return with the same rid gives the number. 0 means not
  // known yet, which lets callers poll it.
  int SeqOf(uint32_t rid) {
    for (const st_cpack& p : records().Of(TID_ReqOrderInsert))
      if (p.rid == rid) {
        for (const st_cpack& r : records().Of(TID_OnRtnOrder)) {
          if (r.rid != rid) continue;
          CThostFtdcOrderField o;
          get_body(r, &o);
          return o.BrokerOrderSeq;
        }
      }
    return 0;
  }
  // Every order return of an order number.
  std::vector<CThostFtdcOrderField> ReturnsOf(int seq, size_t from = 0) {
    // Matches by the broker's number and not by rid or account, so it also finds returns that do
    // not carry the request's rid.
    std::vector<CThostFtdcOrderField> out;
    for (const st_cpack& p : records().OfSince(TID_OnRtnOrder, from)) {
      CThostFtdcOrderField o;
      get_body(p, &o);
      if (o.BrokerOrderSeq == seq) out.push_back(o);
    }
    return out;
  }
  // A buy limit order of the account that rests at the bid; returns its order number.
  int RestingOrder(const std::string& instrument, int volume, const char* account = kSimAccount) {
    const double price = broker_->GetQuote(instrument)->bid[0];
    st_cpack pack = request(TID_ReqOrderInsert, account);
    CThostFtdcInputOrderField order{};
    copy_field(order.InvestorID, account);
    copy_field(order.InstrumentID, instrument.c_str());
    // CTP's codes: '0' buy, '0' open, '1' speculation.
    order.Direction = '0';
    order.CombOffsetFlag[0] = '0';
    order.CombHedgeFlag[0] = '1';
    order.LimitPrice = price;
    order.VolumeTotalOriginal = volume;
    put_body(pack, order);
    EXPECT_EQ(lib_->Fut_Request(&pack), 0);
    int seq = 0;
    // The lambda stores the number while it polls. On a timeout seq stays 0 and is returned, so
    // callers check for a number other than 0 before they use it.
    EXPECT_TRUE(wait_until([&] { return (seq = SeqOf(pack.rid)) != 0; }, 30000));
    return seq;
  }
  std::string Cu() { return InstrumentOf("cu"); }
};

// Goes through the session steps one at a time, without LogInB2c. The right password is sent after
// the refused one with no new connect between them, so a refusal must leave the connection usable.
TEST_F(Ksb2c0Integration, ConnectAuthenticateAndLogin) {
  StartScene("BA_KSB2C0", "KSInterB2C.so", "");
  ASSERT_NE(identities_.find("KSB2C0|"), std::string::npos);
  SendConnect(kIntf);
  ASSERT_TRUE(wait_until([&] { return !records().Of(TID_OnFrontConnected).empty(); }));
  st_cpack auth = gateway_request(TID_ReqAuthenticate, kIntf);
  ASSERT_EQ(lib_->Fut_Request(&auth), 0);
  ASSERT_TRUE(wait_until([&] { return !records().Of(TID_ReqAuthenticate).empty(); }));
  EXPECT_EQ(+records().Of(TID_ReqAuthenticate)[0].error_id, 0);

  SendLogin(kSimAccount, "wrong");
  // The exact counts 1 and 2 also check that a login is answered once. The refusal has to be in
  // before the next login goes out, because the records are then read by index: [0] is the refusal
  // and [1] the good login.
  ASSERT_TRUE(wait_until([&] { return records().Of(TID_ReqUserLogin).size() == 1; }, 30000));
  st_cpack refused = records().Of(TID_ReqUserLogin)[0];
  EXPECT_NE(+refused.error_id, 0);
  EXPECT_NE(refused.body.vsmess[0], '\0');  // the broker's text

  SendLogin(kSimAccount, kSimPassword);
  ASSERT_TRUE(wait_until([&] { return records().Of(TID_ReqUserLogin).size() == 2; }, 30000));
  st_cpack good = records().Of(TID_ReqUserLogin)[1];
  EXPECT_EQ(+good.error_id, 0) << good.body.vsmess;
  CThostFtdcRspUserLoginField field;
  get_body(good, &field);
  EXPECT_NE(field.SessionID, 0);
}

TEST_F(Ksb2c0Integration, LoginChainReturnsInstrumentsCodesOrdersTradesAndPositions) {
  Start();
  // Another terminal of the account has traded before this login.
  const std::string cu = Cu();
  // The order is placed and filled before the adapter logs in, so the login chain's queries have
  // to bring it. Both of its 2 lots are filled, hence status '0' (all traded), one trade of 2 and
  // a long position of 2 below.
  simbroker::TerminalOrder other;
  other.investor_id = kSimAccount;
  other.instrument_id = cu;
  other.price = broker_->GetQuote(cu)->bid[0];
  other.volume = 2;
  simbroker::Order placed;
  ASSERT_EQ(broker_->InsertOrderAs(other, &placed), 0);
  ASSERT_EQ(broker_->FillOrder(placed.broker_order_seq, other.price, 2), 0);

  LogInB2c();
  auto instruments = Bodies<CThostFtdcInstrumentField>(TID_ReqQryInstrument, kSimAccount);
  ASSERT_FALSE(instruments.empty());
  for (const auto& i : instruments) {
    // CTP names exchanges by ids such as SHFE. A length above 1 shows that a one-letter exchange
    // code was not passed through as it is.
    EXPECT_GT(strlen(i.ExchangeID), 1u) << i.InstrumentID << ": an exchange id, no letter";
    if (cu == i.InstrumentID) {
      EXPECT_STREQ(i.ExchangeID, "SHFE");
    }
  }
  EXPECT_FALSE(Bodies<CThostFtdcTradingCodeField>(TID_ReqQryTradingCode, kSimAccount).empty());
  auto orders = Bodies<CThostFtdcOrderField>(TID_ReqQryOrder, kSimAccount);
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].BrokerOrderSeq, placed.broker_order_seq);
  EXPECT_EQ(orders[0].OrderStatus, '0');
  EXPECT_STREQ(orders[0].ExchangeID, "SHFE");
  auto trades = Bodies<CThostFtdcTradeField>(TID_ReqQryTrade, kSimAccount);
  ASSERT_EQ(trades.size(), 1u);
  EXPECT_EQ(trades[0].Volume, 2);
  // PosiDirection '2' is long in CTP's codes. The position is polled for, while the orders and
  // trades above are read once, after LogInB2c has seen the chain's order and position queries
  // end.
  ASSERT_TRUE(wait_until([&] {
    for (const auto& p :
         Bodies<CThostFtdcInvestorPositionField>(TID_ReqQryInvestorPosition, kSimAccount))
      if (cu == p.InstrumentID && p.PosiDirection == '2' && p.Position == 2) return true;
    return false;
  }));
  // The settlement confirmation of the chain went out.
  ASSERT_TRUE(
      wait_until([&] { return !OfAccount(TID_ReqSettlementInfoConfirm, kSimAccount).empty(); }));
  EXPECT_EQ(+OfAccount(TID_ReqSettlementInfoConfirm, kSimAccount)[0].error_id, 0);
}

TEST_F(Ksb2c0Integration, OrderThenCancel) {
  Start();
  LogInB2c();
  const int seq = RestingOrder(Cu(), 1);
  ASSERT_NE(seq, 0);
  ASSERT_EQ(OfAccount(TID_ReqOrderInsert, kSimAccount).size(), 1u);
  EXPECT_EQ(+OfAccount(TID_ReqOrderInsert, kSimAccount)[0].error_id, 0);

  const size_t from = records().Count();
  st_cpack cancel = request(TID_ReqOrderAction, kSimAccount);
  CThostFtdcInputOrderActionField action{};
  // The order is named by the broker's order number alone; ExchangeID and OrderSysID stay empty,
  // unlike the cancel in the CTP tests.
  action.OrderActionRef = seq;
  put_body(cancel, action);
  ASSERT_EQ(lib_->Fut_Request(&cancel), 0);
  ASSERT_TRUE(
      wait_until([&] { return !OfAccount(TID_ReqOrderAction, kSimAccount, from).empty(); }, 30000));
  EXPECT_EQ(+OfAccount(TID_ReqOrderAction, kSimAccount, from)[0].error_id, 0);
  // The answer to the cancel request and the order's return are separate records. The answer says
  // the request was taken; only a return with status '5' (cancelled) shows that the order has
  // ended.
  ASSERT_TRUE(wait_until([&] {
    for (const auto& o : ReturnsOf(seq, from))
      if (o.OrderStatus == '5') return true;
    return false;
  }));
}

TEST_F(Ksb2c0Integration, PartFillArrivesThroughPushesAndTheQueriesFollow) {
  Start();
  LogInB2c();
  const std::string cu = Cu();
  const int seq = RestingOrder(cu, 2);
  ASSERT_NE(seq, 0);
  // Marked after the order rests and before the fill, so the position and funds queries of the
  // login chain cannot satisfy the waits below.
  const size_t from = records().Count();
  const double price = broker_->GetQuote(cu)->bid[0];
  ASSERT_EQ(broker_->FillOrder(seq, price, 1), 0);

  ASSERT_TRUE(
      wait_until([&] { return !OfAccount(TID_OnRtnTrade, kSimAccount, from).empty(); }, 30000));
  auto trades = Bodies<CThostFtdcTradeField>(TID_OnRtnTrade, kSimAccount, from);
  ASSERT_EQ(trades.size(), 1u);
  EXPECT_EQ(trades[0].Volume, 1);
  EXPECT_EQ(trades[0].BrokerOrderSeq, seq);
  EXPECT_STREQ(trades[0].ExchangeID, "SHFE");
  // One of 2 lots is filled, so the return must say '1' (partly traded, still queueing) with
  // VolumeTraded 1. It is polled for on its own because the trade may be recorded before it.
  ASSERT_TRUE(wait_until([&] {
    for (const auto& o : ReturnsOf(seq, from))
      if (o.OrderStatus == '1' && o.VolumeTraded == 1) return true;
    return false;
  }));
  // The follow-ups: the order's status, the positions and the funds.
  ASSERT_TRUE(wait_until(
      [&] {
        // The three follow-ups are waited for together, so their order does not matter. Two empty
        // records stand for one finished position query.
        return !OfAccount(TID_ReqQryOrderStatus, kSimAccount, from).empty() &&
               EmptyEnds(TID_ReqQryInvestorPosition, kSimAccount, from) >= 2 &&
               !Bodies<CThostFtdcTradingAccountField>(TID_ReqQryTradingAccount, kSimAccount, from)
                    .empty();
      },
      30000));
  // The broker's rows are added up, since one instrument and direction can have more than one row.
  int held = 0;
  for (const auto& row : broker_->GetPositions(kSimAccount))
    if (row.instrument == cu && row.direction == '2') held += row.position;
  EXPECT_EQ(held, 1);
  auto positions =
      Bodies<CThostFtdcInvestorPositionField>(TID_ReqQryInvestorPosition, kSimAccount, from);
  // Starts at -1 so that a missing record differs from a posted position of 0. Later records
  // overwrite earlier ones, so the last posted position is the one compared.
  int posted = -1;
  for (const auto& p : positions)
    if (cu == p.InstrumentID && p.PosiDirection == '2') posted = p.Position;
  EXPECT_EQ(posted, held);
  // The funds as the broker keeps them (no quote moves in this scene): the last account
  // answer, once the trade's own follow-up has come, says what the broker says.
  const auto broker_funds = broker_->GetFunds(kSimAccount);
  ASSERT_TRUE(broker_funds.has_value());
  // Polls because the last funds answer so far may be older than the fill. Only back() is
  // compared, within 0.01, so earlier answers with other figures do no harm.
  EXPECT_TRUE(wait_until([&] {
    auto funds = Bodies<CThostFtdcTradingAccountField>(TID_ReqQryTradingAccount, kSimAccount, from);
    return !funds.empty() &&
           std::fabs(funds.back().CurrMargin - broker_funds->curr_margin) < 0.01 &&
           std::fabs(funds.back().Available - broker_funds->available) < 0.01;
  }));
}

TEST_F(Ksb2c0Integration, SettlementStatementIsReassembledAndConfirmed) {
  Start();
  LogInB2c();
  // The expected text comes straight from the broker, so the test compares what went in with what
  // the adapter posted and needs no fixed statement.
  const auto statement = broker_->SettlementStatement(kSimAccount);
  ASSERT_TRUE(statement.has_value());
  const size_t from = records().Count();
  st_cpack query = request(TID_ReqQrySettlementInfo, kSimAccount);
  CThostFtdcQrySettlementInfoField body{};
  copy_field(body.InvestorID, kSimAccount);
  put_body(query, body);
  ASSERT_EQ(lib_->Fut_Request(&query), 0);
  ASSERT_TRUE(wait_until(
      [&] { return EmptyEnds(TID_ReqQrySettlementInfo, kSimAccount, from) >= 1; }, 30000));
  std::string joined;
  for (const auto& line :
       Bodies<CThostFtdcSettlementInfoField>(TID_ReqQrySettlementInfo, kSimAccount, from))
    joined += line.Content;
  ASSERT_FALSE(joined.empty());
  // Line by line as the broker wrote it, in the library's items: a bar inside a line is a
  // blank, an empty line one blank (as every unset item), and a line starting with 'N'
  // comes with a leading blank, so that it never reads as a refusal.
  std::string expected;
  size_t start = 0;
  // Converted first, because the replacements below are made on the bytes of the GBK text that the
  // records carry.
  const std::string text = utf8_to_gbk(*statement);
  while (start < text.size()) {
    // For example "N|a\n\nb" gives three lines: "N|a" becomes " N a", the empty line becomes " "
    // and "b" stays. The last line gets a newline even if the text has none, and a newline at the
    // very end adds no further line, because start then equals the size.
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    for (char& c : line)
      if (c == '|') c = ' ';
    if (line.empty() || line[0] == 'N') line = " " + line;
    expected += line + "\n";
    start = end + 1;
  }
  // Both sides are turned back into UTF-8, so a mismatch prints as readable text.
  EXPECT_EQ(gbk_to_utf8(joined), gbk_to_utf8(expected));

  st_cpack confirm = request(TID_ReqSettlementInfoConfirm, kSimAccount);
  ASSERT_EQ(lib_->Fut_Request(&confirm), 0);
  ASSERT_TRUE(wait_until(
      [&] { return OfAccount(TID_ReqSettlementInfoConfirm, kSimAccount, from).size() == 1; }));
  auto confirmed =
      Bodies<CThostFtdcSettlementInfoConfirmField>(TID_ReqSettlementInfoConfirm, kSimAccount, from);
  ASSERT_EQ(confirmed.size(), 1u);
  // CTP writes a date as YYYYMMDD, eight characters.
  EXPECT_EQ(strlen(confirmed[0].ConfirmDate), 8u);
}

// Unlike the CTP tests, where the adapter logs in again by itself, the account here stays logged
// out until the test sends a login.
TEST_F(Ksb2c0Integration, DroppedConnectionEndsTheSessionUntilTheNextLogin) {
  Start();
  LogInB2c();
  const std::string cu = Cu();
  const int seq = RestingOrder(cu, 2);
  ASSERT_EQ(broker_->FillOrder(seq, broker_->GetQuote(cu)->bid[0], 1), 0);
  // The first trade must be recorded before the connection drops. The count of 2 at the end is
  // then this trade and the one after the new login.
  ASSERT_TRUE(wait_until([&] { return records().Of(TID_OnRtnTrade).size() == 1; }, 30000));

  const size_t from = records().Count();
  ASSERT_GT(broker_->DropConnections(kSimAccount), 0);
  ASSERT_TRUE(
      wait_until([&] { return !OfAccount(TID_ReqUserLogin, kSimAccount, from).empty(); }, 30000));
  // The loss is reported as a login record with error -1 and a text, although no login was sent
  // after the mark.
  st_cpack logout = OfAccount(TID_ReqUserLogin, kSimAccount, from)[0];
  EXPECT_EQ(+logout.error_id, -1);
  EXPECT_NE(logout.body.vsmess[0], '\0');

  // Requests now fail plainly until the next login.
  st_cpack query = request(TID_ReqQryTradingAccount, kSimAccount);
  // The request is still accepted with 0; the failure comes later as an answer record with error
  // -1. It is looked up by rid, so only this query's answer is judged.
  ASSERT_EQ(lib_->Fut_Request(&query), 0);
  ASSERT_TRUE(wait_until([&] {
    for (const st_cpack& p : OfAccount(TID_ReqQryTradingAccount, kSimAccount, from))
      if (p.rid == query.rid) return true;
    return false;
  }));
  for (const st_cpack& p : OfAccount(TID_ReqQryTradingAccount, kSimAccount, from))
    if (p.rid == query.rid) {
      EXPECT_EQ(+p.error_id, -1);
    }

  const size_t again = records().Count();
  // No Connect comes before it: after a drop, a login request alone must bring the session back.
  SendLogin(kSimAccount, kSimPassword);
  ASSERT_TRUE(
      wait_until([&] { return !OfAccount(TID_ReqUserLogin, kSimAccount, again).empty(); }, 30000));
  EXPECT_EQ(+OfAccount(TID_ReqUserLogin, kSimAccount, again)[0].error_id, 0);
  // The rest of the order fills on the new session: its trade is pushed once, the first
  // one never again.
  ASSERT_EQ(broker_->FillOrder(seq, broker_->GetQuote(cu)->bid[0], 1), 0);
  // Waits for at least 2, since an exact count could already pass before a repeated push arrives.
  // The exact check comes last: if the first trade were pushed again, the count would be 3.
  ASSERT_TRUE(wait_until([&] { return records().Of(TID_OnRtnTrade).size() >= 2; }, 30000));
  // Its follow-up position query has ended: every push of the fill has been handled.
  ASSERT_TRUE(wait_until(
      [&] { return EmptyEnds(TID_ReqQryInvestorPosition, kSimAccount, again) >= 2; }, 30000));
  EXPECT_EQ(records().Of(TID_OnRtnTrade).size(), 2u);
}

TEST_F(Ksb2c0Integration, AnotherTerminalsOrderArrivesAsPushes) {
  Start();
  LogInB2c();
  const std::string cu = Cu();
  const size_t from = records().Count();
  // simctl, the program, acting as the account's other terminal.
  char price[32];
  snprintf(price, sizeof price, "%.3f", broker_->GetQuote(cu)->bid[0]);
  // popen hands this line to the shell. The lone 1 is an argument for simctl, while 2>&1 sends its
  // error text into the same pipe, so that output can explain a failure.
  const std::string command = std::string(CORVANE_BIN_DIR) + "/simctl --port " +
                              std::to_string(broker_->port()) + " insert " + kSimAccount + " " +
                              cu + " buy open " + price + " 1 2>&1";
  FILE* simctl = popen(command.c_str(), "r");
  ASSERT_NE(simctl, nullptr);
  std::string output;
  char buffer[1024];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, simctl)) > 0) output.append(buffer, n);
  // The pipe has been read to its end before the close, so simctl cannot block on a full pipe.
  // pclose returns a wait status and not the exit code, hence the WIFEXITED check before
  // WEXITSTATUS.
  const int status = pclose(simctl);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  ASSERT_TRUE(wait_until(
      [&] {
        for (const auto& o : Bodies<CThostFtdcOrderField>(TID_OnRtnOrder, kSimAccount, from))
          if (cu == o.InstrumentID && o.OrderStatus == '3') return true;
        return false;
      },
      30000));
  // First seen: posted as unknown first.
  auto orders = Bodies<CThostFtdcOrderField>(TID_OnRtnOrder, kSimAccount, from);
  // The list is not empty, because the wait above found a return with status '3' in it. 'a' is
  // CTP's code for an unknown status.
  EXPECT_EQ(orders.front().OrderStatus, 'a');
}

TEST_F(Ksb2c0Integration, TwoAccountsKeepTheirOwnSessions) {
  Start();
  const CThostFtdcRspUserLoginField a = LogInB2c(kSimAccount, kSimPassword);
  // The second account logs in while the first one still has its session, and only then are orders
  // placed for both. A session id shared between accounts would show here or in the returns below.
  const CThostFtdcRspUserLoginField b = LogInB2c(kSecondAccount, kSecondPassword);
  EXPECT_NE(a.SessionID, b.SessionID);
  const std::string cu = Cu();
  const int seq_a = RestingOrder(cu, 1, kSimAccount);
  const int seq_b = RestingOrder(cu, 1, kSecondAccount);
  ASSERT_NE(seq_a, 0);
  ASSERT_NE(seq_b, 0);
  // Each order's returns carry its own login's FrontID and SessionID.
  for (const auto& [seq, login] : {std::pair{seq_a, a}, std::pair{seq_b, b}}) {
    auto returns = ReturnsOf(seq);
    ASSERT_FALSE(returns.empty());
    for (const auto& o : returns) {
      EXPECT_EQ(o.SessionID, login.SessionID) << seq;
      EXPECT_EQ(o.FrontID, login.FrontID) << seq;
    }
  }
}

// Market data has a connect and a login of its own, and the test runs without a trader login.
TEST_F(Ksb2c0Integration, BatchSubscribeBringsDepthRecords) {
  Start();
  st_cpack connect = gateway_request(TID_MdConnect, kIntf);
  copy_field(connect.body.vsvarstr0, ("127.0.0.1:" + std::to_string(broker_->port())).c_str());
  ASSERT_EQ(lib_->Fut_Request(&connect), 0);
  ASSERT_TRUE(wait_until([&] { return !records().Of(TID_MdOnFrontConnected).empty(); }));
  st_cpack login = gateway_request(TID_MdReqUserLogin, kIntf);
  CThostFtdcReqUserLoginField body{};
  copy_field(body.UserID, kSimAccount);
  put_body(login, body);
  ASSERT_EQ(lib_->Fut_Request(&login), 0);
  ASSERT_TRUE(wait_until([&] { return !records().Of(TID_MdReqUserLogin).empty(); }));
  ASSERT_EQ(+records().Of(TID_MdReqUserLogin).front().error_id, 0);

  const auto& specs = broker_->config().instruments;
  ASSERT_GE(specs.size(), 2u);
  st_cpack sub = gateway_request(TID_SubscribeMarketData, kIntf);
  copy_field(sub.body.vsvarstr0, (specs[0].id + "," + specs[1].id).c_str());
  // The number of ids in the comma-separated list above.
  sub.body.lserial0 = 2;
  ASSERT_EQ(lib_->Fut_Request(&sub), 0);
  // The subscription is answered per instrument, so two ids bring at least two records.
  ASSERT_TRUE(wait_until([&] { return records().Of(TID_SubscribeMarketData).size() >= 2; }));

  const size_t mark = records().Count();
  for (const auto& spec : {specs[0], specs[1]}) {
    simbroker::Quote q;
    // The prices are built from the instrument's own tick so that they fall on its price grid.
    // With a pre-settlement of 100 and a tick of 10, last is 130 and the ask 140.
    q.last = spec.pre_settlement + 3 * spec.tick;
    q.ask[0] = q.last + spec.tick;
    q.ask_volume[0] = 3;
    ASSERT_TRUE(broker_->SetQuote(spec.id, q));
  }
  // A loop of its own: both quotes are set before the first wait, and the records may come in
  // either order.
  for (const auto& spec : {specs[0], specs[1]}) {
    ASSERT_TRUE(wait_until([&] {
      for (const st_cpack& p : records().OfSince(TID_OnRtnDepthMarketData, mark)) {
        CThostFtdcDepthMarketDataField depth{};
        get_body(p, &depth);
        if (spec.id == depth.InstrumentID) return true;
      }
      return false;
    })) << spec.id;
  }
}

// The B2C session's answers held back longer than the library waits: the insert times
// out, and the adapter answers it once, from the order's push or its order query, never
// with an error while the order lives.
TEST_F(Ksb2c0Integration, AnInsertThatTimesOutIsAnsweredOnceAndNeverRefused) {
  Start();
  LogInB2c();
  // The delay must hit the trader session of KSInterB2C.so and no other, so library and client
  // kind are both compared. 0 stands for no session found.
  int session = 0;
  for (const auto& s : broker_->Sessions())
    if (s.connected && s.library_name == "KSInterB2C.so" &&
        s.client_kind == simbroker::kClientTrader)
      session = s.session_id;
  ASSERT_NE(session, 0);
  const std::string cu = Cu();
  const double price = broker_->GetQuote(cu)->bid[0];
  // The time divisor is 10: the library waits 1 s for an answer, the adapter one more
  // second for the order's push before it asks the order query. The broker holds every
  // frame of the session 2.5 s.
  ASSERT_TRUE(broker_->DelaySession(session, 2500));
  const size_t from = records().Count();
  st_cpack pack = request(TID_ReqOrderInsert, kSimAccount);
  CThostFtdcInputOrderField order{};
  copy_field(order.InvestorID, kSimAccount);
  copy_field(order.InstrumentID, cu.c_str());
  // This reference and the RequestID 4242 are markers. They must come back in the order's returns
  // even though the insert itself timed out.
  copy_field(order.OrderRef, "4711");
  order.Direction = '0';
  order.CombOffsetFlag[0] = '0';
  order.CombHedgeFlag[0] = '1';
  order.LimitPrice = price;
  order.VolumeTotalOriginal = 1;
  order.RequestID = 4242;
  put_body(pack, order);
  ASSERT_EQ(lib_->Fut_Request(&pack), 0);
  // Captures pack by reference and is first called after Fut_Request, so it filters by the rid the
  // pack has then.
  auto of_request = [&](uint32_t rt) {
    std::vector<st_cpack> out;
    for (const st_cpack& p : records().OfSince(rt, from))
      if (p.rid == pack.rid) out.push_back(p);
    return out;
  };
  // Answered: the request's answer and the order's return with its rid (or, wrongly, an
  // error record).
  ASSERT_TRUE(wait_until(
      [&] {
        return (!of_request(TID_ReqOrderInsert).empty() && !of_request(TID_OnRtnOrder).empty()) ||
               !of_request(TID_OnErrRtnOrderInsert).empty();
      },
      60000));
  ASSERT_TRUE(of_request(TID_OnErrRtnOrderInsert).empty());
  // The hold is lifted only after the insert has been answered, so the timeout path has run before
  // the session is quick again.
  ASSERT_TRUE(broker_->DelaySession(session, 0));
  // The order goes on working ('3' queued) and its returns carry the request's ids.
  ASSERT_TRUE(wait_until(
      [&] {
        for (const st_cpack& r : records().OfSince(TID_OnRtnOrder, from)) {
          CThostFtdcOrderField o;
          get_body(r, &o);
          // Looks for the OrderRef and not the rid, so it shows that the reference itself survives
          // into the return of the queued order.
          if (std::string(o.OrderRef) == "4711" && o.OrderStatus == '3') return true;
        }
        return false;
      },
      60000));

  // Read again only once the order is queued, so that a second answer recorded up to then would be
  // counted.
  const std::vector<st_cpack> answers = of_request(TID_ReqOrderInsert);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(+answers[0].error_id, 0);
  EXPECT_TRUE(of_request(TID_OnErrRtnOrderInsert).empty());
  for (const st_cpack& r : of_request(TID_OnRtnOrder)) {
    CThostFtdcOrderField o;
    get_body(r, &o);
    EXPECT_EQ(o.RequestID, 4242);
    EXPECT_STREQ(o.OrderRef, "4711");
  }
  // The broker's own list shows whether the insert was sent twice: a retry after the timeout would
  // give 2 orders with this reference.
  int placed = 0;
  for (const auto& o : broker_->GetOrders(kSimAccount))
    if (o.req.order_ref == "4711") ++placed;
  EXPECT_EQ(placed, 1);
}

}  // namespace
