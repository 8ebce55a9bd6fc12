// The table of st_cpack's named body fields and its start-up check.
//
// The table has 256 entries in body order: name, size in bytes and kind. A program that
// carries its own declaration of the record (the GUI does) checks the table once at
// start, before any record is exchanged, and refuses to run when it is wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Kinds of a body field.
enum CpackFieldKind : uint8_t {
  kFieldNone = 0,      // no field: size 0, no name
  kFieldText = 1,      // char[size], NUL-terminated
  kFieldInt32 = 2,     // 4 bytes
  kFieldDouble = 3,    // 8 bytes, IEEE 754
  kFieldLongText = 4,  // char[256]
  kFieldBlock = 5,     // 100 opaque bytes
};

struct CpackField {
  const char* name;  // "" for kind 0
  uint16_t size;
  uint8_t kind;
};

constexpr size_t kCpackFieldCount = 256;

// The message the start-up check shows when the table is wrong ("the defined record
// layout is wrong"), UTF-8.
constexpr const char* kCpackLayoutError = "定义的包结构错误！";

// The system's table (static data, kCpackFieldCount entries).
std::span<const CpackField> cpack_field_table();

// Which rule an entry broke.
enum class CpackFieldRule {
  kNone,         // the table is good
  kEntryCount,   // the table does not have kCpackFieldCount entries
  kNameKind,     // a kind other than 0 without a name, or kind 0 with a name
  kSizeForKind,  // 0: size 0; 1 and 4: above 0; 2: 4; 3: 8; 5: 100; above 5: size 0
  kTotalSize,    // the sizes do not add up to the body's 4579 bytes
};

struct CpackFieldCheck {
  bool ok = true;
  int index = -1;  // the failing entry; -1 for kEntryCount and kTotalSize
  CpackFieldRule rule = CpackFieldRule::kNone;
};

// Checks a table entry by entry, in order, and reports the first failure.
CpackFieldCheck validate_field_table(std::span<const CpackField> table);

// The record offset of a named field (130 + the sizes before it), -1 when the table has
// no such name.
int cpack_field_offset(std::span<const CpackField> table, const char* name);
