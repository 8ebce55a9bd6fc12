// Copy helpers for the Esunny records. The records are byte-packed (their doubles and ints
// sit at odd offsets), so they are moved in and out of buffers by copying, and their
// fields are read and written by value or through these text helpers, never through a
// pointer or reference to a packed number.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace ESForeign {

// The record stored at data (any alignment).
template <class Rec>
Rec load_record(const void* data) {
  static_assert(std::is_trivially_copyable_v<Rec>);
  Rec r;
  std::memcpy(&r, data, sizeof(Rec));
  return r;
}

// Writes the record to data (any alignment).
template <class Rec>
void store_record(void* data, const Rec& r) {
  static_assert(std::is_trivially_copyable_v<Rec>);
  std::memcpy(data, &r, sizeof(Rec));
}

// Copies text into a fixed text field: cut to the field, always terminated, the rest
// zero. Char arrays have alignment 1, so binding them inside a packed record is safe.
template <size_t N>
void set_text(char (&field)[N], std::string_view text) {
  size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, N - n);
}

// A fixed text field up to its terminator or its width.
template <size_t N>
std::string get_text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

}  // namespace ESForeign
