// The plug-in of the strategy host's benchmark: the instance named "b0" sends one order
// (STAPI_SendOrder) for every quote it receives; the others only take their quotes.
#include <cstring>

#include "strategy/strategy_sdk.h"

class BenchStrategy : public StrategyBase {
 public:
  int DoInit() override {
    orders_ = std::strcmp(name, "b0") == 0;
    return 0;
  }
  int DoExecute(CThostFtdcDepthMarketDataField* quote) override {
    if (orders_) STAPI_SendOrder(quote->InstrumentID, quote->LastPrice, 1, '0', '0', '1');
    return 0;
  }

 private:
  bool orders_ = false;
};

CORVANE_STRATEGY(BenchStrategy)
