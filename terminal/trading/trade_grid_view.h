// TradeGridView ("TFrmTrade", caption "成交"): the trades of one account group on the base
// grid, the column list in the header's menu. The floating variant ("TFrmTrade2") is a
// parentless stay-on-top tool window over the order accounts.
//
// GUI thread only.
#pragma once

#include "terminal/widgets/base_grid.h"

class Prompts;
class TdmData;

namespace terminal {

class TradeGridController;

class TradeGridView : public TFrmBaseGrid {
  Q_OBJECT

 public:
  TradeGridView(TdmData& data, Prompts& prompts, int kind, bool floating = false,
                QWidget* parent = nullptr);
  ~TradeGridView() override;

  TradeGridController& controller() { return *controller_; }

 private:
  TradeGridController* controller_ = nullptr;
};

}  // namespace terminal
