// TradeGridController: the trades of one account group (kind 0: the order accounts'
// mdTrade, kind 1: the sample accounts' mdTrade2; the floating window shows the order
// accounts). The grid only shows them.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <memory>

#include "terminal/data/dataset.h"

class TdmData;

namespace terminal {

class DatasetTableModel;

class TradeGridController : public QObject {
  Q_OBJECT

 public:
  TradeGridController(TdmData& data, int kind, bool floating = false);
  ~TradeGridController() override;

  int kind() const { return kind_; }
  bool floating() const { return floating_; }
  Dataset& trades();
  // The grid's data source: the visible columns in order, then every other field hidden.
  DatasetTableModel& model() { return *model_; }

 private:
  TdmData& data_;
  const int kind_;
  const bool floating_;
  std::unique_ptr<DatasetTableModel> model_;
};

}  // namespace terminal
