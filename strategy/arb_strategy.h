// ArbStrategy: one running built-in strategy. It keeps its parameter block, combines up
// to three legs into one combined price on every leg quote, reports the block as a
// 700102 status record and lets its level engines act (the evaluation ladder).
//
// Runs under the built-in strategies' lock (ArbStrategies): on ArbThread for records and
// triggers, on the controller's thread for start and stop.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/ctp/ctp_fields.h"
#include "strategy/arb_param.h"
#include "strategy/arb_policy.h"
#include "strategy/arb_services.h"

class ArbStrategy {
 public:
  ArbStrategy(const ArbParam& block, ArbServices* services);
  ~ArbStrategy();
  ArbStrategy(const ArbStrategy&) = delete;
  ArbStrategy& operator=(const ArbStrategy&) = delete;

  // Subscribes the legs, fills their ticks from the instrument cache (querying unknown
  // ones), keeps and sorts the valid levels and creates the engines. false for an
  // unknown type below 101.
  bool Start();
  // A quote of any instrument: engines first, then the legs, the combined price, the
  // status record and the evaluation (no manual flag).
  void OnQuote(const CThostFtdcDepthMarketDataField& quote);
  // The evaluation ladder; manual_flag: a trigger (700103).
  void Evaluate(bool manual_flag);
  // Records of the bound account, for every engine.
  void OnOrder(const CThostFtdcOrderField& order);
  void OnInsertAnswer(const CThostFtdcInputOrderField& input, bool error);
  void OnCancelRefused(const CThostFtdcInputOrderActionField& action);

  // True when one of the used legs trades the instrument.
  bool HasInstrument(const char* instrument) const;
  ArbParam& block() { return block_; }
  const std::vector<ArbLevel>& levels() const { return levels_; }
  const std::vector<std::unique_ptr<ArbPolicy>>& engines() const { return engines_; }
  ArbServices* services() { return services_; }
  // The grid's level blocks waiting to be started (type 9000); empties the list.
  std::vector<ArbParam> TakeGridStarts();
  // Fills tick and instrument_info of legs still without a tick from the cache.
  void FillLegInstruments();

 private:
  // Recomputes combined_price from the legs; false when a leg has no usable price.
  // Logs when the combination stops (a leg without a price) or comes to 0 or below, once
  // each time it gets there.
  bool Combine();
  // Type 9000: builds the grid from the first suitable quote of leg 0.
  void GridStep(const CThostFtdcDepthMarketDataField& quote);

  ArbParam block_;
  ArbServices* services_;
  std::vector<ArbLevel> levels_;
  std::vector<std::unique_ptr<ArbPolicy>> engines_;
  bool grid_done_ = false;
  std::vector<ArbParam> grid_starts_;
  std::string combine_note_;  // the last note Combine logged; empty while all is normal
};

// The combined price of the legs' last prices (leg 0's weight counts as 1 when below 1),
// joined by each previous leg's op. None when a used leg has no usable last price or its
// term is not above 0 (*missing_leg: that leg), or when the result is not finite. A
// result of 0 or below stands only when the legs are joined by a difference ('-'): a
// spread of differences can be negative, a sum, product or ratio of prices cannot.
std::optional<double> arb_combined_price(const ArbParam& block, int* missing_leg = nullptr);
