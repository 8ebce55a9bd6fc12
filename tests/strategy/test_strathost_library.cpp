// Strathost.so as a controller drives it, with probe plug-ins in the program folder's
// Expert/ (tests/strategy/probe_plugin.cpp) and the probe adapter behind Tradehub.so.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "tests/strategy/host_rig.h"

namespace {

using host_test::Answers;
using host_test::HostRig;
using host_test::WaitFor;

std::string Text(const char* field, size_t size) { return gbk_to_utf8(field, size); }

TEST(StrathostLibrary, StartsFeedsStopsAndListsPlugins) {
  HostRig rig;
  rig.Describe("alpha.ini", "strategy=probe\r\ninstrument=rb2505, ag2506\r\ncomment=first\r\n");
  rig.Describe("beta.x.ini", "strategy=probe\r\ninstrument=si2501\r\ncomment=second\r\n");
  rig.Bind();
  rig.StartAndLogIn();
  EXPECT_EQ(rig.Listing(""), (std::vector<std::pair<std::string, int>>{{"alpha", 0}, {"beta", 0}}));

  Answers::Clear();
  ASSERT_EQ(rig.Control(TID_StgStart, "all", 31), 0);
  std::vector<st_cpack> started = Answers::Of(TID_StgStart);
  ASSERT_EQ(started.size(), 2u);
  for (const st_cpack& a : started) {
    EXPECT_EQ(uint32_t{a.rid}, 31u);
    EXPECT_EQ(a.success, 1);
    EXPECT_EQ(a.more, 0);
    EXPECT_EQ(Text(a.body.sall_name, sizeof a.body.sall_name), "all");
  }
  // After "all" the listing shows every instance, running.
  std::vector<st_cpack> listed = Answers::Of(TID_StgQry);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(Text(listed[0].body.sall_name, 81), "alpha");
  EXPECT_EQ(Text(listed[0].body.vsvarstr0, 256), "probe");
  EXPECT_EQ(Text(listed[0].body.vsvarstr1, 256), "rb2505, ag2506");
  EXPECT_EQ(Text(listed[0].body.vsvarstr2, 256), "first");
  EXPECT_EQ(int32_t{listed[0].body.lsafe_level}, 1);
  EXPECT_EQ(int32_t{listed[1].body.lsafe_level}, 1);
  ASSERT_TRUE(rig.HasLine("probe|alpha|init") && rig.HasLine("probe|beta|init"));

  // One subscription per listed instrument, on the market-data route.
  std::vector<std::string> subscribed;
  for (const st_cpack& r : rig.Sent(TID_SubscribeMarketData)) {
    subscribed.push_back(Text(r.body.vsvarstr0, 256));
    EXPECT_EQ(int32_t{r.body.lserial0}, 1);
    EXPECT_EQ(std::string(r.account), host_test::kAccount);
  }
  EXPECT_EQ(subscribed, (std::vector<std::string>{"rb2505", "ag2506", "si2501"}));

  // Quotes and returns reach the instances that list their instrument as a whole item;
  // each instrument is classified against its own previous quote.
  rig.DeliverQuote("rb2505", 3500, 100, 1000);
  rig.DeliverQuote("ag2506", 5000, 7, 50);
  rig.DeliverQuote("i2501", 800, 1, 1);  // inside "si2501", but no item
  rig.DeliverQuote("si2501", 900, 3, 3);
  rig.DeliverQuote("rb2505", 3501, 104, 1004);
  CThostFtdcOrderField order{};
  copy_field(order.InstrumentID, "rb2505");
  rig.Deliver(TID_OnRtnOrder, order, "T2");  // another account's: not the bound one
  rig.Deliver(TID_OnRtnOrder, order);
  CThostFtdcTradeField trade{};
  copy_field(trade.InstrumentID, "si2501");
  rig.Deliver(TID_OnRtnTrade, trade);
  ASSERT_TRUE(rig.WaitForLine("probe|alpha|order|rb2505"));
  ASSERT_TRUE(rig.WaitForLine("probe|beta|trade|si2501"));
  // Each instance's own lines keep their order; the two instances' lines may interleave.
  EXPECT_EQ(rig.LinesOf("alpha"), (std::vector<std::string>{
                                      "init",
                                      "tick|rb2505|-1|0|0",
                                      "tick|ag2506|-1|0|0",
                                      "tick|rb2505|10|4|4",
                                      "order|rb2505",
                                  }));
  EXPECT_EQ(rig.LinesOf("beta"),
            (std::vector<std::string>{"init", "tick|si2501|-1|0|0", "trade|si2501"}));

  // Stop one: its listing follows; it sees nothing more while the other goes on.
  Answers::Clear();
  ASSERT_EQ(rig.Control(TID_StgStop, "alpha"), 0);
  ASSERT_EQ(Answers::Of(TID_StgStop).size(), 1u);
  ASSERT_EQ(Answers::Of(TID_StgQry).size(), 1u);
  EXPECT_EQ(int32_t{Answers::Of(TID_StgQry)[0].body.lsafe_level}, 0);
  EXPECT_TRUE(rig.HasLine("probe|alpha|deinit"));
  rig.DeliverQuote("rb2505", 3502, 110, 1004);
  rig.DeliverQuote("si2501", 901, 5, 3);
  ASSERT_TRUE(rig.WaitForLine("probe|beta|tick|si2501|0|2|0"));
  EXPECT_EQ(rig.CountPrefix("probe|alpha|tick"), 3u);

  // STG_Stop unloads every plug-in library; a start after the stop scans again.
  EXPECT_EQ(rig.stop_(), 1);
  EXPECT_TRUE(rig.HasLine("probe|beta|deinit"));
  EXPECT_TRUE(rig.HasLine("probe|alpha|destroy") && rig.HasLine("probe|beta|destroy"));
  EXPECT_EQ(dlopen(rig.folder().file("Expert/probe.so").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  rig.DeliverQuote("si2501", 902, 6, 3);  // while stopped: not queued
  EXPECT_EQ(rig.start_(), 1);
  EXPECT_EQ(rig.start_(), 0);  // a second start is refused
  EXPECT_EQ(rig.Listing("beta"), (std::vector<std::pair<std::string, int>>{{"beta", 0}}));
  Answers::Clear();
  ASSERT_EQ(rig.Control(TID_StgStart, "beta"), 0);
  rig.DeliverQuote("si2501", 903, 9, 3);
  ASSERT_TRUE(WaitFor([&] { return rig.CountPrefix("probe|beta|tick") == 3; }));
  EXPECT_EQ(rig.LinesOf("beta").back(), "tick|si2501|-1|0|0");
  EXPECT_EQ(rig.stop_(), 1);
}

TEST(StrathostLibrary, RefusedDescriptionsListButNeverStart) {
  HostRig rig;
  std::filesystem::create_directories(rig.folder().file("Expert/folder.so"));
  struct Case {
    const char* file;
    std::string strategy;
  };
  const Case cases[] = {
      {"up.ini", "../probe"},
      {"abs.ini", "/probe"},
      {"dot.ini", ".probe"},
      {"long.ini", std::string(51, 'p')},
      {"control.ini",
       "pro\x01"
       "be"},
      {"folder.ini", "folder"},
      {"missing.ini", "nothing_here"},
      {"abi.ini", "probe_other_abi"},
  };
  for (const Case& c : cases)
    rig.Describe(c.file, "strategy=" + c.strategy + "\r\ninstrument=rb2505\r\n");
  // The name "good" is taken by the first description; the second is skipped.
  rig.Describe("good.ini", "strategy=probe\r\ninstrument=rb2505\r\n");
  rig.Describe("good.second.ini", "strategy=probe_other_abi\r\ninstrument=ag2506\r\n");
  rig.Bind();
  rig.StartAndLogIn();

  Answers::Clear();
  ASSERT_EQ(rig.Control(TID_StgStart, "all"), 0);
  std::vector<st_cpack> answers = Answers::Of(TID_StgStart);
  ASSERT_EQ(answers.size(), std::size(cases) + 1);
  int refused = 0;
  for (const st_cpack& a : answers) refused += a.success == 0 && a.error_id != 0;
  EXPECT_EQ(refused, static_cast<int>(std::size(cases)));
  int running = 0;
  for (const auto& [name, state] : rig.Listing("")) running += state;
  EXPECT_EQ(running, 1);
  EXPECT_EQ(rig.Listing("good"), (std::vector<std::pair<std::string, int>>{{"good", 1}}));
  // An instance without a library lists its description.
  Answers::Clear();
  rig.Control(TID_StgQry, "abi");
  ASSERT_EQ(Answers::Of(TID_StgQry).size(), 1u);
  EXPECT_EQ(Text(Answers::Of(TID_StgQry)[0].body.vsvarstr0, 256), "probe_other_abi");
  EXPECT_EQ(rig.CountPrefix("probe|good|init"), 1u);
  EXPECT_EQ(rig.ProbeLines().size(), 1u);  // nothing else ran plug-in code
  EXPECT_EQ(rig.stop_(), 1);
}

// An instrument list over 99 bytes keeps its whole ids; the id across the limit is left
// out whole (never subscribed as its first letters) and the log names what was left out.
TEST(StrathostLibrary, ALongInstrumentListKeepsWholeIds) {
  HostRig rig;
  std::string ids;  // 14 ids of 6 bytes: 97 bytes
  for (int i = 0; i < 14; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "%scu25%d", i ? "," : "", 10 + i);
    ids += id;
  }
  ASSERT_EQ(ids.size(), 97u);
  rig.Describe("long.ini", "strategy=probe\r\ninstrument=" + ids + ",rb2515,ag2506\r\n");
  rig.Bind();
  rig.StartAndLogIn();
  ASSERT_EQ(rig.Control(TID_StgStart, "long"), 0);
  std::string subscribed;
  for (const st_cpack& r : rig.Sent(TID_SubscribeMarketData)) {
    if (!subscribed.empty()) subscribed += ',';
    subscribed += Text(r.body.vsvarstr0, 256);
  }
  EXPECT_EQ(subscribed, ids);
  Answers::Clear();
  rig.Control(TID_StgQry, "long");
  ASSERT_EQ(Answers::Of(TID_StgQry).size(), 1u);
  EXPECT_EQ(Text(Answers::Of(TID_StgQry)[0].body.vsvarstr1, 256), ids);
  bool logged = false;
  for (const st_cpack& r : rig.Sent(TID_WriteLog))
    logged |= Text(r.body.vsvarstr0, 256).find("未取：rb2515,ag2506") != std::string::npos;
  EXPECT_TRUE(logged);
  EXPECT_EQ(rig.stop_(), 1);
}

TEST(StrathostLibrary, AThrowingPluginStopsWhileOthersGoOn) {
  HostRig rig;
  rig.Describe("quiet.ini", "strategy=probe\r\ninstrument=rb2505\r\n");
  rig.Describe("loud.ini", "strategy=probe\r\ninstrument=rb2505\r\nthrow=execute\r\n");
  rig.Describe("odd.ini", "strategy=probe\r\ninstrument=rb2505\r\nthrow=trade\r\n");
  rig.Describe("early.ini", "strategy=probe\r\ninstrument=rb2505\r\nthrow=init\r\n");
  rig.Describe("refuses.ini", "strategy=probe\r\ninstrument=rb2505\r\ninit=3\r\n");
  rig.Bind();
  rig.StartAndLogIn();
  Answers::Clear();
  ASSERT_EQ(rig.Control(TID_StgStart, "all"), 0);
  std::map<std::string, int> started;
  for (const st_cpack& a : Answers::Of(TID_StgQry))
    started[Text(a.body.sall_name, 81)] = a.body.lsafe_level;
  EXPECT_EQ(started, (std::map<std::string, int>{
                         {"early", 0}, {"loud", 1}, {"odd", 1}, {"quiet", 1}, {"refuses", 0}}));

  rig.DeliverQuote("rb2505", 3500, 100, 1000);
  CThostFtdcTradeField trade{};
  copy_field(trade.InstrumentID, "rb2505");
  rig.Deliver(TID_OnRtnTrade, trade);
  ASSERT_TRUE(rig.WaitForLine("probe|loud|deinit"));
  ASSERT_TRUE(rig.WaitForLine("probe|odd|deinit"));
  rig.DeliverQuote("rb2505", 3501, 101, 1000);
  ASSERT_TRUE(rig.WaitForLine("probe|quiet|tick|rb2505|0|1|0"));
  EXPECT_EQ(rig.CountPrefix("probe|loud|tick"), 1u);
  EXPECT_EQ(rig.CountPrefix("probe|odd|tick"), 1u);
  EXPECT_EQ(rig.Listing("loud"), (std::vector<std::pair<std::string, int>>{{"loud", 0}}));
  EXPECT_EQ(rig.stop_(), 1);
}

TEST(StrathostLibrary, RequestsOfOtherTypesAndUnknownBuiltinStrategies) {
  HostRig rig;
  rig.Bind();
  ASSERT_EQ(rig.start_(), 1);
  struct Case {
    uint32_t rt;
    uint32_t plugin_flag;
    int result;
  };
  const Case cases[] = {
      {TID_StgStatus, 0, -1}, {900100, 0, -1},       {TID_StgStart, 0, 0},
      {TID_StgStop, 0, 0},    {TID_StgUpdate, 0, 0}, {TID_StgQry, 0, 0},
  };
  Answers::Clear();
  for (const Case& c : cases) {
    st_cpack r;
    clear_cpack(r);
    r.rt = c.rt;
    r.plugin_flag = c.plugin_flag;
    copy_field(r.body.sall_name, "nobody");
    EXPECT_EQ(rig.stg_request_(&r), c.result) << c.rt;
  }
  EXPECT_EQ(rig.stg_request_(nullptr), 0);
  // No built-in strategy and no plug-in: nothing is answered.
  EXPECT_TRUE(Answers::Of(TID_StgStart).empty());
  EXPECT_TRUE(Answers::Of(TID_StgQry).empty());
  EXPECT_EQ(rig.stop_(), 1);
}

}  // namespace
