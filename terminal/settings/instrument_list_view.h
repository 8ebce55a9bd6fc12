// InstrumentListView: the instrument list "期货合约" (TFrmInstrument) in the panel "合约"
// of the page "合约行情": the base grid over mdInstrument with its visible and hidden
// columns and the pop-up "订阅行情(&S)" on rows, which subscribes the focused row's
// instrument (InstrumentListController). The quick-order button "锦帆(F9)" of the bar
// stays hidden and disabled.
//
// GUI thread only.
#pragma once

#include "terminal/settings/instrument_list_controller.h"
#include "terminal/widgets/base_grid.h"

namespace terminal {

class InstrumentListView : public TFrmBaseGrid {
  Q_OBJECT

 public:
  // data, link and prompts must outlive the view.
  InstrumentListView(TdmData& data, const LibraryLink& link, Prompts& prompts,
                     QWidget* parent = nullptr);

  InstrumentListController& controller() { return controller_; }
  // The pop-up's entry: subscribes the instrument of the grid's current row.
  void mnSubscribeClick();

 protected:
  // Columns fit their texts each time the list is shown.
  void showEvent(QShowEvent* event) override;

 private:
  TdmData& data_;
  InstrumentListController controller_;
  DatasetTableModel* model_ = nullptr;
};

}  // namespace terminal
