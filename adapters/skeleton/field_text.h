// Reading the fixed-width text fields of broker records. A back end may fill a field to
// its last byte without a terminator, so every read takes the field's width as its limit.
#pragma once

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "common/gbk.h"
#include "common/text_helpers.h"

namespace ctp_text {

inline int clamp_to_int(long long value) {
  if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

// The text of a fixed-width field, up to its terminator or its width.
template <size_t N>
std::string field_text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// A GBK text as UTF-8, for the log. Plain ASCII (ids, codes, numbers: most of what the
// order path logs) is the same in both and skips the converter.
inline std::string log_text(std::string_view gbk) {
  for (char c : gbk)
    if (static_cast<unsigned char>(c) >= 0x80) return gbk_to_utf8(gbk);
  return std::string(gbk);
}
template <size_t N>
std::string log_text(const char (&field)[N]) {
  return log_text(std::string_view(field, strnlen(field, N)));
}

// The number a field starts with, as atoi reads it (leading blanks skipped: OrderSysID
// is right-aligned), never past the field. A number beyond the range of int gives the
// nearest end of the range (atoi's result would be undefined).
template <size_t N>
int field_int(const char (&field)[N]) {
  return clamp_to_int(std::strtoll(field_text(field).c_str(), nullptr, 10));
}

// Copies one record's field into another's, cut to the destination and terminated,
// reading the source no further than its width.
template <size_t N, size_t M>
void copy_between(char (&dest)[N], const char (&src)[M]) {
  copy_field(dest, field_text(src).c_str());
}

}  // namespace ctp_text
