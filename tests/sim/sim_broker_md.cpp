// The market-data side of the simulated broker: login, subscriptions and depth records.
#include <gtest/gtest.h>

#include <cfloat>

#include "tests/sim/broker_test_fixture.h"

namespace simbroker::test {
namespace {

// Logs market-data clients in, subscribes them to instruments and checks the answers and depth
// records they receive. MdSession supplies a logged-in client and Subscribe sends a list of
// instruments in one frame under request id 0, which is why the answers are collected under 0.
// Tests then change quotes on the broker and look at what reaches the client. The last test needs
// no client and compares the broker's quotes directly.
class MdTest : public BrokerTest {
 protected:
  std::unique_ptr<BrokerClient> MdSession() {
    auto c = Connect(kClientMd, kResumeQuick, 0, false, "thostmduserapi.so");
    Frame login = c->Login(kBroker, kTrader, "");
    EXPECT_EQ(login.kind(), kind::kMdReqUserLogin);
    EXPECT_FALSE(login.has_error());
    return c;
  }
  // Lays one fixed-size record per id end to end, with no separate count, so the payload size
  // alone tells how many instruments are meant.
  void Subscribe(BrokerClient& c, uint32_t kind, const std::vector<std::string>& ids) {
    std::string list;
    for (const std::string& id : ids) {
      CThostFtdcSpecificInstrumentField f{};
      Put(f.InstrumentID, id);
      list.append(reinterpret_cast<const char*>(&f), sizeof(f));
    }
    c.Send(kind, 0, list.data(), list.size());
  }
};

TEST_F(MdTest, SubscriptionDeliversDepthWithFiveLevels) {
  auto c = MdSession();
  Subscribe(*c, kind::kSubscribeMarketData, {"cu2502", "m2505"});
  auto answers = c->TakeAnswers(kind::kSubscribeMarketData, 0);
  // One frame naming two instruments yields two answers, in the order they were asked for.
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_STREQ(answers[0].As<CThostFtdcSpecificInstrumentField>().InstrumentID, "cu2502");
  EXPECT_FALSE(answers[0].has_error());

  auto depth = c->TakeKind(kind::kRtnDepthMarketData);
  ASSERT_TRUE(depth);
  // Pins the size of the record on the wire, since the fields below are read straight from these
  // bytes.
  EXPECT_EQ(depth->payload.size(), 408u);
  auto d = depth->As<CThostFtdcDepthMarketDataField>();
  EXPECT_STREQ(d.InstrumentID, "cu2502");
  EXPECT_STREQ(d.ExchangeID, "SHFE");
  EXPECT_STREQ(d.TradingDay, kDay);
  EXPECT_DOUBLE_EQ(d.PreSettlementPrice, 72000);
  EXPECT_GT(d.UpperLimitPrice, d.PreSettlementPrice);
  EXPECT_LT(d.LowerLimitPrice, d.PreSettlementPrice);
  double bids[] = {d.BidPrice1, d.BidPrice2, d.BidPrice3, d.BidPrice4, d.BidPrice5};
  double asks[] = {d.AskPrice1, d.AskPrice2, d.AskPrice3, d.AskPrice4, d.AskPrice5};
  int bid_volumes[] = {d.BidVolume1, d.BidVolume2, d.BidVolume3, d.BidVolume4, d.BidVolume5};
  // Going deeper, bids must fall and asks must rise, so level 1 is the best price on both sides.
  for (int i = 0; i < 5; ++i) {
    EXPECT_GT(bid_volumes[i], 0) << i;
    EXPECT_LT(bids[i], asks[i]) << i;
    if (i > 0) {
      EXPECT_LT(bids[i], bids[i - 1]);
      EXPECT_GT(asks[i], asks[i - 1]);
    }
  }

  // A new quote reaches the subscriber.
  SetTouch("cu2502", 71500, 3, 71510, 4);
  // Matching on the new bid skips depth records from before the change, such as the one for the
  // other subscribed instrument.
  auto update = c->Take([](const Frame& f) {
    return f.kind() == kind::kRtnDepthMarketData &&
           f.As<CThostFtdcDepthMarketDataField>().BidPrice1 == 71500;
  });
  ASSERT_TRUE(update);
  auto u = update->As<CThostFtdcDepthMarketDataField>();
  EXPECT_EQ(u.AskVolume1, 4);
  EXPECT_EQ(u.BidVolume2, 0);  // levels the quote does not have stay empty
}

TEST_F(MdTest, UnsubscribedInstrumentsStopArriving) {
  auto c = MdSession();
  Subscribe(*c, kind::kSubscribeMarketData, {"cu2502"});
  ASSERT_TRUE(c->TakeKind(kind::kRtnDepthMarketData));
  Subscribe(*c, kind::kUnSubscribeMarketData, {"cu2502"});
  // Waiting for the answer makes sure the unsubscription has been handled before the quote
  // changes.
  auto answers = c->TakeAnswers(kind::kUnSubscribeMarketData, 0);
  ASSERT_EQ(answers.size(), 1u);
  SetTouch("cu2502", 71500, 3, 71510, 4);
  c->Sync();
  // The one record is the one taken before unsubscribing; counting after the Sync lets a wrongly
  // sent second one arrive first.
  EXPECT_EQ(c->ReceivedOfKind(kind::kRtnDepthMarketData).size(), 1u);
}

TEST_F(MdTest, SubscriptionErrorsComePerInstrument) {
  auto c = Connect(kClientMd);
  // Sent before the login on purpose. The refusal leaves the connection usable, as the login that
  // follows on it shows.
  Subscribe(*c, kind::kSubscribeMarketData, {"cu2502"});
  auto early = c->TakeAnswers(kind::kSubscribeMarketData, 0);
  ASSERT_EQ(early.size(), 1u);
  EXPECT_EQ(early[0].error_id(), err::kNotLoggedIn);

  c->Login(kBroker, kTrader, "");
  Subscribe(*c, kind::kSubscribeMarketData, {"nope1", "m2505"});
  auto answers = c->TakeAnswers(kind::kSubscribeMarketData, 0);
  ASSERT_EQ(answers.size(), 2u);
  // The unknown id fails alone: m2505 in the same frame is still accepted, and its answer, the
  // final one, carries the last flag.
  EXPECT_EQ(answers[0].error_id(), err::kInstrumentNotFound);
  EXPECT_EQ(answers[1].error_id(), 0);
  EXPECT_EQ(answers[1].header.last, 1);
}

TEST_F(MdTest, TraderRequestOnAMarketDataSessionClosesIt) {
  auto c = MdSession();
  CThostFtdcQryInvestorField q{};
  c->Send(kind::kReqQryInvestor, 1, q);
  // The session is closed rather than answered with an error.
  EXPECT_TRUE(c->WaitClosed());
}

TEST_F(MdTest, HeldWalkKeepsTheQuoteWhileOthersMove) {
  ASSERT_TRUE(broker_->HoldWalk("cu2502", true));
  Quote held = *broker_->GetQuote("cu2502");
  Quote moving = *broker_->GetQuote("m2505");
  bool moved = false;
  // Several steps are taken and both price and volume are compared, as a single step might leave
  // one of them unchanged.
  for (int i = 0; i < 5; ++i) {
    broker_->StepWalk();
    moved = moved || broker_->GetQuote("m2505")->bid_volume[0] != moving.bid_volume[0] ||
            broker_->GetQuote("m2505")->bid[0] != moving.bid[0];
  }
  // Without proof that the walk really moved m2505, an unchanged cu2502 would say nothing about
  // the hold.
  EXPECT_TRUE(moved);
  EXPECT_EQ(broker_->GetQuote("cu2502")->bid[0], held.bid[0]);
  EXPECT_EQ(broker_->GetQuote("cu2502")->bid_volume[0], held.bid_volume[0]);
  ASSERT_TRUE(broker_->HoldWalk("cu2502", false));
  // Holding an instrument the broker does not know reports false.
  EXPECT_FALSE(broker_->HoldWalk("zz0000", true));
}

}  // namespace
}  // namespace simbroker::test
