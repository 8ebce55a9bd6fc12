// BA_KSB2C.so loaded by Tradehub.so against the simulated broker in this process, over
// KSTradeAPI.so and KSMarketDataAPI.so: it answers its identity, logs in through the
// vendor's library with its login chain in order, places an order that is partly filled
// and cancelled with positions and funds following, refuses an open beyond the limit,
// moves money between bank and futures, keeps its periodic queries, and logs in again by
// itself after its connection drops; quotes arrive through the vendor's market-data
// library. Every record arrives in the CTP layout of its type.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "api/kingstar/ks_fields.h"
#include "common/gbk.h"
#include "tests/adapters/ctp_integration_support.h"

using namespace adapter_test;

namespace {

constexpr const char* kIntf = "KSB2C";

std::vector<CThostFtdcOrderField> returns_of(const GatewayRecords& records,
                                             const std::string& order_ref) {
  std::vector<CThostFtdcOrderField> out;
  for (const st_cpack& p : records.Of(TID_OnRtnOrder)) {
    CThostFtdcOrderField order{};
    get_body(p, &order);
    if (order_ref == order.OrderRef) out.push_back(order);
  }
  return out;
}

bool has_status(const std::vector<CThostFtdcOrderField>& returns, char status) {
  for (const auto& o : returns)
    if (o.OrderStatus == status) return true;
  return false;
}

// The 600009 answers of one request id.
std::vector<st_cpack> answers_of(const GatewayRecords& records, uint32_t rid) {
  std::vector<st_cpack> out;
  for (const st_cpack& p : records.Of(TID_ReqOrderInsert))
    if (+p.rid == rid) out.push_back(p);
  return out;
}

bool last_position(const GatewayRecords& records, const std::string& instrument, char direction,
                   CThostFtdcInvestorPositionField* out) {
  bool found = false;
  for (const st_cpack& p : records.Of(TID_ReqQryInvestorPosition)) {
    CThostFtdcInvestorPositionField position{};
    get_body(p, &position);
    if (instrument == position.InstrumentID && position.PosiDirection == direction) {
      *out = position;
      found = true;
    }
  }
  return found;
}

// Whether the body bytes from `from` up to `to` are all zero: a record of the smaller
// CTP layout leaves the rest of the vendor's longer one empty.
bool zero_between(const st_cpack& pack, size_t from, size_t to) {
  const char* body = reinterpret_cast<const char*>(&pack) + kCpackBodyOffset;
  return std::all_of(body + from, body + to, [](char c) { return c == 0; });
}

constexpr const char* kBankPassword = "bank-pw-4711";

// Gives the order account a long lot of the first instrument from yesterday, so every
// position answer has a record to post.
void hold_yesterday_lot(simbroker::SimBrokerConfig& config) {
  for (simbroker::AccountSpec& account : config.accounts) {
    if (account.investor_id != kSimAccount) continue;
    simbroker::YesterdayPosition held;
    held.instrument = config.instruments.front().id;
    held.volume = 1;
    account.positions.push_back(held);
  }
}

class Ksb2cIntegration : public CtpIntegration {
 protected:
  void Start(const char* config_ini,
             const std::function<void(simbroker::SimBrokerConfig&)>& adjust = nullptr) {
    folder_.link("KSMarketDataAPI.so");
    StartScene("BA_KSB2C", "KSTradeAPI.so", config_ini, adjust);
  }

  // Every log file of the program folder, whole.
  std::string AllLogs() const {
    std::string text;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(folder_.path() + "log", error)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return text;
  }
};

TEST_F(Ksb2cIntegration, OrderIsPlacedPartlyFilledAndCancelledThroughTheVendorLibrary) {
  Start("[APP]\r\nLIMIT=cu|10\r\n");
  ASSERT_EQ(identities_, utf8_to_gbk("KSB2C|金仕达B2C") + ";");
  LogIn(kIntf);
  const auto libraries = broker_->TraderLibraries(kSimAccount);
  ASSERT_FALSE(libraries.empty());
  for (const std::string& name : libraries) EXPECT_EQ(name, "KSTradeAPI.so");

  const std::string cu = InstrumentOf("cu");
  auto quote = broker_->GetQuote(cu);
  ASSERT_TRUE(quote.has_value());
  const double price = quote->bid[0];
  uint32_t rid = PlaceOrder(kIntf, cu, ctp::kDirectionBuy, ctp::kOffsetOpen, 3, price);
  ASSERT_TRUE(wait_until([&] { return !answers_of(records(), rid).empty(); }));
  const std::vector<st_cpack> answers = answers_of(records(), rid);
  EXPECT_EQ(+answers[0].error_id, 0);
  EXPECT_STREQ(answers[0].account, kSimAccount);
  CThostFtdcInputOrderField sent{};
  get_body(answers[0], &sent);
  const std::string ref = sent.OrderRef;
  ASSERT_FALSE(ref.empty());
  ASSERT_TRUE(wait_until(
      [&] { return has_status(returns_of(records(), ref), ctp::kOrderStatusNoTradeQueueing); }));

  // One lot fills.
  simbroker::Quote fill = *quote;
  fill.ask[0] = price;
  fill.ask_volume[0] = 1;
  ASSERT_TRUE(broker_->SetQuote(cu, fill));
  ASSERT_TRUE(wait_until([&] { return !records().Of(TID_OnRtnTrade).empty(); }));
  const std::vector<st_cpack> trades = records().Of(TID_OnRtnTrade);
  CThostFtdcTradeField trade{};
  get_body(trades.front(), &trade);
  EXPECT_EQ(trade.Volume, 1);
  EXPECT_DOUBLE_EQ(trade.Price, price);
  EXPECT_STREQ(trade.OrderRef, ref.c_str());
  EXPECT_NE(trade.BrokerOrderSeq, 0);

  CThostFtdcInvestorPositionField position{};
  ASSERT_TRUE(wait_until(
      [&] {
        return last_position(records(), cu, ctp::kPosiDirectionLong, &position) &&
               position.Position == 1;
      },
      20000));

  // The rest is cancelled by the exchange's order id.
  CThostFtdcOrderField working = returns_of(records(), ref).back();
  st_cpack cancel = gateway_request(TID_ReqOrderAction, kIntf);
  CThostFtdcInputOrderActionField action{};
  copy_field(action.ExchangeID, working.ExchangeID);
  copy_field(action.OrderSysID, working.OrderSysID);
  copy_field(action.InstrumentID, cu.c_str());
  action.ActionFlag = ctp::kActionFlagDelete;
  put_body(cancel, action);
  ASSERT_EQ(lib_->Fut_Request(&cancel), 0);
  ASSERT_TRUE(wait_until(
      [&] { return has_status(returns_of(records(), ref), ctp::kOrderStatusCanceled); }));
  EXPECT_EQ(returns_of(records(), ref).back().VolumeTraded, 1);

  // The funds end as the broker has them.
  auto funds_now = broker_->GetFunds(kSimAccount);
  ASSERT_TRUE(funds_now.has_value());
  ASSERT_TRUE(wait_until(
      [&] {
        auto packs = records().Of(TID_ReqQryTradingAccount);
        if (packs.empty()) return false;
        CThostFtdcTradingAccountField funds{};
        get_body(packs.back(), &funds);
        return funds.FrozenMargin == 0 &&
               std::fabs(funds.CurrMargin - funds_now->curr_margin) < 1e-6;
      },
      20000));

  auto orders = broker_->GetOrders(kSimAccount);
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].status, ctp::kOrderStatusCanceled);
  EXPECT_EQ(orders[0].volume_traded, 1);
}

TEST_F(Ksb2cIntegration, OpenBeyondTheLimitIsRefusedWith999) {
  Start("[APP]\r\nLIMIT=cu|1\r\n");
  LogIn(kIntf);
  const std::string cu = InstrumentOf("cu");
  const double price = broker_->GetQuote(cu)->bid[0];
  uint32_t rid = PlaceOrder(kIntf, cu, ctp::kDirectionBuy, ctp::kOffsetOpen, 2, price);
  ASSERT_TRUE(wait_until([&] { return !answers_of(records(), rid).empty(); }));
  EXPECT_EQ(+answers_of(records(), rid)[0].error_id, 999);
  EXPECT_TRUE(broker_->GetOrders(kSimAccount).empty()) << "never reached the broker";
}

TEST_F(Ksb2cIntegration, LogsInAgainByItselfAfterTheConnectionDrops) {
  Start("[APP]\r\nLIMIT=*|100\r\n");
  LogIn(kIntf);
  const size_t mark = records().Count();
  ASSERT_GT(broker_->DropConnections(kSimAccount), 0);
  ASSERT_TRUE(wait_until(
      [&] {
        for (const st_cpack& p : records().OfSince(TID_ReqUserLogin, mark))
          if (+p.error_id == 0) return true;
        return false;
      },
      20000));
  // Authenticated first: the broker refuses a login on a connection without it.
  std::vector<uint32_t> session;
  for (uint32_t rt : records().TypesSince(mark))
    if (rt == TID_ReqAuthenticate || rt == TID_ReqUserLogin) session.push_back(rt);
  ASSERT_GE(session.size(), 2u);
  EXPECT_EQ(session[0], TID_ReqAuthenticate);
  for (const st_cpack& p : records().OfSince(TID_ReqAuthenticate, mark))
    EXPECT_EQ(+p.error_id, 0) << "authenticated before the new login";

  // Orders go through the new session.
  const std::string cu = InstrumentOf("cu");
  uint32_t rid =
      PlaceOrder(kIntf, cu, ctp::kDirectionBuy, ctp::kOffsetOpen, 1, broker_->GetQuote(cu)->bid[0]);
  ASSERT_TRUE(wait_until([&] { return !answers_of(records(), rid).empty(); }));
  EXPECT_EQ(+answers_of(records(), rid)[0].error_id, 0);
  EXPECT_TRUE(wait_until([&] { return broker_->GetOrders(kSimAccount).size() == 1; }));
}

TEST_F(Ksb2cIntegration, MarketDataArrivesThroughTheVendorLibrary) {
  Start("");
  st_cpack connect = gateway_request(TID_MdConnect, kIntf);
  copy_field(connect.body.vsvarstr0, ("127.0.0.1:" + std::to_string(broker_->port())).c_str());
  ASSERT_EQ(lib_->Fut_Request(&connect), 0);
  ASSERT_TRUE(wait_until([&] { return !records().Of(TID_MdOnFrontConnected).empty(); }));
  st_cpack login = gateway_request(TID_MdReqUserLogin, kIntf);
  CThostFtdcReqUserLoginField body{};
  copy_field(body.BrokerID, "9999");
  copy_field(body.UserID, kSimAccount);
  put_body(login, body);
  ASSERT_EQ(lib_->Fut_Request(&login), 0);
  ASSERT_TRUE(wait_until([&] { return !records().Of(TID_MdReqUserLogin).empty(); }));
  ASSERT_EQ(+records().Of(TID_MdReqUserLogin).front().error_id, 0);

  const simbroker::InstrumentSpec instrument = broker_->config().instruments.front();
  const simbroker::InstrumentSpec second = broker_->config().instruments.at(1);
  st_cpack sub = gateway_request(TID_SubscribeMarketData, kIntf);
  copy_field(sub.body.vsvarstr0, (instrument.id + "," + second.id).c_str());
  sub.body.lserial0 = 2;
  ASSERT_EQ(lib_->Fut_Request(&sub), 0);
  ASSERT_TRUE(wait_until([&] { return records().Ended(TID_SubscribeMarketData) > 0; }));
  // One call with both ids: the broker answers the call's ids as one answer.
  const std::vector<st_cpack> answers = records().Of(TID_SubscribeMarketData);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(+answers[0].more, 1);
  EXPECT_EQ(+answers[1].more, 0);

  const size_t mark = records().Count();
  simbroker::Quote q;
  q.last = instrument.pre_settlement + 3 * instrument.tick;
  q.ask[0] = q.last + instrument.tick;
  q.ask_volume[0] = 3;
  ASSERT_TRUE(broker_->SetQuote(instrument.id, q));
  ASSERT_TRUE(wait_until([&] {
    for (const st_cpack& p : records().OfSince(TID_OnRtnDepthMarketData, mark)) {
      CThostFtdcDepthMarketDataField depth{};
      get_body(p, &depth);
      if (instrument.id == depth.InstrumentID && depth.LastPrice == q.last) return true;
    }
    return false;
  }));
  for (const st_cpack& p : records().OfSince(TID_OnRtnDepthMarketData, mark)) {
    EXPECT_STREQ(p.account, "") << "depth carries no account";
    EXPECT_TRUE(zero_between(p, sizeof(CThostFtdcDepthMarketDataField),
                             sizeof(KingstarAPI::CThostFtdcDepthMarketDataField)))
        << "408 bytes of the CTP depth record";
  }
}

// The login chain goes out in its order, the instruments first; each answer arrives in
// the order asked.
TEST_F(Ksb2cIntegration, LoginChainStartsWithTheInstruments) {
  Start("", hold_yesterday_lot);
  LogIn(kIntf);
  const std::vector<uint32_t> chain = {
      TID_ReqQryInstrument,     TID_ReqQryInvestor,         TID_ReqQryAccountregister,
      TID_ReqQryTradingAccount, TID_ReqQryInvestorPosition, TID_ReqQryOrder,
      TID_ReqQryTrade};
  std::vector<uint32_t> seen;
  for (const st_cpack& p : records().All()) {
    const uint32_t rt = +p.rt;
    if (std::find(chain.begin(), chain.end(), rt) != chain.end() &&
        std::find(seen.begin(), seen.end(), rt) == seen.end())
      seen.push_back(rt);
  }
  EXPECT_EQ(seen, chain);
  // Instruments are kept by the length of their id.
  for (const st_cpack& p : records().Of(TID_ReqQryInstrument)) {
    CThostFtdcInstrumentField instrument{};
    get_body(p, &instrument);
    EXPECT_LE(std::strlen(instrument.InstrumentID), 6u) << instrument.InstrumentID;
  }
}

// Money goes in and out through the vendor's library; the returns arrive in the CTP
// layout, and neither password reaches a log.
TEST_F(Ksb2cIntegration, TransfersEachWayArriveInTheCtpLayout) {
  Start("", [](simbroker::SimBrokerConfig& config) {
    for (simbroker::AccountSpec& account : config.accounts) {
      if (account.investor_id != kSimAccount) continue;
      simbroker::BankAccountSpec bank;
      bank.bank_id = "1";
      bank.account = "6222000011112222";
      bank.password = kBankPassword;
      bank.balance = 50000;
      account.banks.push_back(bank);
    }
  });
  LogIn(kIntf);

  struct Step {
    uint32_t request, ret;
    double amount, bank_after;
  } steps[] = {
      {TID_ReqFromBankToFutureByFuture, TID_OnRtnFromBankToFutureByFuture, 1200, 48800},
      {TID_ReqFromFutureToBankByFuture, TID_OnRtnFromFutureToBankByFuture, 200, 49000},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.request);
    st_cpack pack = gateway_request(step.request, kIntf);
    CThostFtdcReqTransferField transfer{};
    copy_field(transfer.BankID, "1");
    copy_field(transfer.BankBranchID, "0000");
    copy_field(transfer.BrokerID, "9999");
    copy_field(transfer.BankPassWord, kBankPassword);
    copy_field(transfer.AccountID, kSimAccount);
    copy_field(transfer.CurrencyID, "RMB");
    transfer.SecuPwdFlag = '1';
    transfer.TradeAmount = step.amount;
    put_body(pack, transfer);  // no futures password: the login's is taken
    ASSERT_EQ(lib_->Fut_Request(&pack), 0);
    ASSERT_TRUE(wait_until([&] { return !records().Of(step.ret).empty(); }));
    const st_cpack ret = records().Of(step.ret).front();
    CThostFtdcRspTransferField body{};
    get_body(ret, &body);
    EXPECT_EQ(body.ErrorID, 0) << gbk_to_utf8(body.ErrorMsg);
    EXPECT_DOUBLE_EQ(body.TradeAmount, step.amount);
    EXPECT_STREQ(body.AccountID, kSimAccount);
    EXPECT_STREQ(body.BankID, "1");
    EXPECT_STREQ(body.BankPassWord, "");
    EXPECT_STREQ(body.Password, "");
    EXPECT_TRUE(zero_between(ret, sizeof(CThostFtdcRspTransferField),
                             sizeof(KingstarAPI::CThostFtdcRspTransferField)))
        << "the CTP transfer record, not the vendor's longer one";
    EXPECT_DOUBLE_EQ(broker_->GetBanks(kSimAccount).at(0).balance, step.bank_after);
  }

  // The return is posted before its log line is written: wait for the line.
  std::string logs;
  ASSERT_TRUE(wait_until([&] {
    logs = AllLogs();
    return logs.find("TID_OnRtnFromFutureToBankByFuture") != std::string::npos;
  })) << "the transfers were logged";
  EXPECT_EQ(logs.find(kSimPassword), std::string::npos);
  EXPECT_EQ(logs.find(kBankPassword), std::string::npos);
}

// With nothing traded, the funds and positions keep coming by the periodic scans alone.
TEST_F(Ksb2cIntegration, PeriodicFundsAndPositionQueriesArrive) {
  Start("", hold_yesterday_lot);
  LogIn(kIntf);
  const size_t funds = records().Ended(TID_ReqQryTradingAccount);
  const size_t positions = records().Ended(TID_ReqQryInvestorPosition);
  // 30 s and 60 s, shortened tenfold by the scene.
  EXPECT_TRUE(wait_until(
      [&] {
        return records().Ended(TID_ReqQryTradingAccount) >= funds + 2 &&
               records().Ended(TID_ReqQryInvestorPosition) >= positions + 1;
      },
      30000));
}

}  // namespace
