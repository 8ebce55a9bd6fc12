// The settlement statement over a loopback session: pieces of a fixed size that join to
// the statement byte for byte, even where a cut falls inside a GBK character; what the
// statement reports after a day's transfers and trades; other trading days.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/gbk.h"
#include "tests/sim/broker_test_fixture.h"

namespace simbroker::test {
namespace {

constexpr size_t kPiece = 500;

// The order account named with 260 Chinese characters, one ASCII letter, and 260 more:
// the name (early in the statement's head) covers the cuts at 500 and at 1000 bytes, and
// the letter shifts the characters by one byte between them, so one of the two cuts
// falls between the two bytes of a character wherever the name starts.
class SettlementTest : public BrokerTest {
 protected:
  void SetUp() override {
    SimBrokerConfig config = TestConfig();
    std::string name;
    for (int i = 0; i < 260; ++i) name += "测";
    name += "A";
    for (int i = 0; i < 260; ++i) name += "试";
    for (AccountSpec& a : config.accounts) {
      if (a.investor_id == kTrader) a.name = name;
    }
    broker_ = std::make_unique<SimBroker>(config);
    ASSERT_TRUE(broker_->Start(0));
  }

  std::vector<Frame> QueryStatement(BrokerClient& c, const std::string& day, int32_t id) {
    CThostFtdcQrySettlementInfoField q{};
    Put(q.BrokerID, kBroker);
    Put(q.InvestorID, kTrader);
    Put(q.TradingDay, day);
    c.Send(kind::kReqQrySettlementInfo, id, q);
    return c.TakeAnswers(kind::kReqQrySettlementInfo, id);
  }
};

// Whether a cut after `at` bytes falls inside a GBK character of text.
bool CutsACharacter(const std::string& text, size_t at) {
  size_t i = 0;
  while (i < at) i += static_cast<unsigned char>(text[i]) >= 0x81 ? 2 : 1;
  return i != at;
}

TEST_F(SettlementTest, PiecesJoinToTheStatementByteForByte) {
  auto c = Trader();
  // A day with a deposit, an opening trade and a close of yesterday's cu2502 at 72500
  // (yesterday's settlement 72000, 5 per point: 2500 realised).
  CThostFtdcReqTransferField deposit{};
  Put(deposit.BankID, kBankId);
  Put(deposit.BankPassWord, kBankPassword);
  Put(deposit.Password, kFundPassword);
  deposit.TradeAmount = 8888;
  c->Send(kind::kReqFromBankToFutureByFuture, 1, deposit);
  ASSERT_EQ(c->TakeAnswers(kind::kReqFromBankToFutureByFuture, 1)[0].error_id(), 0);
  SetTouch("cu2502", 72500, 5, 72510, 5);
  c->Send(kind::kReqOrderInsert, 2, MakeOrder("cu2502", '1', '1', 72500, 1, "1"));
  c->Send(kind::kReqOrderInsert, 3, MakeOrder("cu2502", '0', '0', 72510, 2, "2"));
  ASSERT_TRUE(c->Take([](const Frame& f) {
    return f.kind() == kind::kRtnOrder && f.As<CThostFtdcOrderField>().OrderStatus == '0' &&
           std::string(f.As<CThostFtdcOrderField>().OrderRef) == "2";
  }));

  std::vector<Frame> pieces = QueryStatement(*c, "", 4);
  ASSERT_GE(pieces.size(), 3u);
  std::string joined;
  bool cut_inside = false;
  for (size_t i = 0; i < pieces.size(); ++i) {
    auto piece = pieces[i].As<CThostFtdcSettlementInfoField>();
    EXPECT_EQ(piece.SequenceNo, static_cast<int>(i + 1));
    EXPECT_STREQ(piece.TradingDay, kDay);
    EXPECT_STREQ(piece.InvestorID, kTrader);
    EXPECT_EQ(pieces[i].header.last, i + 1 == pieces.size() ? 1 : 0);
    size_t n = strnlen(piece.Content, sizeof(piece.Content));
    if (i + 1 < pieces.size()) {
      EXPECT_EQ(n, kPiece);
    }
    joined.append(piece.Content, n);
    if (i + 1 < pieces.size()) cut_inside = cut_inside || CutsACharacter(joined, joined.size());
  }
  EXPECT_TRUE(cut_inside);
  std::string expected = utf8_to_gbk(*broker_->SettlementStatement(kTrader));
  ASSERT_EQ(joined.size(), expected.size());
  EXPECT_TRUE(joined == expected);

  std::string text = gbk_to_utf8(joined);
  EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos);  // whole characters once joined
  for (const char* part :
       {"交易结算单", "资金状况", "出入金明细", "成交记录", "平仓明细", "持仓明细", "持仓汇总"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
  EXPECT_NE(text.find("银行转期货"), std::string::npos);
  EXPECT_NE(text.find("8888.00"), std::string::npos);
  // The closed lot: opened at 71000, closed at 72500, 2500 realised by date.
  size_t closed = text.find("平仓明细");
  ASSERT_NE(closed, std::string::npos);
  std::string closed_part = text.substr(closed, text.find("持仓明细") - closed);
  EXPECT_NE(closed_part.find("71000.000"), std::string::npos) << closed_part;
  EXPECT_NE(closed_part.find("2500.00"), std::string::npos) << closed_part;
  // Two of yesterday's lots and today's two remain open.
  auto lots = broker_->GetPositionDetails(kTrader);
  int cu_yesterday = 0, cu_today = 0;
  for (const PositionDetail& lot : lots) {
    if (lot.instrument == "cu2502") (lot.today ? cu_today : cu_yesterday) += lot.volume;
  }
  EXPECT_EQ(cu_yesterday, 2);
  EXPECT_EQ(cu_today, 2);
}

TEST_F(SettlementTest, TheTradingDayByNameGivesTheSameStatementAndAnotherDayNone) {
  auto c = Trader();
  std::vector<Frame> by_name = QueryStatement(*c, kDay, 1);
  std::vector<Frame> latest = QueryStatement(*c, "", 2);
  ASSERT_EQ(by_name.size(), latest.size());
  ASSERT_GT(by_name.size(), 1u);
  for (size_t i = 0; i < by_name.size(); ++i) EXPECT_EQ(by_name[i].payload, latest[i].payload);

  std::vector<Frame> other_day = QueryStatement(*c, "20250102", 3);
  ASSERT_EQ(other_day.size(), 1u);
  EXPECT_EQ(other_day[0].record_size(), 0u);
  EXPECT_FALSE(other_day[0].has_error());
}

TEST_F(SettlementTest, ConfirmationIsAnsweredAndThenFoundByItsQuery) {
  auto c = Trader();
  CThostFtdcQrySettlementInfoConfirmField q{};
  c->Send(kind::kReqQrySettlementInfoConfirm, 1, q);
  auto before = c->TakeAnswers(kind::kReqQrySettlementInfoConfirm, 1);
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0].record_size(), 0u);

  CThostFtdcSettlementInfoConfirmField confirm{};
  Put(confirm.BrokerID, kBroker);
  Put(confirm.InvestorID, kTrader);
  Put(confirm.ConfirmDate, kDay);
  Put(confirm.ConfirmTime, "08:31:00");
  c->Send(kind::kReqSettlementInfoConfirm, 2, confirm);
  auto confirmed = c->TakeAnswers(kind::kReqSettlementInfoConfirm, 2);
  ASSERT_EQ(confirmed.size(), 1u);
  EXPECT_FALSE(confirmed[0].has_error());

  auto other = Trader();  // the confirmation belongs to the account, not the session
  other->Send(kind::kReqQrySettlementInfoConfirm, 3, q);
  auto after = other->TakeAnswers(kind::kReqQrySettlementInfoConfirm, 3);
  ASSERT_EQ(after.size(), 1u);
  auto f = after[0].As<CThostFtdcSettlementInfoConfirmField>();
  EXPECT_STREQ(f.ConfirmDate, kDay);
  EXPECT_STREQ(f.ConfirmTime, "08:31:00");
  EXPECT_STREQ(f.InvestorID, kTrader);
}

}  // namespace
}  // namespace simbroker::test
