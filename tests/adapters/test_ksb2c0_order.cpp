// Kingstar B2C order entries: status mapping and the order return built from an entry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "adapters/ksb2c0/b2c_order.h"

namespace {

// The two strings are parallel tables: the character at index i of b2c must map to the one at
// index i of ctp. For example 'p' at index 8 gives '1'. A new status needs an entry at the same
// position in both.
TEST(B2cOrder, MapOrderStatus) {
  const char* b2c = "abcdefgnpqh";
  const char* ctp = "3205x55b14a";
  for (size_t i = 0; i < strlen(b2c); ++i)
    EXPECT_EQ(map_order_status(b2c[i]), ctp[i]) << "status " << b2c[i];
  // strlen stops before the terminator, so the zero status needs its own check. It maps to 'a', as
  // 'h' does.
  EXPECT_EQ(map_order_status(0), 'a');
  for (char c : std::string("bcdqe")) EXPECT_TRUE(is_final_b2c_status(c)) << c;
  // 'f' and 'g' map to '5' just as the final 'd' does, so finality has to be asked of the entry's
  // own letter and cannot be derived from the mapped status.
  for (char c : std::string("afgnph")) EXPECT_FALSE(is_final_b2c_status(c)) << c;
  EXPECT_FALSE(is_final_b2c_status(0));
}

// The conversion test repeats these values as literals, so a change here has to be made there too.
// The other tests overwrite only the fields they examine.
B2COrder sample_order() {
  B2COrder o;
  strcpy(o.account, "8001");
  strcpy(o.user, "op1");
  o.order_number = 345;
  strcpy(o.system_number, "9900123");
  o.exchange = 'A';
  strcpy(o.instrument, "cu2501");
  o.status = 'p';
  o.direction = '1';
  o.offset = '2';
  o.hedge = '1';
  o.volume = 5;
  o.price = 71230.5;
  o.traded_volume = 2;
  strcpy(o.client_id, "C01");
  strcpy(o.insert_date, "20261217");
  strcpy(o.insert_time, "09:01:02");
  strcpy(o.cancel_time, "09:03:04");
  o.price_type = '0';
  o.time_condition = '1';
  o.stop_price = 1.5;
  strcpy(o.order_ref, "77");
  o.sequence_number = 9;
  return o;
}

TEST(B2cOrder, ToOrderFieldCopiesAndConverts) {
  CThostFtdcOrderField f = to_order_field(sample_order());
  EXPECT_STREQ(f.InvestorID, "8001");
  EXPECT_STREQ(f.UserID, "op1");
  // The order number 345 lands in two places: as a number here and as text in OrderLocalID.
  EXPECT_EQ(f.BrokerOrderSeq, 345);
  EXPECT_STREQ(f.OrderLocalID, "345");
  EXPECT_STREQ(f.OrderSysID, "9900123");
  EXPECT_STREQ(f.ExchangeID, "SHFE");  // the exchange id, never the letter
  EXPECT_STREQ(f.InstrumentID, "cu2501");
  EXPECT_EQ(f.OrderStatus, '1');
  EXPECT_EQ(f.Direction, '1');
  EXPECT_EQ(f.CombOffsetFlag[0], '3');
  EXPECT_EQ(f.CombHedgeFlag[0], '3');
  EXPECT_EQ(f.VolumeTotalOriginal, 5);
  EXPECT_DOUBLE_EQ(f.LimitPrice, 71230.5);
  EXPECT_EQ(f.VolumeTraded, 2);
  EXPECT_STREQ(f.ClientID, "C01");
  EXPECT_STREQ(f.InsertDate, "20261217");
  EXPECT_STREQ(f.InsertTime, "09:01:02");
  EXPECT_STREQ(f.CancelTime, "09:03:04");
  EXPECT_EQ(f.OrderPriceType, '2');
  EXPECT_EQ(f.TimeCondition, '1');
  EXPECT_DOUBLE_EQ(f.StopPrice, 1.5);
  EXPECT_STREQ(f.OrderRef, "77");
  EXPECT_EQ(f.SequenceNo, 9);
  EXPECT_STREQ(f.BusinessUnit, "KST");
  // An entry alone knows no login, so front and session stay 0 here; an order return from the
  // logged-in reporter carries both.
  EXPECT_EQ(f.FrontID, 0);
  EXPECT_EQ(f.SessionID, 0);
}

TEST(B2cOrder, ToOrderFieldLetterTables) {
  // The first five letters of a row go into the entry and the last five are expected back, in the
  // same order. Letters without a counterpart become 'x' for direction, offset and hedge, while
  // price type falls to '4' and time condition to '3'.
  struct Case {
    char direction, offset, hedge, price_type, time_condition;
    char ctp_direction, ctp_offset, ctp_hedge, ctp_price_type, ctp_time_condition;
  } cases[] = {
      {'0', '0', '0', '0', '0', '0', '0', '1', '2', '3'},
      {'1', '1', '1', '1', '1', '1', '1', '3', '4', '1'},
      {'7', '2', '9', '2', ' ', 'x', '3', 'x', '3', '3'},
      {'x', '5', 0, '3', 0, 'x', 'x', 'x', '4', '3'},
      {'0', 0, '0', '4', '1', '0', 'x', '1', '4', '1'},
  };
  for (const auto& c : cases) {
    B2COrder o = sample_order();
    o.direction = c.direction;
    o.offset = c.offset;
    o.hedge = c.hedge;
    o.price_type = c.price_type;
    o.time_condition = c.time_condition;
    CThostFtdcOrderField f = to_order_field(o);
    EXPECT_EQ(f.Direction, c.ctp_direction);
    EXPECT_EQ(f.CombOffsetFlag[0], c.ctp_offset);
    EXPECT_EQ(f.CombHedgeFlag[0], c.ctp_hedge);
    EXPECT_EQ(f.OrderPriceType, c.ctp_price_type);
    EXPECT_EQ(f.TimeCondition, c.ctp_time_condition);
  }
}

TEST(B2cOrder, SystemNumberStartingWithZeroIsEmptied) {
  struct Case {
    const char* system_number;
    const char* expected;
  } cases[] = {{"0000123", ""}, {"123", "123"}, {"", ""}};
  // A leading zero drops the whole number, not just the zeros: "0000123" gives "" and not "123".
  for (const auto& c : cases) {
    B2COrder o = sample_order();
    strcpy(o.system_number, c.system_number);
    EXPECT_STREQ(to_order_field(o).OrderSysID, c.expected) << c.system_number;
  }
}

TEST(B2cOrder, FullWidthTextsAreReadWithinTheirWidths) {
  B2COrder o = sample_order();
  memset(o.instrument, 'z', sizeof o.instrument);  // no terminator
  memset(o.order_ref, '7', sizeof o.order_ref);
  CThostFtdcOrderField f = to_order_field(o);
  EXPECT_EQ(std::string(f.InstrumentID), std::string(sizeof o.instrument, 'z'));
  // The entry's reference fills its array without a terminator, so the copy must stop one byte
  // short of the target to leave room for its own.
  EXPECT_EQ(strlen(f.OrderRef), sizeof f.OrderRef - 1);
  EXPECT_EQ(f.ClientID[0], 'C');
}

}  // namespace
