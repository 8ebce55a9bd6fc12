// Classifies each quote of a plug-in instance against the previous quote of the same
// instrument (TickClass in strategy/strategy_sdk.h). Owned by one instance and used
// under its lock.
#pragma once

#include <map>
#include <string>

#include "api/ctp/ctp_fields.h"

class TickClassifier {
 public:
  // Writes the class into quote->UpdateMillisec, the volume change into CurrDelta and the
  // open-interest change (whole lots) into PreDelta, then keeps the quote's Volume and
  // OpenInterest as the instrument's previous values. The instrument's first quote, and
  // a quote whose Volume fell below the previous one (a new trading day), count as
  // first ticks: TICK_NONE and zero deltas.
  void Classify(CThostFtdcDepthMarketDataField* quote);
  // Forgets every previous quote (each instrument's next quote is a first tick).
  void Clear() { previous_.clear(); }

 private:
  struct Previous {
    int volume = 0;
    double open_interest = 0;
  };
  std::map<std::string, Previous> previous_;
};
