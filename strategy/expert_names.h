// Checks and conversions of the texts that plug-in descriptions bring in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The longest instance name and library base name, in bytes.
constexpr size_t kMaxExpertNameBytes = 50;

// True for a library base name the host may load from Expert/: 1 to 50 bytes of letters,
// digits, '_', '-' and '.', not starting with '.', without "..". Anything else (a folder
// part, a control character, a longer name) is refused, never cut.
bool is_bare_library_name(std::string_view name);

// The instance name of a description file: its name up to the first '.', at most 50
// bytes (cut on a UTF-8 character boundary). "abc.x.ini" gives "abc".
std::string instance_name_of(std::string_view file_name);

// True when id is one whole item of the comma-separated list (blanks around items
// ignored): "i2501" is not an item of "si2501,rb2505".
bool list_has_item(std::string_view list, std::string_view id);

// The longest head of a comma-separated list, at most max_bytes, that ends with a whole
// item (blanks and commas at its end dropped); never an item cut short. *left_out (when
// given) gets the rest of the list, blanks around it dropped; empty when all fit.
std::string whole_items_prefix(std::string_view list, size_t max_bytes, std::string* left_out);

// A description's text as UTF-8: kept when it is valid UTF-8, else decoded as GBK.
std::string description_text(std::string_view raw);

// The longest prefix of a UTF-8 text of at most max_bytes that ends on a character
// boundary.
std::string utf8_prefix(std::string_view text, size_t max_bytes);

bool is_valid_utf8(std::string_view text);
