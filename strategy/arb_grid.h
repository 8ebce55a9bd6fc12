// The daily grid (built-in type 9000): from the first suitable quote of its instrument,
// up to 2000 price levels around the previous close, each started as a type-1 strategy
// of one level.
#pragma once

#include <string>
#include <vector>

#include "api/ctp/ctp_fields.h"
#include "strategy/arb_param.h"

// How many levels the grid walks: from base - 999 steps upward.
constexpr int kGridSteps = 2000;

// The blocks of the grid's levels in ascending order, from the grid's block (leg 0 gives
// instrument, direction and volume; timed.breakout_ticks the step and
// timed.take_profit_ticks the width in ticks, 0: one step; timed.open_until and
// timed.open_from the lowest and highest level price), the quote (previous close and
// limits), the instrument's tick and the lots held in the grid's direction. Prices are
// computed in thousandths of a price unit, rounded. Returns false with *why (nothing
// built) for a step of 0 or a level name longer than a block's name holds.
bool build_daily_grid(const ArbParam& grid, const CThostFtdcDepthMarketDataField& quote,
                      double tick, int held, std::vector<ArbParam>* out, std::string* why);
