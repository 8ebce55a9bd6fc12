// The shared request builders on a recording link (order insert with its completion and
// restrictions, cancel by order state, close and reverse, funds query) and the data
// module's loss/profit guard over them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <cfloat>
#include <cstring>
#include <map>

#include "common/gbk.h"
#include "terminal/data/data_module.h"
#include "terminal/data/fut_interface.h"
#include "tests/support/program_folder.h"
#include "tests/terminal/support/record_owner.h"
#include "tests/terminal/support/recording_link.h"

namespace {

using corvane::test::ProgramFolder;
using terminal::Dataset;
using terminal::Value;
using terminal_test::body_of;
using terminal_test::link_recorder;
using Row = std::map<std::string, Value>;

// Appends one record, sets the given fields and posts it. gtest's ASSERT macros leave just the
// function they stand in, so a failure here ends add_row with the record unposted while the
// calling test runs on.
void add_row(Dataset& ds, const Row& row) {
  ds.append();
  for (const auto& [field, value] : row) ASSERT_TRUE(ds.set_value(field, value)) << field;
  ASSERT_TRUE(ds.post());
}

class RequestBuildersTest : public ::testing::Test {
 protected:
  // The recorder is shared by the whole test program, so it is reset before the module is built.
  // Some tests end with request_result at -1, which would otherwise make the next test's requests
  // fail.
  void SetUp() override {
    link_recorder().reset();
    link_ = terminal_test::recording_link();
    dm_ = std::make_unique<TdmData>(folder_.path(), link_, options_);
  }
  FutInterface& requests() { return dm_->Requests(); }
  Dataset& ds(const char* name) { return dm_->ds(name); }
  // This is the recorder's live vector, not a copy. A reference to one of its packs may dangle
  // after a further request or a clear(), so read it before sending again.
  const std::vector<st_cpack>& sent() { return link_recorder().requests; }

  // Starts from a zeroed struct, because the tests compare it byte by byte with what was sent. In
  // CTP's codes the order is a buy ('0') to open ('0') with the speculation flag ('1').
  static CThostFtdcInputOrderField order(const char* investor, const char* instrument) {
    CThostFtdcInputOrderField o{};
    std::strcpy(o.InvestorID, investor);
    std::strcpy(o.InstrumentID, instrument);
    o.Direction = '0';
    o.CombOffsetFlag[0] = '0';
    o.CombHedgeFlag[0] = '1';
    o.LimitPrice = 3500;
    o.VolumeTotalOriginal = 2;
    return o;
  }
  // Adds one row to mdPosition. Its key joins instrument, investor, direction and date, so rows
  // that differ just in direction or date stay distinct: rb2505, 8001, "2" and "1" give
  // "rb2505800121".
  void position(const char* investor, const char* instrument, const char* direction, int64_t volume,
                const char* date = "1") {
    add_row(ds("mdPosition"),
            {{"InvestorID", Value(investor)},
             {"InstrumentID", Value(instrument)},
             {"PosiDirection", Value(direction)},
             {"HedgeFlag", Value("1")},
             {"PositionDate", Value(date)},
             {"Position", Value(volume)},
             {"key", Value(std::string(instrument) + investor + direction + date)}});
  }

  ProgramFolder folder_;
  LibraryLink link_;
  TIniOptions options_;
  // Declared last and therefore destroyed first, while the folder, link and options it was built
  // from still exist.
  std::unique_ptr<TdmData> dm_;
};

TEST_F(RequestBuildersTest, InsertOrderCompletesTheFieldAndSendsItForTheInvestor) {
  CThostFtdcInputOrderField o = order("8001", "rb2505");
  ASSERT_TRUE(requests().InsertOrder(o, "备注"));
  ASSERT_EQ(sent().size(), 1u);
  const st_cpack& pack = sent()[0];
  EXPECT_EQ(+pack.rt, TID_ReqOrderInsert);
  // A fresh module numbers its requests from 1001. The same number must stand in the pack and in
  // the order's own RequestID below.
  EXPECT_EQ(+pack.rid, 1001u);
  EXPECT_STREQ(pack.account, "8001");
  EXPECT_EQ(gbk_to_utf8(pack.body.vsvarstr1), "备注");
  CThostFtdcInputOrderField expected = order("8001", "rb2505");
  std::strcpy(expected.UserID, "8001");
  // In CTP's codes: limit price, good for the day, any volume, immediately, not a forced close.
  // The caller left these five at zero, so the values come from InsertOrder.
  expected.OrderPriceType = '2';
  expected.TimeCondition = '3';
  expected.VolumeCondition = '1';
  expected.ContingentCondition = '1';
  expected.ForceCloseReason = '0';
  expected.RequestID = 1001;
  const auto body = body_of<CThostFtdcInputOrderField>(pack);
  // Comparing the whole struct also catches a field that was filled in although nobody asked for
  // it.
  EXPECT_EQ(std::memcmp(&body, &expected, sizeof body), 0);
  EXPECT_EQ(std::memcmp(&o, &expected, sizeof o), 0);  // completed in place

  // Any price goes immediate-or-cancel; a given time condition otherwise stays.
  struct Case {
    char price_type;
    char time_condition;
    char sent_condition;
  };
  // Price type '1' is CTP's any price: the time condition becomes '1' whether it was 0 or '3'.
  // With a limit price '2', a given '1' stays and a missing one becomes '3'.
  for (const Case& c :
       {Case{'1', 0, '1'}, Case{'1', '3', '1'}, Case{'2', '1', '1'}, Case{'2', 0, '3'}}) {
    // A new order for each round, since InsertOrder writes into its argument and a reused one
    // would carry the values completed before.
    CThostFtdcInputOrderField any = order("8001", "rb2505");
    any.OrderPriceType = c.price_type;
    any.TimeCondition = c.time_condition;
    ASSERT_TRUE(requests().InsertOrder(any));
    EXPECT_EQ(body_of<CThostFtdcInputOrderField>(sent().back()).TimeCondition, c.sent_condition);
    // No remark was passed in this call, so the text slot that held "备注" above must be empty.
    EXPECT_EQ(sent().back().body.vsvarstr1[0], '\0');
  }
  // Without an investor: the trade login's (empty) user.
  CThostFtdcInputOrderField anonymous = order("", "rb2505");
  EXPECT_TRUE(requests().InsertOrder(anonymous));
  EXPECT_STREQ(sent().back().account, "");
  // Here the link itself turns the request down, not a restriction. InsertOrder has to pass that
  // on as false.
  link_recorder().request_result = -1;
  CThostFtdcInputOrderField refused = order("8001", "rb2505");
  EXPECT_FALSE(requests().InsertOrder(refused));
}

TEST_F(RequestBuildersTest, ARestrictedProductIsRefusedThroughOneAnswerRecord) {
  // The listener must be registered before the order is placed, or it would miss the answer record
  // that stands in for a broker's reply.
  terminal_test::RecordOwner listener({}, TFutRspManager::Instance());
  // The rule names the product "ag" while the order names the contract ag2506, so the builder has
  // to derive the product from the instrument.
  add_row(ds("mdParamInstrument"), {{"InstrumentID", Value("ag")}, {"NotAllowTrade", Value(true)}});
  CThostFtdcInputOrderField o = order("8001", "ag2506");
  EXPECT_FALSE(requests().InsertOrder(o));
  EXPECT_TRUE(sent().empty());
  // The answer is checked after the event loop has run, so that a queued delivery reaches the
  // listener first.
  QCoreApplication::processEvents();
  ASSERT_EQ(listener.records.size(), 1u);
  const st_cpack& answer = listener.records[0];
  EXPECT_EQ(+answer.rt, TID_ReqOrderInsert);
  // The refused order bears the number a sent one would have had, which lets the caller match the
  // answer to its request.
  EXPECT_EQ(+answer.rid, 1001u);
  EXPECT_EQ(+answer.error_id, 1);
  EXPECT_EQ(gbk_to_utf8(answer.body.vsmess), "该品种禁止交易!");
  // Another product goes out.
  CThostFtdcInputOrderField other = order("8001", "rb2505");
  EXPECT_TRUE(requests().InsertOrder(other));
  EXPECT_EQ(sent().size(), 1u);
}

// The limit compares the order account's whole position in the product (both directions,
// both dates); 0 is no limit.
TEST_F(RequestBuildersTest, NotAllowWithPositionComparesTheAccountsPositionInTheProduct) {
  // These three rows add up to 3 for account 8001 in rb. Counting either of the 10s below by
  // mistake would give 13 and let the order through under the limit of 4.
  position("8001", "rb2505", "2", 1);
  position("8001", "rb2510", "3", 1, "2");
  position("8001", "rb2505", "3", 1, "2");
  position("8002", "rb2505", "2", 10);  // another account
  position("8001", "ag2506", "2", 10);  // another product
  struct Case {
    int64_t limit;
    bool sent;
  };
  // An order is refused when the position is below the limit: 3 < 4 refuses, while 3 < 3 and 3 < 2
  // are false and the order goes out.
  for (const Case& c : {Case{0, true}, Case{3, true}, Case{2, true}, Case{4, false}}) {
    SCOPED_TRACE(c.limit);
    terminal_test::RecordOwner listener({}, TFutRspManager::Instance());
    // Called for its effect: the rule of the round before is removed, so that a single limit for
    // rb is in force.
    ds("mdParamInstrument").empty();
    add_row(ds("mdParamInstrument"),
            {{"InstrumentID", Value("rb")}, {"NotAllowWithPosition", Value(c.limit)}});
    link_recorder().requests.clear();
    // The account holds nothing in rb2601 itself. The position that counts is the product's,
    // though the message names the ordered contract.
    CThostFtdcInputOrderField o = order("8001", "rb2601");
    EXPECT_EQ(requests().InsertOrder(o), c.sent);
    EXPECT_EQ(sent().size(), c.sent ? 1u : 0u);
    QCoreApplication::processEvents();
    ASSERT_EQ(listener.records.size(), c.sent ? 0u : 1u);
    if (!c.sent) {
      EXPECT_EQ(gbk_to_utf8(listener.records[0].body.vsmess),
                "合约[rb2601]持仓量[3]<[4] 禁止交易!");
    }
  }
}

TEST_F(RequestBuildersTest, CancelOrderGoesOnlyForOpenStatesToTheLoginAccount) {
  // The login account replaces the investor as the pack's account, but the InvestorID inside the
  // request body stays 00012345.
  dm_->InvestorAccounts["00012345"] = "8001";
  Dataset& orders = ds("mdOrder");
  add_row(orders, {{"BrokerID", Value("9999")},
                   {"InvestorID", Value("00012345")},
                   {"UserID", Value("00012345")},
                   {"InstrumentID", Value("rb2505")},
                   {"OrderRef", Value("12")},
                   {"FrontID", Value(int64_t{3})},
                   {"SessionID", Value(int64_t{77})},
                   {"ExchangeID", Value("SHFE")},
                   {"OrderSysID", Value("      123456")},
                   {"BrokerOrderSeq", Value(int64_t{42})},
                   {"OrderStatus", Value("3")}});
  // CTP's codes for finished, cancelled, unknown or otherwise not cancellable orders come first,
  // those of working or conditional orders last. Keep a sending state at the end: the checks after
  // the loop read the request that the last round left behind.
  const std::pair<const char*, bool> states[] = {
      {"0", false}, {"2", false}, {"5", false}, {"a", false}, {"x", false}, {"", false},
      {"1", true},  {"3", true},  {"4", true},  {"b", true},  {"c", true}};
  for (const auto& [status, sends] : states) {
    SCOPED_TRACE(status);
    orders.edit();
    orders.set_value("OrderStatus", Value(status));
    orders.post();
    // Cleared for each state, so the count afterwards is 0 or 1 for this state alone.
    link_recorder().requests.clear();
    EXPECT_EQ(requests().CancelOrder(orders), sends);
    ASSERT_EQ(sent().size(), sends ? 1u : 0u);
  }
  const st_cpack& pack = sent()[0];
  EXPECT_EQ(+pack.rt, TID_ReqOrderAction);
  EXPECT_STREQ(pack.account, "8001");
  CThostFtdcInputOrderActionField expected{};
  std::strcpy(expected.BrokerID, "9999");
  std::strcpy(expected.InvestorID, "00012345");
  // Taken from the row's BrokerOrderSeq, a field of another name.
  expected.OrderActionRef = 42;
  std::strcpy(expected.OrderRef, "12");
  expected.FrontID = 3;
  expected.SessionID = 77;
  std::strcpy(expected.ExchangeID, "SHFE");
  // The exchange's order number is padded with leading spaces. They belong to the number and must
  // arrive untrimmed.
  std::strcpy(expected.OrderSysID, "      123456");
  // CTP's code for deleting the order, as opposed to modifying it.
  expected.ActionFlag = '0';
  std::strcpy(expected.UserID, "00012345");
  std::strcpy(expected.InstrumentID, "rb2505");
  const auto body = body_of<CThostFtdcInputOrderActionField>(pack);
  EXPECT_EQ(std::memcmp(&body, &expected, sizeof body), 0);
  // Without an entry in InvestorAccounts the investor itself.
  dm_->InvestorAccounts.clear();
  EXPECT_TRUE(requests().CancelOrder(orders));
  EXPECT_STREQ(sent().back().account, "00012345");
}

TEST_F(RequestBuildersTest, CloseOrReverseTakesVolumeDirectionAndPriceFromTheRowAndTheQuote) {
  CThostFtdcDepthMarketDataField quote{};
  quote.BidPrice1 = 3499;
  quote.AskPrice1 = 3501;
  dm_->LatestQuotes["rb2505"] = quote;
  // CTP marks a missing price with DBL_MAX. Together with the 0 on the ask side this leaves a
  // quote with no price to trade at.
  quote.BidPrice1 = DBL_MAX;
  quote.AskPrice1 = 0;
  dm_->LatestQuotes["ag2506"] = quote;  // no usable side
  position("8001", "rb2505", "2", 3);   // long 3
  position("8001", "ag2506", "3", 5);   // short 5
  position("8001", "cu2507", "2", 0);
  Dataset& positions = ds("mdPosition");
  // CloseOrReverse works on the dataset's current row, so each case first moves the cursor to its
  // instrument.
  auto at = [&](const char* instrument) {
    EXPECT_TRUE(positions.locate("InstrumentID", Value(instrument)));
  };
  // "volume direction offset price business-unit" of each insert.
  auto orders = [&] {
    // Turns the recorded inserts into text and clears the recorder, so that the next case sees its
    // own orders alone. The last column is the remark slot, which here holds the investor.
    std::vector<std::string> out;
    for (const st_cpack& p : sent()) {
      auto o = body_of<CThostFtdcInputOrderField>(p);
      char text[128];
      std::snprintf(text, sizeof text, "%s %d %c %s %g %s %s", o.InstrumentID,
                    o.VolumeTotalOriginal, o.Direction, o.CombOffsetFlag, o.LimitPrice,
                    o.BusinessUnit, p.body.vsvarstr1);
      out.push_back(text);
    }
    link_recorder().requests.clear();
    return out;
  };
  struct Case {
    const char* instrument;
    int volume;
    bool reverse;
    double price;
    std::vector<std::string> sent;
  };
  // For the long 3 in rb2505, volume 0 means the whole position, 5 is cut down to 3 and 2 stays.
  // Closing a long sells (direction 1, offset 1) at the bid 3499 unless a price such as 3600 is
  // given. Reversing adds a second sell of the same volume with offset 0, which opens. The short
  // in ag2506 is closed by buying.
  const Case cases[] = {
      {"rb2505", 0, false, 0, {"rb2505 3 1 1 3499 Q 8001"}},
      {"rb2505", 5, false, 0, {"rb2505 3 1 1 3499 Q 8001"}},
      {"rb2505", 2, false, 3600, {"rb2505 2 1 1 3600 Q 8001"}},
      {"rb2505", 0, true, 0, {"rb2505 3 1 1 3499 Q 8001", "rb2505 3 1 0 3499 Q 8001"}},
      {"ag2506", 1, false, 0, {"ag2506 1 0 1 0 Q 8001"}},  // a no-value quote: at any price
      {"cu2507", 0, true, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.instrument) + " " + std::to_string(c.volume));
    at(c.instrument);
    // True is also the answer for cu2507, whose position of 0 leaves nothing to send.
    EXPECT_TRUE(requests().CloseOrReverse(positions, c.volume, c.reverse, c.price));
    EXPECT_EQ(orders(), c.sent);
  }
  at("rb2505");
  // The comma operator runs CloseOrReverse before sent().back() is read, so this looks at the
  // order just sent. Its hedge flag must match the position row's.
  EXPECT_EQ(body_of<CThostFtdcInputOrderField>(
                (requests().CloseOrReverse(positions, 0, false, 0), sent().back()))
                .CombHedgeFlag[0],
            '1');
}

TEST_F(RequestBuildersTest, QueryTradingAccountAsksForTheInvestor) {
  EXPECT_TRUE(requests().QueryTradingAccount("9999", "8001"));
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(+sent()[0].rt, TID_ReqQryTradingAccount);
  EXPECT_EQ(+sent()[0].rid, 1001u);
  EXPECT_STREQ(sent()[0].account, "8001");
  const auto q = body_of<CThostFtdcQryTradingAccountField>(sent()[0]);
  EXPECT_STREQ(q.BrokerID, "9999");
  EXPECT_STREQ(q.InvestorID, "8001");
  // The currency is left open rather than filled with a default.
  EXPECT_STREQ(q.CurrencyID, "");
  link_recorder().request_result = -1;
  EXPECT_FALSE(requests().QueryTradingAccount("9999", "8001"));
}

// The guard: three conditions, both operators, a value too small to count, an account
// without a rule between two with rules; orders are cancelled first, positions closed in
// the next pass.
TEST_F(RequestBuildersTest, CheckForcedCloseCancelsFirstAndClosesNext) {
  struct Account {
    const char* id;
    const char* condition;
    const char* op;
    double threshold;
    double close_profit;
    double position_profit;
    bool acts;
  };
  // A1 acts because -150 < -100, A3 because 600 > 500, and A4 because the sum -60 + -50 = -110 is
  // below -100. A5 would satisfy 0.0005 > -100 but is too small to count. A6 fails as -50 is not
  // below -100, and A8 has an operator the guard does not act on.
  const Account accounts[] = {
      {"A1", "平仓盈亏", "<", -100, -150, 0, true},
      {"A2", "", "", 0, -1e6, -1e6, false},  // no rule
      {"A3", "持仓盈亏", ">", 500, 0, 600, true},
      {"A4", "平仓+持仓盈亏", "<", -100, -60, -50, true},
      {"A5", "平仓+持仓盈亏", ">", -100, 0.0005, 0, false},  // |value| <= 0.001
      {"A6", "持仓盈亏", "<", -100, 0, -50, false},
      {"A7", "其他条件", "<", 0, -500, -500, false},  // not a rule
      {"A8", "平仓盈亏", "=", 0, -500, 0, false},
  };
  for (const Account& a : accounts) {
    Row rule{{"accno", Value(a.id)}};
    // For the account without a rule the three rule fields stay unset, so the guard also meets
    // nulls here, not just empty texts.
    if (*a.condition) {
      rule["str0"] = Value(a.condition);
      rule["str1"] = Value(a.op);
      rule["dbl0"] = Value(a.threshold);
    }
    add_row(ds("mdAccountInfo"), rule);
    add_row(ds("mdTradingAccount"), {{"AccountID", Value(a.id)},
                                     {"CloseProfit", Value(a.close_profit)},
                                     {"PositionProfit", Value(a.position_profit)}});
    // Every account gets both a working order and a position, so an account that stays quiet does
    // so because of its rule and not for want of something to act on.
    add_row(ds("mdOrder"), {{"InvestorID", Value(a.id)},
                            {"OrderStatus", Value("3")},
                            {"InstrumentID", Value("rb2505")},
                            {"InsertTime", Value("09:00:00")}});
    position(a.id, "rb2505", "2", 1);
  }
  // Parks the cursor on a row in the middle. The guard must leave it there, as checked after the
  // first pass.
  ds("mdTradingAccount").move_to(2);
  // Reduces the requests to type and account and sorts them, so the expectations do not depend on
  // the order in which accounts are handled.
  auto pass = [&] {
    std::vector<std::string> out;
    for (const st_cpack& p : sent()) out.push_back(std::to_string(p.rt) + " " + p.account);
    link_recorder().requests.clear();
    std::sort(out.begin(), out.end());
    return out;
  };
  dm_->CheckForcedClose();
  EXPECT_EQ(pass(), (std::vector<std::string>{"600012 A1", "600012 A3", "600012 A4"}));
  EXPECT_EQ(ds("mdTradingAccount").row(), 2);
  // The cancels took effect: nothing left to cancel, so the positions close.
  Dataset& orders = ds("mdOrder");
  // The orders of all eight accounts are marked cancelled, so the quiet accounts must still be
  // left alone when just positions remain.
  for (int r = 0; r < orders.record_count(); ++r) {
    orders.move_to(r);
    orders.edit();
    orders.set_value("OrderStatus", Value("5"));
    orders.post();
  }
  dm_->CheckForcedClose();
  EXPECT_EQ(pass(), (std::vector<std::string>{"600009 A1", "600009 A3", "600009 A4"}));
}

}  // namespace
