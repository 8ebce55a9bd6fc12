// FundsGridView ("TFrmTradingAccount", caption "资金账户"): the funds of one account
// group on the base grid, with a row of sums under it (dynamic and static equity, close
// and position profit, margin) over the rows shown. The order accounts' instance (kind 0)
// adds a second tab, the forced-close rules of the order accounts ("基本数据", "强平参数",
// "资金状况" in banded columns), and the bar with the query interval, the risk interval and
// "启用风控"; while that is ticked the rule columns are read-only.
//
// GUI thread only.
#pragma once

#include <memory>

#include "terminal/widgets/base_grid.h"

class QCheckBox;
class QSpinBox;
class QStandardItemModel;
class QTabWidget;
class Prompts;
class TdmData;

namespace terminal {

class BandedHeader;
class DatasetTableModel;
class FundsGridController;

class FundsGridView : public TFrmBaseGrid {
  Q_OBJECT

 public:
  FundsGridView(TdmData& data, Prompts& prompts, int kind, QWidget* parent = nullptr);
  ~FundsGridView() override;

  FundsGridController& controller() { return *controller_; }
  DatasetTableModel& model() { return *model_; }
  // The sums row under the grid (one row, the grid's columns).
  QTableView* footer() const { return footer_; }
  // Kind 0 only (else null): the tabs, the rules grid and the bar's controls.
  QTabWidget* tabs() const { return tabs_; }
  QTableView* rules_grid() const { return rules_; }
  QSpinBox* query_seconds_box() const { return qrytime_; }
  QSpinBox* risk_seconds_box() const { return edtrisktime_; }
  QCheckBox* risk_box() const { return cb_qiang_ping_; }

  // Recomputes the sums row from the rows shown.
  void UpdateFooter();

 private:
  void BuildFooter();
  void BuildRules(TdmData& data);
  void BuildBar();
  void SyncFooterColumns();

  std::unique_ptr<DatasetTableModel> model_;
  std::unique_ptr<DatasetTableModel> rules_model_;
  FundsGridController* controller_ = nullptr;
  QTableView* footer_ = nullptr;
  QStandardItemModel* footer_model_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QTableView* rules_ = nullptr;
  QSpinBox* qrytime_ = nullptr;
  QSpinBox* edtrisktime_ = nullptr;
  QCheckBox* cb_qiang_ping_ = nullptr;
};

}  // namespace terminal
