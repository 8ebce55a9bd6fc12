// Quote replay in a running broker: a file's rows reach market-data subscribers in the
// file's order, and the file's instruments stop walking while the others walk on.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/sim/broker_test_fixture.h"

namespace simbroker::test {
namespace {

class ReplayTest : public BrokerTest {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/simbroker-replay-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    std::ofstream(folder_ + "/quotes.csv") << kFile;
    SimBrokerConfig config = TestConfig();
    config.replay_file = folder_ + "/quotes.csv";
    config.replay_speed = 10;  // 10 ms in the file are 1 ms here
    config.replay_autostart = false;
    config.quote_interval_ms = 5;  // the instruments outside the file walk
    broker_ = std::make_unique<SimBroker>(config);
    ASSERT_TRUE(broker_->Start(0));
  }
  void TearDown() override {
    BrokerTest::TearDown();
    unlink((folder_ + "/quotes.csv").c_str());
    rmdir(folder_.c_str());
  }

  std::unique_ptr<BrokerClient> Subscriber(const std::vector<std::string>& ids) {
    auto c = Connect(kClientMd);
    c->Login(kBroker, kTrader, "");
    std::string list;
    for (const std::string& id : ids) {
      CThostFtdcSpecificInstrumentField f{};
      Put(f.InstrumentID, id);
      list.append(reinterpret_cast<const char*>(&f), sizeof(f));
    }
    c->Send(kind::kSubscribeMarketData, 0, list.data(), list.size());
    EXPECT_EQ(c->TakeAnswers(kind::kSubscribeMarketData, 0).size(), ids.size());
    return c;
  }

  static constexpr const char* kFile =
      "time,instrument,last,bid1,bid_volume1,ask1,ask_volume1\n"
      "09:00:00.000,cu2502,72100,72090,3,72100,4\n"
      "09:00:00.010,m2505,3010,3009,5,3010,6\n"
      "09:00:00.010,cu2502,72110,72100,3,72110,4\n"
      "09:00:00.020,xx9999,1,1,1,2,1\n"  // not an instrument of the broker: skipped
      "09:00:00.030,cu2502,72120,,,,\n"  // no touch: one tick around the last price
      "09:00:00.050,m2505,3012,3011,7,3012,8\n";
  std::string folder_;
};

struct Expected {
  const char* instrument;
  double last, bid, ask;
  int bid_volume;
  const char* time;
};

TEST_F(ReplayTest, RowsReachSubscribersInTheFilesOrder) {
  auto c = Subscriber({"cu2502", "m2505"});
  c->Sync();
  // The quotes sent at subscription are not rows; the file's instruments do not walk.
  while (c->TakeKind(kind::kRtnDepthMarketData, 0)) {
  }
  ASSERT_TRUE(broker_->StartReplay());

  const std::vector<Expected> expected = {{"cu2502", 72100, 72090, 72100, 3, "09:00:00"},
                                          {"m2505", 3010, 3009, 3010, 5, "09:00:00"},
                                          {"cu2502", 72110, 72100, 72110, 3, "09:00:00"},
                                          {"cu2502", 72120, 72120, 72130, 10, "09:00:00"},
                                          {"m2505", 3012, 3011, 3012, 7, "09:00:00"}};
  std::vector<CThostFtdcDepthMarketDataField> got;
  while (got.size() < expected.size()) {
    auto f = c->TakeKind(kind::kRtnDepthMarketData);
    ASSERT_TRUE(f) << got.size() << " rows arrived";
    got.push_back(f->As<CThostFtdcDepthMarketDataField>());
  }
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(got[i].InstrumentID, expected[i].instrument);
    EXPECT_DOUBLE_EQ(got[i].LastPrice, expected[i].last);
    EXPECT_DOUBLE_EQ(got[i].BidPrice1, expected[i].bid);
    EXPECT_DOUBLE_EQ(got[i].AskPrice1, expected[i].ask);
    EXPECT_EQ(got[i].BidVolume1, expected[i].bid_volume);
    EXPECT_STREQ(got[i].UpdateTime, expected[i].time);
  }
  EXPECT_EQ(got[1].UpdateMillisec, 10);
}

TEST_F(ReplayTest, FileInstrumentsHoldTheirLastRowWhileOthersWalk) {
  ASSERT_TRUE(broker_->StartReplay());
  auto c = Subscriber({"sc2502"});
  // Two walk steps of an instrument outside the file, well after the replay's last row.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(c->TakeKind(kind::kRtnDepthMarketData));
  while (broker_->replaying()) c->TakeKind(kind::kRtnDepthMarketData, 100);
  auto cu = broker_->GetQuote("cu2502");
  auto m = broker_->GetQuote("m2505");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(c->TakeKind(kind::kRtnDepthMarketData));
  EXPECT_DOUBLE_EQ(broker_->GetQuote("cu2502")->last, 72120);
  EXPECT_DOUBLE_EQ(broker_->GetQuote("m2505")->last, 3012);
  EXPECT_DOUBLE_EQ(broker_->GetQuote("cu2502")->bid[0], cu->bid[0]);
  EXPECT_DOUBLE_EQ(broker_->GetQuote("m2505")->ask[0], m->ask[0]);
}

TEST(SimBrokerReplayStart, UnreadableFileStopsTheBrokerFromStarting) {
  SimBrokerConfig config = TestConfig();
  config.replay_file = "/nonexistent/quotes.csv";
  SimBroker broker(config);
  EXPECT_FALSE(broker.Start(0));
  EXPECT_EQ(broker.port(), 0);
}

}  // namespace
}  // namespace simbroker::test
