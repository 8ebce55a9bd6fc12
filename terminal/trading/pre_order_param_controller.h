// PreOrderParamController: the conditional-order parameters of one instrument ("条件单参数"),
// kept per instrument in the data module's mdPreParam (saved with the other tables).
//
// LoadInstrument takes an instrument and, when mdPreParam has its row, its seven values;
// without a row the values shown stay (they become the new instrument's when stored).
// Store writes the values into the instrument's row, appending it when missing: the view
// calls it when the window loses the focus. GUI thread only.
#pragma once

#include <QObject>
#include <QString>

class TdmData;

namespace terminal {

struct PreOrderParams {
  int stop_lost = 0;    // 止损(点)
  int take_profit = 0;  // 止盈(点)
  bool trace_stop = false;
  int wait = 0;  // seconds before an unfilled order is replaced at the counterparty price
  bool auto_close = false;
  int stop_time = 0;  // seconds after which the position is closed
  int stop_day = 0;   // seconds before the close
  bool operator==(const PreOrderParams&) const = default;
};

class PreOrderParamController : public QObject {
  Q_OBJECT

 public:
  // data must outlive the controller.
  explicit PreOrderParamController(TdmData& data, QObject* parent = nullptr);

  void LoadInstrument(const QString& instrument);
  // Writes the shown values into the instrument's mdPreParam row (appended when missing).
  // Nothing without an instrument; false when the row could not be posted.
  bool Store();

  const QString& instrument() const { return instrument_; }
  // The window's caption: the instrument, or "条件单参数" before the first one.
  QString caption() const;
  const PreOrderParams& params() const { return params_; }
  // The view's typed values.
  void SetParams(const PreOrderParams& params) { params_ = params; }

 signals:
  // The values or the instrument changed (LoadInstrument): the view shows them again.
  void changed();

 private:
  TdmData& data_;
  QString instrument_;
  PreOrderParams params_;
};

}  // namespace terminal
