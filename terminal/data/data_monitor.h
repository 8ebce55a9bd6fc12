// TFrmDataMonitor: the dispatcher. A controller that owns a listener without a filter, so
// it sees every record of Tradehub.so and Followcore.so, and turns each into the
// terminal's state: the service login flag, status texts, login blocks, the logs and
// the data module's datasets.
//
// Flood records (quotes, orders, trades, positions, instruments) wait in queues until
// the event loop runs empty (a zero-time single-shot timer armed by the first record of
// a batch); funds wait in a dictionary per account, written every 5 s. Each batch goes
// into its dataset between disable_controls and enable_controls, so a grid repaints
// once per batch. Orders, trades and positions are written at most once per trading
// frame (kTradingFrameMs): the first after a quiet frame goes with the next idle step;
// those that follow within the frame wait for its end, or until no order, trade or
// position has come for kTradingSettleMs, whichever is first (a record that arrives
// while the frame runs arms no idle step). A flood so costs each grid about two
// relayouts and repaints a second instead of one per idle step, and the rows it ends
// with show within the settle time of its last record. Until the service login
// succeeds only 1001, 1004 and the error log are handled; every other record is taken
// and dropped.
//
// GUI thread only. Created after the data module and before the login dialog, so it
// sees a service-login answer first; destroyed before the data module.
#pragma once

#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "api/ctp/ctp_fields.h"
#include "gateway/st_cpack.h"
#include "terminal/bridge/rtn_data_command.h"

class TdmData;

class TFrmDataMonitor : public QObject {
 public:
  explicit TFrmDataMonitor(TdmData& data, TFutRspManager* bridge = TFutRspManager::Instance(),
                           QObject* parent = nullptr);
  ~TFrmDataMonitor() override;

  bool event(QEvent* e) override;

  // Acts on one record (what the record event does after taking it).
  void HandleRecord(st_cpack& record);
  // Writes the waiting quotes, orders, positions, trades and instruments; orders,
  // positions and trades only when the trading frame allows (else they wait for it).
  void ApplicationIdle();
  // Writes the waiting funds (every 5 s).
  void FundsTimer();
  // A system-log row for the record ("account [rt|rid]:error_id-message"); show brings
  // the log window up.
  void AppLog(const st_cpack& record, bool show);

  // Records delivered to the dispatcher and not yet taken. Any thread.
  size_t PendingRecords() const;
  // Taken orders, trades or positions not yet written into their datasets.
  bool TradingRecordsWaiting() const;

  // The trading frame: orders, trades and positions reach their datasets at most this
  // often while they flood in, and at the latest kTradingSettleMs after the last of them
  // (both scaled by CORVANE_TIME_DIVISOR).
  static constexpr int kTradingFrameMs = 500;
  static constexpr int kTradingSettleMs = 50;

  // Set by the market board: writes a quote into its row. Called once per instrument per
  // batch with the newest quote.
  std::function<void(const CThostFtdcDepthMarketDataField&)> UpdateBoardRow;

 private:
  struct Group {
    std::deque<CThostFtdcOrderField> orders;
    std::deque<CThostFtdcTradeField> trades;
    std::deque<CThostFtdcInvestorPositionField> positions;
    std::map<std::string, CThostFtdcTradingAccountField> funds;
  };

  void ArmIdle();
  // For an order, trade or position: the idle step, unless the trading frame runs; then
  // the settle check.
  void ArmTrading();
  // The settle timer fired: writes the waiting records when none came for the settle
  // time, else waits the rest of it.
  void CheckTradingSettled();
  // Writes the waiting orders, positions and trades now when the frame allows, else arms
  // the frame's timer; frame_ended: the frame's timer fired.
  void WriteTradingRecords(bool frame_ended);
  void SetStatus(bool market_data, const std::string& text, st_cpack& record, bool show);
  void QueueOrder(const CThostFtdcOrderField& order);
  void ApplyServer(const st_cpack& record);
  void ApplyInvestor(const st_cpack& record);
  void ApplyBankBalance(const st_cpack& record);
  void ApplyTransfer(const st_cpack& record);
  void ApplyRegistration(const st_cpack& record);
  void ApplyExchanges();
  // Writes the details of a finished 600030 answer into mdPositionDetail by (TradeID,
  // InvestorID).
  void ApplyPositionDetails();
  void ApplyOrders(std::deque<CThostFtdcOrderField>& queue, const char* dataset);
  void ApplyTrades(std::deque<CThostFtdcTradeField>& queue, const char* dataset);
  void ApplyPositions(std::deque<CThostFtdcInvestorPositionField>& queue, const char* dataset);
  void ApplyFunds(std::map<std::string, CThostFtdcTradingAccountField>& funds, const char* dataset);
  void ApplyInstruments();
  bool IsSampleAccount(const std::string& account) const;

  TdmData& data_;
  std::unique_ptr<TRtnDataCommand> listener_;
  std::deque<CThostFtdcExchangeField> exchanges_;
  std::deque<CThostFtdcInvestorPositionDetailField> position_details_;
  std::deque<CThostFtdcInstrumentField> instruments_;
  Group order_group_;
  Group sample_group_;
  std::deque<CThostFtdcOrderField> gd_orders_;
  std::map<std::string, CThostFtdcDepthMarketDataField> quotes_;
  QTimer idle_;
  QTimer trading_frame_;
  bool trading_written_ = false;        // a trading write happened (last_trading_write_ms_ holds)
  uint64_t last_trading_write_ms_ = 0;  // clock_now_ms() of the last trading write
  QTimer trading_settle_;
  uint64_t last_trading_record_ms_ = 0;  // clock_now_ms() of the last order, trade or position
  QTimer funds_timer_;
};
