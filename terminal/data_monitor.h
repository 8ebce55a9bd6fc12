// TFrmDataMonitor: the dispatcher. A controller that owns a listener without a filter, so
// it sees every record of Tradehub.so and Followcore.so, and turns each into the
// terminal's state: the service login flag, status texts, login blocks, the logs and
// the data module's datasets.
//
// Flood records (quotes, orders, trades, positions, instruments) wait in queues until
// the event loop runs empty (a zero-time single-shot timer armed by the first record of
// a batch); funds wait in a dictionary per account, written every 5 s. Each batch goes
// into its dataset between disable_controls and enable_controls, so a grid repaints
// once per batch. Until the service login succeeds only 1001, 1004 and the error log
// are handled; every other record is taken and dropped.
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
#include "terminal/rtn_data_command.h"

class TdmData;

class TFrmDataMonitor : public QObject {
 public:
  explicit TFrmDataMonitor(TdmData& data, TFutRspManager* bridge = TFutRspManager::Instance(),
                           QObject* parent = nullptr);
  ~TFrmDataMonitor() override;

  bool event(QEvent* e) override;

  // Acts on one record (what the record event does after taking it).
  void HandleRecord(st_cpack& record);
  // Writes the waiting quotes, orders, positions, trades and instruments.
  void ApplicationIdle();
  // Writes the waiting funds (every 5 s).
  void FundsTimer();
  // A system-log row for the record ("account [rt|rid]:error_id-message"); show brings
  // the log window up.
  void AppLog(const st_cpack& record, bool show);

  // Records delivered to the dispatcher and not yet taken. Any thread.
  size_t PendingRecords() const;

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
  QTimer funds_timer_;
};
