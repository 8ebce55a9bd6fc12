// MarketBoardView (TFrmMD, "期货行情"): the market board docked in the panel "行情". A
// bar with the instrument field "合约代码", "订阅" and "退订" (and the hidden, disabled
// "快单手(F8)" and "锦帆(F9)", without keys), a read-only table "tlMD" of one row per
// instrument whose instrument column stays when scrolling sideways, a pop-up menu
// "锦帆(&Q)" / "取消订阅(&U)" and the double-click that selects the row's instrument.
// What each of them does is the controller's.
//
// GUI thread only.
#pragma once

#include <QWidget>

class QLineEdit;
class QMenu;
class QPushButton;
class FrozenColumnTable;

namespace terminal {

class MarketBoardController;

class MarketBoardView : public QWidget {
  Q_OBJECT

 public:
  // The controller must outlive the view (the view's parent usually owns it).
  explicit MarketBoardView(MarketBoardController& controller, QWidget* parent = nullptr);

  FrozenColumnTable* table() const { return table_; }
  QMenu* popup() const { return popup_; }
  // The row under the table's cursor; -1 when none.
  int current_row() const;

 private:
  void ShowPopup(const QPoint& pos);

  MarketBoardController& controller_;
  QLineEdit* code_;
  FrozenColumnTable* table_;
  QMenu* popup_;
  QAction* quick_order_;
};

}  // namespace terminal
