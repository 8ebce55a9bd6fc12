/*
 * Runs one strategy, from checking its parameter block to deciding which level engine may act.
 * Start prepares the legs, sorts the usable levels and creates the engines, which share the
 * strategy's state with it. After that each quote goes to the engines, then into the matching
 * legs, and Combine derives the combined price from them. Only when that price has a value is the
 * block reported and Evaluate run. Order returns and answers skip this path and go straight to the
 * engines. Type 9000 also builds a grid of further level blocks, which wait in grid_starts_ until
 * TakeGridStarts collects them.
 */
#include "strategy/arb_strategy.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/gbk.h"
#include "common/log.h"
#include "common/text_helpers.h"
#include "gateway/type_codes.h"
#include "strategy/arb_grid.h"
#include "strategy/arb_timed.h"
#include "strategy/quote_prices.h"

namespace {

constexpr int kLegs = 3;

template <size_t N>
std::string text(const char (&field)[N]) {
  return gbk_to_utf8(field, N);
}

double apply(char op, double left, double right) {
  switch (op) {
    case '*':
      return left * right;
    case '+':
      return left + right;
    case '-':
      return left - right;
    case '/':
      // A zero divisor, like an unknown operator, leaves the left value unchanged.
      return right != 0 ? left / right : left;
    default:
      return left;
  }
}

}  // namespace

// Joins the terms strictly from left to right, without operator precedence: prices 10, 20 and 3
// with weights 1 and the operators '+' and '*' give (10 + 20) * 3 = 90. missing_leg is written
// only when a leg fails, so a caller that presets it to -1 can tell a missing price from an
// invalid result.
std::optional<double> arb_combined_price(const ArbParam& block, int* missing_leg) {
  double combined = 0;
  bool difference = false;
  for (int i = 0; i < kLegs; ++i) {
    const ArbLeg& leg = block.legs[i];
    if (leg.instrument[0] == '\0') continue;
    // Only leg 0 gets the fallback to 1. A later leg keeps a weight such as 0.5, while a weight of
    // 0 makes its term 0 and so stops the calculation.
    const double weight = i == 0 && leg.weight < 1 ? 1 : leg.weight;
    const double term = weight * leg.quote.LastPrice;
    // Written as !(term > 0) so that NaN is refused as well.
    if (!usable_price(leg.quote.LastPrice) || !(term > 0) || !std::isfinite(term)) {
      if (missing_leg) *missing_leg = i;
      return std::nullopt;
    }
    if (i == 0) {
      combined = term;
    } else {
      // The operator belongs to the leg directly before this one in the block, even if that leg is
      // unused and was skipped.
      const char op = block.legs[i - 1].op;
      difference |= op == '-';
      combined = apply(op, combined, term);
    }
  }
  // Only a difference of legs may come to 0 or below; anything else there has no value.
  if (!std::isfinite(combined) || (!(combined > 0) && !difference)) return std::nullopt;
  return combined;
}

ArbStrategy::ArbStrategy(const ArbParam& block, ArbServices* services)
    : block_(block), services_(services) {}

ArbStrategy::~ArbStrategy() {
  engines_.clear();
  print_log("Destroy 策略[%p] ", static_cast<void*>(this));
}

bool ArbStrategy::HasInstrument(const char* instrument) const {
  for (const ArbLeg& leg : block_.legs)
    if (leg.instrument[0] != '\0' &&
        std::strncmp(leg.instrument, instrument, sizeof leg.instrument) == 0)
      return true;
  return false;
}

void ArbStrategy::FillLegInstruments() {
  for (ArbLeg& leg : block_.legs) {
    // A tick above 0 marks a leg as filled. Legs the cache does not know yet keep tick 0 and are
    // tried again on the next matching quote.
    if (leg.instrument[0] == '\0' || leg.tick > 0) continue;
    CThostFtdcInstrumentField info;
    if (!services_->CachedInstrument(
            std::string(leg.instrument, strnlen(leg.instrument, sizeof leg.instrument)), &info))
      continue;
    leg.tick = info.PriceTick;
    leg.instrument_info = info;
  }
}

bool ArbStrategy::Start() {
  const std::string name = text(block_.name);
  print_log("Start 策略[%p|%s] [%s|%d|%u]", static_cast<void*>(this), name.c_str(), name.c_str(),
            block_.type, block_.max_groups);
  // Below 101 only types 1 and 2 exist. Higher types all pass, but one without an engine below,
  // such as 9000, starts with an empty engine list.
  if (block_.type < 101 && block_.type != 1 && block_.type != 2) {
    print_log("Start 策略[%p|%s] 类型%d无效", static_cast<void*>(this), name.c_str(), block_.type);
    return false;
  }
  HostBinding binding;
  const bool bound = services_->Binding(&binding);
  for (ArbLeg& leg : block_.legs) {
    char trimmed[sizeof leg.instrument];
    copy_text_trim(trimmed, leg.instrument, sizeof trimmed);
    // Instrument names are later compared with those of the quotes byte by byte, so a stray blank
    // would keep the leg from ever matching. The trim goes through a buffer because source and
    // target are the same field.
    std::memcpy(leg.instrument, trimmed, sizeof leg.instrument);
    if (leg.instrument[0] == '\0') continue;
    st_cpack subscribe;
    clear_cpack(subscribe);
    subscribe.rt = TID_SubscribeMarketData;
    subscribe.body.lserial0 = 1;
    std::memcpy(subscribe.body.vsvarstr0, leg.instrument, sizeof leg.instrument);
    services_->Request(&subscribe);  // the gateway's market-data route
    // Drops a tick that came with the block; otherwise FillLegInstruments would take the leg as
    // filled and skip the cache.
    leg.tick = 0;
    FillLegInstruments();
    // The query needs the bound account, so without a login none is sent and the tick stays 0 for
    // now.
    if (leg.tick <= 0 && bound) {
      // Unknown here: asked for, and filled in from the cache on a later quote.
      CThostFtdcQryInstrumentField query{};
      // One byte less than the field, so the zero from the initialisation stays as terminator.
      std::memcpy(query.InstrumentID, leg.instrument, sizeof query.InstrumentID - 1);
      st_cpack request;
      clear_cpack(request);
      request.rt = TID_ReqQryInstrument;
      request.rid = static_cast<uint32_t>(services_->NextRequestId());
      copy_field(request.account, binding.account.c_str());
      put_body(request, query);
      services_->Request(&request);
    }
    print_log("Start 策略[%p|%s] 合约 [%s|%s|%c|%c|%d|%0.4f|%c]", static_cast<void*>(this),
              name.c_str(), text(leg.instrument).c_str(), text(leg.leg_text).c_str(),
              leg.direction ? leg.direction : ' ', leg.offset ? leg.offset : ' ', leg.slip_ticks,
              leg.weight, leg.op ? leg.op : ' ');
  }

  if (block_.type == 1 || block_.type == 2) {
    for (const ArbLevel& level : block_.levels) {
      if (level.open_volume == 0 && level.close_volume == 0) continue;
      // A level with both prices at 0 counts as not set and is left out, except in a manual
      // strategy, where it is kept. One price other than 0 is enough to keep it.
      if (!block_.manual && std::fabs(level.close_price) <= 1e-5 &&
          std::fabs(level.open_price) <= 1e-5)
        continue;
      print_log("Start 策略[%p|%s] 开平 [开:%c|%0.4f||平:%c|%0.4f]", static_cast<void*>(this),
                name.c_str(), level.open_cond ? level.open_cond : ' ', level.open_price,
                level.close_cond ? level.close_cond : ' ', level.close_price);
      levels_.push_back(level);
    }
    // Sorts upwards by the higher of the two prices: a level with open 110 and close 100 comes
    // after one with open 90 and close 80. Evaluate relies on this order and on engines_[i]
    // belonging to levels_[i], so both lists must be built from the same sorted sequence.
    std::stable_sort(levels_.begin(), levels_.end(), [](const ArbLevel& a, const ArbLevel& b) {
      return std::max(a.open_price, a.close_price) < std::max(b.open_price, b.close_price);
    });
    for (const ArbLevel& level : levels_)
      engines_.push_back(std::make_unique<ArbPolicy>(this, level, services_));
  }
  if (block_.type == 101 || block_.type == 800) {
    if (block_.type == 101)
      engines_.push_back(std::make_unique<ArbPolicyMyBase>(this, services_));
    else
      engines_.push_back(std::make_unique<ArbPolicyPreOrder>(this, services_));
    const ArbTimedParams& t = block_.timed;
    print_log("Start 策略[%p|%s] [%d|%d|%d|%d|%d|%d|%d|%d|%d]", static_cast<void*>(this),
              name.c_str(), t.open_delay_s, t.open_interval_s, t.close_guard_s, t.take_profit_ticks,
              t.stop_ticks, t.profit_wait_s, t.hold_s, t.eod_close_s, t.trail_ticks);
  }
  // Runs last, since Init counts the used legs and sends a status record and so needs the legs in
  // their final form.
  for (auto& engine : engines_) engine->Init();
  return true;
}

bool ArbStrategy::Combine() {
  int missing = -1;
  const std::optional<double> combined = arb_combined_price(block_, &missing);
  std::string note;
  if (!combined && missing >= 0)
    note = "合约[" + text(block_.legs[missing].instrument) +
           "]没有可用价格，组合价不计算，不报告不下单";
  else if (!combined)
    note = "组合价无效，不报告不下单";
  else if (*combined <= 0)
    note = "组合价不大于0(各腿之差)，照常报告，按开平条件下单";
  // Logs only when the note changes. The empty note of a normal price resets it, so the same
  // trouble is logged again if it returns.
  if (note != combine_note_) {
    combine_note_ = note;
    if (!note.empty()) print_log("策略[%s] %s", text(block_.name).c_str(), note.c_str());
  }
  // combined_price keeps its previous value in this case.
  if (!combined) return false;
  block_.combined_price = *combined;
  return true;
}

std::vector<ArbParam> ArbStrategy::TakeGridStarts() {
  std::vector<ArbParam> starts;
  starts.swap(grid_starts_);
  return starts;
}

void ArbStrategy::GridStep(const CThostFtdcDepthMarketDataField& quote) {
  const ArbLeg& leg0 = block_.legs[0];
  if (grid_done_ || std::strncmp(quote.InstrumentID, leg0.instrument, sizeof leg0.instrument) != 0)
    return;
  // Waits for a quote that carries all three prices; until then grid_done_ stays false and the
  // next quote is tried.
  if (quote.LastPrice < 0.1 || quote.PreClosePrice < 0.1 || quote.PreSettlementPrice < 0.1) return;
  const std::string id(leg0.instrument, strnlen(leg0.instrument, sizeof leg0.instrument));
  CThostFtdcInstrumentField info;
  if (!services_->CachedInstrument(id, &info) || info.PriceTick < 0.1) return;  // next quote
  int held = 0;
  // A position missing from the cache means "none held" only after at least one position answer
  // has arrived; before that the assumed 0 is logged.
  if (services_->PositionAnswers() > 0) {
    CThostFtdcInvestorPositionField position;
    if (services_->CachedPosition(
            HostCache::PositionKey(leg0.instrument, leg0.direction == '0' ? '2' : '3', '1'),
            &position))
      held = position.Position;
  } else {
    print_log("网格[%s]：本次启动后还没有持仓回报，持仓按0计", text(block_.name).c_str());
  }
  // Set before the build, so a grid that is refused is logged once and not tried again by this
  // strategy.
  grid_done_ = true;
  print_log("创建当日网格　%s 昨日收盘 %0.1f", gbk_to_utf8(id).c_str(), quote.PreClosePrice);
  std::string why;
  if (!build_daily_grid(block_, quote, info.PriceTick, held, &grid_starts_, &why))
    print_log("网格[%s]不创建：%s", text(block_.name).c_str(), why.c_str());
}

void ArbStrategy::OnQuote(const CThostFtdcDepthMarketDataField& quote) {
  if (block_.type == 9000) GridStep(quote);
  for (auto& engine : engines_) engine->OnQuote(quote);
  bool matched = false;
  for (ArbLeg& leg : block_.legs) {
    if (leg.instrument[0] == '\0' ||
        std::strncmp(leg.instrument, quote.InstrumentID, sizeof leg.instrument) != 0)
      continue;
    // The loop goes on after a match because several legs may trade the same instrument.
    leg.quote = quote;
    matched = true;
  }
  if (!matched) return;
  FillLegInstruments();
  if (!Combine()) return;
  // Queued before the evaluation, so the record shows the block as it was before this quote's
  // orders.
  services_->PostStatus(block_);
  Evaluate(false);
}

// Exits are checked before entries, and in the ladder the first entry that is handled ends the
// pass. A manual strategy opens only on a trigger, while its exits still run on quotes.
void ArbStrategy::Evaluate(bool manual_flag) {
  if (block_.type >= 101) {
    for (auto& engine : engines_) {
      engine->CloseCheck();
      if (!(block_.manual && !manual_flag)) engine->OpenCheck();
    }
    return;
  }
  if (levels_.empty() || engines_.empty()) return;
  if (block_.manual && manual_flag) {
    // A trigger tries only one end of the ladder: the lowest level if it has an open volume, else
    // the highest. Levels in between are not tried, and no exit is checked.
    if (levels_.front().open_volume > 0)
      engines_.front()->OpenCheck();
    else if (levels_.back().open_volume > 0)
      engines_.back()->OpenCheck();
    return;
  }
  const double a = levels_.front().open_price;
  const double b = levels_.front().close_price;
  const int n = static_cast<int>(engines_.size());
  const double price = block_.combined_price;
  // The lowest level decides the direction for the whole ladder: open above close walks it from
  // the top down, the other way round from the bottom up.
  if (a > b) {
    for (int i = n - 1; i >= 0; --i) engines_[i]->CloseCheck();
    if (block_.manual) return;
    for (int i = n - 1; i >= 0; --i) {
      // A lower level may open only once the price is below the close price of the level above it.
      // With levels 90/80 and 110/100 (open/close), a price of 95 lets the lower one be tried, as
      // 95 < 100; at 105 only the upper one is.
      if (i != n - 1 && !(price < levels_[i + 1].close_price)) continue;
      if (engines_[i]->OpenCheck()) return;
    }
  } else if (a < b) {
    for (int i = 0; i < n; ++i) engines_[i]->CloseCheck();
    if (block_.manual) return;
    for (int i = 0; i < n; ++i) {
      // The mirror case: with levels 80/90 and 100/110 (open/close), a price of 95 reaches the
      // upper level, as 95 > 90, while 85 does not.
      if (i != 0 && !(price > levels_[i - 1].close_price)) continue;
      if (engines_[i]->OpenCheck()) return;
    }
  }
}

void ArbStrategy::OnOrder(const CThostFtdcOrderField& order) {
  // No filter by level here: each engine gets the order and looks for it in its own groups.
  for (auto& engine : engines_) engine->OnOrder(order);
}

void ArbStrategy::OnInsertAnswer(const CThostFtdcInputOrderField& input, bool error) {
  for (auto& engine : engines_) engine->OnInsertAnswer(input, error);
}

void ArbStrategy::OnCancelRefused(const CThostFtdcInputOrderActionField& action) {
  for (auto& engine : engines_) engine->OnCancelRefused(action);
}
