/*
 * Decides when a one-leg strategy opens and closes a group, from the last price, the time of day
 * and the intervals since the last open or close. OpenCheck passes its time gates, then either
 * sends an order directly or asks EntryCheck, which a derived engine can replace. CloseCheck tries
 * its exits in a fixed order, ending in ExtraCloseCheck, and the first that matches ends the pass.
 * Both share the group queues, the interval stamps and stop_price_. The open and close stamps
 * change only after DoOrder succeeds, so a failed send leaves them as they were.
 */
#include "strategy/arb_timed.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/clock.h"
#include "common/gbk.h"
#include "common/intervals.h"
#include "common/log.h"
#include "strategy/arb_strategy.h"
#include "strategy/md_center.h"
#include "strategy/quote_prices.h"

namespace {

constexpr int kNine = 9 * 3600;
constexpr int kFifteen = 15 * 3600;

int seconds_of_day(const std::tm& t) { return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec; }

// Whether count groups leave room for another round; max_rounds 0 sets no limit.
bool rounds_left(uint32_t max_rounds, size_t count) {
  return max_rounds == 0 || count < max_rounds;
}

}  // namespace

ArbPolicyMyBase::ArbPolicyMyBase(ArbStrategy* strategy, ArbServices* services)
    : ArbPolicy(strategy, strategy->block().levels[0], services) {
  Log("Start 策略[%p|ArbPolicyMyBase]", static_cast<void*>(this));
  ArbTimedParams& t = block_.timed;
  // Without a trail distance, the trail sits one tick inside the stop: stop_ticks 5 gives 4. With
  // stop_ticks 1 it becomes 0, which keeps the trailing step in CloseCheck off.
  if (t.trail_ticks < 1) t.trail_ticks = t.stop_ticks - 1;
}

// Twice the window, so breakout_window 30 asks for 60 entries; 0 means EntryCheck never signals.
size_t ArbPolicyMyBase::HistoryLimit() const {
  const int window = block_.timed.breakout_window;
  return window > 0 ? static_cast<size_t>(window) * 2 : 0;
}

// Multiplies in 64 bits and caps at INT_MAX because scaled_ms takes an int: 3,000,000 s would be
// 3,000,000,000 ms. The subtraction is unsigned, so since_ms must not lie ahead of the clock.
bool ArbPolicyMyBase::Elapsed(uint64_t since_ms, int seconds) const {
  const int64_t ms = std::min<int64_t>(static_cast<int64_t>(seconds) * 1000, INT_MAX);
  return clock_now_ms() - since_ms >= static_cast<uint64_t>(scaled_ms(static_cast<int>(ms)));
}

int ArbPolicyMyBase::BarsNow() const {
  KData* series = Get_mdcenter()->GetKData(leg0().instrument, 1);
  return series ? series->GetSize() : 0;
}

bool ArbPolicyMyBase::MayOpen() {
  Upkeep();
  if (!opening_.empty()) return false;
  // The difference is the number of groups still open; casting first keeps it signed. With 3
  // opened, 2 closed and max_groups 1, one is open and the limit is reached.
  const int open_now = static_cast<int>(opened_.size()) - static_cast<int>(closed_.size());
  const int limit = std::max<int>(1, static_cast<int>(block_.max_groups));
  if (open_now >= limit) return false;
  return rounds_left(block_.timed.max_rounds, opened_.size());
}

// Posts the final state, then clears enabled_, which makes OpenCheck and CloseCheck return at
// once; nothing in these classes sets it again.
void ArbPolicyMyBase::Finish(const char* text) {
  block_.state = 2;
  put_gbk(block_.status_text, text);
  services_->PostStatus(block_);
  enabled_ = false;
}

bool ArbPolicyMyBase::LastPriceUsable() {
  if (usable_price(last())) return true;
  char why[96];
  std::snprintf(why, sizeof why, "[%s] 没有可用的最新价",
                gbk_to_utf8(leg0().instrument, sizeof leg0().instrument).c_str());
  NoteWait(why);
  return false;
}

bool ArbPolicyMyBase::OpenCheck() {
  if (!enabled_ || tick() <= 0) return false;  // no distances without the tick
  if (!LastPriceUsable()) return false;
  const ArbTimedParams& t = block_.timed;
  if (t.hold_s > 0 && opened_once_ && Elapsed(last_open_ms_, t.hold_s)) return false;
  // Taken once, ahead of the time gates below, so it can be older than the first order.
  if (base_price_ <= 0.0001) {
    base_price_ = last();
    Log("m_baseprice = %0.4f", base_price_);
  }
  if (!opening_.empty()) {
    const CThostFtdcOrderField& o = opening_.back().legs[0];
    char status[256];
    std::snprintf(status, sizeof status, "委托:%d|%s|%0.2f|%d", o.BrokerOrderSeq,
                  gbk_to_utf8(o.InstrumentID, sizeof o.InstrumentID).c_str(), o.LimitPrice,
                  o.VolumeTotalOriginal);
    block_.state = 1;
    put_gbk(block_.status_text, status);
    services_->PostStatus(block_);
  }
  const std::tm now = local_now();
  // HHMM as a number, so open_until 1430 still admits all of 14:30, up to 14:30:59.
  const int hhmm = now.tm_hour * 100 + now.tm_min;
  const int day = seconds_of_day(now);
  if (t.open_until != 0 && hhmm > t.open_until) return false;
  if (t.open_from != 0 && hhmm < t.open_from) return false;
  // The comparison is strict: with open_delay_s 0 the first possible second is 09:00:01, with 60
  // it is 09:01:01.
  if (day - kNine <= t.open_delay_s) return false;
  const int before_close = kFifteen - day;
  // close_guard_s 300 blocks opens from 14:55:00 through 15:00:00; after that before_close is
  // negative.
  if (t.close_guard_s > 0 && before_close >= 0 && before_close <= t.close_guard_s) return false;
  // closed_once_ keeps the initial stamp 0 from being read as a real close.
  if (closed_once_ && !Elapsed(last_close_ms_, t.open_interval_s)) return false;

  if (t.breakout_mode == 0) {
    if (!MayOpen()) return false;  // one group at a time, never more than max_rounds
    if (!DoOrder(1, 0, '0', 0)) return false;
    opened_once_ = true;
    last_open_ms_ = clock_now_ms();
    open_ref_ = last();
    return true;
  }
  if (MayOpen()) return EntryCheck();
  // MayOpen refused; if that is because an order is still pending, it is cancelled and re-read at
  // most once per refresh_seconds_.
  if (!opening_.empty() && Elapsed(last_refresh_ms_, refresh_seconds_)) {
    last_refresh_ms_ = clock_now_ms();
    Refresh(opening_);
  }
  return false;
}

// Compares the last price with the low and high of the first HistoryLimit() entries. With low
// 3000, high 3020 and d 10, a last price of 3010 meets both conditions; the buy is tested first
// and wins.
bool ArbPolicyMyBase::EntryCheck() {
  const size_t need = HistoryLimit();
  if (need == 0 || history_.size() < need) return false;
  double low = history_[0].LastPrice, high = history_[0].LastPrice;
  for (size_t i = 0; i < need; ++i) {
    low = std::min(low, history_[i].LastPrice);
    high = std::max(high, history_[i].LastPrice);
  }
  const double d = block_.timed.breakout_ticks * tick();
  char signal[256];
  const std::string name = Name();
  const std::string id = gbk_to_utf8(leg0().instrument, sizeof leg0().instrument);
  if (last() - low >= d) {
    std::snprintf(signal, sizeof signal, "%s[%s] NP-LP===PB %0.4f-%0.4f====%0.4f", name.c_str(),
                  id.c_str(), last(), low, d);
    return CustomDoOpen('0', 0, signal);
  }
  if (high - last() >= d) {
    std::snprintf(signal, sizeof signal, "%s[%s] NP-LP===PB %0.4f-%0.4f====%0.4f", name.c_str(),
                  id.c_str(), high, last(), d);
    return CustomDoOpen('1', 0, signal);
  }
  return false;
}

// A price of 0 is replaced from the book: bid 3000, slip_ticks 2 and tick 1 buy at 3002, and
// stop_ticks 5 puts the stop at 2997. A sell mirrors this from the ask, with its stop above the
// price. Any other direction is refused.
bool ArbPolicyMyBase::CustomDoOpen(char direction, double price, const char* signal) {
  ArbLeg& leg = block_.legs[0];
  const ArbTimedParams& t = block_.timed;
  double stop = 0;
  if (direction == '0') {
    leg.direction = '0';
    leg.offset = '0';
    if (price <= 0.0001) price = leg.quote.BidPrice1 + leg.slip_ticks * leg.tick;
    stop = price - t.stop_ticks * leg.tick;
  } else if (direction == '1') {
    leg.direction = '1';
    leg.offset = '0';
    if (price <= 0.0001) price = leg.quote.AskPrice1 - leg.slip_ticks * leg.tick;
    stop = price + t.stop_ticks * leg.tick;
  } else {
    return false;
  }
  // Nothing changes (and nothing more is logged) while the group cannot go out.
  if (!GroupReady(1, leg.volume, '0', price)) return false;
  if (signal) Log("%s", signal);
  Log("%s[%s] CustomDoOpen %s|%0.4f 设置止损价 %0.4f", Name().c_str(),
      gbk_to_utf8(leg.instrument, sizeof leg.instrument).c_str(), direction == '0' ? "买" : "卖",
      price, stop);
  if (!DoOrder(1, leg.volume, '0', price)) return false;
  // Recorded only after the order went out. bars_at_open_ is the baseline of the profit wait in
  // CloseCheck, and stop_price_ the level its trailing starts from.
  bars_at_open_ = BarsNow();
  stop_price_ = stop;
  opened_once_ = true;
  last_open_ms_ = clock_now_ms();
  open_ref_ = price;
  return true;
}

bool ArbPolicyMyBase::SendCloseOrder(const OrderGroup& group, double price) {
  const CThostFtdcOrderField& o = group.legs[0];
  // Price move in ticks, not signed by side: a short in profit shows a negative number. The clamp
  // keeps the later cast to int in range, and a tick of 0 divides by 1.
  const double points = std::clamp((last() - o.LimitPrice) / (tick() > 0 ? tick() : 1), -1e9, 1e9);
  Log("%s[%s] SendCloseOrder OID=%d[%s|BS=%c|O%f-C%f=【%d点】|%d|%d|%c] ", Name().c_str(),
      gbk_to_utf8(o.InstrumentID, sizeof o.InstrumentID).c_str(), o.BrokerOrderSeq,
      order_key(o).c_str(), o.Direction, o.LimitPrice, last(), static_cast<int>(points),
      o.VolumeTotalOriginal, o.VolumeTraded, o.OrderStatus);
  // Nothing was traded, so there is nothing to close; true still ends the caller's pass, but no
  // close is recorded.
  if (o.VolumeTraded == 0) {
    Log("%s[%s]  SendCloseOrder 失败  成交量是0！！！ ", Name().c_str(),
        gbk_to_utf8(o.InstrumentID, sizeof o.InstrumentID).c_str());
    return true;
  }
  // Uses the traded volume, not the ordered one, so a partly filled group closes exactly what it
  // holds.
  if (!DoOrder(1, o.VolumeTraded, '1', price)) return false;
  closing_sent_.insert(o.BrokerOrderSeq);
  closed_once_ = true;
  last_close_ms_ = clock_now_ms();
  open_ref_ = last();
  return true;
}

void ArbPolicyMyBase::Refresh(std::deque<OrderGroup>& groups) {
  for (OrderGroup& group : groups) {
    CThostFtdcOrderField& leg = group.legs[0];
    if (CancelGroup(group) != 0) continue;
    CThostFtdcOrderField cached;
    // The cached copy replaces the record only when CachedOrder filled it; cached is uninitialised
    // until then.
    if (leg.BrokerOrderSeq > 0 && services_->CachedOrder(leg.BrokerOrderSeq, &cached)) leg = cached;
  }
}

// Measures from preorder.base_price, not from an order's price: with base 3000, stop_ticks 5 and
// tick 1, a buy stops at 2995 or lower and a sell at 3005 or higher. Without a base price only the
// trailing level counts. Callers check first that the last price is usable.
bool ArbPolicyMyBase::StopBeforePosition() const {
  const ArbTimedParams& t = block_.timed;
  const double base = block_.preorder.base_price;
  const bool buy = leg0().direction == '0';
  if (t.stop_ticks > 0 && base > 0.0001) {
    if (buy && last() <= base - t.stop_ticks * tick()) return true;
    if (!buy && last() >= base + t.stop_ticks * tick()) return true;
  }
  if (t.trail_mode > 0 && stop_price_ > 0.0001) {
    if (buy && last() <= stop_price_) return true;
    if (!buy && last() >= stop_price_) return true;
  }
  return false;
}

bool ArbPolicyMyBase::CloseCheck() {
  if (!enabled_ || tick() <= 0) return false;
  if (!LastPriceUsable()) return false;  // the exits compare with the last price
  const ArbTimedParams& t = block_.timed;
  // Pending closes are cancelled and re-read when the refresh interval is over, or on every pass
  // once hold_s has run out.
  if (!closing_.empty() && (Elapsed(last_refresh_ms_, refresh_seconds_) ||
                            (t.hold_s > 0 && opened_once_ && Elapsed(last_open_ms_, t.hold_s)))) {
    last_refresh_ms_ = clock_now_ms();
    Refresh(closing_);
  }
  Upkeep();
  // Counts closed groups, whereas MayOpen counts opened ones, so the last round can still be
  // closed before the engine finishes.
  if (!rounds_left(t.max_rounds, closed_.size())) {
    Finish("平仓 已完成！");
    return true;
  }
  if (!opening_.empty() && StopBeforePosition())
    for (const OrderGroup& group : opening_) CancelGroup(group);  // once per order
  if (GroupsToClose() < 1) return false;

  // A copy, not a reference: o and the close lambda point into it, so they stay valid whatever
  // sending does to opened_.
  const OrderGroup group = opened_.back();
  const CThostFtdcOrderField& o = group.legs[0];
  if (o.CombOffsetFlag[0] != '0') {
    Finish("已完成！");
    return true;
  }
  const std::string id = gbk_to_utf8(o.InstrumentID, sizeof o.InstrumentID);
  const double open = o.LimitPrice;
  const bool buy = o.Direction == '0';
  const int seq = o.BrokerOrderSeq;
  auto close = [&](const char* why) {
    Log("[%s|OID=%d|%d|%d]%s m_baseprice = %0.4f", id.c_str(), seq, o.RequestID, o.VolumeTraded,
        why, base_price_);
    return SendCloseOrder(group, 0);
  };

  const int before_close = kFifteen - seconds_of_day(local_now());
  if (t.eod_close_s > 0 && before_close >= 0 && before_close <= t.eod_close_s)
    return close("日内止损");
  if (t.hold_s > 0 && opened_once_ && Elapsed(last_open_ms_, t.hold_s)) return close("时间止损");
  const double favour = buy ? last() - open : open - last();
  // The 1e-9 absorbs rounding: 3 * 0.2 is slightly above 0.6 as a double, and an exact three-tick
  // move could otherwise miss.
  if (t.take_profit_ticks > 0 && favour >= t.take_profit_ticks * tick() - 1e-9)
    return close("止盈");

  // The stop loss runs whenever stop_ticks > 0; only the trailing needs trail_ticks > 0.
  if (t.trail_mode >= 1 && t.trail_ticks > 0) {
    const double candidate =
        buy ? last() - t.trail_ticks * tick() : last() + t.trail_ticks * tick();
    // The stop only moves in the position's favour and only past the open price. Buy at 3000,
    // trail 4, tick 1: a last price of 3006 lifts the stop to 3002, and a fall to 3005 leaves it
    // there.
    const bool better = buy ? (candidate > open && candidate > stop_price_)
                            : (candidate < open && (stop_price_ <= 0 || candidate < stop_price_));
    const double moved = buy ? stop_price_ - open : open - stop_price_;
    // Mode 1 trails without limit. With open 3000, trail 4 and tick 1, mode 2 stops moving once
    // the stop is at 3004 or beyond, while mode 3 still moves it from 3003 but not from 3004.
    bool allowed = t.trail_mode == 1 || (t.trail_mode == 2 && moved < t.trail_ticks * tick()) ||
                   (t.trail_mode == 3 && moved <= 3 * tick());
    if (better && allowed) {
      stop_price_ = candidate;
      Log("[%s|OID=%d|%d|%d]%s 设置止损价 %0.4f", id.c_str(), seq, o.RequestID, o.VolumeTraded,
          Name().c_str(), stop_price_);
    }
  }
  const bool stop_hit = t.stop_ticks > 0 && (buy ? last() <= open - t.stop_ticks * tick() + 1e-9
                                                 : last() >= open + t.stop_ticks * tick() - 1e-9);
  const bool trail_hit = t.trail_mode > 0 && stop_price_ > 0.0001 &&
                         (buy ? last() <= stop_price_ + 1e-9 : last() >= stop_price_ - 1e-9);
  if (stop_hit || trail_hit) {
    Log("[%s|OID=%d|%d|%d]%s %s 止损 NP|OP|SP  %0.4f|%0.4f|%0.4f|%0.4f", id.c_str(), seq,
        o.RequestID, o.VolumeTraded, Name().c_str(), buy ? "buy" : "sell", last(), open,
        stop_price_, t.stop_ticks * tick());
    return SendCloseOrder(group, 0);
  }
  // Counts bars, not clock time: 120 s needs 3 new bars. From then on every pass tests for two
  // ticks of profit, so a position that had them and lost them closes too.
  if (t.profit_wait_s > 0 && BarsNow() - bars_at_open_ >= t.profit_wait_s / 60 + 1) {
    const bool reached = buy ? last() >= open + 2 * tick() : last() <= open - 2 * tick();
    if (!reached) return close("未达到盈利止损");
  }
  return ExtraCloseCheck();
}

// ---------------------------------------------------------------------------------------

ArbPolicyPreOrder::ArbPolicyPreOrder(ArbStrategy* strategy, ArbServices* services)
    : ArbPolicyMyBase(strategy, services) {
  // Replaces the base class's 1200 s; without a setting, pending orders are refreshed every four
  // hours.
  refresh_seconds_ = block_.timed.preorder_refresh_s > 0 ? block_.timed.preorder_refresh_s : 14400;
}

// The first open goes out at base_price in the leg's preset direction. Later ones are priced off
// the book with one tick of slip, and only if preorder_refresh_s is positive; otherwise the engine
// finishes.
bool ArbPolicyPreOrder::EntryCheck() {
  const uint32_t rounds = block_.timed.max_rounds;
  if (!rounds_left(rounds, opening_.size()) || !rounds_left(rounds, opened_.size())) return false;
  if (!opened_once_) {
    if (!CustomDoOpen(leg0().direction, block_.preorder.base_price)) return false;
  } else if (block_.timed.preorder_refresh_s <= 0) {
    Finish("已完成 ！");
    return true;
  } else {
    block_.legs[0].slip_ticks = 1;
    if (!CustomDoOpen(leg0().direction, 0)) return false;
  }
  services_->PostStatus(block_);
  return true;
}

bool ArbPolicyPreOrder::ExtraCloseCheck() {
  const ArbTimedParams& t = block_.timed;
  if (t.hold_s > 0 && opened_once_ && Elapsed(last_open_ms_, t.hold_s)) return false;
  if (StopBeforePosition()) return false;
  if (!block_.preorder.preorder_take_profit || GroupsToClose() < 1) return false;
  const OrderGroup& group = opened_.back();
  const double distance = t.take_profit_ticks * tick();
  // Sends the take-profit close ahead of the market instead of waiting for the price: base 3000,
  // 10 ticks of 1 gives 3010 for a long and 2990 for a short.
  const double price =
      block_.preorder.base_price + (group.legs[0].Direction == '0' ? distance : -distance);
  return SendCloseOrder(group, price);
}
