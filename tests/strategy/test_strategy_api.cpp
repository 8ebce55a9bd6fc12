// The STAPI_ behaviour on a fake gateway: account binding, local order ids, the order,
// position, funds, bank and quote caches, cancels, transfers, log lines and bars.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/gbk.h"
#include "common/log.h"
#include "strategy/md_center.h"
#include "tests/copytrade/wait_until.h"
#include "tests/strategy/api_fixture.h"

namespace {

using strategy_test::ApiTest;
using strategy_test::FakeGateway;
using strategy_test::Quote;

// Feeds login, order, position, funds, bank and quote records to the strategy API, then checks
// what its calls return and what they send to the fake gateway. LogIn binds an account, Deliver
// passes in a record as the gateway would, and FakeGateway::Sent or SentOfType reads back the
// requests. The gateway's recorded requests and its preset result are shared static state, so the
// order of calls within a test matters. A successful login must come before orders, cancels,
// transfers and log lines, while quotes and bars also work without one.
std::string Head(const char (&field)[kCpackAccountSize]) {
  // The length is bounded by the array size, so an account that fills the field without a
  // terminator is still read correctly.
  return std::string(field, strnlen(field, kCpackAccountSize));
}

class StrategyApiTest : public ApiTest {};

TEST_F(StrategyApiTest, RequestsWaitForASuccessfulTradingLogin) {
  CThostFtdcOrderField order = OrderReturn(1, 5, "1");
  EXPECT_EQ(api_.SendOrderEx("IF2503", 3900, 1, '0', '0', '1', "F"), -1);
  EXPECT_EQ(api_.CancelOrder(&order), -1);
  EXPECT_EQ(api_.CashInOut("a", "b", 100, 1), -1);
  EXPECT_EQ(api_.WriteLog("before"), -1);
  EXPECT_TRUE(FakeGateway::Sent().empty());

  LogIn("000201", 7, /*error_id=*/3);  // refused: changes nothing
  EXPECT_EQ(api_.SendOrderEx("IF2503", 3900, 1, '0', '0', '1', "F"), -1);

  LogIn("000201", 7);
  EXPECT_GT(api_.SendOrderEx("IF2503", 3900, 1, '0', '0', '1', "F"), 0);
  // A refused login must not replace the account already bound. WriteLog still works afterwards,
  // and both records checked below carry 000201.
  LogIn("000301", 9, /*error_id=*/3);  // another account's wrong password
  EXPECT_EQ(api_.WriteLog("after"), 0);

  std::vector<st_cpack> sent = FakeGateway::Sent();
  // The two records are the accepted order and the log line; the calls that returned -1 added
  // nothing.
  ASSERT_EQ(sent.size(), 2u);
  for (const st_cpack& r : sent) {
    EXPECT_EQ(Head(r.account), "000201");
    EXPECT_EQ(r.intf_id[0], '\0');
  }
}

TEST_F(StrategyApiTest, OrderRequestAndItsLocalRecord) {
  LogIn("000201", 7);
  EXPECT_EQ(api_.SendOrderEx("IF2503", 3900, 0, '0', '0', '1', "F"), -1);  // volume 0
  // An instrument of 31 characters or a tag of 21 is refused as a whole, not shortened, because a
  // cut instrument name could mean a different contract.
  EXPECT_EQ(api_.SendOrderEx(std::string(31, 'a').c_str(), 1, 1, '0', '0', '1', "F"), -1);
  EXPECT_EQ(api_.SendOrderEx("IF2503", 1, 1, '0', '0', '1', std::string(21, 't').c_str()), -1);
  EXPECT_TRUE(FakeGateway::Sent().empty());

  const int id = api_.SendOrderEx("IF2503", 3900.2, 3, '1', '3', '1', "grid");
  ASSERT_GT(id, 0);
  std::vector<st_cpack> sent = FakeGateway::SentOfType(TID_ReqOrderInsert);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(uint32_t{sent[0].rid}, 0u);
  CThostFtdcInputOrderField input;
  get_body(sent[0], &input);
  // Broker, investor and user are not arguments of SendOrderEx, so the API has to fill them in
  // itself.
  EXPECT_STREQ(input.BrokerID, "9999");
  EXPECT_STREQ(input.InvestorID, "000201");
  EXPECT_STREQ(input.UserID, "000201");
  EXPECT_STREQ(input.InstrumentID, "IF2503");
  EXPECT_STREQ(input.BusinessUnit, "grid");
  // The local id travels as RequestID. Later answers are matched to the order through it, so it
  // has to equal the value returned to the strategy.
  EXPECT_EQ(input.RequestID, id);
  EXPECT_EQ(input.OrderPriceType, '2');
  EXPECT_EQ(input.Direction, '1');
  EXPECT_EQ(input.CombOffsetFlag[0], '3');
  EXPECT_EQ(input.CombHedgeFlag[0], '1');
  EXPECT_EQ(input.VolumeTotalOriginal, 3);
  // The conditions from here on, like the price type above, have no matching argument in
  // SendOrderEx; they are constants the API adds to the order.
  EXPECT_EQ(input.TimeCondition, '3');
  EXPECT_EQ(input.VolumeCondition, '1');
  EXPECT_EQ(input.MinVolume, 1);
  EXPECT_EQ(input.ContingentCondition, '1');
  EXPECT_EQ(input.ForceCloseReason, '0');

  // Refused by the gateway: -1 and nothing stays cached.
  FakeGateway::SetRequestResult(-1);
  const int refused = api_.SendOrderEx("IF2503", 3900, 1, '0', '0', '1', "F");
  EXPECT_EQ(refused, -1);
  // The refused call returned only -1, so its local id is derived as id + 1, since ids are handed
  // out in steps of one.
  EXPECT_EQ(api_.GetOrder(nullptr, id + 1, 1), 0);
}

// One row gives the process id and session that seed the local order ids, and the first two ids
// expected from that seed.
struct SeedCase {
  int64_t pid;
  int session;
  int first, second;

  // GoogleTest finds this through argument-dependent lookup and prints the case readably when it
  // fails, instead of dumping its bytes.
  friend void PrintTo(const SeedCase& c, std::ostream* os) {
    *os << "pid " << c.pid << " session " << c.session;
  }
};

class LocalIds : public ::testing::TestWithParam<SeedCase> {};

// This suite has no ApiTest fixture behind it, so it resets the gateway itself and builds an API
// object with the process id of the case. The login record is also put together by hand, because
// the session number in it is part of the seed and must arrive before the first order.
TEST_P(LocalIds, StartAfterTheSeedAndStayPositive) {
  const SeedCase& c = GetParam();
  FakeGateway::Reset();
  StrategyApi api(FakeGateway::Link(), c.pid);
  CThostFtdcRspUserLoginField login{};
  copy_field(login.UserID, "000201");
  login.SessionID = c.session;
  st_cpack r;
  clear_cpack(r);
  r.rt = TID_ReqUserLogin;
  copy_field(r.account, "000201");
  put_body(r, login);
  api.OnResponse(&r);
  EXPECT_EQ(api.SendOrderEx("IF2503", 1, 1, '0', '0', '1', "F"), c.first);
  EXPECT_EQ(api.SendOrderEx("IF2503", 1, 1, '0', '0', '1', "F"), c.second);
}

// The expected ids fit a seed of pid * 1000 + |session|, reduced modulo 2147483647 and raised by
// one before each use. For 4321 and 7 the seed is 4321007, so the first id is 4321008. For 4000000
// and 7, 4000000007 - 2147483647 = 1852516360, so the first is 1852516361. In the last row the
// first id is the largest int, and the next restarts at 1, since 0 and negative values would not
// read as valid ids.
INSTANTIATE_TEST_SUITE_P(Seeds, LocalIds,
                         ::testing::Values(SeedCase{4321, 7, 4321008, 4321009},
                                           SeedCase{4321, -7, 4321008, 4321009},  // |SessionID|
                                           SeedCase{4000000, 7, 1852516361,
                                                    1852516362},  // beyond 32 bits
                                           SeedCase{0, 2147483646, 2147483647, 1}));  // wraps to 1

TEST_F(StrategyApiTest, GetOrderFollowsAnswersAndReturns) {
  LogIn("000201", 7);
  const int id = api_.SendOrderEx("IF2503", 3900, 1, '0', '0', '1', "F");
  const int refused = api_.SendOrderEx("IF2503", 3900, 1, '0', '0', '1', "F");
  const int refused_by_answer = api_.SendOrderEx("IF2503", 3900, 1, '0', '0', '1', "F");
  CThostFtdcOrderField out{};
  EXPECT_EQ(api_.GetOrder(&out, id, 1), 0);  // no return yet

  CThostFtdcInputOrderField answer{};
  // RequestID ties this answer to the local order, and the answer then supplies the OrderRef "12"
  // that the order return below also carries.
  answer.RequestID = id;
  copy_field(answer.OrderRef, "12");
  Deliver(TID_ReqOrderInsert, "000201", answer);
  EXPECT_EQ(api_.GetOrder(&out, id, 1), 0);  // the reference is known, no return yet

  Deliver(TID_OnRtnOrder, "000201", OrderReturn(0, 0, "12"));  // BrokerOrderSeq 0: ignored
  // An id of -1 asks for all orders, so a result of 0 shows that the ignored return left no
  // visible entry.
  EXPECT_EQ(api_.GetOrder(&out, -1, 1), 0);
  Deliver(TID_OnRtnOrder, "000201", OrderReturn(id, 5, "12", '3'));
  ASSERT_EQ(api_.GetOrder(&out, id, 1), 1);
  EXPECT_EQ(out.BrokerOrderSeq, 5);
  EXPECT_EQ(out.OrderStatus, '3');

  // The answer still holds reference "12", which belongs to the first order, so the refusal has to
  // be matched by RequestID. A refused order becomes visible with status 'x' although no order
  // return ever arrives for it.
  answer.RequestID = refused;
  Deliver(TID_OnErrRtnOrderInsert, "000201", answer);
  ASSERT_EQ(api_.GetOrder(&out, refused, 1), 1);
  EXPECT_EQ(out.OrderStatus, 'x');
  // The same refusal can come as the ordinary insert answer with an error. Without an error, that
  // record type left the first order invisible.
  answer.RequestID = refused_by_answer;
  Deliver(TID_ReqOrderInsert, "000201", answer, /*error_id=*/31);
  ASSERT_EQ(api_.GetOrder(&out, refused_by_answer, 1), 1);
  EXPECT_EQ(out.OrderStatus, 'x');
  EXPECT_EQ(api_.GetOrder(&out, 424242, 1), 0);
}

TEST_F(StrategyApiTest, AllOrdersInSequenceKeyOrderUpToCapacity) {
  LogIn("000201", 7);
  Deliver(TID_OnRtnOrder, "000201", OrderReturn(1, 9, "1"));
  // Query answers and pushed returns go into the same cache, so both orders are listed together.
  Deliver(TID_ReqQryOrder, "000201", OrderReturn(2, 10, "2"));
  Deliver(TID_OnRtnOrder, "000301", OrderReturn(3, 11, "3"));  // another account's
  CThostFtdcOrderField out[3] = {};
  EXPECT_EQ(api_.GetOrder(out, -1, 3), 2);
  EXPECT_EQ(out[0].BrokerOrderSeq, 10);  // "10" sorts before "9"
  EXPECT_EQ(out[1].BrokerOrderSeq, 9);
  CThostFtdcOrderField one[2] = {};
  // The result is the number of matching orders, not the number written. A caller must limit its
  // loop to its own capacity; the spare second element here shows that nothing is written past it.
  EXPECT_EQ(api_.GetOrder(one, -1, 1), 2);
  EXPECT_EQ(one[1].BrokerOrderSeq, 0);  // beyond capacity: untouched
}

TEST_F(StrategyApiTest, BindingAnotherAccountClearsTheAccountCaches) {
  LogIn("000201", 7);
  CThostFtdcInvestorPositionField pos{};
  copy_field(pos.InstrumentID, "IF2503");
  pos.PosiDirection = '2';
  pos.HedgeFlag = '1';
  pos.Position = 1;
  Deliver(TID_ReqQryInvestorPosition, "000201", pos);
  // The same position for an account that is not bound is dropped, so the count below is 1.
  Deliver(TID_ReqQryInvestorPosition, "000301", pos);
  Deliver(TID_OnRtnOrder, "000201", OrderReturn(1, 9, "1"));
  CThostFtdcInstrumentField instrument{};
  copy_field(instrument.InstrumentID, "IF2503");
  instrument.VolumeMultiple = 300;
  Deliver(TID_ReqQryInstrument, "000201", instrument);
  // A null output with capacity 0 only counts. An empty instrument and zero for direction and
  // hedge match everything.
  EXPECT_EQ(api_.GetPosition(nullptr, "", 0, 0, 0), 1);

  LogIn("000301", 8);
  EXPECT_EQ(api_.GetPosition(nullptr, "", 0, 0, 0), 0);
  EXPECT_EQ(api_.GetOrder(nullptr, -1, 0), 0);
  // The return convention differs here: 0 means the instrument was found, whereas for the orders
  // and positions above it means there are none.
  EXPECT_EQ(api_.GetInstrument(nullptr, "IF2503"), 0);  // shared
  // This record was ignored while 000201 was bound and is accepted now, so the filter follows the
  // current binding.
  Deliver(TID_ReqQryInvestorPosition, "000301", pos);
  EXPECT_EQ(api_.GetPosition(nullptr, "IF2503", '2', '1', 1), 1);
}

TEST_F(StrategyApiTest, ProfitFollowsTheLatestQuote) {
  LogIn("000201", 7);
  CThostFtdcInstrumentField instrument{};
  copy_field(instrument.InstrumentID, "rb2505");
  instrument.VolumeMultiple = 10;
  Deliver(TID_ReqQryInstrument, "", instrument);
  // Profit is the price difference times position times the multiple of 10. The leg with direction
  // '2' gains when the price rises: (110 - 100) * 2 * 10 = 200. The leg with direction '3' gains
  // when it falls: (120 - 110) * 1 * 10 = 100.
  struct Leg {
    char direction;
    int position;
    double average;
    double profit;  // at the last price 110
  };
  for (const Leg& leg : {Leg{'2', 2, 100, 200}, Leg{'3', 1, 120, 100}}) {
    CThostFtdcInvestorPositionField pos{};
    copy_field(pos.InstrumentID, "rb2505");
    pos.PosiDirection = leg.direction;
    pos.HedgeFlag = '1';
    pos.Position = leg.position;
    // The average price is carried in CashIn, and the profit is computed from it.
    pos.CashIn = leg.average;
    // The marker -1 cannot be confused with a computed profit. Two legs of -1 give the -2 expected
    // before any quote arrives.
    pos.PositionProfit = -1;
    Deliver(TID_ReqQryInvestorPosition, "000201", pos);
  }
  CThostFtdcTradingAccountField funds{};
  copy_field(funds.AccountID, "000201");
  Deliver(TID_ReqQryTradingAccount, "000201", funds);
  // The funds record was delivered with a profit of 0, so the value returned here is summed from
  // the cached positions.
  EXPECT_EQ(api_.GetAccount(&funds), 0);
  EXPECT_DOUBLE_EQ(funds.PositionProfit, -2);  // no quote yet: as answered

  Deliver(TID_OnRtnDepthMarketData, "", Quote("rb2505", "20250103", "10:00:01", 110));
  CThostFtdcInvestorPositionField out{};
  ASSERT_EQ(api_.GetPosition(&out, "rb2505", '2', '1', 1), 1);
  EXPECT_DOUBLE_EQ(out.PositionProfit, 200);
  ASSERT_EQ(api_.GetPosition(&out, "rb2505", '3', '1', 1), 1);
  EXPECT_DOUBLE_EQ(out.PositionProfit, 100);
  ASSERT_EQ(api_.GetAccount(&funds), 0);
  EXPECT_DOUBLE_EQ(funds.PositionProfit, 300);

  CThostFtdcInvestorPositionField all[1] = {};
  EXPECT_EQ(api_.GetPosition(all, nullptr, 0, 0, 1), 2);  // capacity 1, two cached
}

TEST_F(StrategyApiTest, PositionDetailsByInstrumentAndDirection) {
  LogIn("000201", 7);
  struct Detail {
    const char* id;
    char direction;
    const char* trade;
  };
  for (const Detail& d : {Detail{"m2505", '0', "1"}, Detail{"m2505", '0', "2"},
                          Detail{"m2505", '1', "3"}, Detail{"y2505", '0', "4"}}) {
    CThostFtdcInvestorPositionDetailField detail{};
    copy_field(detail.InstrumentID, d.id);
    copy_field(detail.OpenDate, "20250102");
    copy_field(detail.TradeID, d.trade);
    detail.Direction = d.direction;
    Deliver(TID_ReqQryInvestorPositionDetail, "000201", detail);
  }
  CThostFtdcInvestorPositionDetailField out[4] = {};
  // Two of the three m2505 details have direction '0'; the third and the y2505 detail are filtered
  // out.
  EXPECT_EQ(api_.GetPositionDetail(out, "m2505", '0', 4), 2);
  EXPECT_STREQ(out[0].TradeID, "1");
  EXPECT_STREQ(out[1].TradeID, "2");
  EXPECT_EQ(api_.GetPositionDetail(out, "", 0, 4), 4);
  CThostFtdcInvestorPositionDetailField one[2] = {};
  // Direction 0 matches both sides, so three details count although only one fits the output.
  EXPECT_EQ(api_.GetPositionDetail(one, "m2505", 0, 1), 3);
  EXPECT_EQ(one[1].TradeID[0], '\0');
}

TEST_F(StrategyApiTest, CancelNeedsSequenceAndExchange) {
  LogIn("000201", 7);
  // An order without a BrokerOrderSeq and one without an exchange are both refused before anything
  // reaches the gateway.
  CThostFtdcOrderField no_seq = OrderReturn(1, 0, "1");
  CThostFtdcOrderField no_exchange = OrderReturn(1, 5, "1");
  no_exchange.ExchangeID[0] = '\0';
  EXPECT_EQ(api_.CancelOrder(&no_seq), -1);
  EXPECT_EQ(api_.CancelOrder(&no_exchange), -1);
  EXPECT_TRUE(FakeGateway::Sent().empty());

  CThostFtdcOrderField order = OrderReturn(1, 5, "12");
  // SendOrderEx turns this same gateway result into a failure, but CancelOrder does not pass it
  // on.
  FakeGateway::SetRequestResult(-1);  // 0 whatever the gateway answers
  EXPECT_EQ(api_.CancelOrder(&order), 0);
  std::vector<st_cpack> sent = FakeGateway::SentOfType(TID_ReqOrderAction);
  ASSERT_EQ(sent.size(), 1u);
  CThostFtdcInputOrderActionField action;
  get_body(sent[0], &action);
  EXPECT_EQ(action.ActionFlag, '0');
  // The action reference is the order's BrokerOrderSeq, 5 here.
  EXPECT_EQ(action.OrderActionRef, 5);
  EXPECT_STREQ(action.OrderRef, "12");
  EXPECT_STREQ(action.ExchangeID, "CFFEX");
  // The leading blanks are part of the exchange's order number and have to be sent back unchanged.
  EXPECT_STREQ(action.OrderSysID, "      1234");
  EXPECT_EQ(action.FrontID, 1);
  EXPECT_EQ(action.SessionID, 7);
  EXPECT_STREQ(action.BrokerID, "9999");
  EXPECT_STREQ(action.UserID, "000201");
}

TEST_F(StrategyApiTest, TransferUsesTheBankRegisterAndNeverLogsPasswords) {
  LogIn("000201", 7);
  CThostFtdcAccountregisterField bank{};
  copy_field(bank.BankAccount, "6222000011112222");
  copy_field(bank.BankID, "1");
  copy_field(bank.BankBranchID, "0000");
  copy_field(bank.CurrencyID, "CNY");
  Deliver(TID_ReqQryAccountregister, "000201", bank, /*error_id=*/12);  // refused: not kept
  // Without an accepted bank register there is no bank to name in the request, so the transfer
  // fails before sending.
  EXPECT_EQ(api_.CashInOut("acctpw77", "bankpw88", 100, 1), -1);

  Deliver(TID_ReqQryAccountregister, "000201", bank);
  // Unlike a cancel, a transfer hands the gateway's own result back to the caller, shown here by
  // the value 3.
  FakeGateway::SetRequestResult(3);
  EXPECT_EQ(api_.CashInOut("acctpw77", "bankpw88", 100, 1), 3);
  FakeGateway::SetRequestResult(0);
  EXPECT_EQ(api_.CashInOut("acctpw77", nullptr, 50, 2), 0);
  EXPECT_EQ(api_.CashInOut(std::string(41, 'p').c_str(), nullptr, 50, 2), -1);  // too long

  // Both directions use this one record type. Only the TradeCode differs: direction 1 gives 202001
  // and direction 2 gives 202002.
  std::vector<st_cpack> sent = FakeGateway::SentOfType(TID_ReqFromBankToFutureByFuture);
  ASSERT_EQ(sent.size(), 2u);
  CThostFtdcReqTransferField in, out;
  get_body(sent[0], &in);
  get_body(sent[1], &out);
  EXPECT_STREQ(in.TradeCode, "202001");
  EXPECT_STREQ(out.TradeCode, "202002");
  EXPECT_STREQ(in.BankID, "1");
  EXPECT_STREQ(in.BankBranchID, "0000");
  EXPECT_STREQ(in.CurrencyID, "CNY");
  EXPECT_STREQ(in.BrokerID, "9999");
  EXPECT_STREQ(in.AccountID, "000201");
  EXPECT_STREQ(in.Password, "acctpw77");
  EXPECT_STREQ(in.BankPassWord, "bankpw88");
  // A null bank password is accepted and sent as an empty field.
  EXPECT_EQ(out.BankPassWord[0], '\0');
  EXPECT_EQ(in.SecuPwdFlag, '1');
  EXPECT_DOUBLE_EQ(in.TradeAmount, 100);
  EXPECT_EQ(uint32_t{sent[0].rid}, 0u);

  const std::string log = strategy_test::ReadFile(current_log_path());
  // Finding a known line first proves that the log was really read; with an empty text the two
  // password checks below would pass without testing anything.
  EXPECT_NE(log.find("STAPI_Init"), std::string::npos);
  EXPECT_EQ(log.find("acctpw77"), std::string::npos);
  EXPECT_EQ(log.find("bankpw88"), std::string::npos);
}

TEST_F(StrategyApiTest, WriteLogSendsTheTextAsItStands) {
  LogIn("000201", 7);
  // The percent signs would be replaced, or would read missing arguments, if the text were ever
  // used as a format string.
  EXPECT_EQ(api_.WriteLog("100% %s %d done"), 0);
  std::string long_text;
  // Each character takes three bytes in UTF-8 and two in GBK, so the text is 400 GBK bytes long
  // and does not fit the field.
  for (int i = 0; i < 200; ++i) long_text += "中";
  EXPECT_EQ(api_.WriteLog(long_text.c_str()), 0);

  std::vector<st_cpack> sent = FakeGateway::SentOfType(TID_WriteLog);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_STREQ(sent[0].body.vsvarstr0, "100% %s %d done");
  EXPECT_EQ(int32_t{sent[0].body.lsafe_level}, 90000);
  EXPECT_EQ(Head(sent[0].account), "000201");
  const std::string cut = gbk_to_utf8(sent[1].body.vsvarstr0, sizeof sent[1].body.vsvarstr0);
  EXPECT_EQ(cut, long_text.substr(0, 127 * 3));  // 127 whole characters in 254 GBK bytes
  EXPECT_NE(strategy_test::ReadFile(current_log_path()).find("100% %s %d done"), std::string::npos);
}

TEST_F(StrategyApiTest, QuoteStampedWithLocalTimeInItsOwnCopy) {
  st_cpack r = Record(TID_OnRtnDepthMarketData, "", Quote("IF2503", "", " ", 3900));
  api_.OnResponse(&r);
  CThostFtdcDepthMarketDataField delivered;
  get_body(r, &delivered);
  EXPECT_STREQ(delivered.TradingDay, "");  // the record the gateway handed on is untouched
  EXPECT_STREQ(delivered.UpdateTime, " ");

  CThostFtdcDepthMarketDataField q{};
  ASSERT_EQ(api_.GetMarketData(&q, "IF2503"), 0);
  // The expected stamp is a constant, so this test relies on a local clock held at 2025-01-03
  // 10:15:30.
  EXPECT_STREQ(q.TradingDay, "20250103");
  EXPECT_STREQ(q.UpdateTime, "10:15:30");
  EXPECT_TRUE(FakeGateway::Sent().empty());  // answered from the pushed quote
  st_kdata tick;
  // The stamped copy also feeds the tick series, period 0. Its time is written as one number, so
  // 10:15:30 becomes 101530.
  EXPECT_TRUE(Get_mdcenter()->GetKData("IF2503", 0)->GetAt(0, &tick));
  EXPECT_EQ(tick.time, 101530);
}

TEST_F(StrategyApiTest, QueriedQuoteAnswersTheWaiter) {
  LogIn("000201", 7);
  EXPECT_EQ(api_.GetMarketData(nullptr, ""), -1);
  struct Case {
    const char* id;
    int error_id;
    int result;
  };
  for (const Case& c : {Case{"ag2506", 0, 0}, Case{"au2506", 17, -1}}) {
    SCOPED_TRACE(c.id);
    // Clearing the sent requests for each case makes sure the thread below answers this case's
    // query and not the one left from the case before.
    FakeGateway::Reset();
    // GetMarketData waits for the answer, so a second thread has to supply it. The thread starts
    // first, waits until the query has been sent, and answers with the query's rid. A failed
    // ASSERT_TRUE inside the lambda ends only the thread, not the test.
    std::thread answer([&] {
      ASSERT_TRUE(copytrade_test::WaitUntil(
          [] { return !FakeGateway::SentOfType(TID_ReqQryDepthMarketData).empty(); }));
      const st_cpack query = FakeGateway::SentOfType(TID_ReqQryDepthMarketData)[0];
      // The refused answer names no instrument, so the waiting call has to be found through the
      // rid.
      Deliver(TID_ReqQryDepthMarketData, "000201",
              Quote(c.error_id ? "" : c.id, "20250103", "10:00:00", 7), c.error_id, query.rid);
    });
    CThostFtdcDepthMarketDataField q{};
    EXPECT_EQ(api_.GetMarketData(&q, c.id), c.result);
    // The thread refers to c and to the gateway's shared state, so it must end before the next
    // case begins.
    answer.join();
    if (c.result == 0) {
      EXPECT_EQ(q.LastPrice, 7);
    }

    // An instrument without a cached quote is also subscribed, once, whether or not the query
    // succeeds.
    std::vector<st_cpack> subscribe = FakeGateway::SentOfType(TID_SubscribeMarketData);
    ASSERT_EQ(subscribe.size(), 1u);
    EXPECT_STREQ(subscribe[0].body.vsvarstr0, c.id);
    EXPECT_EQ(int32_t{subscribe[0].body.lserial0}, 1);
    EXPECT_EQ(subscribe[0].account[0], '\0');  // the gateway picks a market-data login
    CThostFtdcQryDepthMarketDataField query;
    get_body(FakeGateway::SentOfType(TID_ReqQryDepthMarketData)[0], &query);
    EXPECT_STREQ(query.InstrumentID, c.id);
  }
}

TEST_F(StrategyApiTest, KDataCountsAgainstTheSeries) {
  // Each quote falls into its own minute, and a bar is named after the minute's end: 09:00:01
  // belongs to bar 901 and 09:02:01 to bar 903.
  for (const char* t : {"09:00:01", "09:01:01", "09:02:01"})
    Deliver(TID_OnRtnDepthMarketData, "", Quote("cu2502", "20250103", t, 70000));
  st_kdata bars[4] = {};
  struct Case {
    int count;
    int result;
  };
  // Asking for more bars than exist yields 0, not the three available, so a caller never gets a
  // partly filled array that looks complete.
  for (const Case& c : {Case{0, 0}, Case{3, 3}, Case{4, 0}}) {
    EXPECT_EQ(api_.GetKData("cu2502", 1, bars, c.count), c.result) << c.count;
  }
  EXPECT_EQ(bars[0].time, 901);  // oldest first
  EXPECT_EQ(bars[2].time, 903);
  EXPECT_EQ(bars[3].time, 0);
  // An empty derived series is merged from the 1-minute bars.
  EXPECT_EQ(api_.GetKData("cu2502", 5, bars, 1), 1);
  // The merged bar replaces the first element and carries the time of the last 1-minute bar in it,
  // 903, not the end of the five minutes.
  EXPECT_EQ(bars[0].time, 903);
}

}  // namespace
