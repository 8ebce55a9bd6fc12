// CCTPReporter::DoRequest: every row of the table on a fake trader API, the rows that
// change the record, and the callback slots that turn answers into records.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <ostream>
#include <string>

#include "adapters/ctp/instrument_cache.h"
#include "adapters/ctp/local_errors.h"
#include "adapters/skeleton/order_check.h"
#include "common/gbk.h"
#include "tests/adapters/ctp_test_support.h"

using namespace adapter_test;

namespace {

// Fills the body with a recognisable pattern (a record of any type).
void fill_body(st_cpack& pack) {
  // The offset skips the record's header, so the request type, account and request id set by
  // make_request survive the fill.
  char* body = reinterpret_cast<char*>(&pack) + kCpackBodyOffset;
  // The letters repeat every 26 bytes: byte 0 is 'A', byte 25 is 'Z', byte 26 is 'A' again. A body
  // copied from an offset wrong by 1 to 25 bytes therefore fails the comparison, which a constant
  // fill would not reveal.
  for (size_t i = 0; i < 1024; ++i) body[i] = static_cast<char>('A' + i % 26);
}

// One row of the dispatch table under test: the request type and the name under which the fake
// records the API call it must cause.
struct RowCase {
  uint32_t rt;
  const char* method;
};
// gtest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of RowCase.
// Without it a failing case would be shown as raw bytes, with the method as a bare pointer.
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.rt << " " << c.method; }

class DispatchRowTest : public CtpReporterTest, public ::testing::WithParamInterface<RowCase> {};

// A row marked "-": the body and the rid go to the API unchanged.
TEST_P(DispatchRowTest, SendsTheBodyUnchangedWithTheRequestId) {
  auto reporter = LoggedIn();
  FakeTraderApi* api = FakeTraderApi::Last();
  // The count is taken after the login, so the calls that logging in made are left out and only
  // what DoRequest adds is measured.
  size_t calls_before = api->Calls().size();

  st_cpack pack = make_request(GetParam().rt, "8001", 4711);
  fill_body(pack);
  EXPECT_EQ(reporter->DoRequest(&pack), 0);

  auto calls = api->Calls();
  // This must be an ASSERT: with no recorded call, calls.back() below would be undefined
  // behaviour.
  ASSERT_EQ(calls.size(), calls_before + 1);
  const ApiCall& call = calls.back();
  EXPECT_EQ(call.method, GetParam().method);
  // Unary plus yields a temporary value, so gtest's by-reference comparison binds to that and not
  // to the field itself. The other checks written with a plus work the same way.
  EXPECT_EQ(+call.rid, 4711);
  // The length comes from the recorded call, because the request structs differ in size. Pattern
  // bytes beyond the struct that the API method takes are not compared.
  EXPECT_EQ(std::memcmp(call.body.data(), reinterpret_cast<const char*>(&pack) + kCpackBodyOffset,
                        call.body.size()),
            0);
}

// Types whose record is altered on the way are left out here: 600012 and 600042 to 600044 have
// tests of their own below. A new pass-through row in the dispatch table needs a case in this
// list.
INSTANTIATE_TEST_SUITE_P(
    Rows, DispatchRowTest,
    ::testing::Values(
        RowCase{600006, "ReqUserLogout"}, RowCase{600007, "ReqUserPasswordUpdate"},
        RowCase{600008, "ReqTradingAccountPasswordUpdate"}, RowCase{600010, "ReqParkedOrderInsert"},
        RowCase{600011, "ReqParkedOrderAction"}, RowCase{600013, "ReqQueryMaxOrderVolume"},
        RowCase{600014, "ReqSettlementInfoConfirm"}, RowCase{600015, "ReqRemoveParkedOrder"},
        RowCase{600016, "ReqRemoveParkedOrderAction"}, RowCase{600017, "ReqQryOrder"},
        RowCase{600018, "ReqQryTrade"}, RowCase{600019, "ReqQryInvestorPosition"},
        RowCase{600020, "ReqQryTradingAccount"}, RowCase{600021, "ReqQryInvestor"},
        RowCase{600022, "ReqQryTradingCode"}, RowCase{600023, "ReqQryInstrumentMarginRate"},
        RowCase{600024, "ReqQryInstrumentCommissionRate"}, RowCase{600025, "ReqQryExchange"},
        RowCase{600026, "ReqQryInstrument"}, RowCase{600027, "ReqQryDepthMarketData"},
        RowCase{600028, "ReqQrySettlementInfo"}, RowCase{600029, "ReqQryTransferBank"},
        RowCase{600030, "ReqQryInvestorPositionDetail"}, RowCase{600031, "ReqQryNotice"},
        RowCase{600032, "ReqQrySettlementInfoConfirm"},
        RowCase{600033, "ReqQryInvestorPositionCombineDetail"},
        RowCase{600034, "ReqQryCFMMCTradingAccountKey"}, RowCase{600035, "ReqQryTransferSerial"},
        RowCase{600036, "ReqQryContractBank"}, RowCase{600037, "ReqQryParkedOrder"},
        RowCase{600038, "ReqQryParkedOrderAction"}, RowCase{600039, "ReqQryTradingNotice"},
        RowCase{600040, "ReqQryBrokerTradingParams"}, RowCase{600041, "ReqQryBrokerTradingAlgos"},
        RowCase{600045, "ReqQryAccountregister"}));

TEST_F(CtpReporterTest, ApiRefusalIsReturned) {
  auto reporter = LoggedIn();
  // The result is set after LoggedIn, so the login runs with the fake's default and only the query
  // below is refused.
  FakeTraderApi::Last()->set_result(ctp::kReqTooManyPerSecond);
  st_cpack pack = make_request(TID_ReqQryOrder, "8001", 5);
  EXPECT_EQ(reporter->DoRequest(&pack), ctp::kReqTooManyPerSecond);
}

TEST_F(CtpReporterTest, RequestsBeforeTheFirstConnectAreDropped) {
  // The reporter is built directly instead of through LoggedIn, so no connect has taken place and
  // there is no trader API to send to.
  CCTPReporter reporter(build_);
  size_t created = FakeTraderApi::All().size();
  for (uint32_t rt : {TID_ReqQryOrder, TID_ReqOrderInsert, TID_ReqAuthenticate}) {
    st_cpack pack = make_request(rt, "8001", 5);
    // The 0 returned here does not mean that anything was sent: callers cannot tell a dropped
    // request from an accepted one by the return value.
    EXPECT_EQ(reporter.DoRequest(&pack), 0) << rt;
  }
  // In this state even an order insert gets no answer record, unlike an order refused after the
  // login.
  EXPECT_TRUE(ResponseLog::instance().Types().empty());
  // A login is never dropped without a word: it is answered with an error.
  st_cpack login = Login("8001");
  EXPECT_EQ(reporter.DoRequest(&login), ctp_local::kNotConnected);
  // The refused login must not create an API as a side effect, so the number of fakes is still the
  // one counted at the start.
  EXPECT_EQ(FakeTraderApi::All().size(), created);
  auto answers = ResponseLog::instance().OfType(TID_ReqUserLogin);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(+answers[0].error_id, ctp_local::kNotConnected);
  // The test passes no request id to Login, so the 2 expected here comes from that helper and has
  // to change with it.
  EXPECT_EQ(+answers[0].rid, 2u);
}

TEST_F(CtpReporterTest, TypesWithoutARowSendNothing) {
  auto reporter = LoggedIn();
  FakeTraderApi* api = FakeTraderApi::Last();
  size_t before = api->Calls().size();
  // 600046 lies directly after the highest type in the row list above, which checks the table's
  // upper edge; 600100 and 700001 lie further out. 600001 is the one type here that does reach the
  // API.
  for (uint32_t rt : {600046u, 600100u, 700001u, 600001u}) {
    st_cpack pack = make_request(rt, "8001", 5);
    EXPECT_EQ(reporter->DoRequest(&pack), 0) << rt;
  }
  // 600001 only reads the trading day.
  auto calls = api->Calls();
  // Four requests add exactly one call, so the three unknown types left no trace on the API.
  ASSERT_EQ(calls.size(), before + 1);
  EXPECT_EQ(calls.back().method, "GetTradingDay");
}

TEST_F(CtpReporterTest, TopicRequestsPassTheResumeType) {
  auto reporter = LoggedIn();
  st_cpack priv = make_request(TID_SubscribePrivateTopic, "8001", 5);
  // The resume type travels in the integer field lserial0, not in a request struct. The two
  // requests carry different values, so mixing up the topics or passing a fixed value would fail.
  priv.body.lserial0 = THOST_TERT_RESTART;
  st_cpack pub = make_request(TID_SubscribePublicTopic, "8001", 6);
  pub.body.lserial0 = THOST_TERT_QUICK;
  EXPECT_EQ(reporter->DoRequest(&priv), 0);
  EXPECT_EQ(reporter->DoRequest(&pub), 0);
  auto calls = FakeTraderApi::Last()->Calls();
  // The size is unsigned, so with fewer than two calls the index size() - 2 below would wrap
  // around to a huge number.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2].method, "SubscribePrivateTopic");
  EXPECT_EQ(calls[calls.size() - 2].As<int>(), THOST_TERT_RESTART);
  EXPECT_EQ(calls.back().method, "SubscribePublicTopic");
  EXPECT_EQ(calls.back().As<int>(), THOST_TERT_QUICK);
}

// Only restart (0), resume (1) and quick (2) exist: any other resume type is refused
// with an error record of the request's type and never reaches the API.
TEST_F(CtpReporterTest, ResumeTypeOutsideTheThreeIsRefused) {
  auto reporter = LoggedIn();
  // The list takes the nearest values on both sides of the valid range, 3 and -1, and both ends of
  // the 32-bit range, so a check of only one bound would be caught.
  const int32_t refused[] = {3, 7, -1, std::numeric_limits<int32_t>::max(),
                             std::numeric_limits<int32_t>::min()};
  for (uint32_t rt : {TID_SubscribePrivateTopic, TID_SubscribePublicTopic}) {
    for (int32_t resume : refused) {
      SCOPED_TRACE(std::to_string(rt) + " " + std::to_string(resume));
      // Counted anew in each round, so a call that slipped through is blamed on the round that
      // made it.
      const size_t calls_before = FakeTraderApi::Last()->Calls().size();
      st_cpack pack = make_request(rt, "8001", 40);
      pack.body.lserial0 = resume;
      EXPECT_EQ(reporter->DoRequest(&pack), ctp_local::kBadResumeType);
      EXPECT_EQ(FakeTraderApi::Last()->Calls().size(), calls_before);
      // The log is not cleared between rounds and holds up to five answers for each type, so the
      // checks look at the newest one.
      auto answers = ResponseLog::instance().OfType(rt);
      ASSERT_FALSE(answers.empty());
      EXPECT_EQ(+answers.back().error_id, ctp_local::kBadResumeType);
      EXPECT_EQ(+answers.back().rid, 40u);
      // A zero in more marks the final record, so a caller waiting for this request knows that
      // nothing else follows.
      EXPECT_EQ(answers.back().more, 0);
    }
  }
}

TEST_F(CtpReporterTest, CancelIsSentForTheReporterAccount) {
  auto reporter = LoggedIn();
  st_cpack pack = make_request(TID_ReqOrderAction, "8001", 8);
  CThostFtdcInputOrderActionField action{};
  copy_field(action.BrokerID, "0000");
  // A foreign broker and investor are set on purpose: the adapter must overwrite both with its own
  // login data, not merely fill them in when they are empty.
  copy_field(action.InvestorID, "someone");
  copy_field(action.OrderRef, "13");
  // In CTP an order can be named by its front, session and order reference together. The reference
  // must go out as given, since another value would name a different order.
  action.FrontID = 1;
  action.SessionID = 77;
  put_body(pack, action);
  reporter->DoRequest(&pack);

  auto sent = FakeTraderApi::Last()->CallsOf("ReqOrderAction");
  ASSERT_EQ(sent.size(), 1u);
  auto got = sent[0].As<CThostFtdcInputOrderActionField>();
  EXPECT_STREQ(got.BrokerID, "9999");
  EXPECT_STREQ(got.InvestorID, "8001");
  EXPECT_STREQ(got.OrderRef, "13");
  EXPECT_EQ(+sent[0].rid, 8);
}

// A cancel the trader API refuses locally never reaches the broker, so nothing else would
// answer it: the adapter answers with a 600012 that carries the refusal and its reason.
TEST_F(CtpReporterTest, CancelRefusedByTheApiIsAnsweredWithTheReason) {
  struct Case {
    int result;
    const char* reason;  // part of the answer's text; nullptr: no answer
  };
  // The fake returns each result in turn. -7 stands for a code without a text of its own and must
  // still give a general refusal text; kReqSent expects no record from the adapter.
  const Case cases[] = {{ctp::kReqSent, nullptr},
                        {ctp::kReqNotConnected, "未连接"},
                        {ctp::kReqTooManyPending, "未处理"},
                        {ctp::kReqTooManyPerSecond, "每秒"},
                        {-7, "拒绝"}};
  auto reporter = LoggedIn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    // Answers pile up over the cases, so each round compares with its own starting count.
    const size_t before = ResponseLog::instance().OfType(TID_ReqOrderAction).size();
    FakeTraderApi::Last()->set_result(c.result);
    st_cpack pack = make_request(TID_ReqOrderAction, "8001", 9);
    CThostFtdcInputOrderActionField action{};
    // The leading blanks are part of the order number. The answer must return them untouched,
    // because a trimmed number would no longer equal the one the caller holds.
    copy_field(action.OrderSysID, "      42");
    action.OrderActionRef = 42;
    action.RequestID = 9;
    put_body(pack, action);
    EXPECT_EQ(reporter->DoRequest(&pack), c.result);

    auto answers = ResponseLog::instance().OfType(TID_ReqOrderAction);
    // An accepted cancel must not be answered here, or the caller would take a request that was
    // only sent for one that is finished.
    if (!c.reason) {
      EXPECT_EQ(answers.size(), before);
      continue;
    }
    ASSERT_EQ(answers.size(), before + 1);
    const st_cpack& answer = answers.back();
    EXPECT_EQ(+answer.rid, 9u);
    EXPECT_EQ(+answer.error_id, c.result);
    EXPECT_EQ(answer.success, 0);
    // The message field holds GBK text, while the expected words are UTF-8 literals, so it is
    // converted before the search. The size limits the read to the field.
    const std::string text = gbk_to_utf8(answer.body.vsmess, sizeof answer.body.vsmess);
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    CThostFtdcInputOrderActionField body{};
    get_body(answer, &body);
    EXPECT_STREQ(body.OrderSysID, "      42");
    EXPECT_EQ(body.OrderActionRef, 42);
    // The test left InvestorID empty, so finding 8001 shows that the answer carries the action as
    // completed for sending, not as it came in.
    EXPECT_STREQ(body.InvestorID, "8001");
  }
}

// ---- the transfer password rule ----

struct TransferCase {
  uint32_t rt;
  const char* method;
  const char* given;
  const char* sent;
};
void PrintTo(const TransferCase& c, std::ostream* os) { *os << c.rt << " '" << c.given << "'"; }

class TransferPasswordTest : public CtpReporterTest,
                             public ::testing::WithParamInterface<TransferCase> {};

TEST_P(TransferPasswordTest, EmptyPasswordTakesTheLoginPassword) {
  auto reporter = LoggedIn();  // logged in with "secret-pw"
  const TransferCase& c = GetParam();
  st_cpack pack = make_request(c.rt, "8001", 9);
  // The balance query has a struct of its own without a transfer amount, so it is filled here, and
  // read back below, through that type.
  if (c.rt == TID_ReqQueryBankAccountMoneyByFuture) {
    CThostFtdcReqQueryAccountField query{};
    copy_field(query.Password, c.given);
    // The account number here and the amount in the other branch are witnesses: replacing the
    // password must leave the rest of the record as it was.
    copy_field(query.BankAccount, "6222");
    put_body(pack, query);
  } else {
    CThostFtdcReqTransferField transfer{};
    copy_field(transfer.Password, c.given);
    transfer.TradeAmount = 1000;
    put_body(pack, transfer);
  }
  reporter->DoRequest(&pack);

  auto sent = FakeTraderApi::Last()->CallsOf(c.method);
  ASSERT_EQ(sent.size(), 1u);
  if (c.rt == TID_ReqQueryBankAccountMoneyByFuture) {
    auto query = sent[0].As<CThostFtdcReqQueryAccountField>();
    EXPECT_STREQ(query.Password, c.sent);
    EXPECT_STREQ(query.BankAccount, "6222");
  } else {
    auto transfer = sent[0].As<CThostFtdcReqTransferField>();
    EXPECT_STREQ(transfer.Password, c.sent);
    EXPECT_EQ(transfer.TradeAmount, 1000);
  }
}

// Each of the three types runs once with an empty and once with a typed password, so a
// substitution that ignores what the user typed fails as well.
INSTANTIATE_TEST_SUITE_P(
    Transfers, TransferPasswordTest,
    ::testing::Values(TransferCase{600042, "ReqFromBankToFutureByFuture", "", "secret-pw"},
                      TransferCase{600042, "ReqFromBankToFutureByFuture", "typed", "typed"},
                      TransferCase{600043, "ReqFromFutureToBankByFuture", "", "secret-pw"},
                      TransferCase{600043, "ReqFromFutureToBankByFuture", "typed", "typed"},
                      TransferCase{600044, "ReqQueryBankAccountMoneyByFuture", "", "secret-pw"},
                      TransferCase{600044, "ReqQueryBankAccountMoneyByFuture", "typed", "typed"}));

// ---- the order insert ----

TEST_F(CtpReporterTest, OrderIsCompletedSentAndAnsweredAtOnce) {
  // The login brings 12 as the last order reference, so an order that names none must get the next
  // one, 13.
  auto reporter = LoggedIn("8001", "12");
  st_cpack pack = make_request(TID_ReqOrderInsert, "8001", 21);
  CThostFtdcInputOrderField order{};
  copy_field(order.InvestorID, "other");
  copy_field(order.InstrumentID, "cu2501");
  order.Direction = ctp::kDirectionBuy;
  order.CombOffsetFlag[0] = ctp::kOffsetOpen;
  order.OrderPriceType = ctp::kPriceTypeLimitPrice;
  // The price has more decimals than are sent: 3012.34567 is rounded to three places and goes out
  // as 3012.346.
  order.LimitPrice = 3012.34567;
  order.VolumeTotalOriginal = 2;
  // A minimum volume of 1 is given so that the 0 expected in the sent order proves the adapter
  // resets the field.
  order.MinVolume = 1;
  put_body(pack, order);

  EXPECT_EQ(reporter->DoRequest(&pack), 0);
  auto sent = FakeTraderApi::Last()->CallsOf("ReqOrderInsert");
  ASSERT_EQ(sent.size(), 1u);
  auto got = sent[0].As<CThostFtdcInputOrderField>();
  EXPECT_EQ(+sent[0].rid, 21);
  EXPECT_STREQ(got.BrokerID, "9999");
  EXPECT_STREQ(got.InvestorID, "8001");
  EXPECT_STREQ(got.UserID, "8001");
  EXPECT_STREQ(got.OrderRef, "13");
  EXPECT_DOUBLE_EQ(got.LimitPrice, 3012.346);
  EXPECT_EQ(got.OrderPriceType, ctp::kPriceTypeLimitPrice);
  EXPECT_EQ(got.MinVolume, 0);

  // No callback has been fired, so this record comes from DoRequest itself as soon as the API
  // accepts the order.
  auto answers = ResponseLog::instance().OfType(TID_ReqOrderInsert);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].success, 1);
  EXPECT_EQ(+answers[0].error_id, 0);
  EXPECT_EQ(+answers[0].rid, 21u);
}

TEST_F(CtpReporterTest, OrderWithoutPriceBecomesAMarketOrderAndRefusalsAreAnswered) {
  auto reporter = LoggedIn("8001", "12");
  FakeTraderApi::Last()->set_result(ctp::kReqNotConnected);
  st_cpack pack = make_request(TID_ReqOrderInsert, "8001", 22);
  CThostFtdcInputOrderField order{};
  copy_field(order.InstrumentID, "cu2501");
  copy_field(order.OrderRef, "17");
  // The order claims a limit price but leaves LimitPrice at 0. The missing price decides, and the
  // type is changed to any-price.
  order.OrderPriceType = ctp::kPriceTypeLimitPrice;
  order.VolumeTotalOriginal = 1;
  put_body(pack, order);

  EXPECT_EQ(reporter->DoRequest(&pack), ctp::kReqNotConnected);
  // The fake records a call even when it returns a refusal, so the completed order can still be
  // inspected here.
  auto got = FakeTraderApi::Last()->CallsOf("ReqOrderInsert")[0].As<CThostFtdcInputOrderField>();
  EXPECT_EQ(got.OrderPriceType, ctp::kPriceTypeAnyPrice);
  EXPECT_EQ(got.LimitPrice, 0.0);
  // A reference given by the caller is kept; only an empty one would be replaced by the next
  // number, here 13.
  EXPECT_STREQ(got.OrderRef, "17");
  auto answers = ResponseLog::instance().OfType(TID_ReqOrderInsert);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].success, 0);
  // A refusal still counts one record although success is 0, which sets it apart from an error
  // that carries no record.
  EXPECT_EQ(+answers[0].rec_count, 1u);
  EXPECT_EQ(+answers[0].error_id, ctp::kReqNotConnected);
}

// An order without volume is answered with an error, never left without an answer.
TEST_F(CtpReporterTest, OrderWithoutVolumeIsRefusedWithAnError) {
  auto reporter = LoggedIn();
  st_cpack pack = make_request(TID_ReqOrderInsert, "8001", 23);
  CThostFtdcInputOrderField order{};
  copy_field(order.InstrumentID, "cu2501");
  // The volume stays 0 from the initialisation, the highest value below the smallest allowed
  // volume of 1.
  put_body(pack, order);
  EXPECT_EQ(reporter->DoRequest(&pack), order_check::kVolumeBelowOne);
  // The check runs before the send, so the returned code is the adapter's own and not one from the
  // API.
  EXPECT_TRUE(FakeTraderApi::Last()->CallsOf("ReqOrderInsert").empty());
  auto answers = ResponseLog::instance().OfType(TID_ReqOrderInsert);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(+answers[0].rid, 23u);
  EXPECT_EQ(+answers[0].error_id, order_check::kVolumeBelowOne);
}

// ---- callback slots ----

TEST_F(CtpReporterTest, SlotsPostTheirRecordsWithTheirCodes) {
  auto reporter = LoggedIn();
  // The login has already posted records, so those of this test are addressed relative to this
  // count.
  size_t before = ResponseLog::instance().Of('a').size();

  CThostFtdcInputOrderField order{};
  copy_field(order.InstrumentID, "cu2501");
  CThostFtdcRspInfoField error{};
  error.ErrorID = 22;
  put_gbk(error.ErrorMsg, "CTP:不允许重复报单");
  // The slots are called directly, in the role of the trader API, which makes the order of the
  // posted records fixed.
  reporter->OnRspOrderInsert(&order, &error, 31, true);

  CThostFtdcRspRepealField repeal{};
  reporter->OnRtnRepealFromBankToFutureByBank(&repeal);
  CThostFtdcRspTransferField transfer{};
  reporter->OnRtnFromFutureToBankByBank(&transfer);
  reporter->OnRtnQuote(nullptr);  // a slot the adapter does not use

  CThostFtdcRspInfoField rsp_error{};
  rsp_error.ErrorID = 90;
  reporter->OnRspError(&rsp_error, 17, true);

  auto got = ResponseLog::instance().Of('a');
  // Five slots are called but four records arrive, because OnRtnQuote posts nothing and must also
  // bear a null pointer.
  ASSERT_EQ(got.size(), before + 4);
  const st_cpack& rejected = got[before].pack;
  EXPECT_EQ(+rejected.rt, TID_ReqOrderInsert);
  EXPECT_EQ(rejected.success, 0);
  EXPECT_EQ(+rejected.rec_count, 1u);
  EXPECT_EQ(+rejected.error_id, 22);
  EXPECT_EQ(+rejected.rid, 31u);
  EXPECT_EQ(gbk_to_utf8(rejected.body.vsmess, sizeof rejected.body.vsmess), "CTP:不允许重复报单");
  EXPECT_EQ(+got[before + 1].pack.rt, TID_OnRtnRepealFromBankToFutureByBank);
  EXPECT_EQ(+got[before + 2].pack.rt, TID_OnRtnFromFutureToBankByBank);
  const st_cpack& rsp = got[before + 3].pack;
  EXPECT_EQ(+rsp.rt, TID_OnRspError);
  EXPECT_EQ(+rsp.rid, 17u);
  // OnRspError treats the error as its payload: the header reports success and error 0, while
  // ErrorID 90 sits in the body. A rejected order does the opposite and puts its code 22 in the
  // header.
  EXPECT_EQ(rsp.success, 1);
  EXPECT_EQ(+rsp.error_id, 0);
  CThostFtdcRspInfoField body{};
  get_body(rsp, &body);
  EXPECT_EQ(body.ErrorID, 90);
}

TEST_F(CtpReporterTest, InstrumentAnswerSkipsDomesticOptionsAndFillsTheCache) {
  auto reporter = LoggedIn();
  // The first row is an option on a domestic exchange and is dropped; the two futures pass. The
  // last flag sits on a row that passes, since that is the case in which the record is repeated.
  struct Row {
    const char* id;
    const char* exchange;
    bool last;
  } rows[] = {{"cu1105C45000", "SHFE", false}, {"sc1809", "INE", false}, {"rb2505", "SHFE", true}};
  for (const Row& r : rows) {
    CThostFtdcInstrumentField instrument{};
    copy_field(instrument.InstrumentID, r.id);
    copy_field(instrument.ExchangeID, r.exchange);
    instrument.VolumeMultiple = 10;
    reporter->OnRspQryInstrument(&instrument, nullptr, 40, r.last);
  }
  std::vector<std::string> posted;
  for (const st_cpack& p : ResponseLog::instance().OfType(TID_ReqQryInstrument)) {
    CThostFtdcInstrumentField body{};
    get_body(p, &body);
    // The suffix makes the more flag part of the compared text, so order, repetition and end
    // marker are checked in a single comparison.
    posted.push_back(std::string(body.InstrumentID) + (p.more ? "" : "/last"));
  }
  // The last record, passing the filter, goes out twice.
  EXPECT_EQ(posted, (std::vector<std::string>{"sc1809", "rb2505/last", "rb2505/last"}));
  // The filter works ahead of the cache, so a skipped option cannot be looked up later either. The
  // null pointer asks only whether the entry exists.
  EXPECT_FALSE(instrument_cache().Find("cu1105C45000", nullptr));
  EXPECT_TRUE(instrument_cache().Find("sc1809", nullptr));
  EXPECT_EQ(instrument_cache().GetVolumeMultiple("rb2505"), 10);
  // An unknown instrument yields 1, which leaves a product of price and volume unchanged where 0
  // would wipe it out.
  EXPECT_EQ(instrument_cache().GetVolumeMultiple("xx9999"), 1);
}

TEST_F(CtpReporterTest, TradingAccountAnswerNamesTheAccount) {
  auto reporter = LoggedIn();
  // With neither a record nor an error, even a last answer posts nothing; the single record
  // expected below belongs to request 51.
  reporter->OnRspQryTradingAccount(nullptr, nullptr, 50, true);  // nothing to post
  CThostFtdcTradingAccountField account{};
  account.Balance = 1e6;
  reporter->OnRspQryTradingAccount(&account, nullptr, 51, true);
  auto posted = ResponseLog::instance().OfType(TID_ReqQryTradingAccount);
  ASSERT_EQ(posted.size(), 1u);
  CThostFtdcTradingAccountField body{};
  get_body(posted[0], &body);
  // The test never sets AccountID, so the value must come from the account the reporter is logged
  // in with.
  EXPECT_STREQ(body.AccountID, "8001");
  EXPECT_EQ(body.Balance, 1e6);
}

// A refused funds query ends with an empty last record carrying the error: the caller
// hears the refusal instead of waiting for an answer that never comes.
TEST_F(CtpReporterTest, RefusedTradingAccountQueryEndsWithItsError) {
  auto reporter = LoggedIn();
  CThostFtdcRspInfoField refused{};
  refused.ErrorID = 90;
  copy_field(refused.ErrorMsg, "busy");
  reporter->OnRspQryTradingAccount(nullptr, &refused, 52, true);
  auto posted = ResponseLog::instance().OfType(TID_ReqQryTradingAccount);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(+posted[0].rid, 52u);
  EXPECT_EQ(+posted[0].error_id, 90);
  EXPECT_EQ(+posted[0].more, 0);
  // The count of 0 tells the caller that the body holds no account data, so the zeros in it must
  // not be read as an empty balance.
  EXPECT_EQ(+posted[0].rec_count, 0u);
  EXPECT_STREQ(posted[0].body.vsmess, "busy");
}

}  // namespace
