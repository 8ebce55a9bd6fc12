/*
 * Converts bars to and from fixed 32-byte records and to a text line. Encoders refuse a bar whose
 * date or minute does not fit and leave the output untouched; decoders fill a local bar, check it,
 * and write the caller's only when the result is kBar. Minute and day records differ in their
 * first four bytes and share the price block after them.
 */
#include "strategy/bar_file.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "strategy/trading_day.h"

namespace {

constexpr int kMinutesPerDay = 1440;

// Writes byte by byte, so the file is little-endian on any host. Bits above the low 16 are
// dropped; callers check the range first.
void put_u16(unsigned char* at, uint32_t v) {
  at[0] = static_cast<unsigned char>(v & 0xFF);
  at[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}
void put_u32(unsigned char* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}
uint32_t get_u16(const unsigned char* at) { return at[0] | (static_cast<uint32_t>(at[1]) << 8); }
uint32_t get_u32(const unsigned char* at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(at[i]) << (8 * i);
  return v;
}
// Copies the bit pattern, so a float reads back exactly as it was written.
void put_float(unsigned char* at, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  put_u32(at, bits);
}
float get_float(const unsigned char* at) {
  uint32_t bits = get_u32(at);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Offsets 4-31, shared by both record kinds.
void put_prices(const st_kdata& bar, unsigned char* rec) {
  put_float(rec + 4, bar.open);
  put_float(rec + 8, bar.high);
  put_float(rec + 12, bar.low);
  put_float(rec + 16, bar.close);
  put_u32(rec + 20, static_cast<uint32_t>(bar.open_interest));
  put_u32(rec + 24, static_cast<uint32_t>(bar.volume));
  put_float(rec + 28, bar.average);
}
void get_prices(const unsigned char* rec, st_kdata* bar) {
  bar->open = get_float(rec + 4);
  bar->high = get_float(rec + 8);
  bar->low = get_float(rec + 12);
  bar->close = get_float(rec + 16);
  // The cast back to int32_t restores negative values, which put_prices stored as unsigned.
  bar->open_interest = static_cast<int32_t>(get_u32(rec + 20));
  bar->volume = static_cast<int32_t>(get_u32(rec + 24));
  bar->average = get_float(rec + 28);
}

// Why a decoded bar cannot be one, or null.
const char* bar_damage(const st_kdata& bar, int latest_day) {
  if (!is_calendar_date(bar.date)) return "日期不是日历日期";
  if (bar.date > latest_day) return "日期在当前交易日之后";
  for (float price : {bar.open, bar.high, bar.low, bar.close, bar.average})
    if (!is_bar_price(price)) return "价格不是有限的非负数";
  return nullptr;
}

std::string describe(int date, uint32_t minutes, const char* damage) {
  char text[160];
  std::snprintf(text, sizeof text, "日期%d 分钟数%u：%s", date, minutes, damage);
  return text;
}

}  // namespace

// Takes a double so that a value too large for a float is refused before it is narrowed; NaN and
// infinities fail isfinite.
bool is_bar_price(double price) {
  return std::isfinite(price) && price >= 0 && price <= std::numeric_limits<float>::max();
}

bool is_safe_file_id(const char* id) {
  if (!id || !*id || id[0] == '.') return false;
  size_t n = std::strlen(id);
  if (n > 30) return false;
  for (size_t i = 0; i < n; ++i) {
    // Unsigned, because bytes from 0x80 up would be negative in a signed char and be refused as
    // control characters. A multi-byte character whose second byte is 0x5C is still refused as a
    // backslash.
    unsigned char c = static_cast<unsigned char>(id[i]);
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

const char* bar_file_extension(int ktype) {
  switch (ktype) {
    case 1:
      return "lc1";
    case 5:
      return "lc5";
    case kKindDay:
      return "day";
    default:
      return "";
  }
}

bool encode_minute_record(const st_kdata& bar, BarRecord* out) {
  int year = bar.date / 10000;
  int mmdd = bar.date % 10000;
  if (bar.date <= 0 || year < kMinuteFileFirstYear || year > kMinuteFileLastYear) return false;
  if (mmdd >= 2048) return false;  // no such day; it would spill into the year bits
  int minutes = (bar.time / 100) * 60 + bar.time % 100;
  // The bar that ends at midnight is labelled 0; the word 0 means "no bar".
  if (bar.time == 0) minutes = kMinutesPerDay;
  if (minutes <= 0 || minutes > 0xFFFF) return false;
  out->fill(0);
  // The year offset takes the upper 5 bits and MMDD the lower 11: 20240315 becomes 20 * 2048 + 315
  // = 41275.
  put_u16(out->data(), static_cast<uint32_t>((year - kMinuteFileFirstYear) * 2048 + mmdd));
  put_u16(out->data() + 2, static_cast<uint32_t>(minutes));
  put_prices(bar, out->data());
  return true;
}

// Reverses the packing: 41275 >> 11 is 20, so the year is 2024, and the low 11 bits give 315. *out
// is untouched unless a bar is returned.
RecordRead decode_minute_record(const BarRecord& in, int latest_day, st_kdata* out,
                                std::string* why) {
  uint32_t packed = get_u16(in.data());
  uint32_t minutes = get_u16(in.data() + 2);
  st_kdata bar{};
  bar.date =
      static_cast<int32_t>((kMinuteFileFirstYear + (packed >> 11)) * 10000 + (packed & 0x7FF));
  get_prices(in.data(), &bar);
  const char* damage = bar_damage(bar, latest_day);
  if (!damage && minutes > kMinutesPerDay) damage = "分钟数超过1440";
  if (damage) {
    if (why) *why = describe(bar.date, minutes, damage);
    return RecordRead::kDamaged;
  }
  // Comes after the damage check, so a record without a bar is still refused when its date or a
  // price is bad.
  if (minutes == 0) return RecordRead::kNoBar;
  // Back to HHMM: 870 becomes 14 * 100 + 30 = 1430, and 1440 becomes 0 again.
  bar.time =
      minutes == kMinutesPerDay ? 0 : static_cast<int32_t>((minutes / 60) * 100 + minutes % 60);
  *out = bar;
  return RecordRead::kBar;
}

bool encode_day_record(const st_kdata& bar, BarRecord* out) {
  if (bar.date < 1) return false;
  out->fill(0);
  put_u32(out->data(), static_cast<uint32_t>(bar.date));
  put_prices(bar, out->data());
  return true;
}

RecordRead decode_day_record(const BarRecord& in, int latest_day, st_kdata* out, std::string* why) {
  // Value-initialised, so time stays 0 in a bar read from a day record.
  st_kdata bar{};
  bar.date = static_cast<int32_t>(get_u32(in.data()));
  get_prices(in.data(), &bar);
  if (const char* damage = bar_damage(bar, latest_day)) {
    if (why) *why = describe(bar.date, 0, damage);
    return RecordRead::kDamaged;
  }
  *out = bar;
  return RecordRead::kBar;
}

// Close comes before high and low here, unlike in the binary record, and prices are rounded to two
// decimals. Even five prices at the float maximum, 42 characters each, fit the buffer.
std::string bar_text_line(const st_kdata& bar) {
  char line[512];
  std::snprintf(line, sizeof line, "%d|%d|%0.2f|%0.2f|%0.2f|%0.2f|%d|%d|%0.2f\n", bar.date,
                bar.time, bar.open, bar.close, bar.high, bar.low, bar.volume, bar.open_interest,
                bar.average);
  return line;
}
