// An engine with one order account (8001) following sample accounts, on a fake clock,
// with the broker's side played by the test: it reads the hedge orders and cancels the
// engine sent to the in-process gateway and feeds back answers and order returns.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/ctp/ctp_fields.h"
#include "common/clock.h"
#include "common/gbk.h"
#include "common/text_helpers.h"
#include "copytrade/record_routing.h"
#include "tests/copytrade/engine_fixture.h"

namespace copytrade_test {

inline constexpr const char* kOrderAccount = "8001";
inline constexpr const char* kSampleAccount = "9001";
inline constexpr const char* kDay = "20250102";

inline uint64_t& FakeNowMs() {
  static uint64_t now = 0;
  return now;
}
// When set, every read of the clock moves it on by 1 ms (time passes while a pass runs).
inline bool& FakeClockTicks() {
  static bool ticks = false;
  return ticks;
}
inline uint64_t FakeClock() { return FakeClockTicks() ? FakeNowMs()++ : FakeNowMs(); }

// Every 900203 the engine reported, its vsmess as UTF-8.
struct ReportLog {
  static std::vector<std::string>& Texts() {
    static auto* texts = new std::vector<std::string>();
    return *texts;
  }
  static void CV_STDCALL Callback(st_cpack* record) {
    if (record->rt == TID_GDLog)
      Texts().push_back(gbk_to_utf8(record->body.vsmess, sizeof record->body.vsmess));
  }
  // The reports holding the text.
  static std::vector<std::string> With(const std::string& part) {
    std::vector<std::string> out;
    for (const std::string& t : Texts())
      if (t.find(part) != std::string::npos) out.push_back(t);
    return out;
  }
};

// A sample order as another terminal places it (statuses as the broker reports them).
struct SampleOrder {
  std::string investor = kSampleAccount;
  std::string instrument = "m2405";
  int seq = 11;
  char direction = '0';
  char offset = '0';
  double price = 3500.0;
  int volume = 2;
  char status = '3';
  char submit_status = '3';
  std::string business_unit;
  std::string day = kDay;

  CThostFtdcOrderField Field() const {
    CThostFtdcOrderField order = Order(day, investor, instrument, seq);
    order.Direction = direction;
    order.CombOffsetFlag[0] = offset;
    order.CombHedgeFlag[0] = '1';
    order.LimitPrice = price;
    order.VolumeTotalOriginal = volume;
    order.OrderStatus = status;
    order.OrderSubmitStatus = submit_status;
    copy_field(order.BusinessUnit, business_unit.c_str());
    copy_field(order.OrderSysID, ("      " + std::to_string(seq)).c_str());
    return order;
  }
  st_cpack Record() const { return OrderReturnRecord(Field()); }
};

// A trade of a sample order.
struct SampleTrade {
  std::string investor = kSampleAccount;
  std::string instrument = "m2405";
  int seq = 11;
  std::string trade_id = "T1";
  char direction = '0';
  char offset = '0';
  double price = 3501.0;
  int volume = 1;
  std::string day = kDay;

  CThostFtdcTradeField Field() const {
    CThostFtdcTradeField trade = {};
    copy_field(trade.TradingDay, day.c_str());
    copy_field(trade.InvestorID, investor.c_str());
    copy_field(trade.UserID, investor.c_str());
    copy_field(trade.InstrumentID, instrument.c_str());
    copy_field(trade.OrderSysID, ("      " + std::to_string(seq)).c_str());
    copy_field(trade.TradeID, trade_id.c_str());
    trade.BrokerOrderSeq = seq;
    trade.Direction = direction;
    trade.OffsetFlag = offset;
    trade.HedgeFlag = '1';
    trade.Price = price;
    trade.Volume = volume;
    return trade;
  }
  st_cpack Record() const { return TradeReturnRecord(Field()); }
};

class HedgeEngine : public FollowEngine {
 protected:
  HedgeEngine() {
    FakeNowMs() = 1000000;
    FakeClockTicks() = false;
    set_clock_source(&FakeClock);
    ReportLog::Texts().clear();
    reports_.Register(&ReportLog::Callback);
    Dispatch(InstrumentRecord("m2405", 1.0, true, "DCE"));
    Dispatch(InstrumentRecord("rb2405", 1.0, true, "SHFE"));
    Dispatch(InstrumentRecord("sc2405", 0.1, true, "INE"));
    Dispatch(InstrumentRecord("IF2401", 0.2, true, "CFFEX"));
    Dispatch(InstrumentRecord("IF2402", 0.2, true, "CFFEX"));
    FakeGateway::Reset();
  }
  ~HedgeEngine() override { set_clock_source(nullptr); }

  // The order account follows the row's sample account and runs.
  void Follow(const SetParamRow& row) {
    Dispatch(SetParamRecord(row));
    Dispatch(ControlRecord(TID_GDStart, row.order_account));
  }
  static SetParamRow Row() { return SetParamRow(kOrderAccount, kSampleAccount); }
  StrategyGD& Gd() { return *Instance(kOrderAccount); }

  void Timer() { Dispatch(Record(kTimerType)); }
  void Advance(uint64_t ms) { FakeNowMs() += ms; }

  // The bodies of the records of type rt sent to the gateway, in sending order.
  template <class Rec>
  static std::vector<Rec> SentBodies(uint32_t rt) {
    std::vector<Rec> out;
    for (const st_cpack& r : FakeGateway::SentOfType(rt)) {
      Rec body;
      get_body(r, &body);
      out.push_back(body);
    }
    return out;
  }
  // How many subscriptions (500003) of the instrument were sent to the gateway.
  static size_t SubscriptionsOf(const std::string& instrument) {
    size_t n = 0;
    for (const st_cpack& r : FakeGateway::SentOfType(TID_SubscribeMarketData))
      if (instrument == r.body.vsvarstr0) ++n;
    return n;
  }
  static std::vector<CThostFtdcInputOrderField> Orders() {
    return SentBodies<CThostFtdcInputOrderField>(TID_ReqOrderInsert);
  }
  static std::vector<CThostFtdcInputOrderActionField> Cancels() {
    return SentBodies<CThostFtdcInputOrderActionField>(TID_ReqOrderAction);
  }
  static CThostFtdcInputOrderField LastOrder() {
    auto orders = Orders();
    EXPECT_FALSE(orders.empty());
    return orders.empty() ? CThostFtdcInputOrderField{} : orders.back();
  }

  // The broker's order return for the hedge sent under request id rid.
  CThostFtdcOrderField HedgeReturn(int rid, char status, int traded, int seq) {
    CThostFtdcInputOrderField input = {};
    for (const CThostFtdcInputOrderField& o : Orders())
      if (o.RequestID == rid) input = o;
    EXPECT_EQ(input.RequestID, rid) << "no hedge order sent under " << rid;
    CThostFtdcOrderField order = Order(kDay, kOrderAccount, input.InstrumentID, seq);
    copy_field(order.BrokerID, "9999");
    copy_field(order.OrderRef, std::to_string(seq + 100).c_str());
    copy_field(order.ExchangeID, "DCE");
    copy_field(order.OrderSysID, ("      " + std::to_string(seq)).c_str());
    order.FrontID = 1;
    order.SessionID = 5;
    order.RequestID = rid;
    order.Direction = input.Direction;
    order.CombOffsetFlag[0] = input.CombOffsetFlag[0];
    order.LimitPrice = input.LimitPrice;
    order.VolumeTotalOriginal = input.VolumeTotalOriginal;
    order.VolumeTraded = traded;
    order.VolumeTotal = input.VolumeTotalOriginal - traded;
    order.OrderStatus = status;
    order.OrderSubmitStatus = '3';
    return order;
  }
  void Return(int rid, char status, int traded, int seq) {
    Dispatch(OrderReturnRecord(HedgeReturn(rid, status, traded, seq)));
  }
  // The adapter's answer to the hedge order sent under rid (error_id 0: accepted).
  void Answer(int rid, int error_id) {
    CThostFtdcInputOrderField input = {};
    for (const CThostFtdcInputOrderField& o : Orders())
      if (o.RequestID == rid) input = o;
    copy_field(input.UserID, kOrderAccount);
    copy_field(input.OrderRef, "77");
    st_cpack record = Record(TID_ReqOrderInsert);
    record.rid = static_cast<uint32_t>(rid);
    record.error_id = error_id;
    record.success = error_id == 0 ? 1 : 0;
    put_body(record, input);
    if (error_id != 0) put_gbk(record.body.vsmess, "资金不足");
    Dispatch(record);
  }
  // The broker's refusal of the i-th cancel the engine sent: its answer (600012) and/or
  // its error return (400006), as the broker sends both for one refusal.
  void RefuseCancel(size_t i, bool answer, bool error_return) {
    std::vector<st_cpack> sent = FakeGateway::SentOfType(TID_ReqOrderAction);
    ASSERT_LT(i, sent.size());
    CThostFtdcInputOrderActionField action;
    get_body(sent[i], &action);
    if (answer) {
      st_cpack record = Record(TID_ReqOrderAction);
      record.rid = sent[i].rid;
      record.error_id = 26;
      put_body(record, action);
      put_gbk(record.body.vsmess, "报单已全成交或已撤销，不能再撤");
      Dispatch(record);
    }
    if (error_return) {
      CThostFtdcOrderActionField refused = {};
      copy_field(refused.InvestorID, action.InvestorID);
      copy_field(refused.UserID, action.UserID);
      copy_field(refused.OrderSysID, action.OrderSysID);
      copy_field(refused.ExchangeID, action.ExchangeID);
      refused.OrderActionRef = action.OrderActionRef;
      refused.RequestID = action.RequestID;
      refused.OrderActionStatus = 'c';
      st_cpack record = Record(TID_OnErrRtnOrderAction);
      record.error_id = 26;
      put_body(record, refused);
      Dispatch(record);
    }
  }
  // The broker's answer to the last order query (600017) the engine sent: one record per
  // order, the last one marked last (one empty record when there is none).
  void AnswerOrderQuery(const std::vector<CThostFtdcOrderField>& orders) {
    std::vector<st_cpack> queries = FakeGateway::SentOfType(TID_ReqQryOrder);
    ASSERT_FALSE(queries.empty()) << "no order query was sent";
    for (size_t i = 0; i == 0 || i < orders.size(); ++i) {
      st_cpack record = Record(TID_ReqQryOrder);
      record.rid = queries.back().rid;
      copy_field(record.account, kOrderAccount);
      record.more = i + 1 < orders.size() ? 1 : 0;
      if (i < orders.size()) put_body(record, orders[i]);
      Dispatch(record);
    }
  }
  HedgeOrder* Hedge(int rid) {
    auto it = Gd().hedge_orders.find(rid);
    return it == Gd().hedge_orders.end() ? nullptr : &it->second;
  }
};

}  // namespace copytrade_test
