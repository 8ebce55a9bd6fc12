// QuickOrderView (TFrmQOrder, "锦帆"): the price ladder, a parentless stay-on-top tool
// window (opacity 220/255), freed on close. The bar "手数", "单击", "重排", "条件单" (red) and
// "参数设置" (enabled with "条件单"), the ladder "tlMD" (no scroll bars, sorting, editing or
// resizing; the wheel does nothing), and the status bar: the position, "P|L|U" and what a
// click that placed nothing said. It owns its parameter window. What each part does is
// the controller's.
//
// GUI thread only.
#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableView;
class TdmData;
struct TIniOptions;

namespace terminal {

class PreOrderParamView;
class QuickOrderController;
class QuickOrderModel;

class QuickOrderView : public QWidget {
  Q_OBJECT

 public:
  // data and options must outlive the window.
  QuickOrderView(TdmData& data, TIniOptions& options);
  ~QuickOrderView() override;

  QuickOrderController& controller() { return *controller_; }
  QTableView* table() const { return table_; }
  PreOrderParamView* param_window() const { return param_window_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Tells the controller whether a number field refuses what it holds.
  void CheckFields();
  void Refresh();
  void Layout();

  QuickOrderController* controller_;
  QuickOrderModel* model_;
  QTableView* table_;
  QSpinBox* size_;
  QCheckBox* single_click_;
  QCheckBox* pre_order_;
  QPushButton* param_button_;
  QLabel* position_;
  QLabel* limits_;
  QLabel* message_;
  PreOrderParamView* param_window_;
};

}  // namespace terminal
