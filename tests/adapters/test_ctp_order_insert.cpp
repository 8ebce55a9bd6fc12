// The order insert on a fake trader API: the open-volume limit of [APP] LIMIT against the
// position snapshot and the working orders of the book, the price normalisation, order
// references, and the quick close split into close-today and close.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "adapters/ctp/local_errors.h"
#include "adapters/skeleton/order_check.h"
#include "common/gbk.h"
#include "tests/adapters/ctp_order_support.h"
#include "tests/adapters/ctp_test_support.h"

using namespace adapter_test;

namespace {

constexpr char kBuy = ctp::kDirectionBuy;
constexpr char kSell = ctp::kDirectionSell;
constexpr char kOpen = ctp::kOffsetOpen;
constexpr char kClose = ctp::kOffsetClose;
constexpr char kCloseToday = ctp::kOffsetCloseToday;
constexpr char kLong = ctp::kPosiDirectionLong;
constexpr char kShort = ctp::kPosiDirectionShort;
constexpr char kToday = ctp::kPositionDateToday;
constexpr char kYesterday = ctp::kPositionDateHistory;

std::vector<CThostFtdcInputOrderField> sent_orders() {
  std::vector<CThostFtdcInputOrderField> out;
  for (const ApiCall& call : FakeTraderApi::Last()->CallsOf("ReqOrderInsert"))
    out.push_back(call.As<CThostFtdcInputOrderField>());
  return out;
}

// ---- the open limit ----

struct LimitCase {
  const char* name;
  const char* limits;  // [APP] LIMIT
  std::vector<PositionSpec> positions;
  std::vector<OrderSpec> book;
  char direction;
  char offset;
  int volume;
  bool sent;  // else refused with 999
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class OpenLimitTest : public CtpReporterTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(OpenLimitTest, SendsWithinTheLimitAndRefusesBeyondIt) {
  const LimitCase& c = GetParam();
  skeleton::set_open_limits(skeleton::parse_open_limits(c.limits));
  auto reporter = LoggedIn("8001", "12");
  answer_positions(*reporter, c.positions);
  for (const OrderSpec& o : c.book) {
    CThostFtdcOrderField order = make_order(o);
    reporter->OnRtnOrder(&order);
  }
  ResponseLog::instance().SetHook(nullptr);
  size_t answers_before = ResponseLog::instance().OfType(TID_ReqOrderInsert).size();

  st_cpack pack = order_request("cu1105", c.direction, c.offset, c.volume);
  int result = reporter->DoRequest(&pack);

  auto answers = ResponseLog::instance().OfType(TID_ReqOrderInsert);
  ASSERT_EQ(answers.size(), answers_before + 1) << "every order handled is answered";
  const st_cpack& answer = answers.back();
  EXPECT_EQ(+answer.rid, 21u);
  CThostFtdcInputOrderField body{};
  get_body(answer, &body);
  EXPECT_STREQ(body.InstrumentID, "cu1105");
  EXPECT_EQ(body.VolumeTotalOriginal, c.volume);
  if (c.sent) {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(sent_orders().size(), 1u);
    EXPECT_EQ(+answer.error_id, 0);
    EXPECT_EQ(answer.success, 1);
  } else {
    EXPECT_EQ(result, 999);
    EXPECT_TRUE(sent_orders().empty()) << "a refused open never reaches the broker";
    EXPECT_EQ(+answer.error_id, 999);
    EXPECT_EQ(answer.success, 0);
    EXPECT_EQ(gbk_to_utf8(answer.body.vsmess, sizeof answer.body.vsmess), "超过开仓数量限制!");
  }
}

const std::vector<PositionSpec> kLongCu6 = {{"cu1105", kLong, kToday, 6, 6}};
const std::vector<OrderSpec> kWorkingBuyOpen3Traded1 = {{1, "cu1105", kBuy, kOpen, 3, 1}};

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenLimitTest,
    ::testing::Values(
        // 10 - (6 held + 2 still working) leaves 2.
        LimitCase{"two_of_two_left", "cu|10", kLongCu6, kWorkingBuyOpen3Traded1, kBuy, kOpen, 2,
                  true},
        LimitCase{"three_of_two_left", "cu|10", kLongCu6, kWorkingBuyOpen3Traded1, kBuy, kOpen, 3,
                  false},
        // Without an entry for the product or "*": up to 5000, positions not considered.
        LimitCase{"no_entry_5000",
                  "rb|1",
                  {{"cu1105", kLong, kToday, 9000, 9000}},
                  {},
                  kBuy,
                  kOpen,
                  5000,
                  true},
        LimitCase{"no_entry_5001", "rb|1", {}, {}, kBuy, kOpen, 5001, false},
        // "*" stands for every product without its own entry.
        LimitCase{"star_zero_refuses_opens", "*|0", {}, {}, kBuy, kOpen, 1, false},
        LimitCase{"star_zero_lets_closes_through", "*|0", kLongCu6, {}, kSell, kClose, 1, true},
        LimitCase{"own_entry_before_star", "*|0,cu|3", {}, {}, kBuy, kOpen, 3, true},
        // Only the position of the order's side counts.
        LimitCase{
            "long_position_does_not_limit_sells", "cu|10", kLongCu6, {}, kSell, kOpen, 10, true},
        LimitCase{"short_position_limits_sells",
                  "cu|10",
                  {{"cu1105", kShort, kToday, 9, 9}},
                  {},
                  kSell,
                  kOpen,
                  2,
                  false},
        // Today's and yesterday's lots add up.
        LimitCase{"both_position_dates_count",
                  "cu|10",
                  {{"cu1105", kLong, kToday, 4, 4}, {"cu1105", kLong, kYesterday, 5, 0}},
                  {},
                  kBuy,
                  kOpen,
                  2,
                  false},
        LimitCase{"other_hedge_flag_does_not_count",
                  "cu|10",
                  {{"cu1105", kLong, kToday, 9, 9, 0, ctp::kHedgeHedge}},
                  {},
                  kBuy,
                  kOpen,
                  10,
                  true},
        LimitCase{"position_at_the_limit_refuses", "cu|6", kLongCu6, {}, kBuy, kOpen, 1, false},
        // The limit is the product's: positions and working opens of every contract of
        // the product count, those of other products do not.
        LimitCase{"held_in_other_contract_of_the_product_counts",
                  "cu|10",
                  {{"cu1106", kLong, kToday, 9, 9}},
                  {},
                  kBuy,
                  kOpen,
                  2,
                  false},
        LimitCase{"held_in_other_product_does_not_count",
                  "cu|10",
                  {{"rb2505", kLong, kToday, 10, 10}},
                  {},
                  kBuy,
                  kOpen,
                  10,
                  true},
        LimitCase{"working_open_of_other_contract_of_the_product_counts",
                  "cu|10",
                  {},
                  {{1, "cu1106", kBuy, kOpen, 9}},
                  kBuy,
                  kOpen,
                  2,
                  false},
        LimitCase{"working_open_of_other_product_does_not_count",
                  "cu|10",
                  {},
                  {{1, "rb2505", kBuy, kOpen, 10}},
                  kBuy,
                  kOpen,
                  10,
                  true},
        LimitCase{"star_limit_counts_per_product",
                  "*|10",
                  {{"rb2505", kLong, kToday, 10, 10}, {"cu1106", kLong, kToday, 4, 4}},
                  {{1, "rb2505", kBuy, kOpen, 5}, {2, "cu1106", kBuy, kOpen, 1}},
                  kBuy,
                  kOpen,
                  5,
                  true},
        // Finished orders, closes and the other side do not count.
        LimitCase{"finished_orders_do_not_count",
                  "cu|10",
                  {},
                  {{1, "cu1105", kBuy, kOpen, 9, 9, ctp::kOrderStatusAllTraded},
                   {2, "cu1105", kBuy, kOpen, 9, 0, ctp::kOrderStatusCanceled},
                   {3, "cu1105", kBuy, kOpen, 9, 4, ctp::kOrderStatusPartTradedNotQueueing}},
                  kBuy,
                  kOpen,
                  10,
                  true},
        LimitCase{"closes_and_other_side_do_not_count",
                  "cu|10",
                  {},
                  {{1, "cu1105", kBuy, kClose, 9}, {2, "cu1105", kSell, kOpen, 9}},
                  kBuy,
                  kOpen,
                  10,
                  true},
        LimitCase{"unknown_status_counts_as_working",
                  "cu|10",
                  {},
                  {{1, "cu1105", kBuy, kOpen, 9, 0, ctp::kOrderStatusUnknown}},
                  kBuy,
                  kOpen,
                  2,
                  false}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

TEST_F(CtpReporterTest, OpenRemainingReadsTheProductFromTheInstrument) {
  skeleton::set_open_limits(skeleton::parse_open_limits("cu|10,IF|4,SR|7"));
  auto reporter = LoggedIn();
  EXPECT_EQ(reporter->OpenRemaining("cu1105", kBuy, '1'), 10);
  EXPECT_EQ(reporter->OpenRemaining("IF1109", kBuy, '1'), 4);
  EXPECT_EQ(reporter->OpenRemaining("SR109", kSell, '1'), 7);
  EXPECT_EQ(reporter->OpenRemaining("ru2505", kSell, '1'), 5000);
}

// ---- what the open limit sees between position answers ----

// A position answer that brings only an error (the query was refused) says nothing of the
// positions: the snapshot, and so the limit and the quick close, stay as they were. An
// empty answer without an error does say the positions are gone.
struct EndOfAnswerCase {
  const char* name;
  bool error;
  bool kept;
};
void PrintTo(const EndOfAnswerCase& c, std::ostream* os) { *os << c.name; }

class PositionAnswerEndTest : public CtpReporterTest,
                              public ::testing::WithParamInterface<EndOfAnswerCase> {};

TEST_P(PositionAnswerEndTest, OnlyACompleteAnswerReplacesTheSnapshot) {
  const EndOfAnswerCase& c = GetParam();
  cache_instrument("cu1105", "SHFE");
  skeleton::set_open_limits(skeleton::parse_open_limits("cu|10"));
  auto reporter = LoggedIn();
  answer_positions(*reporter, {{"cu1105", kLong, kToday, 8, 8}});
  ASSERT_EQ(reporter->OpenRemaining("cu1105", kBuy, ctp::kHedgeSpeculation), 2);

  CThostFtdcRspInfoField error{};
  error.ErrorID = 90;
  put_gbk(error.ErrorMsg, "CTP:查询未就绪,请稍后重试");
  const size_t posted_before = ResponseLog::instance().OfType(TID_ReqQryInvestorPosition).size();
  reporter->OnRspQryInvestorPosition(nullptr, c.error ? &error : nullptr, 10, true);

  auto posted = ResponseLog::instance().OfType(TID_ReqQryInvestorPosition);
  ASSERT_EQ(posted.size(), posted_before + 1);
  const st_cpack& last = posted.back();
  EXPECT_EQ(last.more, 0);
  EXPECT_EQ(+last.rid, 10u);
  EXPECT_EQ(+last.error_id, c.error ? 90 : 0) << "the error still reaches the terminal";
  EXPECT_EQ(reporter->PositionSnapshot().size(), c.kept ? 1u : 0u);
  EXPECT_EQ(reporter->OpenRemaining("cu1105", kBuy, ctp::kHedgeSpeculation), c.kept ? 2 : 10);

  st_cpack close = order_request("cu1105", kSell, kClose, 5, 3000, "Q");
  reporter->DoRequest(&close);
  auto sent = sent_orders();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].CombOffsetFlag[0], c.kept ? kCloseToday : kClose);
}

INSTANTIATE_TEST_SUITE_P(Cases, PositionAnswerEndTest,
                         ::testing::Values(EndOfAnswerCase{"error_only_keeps", true, true},
                                           EndOfAnswerCase{"empty_answer_clears", false, false}),
                         [](const ::testing::TestParamInfo<EndOfAnswerCase>& info) {
                           return info.param.name;
                         });

// Lots that filled count from their trade return until a position answer to a query sent
// after the trade covers them: an answer to an older query does not, and a replayed trade
// counts once.
TEST_F(CtpReporterTest, FilledOpensCountUntilANewerPositionAnswerCoversThem) {
  skeleton::set_open_limits(skeleton::parse_open_limits("cu|20"));
  auto reporter = LoggedIn();
  answer_positions(*reporter, {{"cu1105", kLong, kToday, 6, 6}});
  auto remaining = [&](char direction = kBuy) {
    return reporter->OpenRemaining("cu1105", direction, ctp::kHedgeSpeculation);
  };
  ASSERT_EQ(remaining(), 14);

  st_cpack older = make_request(TID_ReqQryInvestorPosition, "8001", 31);
  reporter->DoRequest(&older);

  struct Step {
    TradeSpec trade;
    int buy_remaining;
  } steps[] = {
      {{"t1", "cu1105", kBuy, kOpen, 4}, 10},
      {{"t1", "cu1105", kBuy, kOpen, 4}, 10},   // replayed: counted once
      {{"t2", "cu1106", kBuy, kOpen, 1}, 9},    // the same product
      {{"t3", "rb2505", kBuy, kOpen, 5}, 9},    // another product
      {{"t4", "cu1105", kSell, kClose, 3}, 9},  // a close opens nothing
      {{"t5", "cu1105", kSell, kOpen, 2}, 9},   // the other side
      {{"", "cu1105", kBuy, kOpen, 1}, 8},      // without an id: each one counts
      {{"", "cu1105", kBuy, kOpen, 1}, 7},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.trade.trade_id);
    CThostFtdcTradeField trade = make_trade(step.trade);
    reporter->OnRtnTrade(&trade);
    EXPECT_EQ(remaining(), step.buy_remaining);
  }
  EXPECT_EQ(remaining(kSell), 18);

  // The answer to the query sent before the trades holds none of them.
  answer_positions(*reporter, {{"cu1105", kLong, kToday, 6, 6}}, 31);
  EXPECT_EQ(remaining(), 7);
  // A newer one holds them all: nothing is counted twice.
  st_cpack newer = make_request(TID_ReqQryInvestorPosition, "8001", 32);
  reporter->DoRequest(&newer);
  answer_positions(*reporter,
                   {{"cu1105", kLong, kToday, 12, 12},
                    {"cu1106", kLong, kToday, 1, 1},
                    {"cu1105", kShort, kToday, 2, 2}},
                   32);
  EXPECT_EQ(remaining(), 7);
  EXPECT_EQ(remaining(kSell), 18);
}

// A re-login (the automatic one too) keeps what the limit counts until the login chain's
// answers replace it; a new trading day starts the order book and the trades afresh.
TEST_F(CtpReporterTest, ReLoginKeepsWhatTheOpenLimitCounts) {
  skeleton::set_open_limits(skeleton::parse_open_limits("cu|20"));
  auto reporter = LoggedIn();
  answer_positions(*reporter, {{"cu1105", kLong, kToday, 6, 6}});
  CThostFtdcOrderField working = make_order({1, "cu1105", kBuy, kOpen, 3});
  reporter->OnRtnOrder(&working);
  CThostFtdcTradeField filled = make_trade({"t1", "cu1105", kBuy, kOpen, 2});
  reporter->OnRtnTrade(&filled);
  auto remaining = [&] { return reporter->OpenRemaining("cu1105", kBuy, ctp::kHedgeSpeculation); };
  ASSERT_EQ(remaining(), 9);  // 20 - 6 held - 2 filled - 3 working

  struct Login {
    const char* name;
    const char* trading_day;
    int remaining;
  } logins[] = {{"same_day", "20250102", 9}, {"next_day", "20250103", 14}};
  for (const Login& login : logins) {
    SCOPED_TRACE(login.name);
    reporter->OnFrontDisconnected(0x1001);
    CThostFtdcRspUserLoginField answer = GoodAnswer("8001", "30");
    copy_field(answer.TradingDay, login.trading_day);
    reporter->OnRspUserLogin(&answer, nullptr, 5, true);
    EXPECT_EQ(remaining(), login.remaining);
    EXPECT_EQ(reporter->PositionSnapshot().size(), 1u) << "the snapshot waits for its answer";
  }
  EXPECT_TRUE(reporter->OrderBook().empty());
}

// ---- price, references, volume ----

struct PriceCase {
  const char* name;
  double given;
  double sent;
  char price_type;
  char time_condition;
  int refused = 0;  // the order check's code: answered with it, nothing sent
};
void PrintTo(const PriceCase& c, std::ostream* os) { *os << c.name; }

class OrderPriceTest : public CtpReporterTest, public ::testing::WithParamInterface<PriceCase> {};

TEST_P(OrderPriceTest, PriceIsRoundedNoPriceIsAMarketOrderAndABadPriceIsRefused) {
  const PriceCase& c = GetParam();
  auto reporter = LoggedIn();
  st_cpack pack = order_request("cu1105", kBuy, kOpen, 1, c.given);
  const int result = reporter->DoRequest(&pack);
  auto answers = ResponseLog::instance().OfType(TID_ReqOrderInsert);
  ASSERT_EQ(answers.size(), 1u);
  if (c.refused != 0) {
    EXPECT_EQ(result, c.refused);
    EXPECT_TRUE(sent_orders().empty()) << "a bad price never becomes a market order";
    EXPECT_EQ(+answers[0].error_id, c.refused);
    EXPECT_EQ(+answers[0].rid, 21u);
    EXPECT_FALSE(gbk_to_utf8(answers[0].body.vsmess, sizeof answers[0].body.vsmess).empty());
    CThostFtdcInputOrderField answered{};
    get_body(answers[0], &answered);
    EXPECT_EQ(answered.LimitPrice, c.given) << "the answer shows the price as given";
    return;
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(+answers[0].error_id, 0);
  auto sent = sent_orders();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_DOUBLE_EQ(sent[0].LimitPrice, c.sent);
  EXPECT_EQ(sent[0].OrderPriceType, c.price_type);
  EXPECT_EQ(sent[0].TimeCondition, c.time_condition);
}

constexpr double kInfinity = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Prices, OrderPriceTest,
    ::testing::Values(
        PriceCase{"three_decimals", 3012.34567, 3012.346, ctp::kPriceTypeLimitPrice,
                  ctp::kTimeConditionGFD},
        PriceCase{"large_price_kept", 1e15, 1e15, ctp::kPriceTypeLimitPrice,
                  ctp::kTimeConditionGFD},
        // The largest price the record carries: every double below the "no value" mark.
        PriceCase{"below_no_value_kept", std::nextafter(DBL_MAX, 0.0), std::nextafter(DBL_MAX, 0.0),
                  ctp::kPriceTypeLimitPrice, ctp::kTimeConditionGFD},
        // The exchanges take any-price orders only as immediate-or-cancel.
        PriceCase{"zero", 0, 0, ctp::kPriceTypeAnyPrice, ctp::kTimeConditionIOC},
        PriceCase{"rounds_to_zero", 0.0004, 0, ctp::kPriceTypeAnyPrice, ctp::kTimeConditionIOC},
        // The API's "no value" and infinity are no number: refused, never a market order.
        PriceCase{"no_value", DBL_MAX, 0, 0, 0, order_check::kPriceWithoutValue},
        PriceCase{"infinity", kInfinity, 0, 0, 0, order_check::kPriceWithoutValue},
        // A negative price is a typing error: refused, never sent as a market order, even
        // when it rounds to 0.
        PriceCase{"negative_rounds_to_zero", -0.0004, 0, 0, 0, ctp_local::kNegativePrice},
        PriceCase{"negative", -3012.5, 0, 0, 0, ctp_local::kNegativePrice},
        PriceCase{"negative_small", -0.001, 0, 0, 0, ctp_local::kNegativePrice},
        PriceCase{"negative_largest", -DBL_MAX, 0, 0, 0, ctp_local::kNegativePrice},
        PriceCase{"negative_infinity", -kInfinity, 0, 0, 0, ctp_local::kNegativePrice}),
    [](const ::testing::TestParamInfo<PriceCase>& info) { return info.param.name; });

TEST_F(CtpReporterTest, NotANumberIsRefused) {
  auto reporter = LoggedIn();
  st_cpack pack = order_request("cu1105", kBuy, kOpen, 1, std::nan(""));
  EXPECT_EQ(reporter->DoRequest(&pack), order_check::kPriceWithoutValue);
  EXPECT_TRUE(sent_orders().empty());
  auto answers = ResponseLog::instance().OfType(TID_ReqOrderInsert);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(+answers[0].error_id, order_check::kPriceWithoutValue);
}

// A quick order goes through the same check: a bad price is refused before any part of
// it (close-today, close) goes out.
TEST_F(CtpReporterTest, QuickOrderWithABadPriceIsRefused) {
  struct Case {
    const char* name;
    char offset;
    int volume;
    double price;
    int refused;
  } cases[] = {
      {"close_negative_price", kClose, 2, -5, ctp_local::kNegativePrice},
      {"close_infinity", kClose, 2, kInfinity, order_check::kPriceWithoutValue},
      {"open_no_value", kOpen, 1, DBL_MAX, order_check::kPriceWithoutValue},
  };
  auto reporter = LoggedIn();
  answer_positions(*reporter, {{"cu1105", kShort, kToday, 6, 6}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = ResponseLog::instance().OfType(TID_ReqOrderInsert).size();
    st_cpack pack = order_request("cu1105", kBuy, c.offset, c.volume, c.price, "Q");
    EXPECT_EQ(reporter->DoRequest(&pack), c.refused);
    EXPECT_TRUE(sent_orders().empty());
    auto answers = ResponseLog::instance().OfType(TID_ReqOrderInsert);
    ASSERT_EQ(answers.size(), before + 1);
    EXPECT_EQ(+answers.back().error_id, c.refused);
  }
}

TEST_F(CtpReporterTest, OrderReferenceIsKeptOrTakenFromTheCounter) {
  auto reporter = LoggedIn("8001", "12");
  st_cpack given = order_request("cu1105", kBuy, kOpen, 1);
  CThostFtdcInputOrderField order{};
  get_body(given, &order);
  copy_field(order.OrderRef, "17");
  put_body(given, order);
  reporter->DoRequest(&given);
  st_cpack empty = order_request("cu1105", kBuy, kOpen, 1);
  reporter->DoRequest(&empty);
  // A quick open takes a reference of its own even when one was given.
  st_cpack quick = order_request("cu1105", kBuy, kOpen, 1, 3000, "Q");
  get_body(quick, &order);
  copy_field(order.OrderRef, "99");
  put_body(quick, order);
  reporter->DoRequest(&quick);

  auto sent = sent_orders();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_STREQ(sent[0].OrderRef, "17");
  EXPECT_STREQ(sent[1].OrderRef, "13");
  EXPECT_STREQ(sent[2].OrderRef, "14");
  for (const auto& o : sent) EXPECT_STREQ(o.BusinessUnit, "") << "the order flag stays here";
}

// An order reference never wraps: the login answer's MaxOrderRef near (or past) the
// largest int leaves the references up to it, and the order after is refused with an
// error, on BGP (MaxOrderRef + RequestID) as on CTP (the counter).
struct OrderRefCase {
  const char* name;
  CtpBackend backend;
  const char* max_order_ref;      // of the login answer
  std::vector<int> request_ids;   // one plain order each (BGP takes its ref from it)
  std::vector<const char*> sent;  // references sent, in order
  int refused;                    // orders answered with the error
};
void PrintTo(const OrderRefCase& c, std::ostream* os) { *os << c.name; }

class OrderRefLimitTest : public CtpReporterTest,
                          public ::testing::WithParamInterface<OrderRefCase> {};

TEST_P(OrderRefLimitTest, ReferencesStopAtTheLargestInt) {
  const OrderRefCase& c = GetParam();
  build_ = ctp_profile(c.backend);
  build_.create_trader_api = &FakeTraderApi::Create;
  skeleton::install_traits(ctp_adapter_traits(&build_));
  auto reporter = LoggedIn("8001", c.max_order_ref);
  for (int request_id : c.request_ids) {
    st_cpack pack = order_request("cu1105", kBuy, kOpen, 1);
    CThostFtdcInputOrderField order{};
    get_body(pack, &order);
    order.RequestID = request_id;
    put_body(pack, order);
    reporter->DoRequest(&pack);
  }
  auto sent = sent_orders();
  ASSERT_EQ(sent.size(), c.sent.size());
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_STREQ(sent[i].OrderRef, c.sent[i]);
  int refused = 0;
  for (const st_cpack& answer : ResponseLog::instance().OfType(TID_ReqOrderInsert))
    refused += +answer.error_id == ctp_local::kOrderRefExhausted;
  EXPECT_EQ(refused, c.refused);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OrderRefLimitTest,
    ::testing::Values(
        OrderRefCase{"ctp_counts_up", CtpBackend::kCtp, "12", {1, 2}, {"13", "14"}, 0},
        OrderRefCase{
            "ctp_last_reference", CtpBackend::kCtp, "2147483646", {1, 2}, {"2147483647"}, 1},
        OrderRefCase{"ctp_at_the_largest", CtpBackend::kCtp, "2147483647", {1}, {}, 1},
        OrderRefCase{"ctp_beyond_int", CtpBackend::kCtp, "99999999999", {1}, {}, 1},
        OrderRefCase{"bgp_fits", CtpBackend::kBgp, "2147483640", {7}, {"2147483647"}, 0},
        OrderRefCase{"bgp_beyond", CtpBackend::kBgp, "2147483640", {8, 7}, {"2147483647"}, 1}),
    [](const ::testing::TestParamInfo<OrderRefCase>& info) { return info.param.name; });

TEST_F(CtpReporterTest, QuickOpenIsLimitedLikeAPlainOne) {
  skeleton::set_open_limits(skeleton::parse_open_limits("cu|2"));
  auto reporter = LoggedIn();
  st_cpack quick = order_request("cu1105", kBuy, kOpen, 3, 3000, "Q");
  EXPECT_EQ(reporter->DoRequest(&quick), 999);
  EXPECT_TRUE(sent_orders().empty());
  EXPECT_EQ(+ResponseLog::instance().OfType(TID_ReqOrderInsert).back().error_id, 999);
}

// An order without volume, plain or quick, is answered with the order check's error:
// nothing is sent, and the caller never waits for an answer that does not come.
TEST_F(CtpReporterTest, OrdersWithoutVolumeAreRefusedWithAnAnswer) {
  cache_instrument("cu1105", "SHFE");
  auto reporter = LoggedIn();
  answer_positions(*reporter, {{"cu1105", kLong, kToday, 3, 3}});
  int orders = 0;
  for (const char* flag : {"", "Q"}) {
    for (char offset : {kOpen, kClose}) {
      for (int volume : {0, -5}) {
        st_cpack pack = order_request("cu1105", kSell, offset, volume, 3000, flag);
        EXPECT_EQ(reporter->DoRequest(&pack), order_check::kVolumeBelowOne);
        ++orders;
      }
    }
  }
  EXPECT_TRUE(sent_orders().empty());
  auto answers = ResponseLog::instance().OfType(TID_ReqOrderInsert);
  ASSERT_EQ(answers.size(), static_cast<size_t>(orders));
  for (const st_cpack& answer : answers) EXPECT_EQ(+answer.error_id, order_check::kVolumeBelowOne);
}

// ---- the quick close ----

struct QuickCloseCase {
  const char* name;
  const char* exchange;  // nullptr: the instrument is not cached
  std::vector<PositionSpec> positions;
  std::vector<OrderSpec> book;
  char direction;
  int volume;
  std::vector<std::pair<char, int>> sent;  // offset and volume of each order sent
};
void PrintTo(const QuickCloseCase& c, std::ostream* os) { *os << c.name; }

class QuickCloseTest : public CtpReporterTest,
                       public ::testing::WithParamInterface<QuickCloseCase> {};

TEST_P(QuickCloseTest, SplitsTodaysLotsOffOnExchangesThatKeepThemApart) {
  const QuickCloseCase& c = GetParam();
  if (c.exchange) cache_instrument("xx2501", c.exchange);
  auto reporter = LoggedIn("8001", "12");
  answer_positions(*reporter, c.positions);
  for (const OrderSpec& o : c.book) {
    CThostFtdcOrderField order = make_order(o);
    reporter->OnRtnOrder(&order);
  }

  st_cpack pack = order_request("xx2501", c.direction, kClose, c.volume, 3000, "Q", 41);
  EXPECT_EQ(reporter->DoRequest(&pack), 0);

  auto sent = sent_orders();
  ASSERT_EQ(sent.size(), c.sent.size());
  auto answers = ResponseLog::instance().OfType(TID_ReqOrderInsert);
  ASSERT_EQ(answers.size(), c.sent.size()) << "each order sent has its own answer";
  auto calls = FakeTraderApi::Last()->CallsOf("ReqOrderInsert");
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sent[i].CombOffsetFlag[0], c.sent[i].first);
    EXPECT_EQ(sent[i].VolumeTotalOriginal, c.sent[i].second);
    EXPECT_EQ(sent[i].Direction, c.direction);
    EXPECT_STREQ(sent[i].BusinessUnit, "");
    // Every order has a reference of its own from the counter.
    EXPECT_EQ(std::string(sent[i].OrderRef), std::to_string(14 + i));
    EXPECT_EQ(calls[i].rid, 41);
    CThostFtdcInputOrderField answered{};
    get_body(answers[i], &answered);
    EXPECT_STREQ(answered.OrderRef, sent[i].OrderRef);
    EXPECT_EQ(answered.CombOffsetFlag[0], c.sent[i].first);
    EXPECT_EQ(+answers[i].rid, 41u);
    EXPECT_EQ(+answers[i].error_id, 0);
  }
}

const std::vector<PositionSpec> kLongToday3Yesterday4 = {{"xx2501", kLong, kToday, 3, 3},
                                                         {"xx2501", kLong, kYesterday, 4, 0}};

INSTANTIATE_TEST_SUITE_P(
    Cases, QuickCloseTest,
    ::testing::Values(
        QuickCloseCase{"shfe_today_then_rest",
                       "SHFE",
                       kLongToday3Yesterday4,
                       {},
                       kSell,
                       5,
                       {{kCloseToday, 3}, {kClose, 2}}},
        QuickCloseCase{"ine_like_shfe",
                       "INE",
                       kLongToday3Yesterday4,
                       {},
                       kSell,
                       5,
                       {{kCloseToday, 3}, {kClose, 2}}},
        QuickCloseCase{"shfe_all_today",
                       "SHFE",
                       {{"xx2501", kLong, kToday, 8, 8}},
                       {},
                       kSell,
                       5,
                       {{kCloseToday, 5}}},
        QuickCloseCase{"dce_one_close", "DCE", kLongToday3Yesterday4, {}, kSell, 5, {{kClose, 5}}},
        QuickCloseCase{"shfe_without_today",
                       "SHFE",
                       {{"xx2501", kLong, kYesterday, 6, 0}},
                       {},
                       kSell,
                       5,
                       {{kClose, 5}}},
        QuickCloseCase{"not_cached", nullptr, kLongToday3Yesterday4, {}, kSell, 5, {{kClose, 5}}},
        QuickCloseCase{"buy_closes_short",
                       "SHFE",
                       {{"xx2501", kShort, kToday, 2, 2}, {"xx2501", kLong, kToday, 9, 9}},
                       {},
                       kBuy,
                       5,
                       {{kCloseToday, 2}, {kClose, 3}}},
        // Today's lots already held by a working close-today order are not closed twice.
        QuickCloseCase{"working_close_today_holds_lots",
                       "SHFE",
                       kLongToday3Yesterday4,
                       {{1, "xx2501", kSell, kCloseToday, 2, 1}},
                       kSell,
                       5,
                       {{kCloseToday, 2}, {kClose, 3}}},
        // Orders of other instruments hold none of this position.
        QuickCloseCase{"other_instrument_holds_nothing",
                       "SHFE",
                       kLongToday3Yesterday4,
                       {{1, "yy2501", kSell, kCloseToday, 3}},
                       kSell,
                       5,
                       {{kCloseToday, 3}, {kClose, 2}}}),
    [](const ::testing::TestParamInfo<QuickCloseCase>& info) { return info.param.name; });

TEST_F(CtpReporterTest, QuickCloseAnswersTheRefusalOfEachPart) {
  cache_instrument("cu1105", "SHFE");
  auto reporter = LoggedIn();
  answer_positions(*reporter,
                   {{"cu1105", kLong, kToday, 3, 3}, {"cu1105", kLong, kYesterday, 4, 0}});
  FakeTraderApi::Last()->set_result(ctp::kReqTooManyPerSecond);
  st_cpack pack = order_request("cu1105", kSell, kClose, 5, 3000, "Q");
  EXPECT_EQ(reporter->DoRequest(&pack), ctp::kReqTooManyPerSecond);
  auto answers = ResponseLog::instance().OfType(TID_ReqOrderInsert);
  ASSERT_EQ(answers.size(), 2u);
  for (const st_cpack& a : answers) {
    EXPECT_EQ(+a.error_id, ctp::kReqTooManyPerSecond);
    // The answer says why: nothing was sent.
    EXPECT_NE(gbk_to_utf8(a.body.vsmess, sizeof a.body.vsmess).find("每秒"), std::string::npos);
  }
}

}  // namespace
