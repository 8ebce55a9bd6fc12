/*
 * Splits B2C texts into items, builds them by item number and maps single-character codes between
 * B2C and the CTP-style records. Splitting keeps empty items, while building writes an empty item
 * as one blank, so a text that is split and rebuilt need not come out byte for byte the same.
 */
#include "sim/kingstar/b2c_text.h"

#include <cstdio>

#include "common/gbk.h"

namespace ksb2c {

// "a||b|" gives "a", "" and "b"; an empty text gives no items at all.
std::vector<std::string> SplitItems(std::string_view text) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start < text.size()) {
    size_t bar = text.find('|', start);
    if (bar == std::string_view::npos) {
      items.emplace_back(text.substr(start));
      break;
    }
    items.emplace_back(text.substr(start, bar - start));
    start = bar + 1;
  }
  return items;
}

// The result refers into items or to a static empty string, so it must not outlive items.
const std::string& ItemAt(const std::vector<std::string>& items, size_t i) {
  static const std::string kEmpty;
  return i < items.size() ? items[i] : kEmpty;
}

ItemText& ItemText::Set(size_t i, std::string_view text) {
  // An item past the end widens the text, with blanks in the gap.
  if (i >= items_.size()) items_.resize(i + 1, " ");
  // A bar inside an item would shift every later item: it becomes a blank.
  std::string value(text);
  for (char& c : value) {
    if (c == '|' || c == '\0') c = ' ';
  }
  items_[i] = value.empty() ? " " : value;
  return *this;
}

ItemText& ItemText::SetInt(size_t i, long long value) { return Set(i, std::to_string(value)); }

ItemText& ItemText::SetNumber(size_t i, double value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.3f", value);
  return Set(i, text);
}

std::string ItemText::Join() const {
  std::string out;
  for (const std::string& item : items_) {
    out += item;
    out += '|';
  }
  return out;
}

std::string CutText(std::string text, size_t max_bytes) {
  if (text.size() > max_bytes) text.resize(gbk_boundary(text.data(), text.size(), max_bytes));
  return text;
}

namespace {
struct ExchangeLetterRow {
  char letter;
  const char* exchange;
};
constexpr ExchangeLetterRow kExchangeLetters[] = {
    {'A', "SHFE"}, {'B', "DCE"}, {'C', "CZCE"}, {'D', "CFFEX"}, {'E', "INE"}, {'F', "GFEX"},
};
}  // namespace

char ExchangeLetter(std::string_view exchange_id) {
  for (const auto& row : kExchangeLetters) {
    if (exchange_id == row.exchange) return row.letter;
  }
  return '-';
}

std::string ExchangeOfLetter(char letter) {
  for (const auto& row : kExchangeLetters) {
    if (letter == row.letter) return row.exchange;
  }
  return "";
}

char StatusLetter(char ctp_status) {
  switch (ctp_status) {
    case '0':
      return 'c';
    case '1':
      return 'p';
    case '2':
      return 'b';
    case '3':
      return 'a';
    case '4':
      return 'q';
    case '5':
      return 'd';
    default:
      return 'h';
  }
}

// Not reversible: CTP '4' becomes B2C '1', which CtpOffset turns into '1'. Unknown values also
// count as a plain close.
char OffsetLetter(char ctp_offset) {
  switch (ctp_offset) {
    case '0':
      return '0';
    case '3':
      return '2';
    default:
      return '1';
  }
}

// Callers must test for 0, the null character and not the digit '0', which means open.
char CtpOffset(char b2c_offset) {
  switch (b2c_offset) {
    case '0':
      return '0';
    case '1':
      return '1';
    case '2':
      return '3';
    default:
      return 0;
  }
}

char HedgeLetter(char ctp_hedge) { return ctp_hedge == '3' ? '1' : '0'; }

// Anything but '1', a blank included, is taken as speculation.
char CtpHedge(char b2c_hedge) { return b2c_hedge == '1' ? '3' : '1'; }

}  // namespace ksb2c
