// The KingstarAPI build's reporter over the bridge over a fake vendor API: every record
// it posts is in the CTP layout of its type (the immediate order answer, OnRspError's
// record, the vendor's longer answers and returns), and the vendor order names the
// cached instrument's exchange.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "adapters/ksb2c/ks_bridge.h"
#include "api/kingstar/ks_convert.h"
#include "tests/adapters/ctp_order_support.h"
#include "tests/adapters/ctp_test_support.h"
#include "tests/adapters/ksb2c/fake_ks_trader_api.h"

using namespace adapter_test;
using ksb2c_test::FakeKsTraderApi;

namespace {

// The build's create hook is a plain function pointer that receives only a flow path, so the fake
// vendor reaches it through this global. SetUp must set it before the reporter is connected.
FakeKsTraderApi* g_vendor = nullptr;

// Stands in for the vendor library's factory: the reporter gets a real bridge over the fake
// vendor, and the flow path is not used.
CThostFtdcTraderApi* create_bridged(const char* /*flow_path*/) {
  return ksb2c::make_trader_bridge(g_vendor);
}

// Whether the body bytes from `from` up to `to` are all zero.
bool zero_between(const st_cpack& pack, size_t from, size_t to) {
  // `from` and `to` count from the start of the body, not of the pack, so a record's sizeof can be
  // passed as it is.
  const char* body = reinterpret_cast<const char*>(&pack) + kCpackBodyOffset;
  for (size_t i = from; i < to; ++i)
    if (body[i] != 0) return false;
  return true;
}

// Runs the reporter, the bridge and a fake vendor together. A request goes through the reporter
// into `vendor_.requests`; a callback fired on `vendor_.spi` passes the bridge and the reporter
// and ends in ResponseLog, where the tests read the posted pack.
class KsReporterRecords : public CtpReporterTest {
 protected:
  // The order matters: the fake, the build and its traits must be in place before Connected(),
  // because that is when the api is created through the hook.
  void SetUp() override {
    CtpReporterTest::SetUp();
    g_vendor = &vendor_;
    build_ = ctp_profile(CtpBackend::kKsb2c);
    // Set after the profile is assigned, since that assignment replaces the whole build and would
    // undo the hook.
    build_.create_trader_api = &create_bridged;
    skeleton::install_traits(ctp_adapter_traits(&build_));
    reporter_ = Connected();
    ASSERT_NE(vendor_.spi, nullptr);
    // The vendor answers the login, so the tests start from a logged-in reporter with front 1 and
    // session 77.
    KingstarAPI::CThostFtdcRspUserLoginField answer{};
    copy_field(answer.TradingDay, "20250102");
    copy_field(answer.BrokerID, "9999");
    copy_field(answer.UserID, "8001");
    answer.FrontID = 1;
    answer.SessionID = 77;
    vendor_.spi->OnRspUserLogin(&answer, nullptr, 2, true);
    // Empties the query queue after the login, so a test starts with no query waiting.
    skeleton::query_queue().Clear();
  }
  void TearDown() override {
    // The reporter goes first, while the base fixture's set-up and the fake vendor under its
    // bridge still exist.
    reporter_.reset();
    CtpReporterTest::TearDown();
  }

  // Posts a vendor record through a callback and checks the body is its CTP conversion,
  // nothing after it.
  template <class Vendor>
  void ExpectCtpLayout(uint32_t rt, const Vendor& vendor) {
    using Ctp = typename kingstar::CtpRecord<Vendor>::type;
    // The caller has fired the callback already; this only reads the log. Exactly one pack of the
    // type must be there, so a record posted twice fails as well.
    auto posted = ResponseLog::instance().OfType(rt);
    ASSERT_EQ(posted.size(), 1u);
    Ctp expected;
    // The expected body comes from the same conversion code, so this checks what was posted and
    // where it ends, not the mapping of single fields.
    kingstar::Convert(vendor, &expected);
    Ctp body{};
    get_body(posted[0], &body);
    EXPECT_EQ(std::memcmp(&body, &expected, sizeof(Ctp)), 0);
    // Had the vendor's longer record been posted whole, its tail would lie in this range. Where
    // both layouts have the same size the range is empty and the check passes.
    EXPECT_TRUE(zero_between(posted[0], sizeof(Ctp), sizeof(Vendor)))
        << sizeof(Ctp) << " bytes of the CTP record, nothing of the vendor's " << sizeof(Vendor);
  }

  // Declared before `reporter_`, so it is destroyed after it.
  FakeKsTraderApi vendor_;
  std::unique_ptr<CCTPReporter> reporter_;
};

TEST_F(KsReporterRecords, OrderAnswerIsTheCtpOrderAndTheVendorOrderNamesTheExchange) {
  // The exchange on the vendor order can only come from this cache entry, as the request below
  // names just the instrument.
  cache_instrument("cu1105", "SHFE", 5);
  st_cpack cached =
      order_request("cu1105", ctp::kDirectionBuy, ctp::kOffsetOpen, 2, 70000, "", 5012);
  reporter_->DoRequest(&cached);
  // An instrument missing from the cache does not stop the order: it is still sent, with the
  // exchange left empty.
  st_cpack unknown = order_request("zz9999", ctp::kDirectionBuy, ctp::kOffsetOpen, 1, 10, "", 5013);
  reporter_->DoRequest(&unknown);

  // Picks out the orders by name, so other requests the fake has recorded do not upset the count.
  std::vector<FakeKsTraderApi::Request> orders;
  for (const auto& r : vendor_.requests)
    if (r.name == "ReqOrderInsert") orders.push_back(r);
  ASSERT_EQ(orders.size(), 2u);
  KingstarAPI::CThostFtdcInputOrderField sent{};
  // Guards the memcpy below and shows that the vendor was given its own, longer struct.
  ASSERT_EQ(orders[0].record.size(), sizeof sent);
  std::memcpy(&sent, orders[0].record.data(), sizeof sent);
  EXPECT_STREQ(sent.ExchangeID, "SHFE");
  EXPECT_STREQ(sent.OrderRef, "5012");
  EXPECT_EQ(sent.RequestID, 5012);
  // `last` returns the newest order, which is the one for zz9999.
  EXPECT_STREQ(vendor_.last<KingstarAPI::CThostFtdcInputOrderField>("ReqOrderInsert").ExchangeID,
               "")
      << "an instrument not cached has no exchange";

  // The fake fires no order callback in this test, so both answers were posted by the reporter
  // itself while handling the requests.
  auto answers = ResponseLog::instance().OfType(TID_ReqOrderInsert);
  ASSERT_EQ(answers.size(), 2u);
  CThostFtdcInputOrderField answer{};
  get_body(answers[0], &answer);
  // The request's id 5012 comes back in three places: the pack's rid, the order reference as text
  // and the record's RequestID.
  EXPECT_EQ(+answers[0].rid, 5012u);
  EXPECT_EQ(+answers[0].error_id, 0);
  EXPECT_STREQ(answer.InstrumentID, "cu1105");
  EXPECT_STREQ(answer.OrderRef, "5012");
  EXPECT_EQ(answer.RequestID, 5012);
  EXPECT_EQ(answer.VolumeTotalOriginal, 2);
  EXPECT_DOUBLE_EQ(answer.LimitPrice, 70000);
  EXPECT_TRUE(zero_between(answers[0], sizeof(CThostFtdcInputOrderField),
                           sizeof(KingstarAPI::CThostFtdcInputOrderField)))
      << "184 bytes of the CTP order, not the vendor's 248";
}

TEST_F(KsReporterRecords, RspErrorPostsTheCtpErrorRecord) {
  KingstarAPI::CThostFtdcRspInfoField error{};
  error.ErrorID = 90;
  // 200 characters do not fit the CTP text, so the posted one must stop at 80.
  const std::string text(200, 'e');
  copy_field(error.ErrorMsg, text.c_str());
  vendor_.spi->OnRspError(&error, 33, true);
  auto posted = ResponseLog::instance().OfType(TID_OnRspError);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(+posted[0].error_id, 0) << "the error record is the payload";
  EXPECT_EQ(+posted[0].rid, 33u);
  CThostFtdcRspInfoField body{};
  get_body(posted[0], &body);
  EXPECT_EQ(body.ErrorID, 90);
  EXPECT_EQ(std::string(body.ErrorMsg), text.substr(0, 80));
  // After the 4-byte ErrorID the uncut text would reach byte 204, so a vendor record posted as it
  // is would leave letters between bytes 88 and 204.
  EXPECT_TRUE(zero_between(posted[0], sizeof(CThostFtdcRspInfoField),
                           sizeof(KingstarAPI::CThostFtdcRspInfoField)))
      << "88 bytes, not the vendor's 260";
}

// Answers and returns the reporter only posts: each one in the CTP layout of its type.
struct PostedCase {
  const char* name;
  // Takes the base fixture because KsReporterPosted is not declared yet at this point. The cases
  // cast down to it, which holds as TEST_P below passes a KsReporterPosted.
  std::function<void(KsReporterRecords*, KingstarAPI::CThostFtdcTraderSpi*)> run;
};
void PrintTo(const PostedCase& c, std::ostream* os) { *os << c.name; }

class KsReporterPosted : public KsReporterRecords,
                         public ::testing::WithParamInterface<PostedCase> {
 public:
  // Public way in to the protected ExpectCtpLayout, which the case lambdas, being outside the
  // class, cannot call.
  template <class Vendor>
  void Check(uint32_t rt, const Vendor& vendor) {
    ExpectCtpLayout(rt, vendor);
  }
};

const PostedCase kPosted[] = {
    {"TransferFromBank400014",
     [](KsReporterRecords* t, KingstarAPI::CThostFtdcTraderSpi* spi) {
       KingstarAPI::CThostFtdcRspTransferField r{};
       copy_field(r.TradeCode, "202001");
       copy_field(r.BankID, "1");
       copy_field(r.AccountID, "8001");
       r.TradeAmount = 1200.5;
       r.PlateSerial = 9;
       r.ErrorID = 0;
       spi->OnRtnFromBankToFutureByFuture(&r);
       // Checks against the very record that was fired, and only after the callback, as the log is
       // read at once without waiting.
       static_cast<KsReporterPosted*>(t)->Check(TID_OnRtnFromBankToFutureByFuture, r);
     }},
    {"TransferToBank400015",
     [](KsReporterRecords* t, KingstarAPI::CThostFtdcTraderSpi* spi) {
       KingstarAPI::CThostFtdcRspTransferField r{};
       copy_field(r.TradeCode, "202002");
       copy_field(r.AccountID, "8001");
       r.TradeAmount = 300;
       // A failed transfer is posted like a good one: its error number and text belong to the
       // record and must survive the conversion.
       r.ErrorID = 17;
       copy_field(r.ErrorMsg, "bank refused");
       spi->OnRtnFromFutureToBankByFuture(&r);
       static_cast<KsReporterPosted*>(t)->Check(TID_OnRtnFromFutureToBankByFuture, r);
     }},
    {"RepealByBank400012",
     [](KsReporterRecords* t, KingstarAPI::CThostFtdcTraderSpi* spi) {
       KingstarAPI::CThostFtdcRspRepealField r{};
       r.RepealTimeInterval = 3;
       copy_field(r.AccountID, "8001");
       r.TradeAmount = 50;
       spi->OnRtnRepealFromBankToFutureByBank(&r);
       static_cast<KsReporterPosted*>(t)->Check(TID_OnRtnRepealFromBankToFutureByBank, r);
     }},
    {"Investor600021",
     [](KsReporterRecords* t, KingstarAPI::CThostFtdcTraderSpi* spi) {
       KingstarAPI::CThostFtdcInvestorField r{};
       copy_field(r.InvestorID, "8001");
       copy_field(r.BrokerID, "9999");
       // A null error record stands for success, and the answer is still posted with its body.
       spi->OnRspQryInvestor(&r, nullptr, 12, true);
       static_cast<KsReporterPosted*>(t)->Check(TID_ReqQryInvestor, r);
     }},
    {"Accountregister600045",
     [](KsReporterRecords* t, KingstarAPI::CThostFtdcTraderSpi* spi) {
       KingstarAPI::CThostFtdcAccountregisterField r{};
       copy_field(r.BankID, "1");
       copy_field(r.AccountID, "8001");
       spi->OnRspQryAccountregister(&r, nullptr, 13, true);
       static_cast<KsReporterPosted*>(t)->Check(TID_ReqQryAccountregister, r);
     }},
    {"Authenticate600000",
     [](KsReporterRecords* t, KingstarAPI::CThostFtdcTraderSpi* spi) {
       KingstarAPI::CThostFtdcRspAuthenticateField r{};
       copy_field(r.BrokerID, "9999");
       copy_field(r.UserID, "8001");
       spi->OnRspAuthenticate(&r, nullptr, 14, true);
       static_cast<KsReporterPosted*>(t)->Check(TID_ReqAuthenticate, r);
     }},
    {"BankQueryError400023",
     [](KsReporterRecords* t, KingstarAPI::CThostFtdcTraderSpi* spi) {
       KingstarAPI::CThostFtdcReqQueryAccountField r{};
       copy_field(r.AccountID, "8001");
       // The error is a separate argument, not part of the request record. Check compares the body
       // with the request record alone, so error 5 must not appear there.
       KingstarAPI::CThostFtdcRspInfoField error{};
       error.ErrorID = 5;
       spi->OnErrRtnQueryBankBalanceByFuture(&r, &error);
       static_cast<KsReporterPosted*>(t)->Check(TID_OnErrRtnQueryBankBalanceByFuture, r);
     }},
};

// `vendor_.spi` is the bridge's own spi, so each case enters where the vendor library would call.
TEST_P(KsReporterPosted, InTheCtpLayoutOfItsType) { GetParam().run(this, vendor_.spi); }

INSTANTIATE_TEST_SUITE_P(Records, KsReporterPosted, ::testing::ValuesIn(kPosted),
                         [](const ::testing::TestParamInfo<PostedCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
