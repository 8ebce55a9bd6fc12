// PositionGridView ("TFrmPosition", caption "持仓"): the positions of one account group on
// the base grid with a row of sums under the rows shown (Position, YdPosition,
// TodayPosition, PositionProfit, Commission), and under it the details of the focused
// position (its account's trades of its instrument). The order accounts' docked grid
// shows "市价平仓(&X)"; "市价反手(&V)" and the "汇总"/"明细" choice exist hidden. The floating
// variant ("TFrmPosition2") is a parentless stay-on-top tool window over the order
// accounts with the buttons as the form defines them (hidden).
//
// GUI thread only.
#pragma once

#include "terminal/widgets/base_grid.h"

class QAction;
class QButtonGroup;
class QTableView;
class Prompts;
class TdmData;

namespace terminal {

class GridFooter;
class PositionGridController;
class RowFilterProxy;

class PositionGridView : public TFrmBaseGrid {
  Q_OBJECT

 public:
  PositionGridView(TdmData& data, Prompts& prompts, int kind, bool floating = false,
                   QWidget* parent = nullptr);
  ~PositionGridView() override;

  PositionGridController& controller() { return *controller_; }
  GridFooter* footer() const { return footer_; }
  QTableView* details() const { return details_; }
  QAction* close_action() const { return db_close_; }
  QAction* reverse_action() const { return db_reverse_; }
  // The source row of the grid's current row, or -1.
  int focused_row() const;

  // Recomputes the sums from the rows shown.
  void UpdateFooter();

 private:
  void BuildBar();
  void BuildDetails();

  PositionGridController* controller_ = nullptr;
  GridFooter* footer_ = nullptr;
  QTableView* details_ = nullptr;
  RowFilterProxy* details_proxy_ = nullptr;
  QAction* db_close_ = nullptr;
  QAction* db_reverse_ = nullptr;
  QButtonGroup* rb_type_ = nullptr;
};

}  // namespace terminal
