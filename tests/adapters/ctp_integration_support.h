// The scene of the CTP adapter's integration tests: the simulated broker in this process
// on a loopback port, Tradehub.so loading one CTP-family adapter from a temporary program
// folder, a callback that keeps every record the gateway delivers, and the login of an
// order account through the gateway.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/ctp/ctp_constants.h"
#include "api/ctp/ctp_fields.h"
#include "common/text_helpers.h"
#include "gateway/st_cpack.h"
#include "sim/broker/sim_broker.h"
#include "tests/adapters/adapter_test_support.h"
#include "tests/gateway/tradehub_library.h"
#include "tests/support/program_folder.h"

namespace adapter_test {

constexpr const char* kSimAccount = "000201";
constexpr const char* kSimPassword = "sim201";

// Every record the gateway delivered to the test's callback.
class GatewayRecords {
 public:
  static GatewayRecords& instance() {
    static auto* records = new GatewayRecords;
    return *records;
  }
  static void CV_STDCALL callback(st_cpack* pack) { instance().Add(*pack); }

  std::vector<st_cpack> Of(uint32_t rt) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<st_cpack> out;
    for (const st_cpack& p : records_)
      if (+p.rt == rt) out.push_back(p);
    return out;
  }
  std::vector<st_cpack> All() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
  }
  size_t Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_.size();
  }
  // How many answers of this type have ended (their last record arrived).
  size_t Ended(uint32_t rt) const {
    size_t n = 0;
    for (const st_cpack& p : Of(rt))
      if (p.more == 0) ++n;
    return n;
  }
  // Records of one type delivered after the first `from` records of all types.
  std::vector<st_cpack> OfSince(uint32_t rt, size_t from) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<st_cpack> out;
    for (size_t i = from; i < records_.size(); ++i)
      if (+records_[i].rt == rt) out.push_back(records_[i]);
    return out;
  }
  // The types of the records delivered after the first `from` records, in order.
  std::vector<uint32_t> TypesSince(size_t from) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<uint32_t> out;
    for (size_t i = from; i < records_.size(); ++i) out.push_back(+records_[i].rt);
    return out;
  }

 private:
  void Add(const st_cpack& pack) {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.push_back(pack);
  }
  mutable std::mutex mutex_;
  std::vector<st_cpack> records_;
};

// A record of the order account for one adapter.
inline st_cpack gateway_request(uint32_t rt, const std::string& intf_id) {
  st_cpack pack;
  clear_cpack(pack);
  pack.rt = rt;
  copy_field(pack.account, kSimAccount);
  copy_field(pack.intf_id, intf_id.c_str());
  return pack;
}

class CtpIntegration : public ::testing::Test {
 protected:
  // Starts the broker (its configuration changed by adjust, when given) and the gateway
  // with one adapter library and the trader library it links. An empty config_ini leaves
  // the program folder without a config.ini.
  void StartScene(const std::string& adapter, const std::string& trader_library,
                  const std::string& config_ini,
                  const std::function<void(simbroker::SimBrokerConfig&)>& adjust = nullptr) {
    // Query pacing 100 ms, client reconnects after 100 ms.
    setenv("CORVANE_TIME_DIVISOR", "10", 1);
    simbroker::SimBrokerConfig config = simbroker::SimBrokerConfig::Defaults();
    config.quote_interval_ms = 0;
    if (adjust) adjust(config);
    broker_ = std::make_unique<simbroker::SimBroker>(config);
    ASSERT_TRUE(broker_->Start(0));

    for (const std::string& lib : {std::string("Tradehub.so"), adapter + ".so", trader_library,
                                   std::string("thostmduserapi.so")})
      folder_.link(lib);
    if (!config_ini.empty()) folder_.write_file("config.ini", config_ini);
    folder_.enter();
    lib_ = std::make_unique<corvane::test::TradehubLibrary>(folder_);
    lib_->RegOnResponse(&GatewayRecords::callback);
    // Loads the adapters of the folder.
    identities_ = lib_->identities();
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

  GatewayRecords& records() { return GatewayRecords::instance(); }

  void SendConnect(const std::string& intf_id) {
    st_cpack connect = gateway_request(TID_Connect, intf_id);
    copy_field(connect.body.vsvarstr0, ("127.0.0.1:" + std::to_string(broker_->port())).c_str());
    ASSERT_EQ(lib_->Fut_Request(&connect), 0);
  }
  void SendAuthenticate(const std::string& intf_id) {
    st_cpack auth = gateway_request(TID_ReqAuthenticate, intf_id);
    CThostFtdcReqAuthenticateField body{};
    copy_field(body.BrokerID, "9999");
    copy_field(body.UserID, kSimAccount);
    copy_field(body.AppID, "simclient");
    copy_field(body.AuthCode, "0000000000000000");
    put_body(auth, body);
    ASSERT_EQ(lib_->Fut_Request(&auth), 0);
  }
  void SendLogin(const std::string& intf_id) {
    st_cpack login = gateway_request(TID_ReqUserLogin, intf_id);
    CThostFtdcReqUserLoginField body{};
    copy_field(body.BrokerID, "9999");
    copy_field(body.UserID, kSimAccount);
    copy_field(body.Password, kSimPassword);
    put_body(login, body);
    ASSERT_EQ(lib_->Fut_Request(&login), 0);
    login_rid_ = login.rid;
  }

  // Connects, authenticates and logs the account in, each step after the previous
  // answer, then waits until the login chain's last query (the trades) has ended.
  void LogIn(const std::string& intf_id) {
    SendConnect(intf_id);
    ASSERT_TRUE(wait_until([&] { return !records().Of(TID_OnFrontConnected).empty(); }));
    SendAuthenticate(intf_id);
    ASSERT_TRUE(wait_until([&] { return !records().Of(TID_ReqAuthenticate).empty(); }));
    ASSERT_EQ(+records().Of(TID_ReqAuthenticate)[0].error_id, 0);
    SendLogin(intf_id);
    ASSERT_TRUE(wait_until([&] { return !records().Of(TID_ReqUserLogin).empty(); }));
    ASSERT_EQ(+records().Of(TID_ReqUserLogin)[0].error_id, 0);
    ASSERT_TRUE(wait_until([&] { return records().Ended(TID_ReqQryTrade) > 0; }, 30000));
  }

  // Sends an order of the account through the gateway; returns its request id.
  uint32_t PlaceOrder(const std::string& intf_id, const std::string& instrument, char direction,
                      char offset, int volume, double price, const char* flag = "") {
    st_cpack pack = gateway_request(TID_ReqOrderInsert, intf_id);
    CThostFtdcInputOrderField order{};
    copy_field(order.BrokerID, "9999");
    copy_field(order.InvestorID, kSimAccount);
    copy_field(order.InstrumentID, instrument.c_str());
    order.Direction = direction;
    order.CombOffsetFlag[0] = offset;
    order.CombHedgeFlag[0] = ctp::kHedgeSpeculation;
    order.OrderPriceType = ctp::kPriceTypeLimitPrice;
    order.LimitPrice = price;
    order.VolumeTotalOriginal = volume;
    order.TimeCondition = ctp::kTimeConditionGFD;
    order.VolumeCondition = ctp::kVolumeConditionAny;
    order.ContingentCondition = ctp::kContingentImmediately;
    order.ForceCloseReason = ctp::kForceCloseNotForceClose;
    copy_field(order.BusinessUnit, flag);
    put_body(pack, order);
    EXPECT_EQ(lib_->Fut_Request(&pack), 0);
    return pack.rid;
  }

  // The id of the first instrument of a product in the broker's list.
  std::string InstrumentOf(const std::string& product) const {
    for (const auto& spec : broker_->config().instruments)
      if (spec.product == product) return spec.id;
    return "";
  }

  // The lines that contain text in the log files of log/ whose names start with word
  // (the adapter's log word).
  std::vector<std::string> LogLines(const std::string& word, const std::string& text) {
    std::vector<std::string> out;
    const std::string dir = folder_.path() + "log/";
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.rfind(word, 0) != 0) continue;
      std::ifstream in(dir + name);
      for (std::string line; std::getline(in, line);)
        if (line.find(text) != std::string::npos) out.push_back(line);
    }
    closedir(d);
    return out;
  }

  std::unique_ptr<simbroker::SimBroker> broker_;
  corvane::test::ProgramFolder folder_;
  std::unique_ptr<corvane::test::TradehubLibrary> lib_;
  std::string identities_;  // what the gateway's get_intface answered (GBK)
  uint32_t login_rid_ = 0;  // the id the adapter gave the last login request
};

}  // namespace adapter_test
