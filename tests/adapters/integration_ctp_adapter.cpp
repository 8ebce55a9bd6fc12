// BA_CTP.so loaded by Tradehub.so from a temporary program folder, against the simulated
// broker running in this process on a loopback port: the whole login of an account
// through the gateway, the answers of its login chain, and the automatic login after a
// dropped connection.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/ctp/ctp_fields.h"
#include "common/text_helpers.h"
#include "gateway/st_cpack.h"
#include "sim/broker/sim_broker.h"
#include "tests/adapters/adapter_test_support.h"
#include "tests/gateway/tradehub_library.h"
#include "tests/support/program_folder.h"

using adapter_test::wait_until;
using corvane::test::ProgramFolder;
using corvane::test::TradehubLibrary;

namespace {

constexpr const char* kAccount = "000201";
constexpr const char* kPassword = "sim201";

// Every record the gateway delivered to this test's callback.
struct Received {
  std::mutex mutex;
  std::vector<st_cpack> records;
  std::map<uint32_t, uint32_t> thread_of_echo;
};
Received& received() {
  static auto* r = new Received;
  return *r;
}
void CV_STDCALL on_response(st_cpack* pack) {
  std::lock_guard<std::mutex> lock(received().mutex);
  received().records.push_back(*pack);
}

std::vector<st_cpack> records_of(uint32_t rt) {
  std::lock_guard<std::mutex> lock(received().mutex);
  std::vector<st_cpack> out;
  for (const st_cpack& p : received().records)
    if (+p.rt == rt) out.push_back(p);
  return out;
}
std::vector<uint32_t> types_since(size_t first) {
  std::lock_guard<std::mutex> lock(received().mutex);
  std::vector<uint32_t> out;
  for (size_t i = first; i < received().records.size(); ++i)
    out.push_back(+received().records[i].rt);
  return out;
}
size_t received_count() {
  std::lock_guard<std::mutex> lock(received().mutex);
  return received().records.size();
}
// True when the last record of an answer of this type has arrived (count of them).
size_t last_answers(uint32_t rt) {
  size_t n = 0;
  for (const st_cpack& p : records_of(rt))
    if (p.more == 0) ++n;
  return n;
}

st_cpack request(uint32_t rt) {
  st_cpack pack;
  clear_cpack(pack);
  pack.rt = rt;
  copy_field(pack.account, kAccount);
  copy_field(pack.intf_id, "CTP");
  return pack;
}

class CtpAdapterIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    // Query pacing 100 ms, client reconnects after 100 ms.
    setenv("CORVANE_TIME_DIVISOR", "10", 1);
    simbroker::SimBrokerConfig config = simbroker::SimBrokerConfig::Defaults();
    config.quote_interval_ms = 0;
    broker_ = std::make_unique<simbroker::SimBroker>(config);
    ASSERT_TRUE(broker_->Start(0));

    for (const char* lib : {"Tradehub.so", "BA_CTP.so", "thosttraderapi.so", "thostmduserapi.so"})
      folder_.link(lib);
    folder_.write_file("config.ini", "[APP]\r\nLIMIT=cu|10,*|100\r\n");
    folder_.enter();
    lib_ = std::make_unique<TradehubLibrary>(folder_);
    lib_->RegOnResponse(on_response);
    ASSERT_EQ(lib_->identities(), "CTP|CTP;");
    lib_->start_mdapi();
    lib_->start_tradeapi();
  }
  void TearDown() override {
    if (lib_) {
      lib_->stop_mdapi();
      lib_->stop_tradeapi();
    }
    if (broker_) broker_->Stop();
  }

  // Connect, authenticate and log in the account, each step after the previous answer.
  void LogIn() {
    st_cpack connect = request(TID_Connect);
    copy_field(connect.body.vsvarstr0, ("127.0.0.1:" + std::to_string(broker_->port())).c_str());
    ASSERT_EQ(lib_->Fut_Request(&connect), 0);
    ASSERT_TRUE(wait_until([] { return !records_of(TID_OnFrontConnected).empty(); }));

    st_cpack auth = request(TID_ReqAuthenticate);
    CThostFtdcReqAuthenticateField auth_body{};
    copy_field(auth_body.BrokerID, "9999");
    copy_field(auth_body.UserID, kAccount);
    copy_field(auth_body.AppID, "simclient");
    copy_field(auth_body.AuthCode, "0000000000000000");
    put_body(auth, auth_body);
    ASSERT_EQ(lib_->Fut_Request(&auth), 0);
    ASSERT_TRUE(wait_until([] { return !records_of(TID_ReqAuthenticate).empty(); }));
    ASSERT_EQ(+records_of(TID_ReqAuthenticate)[0].error_id, 0);

    st_cpack login = request(TID_ReqUserLogin);
    CThostFtdcReqUserLoginField login_body{};
    copy_field(login_body.BrokerID, "9999");
    copy_field(login_body.UserID, kAccount);
    copy_field(login_body.Password, kPassword);
    put_body(login, login_body);
    ASSERT_EQ(lib_->Fut_Request(&login), 0);
    login_rid_ = login.rid;
    ASSERT_NE(login_rid_, 0u);  // the adapter wrote its id into our record
    ASSERT_TRUE(wait_until([] { return !records_of(TID_ReqUserLogin).empty(); }));
  }

  std::unique_ptr<simbroker::SimBroker> broker_;
  ProgramFolder folder_;
  std::unique_ptr<TradehubLibrary> lib_;
  uint32_t login_rid_ = 0;
};

TEST_F(CtpAdapterIntegration, AccountLogsInThroughTheWholeChain) {
  LogIn();
  st_cpack answer = records_of(TID_ReqUserLogin)[0];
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
          if (last_answers(rt) == 0) return false;
        return true;
      },
      30000));
  for (uint32_t rt : chain) {
    for (const st_cpack& p : records_of(rt)) {
      EXPECT_STREQ(p.account, kAccount) << rt;
      EXPECT_EQ(+p.error_id, 0) << rt;
      EXPECT_NE(+p.rid, 0u) << rt;
    }
  }
  // The queries went out one at a time, in the chain's order.
  std::vector<uint32_t> first_seen;
  for (uint32_t rt : types_since(0)) {
    bool in_chain = false;
    for (uint32_t c : chain) in_chain |= c == rt && c != TID_ReqSettlementInfoConfirm;
    bool seen = false;
    for (uint32_t f : first_seen) seen |= f == rt;
    if (in_chain && !seen) first_seen.push_back(rt);
  }
  EXPECT_EQ(first_seen, (std::vector<uint32_t>{600021, 600045, 600020, 600026, 600017, 600018}));
  EXPECT_TRUE(records_of(TID_ReqQryInvestorPosition).empty());

  CThostFtdcInvestorField investor{};
  get_body(records_of(TID_ReqQryInvestor)[0], &investor);
  EXPECT_STREQ(investor.InvestorID, kAccount);
  CThostFtdcTradingAccountField funds{};
  get_body(records_of(TID_ReqQryTradingAccount)[0], &funds);
  EXPECT_STREQ(funds.AccountID, kAccount);
  EXPECT_GT(funds.Balance, 0);
  EXPECT_GT(records_of(TID_ReqQryInstrument).size(), 10u);
}

TEST_F(CtpAdapterIntegration, DroppedConnectionLogsTheAccountInAgain) {
  LogIn();
  ASSERT_EQ(+records_of(TID_ReqUserLogin)[0].error_id, 0);
  ASSERT_TRUE(wait_until([] { return last_answers(TID_ReqQryTrade) == 1; }, 30000));

  size_t before = received_count();
  ASSERT_GT(broker_->DropConnections(kAccount), 0);
  ASSERT_TRUE(wait_until([] { return records_of(TID_ReqUserLogin).size() == 2; }, 30000));

  // Lost, back, and logged in again without any request of ours.
  std::vector<uint32_t> events;
  for (uint32_t rt : types_since(before))
    if (rt == TID_OnFrontDisconnected || rt == TID_OnFrontConnected || rt == TID_ReqUserLogin)
      events.push_back(rt);
  EXPECT_EQ(events, (std::vector<uint32_t>{TID_OnFrontDisconnected, TID_OnFrontConnected,
                                           TID_ReqUserLogin}));
  st_cpack again = records_of(TID_ReqUserLogin)[1];
  EXPECT_EQ(+again.error_id, 0);
  EXPECT_EQ(again.success, 1);
  EXPECT_STREQ(again.account, kAccount);
  EXPECT_NE(+again.rid, login_rid_);

  // The new session runs the chain again.
  ASSERT_TRUE(wait_until([] { return last_answers(TID_ReqQryTrade) == 2; }, 30000));
  bool connected_again = false;
  for (const simbroker::SessionInfo& s : broker_->Sessions())
    connected_again |= s.investor_id == kAccount && s.connected && s.logged_in;
  EXPECT_TRUE(connected_again);
}

TEST_F(CtpAdapterIntegration, LogRecordIsEchoedBeforeTheRequestReturns) {
  st_cpack log = request(TID_WriteLog);
  copy_field(log.body.vsvarstr0, "hello");
  EXPECT_EQ(lib_->Fut_Request(&log), -1);
  auto echoes = records_of(TID_WriteLog);
  ASSERT_EQ(echoes.size(), 1u);
  EXPECT_STREQ(echoes[0].body.vsvarstr0, "hello");
  EXPECT_EQ(echoes[0].account[0], 0);
  EXPECT_EQ(+echoes[0].rid, +log.rid);
}

}  // namespace
