// Copy trading between accounts of different back ends: the scene's program folder with
// Followcore.so beside Tradehub.so, the sample account logged in through one adapter and
// the order account through another. Another terminal places, fills and cancels on the
// sample account; the hedges appear at the broker on the order account with the mapped
// instrument, the direction and the volume, and a resting hedge is re-ordered until it
// fills.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "copytrade/demo/copytrade_rig.h"
#include "tests/integration/all_adapters_scene.h"

namespace {

using copytrade_rig::LinkRow;
using copytrade_rig::Terminal;
using namespace scene;

constexpr int kTimeoutMs = 30000;

struct FollowCase {
  const char* name;
  const Flavour* sample;
  const Flavour* order;
  const char* sample_product;
  const char* hedge_product;  // another product: a contract map line pairs them
  int mode;                   // 0 orders, 1 first trade, 2 every trade (open and close)
  int market;
  int reverse;
};

void PrintTo(const FollowCase& c, std::ostream* os) { *os << c.name; }

copytrade_rig::AccountLogin login_of(const Flavour& f) {
  copytrade_rig::AccountLogin login;
  login.account = f.account;
  login.password = f.password;
  login.intf_id = f.intf_id;
  login.auth1 = f.auth1;
  login.auth2 = f.auth2;
  login.answers_instruments = f.answers_instruments;
  return login;
}

class FollowAcrossBackEnds : public ::testing::TestWithParam<FollowCase> {
 protected:
  void SetUp() override {
    // Engine passes every 50 ms, a 3 s re-order interval lasts 300 ms.
    setenv("CORVANE_TIME_DIVISOR", "10", 1);
    const FollowCase& c = GetParam();
    simbroker::SimBrokerConfig config = scene_broker_config();
    // A pair of two products (a test map): the sample's product is priced as the
    // hedge's, so that a hedge at the sample's price lies within the hedge's limits.
    const simbroker::InstrumentSpec* hedge_spec = nullptr;
    for (const auto& spec : config.instruments)
      if (spec.product == c.hedge_product && !hedge_spec) hedge_spec = &spec;
    ASSERT_NE(hedge_spec, nullptr);
    if (std::string(c.sample_product) != c.hedge_product) {
      for (auto& spec : config.instruments) {
        if (spec.product != c.sample_product) continue;
        spec.pre_settlement = hedge_spec->pre_settlement;
        spec.tick = hedge_spec->tick;
      }
    }
    broker_ = std::make_unique<simbroker::SimBroker>(config);
    ASSERT_TRUE(broker_->Start(0));
    sample_instrument_ = InstrumentOf(c.sample_product);
    hedge_instrument_ = InstrumentOf(c.hedge_product);
    ASSERT_FALSE(sample_instrument_.empty());
    ASSERT_FALSE(hedge_instrument_.empty());
    for (const std::string& id : {sample_instrument_, hedge_instrument_})
      ASSERT_TRUE(broker_->SetQuote(id, Book(id)));

    fill_program_folder(folder_);
    folder_.link("Followcore.so");
    // The engine maps the sample's text to the order account's (each back end's own).
    sample_text_ = instrument_text(*c.sample, sample_instrument_);
    hedge_text_ = instrument_text(*c.order, hedge_instrument_);
    if (sample_text_ != hedge_text_)
      folder_.write_file("dat/contractpair.dat", sample_text_ + "=" + hedge_text_ + "\r\n");
    folder_.enter();
    std::string error;
    ASSERT_TRUE(terminal_.Load(folder_.path(), &error)) << error;
    ASSERT_FALSE(terminal_.Start().empty());
    for (const Flavour* f : {c.sample, c.order}) {
      ASSERT_TRUE(terminal_.LogIn(login_of(*f), broker_front(*f), kTimeoutMs, &error)) << error;
    }
    // The engine prices hedges from the order account's instrument answer; a foreign
    // back end orders only once the instrument's currency account is known.
    ASSERT_TRUE(Terminal::WaitFor([&] { return Knows(hedge_text_); }, kTimeoutMs))
        << c.order->name << " never answered " << hedge_instrument_;
    ASSERT_TRUE(Terminal::WaitFor([&] { return Knows(sample_text_); }, kTimeoutMs))
        << c.sample->name << " never answered " << sample_instrument_;
    const std::string currency = SpecOf(hedge_instrument_)->currency;
    if (currency != "CNY") {
      auto reported = [&] {
        for (const st_cpack& p : terminal_.Received(TID_ReqQryTradingAccount, c.order->account))
          if (p.rec_count == 1 && currency == body_of<CThostFtdcTradingAccountField>(p).CurrencyID)
            return true;
        return false;
      };
      ASSERT_TRUE(Terminal::WaitFor(reported, kTimeoutMs))
          << "no " << currency << " account of " << c.order->account;
    }

    // A back end that takes an order's exchange from the depth records (XT) gets the
    // hedge's instrument subscribed first, as the terminal subscribes before it trades.
    if (!c.order->answers_instruments) {
      ASSERT_NO_FATAL_FAILURE(SubscribeHedgeInstrument());
    }

    LinkRow row;
    row.order_account = c.order->account;
    row.sample_account = c.sample->account;
    row.open_mode = row.close_mode = c.mode;
    row.market = c.market;
    row.reverse = c.reverse;
    row.open_interval = row.close_interval = 3;
    row.open_reorder_ticks = row.close_reorder_ticks = 20;
    row.open_reorder_limit = row.close_reorder_limit = 2;
    ASSERT_TRUE(terminal_.StartFollowing({row}));
  }
  void TearDown() override {
    terminal_.Stop();
    if (broker_) broker_->Stop();
  }

  void SubscribeHedgeInstrument() {
    const FollowCase& c = GetParam();
    std::string error;
    ASSERT_TRUE(terminal_.LogInMarketData(
        login_of(*c.order), "127.0.0.1:" + std::to_string(broker_->port()), kTimeoutMs, &error))
        << error;
    st_cpack sub = account_request(TID_SubscribeMarketData, *c.order);
    copy_field(sub.body.vsvarstr0, hedge_text_.c_str());
    sub.body.lserial0 = 1;
    ASSERT_EQ(terminal_.Request(&sub), 0);
    ASSERT_TRUE(Terminal::WaitFor(
        [&] {
          for (const st_cpack& p : terminal_.Received(TID_OnRtnDepthMarketData))
            if (hedge_text_ == body_of<CThostFtdcDepthMarketDataField>(p).InstrumentID) return true;
          return false;
        },
        kTimeoutMs))
        << "no depth of " << hedge_instrument_;
  }

  // The trade front of a back end's server entry.
  std::string broker_front(const Flavour& f) const {
    return std::string(f.front_prefix) + "127.0.0.1:" + std::to_string(broker_->port());
  }
  // Whether an instrument answer named the instrument: the engine keeps one instrument
  // table from every account's answers (a back end may answer none).
  bool Knows(const std::string& id) const {
    for (const st_cpack& p : terminal_.Received(TID_ReqQryInstrument))
      if (p.rec_count == 1 && id == body_of<CThostFtdcInstrumentField>(p).InstrumentID) return true;
    return false;
  }
  std::string InstrumentOf(const std::string& product) const {
    for (const auto& spec : broker_->config().instruments)
      if (spec.product == product) return spec.id;
    return "";
  }
  const simbroker::InstrumentSpec* SpecOf(const std::string& id) const {
    for (const auto& spec : broker_->config().instruments)
      if (spec.id == id) return &spec;
    return nullptr;
  }
  double Mid(const std::string& id) const {
    const auto* spec = SpecOf(id);
    return spec->round_to_tick(spec->pre_settlement);
  }
  // A book 10 ticks either side of the previous settlement, deep enough for every order.
  simbroker::Quote Book(const std::string& id) const {
    const double mid = Mid(id), tick = SpecOf(id)->tick;
    simbroker::Quote q;
    q.last = mid;
    for (int i = 0; i < simbroker::kLevels; ++i) {
      q.bid[i] = mid - (10 + i) * tick;
      q.ask[i] = mid + (10 + i) * tick;
      q.bid_volume[i] = q.ask_volume[i] = 100;
    }
    return q;
  }

  // Another terminal's order on the sample account, resting 50 ticks away from the
  // middle; returns its BrokerOrderSeq.
  int SampleOrder(char direction, char offset) {
    const FollowCase& c = GetParam();
    const double tick = SpecOf(sample_instrument_)->tick;
    simbroker::TerminalOrder order;
    order.investor_id = c.sample->account;
    order.instrument_id = sample_instrument_;
    order.direction = direction;
    // Today's lots close with "close today" where the exchange tells the days apart.
    const std::string exchange = SpecOf(sample_instrument_)->exchange;
    order.offset = offset == '1' && (exchange == "SHFE" || exchange == "INE") ? '3' : offset;
    order.price = Mid(sample_instrument_) + (direction == '0' ? -50 : 50) * tick;
    order.volume = 1;
    simbroker::Order placed;
    EXPECT_EQ(broker_->InsertOrderAs(order, &placed), 0);
    last_price_ = order.price;
    return placed.broker_order_seq;
  }
  std::vector<simbroker::Order> Hedges() const {
    return broker_->GetOrders(GetParam().order->account);
  }
  // Lots the hedges of a direction traded, all on the mapped instrument.
  int Traded(char direction) const {
    int lots = 0;
    for (const simbroker::Order& o : Hedges()) {
      EXPECT_EQ(o.req.instrument_id, hedge_instrument_);
      if (o.req.direction == direction) lots += o.volume_traded;
    }
    return lots;
  }
  char HedgeDirection(char sample_direction) const {
    if (!GetParam().reverse) return sample_direction;
    return sample_direction == '0' ? '1' : '0';
  }

  std::unique_ptr<simbroker::SimBroker> broker_;
  corvane::test::ProgramFolder folder_;
  Terminal terminal_;
  std::string sample_instrument_, hedge_instrument_;  // the broker's ids
  std::string sample_text_, hedge_text_;              // as the two back ends write them
  double last_price_ = 0;
};

TEST_P(FollowAcrossBackEnds, SampleOrdersTradesAndCancelsAreHedged) {
  const FollowCase& c = GetParam();
  // An opening buy: the hedge (of the order, or of its trade) fills, re-ordered if it rests.
  const int buy = SampleOrder('0', '0');
  if (c.mode == 0) {
    ASSERT_TRUE(Terminal::WaitFor([&] { return !Hedges().empty(); }, kTimeoutMs))
        << "the order was not hedged";
  }
  ASSERT_EQ(broker_->FillOrder(buy, last_price_, 1), 0);
  const char opening = HedgeDirection('0');
  ASSERT_TRUE(Terminal::WaitFor([&] { return Traded(opening) == 1; }, kTimeoutMs))
      << "no filled hedge for the opening buy";
  const size_t after_open = Hedges().size();
  ASSERT_GE(after_open, 1u);
  EXPECT_EQ(Hedges()[0].req.volume, 1);

  // A sell that closes the sample's lot: its hedge goes the other way and fills.
  const int sell = SampleOrder('1', '1');
  ASSERT_EQ(broker_->FillOrder(sell, last_price_, 1), 0);
  const char closing = HedgeDirection('1');
  ASSERT_TRUE(Terminal::WaitFor([&] { return Traded(closing) == 1; }, kTimeoutMs))
      << "no filled hedge for the closing sell";

  // A buy cancelled before it trades: a hedge of it (orders mode) is cancelled as well,
  // and nothing of it trades. A reversed hedge sells at the sample's bid price, through
  // the book: it fills before the cancel can reach it, and is left as filled.
  const size_t before_cancel = Hedges().size();
  const int cancelled = SampleOrder('0', '0');
  if (c.mode == 0) {
    ASSERT_TRUE(Terminal::WaitFor([&] { return Hedges().size() > before_cancel; }, kTimeoutMs));
  }
  simbroker::TerminalCancel cancel;
  cancel.investor_id = c.sample->account;
  cancel.broker_order_seq = cancelled;
  ASSERT_EQ(broker_->CancelOrderAs(cancel), 0);
  if (c.mode == 0) {
    const char end = c.reverse ? '0' : '5';
    ASSERT_TRUE(Terminal::WaitFor(
        [&] {
          const auto hedges = Hedges();
          for (size_t i = before_cancel; i < hedges.size(); ++i)
            if (hedges[i].status != end) return false;
          return true;
        },
        kTimeoutMs))
        << "the cancelled order's hedge stayed";
  }
  EXPECT_EQ(Traded(opening) + Traded(closing), c.reverse && c.mode == 0 ? 3 : 2);
}

// The order account's session drops while a hedge rests at the broker. The records the
// terminal's account list acts on arrive: the 400001 while the session is down, and, once
// the account list has connected and logged in again as it does on the 400001, a good
// 600005 (one login per session, where the adapter logs in again by itself as well).
// The sample order then trades: its hedge ends filled or reported unhedged, never left
// working unseen at the broker, never doubled.
class DroppedOrderSession : public FollowAcrossBackEnds {};

TEST_P(DroppedOrderSession, TheLossIsHeardAndTheRestingHedgeEndsOnce) {
  const FollowCase& c = GetParam();
  const std::string order_account = c.order->account;
  const int buy = SampleOrder('0', '0');
  ASSERT_TRUE(Terminal::WaitFor(
      [&] {
        const auto hedges = Hedges();
        return !hedges.empty() && hedges[0].working();
      },
      kTimeoutMs))
      << "no resting hedge";

  const size_t losses = terminal_.Received(TID_OnFrontDisconnected, order_account).size();
  const size_t logins = terminal_.Received(TID_ReqUserLogin, order_account).size();
  ASSERT_GE(broker_->DropConnections(order_account), 1);
  ASSERT_TRUE(Terminal::WaitFor(
      [&] { return terminal_.Received(TID_OnFrontDisconnected, order_account).size() > losses; },
      kTimeoutMs))
      << c.order->name << ": the lost session was not posted";

  // The account list's reaction: a new connect and login.
  std::string error;
  ASSERT_TRUE(terminal_.LogIn(login_of(*c.order), broker_front(*c.order), kTimeoutMs, &error))
      << error;
  const auto after = terminal_.Received(TID_ReqUserLogin, order_account);
  bool logged_in_again = false;
  for (size_t i = logins; i < after.size(); ++i) logged_in_again |= after[i].error_id == 0;
  EXPECT_TRUE(logged_in_again) << c.order->name;

  ASSERT_EQ(broker_->FillOrder(buy, last_price_, 1), 0);
  const char opening = HedgeDirection('0');
  const auto unhedged = [&] {
    return copytrade_rig::CountContaining(terminal_.Reports(), "【对冲未成】") > 0;
  };
  ASSERT_TRUE(Terminal::WaitFor([&] { return Traded(opening) == 1 || unhedged(); }, kTimeoutMs))
      << c.order->name << ": the hedge neither filled nor was reported unhedged";
  ASSERT_TRUE(Terminal::WaitFor(
      [&] {
        for (const simbroker::Order& o : Hedges())
          if (o.working()) return false;
        return true;
      },
      kTimeoutMs))
      << c.order->name << ": a hedge stays working";
  EXPECT_LE(Traded(opening), 1) << c.order->name << ": the hedge was doubled";
}

std::vector<FollowCase> follow_cases() {
  std::vector<FollowCase> out = {
      {"KSB2C_to_KSB2C0_cu_market_every_trade", &kKsb2c, &kKsb2c0, "cu", "cu", 2, 1, 0},
      {"CTP_to_ZDWP_rb_as_HSI_orders", &kCtp, &kZdwp, "rb", "HSI", 0, 0, 0},
  };
#ifdef CORVANE_SCENE_HAS_XT
  out.push_back({"KSB2C0_to_XT_rb_orders", &kKsb2c0, &kXt, "rb", "rb", 0, 0, 0});
  out.push_back({"XT_to_KSB2C_m_market_first_trade", &kXt, &kKsb2c, "m", "m", 1, 1, 0});
#endif
#ifdef CORVANE_SCENE_HAS_YSWP
  out.push_back({"ZDWP_to_YSWP_HSI_orders_reverse", &kZdwp, &kYswp, "HSI", "HSI", 0, 0, 1});
  out.push_back({"YSWP_to_ZDWP_HSI_every_trade", &kYswp, &kZdwp, "HSI", "HSI", 2, 0, 0});
#endif
  return out;
}

std::string follow_case_name(const ::testing::TestParamInfo<FollowCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Rows, FollowAcrossBackEnds, ::testing::ValuesIn(follow_cases()),
                         follow_case_name);

// One row per order back end whose session is dropped: ZhiDa, Esunny, XT.
std::vector<FollowCase> dropped_session_cases() {
  std::vector<FollowCase> out = {
      {"CTP_to_ZDWP_rb_as_HSI_orders", &kCtp, &kZdwp, "rb", "HSI", 0, 0, 0},
  };
#ifdef CORVANE_SCENE_HAS_YSWP
  out.push_back({"ZDWP_to_YSWP_HSI_orders", &kZdwp, &kYswp, "HSI", "HSI", 0, 0, 0});
#endif
#ifdef CORVANE_SCENE_HAS_XT
  out.push_back({"KSB2C0_to_XT_rb_orders", &kKsb2c0, &kXt, "rb", "rb", 0, 0, 0});
#endif
  return out;
}

INSTANTIATE_TEST_SUITE_P(Rows, DroppedOrderSession, ::testing::ValuesIn(dropped_session_cases()),
                         follow_case_name);

}  // namespace
