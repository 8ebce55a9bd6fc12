// Reading the fixed text fields of records: at most the field's width, up to the first NUL.
#pragma once

#include <cstring>
#include <string>

template <size_t N>
std::string field_string(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}
