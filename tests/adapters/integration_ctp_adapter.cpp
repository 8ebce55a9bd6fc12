// BA_CTP.so loaded by Tradehub.so from a temporary program folder, against the simulated
// broker running in this process on a loopback port: the whole login of an account
// through the gateway, the answers of its login chain, and the automatic login after a
// dropped connection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/ctp/ctp_fields.h"
#include "common/text_helpers.h"
#include "gateway/st_cpack.h"
#include "sim/broker/sim_broker.h"
#include "tests/adapters/adapter_test_support.h"
#include "tests/adapters/ctp_integration_support.h"

using adapter_test::gateway_request;
using adapter_test::wait_until;

namespace {

constexpr const char* kAccount = adapter_test::kSimAccount;

class CtpAdapterIntegration : public adapter_test::CtpIntegration {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(
        StartScene("BA_CTP", "thosttraderapi.so", "[APP]\r\nLIMIT=cu|10,*|100\r\n"));
    ASSERT_EQ(identities_, "CTP|CTP;");
  }

  // Connects, authenticates and logs the account in, then waits for the login chain.
  void LogIn() {
    ASSERT_NO_FATAL_FAILURE(CtpIntegration::LogIn("CTP"));
    ASSERT_NE(login_rid_, 0u);  // the adapter wrote its id into our record
  }
};

TEST_F(CtpAdapterIntegration, AccountLogsInThroughTheWholeChain) {
  LogIn();
  st_cpack answer = records().Of(TID_ReqUserLogin)[0];
  EXPECT_EQ(+answer.error_id, 0);
  EXPECT_EQ(answer.success, 1);
  EXPECT_EQ(+answer.rid, login_rid_);
  EXPECT_STREQ(answer.account, kAccount);
  CThostFtdcRspUserLoginField login{};
  get_body(answer, &login);
  EXPECT_STREQ(login.UserID, kAccount);
  EXPECT_NE(login.SessionID, 0);

  // The settlement confirmation and every query of the chain come back, each to its end.
  // (The account holds no positions: the position answer is an empty snapshot, which
  // posts nothing.)
  const uint32_t chain[] = {TID_ReqSettlementInfoConfirm,
                            TID_ReqQryInvestor,
                            TID_ReqQryAccountregister,
                            TID_ReqQryTradingAccount,
                            TID_ReqQryInstrument,
                            TID_ReqQryOrder,
                            TID_ReqQryTrade};
  ASSERT_TRUE(wait_until(
      [&] {
        for (uint32_t rt : chain)
          if (records().Ended(rt) == 0) return false;
        return true;
      },
      30000));
  for (uint32_t rt : chain) {
    for (const st_cpack& p : records().Of(rt)) {
      EXPECT_STREQ(p.account, kAccount) << rt;
      EXPECT_EQ(+p.error_id, 0) << rt;
      EXPECT_NE(+p.rid, 0u) << rt;
    }
  }
  // The queries went out one at a time, in the chain's order.
  std::vector<uint32_t> first_seen;
  for (uint32_t rt : records().TypesSince(0)) {
    bool in_chain = false;
    for (uint32_t c : chain) in_chain |= c == rt && c != TID_ReqSettlementInfoConfirm;
    bool seen = false;
    for (uint32_t f : first_seen) seen |= f == rt;
    if (in_chain && !seen) first_seen.push_back(rt);
  }
  EXPECT_EQ(first_seen, (std::vector<uint32_t>{600021, 600045, 600020, 600026, 600017, 600018}));
  EXPECT_TRUE(records().Of(TID_ReqQryInvestorPosition).empty());

  const st_cpack investor_answer = records().Of(TID_ReqQryInvestor)[0];
  CThostFtdcInvestorField investor{};
  get_body(investor_answer, &investor);
  EXPECT_STREQ(investor.InvestorID, kAccount);
  const st_cpack funds_answer = records().Of(TID_ReqQryTradingAccount)[0];
  CThostFtdcTradingAccountField funds{};
  get_body(funds_answer, &funds);
  EXPECT_STREQ(funds.AccountID, kAccount);
  EXPECT_GT(funds.Balance, 0);
  EXPECT_GT(records().Of(TID_ReqQryInstrument).size(), 10u);
}

TEST_F(CtpAdapterIntegration, DroppedConnectionLogsTheAccountInAgain) {
  LogIn();
  ASSERT_EQ(+records().Of(TID_ReqUserLogin)[0].error_id, 0);
  ASSERT_TRUE(wait_until([&] { return records().Ended(TID_ReqQryTrade) == 1; }, 30000));

  size_t before = records().Count();
  ASSERT_GT(broker_->DropConnections(kAccount), 0);
  ASSERT_TRUE(wait_until([&] { return records().Of(TID_ReqUserLogin).size() == 2; }, 30000));

  // Lost, back, and logged in again without any request of ours.
  std::vector<uint32_t> events;
  for (uint32_t rt : records().TypesSince(before))
    if (rt == TID_OnFrontDisconnected || rt == TID_OnFrontConnected || rt == TID_ReqUserLogin)
      events.push_back(rt);
  EXPECT_EQ(events, (std::vector<uint32_t>{TID_OnFrontDisconnected, TID_OnFrontConnected,
                                           TID_ReqUserLogin}));
  st_cpack again = records().Of(TID_ReqUserLogin)[1];
  EXPECT_EQ(+again.error_id, 0);
  EXPECT_EQ(again.success, 1);
  EXPECT_STREQ(again.account, kAccount);
  EXPECT_NE(+again.rid, login_rid_);

  // The new session runs the chain again.
  ASSERT_TRUE(wait_until([&] { return records().Ended(TID_ReqQryTrade) == 2; }, 30000));
  bool connected_again = false;
  for (const simbroker::SessionInfo& s : broker_->Sessions())
    connected_again |= s.investor_id == kAccount && s.connected && s.logged_in;
  EXPECT_TRUE(connected_again);
}

TEST_F(CtpAdapterIntegration, LogRecordIsEchoedBeforeTheRequestReturns) {
  st_cpack log = gateway_request(TID_WriteLog, "CTP");
  copy_field(log.body.vsvarstr0, "hello");
  EXPECT_EQ(lib_->Fut_Request(&log), -1);
  auto echoes = records().Of(TID_WriteLog);
  ASSERT_EQ(echoes.size(), 1u);
  EXPECT_STREQ(echoes[0].body.vsvarstr0, "hello");
  EXPECT_EQ(echoes[0].account[0], 0);
  EXPECT_EQ(+echoes[0].rid, +log.rid);
}

}  // namespace
