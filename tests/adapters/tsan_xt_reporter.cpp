// CXTReporter under concurrent threads: connects on one worker while queries run on
// another (the API object a query uses is never released under it), and orders inserted
// while XT pushes orders, deals and positions.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/adapters/xt_test_support.h"

namespace {

using namespace adapter_test;

TEST_F(XtReporterTest, ConnectsNeverReleaseAnObjectAQueryIsUsing) {
  auto reporter = LoggedIn();
  std::atomic<bool> stop{false};
  std::thread queries([&] {
    uint32_t rid = 100;
    while (!stop.load()) {
      st_cpack pack = make_request(TID_ReqQryInvestorPosition, "8001", ++rid);
      reporter->DoRequest(&pack);
    }
  });
  for (int i = 0; i < 200; ++i) {
    st_cpack connect = make_request(TID_Connect, "8001", 1);
    copy_field(connect.body.vsvarstr0, "127.0.0.1:41205");
    reporter->DoRequest(&connect);
  }
  stop = true;
  queries.join();
  for (FakeXtApi* api : FakeXtApi::All()) EXPECT_EQ(api->calls_after_release.load(), 0);
}

TEST_F(XtReporterTest, OrdersAndPushesShareTheCaches) {
  auto reporter = LoggedIn();
  xt_exchanges().Learn("cu1105", "SHFE");
  std::atomic<bool> stop{false};
  std::thread pushes([&] {
    int id = 0;
    // At least a few pushes, also when the orders are all in before this thread runs.
    while (!stop.load() || id < 20) {
      ++id;
      auto order = OrderDetail(id, ("  " + std::to_string(id)).c_str(), '3');
      reporter->onRtnOrderDetail(&order);
      reporter->onOrder(50 + id % 20, id, xti::XtError{});
      auto position = Position("cu1105", '0', true, id % 5);
      reporter->onReqPositionStatics("8001", id, &position, true, xti::XtError{});
    }
  });
  for (uint32_t rid = 50; rid < 250; ++rid) {
    st_cpack order = Order("cu1105", rid % 2 ? '1' : '0', rid % 3 ? '0' : '1', 70000, 1, rid);
    reporter->DoRequest(&order);
  }
  stop = true;
  pushes.join();
  EXPECT_FALSE(reporter->Orders().empty());
}

}  // namespace
