// Strathost.so under load: the probe adapter delivers quotes and returns under its lock
// while the plug-ins send an order on every quote (answered at once under that lock, as
// the 800001 echoes of their log lines are) and the controller starts, stops and lists
// the instances. Must finish, and ThreadSanitizer must stay quiet.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "strategy/arb_param.h"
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

// The daily grid starts its level strategies from ArbThread through the host's own
// control requests while the controller starts, triggers and stops others and quotes
// and returns arrive under the adapter's lock.
TEST(StrathostThreads, GridStartsWhileTheControllerStopsOthers) {
  HostRig rig;
  rig.Bind();
  rig.StartAndLogIn();
  CThostFtdcInstrumentField instrument{};
  copy_field(instrument.InstrumentID, "rb2505");
  instrument.PriceTick = 1;
  rig.Deliver(TID_ReqQryInstrument, instrument);

  auto control = [&](uint32_t rt, const ArbParam& block) {
    st_cpack r;
    clear_cpack(r);
    r.rt = rt;
    put_body(r, block);
    return rig.stg_request_(&r);
  };
  ArbParam grid{};
  copy_field(grid.name, "grid");
  grid.type = 9000;
  copy_field(grid.legs[0].instrument, "rb2505");
  grid.legs[0].direction = '0';
  grid.legs[0].volume = 1;
  grid.timed.breakout_ticks = 1;
  grid.timed.open_until = 2980;
  grid.timed.open_from = 3020;
  ASSERT_EQ(control(TID_StgStart, grid), 0);

  std::thread feeder([&] {
    CThostFtdcOrderField order{};
    copy_field(order.InstrumentID, "rb2505");
    for (int i = 1; i <= 1500; ++i) {
      CThostFtdcDepthMarketDataField q = host_test::Quote("rb2505", 2995 + i % 10, i, i);
      q.PreClosePrice = q.PreSettlementPrice = 3000;
      q.UpperLimitPrice = 3300;
      q.LowerLimitPrice = 2700;
      rig.Deliver(TID_OnRtnDepthMarketData, q, "");
      order.BrokerOrderSeq = i;
      rig.Deliver(TID_OnRtnOrder, order);
      std::this_thread::yield();
    }
  });
  std::thread controller([&] {
    for (int round = 0; round < 40; ++round) {
      ArbParam b{};
      std::snprintf(b.name, sizeof b.name, "rb2505_0_%d", 2980000 + (round % 41) * 1000);
      control(TID_StgStop, b);
      ArbParam own{};
      copy_field(own.name, "own");
      own.type = 1;
      copy_field(own.legs[0].instrument, "rb2505");
      own.legs[0].direction = '0';
      own.legs[0].volume = 1;
      own.levels[0] = {'1', {}, 3010, 1, '2', {}, 3020, 1, {}};
      control(TID_StgStart, own);
      control(TID_StgUpdate, own);
    }
  });
  controller.join();
  feeder.join();
  EXPECT_FALSE(rig.Sent(TID_ReqOrderInsert).empty());
  ArbParam all{};
  copy_field(all.name, "all");
  control(TID_StgStop, all);
  EXPECT_EQ(rig.stop_(), 1);
}

}  // namespace
