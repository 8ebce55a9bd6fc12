// BA_CTP.so's market-data side, loaded by Tradehub.so from a temporary program folder,
// against the simulated broker running in this process on a loopback port: connect, log
// in and subscribe through the gateway, receive cleaned depth records, and after a
// dropped connection be logged in and subscribed again without any request.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "api/ctp/ctp_fields.h"
#include "common/text_helpers.h"
#include "gateway/st_cpack.h"
#include "sim/broker/sim_broker.h"
#include "tests/adapters/adapter_test_support.h"
#include "tests/adapters/ctp_integration_support.h"

using adapter_test::GatewayRecords;
using adapter_test::wait_until;

namespace {

constexpr const char* kMdAccount = adapter_test::kSimAccount;

size_t received_count() { return GatewayRecords::instance().Count(); }
// Records of one type delivered at or after position first.
std::vector<st_cpack> records_of(uint32_t rt, size_t first = 0) {
  return GatewayRecords::instance().OfSince(rt, first);
}
std::vector<uint32_t> types_since(size_t first) {
  return GatewayRecords::instance().TypesSince(first);
}

template <class Field>
Field body_of(const st_cpack& pack) {
  Field f;
  get_body(pack, &f);
  return f;
}

// Depth records of one instrument delivered at or after position first.
std::vector<CThostFtdcDepthMarketDataField> depth_of(const std::string& instrument,
                                                     size_t first = 0) {
  std::vector<CThostFtdcDepthMarketDataField> out;
  for (const st_cpack& p : records_of(TID_OnRtnDepthMarketData, first)) {
    auto depth = body_of<CThostFtdcDepthMarketDataField>(p);
    if (instrument == depth.InstrumentID) out.push_back(depth);
  }
  return out;
}
// Subscribe answers of one instrument delivered at or after position first.
size_t subscribe_answers(const std::string& instrument, size_t first = 0) {
  size_t n = 0;
  for (const st_cpack& p : records_of(TID_SubscribeMarketData, first))
    if (instrument == body_of<CThostFtdcSpecificInstrumentField>(p).InstrumentID) ++n;
  return n;
}

st_cpack request(uint32_t rt) { return adapter_test::gateway_request(rt, "CTP"); }

class CtpMdIntegration : public adapter_test::CtpIntegration {
 protected:
  void SetUp() override {
    // Without a config.ini; quotes move only when a test sets them.
    ASSERT_NO_FATAL_FAILURE(StartScene("BA_CTP", "thosttraderapi.so", ""));
    ASSERT_EQ(identities_, "CTP|CTP;");  // loads the adapter
    const auto& instruments = broker_->config().instruments;
    ASSERT_GE(instruments.size(), 2u);
    first_ = instruments[0];
    second_ = instruments[1];
  }

  // Connects the market-data side and logs in, each step after the previous answer.
  void LogIn() {
    st_cpack connect = request(TID_MdConnect);
    copy_field(connect.body.vsvarstr0, ("127.0.0.1:" + std::to_string(broker_->port())).c_str());
    ASSERT_EQ(lib_->Fut_Request(&connect), 0);
    ASSERT_TRUE(wait_until([] { return !records_of(TID_MdOnFrontConnected).empty(); }));

    st_cpack login = request(TID_MdReqUserLogin);
    CThostFtdcReqUserLoginField body{};
    copy_field(body.BrokerID, "9999");
    copy_field(body.UserID, kMdAccount);
    copy_field(body.Password, "any");
    put_body(login, body);
    ASSERT_EQ(lib_->Fut_Request(&login), 0);
    login_rid_ = login.rid;
    ASSERT_TRUE(wait_until([] { return !records_of(TID_MdReqUserLogin).empty(); }));
    st_cpack answer = records_of(TID_MdReqUserLogin)[0];
    ASSERT_EQ(+answer.error_id, 0);
    ASSERT_EQ(+answer.rid, login_rid_);
  }

  // Subscribes one instrument and waits for its answer.
  void Subscribe(const simbroker::InstrumentSpec& instrument) {
    size_t before = subscribe_answers(instrument.id);
    st_cpack sub = request(TID_SubscribeMarketData);
    copy_field(sub.body.vsvarstr0, instrument.id.c_str());
    sub.body.lserial0 = 1;
    ASSERT_EQ(lib_->Fut_Request(&sub), 0);
    ASSERT_TRUE(wait_until([&] { return subscribe_answers(instrument.id) > before; }));
  }

  // Sets a quote with a last price and one ask level and no bid, so the bid side carries
  // the exchanges' "no value".
  void SetQuote(const simbroker::InstrumentSpec& instrument, double last) {
    simbroker::Quote q;
    q.last = last;
    q.ask[0] = last + instrument.tick;
    q.ask_volume[0] = 3;
    ASSERT_TRUE(broker_->SetQuote(instrument.id, q));
  }
  // A price inside the instrument's limits, steps ticks above the previous settlement.
  static double Price(const simbroker::InstrumentSpec& instrument, int steps) {
    return instrument.pre_settlement + steps * instrument.tick;
  }

  // Waits for a depth record of instrument with last price `last` after position first.
  static bool WaitForDepth(const simbroker::InstrumentSpec& instrument, double last, size_t first) {
    return wait_until([&] {
      for (const auto& d : depth_of(instrument.id, first))
        if (d.LastPrice == last) return true;
      return false;
    });
  }

  simbroker::InstrumentSpec first_;
  simbroker::InstrumentSpec second_;
};

TEST_F(CtpMdIntegration, SubscribedInstrumentArrivesAsCleanedDepthRecords) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  ASSERT_NO_FATAL_FAILURE(Subscribe(first_));
  st_cpack answer = records_of(TID_SubscribeMarketData).back();
  EXPECT_EQ(+answer.error_id, 0);
  EXPECT_STREQ(answer.account, kMdAccount);

  size_t mark = received_count();
  const double last = Price(first_, 3);
  ASSERT_NO_FATAL_FAILURE(SetQuote(first_, last));
  ASSERT_TRUE(WaitForDepth(first_, last, mark));

  st_cpack pack;
  clear_cpack(pack);
  for (const st_cpack& p : records_of(TID_OnRtnDepthMarketData, mark))
    if (body_of<CThostFtdcDepthMarketDataField>(p).LastPrice == last) pack = p;
  EXPECT_EQ(+pack.rid, 0u);
  EXPECT_EQ(pack.more, 0);
  EXPECT_EQ(pack.success, 1);
  EXPECT_STREQ(pack.account, kMdAccount);
  auto depth = body_of<CThostFtdcDepthMarketDataField>(pack);
  EXPECT_EQ(depth.InstrumentID, first_.id);
  EXPECT_EQ(depth.AskPrice1, last + first_.tick);
  EXPECT_EQ(depth.AskVolume1, 3);
  // The broker sends "no value" for the empty bid, the close, the settlement and the
  // delta; all arrive as 0. The price limits are passed as they come.
  EXPECT_EQ(depth.BidPrice1, 0);
  EXPECT_EQ(depth.ClosePrice, 0);
  EXPECT_EQ(depth.SettlementPrice, 0);
  EXPECT_EQ(depth.PreDelta, 0);
  EXPECT_GT(depth.UpperLimitPrice, last);
  EXPECT_LT(depth.UpperLimitPrice, DBL_MAX);
  EXPECT_EQ(depth.PreSettlementPrice, first_.pre_settlement);
  // No other instrument was delivered.
  for (const st_cpack& p : records_of(TID_OnRtnDepthMarketData))
    EXPECT_EQ(body_of<CThostFtdcDepthMarketDataField>(p).InstrumentID, first_.id);
}

TEST_F(CtpMdIntegration, DroppedConnectionIsLoggedInAndSubscribedAgainWithoutARequest) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  ASSERT_NO_FATAL_FAILURE(Subscribe(first_));
  size_t mark = received_count();
  ASSERT_GT(broker_->DropConnections(kMdAccount), 0);
  ASSERT_TRUE(wait_until([&] { return subscribe_answers(first_.id, mark) == 1; }, 30000));

  std::vector<uint32_t> events;
  for (uint32_t rt : types_since(mark))
    if (rt == TID_MdOnFrontDisconnected || rt == TID_MdOnFrontConnected ||
        rt == TID_MdReqUserLogin || rt == TID_SubscribeMarketData)
      events.push_back(rt);
  EXPECT_EQ(events, (std::vector<uint32_t>{TID_MdOnFrontDisconnected, TID_MdOnFrontConnected,
                                           TID_MdReqUserLogin, TID_SubscribeMarketData}));
  st_cpack again = records_of(TID_MdReqUserLogin, mark)[0];
  EXPECT_EQ(+again.error_id, 0);
  EXPECT_STREQ(again.account, kMdAccount);
  EXPECT_NE(+again.rid, login_rid_);
  EXPECT_EQ(+records_of(TID_SubscribeMarketData, mark)[0].error_id, 0);

  // Quotes flow again on the new connection.
  size_t after = received_count();
  const double last = Price(first_, -2);
  ASSERT_NO_FATAL_FAILURE(SetQuote(first_, last));
  EXPECT_TRUE(WaitForDepth(first_, last, after));
}

TEST_F(CtpMdIntegration, UnsubscribedInstrumentIsNotSubscribedAgainAfterAReconnection) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  ASSERT_NO_FATAL_FAILURE(Subscribe(first_));
  ASSERT_NO_FATAL_FAILURE(Subscribe(second_));
  st_cpack unsub = request(TID_UnSubscribeMarketData);
  copy_field(unsub.body.vsvarstr0, second_.id.c_str());
  unsub.body.lserial0 = 1;
  ASSERT_EQ(lib_->Fut_Request(&unsub), 0);
  ASSERT_TRUE(wait_until([] { return !records_of(TID_UnSubscribeMarketData).empty(); }));

  size_t mark = received_count();
  ASSERT_GT(broker_->DropConnections(kMdAccount), 0);
  ASSERT_TRUE(wait_until([&] { return subscribe_answers(first_.id, mark) == 1; }, 30000));

  // The broker sends in order on one connection: once the first instrument's quote is
  // here, the second's would have arrived before it had it been subscribed again.
  size_t after = received_count();
  ASSERT_NO_FATAL_FAILURE(SetQuote(second_, Price(second_, 1)));
  const double last = Price(first_, 1);
  ASSERT_NO_FATAL_FAILURE(SetQuote(first_, last));
  ASSERT_TRUE(WaitForDepth(first_, last, after));
  EXPECT_EQ(subscribe_answers(second_.id, mark), 0u);
  EXPECT_TRUE(depth_of(second_.id, mark).empty());
}

}  // namespace
