// BA_XT.so through Tradehub.so against the simulated broker in this process
// (XtTraderApi.so and thostmduserapi.so beside it in the program folder): the login with
// its status records, an order placed, partly filled and cancelled with positions and
// funds following the pushes, a market order, the open limit, the SHFE quick close split,
// a dropped connection with the automatic re-login, and the terminal's way of ordering
// (no exchange given, the instrument's quotes subscribed first).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/gbk.h"
#include "common/intervals.h"
#include "tests/adapters/ctp_integration_support.h"
#include "tests/adapters/order_record_checks.h"

using namespace adapter_test;

namespace {

constexpr const char* kIntf = "XT";

template <class T>
T body_of(const st_cpack& pack) {
  T body{};
  get_body(pack, &body);
  return body;
}

class XtIntegration : public CtpIntegration {
 protected:
  void Start(const std::string& config_ini = "",
             const std::function<void(simbroker::SimBrokerConfig&)>& adjust = nullptr) {
    StartScene("BA_XT", "XtTraderApi.so", config_ini, adjust);
  }

  // The status pushes of the account so far, each checked for its user and XT account.
  size_t StatusRecords() {
    const auto all = records().Of(TID_XtOnRtnLoginStatus);
    for (const st_cpack& p : all) {
      auto login = body_of<CThostFtdcRspUserLoginField>(p);
      EXPECT_STREQ(login.UserID, kSimAccount);
      EXPECT_STREQ(login.SystemName, kSimAccount);
      EXPECT_EQ(+p.rid, 1u);
    }
    return all.size();
  }

  // Market data: connect, log in and subscribe ids with one request; waits until a depth
  // record of each arrived.
  void Subscribe(const std::vector<std::string>& ids) {
    if (records().Of(TID_MdReqUserLogin).empty()) {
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
    }
    std::string list;
    for (const std::string& id : ids) list += (list.empty() ? "" : ",") + id;
    st_cpack sub = gateway_request(TID_SubscribeMarketData, kIntf);
    copy_field(sub.body.vsvarstr0, list.c_str());
    sub.body.lserial0 = static_cast<int>(ids.size());
    ASSERT_EQ(lib_->Fut_Request(&sub), 0);
    for (const std::string& id : ids) {
      ASSERT_TRUE(wait_until([&] {
        for (const st_cpack& p : records().Of(TID_OnRtnDepthMarketData))
          if (id == body_of<CThostFtdcDepthMarketDataField>(p).InstrumentID) return true;
        return false;
      })) << id;
    }
  }

  // The order returns of one XT order id, in arrival order.
  std::vector<CThostFtdcOrderField> Returns(int order_id) {
    std::vector<CThostFtdcOrderField> out;
    for (const st_cpack& p : records().Of(TID_OnRtnOrder)) {
      auto o = body_of<CThostFtdcOrderField>(p);
      if (o.BrokerOrderSeq == order_id) out.push_back(o);
    }
    return out;
  }
  bool HasStatus(int order_id, char status) {
    for (const auto& o : Returns(order_id))
      if (o.OrderStatus == status) return true;
    return false;
  }
  // The 600009 records of a request id: the adapter's own answer first, then XT's.
  std::vector<st_cpack> Answers(uint32_t rid) {
    std::vector<st_cpack> out;
    for (const st_cpack& p : records().Of(TID_ReqOrderInsert))
      if (+p.rid == rid) out.push_back(p);
    return out;
  }
  // The XT order id an order request got (from XT's answer), 0 until it came.
  // Waits until the account logged in again after `mark` (a good 600005) and XT reported
  // it ready (two login statuses).
  void WaitForTheLoginAgain(size_t mark) {
    ASSERT_TRUE(wait_until(
        [&] {
          for (const st_cpack& p : records().OfSince(TID_ReqUserLogin, mark))
            if (p.error_id == 0) return true;
          return false;
        },
        30000));
    ASSERT_TRUE(wait_until(
        [&] { return records().OfSince(TID_XtOnRtnLoginStatus, mark).size() >= 2; }, 30000));
  }
  // A buy-open limit order of one lot at the bid, with the exchange the engine writes in
  // reserved3 (the instrument's market need not be learned); its request id.
  uint32_t SendOrderWithItsExchange(const std::string& instrument, const char* exchange) {
    st_cpack pack = gateway_request(TID_ReqOrderInsert, kIntf);
    CThostFtdcInputOrderField order{};
    copy_field(order.InvestorID, kSimAccount);
    copy_field(order.InstrumentID, instrument.c_str());
    order.Direction = ctp::kDirectionBuy;
    order.CombOffsetFlag[0] = ctp::kOffsetOpen;
    order.CombHedgeFlag[0] = ctp::kHedgeSpeculation;
    order.OrderPriceType = ctp::kPriceTypeLimitPrice;
    order.LimitPrice = broker_->GetQuote(instrument)->bid[0];
    order.VolumeTotalOriginal = 1;
    put_body(pack, order);
    copy_field(pack.reserved3, exchange);
    EXPECT_EQ(lib_->Fut_Request(&pack), 0);
    return pack.rid;
  }
  int OrderIdOf(uint32_t rid) {
    for (const st_cpack& p : records().Of(TID_OnRtnOrder)) {
      auto o = body_of<CThostFtdcOrderField>(p);
      if (static_cast<uint32_t>(o.RequestID) == rid) return o.BrokerOrderSeq;
    }
    return 0;
  }
  bool LastPosition(const std::string& instrument, char date,
                    CThostFtdcInvestorPositionField* out) {
    bool found = false;
    for (const st_cpack& p : records().Of(TID_ReqQryInvestorPosition)) {
      if (p.rec_count == 0) continue;
      auto position = body_of<CThostFtdcInvestorPositionField>(p);
      if (instrument == position.InstrumentID && position.PositionDate == date &&
          position.PosiDirection == '2') {
        *out = position;
        found = true;
      }
    }
    return found;
  }
};

TEST_F(XtIntegration, LoginReportsItsStatusAndTheAccountIsAsked) {
  Start();
  ASSERT_NE(identities_.find("XT|"), std::string::npos);
  ASSERT_EQ(gbk_to_utf8(identities_).find("XT|迅投"), 0u) << gbk_to_utf8(identities_);
  LogIn(kIntf);
  // Status 2 (logging in), then 0 (ready): the account, positions, deals and orders.
  ASSERT_TRUE(wait_until([&] { return records().Of(TID_XtOnRtnLoginStatus).size() >= 2; }));
  EXPECT_EQ(StatusRecords(), 2u);
  ASSERT_TRUE(wait_until([&] {
    return records().Ended(TID_ReqQryOrder) > 0 && records().Ended(TID_ReqQryTradingAccount) > 0 &&
           records().Ended(TID_ReqQryInvestorPosition) > 0;
  }));
  auto funds = body_of<CThostFtdcTradingAccountField>(records().Of(TID_ReqQryTradingAccount)[0]);
  EXPECT_STREQ(funds.AccountID, kSimAccount);
  EXPECT_GT(funds.Balance, 0);
}

TEST_F(XtIntegration, OrderIsPlacedPartlyFilledCancelledAndFollowedByPushes) {
  Start("[APP]\r\nLIMIT=cu|10\r\n");
  LogIn(kIntf);
  const std::string cu = InstrumentOf("cu");
  const std::string m = InstrumentOf("m");  // DCE takes market orders
  // The terminal subscribes before it orders: the depth records name the exchange, so
  // its orders need none (one request for both ids).
  Subscribe({cu, m});
  auto quote = broker_->GetQuote(cu);
  ASSERT_TRUE(quote.has_value());
  const double price = quote->bid[0];  // rests

  uint32_t rid = PlaceOrder(kIntf, cu, ctp::kDirectionBuy, ctp::kOffsetOpen, 3, price);
  ASSERT_TRUE(wait_until([&] { return Answers(rid).size() == 2; }));
  for (const st_cpack& p : Answers(rid)) EXPECT_EQ(+p.error_id, 0) << gbk_to_utf8(p.body.vsmess);
  ASSERT_TRUE(wait_until([&] { return broker_->GetOrders(kSimAccount).size() == 1; }));
  const int order_id = broker_->GetOrders(kSimAccount)[0].broker_order_seq;
  ASSERT_TRUE(wait_until([&] { return HasStatus(order_id, ctp::kOrderStatusNoTradeQueueing); }));
  EXPECT_STREQ(Returns(order_id).back().ExchangeID, "SHFE");

  // One lot fills: the deal push, then the positions asked and posted.
  simbroker::Quote fill = *quote;
  fill.ask[0] = price;
  fill.ask_volume[0] = 1;
  ASSERT_TRUE(broker_->SetQuote(cu, fill));
  ASSERT_TRUE(wait_until([&] { return !records().Of(TID_OnRtnTrade).empty(); }));
  auto trade = body_of<CThostFtdcTradeField>(records().Of(TID_OnRtnTrade)[0]);
  EXPECT_EQ(trade.Volume, 1);
  EXPECT_EQ(trade.BrokerOrderSeq, order_id);
  ASSERT_TRUE(wait_until([&] { return HasStatus(order_id, ctp::kOrderStatusPartTradedQueueing); }));
  // XT answered the order after its first return: later returns carry the request id.
  EXPECT_EQ(OrderIdOf(rid), order_id);
  CThostFtdcInvestorPositionField position{};
  ASSERT_TRUE(wait_until([&] { return LastPosition(cu, '1', &position) && position.Position == 1; },
                         20000));
  // XT gives no volume multiple: CashIn is the cost of one lot.
  EXPECT_GT(position.PositionCost, 0);
  EXPECT_NEAR(position.CashIn, position.PositionCost, 1e-6);

  // Cancel the rest by the exchange's order id.
  CThostFtdcOrderField working = Returns(order_id).back();
  st_cpack cancel = gateway_request(TID_ReqOrderAction, kIntf);
  CThostFtdcInputOrderActionField action{};
  copy_field(action.ExchangeID, working.ExchangeID);
  copy_field(action.OrderSysID, working.OrderSysID);
  copy_field(action.InstrumentID, cu.c_str());
  put_body(cancel, action);
  ASSERT_EQ(lib_->Fut_Request(&cancel), 0);
  ASSERT_TRUE(wait_until([&] { return HasStatus(order_id, ctp::kOrderStatusCanceled); }));
  EXPECT_EQ(Returns(order_id).back().VolumeTraded, 1);
  ASSERT_TRUE(wait_until([&] { return records().Ended(TID_ReqOrderAction) > 0; }));
  EXPECT_EQ(+records().Of(TID_ReqOrderAction).back().error_id, 0);

  // The money follows XT's pushes.
  auto funds_now = broker_->GetFunds(kSimAccount);
  ASSERT_TRUE(funds_now.has_value());
  ASSERT_TRUE(wait_until([&] {
    auto all = records().Of(TID_ReqQryTradingAccount);
    if (all.empty()) return false;
    auto funds = body_of<CThostFtdcTradingAccountField>(all.back());
    return funds.FrozenMargin == 0 && std::fabs(funds.CurrMargin - funds_now->curr_margin) < 1e-6;
  }));

  // A market order (no price): any price, immediate or cancel; it fills at the ask.
  const size_t trades = records().Of(TID_OnRtnTrade).size();
  uint32_t market = PlaceOrder(kIntf, m, ctp::kDirectionBuy, ctp::kOffsetOpen, 1, 0);
  ASSERT_TRUE(wait_until([&] { return Answers(market).size() == 2; }));
  auto sent = body_of<CThostFtdcInputOrderField>(Answers(market)[0]);
  EXPECT_EQ(sent.OrderPriceType, ctp::kPriceTypeAnyPrice);
  EXPECT_EQ(+Answers(market)[1].error_id, 0) << gbk_to_utf8(Answers(market)[1].body.vsmess);
  ASSERT_TRUE(wait_until([&] { return records().Of(TID_OnRtnTrade).size() > trades; }));
  EXPECT_STREQ(body_of<CThostFtdcTradeField>(records().Of(TID_OnRtnTrade).back()).InstrumentID,
               m.c_str());
  // Status and traded volume agree in every order record.
  for (const st_cpack& p : records().Of(TID_OnRtnOrder)) {
    const auto o = body_of<CThostFtdcOrderField>(p);
    EXPECT_TRUE(status_agrees_with_traded(o))
        << o.BrokerOrderSeq << " status " << o.OrderStatus << " traded " << o.VolumeTraded;
  }
}

TEST_F(XtIntegration, OpenLimitAndShfeQuickCloseSplit) {
  std::string cu;
  Start("[APP]\r\nLIMIT=cu|8\r\n", [&](simbroker::SimBrokerConfig& config) {
    for (const auto& spec : config.instruments)
      if (spec.product == "cu" && cu.empty()) cu = spec.id;
    for (auto& account : config.accounts)
      if (account.investor_id == kSimAccount)
        account.positions.push_back({cu, ctp::kPosiDirectionLong, 4, 0});
  });
  LogIn(kIntf);
  Subscribe({cu});
  simbroker::Quote quote = *broker_->GetQuote(cu);
  quote.ask_volume[0] = 10;
  ASSERT_TRUE(broker_->SetQuote(cu, quote));
  PlaceOrder(kIntf, cu, ctp::kDirectionBuy, ctp::kOffsetOpen, 3, quote.ask[0]);
  CThostFtdcInvestorPositionField today{}, yesterday{};
  ASSERT_TRUE(wait_until(
      [&] {
        return LastPosition(cu, '1', &today) && today.Position == 3 &&
               LastPosition(cu, '2', &yesterday) && yesterday.Position == 4;
      },
      20000));

  // 7 held, limit 8: two more lots are refused, nothing sent.
  const size_t orders = broker_->GetOrders(kSimAccount).size();
  uint32_t refused = PlaceOrder(kIntf, cu, ctp::kDirectionBuy, ctp::kOffsetOpen, 2, quote.bid[0]);
  ASSERT_TRUE(wait_until([&] { return !Answers(refused).empty(); }));
  EXPECT_EQ(+Answers(refused)[0].error_id, 999);
  EXPECT_EQ(broker_->GetOrders(kSimAccount).size(), orders);

  // A quick close of five: three close-today, two close; the broker takes both.
  const double high = quote.ask[4] > 0 ? quote.ask[4] : quote.ask[0];
  uint32_t rid = PlaceOrder(kIntf, cu, ctp::kDirectionSell, ctp::kOffsetClose, 5, high, "Q");
  ASSERT_TRUE(wait_until([&] { return Answers(rid).size() >= 4; }));
  auto answers = Answers(rid);
  std::vector<CThostFtdcInputOrderField> own;
  for (const st_cpack& p : answers) {
    EXPECT_EQ(+p.error_id, 0) << gbk_to_utf8(p.body.vsmess);
    own.push_back(body_of<CThostFtdcInputOrderField>(p));
  }
  EXPECT_EQ(own[0].CombOffsetFlag[0], ctp::kOffsetCloseToday);
  EXPECT_EQ(own[0].VolumeTotalOriginal, 3);
  int closing = 0;
  ASSERT_TRUE(wait_until([&] {
    closing = 0;
    for (const auto& order : broker_->GetOrders(kSimAccount))
      if (order.req.direction == ctp::kDirectionSell && order.working())
        closing += order.req.volume;
    return closing == 5;
  }));
  EXPECT_TRUE(records().Of(TID_OnErrRtnOrderInsert).empty()) << "the broker refused a part";
}

TEST_F(XtIntegration, DroppedConnectionLogsInAgainByItself) {
  Start();
  LogIn(kIntf);
  ASSERT_TRUE(wait_until([&] { return records().Of(TID_XtOnRtnLoginStatus).size() >= 2; }));
  const size_t mark = records().Count();
  ASSERT_GT(broker_->DropConnections(kSimAccount), 0);
  ASSERT_TRUE(
      wait_until([&] { return !records().OfSince(TID_OnFrontDisconnected, mark).empty(); }));
  EXPECT_EQ(+records().OfSince(TID_OnFrontDisconnected, mark)[0].error_id, 1);
  WaitForTheLoginAgain(mark);

  // Orders go out again, here with the exchange the engine writes.
  SendOrderWithItsExchange(InstrumentOf("cu"), "SHFE");
  ASSERT_TRUE(wait_until([&] { return broker_->GetOrders(kSimAccount).size() == 1; }));
}

// A refusal of the broker reaches the caller as 400005 with the order's own request id
// and instrument (the engine matches refusals by request id). Then the broker stops for
// longer than one reconnect interval: the loss is posted, and once it is back the adapter
// logs in again by itself and orders go out again.
TEST_F(XtIntegration, RefusalNamesItsOrderAndTheBrokerStoppedAndBack) {
  Start();
  LogIn(kIntf);
  ASSERT_TRUE(wait_until([&] { return records().Of(TID_XtOnRtnLoginStatus).size() >= 2; }));
  const std::string cu = InstrumentOf("cu");
  auto send_order = [&] { return SendOrderWithItsExchange(cu, "SHFE"); };
  broker_->RefuseNext(simbroker::kind::kReqOrderInsert, simbroker::err::kInsufficientMoney,
                      kSimAccount);
  const uint32_t refused = send_order();
  ASSERT_TRUE(wait_until([&] { return !records().Of(TID_OnErrRtnOrderInsert).empty(); }));
  const st_cpack error = records().Of(TID_OnErrRtnOrderInsert)[0];
  EXPECT_EQ(+error.rid, refused);
  CThostFtdcInputOrderField body{};
  get_body(error, &body);
  EXPECT_EQ(body.RequestID, static_cast<int>(refused));
  EXPECT_EQ(cu, body.InstrumentID);

  const uint16_t port = broker_->port();
  const size_t orders = broker_->GetOrders(kSimAccount).size();
  const size_t mark = records().Count();
  broker_->Stop();
  ASSERT_TRUE(
      wait_until([&] { return !records().OfSince(TID_OnFrontDisconnected, mark).empty(); }));
  // The outage itself (not a wait for anything): the broker stays away for more than
  // two of the library's reconnect intervals (1 s, scaled).
  std::this_thread::sleep_for(std::chrono::milliseconds(scaled_ms(2500)));
  EXPECT_TRUE(records().OfSince(TID_XtOnRtnLoginStatus, mark).empty());
  ASSERT_TRUE(broker_->Start(port));
  WaitForTheLoginAgain(mark);
  send_order();
  ASSERT_TRUE(wait_until([&] { return broker_->GetOrders(kSimAccount).size() == orders + 1; }));
}

}  // namespace
