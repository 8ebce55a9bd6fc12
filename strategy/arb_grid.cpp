/*
 * Turns one grid block and one quote into a list of single-level blocks, working in whole
 * thousandths so that each level lies an exact number of steps from the previous close. The inputs
 * are checked first. A walk from the lowest level upward then filters by price range and daily
 * limits, hands held lots to levels and fills one block per remaining level. An error leaves the
 * output list empty.
 */
#include "strategy/arb_grid.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/gbk.h"
#include "common/log.h"

namespace {

int64_t thousandths(double price) { return std::llround(price * 1000); }

}  // namespace

bool build_daily_grid(const ArbParam& grid, const CThostFtdcDepthMarketDataField& quote,
                      double tick, int held, std::vector<ArbParam>* out, std::string* why) {
  out->clear();
  const ArbLeg& leg0 = grid.legs[0];
  const std::string id(leg0.instrument, strnlen(leg0.instrument, sizeof leg0.instrument));
  // The negated comparisons make NaN fail too, as does the huge value CTP sends for an absent
  // price.
  if (!(quote.PreClosePrice < 1e12) || !(tick < 1e6)) {
    *why = "昨日收盘价无效";
    return false;
  }
  const int64_t base = thousandths(quote.PreClosePrice);
  const int64_t step = thousandths(grid.timed.breakout_ticks * tick);
  const int64_t width =
      grid.timed.take_profit_ticks > 0 ? thousandths(grid.timed.take_profit_ticks * tick) : step;
  if (step <= 0 || width <= 0) {
    *why = "网格步长为0";
    return false;
  }
  const int64_t lowest = static_cast<int64_t>(grid.timed.open_until) * 1000;
  const int64_t highest = static_cast<int64_t>(grid.timed.open_from) * 1000;
  // A limit the quote does not carry bounds nothing.
  const bool has_lower = quote.LowerLimitPrice > 0.001 && quote.LowerLimitPrice < 1e12;
  const bool has_upper = quote.UpperLimitPrice > 0.001 && quote.UpperLimitPrice < 1e12;
  const int64_t lower_limit = has_lower ? thousandths(quote.LowerLimitPrice) : INT64_MIN;
  const int64_t upper_limit = has_upper ? thousandths(quote.UpperLimitPrice) : INT64_MAX;
  const bool buy = leg0.direction == '0';
  const std::string utf8_id = gbk_to_utf8(id);

  for (int k = 0; k < kGridSteps; ++k) {
    // With base 3500000 and step 5000, k = 999 gives the previous close itself and k = 1000 gives
    // 3505000, a price of 3505.
    const int64_t level = base + (k - 999) * step;
    if (level < lowest || level > highest) continue;
    if (level < lower_limit || (has_upper && level + width > upper_limit)) continue;
    int lots = 0;
    // Only levels that passed the filters use up held lots. With 5 held and a leg volume of 2, the
    // first two such levels from base upward take 2 each and one lot stays unassigned.
    if (level >= base && leg0.volume > 0 && held >= leg0.volume) {
      lots = leg0.volume;
      held -= lots;
    }
    print_log("%s [开 %0.1f 平 %0.1f 持仓 %d]", utf8_id.c_str(), level / 1000.0,
              (level + width) / 1000.0, lots);

    ArbParam block{};
    char name[64];
    const int n =
        std::snprintf(name, sizeof name, "%s_%c_%lld", id.c_str(),
                      leg0.direction ? leg0.direction : ' ', static_cast<long long>(level));
    if (n < 0 || static_cast<size_t>(n) >= sizeof block.name) {
      // Cut, two levels would share a name (and replace each other).
      *why = "网格名称[" + gbk_to_utf8(name) + "]超过23字节";
      out->clear();
      return false;
    }
    std::memcpy(block.name, name, static_cast<size_t>(n));
    block.type = 1;
    block.max_groups = 1;
    block.manual = 0;
    block.PreDoOrder = (level >= base - 4 * step && level <= base + 4 * step) ? 1 : 0;
    block.legs[0] = leg0;
    ArbLeg& leg = block.legs[0];
    ArbLevel& l = block.levels[0];
    l.open_volume = l.close_volume = 1;
    const double low = level / 1000.0;
    const double high = (level + width) / 1000.0;
    // A buy grid's level without lots buys low and closes high; with lots it first sells them at
    // the high price, then buys back low. A sell grid mirrors both cases.
    const bool opens_low = buy == (lots == 0);  // buy to open, or buy back to close
    leg.direction = buy == (lots == 0) ? '0' : '1';
    leg.offset = lots == 0 ? '0' : '1';
    if (opens_low) {
      l.open_cond = '1';
      l.open_price = low;
      l.close_cond = '2';
      l.close_price = high;
    } else {
      l.open_cond = '2';
      l.open_price = high;
      l.close_cond = '1';
      l.close_price = low;
    }
    out->push_back(block);
  }
  return true;
}
