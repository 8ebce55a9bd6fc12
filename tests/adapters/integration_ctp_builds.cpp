// Every CTP-family adapter library loaded by Tradehub.so against the simulated broker in
// this process: it answers its identity, logs the order account in and places an order,
// and the broker sees the session served by the trader library of the build's own name.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "common/gbk.h"
#include "tests/adapters/ctp_integration_support.h"

using namespace adapter_test;

namespace {

// One build under test: the library the gateway loads, the trader library it must bring with it,
// and the exact identity it must answer.
struct LibraryCase {
  const char* adapter;
  const char* trader_library;
  // The part before the bar is also the interface id that requests are addressed to. It need not
  // match the adapter's name: BA_RH answers as ROHON.
  const char* identity;  // UTF-8
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LibraryCase; without it a failure would not show the adapter's name.
void PrintTo(const LibraryCase& c, std::ostream* os) { *os << c.adapter; }

class CtpBuildIntegration : public CtpIntegration,
                            public ::testing::WithParamInterface<LibraryCase> {};

TEST_P(CtpBuildIntegration, LogsInAndOrdersThroughItsOwnTraderLibrary) {
  const LibraryCase& c = GetParam();
  StartScene(c.adapter, c.trader_library, "[APP]\r\nLIMIT=*|100\r\n");
  // The adapter answers in GBK while the table is UTF-8, so the expected text is converted before
  // comparing.
  ASSERT_EQ(identities_, utf8_to_gbk(c.identity) + ";");
  // Cuts "ROHON|融航" to "ROHON"; this part is ASCII, the same bytes in UTF-8 and GBK, so it needs
  // no conversion.
  const std::string intf_id = std::string(c.identity).substr(0, std::string(c.identity).find('|'));

  LogIn(intf_id);
  const std::string cu = InstrumentOf("cu");
  // A buy at the best bid does not reach the ask, so the order rests and can report the queueing
  // status awaited below.
  const double price = broker_->GetQuote(cu)->bid[0];
  uint32_t rid = PlaceOrder(intf_id, cu, ctp::kDirectionBuy, ctp::kOffsetOpen, 1, price);
  ASSERT_TRUE(wait_until([&] {
    for (const st_cpack& p : records().Of(TID_ReqOrderInsert))
      if (+p.rid == rid) return true;
    return false;
  }));
  // Any queueing return will do, without matching the request id, because this test places a
  // single order.
  ASSERT_TRUE(wait_until([&] {
    for (const st_cpack& p : records().Of(TID_OnRtnOrder)) {
      CThostFtdcOrderField order{};
      get_body(p, &order);
      if (order.OrderStatus == ctp::kOrderStatusNoTradeQueueing) return true;
    }
    return false;
  }));
  for (const st_cpack& p : records().Of(TID_OnRtnOrder)) EXPECT_STREQ(p.account, kSimAccount);

  auto orders = broker_->GetOrders(kSimAccount);
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].req.instrument_id, cu);
  auto libraries = broker_->TraderLibraries(kSimAccount);
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(libraries.empty());
  for (const std::string& name : libraries) EXPECT_EQ(name, c.trader_library);
}

// BA_BGP and BA_TC share one trader library, so only the identity check tells these two apart.
INSTANTIATE_TEST_SUITE_P(Builds, CtpBuildIntegration,
                         ::testing::Values(LibraryCase{"BA_CTP", "thosttraderapi.so", "CTP|CTP"},
                                           LibraryCase{"BA_WR", "thosttraderawr.so", "WR|环球"},
                                           LibraryCase{"BA_RH", "rohontraderapi.so", "ROHON|融航"},
                                           LibraryCase{"BA_JN", "kgnewtraderapi.so",
                                                       "KINGNEW|金牛"},
                                           LibraryCase{"BA_QZ", "thosttraderqiz.so", "QZ|奇正"},
                                           LibraryCase{"BA_YS", "yuanshenctpapi.so", "YS|源深"},
                                           LibraryCase{"BA_JIT", "thosttraderjit.so", "JIT|吉投"},
                                           LibraryCase{"BA_ZF", "thosttraderazf.so", "ZF|知富"},
                                           LibraryCase{"BA_BGP", "thosttraderbgp.so", "BGP|BGP"},
                                           LibraryCase{"BA_TC", "thosttraderbgp.so", "TC|天财"},
                                           LibraryCase{"BA_CTS", "thosttradercts.so", "CTS|CTS"}),
                         [](const ::testing::TestParamInfo<LibraryCase>& info) {
                           // Test name suffixes must be unique and free of dots, which rules out
                           // the trader library's file name.
                           return std::string(info.param.adapter);
                         });

}  // namespace
