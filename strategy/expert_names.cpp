/*
 * Checks, splits and converts the texts that name plug-ins and instruments. Descriptions may
 * arrive as UTF-8 or GBK, so description_text settles the encoding first, and the cutting
 * functions then work on UTF-8 bytes. Library names are refused when unfit, while instance names
 * and lists are shortened at a character or item boundary. The functions keep no state, so threads
 * can call them without a lock.
 */
#include "strategy/expert_names.h"

#include <cstdint>

#include "common/gbk.h"

namespace {

// Explicit ranges do not depend on the locale, and the bytes of a non-ASCII character fail all of
// them.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.';
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

bool is_bare_library_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxExpertNameBytes || name.front() == '.') return false;
  if (name.find("..") != std::string_view::npos) return false;
  for (char c : name)
    if (!is_name_char(c)) return false;
  return true;
}

// Without a dot, find gives npos and the whole name is taken; ".ini" gives an empty name.
std::string instance_name_of(std::string_view file_name) {
  return utf8_prefix(file_name.substr(0, file_name.find('.')), kMaxExpertNameBytes);
}

bool list_has_item(std::string_view list, std::string_view id) {
  id = trim_blanks(id);
  // An empty id never matches, although a list such as "a,,b" has an empty item.
  if (id.empty()) return false;
  while (true) {
    size_t comma = list.find(',');
    if (trim_blanks(list.substr(0, comma)) == id) return true;
    if (comma == std::string_view::npos) return false;
    list.remove_prefix(comma + 1);
  }
}

std::string whole_items_prefix(std::string_view list, size_t max_bytes, std::string* left_out) {
  std::string_view head = list;
  std::string_view rest;
  if (list.size() > max_bytes) {
    // The search includes position max_bytes, because a comma there means the head before it fits
    // exactly. For "i2501,rb2505" both limits 5 and 6 find the comma at 5, keeping "i2501" and
    // leaving "rb2505". Without a comma in reach, nothing is kept.
    const size_t comma = list.rfind(',', max_bytes);
    head = comma == std::string_view::npos ? std::string_view() : list.substr(0, comma);
    rest = comma == std::string_view::npos ? list : list.substr(comma + 1);
  }
  while (!head.empty() && (head.back() == ',' || head.back() == ' ' || head.back() == '\t'))
    head.remove_suffix(1);
  if (left_out) *left_out = std::string(trim_blanks(rest));
  return std::string(head);
}

bool is_valid_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    uint32_t code = 0;
    if (c < 0x80) {
      ++i;
      // Lead bytes 0xC0 and 0xC1 fall through to the refusal below, as they could only start
      // overlong forms.
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= text.size()) return false;  // cut inside a character
    for (size_t k = 1; k <= extra; ++k) {
      const unsigned char t = static_cast<unsigned char>(text[i + k]);
      if (!is_continuation(t)) return false;
      // Each continuation byte adds six bits: E4 B8 AD gives 0x4, then 0x138, then 0x4E2D.
      code = (code << 6) | (t & 0x3F);
    }
    // Overlong forms, surrogates and values above U+10FFFF.
    if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

std::string description_text(std::string_view raw) {
  if (is_valid_utf8(raw)) return std::string(raw);
  return gbk_to_utf8(raw);
}

std::string utf8_prefix(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  // text[end] is the first byte left out. If it continues a character, end moves back to that
  // character's lead byte: two three-byte characters cut at 4 give 3 bytes.
  size_t end = max_bytes;
  while (end > 0 && is_continuation(static_cast<unsigned char>(text[end]))) --end;
  return std::string(text.substr(0, end));
}
