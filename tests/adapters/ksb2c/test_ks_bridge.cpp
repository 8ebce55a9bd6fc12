// The CTP <-> KingstarAPI bridges over fake vendor APIs: requests reach the vendor in
// its layout, callbacks reach the adapter in the CTP layout (texts cut to the CTP
// fields, vendor-only fields dropped, the order sequence read from OrderLocalID).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "adapters/ksb2c/ks_bridge.h"
#include "api/ctp/ctp_constants.h"
#include "common/text_helpers.h"
#include "tests/adapters/ksb2c/fake_ks_trader_api.h"

namespace {

using ksb2c_test::FakeKsTraderApi;

// Keeps the last record of each callback the tests use, in the CTP layout.
struct RecordingSpi : ::CThostFtdcTraderSpi {
  int calls = 0;
  // Null arguments are noted in flags of their own, because the kept copies below cannot tell a
  // null record from a zeroed one.
  bool record_null = false, error_null = false;
  int request_id = 0;
  bool is_last = false;
  // The records are held by value, so a check can read them after the callback has returned and
  // the vendor record behind it is gone.
  CThostFtdcOrderField order{};
  CThostFtdcTradeField trade{};
  CThostFtdcRspInfoField error{};
  CThostFtdcInvestorPositionField position{};

  void OnRtnOrder(CThostFtdcOrderField* o) override {
    ++calls;
    order = *o;
  }
  void OnRtnTrade(CThostFtdcTradeField* t) override {
    ++calls;
    trade = *t;
  }
  // The error record is read without a null test, so a case driving this callback has to pass one.
  void OnRspError(CThostFtdcRspInfoField* e, int id, bool last) override {
    ++calls;
    error = *e;
    request_id = id;
    is_last = last;
  }
  // Both pointers may be null here, which is how an answer without records arrives. On a null
  // record `position` keeps what it held, so read `record_null` before trusting it.
  void OnRspQryInvestorPosition(CThostFtdcInvestorPositionField* p, CThostFtdcRspInfoField* e,
                                int id, bool last) override {
    ++calls;
    record_null = p == nullptr;
    error_null = e == nullptr;
    if (p) position = *p;
    request_id = id;
    is_last = last;
  }
};

// Puts the bridge between a fake vendor and a recording adapter. Requests go in at `api_` and are
// read back from `fake_.requests`; callbacks go in at `fake_.spi` and are read back from `spi_`.
class KsTraderBridgeTest : public ::testing::Test {
 protected:
  // The asserts are fatal because the tests call straight through `api_` and `fake_.spi`, and a
  // null in either would crash them instead of failing them.
  void SetUp() override {
    api_ = ksb2c::make_trader_bridge(&fake_);
    ASSERT_NE(api_, nullptr);
    api_->RegisterSpi(&spi_);
    ASSERT_NE(fake_.spi, nullptr);
  }
  // The release goes through the bridge and has to reach the vendor object. It runs before the
  // fixture's members are destroyed, so the bridge still finds both the fake and the spi alive.
  void TearDown() override {
    if (api_) api_->Release();
    EXPECT_TRUE(fake_.released);
  }

  // Held by the fixture and handed to the bridge by address, so it must outlive `api_`.
  FakeKsTraderApi fake_;
  ::CThostFtdcTraderApi* api_ = nullptr;
  RecordingSpi spi_;
};

TEST_F(KsTraderBridgeTest, RequestsReachTheVendorInItsLayout) {
  CThostFtdcInputOrderField order{};
  copy_field(order.BrokerID, "9999");
  copy_field(order.InvestorID, "8001");
  copy_field(order.InstrumentID, "cu2601");
  copy_field(order.OrderRef, "17");
  order.Direction = ctp::kDirectionSell;
  order.CombOffsetFlag[0] = ctp::kOffsetOpen;
  order.LimitPrice = 70120.5;
  order.VolumeTotalOriginal = 3;
  // The answer is set to something other than success, so a bridge returning a fixed 0 would fail
  // the next check.
  fake_.answer = -3;
  EXPECT_EQ(api_->ReqOrderInsert(&order, 42), -3) << "the vendor's answer is the bridge's";

  ASSERT_EQ(fake_.requests.size(), 1u);
  EXPECT_EQ(fake_.requests[0].name, "ReqOrderInsert");
  EXPECT_EQ(fake_.requests[0].request_id, 42);
  // Reads the recorded bytes back as the vendor's struct, so a field copied to the wrong offset
  // shows up as a wrong value.
  auto sent = fake_.last<KingstarAPI::CThostFtdcInputOrderField>("ReqOrderInsert");
  EXPECT_STREQ(sent.BrokerID, "9999");
  EXPECT_STREQ(sent.InvestorID, "8001");
  EXPECT_STREQ(sent.InstrumentID, "cu2601");
  EXPECT_STREQ(sent.OrderRef, "17");
  EXPECT_EQ(sent.Direction, ctp::kDirectionSell);
  EXPECT_EQ(sent.CombOffsetFlag[0], ctp::kOffsetOpen);
  EXPECT_DOUBLE_EQ(sent.LimitPrice, 70120.5);
  EXPECT_EQ(sent.VolumeTotalOriginal, 3);
  EXPECT_STREQ(sent.ExchangeID, "") << "the vendor-only field starts empty";

  // A missing record never reaches the vendor.
  EXPECT_EQ(api_->ReqQryTradingAccount(nullptr, 43), ctp::kReqNotConnected);
  // The count is still the one order sent above, so the answer for the null record came from the
  // bridge itself.
  EXPECT_EQ(fake_.requests.size(), 1u);
}

TEST_F(KsTraderBridgeTest, FrontListAndTopicsPassUnchanged) {
  char fronts[] = "tcp://127.0.0.1:1,127.0.0.1:2";
  api_->RegisterFront(fronts);
  // The comma in the list must not make the bridge split it into two registrations.
  ASSERT_EQ(fake_.fronts.size(), 1u) << "the vendor takes the list as one front";
  EXPECT_EQ(fake_.fronts[0], fronts);
  EXPECT_STREQ(api_->GetTradingDay(), "20260105");
}

// Callbacks, one vendor record each, and what the adapter sees.
struct CallbackCase {
  // Also becomes the test's name suffix, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  // Plays the vendor by firing one callback. A plain function pointer takes only lambdas without
  // captures, so shared inputs such as `kLongId` live at namespace scope.
  void (*call)(KingstarAPI::CThostFtdcTraderSpi*);
  void (*check)(const RecordingSpi&);
};
// GoogleTest finds this by argument lookup and prints the case name instead of the struct's raw
// bytes.
void PrintTo(const CallbackCase& c, std::ostream* os) { *os << c.name; }

// Both texts are longer than the CTP fields they end in: 40 characters are cut to 30 and 200 to
// 80, each leaving room for the terminator.
const std::string kLongId(40, 'x');
const std::string kLongMsg(200, 'e');

const CallbackCase kCallbacks[] = {
    {"OrderIdCutAndSequenceFromLocalId",
     [](KingstarAPI::CThostFtdcTraderSpi* spi) {
       KingstarAPI::CThostFtdcOrderField o{};
       copy_field(o.InstrumentID, kLongId.c_str());
       // The number is padded with blanks on the left, and the bridge has to read past them to get
       // 77.
       copy_field(o.OrderLocalID, "          77");
       copy_field(o.OrderRef, "5");
       o.OrderStatus = ctp::kOrderStatusNoTradeQueueing;
       spi->OnRtnOrder(&o);
     },
     [](const RecordingSpi& s) {
       EXPECT_EQ(std::string(s.order.InstrumentID), kLongId.substr(0, 30));
       // The vendor record's own sequence was left at zero, so 77 can only come from OrderLocalID.
       EXPECT_EQ(s.order.BrokerOrderSeq, 77);
       EXPECT_STREQ(s.order.OrderRef, "5");
       EXPECT_EQ(s.order.OrderStatus, ctp::kOrderStatusNoTradeQueueing);
     }},
    {"TradeWithoutLocalIdKeepsItsSequence",
     [](KingstarAPI::CThostFtdcTraderSpi* spi) {
       KingstarAPI::CThostFtdcTradeField t{};
       copy_field(t.InstrumentID, "cu2601");
       // OrderLocalID stays empty here. The bridge must then keep this 9 and not overwrite it with
       // a zero read from an empty text.
       t.BrokerOrderSeq = 9;
       t.Volume = 2;
       t.Price = 70000;
       spi->OnRtnTrade(&t);
     },
     [](const RecordingSpi& s) {
       EXPECT_STREQ(s.trade.InstrumentID, "cu2601");
       EXPECT_EQ(s.trade.BrokerOrderSeq, 9);
       EXPECT_EQ(s.trade.Volume, 2);
       EXPECT_DOUBLE_EQ(s.trade.Price, 70000);
     }},
    // A full OrderLocalID has no terminator: the ClearingPartID after it is not part of
    // the sequence.
    {"TradeWithAFullLocalIdReadsWithinTheField",
     [](KingstarAPI::CThostFtdcTraderSpi* spi) {
       KingstarAPI::CThostFtdcTradeField t{};
       copy_field(t.InstrumentID, "cu2601");
       // The literal below has exactly 13 digits, so the copy fills the field and leaves no
       // terminator. The assert stops the build if the field's size changes and that no longer
       // holds.
       static_assert(sizeof t.OrderLocalID == 13);
       std::memcpy(t.OrderLocalID, "0000000001234", sizeof t.OrderLocalID);
       // A read running on into this field would see 00000000012340001 and give 12340001 instead
       // of 1234.
       copy_field(t.ClearingPartID, "0001");
       spi->OnRtnTrade(&t);
     },
     [](const RecordingSpi& s) { EXPECT_EQ(s.trade.BrokerOrderSeq, 1234); }},
    {"ErrorTextCutToTheCtpField",
     [](KingstarAPI::CThostFtdcTraderSpi* spi) {
       KingstarAPI::CThostFtdcRspInfoField e{};
       e.ErrorID = 31;
       copy_field(e.ErrorMsg, kLongMsg.c_str());
       spi->OnRspError(&e, 12, true);
     },
     [](const RecordingSpi& s) {
       EXPECT_EQ(s.error.ErrorID, 31);
       EXPECT_EQ(std::string(s.error.ErrorMsg), kLongMsg.substr(0, 80));
       EXPECT_EQ(s.request_id, 12);
       EXPECT_TRUE(s.is_last);
     }},
    {"EmptyAnswerStaysEmpty",
     [](KingstarAPI::CThostFtdcTraderSpi* spi) {
       // Both nulls must come through as nulls: a zeroed record in their place would look to the
       // adapter like a real, empty position.
       spi->OnRspQryInvestorPosition(nullptr, nullptr, 8, true);
     },
     [](const RecordingSpi& s) {
       EXPECT_TRUE(s.record_null);
       EXPECT_TRUE(s.error_null);
       EXPECT_EQ(s.request_id, 8);
     }},
    {"PositionFieldsCopied",
     [](KingstarAPI::CThostFtdcTraderSpi* spi) {
       KingstarAPI::CThostFtdcInvestorPositionField p{};
       copy_field(p.InstrumentID, "cu2601");
       p.PosiDirection = ctp::kPosiDirectionShort;
       p.PositionDate = ctp::kPositionDateToday;
       p.Position = 4;
       // A record without error information and with more to follow; the error case above covers
       // the last flag being true.
       spi->OnRspQryInvestorPosition(&p, nullptr, 9, false);
     },
     [](const RecordingSpi& s) {
       EXPECT_FALSE(s.record_null);
       EXPECT_STREQ(s.position.InstrumentID, "cu2601");
       EXPECT_EQ(s.position.PosiDirection, ctp::kPosiDirectionShort);
       EXPECT_EQ(s.position.PositionDate, ctp::kPositionDateToday);
       EXPECT_EQ(s.position.Position, 4);
       EXPECT_FALSE(s.is_last);
     }},
};

// Each case runs on a fresh fixture, so the call count starts at zero and no record is left over
// from another case.
class KsTraderBridgeCallbacks : public KsTraderBridgeTest,
                                public ::testing::WithParamInterface<CallbackCase> {};

TEST_P(KsTraderBridgeCallbacks, ReachTheAdapterInTheCtpLayout) {
  GetParam().call(fake_.spi);
  // Exactly one callback is allowed through. The assert is fatal, so the check never runs on
  // records that were not filled.
  ASSERT_EQ(spi_.calls, 1);
  GetParam().check(spi_);
}

INSTANTIATE_TEST_SUITE_P(Records, KsTraderBridgeCallbacks, ::testing::ValuesIn(kCallbacks),
                         [](const ::testing::TestParamInfo<CallbackCase>& info) {
                           return std::string(info.param.name);
                         });

// A plain test without the fixture, whose SetUp insists on a bridge. Both factories hand a null
// vendor object back as null.
TEST(KsTraderBridge, NoVendorObjectGivesNoBridge) {
  EXPECT_EQ(ksb2c::make_trader_bridge(nullptr), nullptr);
  EXPECT_EQ(ksb2c::make_md_bridge(nullptr), nullptr);
}

// `fake.spi` is usable here without RegisterSpi, as the bridge puts itself in as the vendor's spi
// when it is made. A vendor callback can therefore come before there is an adapter to pass it to.
TEST(KsTraderBridge, CallbacksBeforeAnyAdapterSpiAreDropped) {
  FakeKsTraderApi fake;
  ::CThostFtdcTraderApi* api = ksb2c::make_trader_bridge(&fake);
  KingstarAPI::CThostFtdcOrderField o{};
  fake.spi->OnRtnOrder(&o);  // no adapter spi yet: nothing to call, no crash
  api->Release();
  EXPECT_TRUE(fake.released);
}

}  // namespace
