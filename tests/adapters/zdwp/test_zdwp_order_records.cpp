// ZhiDa order records: the status posted and the traded volume counted from the fills
// agree in every record, whatever order the library's messages come in; fills without a
// usable volume are refused; a finished order stays finished; only a cancel request is
// answered; orders without a readable number are kept apart.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "adapters/zdwp/zd_tables.h"
#include "tests/adapters/order_record_checks.h"
#include "tests/adapters/zdwp/zdwp_test_support.h"

namespace zdwp_test {
namespace {

// One message of an order of 5 lots (number "12", request 300): O1 with a status (405),
// O3 with a trade id and a volume, C1 (the cancelled return).
struct Step {
  const char* type;
  const char* value;     // O1: tag 405; O3: tag 315
  const char* trade_id;  // O3 only
};

struct Sequence {
  const char* name;
  std::vector<Step> steps;
  char status;  // of the last order record
  int traded;
  size_t trades;  // 400004 records posted
};

const Sequence kSequences[] = {
    {"FullFillStatusFirst", {{"O1", "2", ""}, {"O1", "4", ""}, {"O3", "5", "T1"}}, '0', 5, 1},
    {"PartialFillStatusFirst", {{"O1", "2", ""}, {"O1", "3", ""}, {"O3", "2", "T1"}}, '1', 2, 1},
    {"CancelAfterPartialFill",
     {{"O1", "2", ""}, {"O3", "2", "T1"}, {"O1", "3", ""}, {"C1", "", ""}},
     '2',
     2,
     1},
    {"FillBeforeTheOrder", {{"O3", "3", "T1"}, {"O1", "2", ""}, {"O3", "2", "T2"}}, '0', 5, 2},
    {"FillAfterTheCancel", {{"O1", "2", ""}, {"C1", "", ""}, {"O3", "2", "T1"}}, '2', 2, 1},
    {"FillVolumeNotANumber", {{"O1", "2", ""}, {"O3", "abc", "T1"}, {"O3", "5", "T1"}}, '0', 5, 1},
    {"FillVolumeZeroOrNegative",
     {{"O1", "2", ""}, {"O3", "0", "T1"}, {"O3", "-2", "T2"}, {"O3", "99999999999", "T3"}},
     '3',
     0,
     0},
    {"FillsPastTheVolume", {{"O1", "2", ""}, {"O3", "4", "T1"}, {"O3", "4", "T2"}}, '0', 5, 2},
};

// Names the case in test names and failure messages.
void PrintTo(const Sequence& c, std::ostream* os) { *os << c.name; }

class ZdwpOrderRecords : public ZdwpTest, public ::testing::WithParamInterface<Sequence> {
 protected:
  static void Send(CZDWPReporter* r, const Step& s) {
    const std::string type = s.type;
    if (type == "O1") {
      Feed(r, "O1",
           {{12, "8001"},
            {11, "8001HKD"},
            {301, "12"},
            {300, "OS12"},
            {306, "HKEX"},
            {307, "HSI1612"},
            {308, "1"},
            {309, "5"},
            {310, "21000"},
            {405, s.value},
            {305, "300"},
            {404, "00000"}});
    } else if (type == "O3") {
      Feed(r, "O3",
           {{12, "8001"},
            {11, "8001HKD"},
            {301, "12"},
            {300, "OS12"},
            {304, s.trade_id},
            {306, "HKEX"},
            {307, "HSI1612"},
            {308, "1"},
            {315, s.value},
            {313, "21000"},
            {404, "00000"}});
    } else {
      Feed(r, "C1", {{12, "8001"}, {301, "12"}, {300, "OS12"}, {309, "5"}, {404, "00000"}});
    }
  }
};

TEST_P(ZdwpOrderRecords, StatusAndTradedVolumeAgreeInEveryRecord) {
  const Sequence& c = GetParam();
  CZDWPReporter* r = Trading();
  for (const Step& s : c.steps) Send(r, s);
  const auto returns = Posted(TID_OnRtnOrder);
  ASSERT_FALSE(returns.empty());
  for (uint32_t rt : {TID_OnRtnOrder, TID_ReqQryOrder})
    for (const st_cpack& p : Posted(rt)) {
      const auto o = body_of<CThostFtdcOrderField>(p);
      EXPECT_TRUE(adapter_test::status_agrees_with_traded(o))
          << "status " << o.OrderStatus << " traded " << o.VolumeTraded << " left "
          << o.VolumeTotal;
    }
  const auto last = body_of<CThostFtdcOrderField>(returns.back());
  EXPECT_EQ(last.OrderStatus, c.status);
  EXPECT_EQ(last.VolumeTraded, c.traded);
  const auto trades = Posted(TID_OnRtnTrade);
  EXPECT_EQ(trades.size(), c.trades);
  for (const st_cpack& t : trades) EXPECT_GT(body_of<CThostFtdcTradeField>(t).Volume, 0);
  // Nobody asked for a cancel: no cancel answer.
  EXPECT_TRUE(Posted(TID_ReqOrderAction).empty());
}

INSTANTIATE_TEST_SUITE_P(Sequences, ZdwpOrderRecords, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZdwpTest, OrdersWithoutAReadableNumberAreKeptApart) {
  CZDWPReporter* r = Trading();
  for (const char* number : {"abc", "", "0"}) {
    Feed(r, "O1",
         {{12, "8001"},
          {301, number},
          {307, "HSI1612"},
          {308, "1"},
          {309, "2"},
          {405, "2"},
          {305, "310"},
          {404, "00000"}});
  }
  EXPECT_EQ(Posted(TID_OnRtnOrder).size(), 3u);
  {
    zd::Tables& t = zd::tables();
    CPCritSec lock(&t.order_lock);
    EXPECT_EQ(t.orders.size(), 3u);
    for (const auto& [key, order] : t.orders) {
      EXPECT_EQ(key.second[0], '?') << key.second;
      EXPECT_EQ(order.record.BrokerOrderSeq, 0);
    }
  }
  // A cancel of order 0 finds none of them: refused here, nothing sent.
  st_cpack cancel = adapter_test::make_request(TID_ReqOrderAction, "8001", 311);
  CThostFtdcInputOrderActionField action{};
  action.OrderActionRef = 0;
  put_body(cancel, action);
  const size_t sent = LastLibrary()->sent.size();
  r->DoRequest(&cancel);
  EXPECT_EQ(LastLibrary()->sent.size(), sent);
  EXPECT_EQ(+Posted(TID_ReqOrderAction).at(0).error_id, 999);
}

}  // namespace
}  // namespace zdwp_test
