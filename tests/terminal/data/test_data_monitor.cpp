// The dispatcher: records through the bridge (recording link) become state and dataset
// rows after the idle step and the funds step; nothing but the service login, password
// changes and the error log before the service login; floods coalesced per batch.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <cstring>

#include "common/clock.h"
#include "common/gbk.h"
#include "common/intervals.h"
#include "common/text_helpers.h"
#include "terminal/bridge/terminal_events.h"
#include "terminal/data/data_module.h"
#include "terminal/data/data_monitor.h"
#include "terminal/data/log_window_hook.h"
#include "terminal/data/server_status.h"
#include "terminal/data/text_cipher.h"
#include "tests/support/program_folder.h"
#include "tests/terminal/support/recording_link.h"
#include "tests/terminal/support/terminal_test_support.h"

namespace {

using corvane::test::ProgramFolder;
using terminal::Dataset;
using terminal::Value;
using terminal_test::link_recorder;
using terminal_test::make_record;

template <class T>
st_cpack with_body(uint32_t rt, const T& body, uint32_t rid = 0) {
  st_cpack record = make_record(rt, rid);
  record.rec_count = 1;
  record.success = 1;
  put_body(record, body);
  return record;
}

CThostFtdcOrderField order(const char* investor, const char* user, int seq, char status) {
  CThostFtdcOrderField o{};
  std::strcpy(o.InvestorID, investor);
  std::strcpy(o.UserID, user);
  std::strcpy(o.InstrumentID, "rb2505");
  o.BrokerOrderSeq = seq;
  o.OrderStatus = status;
  std::strcpy(o.InsertDate, "20250102");
  std::strcpy(o.InsertTime, "09:00:00");
  return o;
}

CThostFtdcInvestorPositionField position(const char* investor, const char* instrument, int volume,
                                         int today) {
  CThostFtdcInvestorPositionField p{};
  std::strcpy(p.InvestorID, investor);
  std::strcpy(p.InstrumentID, instrument);
  p.PosiDirection = '2';
  p.HedgeFlag = '1';
  p.PositionDate = '1';
  p.Position = volume;
  p.TodayPosition = today;
  p.PositionCost = 35000.0 * volume;
  return p;
}

class DataMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link_recorder().reset();
    link_ = terminal_test::recording_link();
    dm_ = std::make_unique<TdmData>(folder_.path(), link_, options_);
    monitor_ = std::make_unique<TFrmDataMonitor>(*dm_);
    SetShowLogWindowHook([this] { ++log_window_shown_; });
    std::strcpy(dm_->MdLoginReq.UserID, "md01");
    dm_->OrderAccounts = {"8001", "8002"};
  }
  void TearDown() override {
    SetShowLogWindowHook({});
    ClearServerStatus();
  }
  // Hands records to the bridge and runs the event loop until the dispatcher took them
  // and its idle step ran.
  void hand_over(std::vector<st_cpack> records) {
    for (st_cpack& r : records) FutRspCallback(&r);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }
  // The same, and then until no order, trade or position waits for the trading frame.
  void deliver(std::vector<st_cpack> records) {
    hand_over(std::move(records));
    ASSERT_TRUE(terminal_test::process_events_until(
        [&] { return monitor_->PendingRecords() == 0 && !monitor_->TradingRecordsWaiting(); }));
  }
  void log_in() {
    terminal_test::mark_service_logged_in();
    ASSERT_TRUE(terminal_test::process_events_until([&] { return dm_->ServiceLoggedIn; }));
  }
  Dataset& ds(const char* name) { return dm_->ds(name); }
  std::vector<std::string> column(const char* dataset, const char* field) {
    Dataset& d = ds(dataset);
    std::vector<std::string> out;
    for (int r = 0; r < d.record_count(); ++r)
      out.push_back(d.display_text_at(r, d.field_index(field)));
    return out;
  }

  ProgramFolder folder_;
  LibraryLink link_;
  TIniOptions options_;
  std::unique_ptr<TdmData> dm_;
  std::unique_ptr<TFrmDataMonitor> monitor_;
  int log_window_shown_ = 0;
};

TEST_F(DataMonitorTest, BeforeTheServiceLoginOnlyTheLoginPasswordChangesAndErrorsCount) {
  CThostFtdcDepthMarketDataField quote{};
  std::strcpy(quote.InstrumentID, "rb2505");
  st_cpack push_error = make_record(TID_OnRtnOrder, 0, "8001");
  push_error.error_id = 5;
  st_cpack answer_error = make_record(TID_ReqOrderInsert, 77, "8001");
  answer_error.error_id = 6;
  put_gbk(answer_error.body.vsmess, "资金不足");
  deliver({with_body(TID_OnRtnDepthMarketData, quote),
           with_body(TID_OnRtnOrder, order("8001", "8001", 1, '3')),
           make_record(TID_OnFrontConnected), push_error, answer_error,
           make_record(TID_SvcPasswordUpdate, 3)});
  EXPECT_TRUE(dm_->LatestQuotes.empty());
  EXPECT_TRUE(ds("mdOrder").is_empty());
  EXPECT_TRUE(ServerStatus().TradeStatus.isEmpty());
  // The error answer (rid != 0) and the password change are logged and shown; the push
  // error is not.
  EXPECT_EQ(log_window_shown_, 2);
  EXPECT_EQ(column("mdApplog", "logstr"),
            (std::vector<std::string>{" [1004|3]:0-", "8001 [600009|77]:6-资金不足"}));

  // A refused service login before any good one changes nothing; after one it ends the
  // session.
  deliver({terminal_test::service_login_answer(false)});
  EXPECT_FALSE(dm_->ServiceLoggedIn);
  EXPECT_EQ(log_window_shown_, 2);
  log_in();
  deliver({terminal_test::service_login_answer(false)});
  EXPECT_FALSE(dm_->ServiceLoggedIn);
  EXPECT_EQ(log_window_shown_, 3);
}

TEST_F(DataMonitorTest, StatusLoginAndTableRecordsUpdateStateAndRows) {
  log_in();
  dm_->BoardInstruments = {"rb2505"};
  st_cpack server = make_record(TID_SvcQryServer);
  server.rec_count = 1;
  put_gbk(server.body.scusttypes, "电信");
  put_gbk(server.body.sbankname, "CTP");
  copy_field(server.body.sbankname2, "9999");
  copy_field(server.body.scert_addr, "tcp://1.2.3.4:41205");
  copy_field(server.body.vsvarstr1, "app");
  st_cpack md_login = make_record(TID_MdReqUserLogin, 5, "md01");
  st_cpack trade_refused = make_record(TID_ReqUserLogin, 6, "8001");
  trade_refused.error_id = 3;
  put_gbk(trade_refused.body.vsmess, "密码错");
  CThostFtdcInvestorField investor{};
  std::strcpy(investor.InvestorID, "8001");
  put_gbk(investor.InvestorName, "张三");
  CThostFtdcExchangeField exchange{};
  std::strcpy(exchange.ExchangeID, "SHFE");
  put_gbk(exchange.ExchangeName, "上期所");
  st_cpack strategy_log = make_record(TID_WriteLog);
  copy_field(strategy_log.body.stime0, "21:00:01");
  strategy_log.body.lsafe_level = 2;
  copy_field(strategy_log.body.vsvarstr0, "started");
  st_cpack gd_log = make_record(TID_GDLog);
  copy_field(gd_log.body.vsmess, "following");
  CThostFtdcRspUserLoginField xt{};
  std::strcpy(xt.UserID, "8001");
  std::strcpy(xt.SystemName, "00012345");
  deliver({server, make_record(TID_MdOnFrontConnected), md_login, make_record(TID_OnFrontConnected),
           trade_refused, with_body(TID_ReqQryInvestor, investor),
           with_body(TID_ReqQryExchange, exchange), strategy_log, gd_log,
           with_body(TID_GDOrder, order("8001", "8001", 9, '3')),
           with_body(TID_XtOnRtnLoginStatus, xt)});

  Dataset& servers = ds("mdFutServers");
  ASSERT_EQ(servers.record_count(), 1);
  EXPECT_EQ(servers.as_string("BrokerID"), EncryptText("9999", CipherKey()));
  EXPECT_EQ(servers.as_string("add1"), "tcp://1.2.3.4:41205");
  EXPECT_EQ(servers.as_string("auth1"), "app");
  EXPECT_EQ(servers.change_count(), 0);  // the service's own entry
  EXPECT_EQ(ServerStatus().MdStatus, "行情接口已登录");
  EXPECT_EQ(ServerStatus().TradeStatus, "交易接口登录失败-密码错");
  EXPECT_EQ(dm_->TradeLoginErr.ErrorID, 3);
  ASSERT_EQ(link_recorder().requests.size(), 1u);  // the board resubscribed
  EXPECT_EQ(+link_recorder().requests[0].rt, TID_SubscribeMarketData);
  EXPECT_EQ(column("mdInvestor", "AccountName"), std::vector<std::string>{"张三"});
  EXPECT_EQ(column("mdExchange", "ExchangeName"), std::vector<std::string>{"上期所"});
  EXPECT_EQ(column("mdStrategyLog", "time"), std::vector<std::string>{"21:00:01"});
  EXPECT_EQ(column("mdStrategyLog", "logstr"), std::vector<std::string>{"started"});
  EXPECT_EQ(column("mdGDLog", "logstr"), std::vector<std::string>{"following"});
  EXPECT_EQ(column("mdOrderGDS", "BrokerOrderSeq"), std::vector<std::string>{"9"});
  EXPECT_EQ(dm_->InvestorAccounts["00012345"], "8001");
  EXPECT_EQ(dm_->OrderAccounts.count("00012345"), 1u);
  EXPECT_EQ(log_window_shown_, 1);  // the refused trade login answer

  deliver({make_record(TID_MdOnFrontDisconnected), make_record(TID_OnFrontDisconnected)});
  EXPECT_EQ(ServerStatus().MdStatus, "行情接口已断开！！！");
  EXPECT_EQ(ServerStatus().TradeStatus, "交易接口已断开！！！");
  EXPECT_EQ(dm_->TradeLoginErr.ErrorID, 0);
}

TEST_F(DataMonitorTest, BankRegistrationsTransfersAndBalances) {
  log_in();
  CThostFtdcAccountregisterField reg{};
  std::strcpy(reg.BankID, "1");
  std::strcpy(reg.BankAccount, "6222020200112345678");
  std::strcpy(reg.AccountID, "8001");
  CThostFtdcAccountregisterField other = reg;
  std::strcpy(other.BankID, "9");
  std::strcpy(other.BankAccount, "6217000011112222");
  CThostFtdcTransferSerialField transfer{};
  transfer.PlateSerial = 17;
  std::strcpy(transfer.TradeDate, "20250102");
  std::strcpy(transfer.TradeTime, "10:00:00");
  std::strcpy(transfer.TradeCode, "202001");
  std::strcpy(transfer.BankAccount, "6222020200112345678");
  transfer.TradeAmount = 5000;
  CThostFtdcTransferSerialField unnumbered = transfer;
  unnumbered.PlateSerial = 0;
  CThostFtdcTransferSerialField again = transfer;
  std::strcpy(again.TradeCode, "999999");
  again.TradeAmount = 6000;
  CThostFtdcNotifyQueryAccountField balance{};
  std::strcpy(balance.BankAccount, "6222020200112345678");
  balance.BankFetchAmount = 1234.5;
  deliver({with_body(TID_ReqQryAccountregister, reg), with_body(TID_ReqQryAccountregister, other),
           with_body(TID_ReqQryAccountregister, other),  // a repeated answer
           with_body(TID_ReqQryTransferSerial, transfer),
           with_body(TID_ReqQryTransferSerial, unnumbered),
           with_body(TID_ReqQryTransferSerial, again),
           with_body(TID_OnRtnQueryBankBalanceByFuture, balance)});
  EXPECT_EQ(column("mdAccRegister", "BankInfo"),
            (std::vector<std::string>{"工商银行(****5678)", "(****2222)"}));
  EXPECT_EQ(column("mdAccRegister", "BankAmt")[0], "1,234.50");
  Dataset& transfers = ds("mdTransferSerial");
  ASSERT_EQ(transfers.record_count(), 1);
  EXPECT_EQ(transfers.as_string("TradeTime"), "20250102 10:00:00");
  EXPECT_EQ(transfers.as_string("BankAccount"), "*0112345678");
  EXPECT_EQ(transfers.as_string("TradeCodeName"), "银行资金转期货");  // kept for another code
  EXPECT_EQ(transfers.as_double("TradeAmount"), 6000);
}

TEST_F(DataMonitorTest, OrdersTradesPositionsAndInstrumentsArriveInBatches) {
  log_in();
  QSignalSpy resets(&dm_->data_source("mdOrder"), &QAbstractItemModel::modelReset);
  CThostFtdcInstrumentField instrument{};
  std::strcpy(instrument.InstrumentID, "rb2505");
  std::strcpy(instrument.ExchangeID, "SHFE");
  instrument.PriceTick = 1;
  instrument.VolumeMultiple = 10;
  CThostFtdcInstrumentField again = instrument;
  again.VolumeMultiple = 99;
  CThostFtdcTradeField trade{};
  std::strcpy(trade.InvestorID, "8001");
  std::strcpy(trade.TradeID, "  7");
  std::strcpy(trade.TradeDate, "20250102");
  std::strcpy(trade.TradeTime, "09:00:01");
  deliver({with_body(TID_ReqQryInstrument, instrument), with_body(TID_ReqQryInstrument, again),
           with_body(TID_OnRtnOrder, order("8001", "8001", 1, 'a')),
           with_body(TID_OnRtnOrder, order("00012345", "8002", 2, '3')),  // UserID decides
           with_body(TID_OnRtnOrder, order("9001", "9001", 3, '3')),
           with_body(TID_OnRtnOrder, order("8001", "8001", 1, '0')),  // same key: later values
           with_body(TID_OnRtnOrder, order("", "8001", 4, '3')),      // no investor: skipped
           with_body(TID_OnRtnTrade, trade)});
  EXPECT_EQ(column("mdOrder", "BrokerOrderSeq").size(), 2u);
  ASSERT_TRUE(ds("mdOrder").locate("BrokerOrderSeq", Value(int64_t{1})));
  EXPECT_EQ(ds("mdOrder").as_string("OrderStatus"), "0");
  EXPECT_EQ(column("mdOrder2", "InvestorID"), std::vector<std::string>{"9001"});
  EXPECT_EQ(resets.count(), 1);  // one batch, one reset
  EXPECT_EQ(column("mdTrade", "TradeDayTime"), std::vector<std::string>{"20250102|09:00:01"});
  EXPECT_EQ(column("mdInstrument", "VolumeMultiple"), std::vector<std::string>{"10"});
  EXPECT_EQ(dm_->PriceTicks["rb2505"], 10000);
  EXPECT_EQ(dm_->VolumeMultiples["rb2505"], 10);

  // Positions: a new row subscribes, YdPosition and the average price are derived, a
  // Position of 0 deletes its row or is ignored.
  deliver({with_body(TID_ReqQryInvestorPosition, position("8001", "rb2505", 3, 1)),
           with_body(TID_ReqQryInvestorPosition, position("9001", "ag2506", 0, 0)),
           with_body(TID_ReqQryInvestorPosition, position("9001", "cu2507", 2, 2))});
  Dataset& positions = ds("mdPosition");
  ASSERT_EQ(positions.record_count(), 1);
  EXPECT_EQ(positions.as_string("key"), "8001|rb2505|1|2|1");
  EXPECT_EQ(positions.as_int("YdPosition"), 2);
  EXPECT_DOUBLE_EQ(positions.as_double("CashIn"), 3500);
  EXPECT_EQ(column("mdPosition2", "InstrumentID"), std::vector<std::string>{"cu2507"});
  std::vector<std::string> subscribed;
  for (const st_cpack& p : link_recorder().requests)
    subscribed.push_back(std::to_string(p.rt) + " " + p.body.vsvarstr0);
  EXPECT_EQ(subscribed, (std::vector<std::string>{"500003 rb2505", "500003 cu2507"}));
  link_recorder().requests.clear();
  deliver({with_body(TID_ReqQryInvestorPosition, position("8001", "rb2505", 0, 0))});
  EXPECT_TRUE(positions.is_empty());
  ASSERT_EQ(link_recorder().requests.size(), 1u);
  EXPECT_EQ(+link_recorder().requests[0].rt, TID_UnSubscribeMarketData);
}

uint64_t frame_test_now = 0;
uint64_t frame_test_clock() { return frame_test_now; }

// Orders, trades and positions that flood in are written once per trading frame: the
// first after a quiet frame at once; those that follow within the frame together (one
// reset of each grid) at its end while more keep coming (the replaceable clock stands
// still), or once none came for the settle time; the next after a quiet frame at once.
TEST_F(DataMonitorTest, TradingRecordsWithinAFrameWaitForItsEndOrForTheFloodToSettle) {
  log_in();
  frame_test_now = 1000000;
  set_clock_source(&frame_test_clock);
  struct RestoreClock {
    ~RestoreClock() { set_clock_source(nullptr); }
  } restore;
  Dataset& orders = ds("mdOrder");
  Dataset& trades = ds("mdTrade");
  QSignalSpy order_resets(&dm_->data_source("mdOrder"), &QAbstractItemModel::modelReset);
  QSignalSpy trade_resets(&dm_->data_source("mdTrade"), &QAbstractItemModel::modelReset);
  CThostFtdcTradeField trade{};
  std::strcpy(trade.InvestorID, "8001");
  std::strcpy(trade.TradeID, "  7");

  hand_over({with_body(TID_OnRtnOrder, order("8001", "8001", 1, '3'))});
  EXPECT_EQ(orders.record_count(), 1);  // a single record shows at once
  EXPECT_FALSE(monitor_->TradingRecordsWaiting());

  // The same instant: the frame's whole length is left to wait, and the clock never shows
  // the settle time passing, so the frame's end writes them.
  hand_over({with_body(TID_OnRtnOrder, order("8001", "8001", 2, '3')),
             with_body(TID_OnRtnTrade, trade),
             with_body(TID_OnRtnOrder, order("8001", "8001", 3, '3'))});
  EXPECT_EQ(orders.record_count(), 1);  // within the frame: they wait
  EXPECT_TRUE(trades.is_empty());
  EXPECT_TRUE(monitor_->TradingRecordsWaiting());
  ASSERT_TRUE(terminal_test::process_events_until([&] { return orders.record_count() == 3; }));
  EXPECT_EQ(trades.record_count(), 1);
  EXPECT_EQ(order_resets.count(), 2);  // the first record, then the frame's batch
  EXPECT_EQ(trade_resets.count(), 1);

  // Within the next frame: while the clock stands still the settle checks keep them
  // waiting; once it shows the settle time without a record they are written, long
  // before the frame would end.
  hand_over({with_body(TID_OnRtnOrder, order("8001", "8001", 4, '3'))});
  EXPECT_EQ(orders.record_count(), 3);
  QElapsedTimer since_handed_over;
  since_handed_over.start();
  const int settle = scaled_ms(TFrmDataMonitor::kTradingSettleMs);
  terminal_test::process_events_until([&] { return since_handed_over.elapsed() >= 2 * settle; });
  EXPECT_EQ(orders.record_count(), 3);
  frame_test_now += static_cast<uint64_t>(settle);
  ASSERT_TRUE(terminal_test::process_events_until([&] { return orders.record_count() == 4; }));
  EXPECT_LT(since_handed_over.elapsed(), scaled_ms(TFrmDataMonitor::kTradingFrameMs));
  EXPECT_EQ(order_resets.count(), 3);

  frame_test_now += static_cast<uint64_t>(scaled_ms(TFrmDataMonitor::kTradingFrameMs));
  hand_over({with_body(TID_OnRtnOrder, order("8001", "8001", 5, '3'))});
  EXPECT_EQ(orders.record_count(), 5);  // after a quiet frame: at once again
  EXPECT_EQ(order_resets.count(), 4);
}

std::tm local_test_now{};
std::tm local_test_clock() { return local_test_now; }

// One record event takes one record, oldest first (the later status of an order wins once
// every event ran). The trade time follows the local clock from one second to the next.
TEST_F(DataMonitorTest, EachEventTakesOneRecordInOrder) {
  log_in();
  local_test_now = {};
  local_test_now.tm_year = 126;
  local_test_now.tm_mon = 11;
  local_test_now.tm_mday = 17;
  local_test_now.tm_hour = 9;
  local_test_now.tm_min = 30;
  set_local_time_source(&local_test_clock);
  struct RestoreClock {
    ~RestoreClock() { set_local_time_source(nullptr); }
  } restore;
  Dataset& orders = ds("mdOrder");
  QSignalSpy resets(&dm_->data_source("mdOrder"), &QAbstractItemModel::modelReset);
  for (st_cpack record : {with_body(TID_OnRtnOrder, order("8001", "8001", 1, '3')),
                          with_body(TID_OnRtnOrder, order("8001", "8001", 1, '1')),
                          with_body(TID_OnRtnOrder, order("8001", "8001", 2, '3')),
                          with_body(TID_OnRtnOrder, order("8001", "8001", 1, '0'))}) {
    FutRspCallback(&record);
  }
  ASSERT_EQ(monitor_->PendingRecords(), 4u);
  RtnDataEvent first(TID_OnRtnOrder, 0);
  monitor_->event(&first);
  EXPECT_EQ(monitor_->PendingRecords(), 3u);
  EXPECT_TRUE(monitor_->TradingRecordsWaiting());
  EXPECT_EQ(ServerStatus().TradeTime, QDateTime(QDate(2026, 12, 17), QTime(9, 30, 0)));
  // The four posted events run now: three take the rest, the last finds nothing.
  ASSERT_TRUE(terminal_test::process_events_until(
      [&] { return orders.record_count() == 2 && !monitor_->TradingRecordsWaiting(); }));
  ASSERT_TRUE(orders.locate("BrokerOrderSeq", Value(int64_t{1})));
  EXPECT_EQ(orders.as_string("OrderStatus"), "0");
  EXPECT_EQ(resets.count(), 1);

  local_test_now.tm_sec = 1;
  deliver({with_body(TID_OnRtnOrder, order("8001", "8001", 3, '3'))});
  EXPECT_EQ(ServerStatus().TradeTime, QDateTime(QDate(2026, 12, 17), QTime(9, 30, 1)));
  EXPECT_EQ(orders.record_count(), 3);
}

// After a batch: orders go to their first row on the first batch ever, later back to the
// remembered row; a dataset on its first row stays there.
TEST_F(DataMonitorTest, CursorsFollowTheirRulesAfterABatch) {
  log_in();
  auto batch = [&](int from, int count) {
    std::vector<st_cpack> records;
    for (int seq = from; seq < from + count; ++seq) {
      CThostFtdcOrderField o = order("8001", "8001", seq, '3');
      std::snprintf(o.InsertTime, sizeof o.InsertTime, "09:%02d:00", seq);
      records.push_back(with_body(TID_OnRtnOrder, o));
    }
    deliver(records);
  };
  Dataset& orders = ds("mdOrder");
  batch(1, 3);
  EXPECT_EQ(orders.row(), 0);
  EXPECT_EQ(orders.tag(), 1);
  orders.move_to(2);  // the user's row: seq 1
  batch(4, 2);        // newer orders sort above it
  EXPECT_EQ(orders.as_int("BrokerOrderSeq"), 1);
  EXPECT_EQ(orders.row(), 4);
  orders.first();
  batch(6, 1);
  EXPECT_EQ(orders.row(), 0);
  EXPECT_EQ(orders.as_int("BrokerOrderSeq"), 6);

  // Positions: back to the remembered row while it exists, else the first.
  deliver({with_body(TID_ReqQryInvestorPosition, position("8001", "rb2505", 3, 1)),
           with_body(TID_ReqQryInvestorPosition, position("8002", "rb2505", 3, 1))});
  Dataset& positions = ds("mdPosition");
  positions.move_to(1);
  deliver({with_body(TID_ReqQryInvestorPosition, position("8001", "rb2505", 4, 1))});
  EXPECT_EQ(positions.as_string("InvestorID"), "8002");
  deliver({with_body(TID_ReqQryInvestorPosition, position("8002", "rb2505", 0, 0))});
  EXPECT_EQ(positions.row(), 0);
  EXPECT_EQ(positions.as_string("InvestorID"), "8001");
}

TEST_F(DataMonitorTest, FundsAreWrittenOnTheTimerWithTheirEquities) {
  log_in();
  CThostFtdcTradingAccountField settled{};
  std::strcpy(settled.AccountID, "8001");
  settled.PreBalance = 1000;
  settled.Deposit = 100;
  settled.CloseProfit = 50;
  settled.PositionProfit = -20;
  settled.Commission = 5;
  settled.CurrMargin = 225;
  CThostFtdcTradingAccountField unsettled{};
  std::strcpy(unsettled.AccountID, "9001");
  unsettled.PreBalance = 500;
  unsettled.Balance = 640;
  unsettled.SettlementID = -1;
  CThostFtdcTradingAccountField nameless{};
  deliver({with_body(TID_ReqQryTradingAccount, nameless),
           with_body(TID_ReqQryTradingAccount, settled),
           with_body(TID_ReqQryTradingAccount, unsettled)});
  EXPECT_TRUE(ds("mdTradingAccount").is_empty());  // not before the timer
  monitor_->FundsTimer();
  Dataset& funds = ds("mdTradingAccount");
  ASSERT_EQ(funds.record_count(), 1);
  EXPECT_DOUBLE_EQ(funds.as_double("EquityStatic"), 1100);
  EXPECT_DOUBLE_EQ(funds.as_double("EquityDynamic"), 1125);
  EXPECT_DOUBLE_EQ(funds.as_double("RiskDegree"), 20);
  Dataset& samples = ds("mdTradingAccount2");
  ASSERT_EQ(samples.record_count(), 1);
  EXPECT_DOUBLE_EQ(samples.as_double("EquityStatic"), 500);
  EXPECT_DOUBLE_EQ(samples.as_double("EquityDynamic"), 640);
  // The nameless entry did not stop the pass nor stay behind: later funds still arrive.
  settled.CloseProfit = 80;
  deliver({with_body(TID_ReqQryTradingAccount, settled)});
  monitor_->FundsTimer();
  EXPECT_DOUBLE_EQ(funds.as_double("EquityDynamic"), 1155);
}

TEST_F(DataMonitorTest, QuotesAreCoalescedPerInstrument) {
  log_in();
  std::vector<CThostFtdcDepthMarketDataField> board;
  monitor_->UpdateBoardRow = [&](const CThostFtdcDepthMarketDataField& q) { board.push_back(q); };
  std::vector<st_cpack> records;
  for (int i = 1; i <= 200; ++i) {
    CThostFtdcDepthMarketDataField q{};
    std::strcpy(q.InstrumentID, i % 2 ? "rb2505" : "ag2506");
    q.LastPrice = i;
    records.push_back(with_body(TID_OnRtnDepthMarketData, q));
  }
  deliver(records);
  ASSERT_EQ(board.size(), 2u);
  for (const auto& q : board)
    EXPECT_EQ(q.LastPrice, std::string(q.InstrumentID) == "rb2505" ? 199 : 200);
  EXPECT_EQ(dm_->LatestQuotes["rb2505"].LastPrice, 199);
  EXPECT_TRUE(ServerStatus().MdTime.isValid());
}

}  // namespace
