// The 2784-byte parameter block of a built-in strategy, as the controller sends it in the
// body of a 700100 record (plugin_flag 0) and receives it back in 700102 status records.
// Little-endian, natural alignment; every offset is checked below. Blocks cross the
// record body only through get_body/put_body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "api/ctp/ctp_fields.h"

struct ArbLeg {
  char instrument[21];  // empty: the leg is unused
  char leg_text[11];    // only logged
  char direction;       // opening order: '0' buy, '1' sell
  char offset;          // opening order's offset flag, normally '0'
  char reserved1[2];
  int32_t slip_ticks;  // ticks off the book for an opening order without a price
  double tick;         // PriceTick, filled by the host
  int32_t volume;      // lots per order group
  char OrderTag;       // BusinessUnit of this leg's orders
  char reserved2[3];
  double weight;  // factor of this leg's last price in the combined price
  char op;        // operator joining the next leg's term: '*', '+', '-', '/'
  char reserved3[7];
  CThostFtdcDepthMarketDataField quote;       // newest quote, filled by the host
  CThostFtdcInstrumentField instrument_info;  // filled by the host
};

struct ArbLevel {
  char open_cond;  // '1' combined price below open_price, '2' above, '3' equal
  char reserved1[7];
  double open_price;
  int32_t open_volume;  // multiplier of the legs' volumes for an opening group
  char close_cond;
  char reserved2[3];
  double close_price;
  int32_t close_volume;
  char reserved3[4];
};

// Types 101 and 800 use the level area for these fields.
struct ArbTimedParams {
  uint8_t breakout_mode;  // 0 timed open, 1 through the breakout check
  char reserved1[3];
  int32_t open_delay_s;       // no opening until this long after 09:00
  int32_t open_interval_s;    // no opening until this long after the last close order
  int32_t close_guard_s;      // no opening this long before 15:00 (when above 0)
  int32_t take_profit_ticks;  // grid (9000): the width of a level in ticks
  int32_t stop_ticks;
  int32_t profit_wait_s;
  int32_t hold_s;
  int32_t eod_close_s;
  int32_t open_until;  // HHMM; grid: the lowest level price
  int32_t open_from;   // HHMM; grid: the highest level price
  uint32_t max_rounds;
  int32_t breakout_ticks;  // grid: the step in ticks
  int32_t breakout_window;
  int32_t trail_mode;
  int32_t trail_ticks;
  char reserved2[48];
  int32_t preorder_refresh_s;
  char reserved3[4];
};

// The 16 type-specific bytes after the level area (type 800).
struct ArbPreOrderParams {
  double base_price;
  uint8_t preorder_take_profit;
  char reserved[7];
};

struct ArbParam {
  char name[24];  // the strategy's name ("all" addresses every strategy in stops)
  int32_t type;   // 1, 2: a level engine per level; 101, 800: one timed engine; 9000: grid
  char reserved1[4];
  ArbLeg legs[3];
  uint32_t max_groups;  // types 1 and 2: order groups a level may hold open at once
  char reserved2[4];
  double combined_price;  // computed by the host
  uint8_t manual;         // 1: levels open only when triggered; close checks off
  char reserved3[3];
  int32_t state;          // 1 started, 2 finished
  char status_text[256];  // GBK
  union {
    ArbLevel levels[3];
    ArbTimedParams timed;
  };
  ArbPreOrderParams preorder;
  uint8_t PreDoOrder;  // 1: levels place their orders at once at the level's prices
  char reserved4[7];
};

constexpr size_t kArbParamSize = 2784;

static_assert(std::is_trivially_copyable_v<ArbParam>);
static_assert(sizeof(ArbLeg) == 776);
static_assert(offsetof(ArbLeg, leg_text) == 21);
static_assert(offsetof(ArbLeg, direction) == 32);
static_assert(offsetof(ArbLeg, offset) == 33);
static_assert(offsetof(ArbLeg, slip_ticks) == 36);
static_assert(offsetof(ArbLeg, tick) == 40);
static_assert(offsetof(ArbLeg, volume) == 48);
static_assert(offsetof(ArbLeg, OrderTag) == 52);
static_assert(offsetof(ArbLeg, weight) == 56);
static_assert(offsetof(ArbLeg, op) == 64);
static_assert(offsetof(ArbLeg, quote) == 72);
static_assert(offsetof(ArbLeg, instrument_info) == 480);
static_assert(sizeof(ArbLevel) == 40);
static_assert(offsetof(ArbLevel, open_price) == 8);
static_assert(offsetof(ArbLevel, open_volume) == 16);
static_assert(offsetof(ArbLevel, close_cond) == 20);
static_assert(offsetof(ArbLevel, close_price) == 24);
static_assert(offsetof(ArbLevel, close_volume) == 32);
static_assert(sizeof(ArbTimedParams) == sizeof(ArbLevel) * 3);
static_assert(sizeof(ArbParam) == kArbParamSize);
static_assert(offsetof(ArbParam, type) == 24);
static_assert(offsetof(ArbParam, legs) == 32);
static_assert(offsetof(ArbParam, max_groups) == 2360);
static_assert(offsetof(ArbParam, combined_price) == 2368);
static_assert(offsetof(ArbParam, manual) == 2376);
static_assert(offsetof(ArbParam, state) == 2380);
static_assert(offsetof(ArbParam, status_text) == 2384);
static_assert(offsetof(ArbParam, levels) == 2640);
static_assert(offsetof(ArbParam, timed.breakout_mode) == 2640);
static_assert(offsetof(ArbParam, timed.open_delay_s) == 2644);
static_assert(offsetof(ArbParam, timed.open_interval_s) == 2648);
static_assert(offsetof(ArbParam, timed.close_guard_s) == 2652);
static_assert(offsetof(ArbParam, timed.take_profit_ticks) == 2656);
static_assert(offsetof(ArbParam, timed.stop_ticks) == 2660);
static_assert(offsetof(ArbParam, timed.profit_wait_s) == 2664);
static_assert(offsetof(ArbParam, timed.hold_s) == 2668);
static_assert(offsetof(ArbParam, timed.eod_close_s) == 2672);
static_assert(offsetof(ArbParam, timed.open_until) == 2676);
static_assert(offsetof(ArbParam, timed.open_from) == 2680);
static_assert(offsetof(ArbParam, timed.max_rounds) == 2684);
static_assert(offsetof(ArbParam, timed.breakout_ticks) == 2688);
static_assert(offsetof(ArbParam, timed.breakout_window) == 2692);
static_assert(offsetof(ArbParam, timed.trail_mode) == 2696);
static_assert(offsetof(ArbParam, timed.trail_ticks) == 2700);
static_assert(offsetof(ArbParam, timed.preorder_refresh_s) == 2752);
static_assert(offsetof(ArbParam, preorder.base_price) == 2760);
static_assert(offsetof(ArbParam, preorder.preorder_take_profit) == 2768);
static_assert(offsetof(ArbParam, PreDoOrder) == 2776);

// Compares two prices as the level conditions do: both times 1000, truncated. cond '1':
// price below level; '2': above; '3': equal; anything else false.
bool arb_condition(char cond, double price, double level);
