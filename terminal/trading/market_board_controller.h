// MarketBoardController: what the market board does. It takes the dispatcher's quotes
// (newest per instrument per batch) into mdMD and the board's rows, sends the board's
// subscribe and unsubscribe requests, and hands a row's instrument on (the current
// instrument, a ladder, a ticket).
//
// Created by the main window's view table with the board view and destroyed with it;
// while it lives it is the dispatcher's UpdateBoardRow and the data module's
// RemoveBoardInstrument. GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <string>

#include "api/ctp/ctp_fields.h"
#include "terminal/trading/market_board_model.h"

class Prompts;
class TdmData;
class TFrmDataMonitor;

namespace terminal {

class MarketBoardController : public QObject {
  Q_OBJECT

 public:
  // dispatcher may be null (no quotes are taken then). data, dispatcher and prompts must
  // outlive the controller.
  MarketBoardController(TdmData& data, TFrmDataMonitor* dispatcher, Prompts& prompts,
                        QObject* parent = nullptr);
  ~MarketBoardController() override;

  MarketBoardModel& model() { return model_; }

  // One quote: its mdMD row and its board row.
  void UpdateRow(const CThostFtdcDepthMarketDataField& quote);
  // A watched instrument was given up: its row goes unless the board holds it.
  void RemoveRow(const std::string& instrument);
  // "订阅": each item of the comma-separated text (trimmed, empty ones skipped) joins the
  // board and is subscribed; a refusal shows "订阅行情[%s]失败！ ErrID=%d" and the
  // instrument stays listed. An empty text sends nothing.
  void Subscribe(const QString& text);
  // "退订" / "取消订阅(&U)" on a row: the board gives the instrument up; a refusal shows
  // "取消订阅行情[%s]失败！ ErrID=%d" and keeps the row. false when nothing was removed.
  bool Unsubscribe(int row);
  // Double-click: the row's instrument becomes the current one.
  void SelectRow(int row);
  // "锦帆(&Q)": a ladder for the row's instrument (when one can be made), then the row is
  // selected. Nothing for a row without an instrument.
  void QuickOrder(int row);
  // A new order ticket for the row's instrument (empty without a row).
  void OpenTicket(int row);

  // How the controller opens the windows it does not own (the main window's table).
  std::function<bool()> can_open_ladder;
  std::function<void(const std::string& instrument)> open_ladder;
  std::function<void(const std::string& instrument)> open_ticket;

 private:
  TdmData& data_;
  TFrmDataMonitor* dispatcher_;
  Prompts& prompts_;
  MarketBoardModel model_;
};

}  // namespace terminal
