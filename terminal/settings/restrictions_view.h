// RestrictionsView: the window "品种交易限制" (TFrmParamInstrument): the base grid over
// mdParamInstrument, editable (the tick of NotAllowTrade and each typed value are posted
// at once). Showing it fills the list from the instrument list (RestrictionsController);
// an edit left pending is posted when the grid loses the focus and when the window
// closes. The main window creates it once, without an owner, staying on top.
//
// GUI thread only.
#pragma once

#include "terminal/settings/restrictions_controller.h"
#include "terminal/widgets/base_grid.h"

namespace terminal {

class RestrictionsView : public TFrmBaseGrid {
  Q_OBJECT

 public:
  // data and prompts must outlive the view.
  RestrictionsView(TdmData& data, Prompts& prompts, QWidget* parent = nullptr);

  RestrictionsController& controller() { return controller_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  RestrictionsController controller_;
  DatasetTableModel* model_ = nullptr;
};

}  // namespace terminal
