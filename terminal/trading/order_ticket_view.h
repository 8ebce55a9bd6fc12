// OrderTicketView (TFrmBook, "快单手"): the order ticket window. A stay-on-top tool
// window without owner, freed when closed; any number may be open. Controls: the
// instrument "edtCode" (an editable list of InstrumentID and InstrumentName, filtered
// while typing), the price "edtPrice", the volume "edtVol", the offset "cbOffset", the
// price type "cbPriceType", "买入" ("btnBuy", red) and "卖出" ("btnSell", green) with the
// price a press would use, the blue labels "lblbuy" and "lblsell", "可用" with the funds'
// Available, the disabled "查最大开平数量" and the hidden "重置". What they do is the
// controller's.
//
// GUI thread only.
#pragma once

#include <QWidget>

#include "terminal/widgets/prompts.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;
class TdmData;

namespace terminal {

class OrderTicketController;

class OrderTicketView : public QWidget {
  Q_OBJECT

 public:
  // A ticket for instrument (may be empty). data and prompts must outlive it.
  OrderTicketView(TdmData& data, Prompts& prompts, const QString& instrument = {},
                  QWidget* parent = nullptr);
  ~OrderTicketView() override;

  OrderTicketController& controller() { return *controller_; }
  // SetInstrument: the code goes into the field and is taken as typed.
  void SetInstrument(const QString& code);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Refresh();
  void RefreshAvailable();
  void CodeEdited(const QString& text);
  // "买入"/"卖出": the number fields are checked first; a refused one is named in a box
  // and nothing is sent.
  void Place(char direction);

  TdmData& data_;
  WindowPrompts prompts_;
  OrderTicketController* controller_;
  QComboBox* code_;
  QDoubleSpinBox* price_;
  QSpinBox* volume_;
  QComboBox* offset_;
  QComboBox* price_type_;
  QPushButton* buy_;
  QPushButton* sell_;
  QLabel* buy_label_;
  QLabel* sell_label_;
  QLabel* available_;
};

}  // namespace terminal
