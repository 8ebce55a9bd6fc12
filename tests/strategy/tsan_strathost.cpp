// Strathost.so under load: the probe adapter delivers quotes and returns under its lock
// while the plug-ins send an order on every quote (answered at once under that lock, as
// the 800001 echoes of their log lines are) and the controller starts, stops and lists
// the instances. Must finish, and ThreadSanitizer must stay quiet.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/strategy/host_rig.h"

namespace {

using host_test::HostRig;
using host_test::WaitFor;

TEST(StrathostThreads, DeliveriesRequestsAndControlRunTogether) {
  HostRig rig;
  const char* names[] = {"s0", "s1", "s2", "s3"};
  for (const char* name : names)
    rig.Describe(std::string(name) + ".ini",
                 "strategy=probe\r\ninstrument=rb2505,ag2506\r\norder=1\r\n");
  rig.Bind();
  rig.StartAndLogIn();
  ASSERT_EQ(rig.Control(TID_StgStart, "all"), 0);

  std::thread feeder([&] {
    CThostFtdcOrderField order{};
    copy_field(order.InstrumentID, "ag2506");
    for (int volume = 1; volume <= 2000; ++volume) {
      rig.DeliverQuote(volume % 2 ? "rb2505" : "ag2506", 3500 + volume % 7, volume, volume / 2);
      rig.Deliver(TID_OnRtnOrder, order);
      std::this_thread::yield();
    }
  });
  std::thread controller([&] {
    for (int round = 0; round < 30; ++round) {
      const std::string name = names[round % 4];
      rig.Control(TID_StgStop, name);
      rig.Control(TID_StgQry, "");
      rig.Control(TID_StgStart, name);
    }
  });
  controller.join();
  feeder.join();
  EXPECT_TRUE(WaitFor([&] { return !rig.Sent(TID_ReqOrderInsert).empty(); }));
  EXPECT_EQ(rig.stop_(), 1);
  EXPECT_GT(rig.CountPrefix("probe|s0|tick"), 0u);
}

}  // namespace
