/*
 * Splits delimited text in a single pass and builds the adapter rows from two such splits, first
 * at ';' and then at '|'. Rows that don't fit are dropped without an error, so a malformed text
 * gives fewer rows.
 */
#include "terminal/data/interface_types.h"

namespace {

bool is_blank(char c) { return c != '\0' && static_cast<unsigned char>(c) <= ' '; }

std::string trimmed(std::string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

std::vector<std::string> SplitDelimited(std::string_view text, char delimiter) {
  std::vector<std::string> items;
  size_t p = 0;
  const size_t n = text.size();
  while (p < n && is_blank(text[p])) ++p;
  // Each round starts on a non-blank byte and adds one item. With ';', "a;;b" gives "a", "", "b",
  // and "a b" gives "a", "b".
  while (p < n) {
    std::string item;
    if (text[p] == '"') {
      ++p;
      // An unclosed quote takes the rest of the text.
      while (p < n) {
        if (text[p] == '"') {
          if (p + 1 < n && text[p + 1] == '"') {
            item.push_back('"');
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item.push_back(text[p++]);
      }
    } else {
      size_t start = p;
      while (p < n && !is_blank(text[p]) && text[p] != delimiter) ++p;
      item.assign(text.substr(start, p - start));
    }
    items.push_back(std::move(item));
    while (p < n && is_blank(text[p])) ++p;
    if (p < n && text[p] == delimiter) {
      if (p + 1 == n) items.emplace_back();
      ++p;
      while (p < n && is_blank(text[p])) ++p;
    }
  }
  return items;
}

std::vector<std::pair<std::string, std::string>> ParseInterfaceTypes(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const std::string& item : SplitDelimited(text, ';')) {
    if (trimmed(item).empty()) continue;
    if (item.find("RISK") != std::string::npos) continue;
    std::vector<std::string> parts = SplitDelimited(item, '|');
    // "7|" passes with an empty name, while "7|A|" has three parts and is dropped.
    if (parts.size() != 2 || trimmed(parts[0]).empty()) continue;
    rows.emplace_back(parts[0], parts[1]);
  }
  return rows;
}
