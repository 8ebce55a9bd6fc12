// BA_BGP under the copy-trading engine: Tradehub.so with BA_BGP.so and Followcore.so in a
// temporary program folder, the simulated broker in this process. BGP returns an order's
// request id only through its reference, and quick orders move the reference counter, so
// a hedge placed after a quick order must still come back under its own request id: the
// engine finds its hedges by that id.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "api/ctp/ctp_constants.h"
#include "api/ctp/ctp_fields.h"
#include "common/text_helpers.h"
#include "copytrade/demo/copytrade_rig.h"
#include "sim/broker/sim_broker.h"
#include "tests/support/program_folder.h"

namespace {

using copytrade_rig::LinkRow;
using copytrade_rig::Terminal;

constexpr const char* kSample = "000101";
constexpr const char* kOrder = "000201";
constexpr int kTimeoutMs = 30000;

// Every line of the engine's log files (log/FLCORE*.log of the program folder) so far.
std::string engine_log(const std::string& folder) {
  std::string all;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder + "log", error)) {
    if (entry.path().filename().string().rfind("FLCORE", 0) != 0) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return all;
}

class BgpHedgeIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    // Engine passes every 50 ms, a 30 s re-order interval lasts 3 s, adapter pacing 100 ms.
    setenv("CORVANE_TIME_DIVISOR", "10", 1);
    simbroker::SimBrokerConfig config = simbroker::SimBrokerConfig::Defaults();
    config.quote_interval_ms = 0;
    for (const simbroker::InstrumentSpec& spec : config.instruments) {
      if (spec.product != "m" || !instrument_.empty()) continue;
      instrument_ = spec.id;
      tick_ = spec.tick;
      mid_ = spec.round_to_tick(spec.pre_settlement);
    }
    ASSERT_FALSE(instrument_.empty());
    broker_ = std::make_unique<simbroker::SimBroker>(config);
    ASSERT_TRUE(broker_->Start(0));
    simbroker::Quote book;
    book.last = mid_;
    for (int i = 0; i < simbroker::kLevels; ++i) {
      book.bid[i] = mid_ - (10 + i) * tick_;
      book.ask[i] = mid_ + (10 + i) * tick_;
      book.bid_volume[i] = book.ask_volume[i] = 100;
    }
    ASSERT_TRUE(broker_->SetQuote(instrument_, book));

    for (const char* lib :
         {"Tradehub.so", "BA_BGP.so", "thosttraderbgp.so", "thostmduserapi.so", "Followcore.so"})
      folder_.link(lib);
    folder_.write_file("config.ini", "[APP]\r\n");
    folder_.enter();
    std::string error;
    ASSERT_TRUE(terminal_.Load(folder_.path(), &error)) << error;
    ASSERT_EQ(terminal_.Start(), "BGP|BGP;");
    const std::string front = "127.0.0.1:" + std::to_string(broker_->port());
    for (auto [account, password] : {std::pair{kSample, "sim101"}, std::pair{kOrder, "sim201"}}) {
      copytrade_rig::AccountLogin login{account, password};
      login.intf_id = "BGP";
      ASSERT_TRUE(terminal_.LogIn(login, front, kTimeoutMs, &error)) << error;
    }
  }
  void TearDown() override {
    terminal_.Stop();
    if (broker_) broker_->Stop();
  }

  // A quick open of the order account through the gateway, resting below the market.
  // Waits until the broker has it.
  void QuickOrder() {
    const size_t before = broker_->GetOrders(kOrder).size();
    st_cpack pack;
    clear_cpack(pack);
    pack.rt = TID_ReqOrderInsert;
    copy_field(pack.account, kOrder);
    copy_field(pack.intf_id, "BGP");
    CThostFtdcInputOrderField order{};
    copy_field(order.InstrumentID, instrument_.c_str());
    order.Direction = ctp::kDirectionBuy;
    order.CombOffsetFlag[0] = ctp::kOffsetOpen;
    order.CombHedgeFlag[0] = ctp::kHedgeSpeculation;
    order.OrderPriceType = ctp::kPriceTypeLimitPrice;
    order.LimitPrice = mid_ - 60 * tick_;
    order.VolumeTotalOriginal = 1;
    order.TimeCondition = ctp::kTimeConditionGFD;
    order.VolumeCondition = ctp::kVolumeConditionAny;
    order.ContingentCondition = ctp::kContingentImmediately;
    copy_field(order.BusinessUnit, "Q");
    put_body(pack, order);
    ASSERT_EQ(terminal_.Request(&pack), 0);
    ASSERT_TRUE(Terminal::WaitFor([&] { return broker_->GetOrders(kOrder).size() == before + 1; },
                                  kTimeoutMs));
  }

  std::unique_ptr<simbroker::SimBroker> broker_;
  corvane::test::ProgramFolder folder_;
  Terminal terminal_;
  std::string instrument_;
  double tick_ = 1;
  double mid_ = 0;
};

// The hedge goes out, then a quick order moves the reference counter, a re-login moves
// it again, and only then does the hedge fill.
TEST_F(BgpHedgeIntegration, HedgeIsTrackedToItsFillAcrossAQuickOrderAndARelogin) {
  QuickOrder();
  LinkRow row;
  row.order_account = kOrder;
  row.sample_account = kSample;
  row.open_interval = 30;
  row.close_interval = 30;
  ASSERT_TRUE(terminal_.StartFollowing({row}));

  // Another terminal's order on the sample account: the engine hedges it.
  simbroker::TerminalOrder sample;
  sample.investor_id = kSample;
  sample.instrument_id = instrument_;
  sample.direction = ctp::kDirectionBuy;
  sample.offset = ctp::kOffsetOpen;
  sample.price = mid_ - 50 * tick_;
  sample.volume = 1;
  ASSERT_EQ(broker_->InsertOrderAs(sample), 0);
  ASSERT_TRUE(
      Terminal::WaitFor([&] { return broker_->GetOrders(kOrder).size() == 2; }, kTimeoutMs));
  const simbroker::Order hedge = broker_->GetOrders(kOrder)[1];
  auto hedge_status = [&] {
    for (const simbroker::Order& o : broker_->GetOrders(kOrder))
      if (o.broker_order_seq == hedge.broker_order_seq) return o.status;
    return '?';
  };
  ASSERT_TRUE(Terminal::WaitFor([&] { return hedge_status() == '3'; }, kTimeoutMs));

  QuickOrder();
  const size_t logins = terminal_.Received(TID_ReqUserLogin, kOrder).size();
  ASSERT_GT(broker_->DropConnections(kOrder), 0);
  ASSERT_TRUE(Terminal::WaitFor(
      [&] {
        auto answers = terminal_.Received(TID_ReqUserLogin, kOrder);
        return answers.size() > logins && answers.back().error_id == 0;
      },
      kTimeoutMs))
      << "logged in again by itself";

  // The engine's answer names the hedge's request id; every return of the hedge must
  // carry it back.
  int request_id = 0;
  for (const st_cpack& answer : terminal_.Received(TID_ReqOrderInsert, kOrder)) {
    CThostFtdcInputOrderField input{};
    get_body(answer, &input);
    if (hedge.req.order_ref == input.OrderRef) request_id = static_cast<int>(answer.rid);
  }
  ASSERT_NE(request_id, 0) << "the hedge's answer reached the terminal";

  ASSERT_EQ(broker_->FillOrder(hedge.broker_order_seq, hedge.req.limit_price, 0), 0);
  // The hedge's returns, as the terminal got them.
  auto hedge_returns = [&] {
    std::vector<CThostFtdcOrderField> out;
    for (const st_cpack& record : terminal_.Received(TID_OnRtnOrder, kOrder)) {
      CThostFtdcOrderField order{};
      get_body(record, &order);
      if (hedge.req.order_ref == order.OrderRef) out.push_back(order);
    }
    return out;
  };
  ASSERT_TRUE(Terminal::WaitFor(
      [&] {
        auto returns = hedge_returns();
        return !returns.empty() && returns.back().OrderStatus == ctp::kOrderStatusAllTraded;
      },
      kTimeoutMs));
  auto returns = hedge_returns();
  EXPECT_GE(returns.size(), 2u);
  for (const CThostFtdcOrderField& order : returns)
    EXPECT_EQ(order.RequestID, request_id) << "status " << order.OrderStatus;

  // The engine followed its hedge to the fill and let it go: it found the hedge's
  // returns by their request id.
  const std::string done = "ERASE: RID=" + std::to_string(request_id) +
                           "|委托号=" + std::to_string(hedge.broker_order_seq) + "|";
  EXPECT_TRUE(Terminal::WaitFor(
      [&] { return engine_log(folder_.path()).find(done) != std::string::npos; }, kTimeoutMs))
      << done;
  EXPECT_EQ(broker_->GetOrders(kOrder).size(), 3u) << "nothing re-ordered";
}

}  // namespace
