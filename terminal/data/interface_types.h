// The adapter list Tradehub's get_intface reports ("id|name;id|name;") read into rows.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Splits text at delimiter the way the terminal's delimited lists always split: blanks
// and control characters separate items too, an item in double quotes keeps them (a
// doubled quote inside stands for one), and a delimiter at the very end adds an empty
// item. Byte-wise, so GBK texts split before they are converted.
std::vector<std::string> SplitDelimited(std::string_view text, char delimiter);

// The (id, display name) pairs of an identity text, in order: items at ';' (empty ones
// skipped), none containing "RISK", each split at '|' into exactly two parts with a
// non-empty id. Texts stay in the bytes given.
std::vector<std::pair<std::string, std::string>> ParseInterfaceTypes(std::string_view text);
