// The strategy host end to end: Tradehub.so with BA_CTP.so, Stratkit.so and Strathost.so
// in a temporary program folder, the simulated broker in this process on a loopback
// port, and the sample plug-in copied into Expert/ as a user installs it. The host
// starts the instance; when a quote crosses its threshold the plug-in's order reaches
// the broker, and the order's returns reach the plug-in.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "api/ctp/ctp_fields.h"
#include "common/gbk.h"
#include "common/text_helpers.h"
#include "copytrade/demo/copytrade_rig.h"
#include "gateway/type_codes.h"
#include "sim/broker/sim_broker.h"
#include "strategy/strathost_api.h"
#include "tests/support/program_folder.h"

namespace {

using copytrade_rig::Terminal;

constexpr const char* kAccount = "000201";
constexpr int kTimeoutMs = 30000;

class StrathostEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("CORVANE_TIME_DIVISOR", "10", 1);
    simbroker::SimBrokerConfig config = simbroker::SimBrokerConfig::Defaults();
    config.quote_interval_ms = 0;  // quotes move only when the test sets them
    for (const simbroker::InstrumentSpec& spec : config.instruments) {
      if (spec.product != "m") continue;
      traded_ = spec.id;
      tick_ = spec.tick;
      mid_ = spec.round_to_tick(spec.pre_settlement);
      break;
    }
    ASSERT_FALSE(traded_.empty());
    broker_ = std::make_unique<simbroker::SimBroker>(config);
    ASSERT_TRUE(broker_->Start(0));
    ASSERT_TRUE(broker_->SetQuote(traded_, Book(mid_)));

    for (const char* lib : {"Tradehub.so", "BA_CTP.so", "thosttraderapi.so", "thostmduserapi.so",
                            "Followcore.so", "Stratkit.so", "Strathost.so"})
      folder_.link(lib);
    folder_.write_file("config.ini", "[APP]\r\n");
    // As a user installs the sample: its library and its description, edited.
    std::filesystem::create_directories(folder_.file("Expert"));
    std::filesystem::copy_file(std::string(CORVANE_EXAMPLES_DIR) + "/sample_threshold.so",
                               folder_.file("Expert/sample_threshold.so"));
    threshold_ = mid_ + 3 * tick_;
    folder_.write_file("Expert/sample.ini",
                       "[STRATEGY]\r\nstrategy=sample_threshold\r\n"
                       "instrument=" +
                           traded_ +
                           "\r\ncomment=e2e\r\n"
                           "threshold=" +
                           std::to_string(threshold_) + "\r\nvolume=2\r\n");
    folder_.enter();

    std::string error;
    ASSERT_TRUE(terminal_.Load(folder_.path(), &error)) << error;
    void* host = dlopen(folder_.file("Strathost.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(host, nullptr) << dlerror();
    stg_request_ = reinterpret_cast<STGRequestFn>(dlsym(host, "STG_Request"));
    stg_start_ = reinterpret_cast<STGStartStopFn>(dlsym(host, "STG_Start"));
    stg_stop_ = reinterpret_cast<STGStartStopFn>(dlsym(host, "STG_Stop"));
    ASSERT_TRUE(stg_request_ && stg_start_ && stg_stop_);

    ASSERT_EQ(terminal_.Start(), "CTP|CTP;");
    ASSERT_EQ(stg_start_(), 1);  // registers with the gateway before the logins
    const std::string front = "127.0.0.1:" + std::to_string(broker_->port());
    ASSERT_TRUE(terminal_.LogIn({kAccount, "sim201"}, front, kTimeoutMs, &error)) << error;
    ASSERT_TRUE(terminal_.LogInMarketData({kAccount, "sim201"}, front, kTimeoutMs, &error))
        << error;
  }
  void TearDown() override {
    if (stg_stop_) stg_stop_();
    terminal_.Stop();
    if (broker_) broker_->Stop();
  }

  simbroker::Quote Book(double last) const {
    simbroker::Quote q;
    q.last = last;
    for (int i = 0; i < simbroker::kLevels; ++i) {
      q.bid[i] = last - (1 + i) * tick_;
      q.ask[i] = last + (1 + i) * tick_;
      q.bid_volume[i] = q.ask_volume[i] = 100;
    }
    return q;
  }
  bool Logged(const std::string& part) const {
    for (const st_cpack& r : terminal_.Received(TID_WriteLog))
      if (gbk_to_utf8(r.body.vsvarstr0, sizeof r.body.vsvarstr0).find(part) != std::string::npos)
        return true;
    return false;
  }
  // A pushed quote of the traded instrument with this last price has passed the gateway.
  bool WaitForQuote(double last) {
    return Terminal::WaitFor(
        [&] {
          for (const st_cpack& r : terminal_.Received(TID_OnRtnDepthMarketData)) {
            CThostFtdcDepthMarketDataField q;
            get_body(r, &q);
            if (traded_ == q.InstrumentID && q.LastPrice == last) return true;
          }
          return false;
        },
        kTimeoutMs);
  }
  bool WaitForLog(const std::string& part) {
    return Terminal::WaitFor([&] { return Logged(part); }, kTimeoutMs);
  }

  std::unique_ptr<simbroker::SimBroker> broker_;
  corvane::test::ProgramFolder folder_;
  Terminal terminal_;
  STGRequestFn stg_request_ = nullptr;
  STGStartStopFn stg_start_ = nullptr;
  STGStartStopFn stg_stop_ = nullptr;
  std::string traded_;
  double tick_ = 1, mid_ = 0, threshold_ = 0;
};

TEST_F(StrathostEndToEnd, SamplePluginOrdersWhenTheQuoteCrossesItsThreshold) {
  st_cpack start;
  clear_cpack(start);
  start.rt = TID_StgStart;
  start.plugin_flag = 1;
  copy_field(start.body.sall_name, "sample");
  ASSERT_EQ(stg_request_(&start), 0);
  ASSERT_TRUE(WaitForLog("sample: threshold"));

  // The subscription's first quote tells the side; nothing is ordered below the
  // threshold.
  ASSERT_TRUE(WaitForQuote(mid_));
  ASSERT_TRUE(broker_->SetQuote(traded_, Book(mid_ + tick_)));
  ASSERT_TRUE(WaitForQuote(mid_ + tick_));
  ASSERT_TRUE(broker_->SetQuote(traded_, Book(threshold_ + 2 * tick_)));
  ASSERT_TRUE(WaitForLog("sample: buy 2 " + traded_));
  ASSERT_TRUE(Terminal::WaitFor(
      [&] {
        for (const simbroker::Order& o : broker_->GetOrders(kAccount))
          if (o.req.instrument_id == traded_ && o.req.direction == '0' && o.req.volume == 2)
            return true;
        return false;
      },
      kTimeoutMs));
  // The order fills at the ask; both returns reach the plug-in.
  ASSERT_TRUE(WaitForLog("sample: order return " + traded_));
  ASSERT_TRUE(WaitForLog("sample: trade return " + traded_ + " 2"));
  size_t orders = 0;
  for (const simbroker::Order& o : broker_->GetOrders(kAccount))
    orders += o.req.instrument_id == traded_;
  EXPECT_EQ(orders, 1u);  // one order only
}

}  // namespace
