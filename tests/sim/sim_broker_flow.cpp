// The private flow of an account: every session of the account sees every order and
// trade, the resume types pick where a new session starts, and a reconnection goes on
// where it stopped without sending a record twice.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/sim/broker_test_fixture.h"

namespace simbroker::test {
namespace {

std::vector<uint32_t> FlowSequences(const BrokerClient& c) {
  std::vector<uint32_t> seqs;
  for (const Frame& f : c.received()) {
    if (f.header.flow == kFlowPrivate) seqs.push_back(f.header.sequence);
  }
  return seqs;
}

class FlowTest : public BrokerTest {
 protected:
  // Places a buy that fills at once (4 records: 'a', '3', '0' and the trade) and returns
  // when the placing session has seen its trade.
  void FilledOrder(BrokerClient& c, const std::string& ref) {
    c.Send(kind::kReqOrderInsert, c.next_request_id(), MakeOrder("m2505", '0', '0', 3001, 1, ref));
    ASSERT_TRUE(c.Take([&](const Frame& f) {
      return f.kind() == kind::kRtnTrade && ref == f.As<CThostFtdcTradeField>().OrderRef;
    }));
  }
  void SetUp() override {
    BrokerTest::SetUp();
    SetTouch("m2505", 3000, 1000, 3001, 1000);
  }
};

TEST_F(FlowTest, SecondSessionSeesTheFirstSessionsOrdersAndTrades) {
  auto first = Trader();
  int first_session = welcome_.session_id;
  auto second = Trader();
  FilledOrder(*first, "11");

  auto order = second->Take([](const Frame& f) {
    return f.kind() == kind::kRtnOrder && f.As<CThostFtdcOrderField>().OrderStatus == '0';
  });
  ASSERT_TRUE(order);
  EXPECT_EQ(order->As<CThostFtdcOrderField>().SessionID, first_session);
  EXPECT_STREQ(order->As<CThostFtdcOrderField>().OrderRef, "11");
  auto trade = second->TakeKind(kind::kRtnTrade);
  ASSERT_TRUE(trade);
  EXPECT_STREQ(trade->As<CThostFtdcTradeField>().OrderRef, "11");

  // And finds them by query.
  CThostFtdcQryOrderField q{};
  second->Send(kind::kReqQryOrder, 5, q);
  auto orders = second->TakeAnswers(kind::kReqQryOrder, 5);
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].As<CThostFtdcOrderField>().OrderStatus, '0');
  EXPECT_EQ(orders[0].As<CThostFtdcOrderField>().SessionID, first_session);

  // Another account's session sees none of it.
  auto stranger = Connect();
  stranger->Login(kBroker, kPlain, kPlainPassword);
  stranger->Sync();
  EXPECT_TRUE(FlowSequences(*stranger).empty());
}

struct ResumeCase {
  const char* name;
  uint8_t resume;
  uint32_t last_seq;
  bool reconnect;
  std::string flow_day;
  uint32_t first_expected;  // first sequence the new session gets; 9 = only the new order
};
void PrintTo(const ResumeCase& c, std::ostream* os) { *os << c.name; }

class Resume : public FlowTest, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(Resume, NewSessionStartsWhereItsResumeTypeSays) {
  const ResumeCase& p = GetParam();
  auto earlier = Trader();
  FilledOrder(*earlier, "1");  // sequences 1-4
  FilledOrder(*earlier, "2");  // sequences 5-8

  auto c = std::make_unique<BrokerClient>();
  ASSERT_TRUE(c->Connect(broker_->port()));
  c->Hello(kClientTrader, "test-client", p.resume, p.last_seq, p.reconnect, p.flow_day);
  c->Login(kBroker, kTrader, kTraderPassword, kAppId, kAuthCode);
  FilledOrder(*c, "3");  // sequences 9-12
  c->Sync();

  std::vector<uint32_t> expected;
  for (uint32_t s = p.first_expected; s <= 12; ++s) expected.push_back(s);
  EXPECT_EQ(FlowSequences(*c), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Resume,
    ::testing::Values(
        ResumeCase{"RestartReplaysTheDay", kResumeRestart, 0, false, kDay, 1},
        ResumeCase{"ResumeContinuesAfterTheLastSeen", kResumeResume, 6, false, kDay, 7},
        ResumeCase{"ResumeFromAnotherDayStartsOver", kResumeResume, 6, false, "20250102", 1},
        ResumeCase{"QuickSendsOnlyWhatFollowsTheLogin", kResumeQuick, 0, false, kDay, 9},
        ResumeCase{"ReconnectionContinuesWhateverTheType", kResumeRestart, 5, true, kDay, 6}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlowTest, ReconnectionAfterADropLosesNothingAndRepeatsNothing) {
  auto c = Trader(kResumeRestart);
  FilledOrder(*c, "1");
  c->Sync();
  std::vector<uint32_t> seen = FlowSequences(*c);
  ASSERT_EQ(broker_->DropConnections(kTrader), 1);
  ASSERT_TRUE(c->WaitClosed());

  // While it is away, another session trades on the account.
  auto other = Trader();
  FilledOrder(*other, "2");

  auto back = Trader(kResumeRestart, seen.back(), true);
  back->Sync();
  for (uint32_t s : FlowSequences(*back)) seen.push_back(s);
  std::vector<uint32_t> expected;
  for (uint32_t s = 1; s <= 8; ++s) expected.push_back(s);
  EXPECT_EQ(seen, expected);

  std::set<std::string> trade_ids;
  for (const Frame& f : back->ReceivedOfKind(kind::kRtnTrade)) {
    EXPECT_TRUE(trade_ids.insert(f.As<CThostFtdcTradeField>().TradeID).second);
  }
  EXPECT_EQ(trade_ids.size(), 1u);
}

TEST_F(FlowTest, RefusalsTravelOnTheFlowToo) {
  auto placing = Trader();
  auto watching = Trader();
  auto order = MakeOrder("cu2502", '0', '0', 0, 1, "9");
  order.OrderPriceType = '1';
  order.TimeCondition = '1';
  placing->Send(kind::kReqOrderInsert, 1, order);
  auto err_rtn = watching->TakeKind(kind::kErrRtnOrderInsert);
  ASSERT_TRUE(err_rtn);
  EXPECT_EQ(err_rtn->error_id(), err::kPriceTypeRefused);
  EXPECT_EQ(err_rtn->header.flow, kFlowPrivate);
  // The answer goes to the placing session only.
  watching->Sync();
  EXPECT_TRUE(watching->ReceivedOfKind(kind::kReqOrderInsert).empty());
}

TEST_F(FlowTest, LogoutStopsTheFlow) {
  auto c = Trader();
  CThostFtdcUserLogoutField logout{};
  Put(logout.BrokerID, kBroker);
  Put(logout.UserID, kTrader);
  c->Send(kind::kReqUserLogout, 3, logout);
  ASSERT_EQ(c->TakeAnswers(kind::kReqUserLogout, 3).size(), 1u);
  auto other = Trader();
  FilledOrder(*other, "1");
  // The logged-out session still answers (with an error) but gets no flow.
  CThostFtdcQryInvestorField q{};
  c->Send(kind::kReqQryInvestor, 4, q);
  EXPECT_EQ(c->TakeAnswers(kind::kReqQryInvestor, 4).at(0).error_id(), err::kNotLoggedIn);
  EXPECT_TRUE(FlowSequences(*c).empty());
}

}  // namespace
}  // namespace simbroker::test
