// Every adapter library through Tradehub.so on one simulated broker: the gateway loads
// them all and answers their identities; then, per back end, an account logs in as the
// terminal logs it in, one order is routed by the adapter id and comes back labelled with
// the account, one subscription brings depth, and stopping the gateway leaves no adapter
// or vendor-library thread and no broker session behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "adapters/skeleton/order_check.h"
#include "common/gbk.h"
#include "tests/integration/all_adapters_scene.h"

namespace {

using namespace scene;

// The identity list split at ';' (each item must end with one).
std::vector<std::string> identity_items(const std::string& text, bool* well_formed) {
  std::vector<std::string> out;
  *well_formed = !text.empty() && text.back() == ';';
  size_t start = 0;
  for (size_t end; (end = text.find(';', start)) != std::string::npos; start = end + 1)
    out.push_back(text.substr(start, end - start));
  return out;
}

TEST_F(AllAdaptersScene, GatewayLoadsEveryAdapterAndAnswersTheirIdentities) {
  StartScene();
  bool well_formed = false;
  std::vector<std::string> items = identity_items(identities_, &well_formed);
  EXPECT_TRUE(well_formed) << identities_;
  std::vector<std::string> expected;
  for (const AdapterLibrary& a : adapter_libraries()) expected.push_back(utf8_to_gbk(a.identity));
  std::sort(items.begin(), items.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(items, expected) << gbk_to_utf8(identities_);
#if defined(CORVANE_SCENE_HAS_XT) && defined(CORVANE_SCENE_HAS_YSWP)
  EXPECT_EQ(items.size(), 16u);
#endif
}

class PerBackEnd : public AllAdaptersScene, public ::testing::WithParamInterface<const Flavour*> {
 protected:
  // Waits until the account may order the instrument: its instrument is known and, for
  // the foreign back ends, the currency account it is traded in has been reported.
  void WaitUntilReady(const Flavour& f, const std::string& instrument) {
    if (!f.answers_instruments) {
      // Its login ends with the account's answers; the funds one is among them.
      ASSERT_TRUE(wait_until(
          [&] {
            for (const st_cpack& p : of_account(TID_ReqQryTradingAccount, f.account))
              if (p.more == 0) return true;
            return false;
          },
          30000))
          << f.name << ": no funds answer";
      return;
    }
    ASSERT_TRUE(
        wait_until([&] { return InstrumentKnown(f, instrument_text(f, instrument)); }, 30000))
        << f.name << ": " << instrument << " never answered";
    const simbroker::InstrumentSpec* spec = SpecOf(instrument);
    ASSERT_NE(spec, nullptr);
    if (spec->currency == "CNY") return;
    ASSERT_TRUE(wait_until(
        [&] {
          for (const st_cpack& p : of_account(TID_ReqQryTradingAccount, f.account))
            if (p.rec_count == 1 &&
                spec->currency == body_of<CThostFtdcTradingAccountField>(p).CurrencyID)
              return true;
          return false;
        },
        30000))
        << f.name << ": no " << spec->currency << " account";
  }

  // A buy limit order of the account (open, speculation) at price for volume lots.
  st_cpack BuyRequest(const Flavour& f, const std::string& instrument, double price, int volume) {
    st_cpack pack = account_request(TID_ReqOrderInsert, f);
    CThostFtdcInputOrderField order{};
    copy_field(order.BrokerID, "9999");
    copy_field(order.InvestorID, f.account);
    copy_field(order.InstrumentID, instrument_text(f, instrument).c_str());
    order.Direction = ctp::kDirectionBuy;
    order.CombOffsetFlag[0] = ctp::kOffsetOpen;
    order.CombHedgeFlag[0] = ctp::kHedgeSpeculation;
    order.OrderPriceType = ctp::kPriceTypeLimitPrice;
    order.LimitPrice = price;
    order.VolumeTotalOriginal = volume;
    order.TimeCondition = ctp::kTimeConditionGFD;
    order.VolumeCondition = ctp::kVolumeConditionAny;
    order.ContingentCondition = ctp::kContingentImmediately;
    order.ForceCloseReason = ctp::kForceCloseNotForceClose;
    put_body(pack, order);
    return pack;
  }

  // A buy limit order at the bid, one lot, through the gateway by the adapter id.
  void PlaceRestingBuy(const Flavour& f, const std::string& instrument) {
    st_cpack pack = BuyRequest(f, instrument, broker_->GetQuote(instrument)->bid[0], 1);
    ASSERT_EQ(lib_->Fut_Request(&pack), 0);
  }

  void Subscribe(const Flavour& f, const std::string& instrument) {
    st_cpack sub = account_request(TID_SubscribeMarketData, f);
    copy_field(sub.body.vsvarstr0, instrument_text(f, instrument).c_str());
    sub.body.lserial0 = 1;
    ASSERT_EQ(lib_->Fut_Request(&sub), 0);
  }
};

TEST_P(PerBackEnd, LogsInSubscribesOrdersAndStopsClean) {
  const Flavour& f = *GetParam();
  StartScene();
  ASSERT_NO_FATAL_FAILURE(LogIn(f));
  const std::string instrument = InstrumentOf(f.product);
  ASSERT_FALSE(instrument.empty());
  const std::string text = instrument_text(f, instrument);  // as the back end writes it
  ASSERT_NO_FATAL_FAILURE(WaitUntilReady(f, instrument));

  // One subscription delivers depth (first, as the terminal does: XT takes an order's
  // exchange from the depth records).
  ASSERT_NO_FATAL_FAILURE(ConnectMarketData(f));
  ASSERT_NO_FATAL_FAILURE(Subscribe(f, instrument));
  const simbroker::InstrumentSpec& spec = *SpecOf(instrument);
  simbroker::Quote q;
  q.last = spec.round_to_tick(spec.pre_settlement) + 3 * spec.tick;
  q.bid[0] = q.last - spec.tick;
  q.ask[0] = q.last + spec.tick;
  q.bid_volume[0] = q.ask_volume[0] = 3;
  auto last_set = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  ASSERT_TRUE(wait_until(
      [&] {
        // Set again now and then until it arrives: a back end may subscribe at the
        // broker only after its own answer (or its instrument answer) came.
        if (std::chrono::steady_clock::now() - last_set > std::chrono::milliseconds(200)) {
          broker_->SetQuote(instrument, q);
          last_set = std::chrono::steady_clock::now();
        }
        for (const st_cpack& p : records().Of(TID_OnRtnDepthMarketData)) {
          const auto depth = body_of<CThostFtdcDepthMarketDataField>(p);
          if (text == depth.InstrumentID && depth.LastPrice == q.last) return true;
        }
        return false;
      },
      30000))
      << "no depth of " << instrument;

  // One order, routed by the adapter id: its 400003 carries the account.
  ASSERT_NO_FATAL_FAILURE(PlaceRestingBuy(f, instrument));
  auto returns = [&] {
    std::vector<st_cpack> out;
    for (const st_cpack& p : records().Of(TID_OnRtnOrder))
      if (text == body_of<CThostFtdcOrderField>(p).InstrumentID) out.push_back(p);
    return out;
  };
  ASSERT_TRUE(wait_until([&] { return !returns().empty(); }, 30000)) << "no 400003";
  for (const st_cpack& p : returns()) {
    EXPECT_STREQ(p.account, f.account);
    EXPECT_NE(body_of<CThostFtdcOrderField>(p).BrokerOrderSeq, 0);
  }
  const auto orders = broker_->GetOrders(f.account);
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].req.instrument_id, instrument);
  const auto libraries = broker_->TraderLibraries(f.account);
  ASSERT_FALSE(libraries.empty());
  for (const std::string& name : libraries) EXPECT_EQ(name, f.trader_library);

  // Stopping leaves no adapter or vendor-library thread and no open broker session.
  StopGateway();
  EXPECT_TRUE(wait_until(
      [&] {
        const auto now = process_threads();
        return std::includes(threads_before_.begin(), threads_before_.end(), now.begin(),
                             now.end());
      },
      10000))
      << "threads left: " << new_thread_names(threads_before_, process_threads());
  EXPECT_TRUE(wait_until(
      [&] {
        for (const simbroker::SessionInfo& s : broker_->Sessions())
          if (s.connected) return false;
        return true;
      },
      10000))
      << "a broker session stayed open";
}

// What no adapter may send: each bad price or volume is answered with an error record of
// the order's type, its request id and the order check's code, and none reaches the
// broker. A good order queued after them is the only one the broker holds.
TEST_P(PerBackEnd, RefusesABadPriceOrVolumeWithAnErrorAndSendsNothing) {
  const Flavour& f = *GetParam();
  StartScene();
  ASSERT_NO_FATAL_FAILURE(LogIn(f));
  const std::string instrument = InstrumentOf(f.product);
  ASSERT_FALSE(instrument.empty());
  ASSERT_NO_FATAL_FAILURE(WaitUntilReady(f, instrument));
  const simbroker::InstrumentSpec& spec = *SpecOf(instrument);
  const double good_price = spec.round_to_tick(spec.pre_settlement);

  struct BadOrder {
    const char* name;
    double price;
    int volume;
    int code;  // the order check's refusal
  } cases[] = {
      {"negative_price", -5, 1, order_check::kNegativePrice},
      {"not_a_number", std::nan(""), 1, order_check::kPriceWithoutValue},
      {"infinity", std::numeric_limits<double>::infinity(), 1, order_check::kPriceWithoutValue},
      {"no_value_mark", DBL_MAX, 1, order_check::kPriceWithoutValue},
      {"no_volume", good_price, 0, order_check::kVolumeBelowOne},
  };
  uint32_t rid = 7100;
  for (const BadOrder& c : cases) {
    SCOPED_TRACE(c.name);
    st_cpack pack = BuyRequest(f, instrument, c.price, c.volume);
    pack.rid = ++rid;
    ASSERT_EQ(lib_->Fut_Request(&pack), 0);
    auto answer = [&] {
      for (const st_cpack& p : of_account(TID_ReqOrderInsert, f.account))
        if (p.rid == rid) return p;
      st_cpack none;
      clear_cpack(none);
      return none;
    };
    ASSERT_TRUE(wait_until([&] { return answer().rid == rid; }, 30000)) << "no answer";
    const st_cpack p = answer();
    EXPECT_EQ(+p.error_id, c.code);
    EXPECT_EQ(+p.success, 0);
    EXPECT_FALSE(gbk_to_utf8(p.body.vsmess, sizeof p.body.vsmess).empty());
  }

  // The orders of one account run in order: once the good one reached the broker, every
  // bad one before it had its turn.
  st_cpack good = BuyRequest(f, instrument, good_price, 1);
  copy_field(good.reserved3, spec.exchange.c_str());  // XT names the market of an order
  good.rid = ++rid;
  ASSERT_EQ(lib_->Fut_Request(&good), 0);
  ASSERT_TRUE(wait_until([&] { return !broker_->GetOrders(f.account).empty(); }, 30000))
      << "the good order never reached the broker";
  const auto orders = broker_->GetOrders(f.account);
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].req.volume, 1);
  EXPECT_DOUBLE_EQ(orders[0].req.limit_price, good_price);
  for (const st_cpack& p : of_account(TID_OnErrRtnOrderInsert, f.account))
    ADD_FAILURE() << "the refusal came as an error return too, rid " << p.rid;
}

std::vector<const Flavour*> back_ends() {
  std::vector<const Flavour*> out = {&kCtp, &kKsb2c0, &kKsb2c, &kZdwp};
#ifdef CORVANE_SCENE_HAS_XT
  out.push_back(&kXt);
#endif
#ifdef CORVANE_SCENE_HAS_YSWP
  out.push_back(&kYswp);
#endif
  return out;
}

INSTANTIATE_TEST_SUITE_P(BackEnds, PerBackEnd, ::testing::ValuesIn(back_ends()),
                         [](const ::testing::TestParamInfo<const Flavour*>& info) {
                           return std::string(info.param->name);
                         });

}  // namespace
