// BA_KSB2C.so loaded by Tradehub.so against the simulated broker in this process, over
// KSTradeAPI.so and KSMarketDataAPI.so: it answers its identity, logs in through the
// vendor's library, places an order that is partly filled and cancelled with positions
// and funds following, refuses an open beyond the limit, and logs in again by itself
// after its connection drops; quotes arrive through the vendor's market-data library.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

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

class Ksb2cIntegration : public CtpIntegration {
 protected:
  void Start(const char* config_ini) {
    folder_.link("KSMarketDataAPI.so");
    StartScene("BA_KSB2C", "KSTradeAPI.so", config_ini);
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
  st_cpack sub = gateway_request(TID_SubscribeMarketData, kIntf);
  copy_field(sub.body.vsvarstr0, instrument.id.c_str());
  sub.body.lserial0 = 1;
  ASSERT_EQ(lib_->Fut_Request(&sub), 0);
  ASSERT_TRUE(wait_until([&] { return !records().Of(TID_SubscribeMarketData).empty(); }));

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
}

}  // namespace
