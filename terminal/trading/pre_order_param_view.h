// PreOrderParamView ("条件单参数"): the conditional-order parameters of the ladder's
// instrument, a parentless stay-on-top tool window (one per ladder, freed with it). The
// groups "止损止盈(参数=0表示无效)" and "追单(参数=0表示无效)"; every typed value reaches the
// controller at once (the ladder copies the shown values into its conditional rows), and
// the row of mdPreParam is written when the window loses the focus. The fields keep what
// is typed: a text that is no whole number from 0 to 9999999 stays, in red, and the
// parameter keeps its last good value (the ladder orders nothing while one is refused).
//
// GUI thread only.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QCheckBox;
class QSpinBox;

namespace terminal {

class PreOrderParamController;

class PreOrderParamView : public QWidget {
  Q_OBJECT

 public:
  // The controller must outlive the view.
  explicit PreOrderParamView(PreOrderParamController& controller);

  // Shows the window centred on owner and brings it to the front.
  void ShowOver(const QWidget& owner);
  // Empty while every field holds a number it takes; else the first refusal.
  QString refused_text() const;
  // Called after every change of a field's text.
  std::function<void()> fields_changed;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void Refresh();
  void Typed();

  PreOrderParamController& controller_;
  QSpinBox* stop_lost_;
  QSpinBox* take_profit_;
  QCheckBox* trace_stop_;
  QCheckBox* auto_close_;
  QSpinBox* stop_time_;
  QSpinBox* stop_day_;
  QSpinBox* wait_;
  bool refreshing_ = false;
};

}  // namespace terminal
