// Orders through Tradehub.so and BA_CTP.so against the simulated broker in this process:
// a limit order placed, partly filled and cancelled with positions and funds following;
// an open refused by the open-volume limit; a quick close on SHFE split into close-today
// and close; the terminal's own login on an account the adapter logged in again.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/gbk.h"
#include "tests/adapters/ctp_integration_support.h"

using namespace adapter_test;

namespace {

CThostFtdcOrderField order_of(const st_cpack& pack) {
  CThostFtdcOrderField order{};
  get_body(pack, &order);
  return order;
}

// The order returns of one order (by its reference), in arrival order.
std::vector<CThostFtdcOrderField> returns_of(const GatewayRecords& records,
                                             const std::string& order_ref) {
  std::vector<CThostFtdcOrderField> out;
  for (const st_cpack& p : records.Of(TID_OnRtnOrder)) {
    CThostFtdcOrderField order = order_of(p);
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
std::vector<CThostFtdcInputOrderField> answers_of(const GatewayRecords& records, uint32_t rid,
                                                  std::vector<st_cpack>* packs = nullptr) {
  std::vector<CThostFtdcInputOrderField> out;
  for (const st_cpack& p : records.Of(TID_ReqOrderInsert)) {
    if (+p.rid != rid) continue;
    CThostFtdcInputOrderField order{};
    get_body(p, &order);
    out.push_back(order);
    if (packs) packs->push_back(p);
  }
  return out;
}

// The last posted position of (instrument, direction, position date), if any.
bool last_position(const GatewayRecords& records, const std::string& instrument, char direction,
                   char date, CThostFtdcInvestorPositionField* out) {
  bool found = false;
  for (const st_cpack& p : records.Of(TID_ReqQryInvestorPosition)) {
    CThostFtdcInvestorPositionField position{};
    get_body(p, &position);
    if (instrument == position.InstrumentID && position.PosiDirection == direction &&
        position.PositionDate == date) {
      *out = position;
      found = true;
    }
  }
  return found;
}

bool last_funds(const GatewayRecords& records, CThostFtdcTradingAccountField* out) {
  auto packs = records.Of(TID_ReqQryTradingAccount);
  if (packs.empty()) return false;
  get_body(packs.back(), out);
  return true;
}

class CtpOrderIntegration : public CtpIntegration {};

TEST_F(CtpOrderIntegration, LimitOrderIsPlacedPartlyFilledAndCancelled) {
  StartScene("BA_CTP", "thosttraderapi.so", "[APP]\r\nLIMIT=cu|10\r\n");
  LogIn("CTP");
  const std::string cu = InstrumentOf("cu");
  auto quote = broker_->GetQuote(cu);
  ASSERT_TRUE(quote.has_value());
  const double price = quote->bid[0];  // below the ask: the order rests

  uint32_t rid = PlaceOrder("CTP", cu, ctp::kDirectionBuy, ctp::kOffsetOpen, 3, price);
  ASSERT_TRUE(wait_until([&] { return !answers_of(records(), rid).empty(); }));
  std::vector<st_cpack> answer_packs;
  auto answers = answers_of(records(), rid, &answer_packs);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answer_packs[0].success, 1);
  EXPECT_EQ(+answer_packs[0].error_id, 0);
  EXPECT_STREQ(answer_packs[0].account, kSimAccount);
  const std::string ref = answers[0].OrderRef;
  ASSERT_FALSE(ref.empty());
  ASSERT_TRUE(wait_until(
      [&] { return has_status(returns_of(records(), ref), ctp::kOrderStatusNoTradeQueueing); }));

  // The market comes to the order for one lot.
  simbroker::Quote fill = *quote;
  fill.ask[0] = price;
  fill.ask_volume[0] = 1;
  ASSERT_TRUE(broker_->SetQuote(cu, fill));
  ASSERT_TRUE(wait_until([&] { return !records().Of(TID_OnRtnTrade).empty(); }));
  CThostFtdcTradeField trade{};
  get_body(records().Of(TID_OnRtnTrade)[0], &trade);
  EXPECT_EQ(trade.Volume, 1);
  EXPECT_DOUBLE_EQ(trade.Price, price);
  EXPECT_STREQ(trade.OrderRef, ref.c_str());
  EXPECT_NE(trade.BrokerOrderSeq, 0);
  ASSERT_TRUE(wait_until(
      [&] { return has_status(returns_of(records(), ref), ctp::kOrderStatusPartTradedQueueing); }));

  // The trade return asks for positions: the new lot, with its average price.
  CThostFtdcInvestorPositionField position{};
  ASSERT_TRUE(wait_until(
      [&] {
        return last_position(records(), cu, ctp::kPosiDirectionLong, ctp::kPositionDateToday,
                             &position) &&
               position.Position == 1;
      },
      20000));
  EXPECT_NEAR(position.CashIn, price, 1e-6);

  // Cancel the rest by the exchange's order id.
  CThostFtdcOrderField working = returns_of(records(), ref).back();
  st_cpack cancel = gateway_request(TID_ReqOrderAction, "CTP");
  CThostFtdcInputOrderActionField action{};
  copy_field(action.ExchangeID, working.ExchangeID);
  copy_field(action.OrderSysID, working.OrderSysID);
  copy_field(action.InstrumentID, cu.c_str());
  action.ActionFlag = ctp::kActionFlagDelete;
  put_body(cancel, action);
  ASSERT_EQ(lib_->Fut_Request(&cancel), 0);
  ASSERT_TRUE(wait_until(
      [&] { return has_status(returns_of(records(), ref), ctp::kOrderStatusCanceled); }));
  CThostFtdcOrderField cancelled = returns_of(records(), ref).back();
  EXPECT_EQ(cancelled.OrderStatus, ctp::kOrderStatusCanceled);
  EXPECT_EQ(cancelled.VolumeTraded, 1);

  // Every order return asks for the funds: they end as the broker has them.
  auto funds_now = broker_->GetFunds(kSimAccount);
  ASSERT_TRUE(funds_now.has_value());
  CThostFtdcTradingAccountField funds{};
  ASSERT_TRUE(wait_until(
      [&] {
        return last_funds(records(), &funds) && funds.FrozenMargin == 0 &&
               std::fabs(funds.CurrMargin - funds_now->curr_margin) < 1e-6;
      },
      20000));
  EXPECT_GT(funds.CurrMargin, 0);
  EXPECT_STREQ(funds.AccountID, kSimAccount);

  auto orders = broker_->GetOrders(kSimAccount);
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].status, ctp::kOrderStatusCanceled);
  EXPECT_EQ(orders[0].volume_traded, 1);
}

TEST_F(CtpOrderIntegration, OpenBeyondTheLimitIsRefusedWith999) {
  StartScene("BA_CTP", "thosttraderapi.so", "[APP]\r\nLIMIT=cu|2\r\n");
  LogIn("CTP");
  const std::string cu = InstrumentOf("cu");
  const double price = broker_->GetQuote(cu)->bid[0];

  auto expect_refused = [&](uint32_t rid) {
    ASSERT_TRUE(wait_until([&] { return !answers_of(records(), rid).empty(); }));
    std::vector<st_cpack> packs;
    answers_of(records(), rid, &packs);
    ASSERT_EQ(packs.size(), 1u);
    EXPECT_EQ(packs[0].success, 0);
    EXPECT_EQ(+packs[0].error_id, 999);
    EXPECT_EQ(gbk_to_utf8(packs[0].body.vsmess, sizeof packs[0].body.vsmess),
              "超过开仓数量限制!  [" + std::string(kSimAccount) + "]");
  };

  expect_refused(PlaceOrder("CTP", cu, ctp::kDirectionBuy, ctp::kOffsetOpen, 3, price));
  EXPECT_TRUE(broker_->GetOrders(kSimAccount).empty()) << "never reached the broker";

  // Two lots pass; once they work, nothing more may be opened.
  uint32_t rid = PlaceOrder("CTP", cu, ctp::kDirectionBuy, ctp::kOffsetOpen, 2, price);
  ASSERT_TRUE(wait_until([&] {
    auto answers = answers_of(records(), rid);
    return !answers.empty() &&
           has_status(returns_of(records(), answers[0].OrderRef), ctp::kOrderStatusNoTradeQueueing);
  }));
  expect_refused(PlaceOrder("CTP", cu, ctp::kDirectionBuy, ctp::kOffsetOpen, 1, price));
  EXPECT_EQ(broker_->GetOrders(kSimAccount).size(), 1u);
}

// The limit counts lots that filled before any position answer names them, in every
// contract of the product, and a lost connection with its re-login changes nothing. The
// broker refuses every position query of the test, so no position answer ever comes (the
// refusals are answers with an error only, which leave the snapshot as it was).
TEST_F(CtpOrderIntegration, FillsCountAgainstTheLimitBeforeAnyPositionAnswer) {
  StartScene("BA_CTP", "thosttraderapi.so", "[APP]\r\nLIMIT=cu|6\r\n");
  std::vector<std::string> cu;
  for (const auto& spec : broker_->config().instruments)
    if (spec.product == "cu") cu.push_back(spec.id);
  ASSERT_GE(cu.size(), 2u);
  for (const auto& row : broker_->GetPositions(kSimAccount))
    ASSERT_EQ(row.instrument.rfind("cu", 0), std::string::npos) << "the account holds no cu";
  LogIn("CTP");
  for (int i = 0; i < 40; ++i) broker_->RefuseNext(TID_ReqQryInvestorPosition, 90, kSimAccount);
  const size_t start = records().Count();

  // Opens to the limit over two contracts of the product, each filled at once.
  auto open_and_fill = [&](const std::string& instrument, int volume) {
    const double price = broker_->GetQuote(instrument)->bid[0];
    const size_t trades_before = records().Of(TID_OnRtnTrade).size();
    uint32_t rid =
        PlaceOrder("CTP", instrument, ctp::kDirectionBuy, ctp::kOffsetOpen, volume, price);
    std::string ref;
    ASSERT_TRUE(wait_until([&] {
      auto answers = answers_of(records(), rid);
      if (answers.empty()) return false;
      ref = answers[0].OrderRef;
      return has_status(returns_of(records(), ref), ctp::kOrderStatusNoTradeQueueing);
    }));
    std::vector<st_cpack> packs;
    answers_of(records(), rid, &packs);
    ASSERT_EQ(+packs[0].error_id, 0) << instrument << " within the limit";
    ASSERT_EQ(broker_->FillOrder(returns_of(records(), ref).back().BrokerOrderSeq, price, 0), 0);
    ASSERT_TRUE(wait_until([&] { return records().Of(TID_OnRtnTrade).size() > trades_before; }));
  };
  open_and_fill(cu[0], 4);
  open_and_fill(cu[1], 2);

  // The connection drops; the adapter logs in again by itself and runs its login chain.
  const size_t mark = records().Count();
  ASSERT_GT(broker_->DropConnections(kSimAccount), 0);
  ASSERT_TRUE(wait_until(
      [&] {
        for (const st_cpack& p : records().OfSince(TID_ReqUserLogin, mark))
          if (+p.error_id == 0) return true;
        return false;
      },
      20000));
  ASSERT_TRUE(wait_until(
      [&] {
        for (const st_cpack& p : records().OfSince(TID_ReqQryTrade, mark))
          if (p.more == 0) return true;
        return false;
      },
      20000));

  const uint32_t rid = PlaceOrder("CTP", cu[0], ctp::kDirectionBuy, ctp::kOffsetOpen, 1,
                                  broker_->GetQuote(cu[0])->bid[0]);
  ASSERT_TRUE(wait_until([&] { return !answers_of(records(), rid).empty(); }));
  std::vector<st_cpack> packs;
  answers_of(records(), rid, &packs);
  EXPECT_EQ(+packs[0].error_id, 999) << "6 lots filled: nothing more may be opened";
  EXPECT_EQ(broker_->GetOrders(kSimAccount).size(), 2u) << "the refused open never went out";

  // No position answer came in between: every one was a refusal.
  auto positions = records().OfSince(TID_ReqQryInvestorPosition, start);
  EXPECT_FALSE(positions.empty()) << "the trades and the re-login asked for positions";
  for (const st_cpack& p : positions) {
    EXPECT_EQ(+p.error_id, 90);
    EXPECT_EQ(+p.rec_count, 0u);
  }
}

TEST_F(CtpOrderIntegration, ShfeQuickCloseIsSplitIntoCloseTodayAndClose) {
  std::string cu;
  StartScene("BA_CTP", "thosttraderapi.so", "[APP]\r\nLIMIT=*|100\r\n",
             [&](simbroker::SimBrokerConfig& config) {
               for (const auto& spec : config.instruments)
                 if (spec.product == "cu" && cu.empty()) cu = spec.id;
               for (auto& account : config.accounts)
                 if (account.investor_id == kSimAccount)
                   account.positions.push_back({cu, ctp::kPosiDirectionLong, 4, 0});
             });
  LogIn("CTP");
  ASSERT_EQ(cu, InstrumentOf("cu"));

  // Today's three lots: bought at the ask.
  simbroker::Quote quote = *broker_->GetQuote(cu);
  quote.ask_volume[0] = 10;
  ASSERT_TRUE(broker_->SetQuote(cu, quote));
  PlaceOrder("CTP", cu, ctp::kDirectionBuy, ctp::kOffsetOpen, 3, quote.ask[0]);
  CThostFtdcInvestorPositionField today{}, yesterday{};
  ASSERT_TRUE(wait_until(
      [&] {
        return last_position(records(), cu, ctp::kPosiDirectionLong, ctp::kPositionDateToday,
                             &today) &&
               today.Position == 3 &&
               last_position(records(), cu, ctp::kPosiDirectionLong, ctp::kPositionDateHistory,
                             &yesterday) &&
               yesterday.Position == 4;
      },
      20000));

  // A quick close of five: three close-today, two close; the broker takes both.
  const double high = quote.ask[4] > 0 ? quote.ask[4] : quote.ask[0];  // rests
  uint32_t rid = PlaceOrder("CTP", cu, ctp::kDirectionSell, ctp::kOffsetClose, 5, high, "Q");
  ASSERT_TRUE(wait_until([&] { return answers_of(records(), rid).size() == 2; }));
  std::vector<st_cpack> packs;
  auto answers = answers_of(records(), rid, &packs);
  EXPECT_EQ(answers[0].CombOffsetFlag[0], ctp::kOffsetCloseToday);
  EXPECT_EQ(answers[0].VolumeTotalOriginal, 3);
  EXPECT_EQ(answers[1].CombOffsetFlag[0], ctp::kOffsetClose);
  EXPECT_EQ(answers[1].VolumeTotalOriginal, 2);
  EXPECT_STRNE(answers[0].OrderRef, answers[1].OrderRef);
  for (const st_cpack& p : packs) EXPECT_EQ(+p.error_id, 0);

  for (const auto& answer : answers) {
    const std::string ref = answer.OrderRef;
    ASSERT_TRUE(wait_until([&] {
      return has_status(returns_of(records(), ref), ctp::kOrderStatusNoTradeQueueing);
    })) << ref;
  }
  EXPECT_TRUE(records().Of(TID_OnErrRtnOrderInsert).empty()) << "the broker refused a part";
  int closing = 0;
  for (const auto& order : broker_->GetOrders(kSimAccount))
    if (order.req.direction == ctp::kDirectionSell && order.working()) closing += order.req.volume;
  EXPECT_EQ(closing, 5);
}

// The terminal sends its own connect, authenticate and login for an account that is
// logged in: the adapter logs in by itself on the new connection and the terminal's login
// comes back as a duplicate. The account must still log in again after a lost connection.
TEST_F(CtpOrderIntegration, TerminalsSecondLoginKeepsTheAutomaticLogin) {
  StartScene("BA_CTP", "thosttraderapi.so", "[APP]\r\nLIMIT=*|100\r\n");
  LogIn("CTP");
  size_t mark = records().Count();
  SendConnect("CTP");
  ASSERT_TRUE(wait_until([&] { return !records().OfSince(TID_OnFrontConnected, mark).empty(); }));
  SendAuthenticate("CTP");
  SendLogin("CTP");
  ASSERT_TRUE(wait_until([&] { return records().OfSince(TID_ReqUserLogin, mark).size() == 2; }));
  int good = 0, duplicate = 0;
  for (const st_cpack& p : records().OfSince(TID_ReqUserLogin, mark)) {
    if (+p.error_id == 0) ++good;
    if (+p.error_id == 8) ++duplicate;
  }
  EXPECT_EQ(good, 1);
  EXPECT_EQ(duplicate, 1);

  mark = records().Count();
  ASSERT_GT(broker_->DropConnections(kSimAccount), 0);
  ASSERT_TRUE(wait_until(
      [&] {
        for (const st_cpack& p : records().OfSince(TID_ReqUserLogin, mark))
          if (+p.error_id == 0) return true;
        return false;
      },
      20000))
      << "logged in again by itself";
}

}  // namespace
