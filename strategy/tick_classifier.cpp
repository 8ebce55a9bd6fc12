/*
 * Labels a quote by how its volume and open interest moved since the stored quote of the same
 * instrument, writing the results into three reused fields of the quote.
 */
#include "strategy/tick_classifier.h"

#include <cmath>
#include <cstring>

#include "strategy/strategy_sdk.h"

namespace {

constexpr double kAtPrice = 1e-6;

int by_open_interest(int oi, int up, int same, int down) {
  return oi > 0 ? up : (oi == 0 ? same : down);
}

}  // namespace

void TickClassifier::Classify(CThostFtdcDepthMarketDataField* quote) {
  quote->PreDelta = 0;
  quote->CurrDelta = 0;
  quote->UpdateMillisec = TICK_NONE;
  const std::string id(quote->InstrumentID,
                       strnlen(quote->InstrumentID, sizeof quote->InstrumentID));
  auto [it, first] = previous_.try_emplace(id);
  const Previous before = it->second;
  it->second.volume = quote->Volume;
  it->second.open_interest = quote->OpenInterest;
  // The stored values are already replaced, so even a first tick becomes the base for the next
  // quote. A previous volume of zero is no base either.
  if (first || before.volume <= 0 || quote->Volume < before.volume) return;

  const int vol = quote->Volume - before.volume;
  const int oi = static_cast<int>(quote->OpenInterest - before.open_interest);
  int tick = TICK_NONE;
  // Comes first because zero volume with unchanged open interest would also satisfy vol == oi.
  if (vol == 0) {
    tick = TICK_NONE;
  } else if (vol == oi) {
    tick = TICK_DOUBLE_OPEN;
  } else if (vol == -oi) {
    tick = TICK_DOUBLE_CLOSE;
  } else if (std::fabs(quote->AskPrice1 - quote->LastPrice) <= kAtPrice) {
    // Volume 100 to 110 with open interest up 4, last at the ask: TICK_BUY_OPEN.
    tick = by_open_interest(oi, TICK_BUY_OPEN, TICK_BUY_TURNOVER, TICK_BUY_CLOSE);
  } else if (std::fabs(quote->BidPrice1 - quote->LastPrice) <= kAtPrice) {
    tick = by_open_interest(oi, TICK_SELL_OPEN, TICK_SELL_TURNOVER, TICK_SELL_CLOSE);
  } else {
    tick = by_open_interest(oi, TICK_OPEN, TICK_TURNOVER, TICK_CLOSE);
  }
  quote->UpdateMillisec = tick;
  quote->CurrDelta = vol;
  quote->PreDelta = oi;
}
