// OrderGridView ("TFrmOrder", caption "委托"): the orders of one account group on the base
// grid, with the state filter ("全部", "挂单", "已成", "已撤") on the bar, a value filter and
// the column list in the header's menu, and the cancel by double-click (order accounts).
// The floating variant ("TFrmOrder2") is a parentless stay-on-top tool window over the
// order accounts that also keeps "撤单(&X)" and "全撤(&C)"; the docked grids hide and
// disable both.
//
// GUI thread only.
#pragma once

#include "terminal/widgets/base_grid.h"

class QAction;
class QButtonGroup;
class QRadioButton;
class Prompts;
class TdmData;

namespace terminal {

class OrderGridController;

class OrderGridView : public TFrmBaseGrid {
  Q_OBJECT

 public:
  OrderGridView(TdmData& data, Prompts& prompts, int kind, bool floating = false,
                QWidget* parent = nullptr);
  ~OrderGridView() override;

  OrderGridController& controller() { return *controller_; }
  QAction* cancel_action() const { return db_cancel_; }
  QAction* cancel_all_action() const { return db_cancel_all_; }
  // The state filter's radio button of a value (0 "全部" ... 3 "已撤").
  QRadioButton* filter_button(int value) const;
  // The source row of the grid's current row, or -1.
  int focused_row() const;

 private:
  void BuildBar();

  OrderGridController* controller_ = nullptr;
  QButtonGroup* db_filter_ = nullptr;
  QAction* db_cancel_ = nullptr;
  QAction* db_cancel_all_ = nullptr;
};

}  // namespace terminal
