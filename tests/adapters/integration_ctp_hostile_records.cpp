// Hostile input through Tradehub.so into BA_CTP.so against the simulated broker: a seeded
// table of malformed records (random bodies and headers, bad accounts, resume types out
// of range, texts without terminators) that must be refused or answered without harm, and
// the password answers, which reach the gateway's receivers without the passwords.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/adapters/ctp_integration_support.h"

using namespace adapter_test;

namespace {

class CtpHostileRecords : public CtpIntegration {};

// Every request type the gateway may pass to the adapter, and a few it has never heard of.
const uint32_t kTypes[] = {TID_MdGetTradingDay,
                           TID_MdConnect,
                           TID_SubscribeMarketData,
                           TID_UnSubscribeMarketData,
                           TID_MdReqUserLogin,
                           TID_MdReqUserLogout,
                           TID_WriteLog,
                           TID_ReqAuthenticate,
                           TID_GetTradingDay,
                           TID_Connect,
                           TID_SubscribePrivateTopic,
                           TID_SubscribePublicTopic,
                           TID_ReqUserLogin,
                           TID_ReqUserLogout,
                           TID_ReqUserPasswordUpdate,
                           TID_ReqTradingAccountPasswordUpdate,
                           TID_ReqOrderInsert,
                           TID_ReqParkedOrderInsert,
                           TID_ReqParkedOrderAction,
                           TID_ReqOrderAction,
                           TID_ReqQueryMaxOrderVolume,
                           TID_ReqSettlementInfoConfirm,
                           TID_ReqRemoveParkedOrder,
                           TID_ReqRemoveParkedOrderAction,
                           TID_ReqQryOrder,
                           TID_ReqQryTrade,
                           TID_ReqQryInvestorPosition,
                           TID_ReqQryTradingAccount,
                           TID_ReqQryInvestor,
                           TID_ReqQryInstrument,
                           TID_ReqQryDepthMarketData,
                           TID_ReqQrySettlementInfo,
                           TID_ReqFromBankToFutureByFuture,
                           TID_ReqFromFutureToBankByFuture,
                           TID_ReqQueryBankAccountMoneyByFuture,
                           TID_ReqQryAccountregister,
                           600046,
                           0,
                           0xFFFFFFFFu};

// Types that would take the logged-in account off its connection or session; sent only
// for other accounts, so that the account can still trade at the end.
bool moves_the_session(uint32_t rt) {
  return rt == TID_Connect || rt == TID_ReqUserLogin || rt == TID_ReqUserLogout ||
         rt == TID_MdConnect;
}

class Fuzzer {
 public:
  explicit Fuzzer(uint32_t seed) : rng_(seed) {}

  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  void Bytes(void* dest, size_t n) {
    auto* out = static_cast<unsigned char*>(dest);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(Below(256));
  }

  // One malformed record for the adapter "CTP".
  st_cpack Record() {
    st_cpack pack;
    clear_cpack(pack);
    pack.rt = kTypes[Below(static_cast<int>(std::size(kTypes)))];
    if (Below(4) == 0) Bytes(&pack.rid, sizeof pack.rid);
    pack.more = static_cast<char>(Below(3));
    copy_field(pack.intf_id, Below(20) == 0 ? "NOPE" : "CTP");

    // The account: mostly the logged-in one, else a bad or a strange one.
    const bool own = !moves_the_session(pack.rt) && Below(4) != 0;
    if (own) {
      copy_field(pack.account, kSimAccount);
    } else {
      static const char* const kAccounts[] = {"../fuzz", "a/b", "..", "fz\\1", "fz\t2", "fz3"};
      const int pick = Below(static_cast<int>(std::size(kAccounts)) + 1);
      if (pick < static_cast<int>(std::size(kAccounts)))
        copy_field(pack.account, kAccounts[pick]);
      else
        Bytes(pack.account, sizeof pack.account);  // no terminator at all
    }

    // The body: all random, or a zero body with random bytes here and there.
    if (Below(2) == 0) {
      Bytes(&pack.body, sizeof pack.body);
    } else {
      auto* body = reinterpret_cast<unsigned char*>(&pack.body);
      for (int i = 0; i < 24; ++i) body[Below(static_cast<int>(sizeof pack.body))] = Below(256);
    }
    if (pack.rt == TID_SubscribePrivateTopic || pack.rt == TID_SubscribePublicTopic)
      pack.body.lserial0 = Below(2) ? Below(8) - 2 : static_cast<int32_t>(rng_());
    if (moves_the_session(pack.rt) || pack.rt == TID_MdConnect)
      copy_field(pack.body.vsvarstr0, "127.0.0.1:1");  // nobody listens there
    return pack;
  }

 private:
  std::mt19937 rng_;
};

TEST_F(CtpHostileRecords, MalformedRecordsLeaveTheAdapterWorking) {
  StartScene("BA_CTP", "thosttraderapi.so", "[APP]\r\nLIMIT=*|100\r\n");
  LogIn("CTP");

  Fuzzer fuzzer(20261217);
  for (int i = 0; i < 400; ++i) {
    st_cpack pack = fuzzer.Record();
    const int result = lib_->Fut_Request(&pack);
    EXPECT_TRUE(result == 0 || result == -1) << "record " << i << " type " << +pack.rt;
  }

  // The adapter still echoes, and the account still trades.
  st_cpack echo = gateway_request(TID_WriteLog, "CTP");
  copy_field(echo.body.vsmess, "still here");
  lib_->Fut_Request(&echo);
  const std::string cu = InstrumentOf("cu");
  const uint32_t rid =
      PlaceOrder("CTP", cu, ctp::kDirectionBuy, ctp::kOffsetOpen, 1, broker_->GetQuote(cu)->bid[0]);
  ASSERT_TRUE(wait_until(
      [&] {
        for (const st_cpack& p : records().Of(TID_ReqOrderInsert))
          if (+p.rid == rid) return true;
        return false;
      },
      30000));
  for (const st_cpack& p : records().Of(TID_ReqOrderInsert)) {
    if (+p.rid == rid) {
      EXPECT_EQ(+p.error_id, 0);
    }
  }
  ASSERT_TRUE(wait_until([&] {
    for (const auto& order : broker_->GetOrders(kSimAccount))
      if (order.req.instrument_id == cu && order.working()) return true;
    return false;
  }));
}

// One wrong password, then a connect and the right password: logged in. The refused
// login is not replayed by the new connection, so the user's own login goes out.
TEST_F(CtpHostileRecords, WrongPasswordDoesNotLockTheAccountOut) {
  StartScene("BA_CTP", "thosttraderapi.so", "");
  auto login_with = [&](const char* password) {
    st_cpack login = gateway_request(TID_ReqUserLogin, "CTP");
    CThostFtdcReqUserLoginField body{};
    copy_field(body.BrokerID, "9999");
    copy_field(body.UserID, kSimAccount);
    copy_field(body.Password, password);
    put_body(login, body);
    EXPECT_EQ(lib_->Fut_Request(&login), 0);
    return login.rid;
  };
  auto answer_of = [&](uint32_t rid, st_cpack* out) {
    for (const st_cpack& p : records().Of(TID_ReqUserLogin)) {
      if (+p.rid != rid) continue;
      *out = p;
      return true;
    }
    return false;
  };

  struct Step {
    const char* name;
    const char* password;  // nullptr: connect and authenticate
    bool accepted;
  } steps[] = {{"connect", nullptr, false},
               {"wrong_password", "not-the-password", false},
               {"connect_again", nullptr, false},
               {"right_password", kSimPassword, true}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (!step.password) {
      const size_t fronts = records().Of(TID_OnFrontConnected).size();
      const size_t auths = records().Of(TID_ReqAuthenticate).size();
      SendConnect("CTP");
      ASSERT_TRUE(wait_until([&] { return records().Of(TID_OnFrontConnected).size() > fronts; }));
      SendAuthenticate("CTP");
      ASSERT_TRUE(wait_until([&] { return records().Of(TID_ReqAuthenticate).size() > auths; }));
      continue;
    }
    const uint32_t rid = login_with(step.password);
    st_cpack answer;
    ASSERT_TRUE(wait_until([&] { return answer_of(rid, &answer); }, 20000))
        << "every login is answered";
    EXPECT_EQ(+answer.error_id == 0, step.accepted) << +answer.error_id;
    EXPECT_STREQ(answer.account, kSimAccount);
  }
  // The login chain runs: the account is in business.
  ASSERT_TRUE(wait_until([&] { return records().Ended(TID_ReqQryTrade) > 0; }, 30000));
}

// The broker may echo the password records; the adapter clears both passwords before any
// receiver sees the answer.
TEST_F(CtpHostileRecords, PasswordAnswersReachTheGatewayWithoutPasswords) {
  StartScene("BA_CTP", "thosttraderapi.so", "");
  LogIn("CTP");
  constexpr const char* kOld = "old-secret-1";
  constexpr const char* kNew = "new-secret-2";

  st_cpack user = gateway_request(TID_ReqUserPasswordUpdate, "CTP");
  CThostFtdcUserPasswordUpdateField user_body{};
  copy_field(user_body.BrokerID, "9999");
  copy_field(user_body.UserID, kSimAccount);
  copy_field(user_body.OldPassword, kOld);
  copy_field(user_body.NewPassword, kNew);
  put_body(user, user_body);
  ASSERT_EQ(lib_->Fut_Request(&user), 0);

  st_cpack account = gateway_request(TID_ReqTradingAccountPasswordUpdate, "CTP");
  CThostFtdcTradingAccountPasswordUpdateField account_body{};
  copy_field(account_body.BrokerID, "9999");
  copy_field(account_body.AccountID, kSimAccount);
  copy_field(account_body.OldPassword, kOld);
  copy_field(account_body.NewPassword, kNew);
  copy_field(account_body.CurrencyID, "CNY");
  put_body(account, account_body);
  ASSERT_EQ(lib_->Fut_Request(&account), 0);

  for (uint32_t rt : {TID_ReqUserPasswordUpdate, TID_ReqTradingAccountPasswordUpdate}) {
    SCOPED_TRACE(rt);
    ASSERT_TRUE(wait_until([&] { return records().Ended(rt) > 0; }, 30000));
    for (const st_cpack& p : records().Of(rt)) {
      const std::string body(reinterpret_cast<const char*>(&p.body), sizeof p.body);
      EXPECT_EQ(body.find("secret"), std::string::npos) << "a password left the adapter";
    }
  }
}

}  // namespace
