// The bar file formats: 32-byte little-endian records without header, one file per
// instrument and kind, and the text line of the twin file.
//
// Minute record (.lc1, .lc5): uint16 packed date ((year - 2004) * 2048 + MMDD, years
// 2004 to 2035), uint16 minute word (HH * 60 + MM; the bar ending at midnight, time 0,
// is stored as 1440), then float open, high, low, close, int32 open interest, int32
// volume, float average. Day record (.day): int32 date YYYYMMDD, then the same 28 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "strategy/st_kdata.h"

constexpr size_t kBarRecordSize = 32;
using BarRecord = std::array<unsigned char, kBarRecordSize>;

// Years a minute record can hold.
constexpr int kMinuteFileFirstYear = 2004;
constexpr int kMinuteFileLastYear = 2035;

// True when id may name a file: not empty, at most 30 bytes, no '/', '\\' or control
// character, and not starting with '.'.
bool is_safe_file_id(const char* id);

// The file extension of a kind with files ("lc1", "lc5", "day"); empty for other kinds.
const char* bar_file_extension(int ktype);

// What a stored record holds.
enum class RecordRead {
  kBar,      // a bar
  kNoBar,    // a minute record with the minute word 0: no bar, skipped
  kDamaged,  // refused: the file is damaged
};

// A price a bar may carry and a file may hold: finite, 0 or above, within float range.
bool is_bar_price(double price);

// Minute records. Encoding fails (nothing to write) for a year outside the file's range
// or a minute word that would read back as no bar.
bool encode_minute_record(const st_kdata& bar, BarRecord* out);
// Damaged: a date that is not a calendar date or lies after latest_day, a minute word
// over 1440, or a price (open, high, low, close, average) that is not a bar price. *why
// (when given) says which, for a damaged record.
RecordRead decode_minute_record(const BarRecord& in, int latest_day, st_kdata* out,
                                std::string* why = nullptr);

// Day records: written when date >= 1; read as minute records are (without a minute word).
bool encode_day_record(const st_kdata& bar, BarRecord* out);
RecordRead decode_day_record(const BarRecord& in, int latest_day, st_kdata* out,
                             std::string* why = nullptr);

// "date|time|open|close|high|low|volume|open_interest|average\n".
std::string bar_text_line(const st_kdata& bar);
