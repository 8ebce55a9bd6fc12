// FollowLink: how one order account follows one sample account, and how it is read from
// a 900200 (TID_GDSetParam) record.
#pragma once

#include <cstdint>
#include <string>

#include "gateway/st_cpack.h"

// The shortest time, in seconds, a hedge order rests before it is cancelled for
// re-ordering; smaller settings are raised to it.
inline constexpr int32_t kMinReorderIntervalSeconds = 3;

// A link is stored only when it yields a volume: a fixed volume above 0 or a multiple
// above this.
inline constexpr double kMinFollowRatio = 0.0001;

// Stored by value in StrategyGD::links and copied whole into every HedgeOrder.
struct FollowLink {
  char trading_day[9] = {};      // TradingDay of the last sample event that reached it
  char sample_account[21] = {};  // the followed account; key of StrategyGD::links
  int32_t active = 0;            // 1 = followed; set by 900200, switched by 900201/900202
  int32_t fixed_volume = 0;      // > 0: every hedge order has this volume
  double ratio = 0.0;            // multiple of the sample volume
  double price_tick = 0.0;       // PriceTick of the latest event's instrument
  int32_t market = 0;            // 1 = market-price mode ("市价")
  int32_t reverse = 0;           // 0 same direction ("正向"), 1 opposite ("反向")
  int32_t side_filter = 0;       // 0 both ("跟双向"), 1 "只跟多", 2 "只跟空"
  int32_t open_mode = 0;         // 0 orders ("委托"), 1 first trade ("成交"), 2 every trade
  int32_t open_ticks = 0;        // price offset of the first hedge order, in ticks
  int32_t open_interval = 0;     // seconds before a resting hedge is re-ordered (>= 3)
  int32_t open_reorder_ticks = 0;
  int32_t open_reorder_limit = 0;
  int32_t close_mode = 0;
  int32_t close_ticks = 0;
  int32_t close_interval = 0;  // >= 3
  int32_t close_reorder_ticks = 0;
  int32_t close_reorder_limit = 0;
  // "," + product codes + ",", upper case; ",," means all products (include) or none
  // (exclude). Kept whole however long the GUI's list is.
  std::string include = ",,";
  std::string exclude = ",,";
};

// Builds a link from a 900200 record: every field of the record's table, both intervals
// raised to kMinReorderIntervalSeconds, the product lists wrapped in commas and upper
// cased. Pure; any thread.
FollowLink ParseFollowLink(const st_cpack& record);

// "," + list + ",", ASCII letters upper-cased, other bytes (GBK) unchanged. list is a
// fixed text field read up to its first NUL or its size.
std::string MakeProductList(const char* list, size_t size);

// True when the link yields a volume (fixed_volume > 0 or ratio > kMinFollowRatio).
bool KeepsLink(const FollowLink& link);

// A fixed text field as a string: up to the first NUL, at most size bytes.
std::string FieldText(const char* field, size_t size);
template <size_t N>
inline std::string FieldText(const char (&field)[N]) {
  return FieldText(field, N);
}
