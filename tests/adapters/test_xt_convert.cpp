// The XT record conversions: an order insert into an XT ordinary order, and XT's order
// statuses into CTP's.
#include <gtest/gtest.h>

#include "adapters/xt/xt_convert.h"
#include "common/text_helpers.h"

namespace {

// Checks the pure conversions between CTP and XT records, with no API or session involved. An
// order insert goes one way, through to_ordinary_order; order statuses, order details and
// positions come back the other way. The tests are tables of input and expected code, and they
// include values outside the known set to pin down the defaults. This helper builds a valid order
// in which only the codes under test vary.
CThostFtdcInputOrderField input(char direction, char offset, char price_type = '2',
                                char hedge = '1') {
  CThostFtdcInputOrderField o{};
  copy_field(o.InvestorID, "8001");
  copy_field(o.InstrumentID, "cu1105");
  o.Direction = direction;
  o.CombOffsetFlag[0] = offset;
  o.CombHedgeFlag[0] = hedge;
  o.OrderPriceType = price_type;
  o.LimitPrice = 70010;
  o.VolumeTotalOriginal = 3;
  return o;
}

// Closing codes depend on direction: selling closes with 6 and buying with 8, and offset '4' takes
// the next number, 7 or 9. The other closing offsets share the plain close code. The default for
// unknown input is 0, the same as buy open, so a result of 0 alone does not show that the input
// was recognised.
TEST(XtConvert, OperationTypeFollowsDirectionAndOffset) {
  struct Case {
    char direction, offset;
    int operation;
  } cases[] = {
      {'0', '0', 0},                                // buy open
      {'1', '0', 3},                                // sell open
      {'1', '1', 6},                                // sell close
      {'1', '3', 6},                                // sell close today
      {'1', '2', 6},                                // sell forced close
      {'1', '4', 7},                                // sell close yesterday
      {'0', '1', 8},                                // buy close
      {'0', '3', 8},                                // buy close today
      {'0', '5', 8}, {'0', '6', 8}, {'0', '4', 9},  // buy close yesterday
      {'0', '9', 0},                                // unknown offset: the XT default
      {'x', '1', 0},                                // unknown direction: the XT default
  };
  for (const Case& c : cases) {
    xti::COrdinaryOrder x = xt_convert::to_ordinary_order(input(c.direction, c.offset), "SHFE");
    EXPECT_EQ(x.operation_type, c.operation) << c.direction << c.offset;
  }
}

// The market is taken from the second argument, not from the order record.
TEST(XtConvert, FieldsPriceTypeAndHedgeFlag) {
  xti::COrdinaryOrder x = xt_convert::to_ordinary_order(input('0', '0'), "SHFE");
  EXPECT_STREQ(x.account_id, "8001");
  EXPECT_STREQ(x.market, "SHFE");
  EXPECT_STREQ(x.instrument, "cu1105");
  EXPECT_DOUBLE_EQ(x.price, 70010);
  EXPECT_EQ(x.volume, 3);

  struct PriceCase {
    char ctp;
    int xt;
  } prices[] = {{'2', 11}, {'1', 12}, {'3', 11}};  // other values: the XT default (limit)
  for (const PriceCase& c : prices)
    EXPECT_EQ(xt_convert::to_ordinary_order(input('0', '0', c.ctp), "").price_type, c.xt) << c.ctp;

  // Known flags become their own ASCII codes: '1' is 49, '2' is 50, '3' is 51. The '5' row shows
  // this is no plain cast, since that would give 53; it falls back to 49.
  struct HedgeCase {
    char ctp;
    int xt;
  } hedges[] = {{'1', 49}, {'2', 50}, {'3', 51}, {'5', 49}};
  for (const HedgeCase& c : hedges)
    EXPECT_EQ(xt_convert::to_ordinary_order(input('0', '0', '2', c.ctp), "").hedge_flag, c.xt)
        << c.ctp;
}

// The mapping is not one to one: '5' and '8' both give '0', and unknown values give 'a', as does a
// zero byte.
TEST(XtConvert, OrderStatusTable) {
  struct Case {
    char xt, ctp;
  } cases[] = {
      {0, 'a'},   {'0', 'a'}, {'1', 'a'}, {'9', 'a'}, {':', 'a'}, {'2', '3'}, {'3', '4'},
      {'4', '2'}, {'5', '0'}, {'8', '0'}, {'6', '5'}, {'7', '1'}, {'Z', 'a'},  // a value XT never
                                                                               // defined
  };
  // The plus prints the status as a number, so the zero byte stays readable in a failure message.
  for (const Case& c : cases) EXPECT_EQ(xt_convert::order_status(c.xt), c.ctp) << +c.xt;
}

TEST(XtConvert, OrderDealAndPositionRecords) {
  xti::COrderDetail d;
  copy_field(d.account_id, "X8001");
  copy_field(d.instrument, "rb1105");
  copy_field(d.exchange, "SHFE");
  copy_field(d.order_sys_id, "  77");
  d.order_id = 12;
  d.price_type = '1';
  d.direction = '1';
  d.offset = '3';
  d.hedge_flag = '2';
  d.status = '6';
  // The two accounts differ on purpose: InvestorID must come from the XT record and UserID from
  // the argument. Direction, offset, hedge and price type pass through unchanged, while status '6'
  // becomes '5' as in the table above.
  CThostFtdcOrderField o = xt_convert::to_order(d, "8001");
  EXPECT_STREQ(o.InvestorID, "X8001");
  EXPECT_STREQ(o.UserID, "8001");
  EXPECT_STREQ(o.ExchangeID, "SHFE");
  EXPECT_EQ(o.BrokerOrderSeq, 12);
  EXPECT_EQ(o.OrderPriceType, '1');
  EXPECT_EQ(o.Direction, '1');
  EXPECT_EQ(o.CombOffsetFlag[0], '3');
  EXPECT_EQ(o.CombHedgeFlag[0], '2');
  EXPECT_EQ(o.OrderStatus, '5');

  xti::CPositionStatics p;
  copy_field(p.account_id, "X8001");
  copy_field(p.instrument, "cu1105");
  p.direction = '1';
  // With is_today false the whole volume counts as yesterday's: 4 goes to both Position and
  // YdPosition, TodayPosition stays 0 and PositionDate is '2'. Direction '1' becomes PosiDirection
  // '3', so this code is translated rather than copied.
  p.is_today = false;
  p.volume = 4;
  CThostFtdcInvestorPositionField pos = xt_convert::to_position(p);
  EXPECT_EQ(pos.PosiDirection, '3');
  EXPECT_EQ(pos.PositionDate, '2');
  EXPECT_EQ(pos.Position, 4);
  EXPECT_EQ(pos.YdPosition, 4);
  EXPECT_EQ(pos.TodayPosition, 0);
}

}  // namespace
